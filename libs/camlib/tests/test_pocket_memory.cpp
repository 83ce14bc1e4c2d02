// The pocket of a perforated plate takes memory about in proportion to what
// it keeps. Nothing is cut between the holes (R1 on a 3 mm pitch, a 6 mm end
// mill), so almost nothing is kept; the growing holes were once offset in one
// go, the polygon engine holding some hundred bytes for each of their
// vertices, about 90 KB a hole in all.

#include <doctest/doctest.h>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AddressLimit.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "tv/progress.h"

#if TV_ADDRESS_LIMIT_WORKS
namespace {

// A square round side x side holes of R1 (32 sides) on a 3 mm pitch.
std::vector<CPolylinef> plate(int side) {
  std::vector<CPolylinef> out;
  const double w = 3.0 * side;
  CPolylinef square;
  for (const auto& c : {std::make_pair(0.0, 0.0), {w, 0.0}, {w, w}, {0.0, w}, {0.0, 0.0}})
    square.Add(Pointf(Point(c.first, c.second, -3)));
  out.push_back(square);
  for (int k = 0; k < side * side; ++k) {
    const double cx = 1.5 + 3.0 * (k % side), cy = 1.5 + 3.0 * (k / side);
    CPolylinef hole;
    for (int i = 0; i <= 32; ++i) {
      const double a = 2 * M_PI * (i % 32) / 32;
      hole.Add(Pointf(Point(cx + std::cos(a), cy + std::sin(a), -3)));
    }
    out.push_back(std::move(hole));
  }
  return out;
}

}  // namespace

TEST_CASE("the pocket of a plate of many holes takes memory in proportion to what it keeps") {
  // 6,400 holes: once about 560 MB; 256 MB leaves room for what is kept,
  // the outlines and a thread or two.
  const std::vector<CPolylinef> outlines = plate(80);
  // 1: not calculated; 2: something cut between the holes.
  CHECK(exitCodeUnderAddressLimit(size_t(256) << 20, [&](size_t) {
          // One heap for every thread, so that the limit bounds what is held
          // rather than the heaps threads reserve.
          mallopt(M_ARENA_MAX, 1);
          tvOpPocket op;
          op.SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
          op.SetTolerance(Dimension(1, 0.005));
          op.SetStepdown(Dimension(1, 1.0));
          op.SetStepover(Dimension(1, 1.0));
          for (const CPolylinef& outline : outlines) op.AddContour(CContourRef(outline));
          if (!op.Calculate(Box3(Point(-10, -10, -10), Point(300, 300, 0)), Point(0, 0, 0),
                            std::make_shared<tv::progress>()))
            return 1;
          return op.GetMoves().empty() ? 0 : 2;
        }) == 0);
}
#endif
