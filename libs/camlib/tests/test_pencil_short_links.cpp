// Pencil finishing's links over short gaps (no wider than the cutter) stay a
// tenth of the link clearance over the highest drop along the way, not a full
// clearance above the higher end, and cut into nothing: mount_rush with a
// 60 degree V of 6 mm at 0.01, every link's way weighed against the cutter's
// own drop every 0.01 mm.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "DropFollowCheck.h"
#include "OpTestModels.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"
#include "tv/progress.h"

namespace {

// One link of the program: where it leaves, the points it runs through, and
// where the next path starts.
struct link_t {
  Point from, to;
  std::vector<Point> points;
};

std::vector<link_t> linksOf(const MoveList& moves) {
  std::vector<link_t> links;
  optest::SegmentWalker walker;
  for (size_t k = 0; k < moves.size(); ++k) {
    const auto* link = dynamic_cast<const CLinkMove*>(moves[k].get());
    if (link && k + 1 < moves.size()) {
      const auto* next = dynamic_cast<const CMultiLinearMove*>(moves[k + 1].get());
      if (next && next->GetPoints().Size() > 0) {
        link_t l;
        l.from = walker.at;
        for (int i = 0; i < link->GetPoints().Size(); ++i) l.points.push_back(Point(link->GetPoints()[i]));
        l.to = Point(next->GetPoints()[0]);
        links.push_back(l);
      }
    }
    moves[k]->Emit(walker);
  }
  return links;
}

// The highest drop of the cutter along the straight way from a to b in XY,
// taken every 0.01 mm.
double highestDrop(const cam::DropCutterTarget& set, const drop_cutter& cutter, const Point& a, const Point& b,
                   double floorZ) {
  const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.01)));
  double highest = -1e300;
  for (int i = 0; i <= n; ++i) {
    const Point q = a + (b - a) * (static_cast<double>(i) / n);
    tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(floorZ));
    set.DropCutter(p, cutter, 0);
    highest = std::max(highest, static_cast<double>(p.z));
  }
  return highest;
}

}  // namespace

TEST_CASE("pencil links over short gaps keep a small clearance over the drop along them, and cut into nothing") {
  const polygon_geometry model = dropcheck::modelFile("mount_rush.stl");
  REQUIRE(model.GetBoundingBox(false).IsValid());
  const Box3 box = model.GetBoundingBox(false);
  const double tol = 0.01;
  const auto tool = makeToolFromDescription(6, 30, 1, 0, 16000);
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                   cutter.StepoverForScallop(tol) / 3, tol,
                                                   std::make_shared<tv::progress>());
  REQUIRE(static_cast<bool>(set));
  tvOpPencil pencil;
  pencil.SetTool(tool);
  pencil.SetTolerance(Dimension(1, tol));
  REQUIRE(pencil.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, nullptr, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
  const double small = 0.1 * getLinkClearance().ToMM();
  int shortGaps = 0, high = 0;
  double air = 0, deepest = 0;
  for (const link_t& l : linksOf(pencil.GetMoves())) {
    std::vector<Point> way{l.from};
    way.insert(way.end(), l.points.begin(), l.points.end());
    way.push_back(l.to);
    double top = std::max(l.from.z, l.to.z);
    for (size_t i = 1; i < way.size(); ++i) {
      air += way[i - 1].Distance(way[i]);
      top = std::max(top, way[i].z);
      // No part of the way goes under the cutter's drop by more than the
      // tolerance.
      const int n = std::max(1, static_cast<int>(std::ceil(way[i - 1].DistanceXY(way[i]) / 0.01)));
      for (int k = 0; k <= n; ++k) {
        const Point q = way[i - 1] + (way[i] - way[i - 1]) * (static_cast<double>(k) / n);
        tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(box.min.z));
        set->DropCutter(p, cutter, 0);
        deepest = std::max(deepest, static_cast<double>(p.z) - q.z);
      }
    }
    if (!(l.from.DistanceXY(l.to) <= 2 * cutter.GetTopRadius())) continue;
    ++shortGaps;
    const double bound = std::max({l.from.z, l.to.z, highestDrop(*set, cutter, l.from, l.to, box.min.z)}) + small;
    if (top > bound + 1e-3) {
      ++high;
      MESSAGE("a link over a gap of " << l.from.DistanceXY(l.to) << " from (" << l.from.x << ", " << l.from.y << ", "
                                      << l.from.z << ") to (" << l.to.x << ", " << l.to.y << ", " << l.to.z
                                      << ") rises to " << top << ", " << top - bound << " above the clearance");
    }
  }
  MESSAGE(shortGaps << " links over short gaps; all links " << air << " mm of air");
  CHECK(high == 0);
  CHECK(deepest <= tol);
}
