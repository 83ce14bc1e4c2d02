// A cutter under a shank wider than its flutes, dropped with its flutes alone
// where the shank cannot reach the model, must come to rest exactly where the
// whole cutter does: every shape, grown by a stock to leave and thinned as the
// model checks thin it, over the deep pocket (its rim 15 mm over the floor,
// below and above the flutes' reach) and over needles standing round a plate
// at heights either side of the flutes' length.

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/FlutesFirstTarget.h"
#include "camlib/ModelClearance.h"
#include "camlib/clPoint.h"

using optest::Triangle;
using toolshape::Shape;

namespace {

std::vector<Triangle> needlesOnPlate() {
  std::vector<Triangle> m;
  optest::addBlock(m, Point(0, 0, 0), Point(30, 30, 2));
  // Needles 0.2 mm across at heights about the flute lengths below.
  const double heights[] = {6.9, 7.0, 7.1, 9.95, 10.0, 10.05, 14.0, 22.0};
  int k = 0;
  for (double h : heights) {
    const double x = 3 + 3.1 * k++;
    optest::addBlock(m, Point(x, 14, 2), Point(x + 0.2, 14.2, 2 + h));
  }
  return m;
}

}  // namespace

TEST_CASE("a cutter under a wider shank dropped flutes first rests where the whole cutter rests") {
  // Radius, corner, taper degrees, flute length, shank radius (mm).
  const Shape shapes[] = {
      {0.5, 0.5, 0, 20, 4},    // ball
      {1.0, 0, 0, 7, 3},       // flat
      {1.5, 0.5, 0, 10, 4},    // bull nose
      {0.05, 0, 30, 3, 3},     // V
      {0.5, 0.5, 3, 20, 4},    // tapered ball
      {0.5, 0.2, 5, 12, 3},    // tapered bull
  };
  std::vector<Triangle> pocket;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/deep_pocket_30x30x20.stl"))
    pocket.push_back({f[0], f[1], f[2]});
  REQUIRE_FALSE(pocket.empty());
  std::vector<Triangle> needles = needlesOnPlate();
  long compared = 0, flutesOnly = 0;
  for (const std::vector<Triangle>* model : {&pocket, &needles}) {
    Box3 box;
    for (const Triangle& t : *model)
      for (const Point& p : t) box.Extend(p);
    for (const Shape& s : shapes)
      for (bool inch : {false, true})
        for (double offset : {0.0, 0.25}) {
          CAPTURE(s.R);
          CAPTURE(s.degrees);
          CAPTURE(inch);
          CAPTURE(offset);
          const drop_cutter whole = s.Tool(inch)->MakeCutter(1, offset);
          REQUIRE(whole.GetShaftRadius() > whole.GetTopRadius());
          const auto set = optest::makeTarget(*model, 0.01, 2 * whole.GetMaxRadius());
          const FlutesFirstTarget flutesFirst(set);
          for (const drop_cutter& cutter : {whole, thinnedCutter(whole, 0.005), thinnedCutter(whole, 0.1)}) {
            const double S = cutter.GetMaxRadius();
            for (double x = box.min.x - S; x <= box.max.x + S; x += 0.53)
              for (double y = box.min.y - S; y <= box.max.y + S; y += 0.61)
                for (double z0 : {box.min.z - 1, box.max.z - 12.5}) {
                  tv::cl_point a(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z0));
                  tv::cl_point b = a, flutes = a;
                  const bool raisedA = set->DropCutter(a, cutter, 0);
                  const bool raisedB = flutesFirst.DropCutter(b, cutter, 0);
                  if (raisedA != raisedB || a.z != b.z) {
                    CAPTURE(x);
                    CAPTURE(y);
                    CAPTURE(z0);
                    CAPTURE(a.z);
                    CAPTURE(b.z);
                    FAIL("the flutes first rest elsewhere");
                  }
                  set->DropCutter(flutes, cutter.Flutes(), 0);
                  if (flutes.z == b.z) ++flutesOnly;
                  ++compared;
                }
          }
        }
  }
  // Most drops were settled by the flutes alone.
  CHECK(flutesOnly > compared / 2);
}
