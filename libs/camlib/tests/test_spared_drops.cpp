// Drops spared where their answer is known, which must change nothing:
// - a cutter under a shank wider than its flutes, dropped with its flutes
//   alone where the shank cannot reach the model, comes to rest exactly
//   where the whole cutter does;
// - the checks of straight moves against the model pass over runs of
//   samples that the model's tops show clear, and make the very same paths
//   as when every sample is dropped;
// - asking whether a drop comes to rest at or below a height, which a drop
//   set answers from its objects' tops without finding the height where it
//   can, gives the answer of the drop itself, for thresholds at, just
//   either side of and between the single-precision heights drops give.
// Every shape, grown by a stock to leave and thinned as the model checks
// thin it, over the deep pocket (its rim 15 mm over the floor, below and
// above the flutes' reach) and over needles standing round a plate at
// heights either side of the flutes' length; the needles also far from the
// origin (where a float's step is millimetres' thousandths) and with their
// tops about zero, part of them held (marked) and passed over or not.

#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <limits>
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

// Passes every drop on and counts it; with `blind` it cannot bound the
// model's tops, and asks whether the cutter rests below a sample by dropping
// it, so that every sample is dropped; otherwise it passes those questions
// on too, which the set answers without the height where it can.
class CountingTarget : public cam::DropCutterTarget {
public:
  CountingTarget(std::shared_ptr<cam::DropCutterTarget> inner, bool blind) : inner_(std::move(inner)), blind_(blind) {}
  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override {
    ++drops;
    return inner_->DropCutter(point, cutter, flag);
  }
  bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag, double z) const override {
    if (blind_) return DropCutterTarget::RestsAtOrBelow(point, cutter, flag, z);
    ++drops;
    return inner_->RestsAtOrBelow(point, cutter, flag, z);
  }
  double HighestOver(double minX, double minY, double maxX, double maxY) const override {
    return blind_ ? std::numeric_limits<double>::infinity() : inner_->HighestOver(minX, minY, maxX, maxY);
  }
  mutable std::atomic<long> drops{0};

private:
  std::shared_ptr<cam::DropCutterTarget> inner_;
  bool blind_;
};

// The answer the drop itself gives.
bool dropRestsAtOrBelow(const cam::DropCutterTarget& target, const tv::cl_point& point, const drop_cutter& cutter,
                        double z, int flag = 0) {
  tv::cl_point dropped = point;
  target.DropCutter(dropped, cutter, flag);
  return !(static_cast<double>(dropped.z) > z);
}

// Asks the drop set and its flutes-first target whether the drop from start
// rests at or below z, fails unless each answers as its own drop does, and
// returns the drop set's answer.
bool answersAsDropped(const cam::DropCutterTarget& set, const cam::DropCutterTarget& flutesFirst,
                      const tv::cl_point& start, const drop_cutter& cutter, int flag, double z) {
  const bool expected = dropRestsAtOrBelow(set, start, cutter, z, flag);
  const bool expectedFirst = dropRestsAtOrBelow(flutesFirst, start, cutter, z, flag);
  if (set.RestsAtOrBelow(start, cutter, flag, z) != expected ||
      flutesFirst.RestsAtOrBelow(start, cutter, flag, z) != expectedFirst) {
    CAPTURE(start.x);
    CAPTURE(start.y);
    CAPTURE(start.z);
    CAPTURE(flag);
    CAPTURE(z);
    CAPTURE(expected);
    CAPTURE(expectedFirst);
    FAIL("the answer differs from the drop's");
  }
  return expected;
}

// A steep wall 12 mm high with a chamfered top, a vertical step and a sloping
// flank on a plate: edges and facets the cutter meets at its rim, its flank
// and its shank.
std::vector<Triangle> wallsOnPlate() {
  std::vector<Triangle> m;
  optest::addBlock(m, Point(0, 0, 0), Point(24, 24, 2));
  optest::addBlock(m, Point(4, 4, 2), Point(6, 20, 14));
  optest::addBlock(m, Point(10, 4, 2), Point(11.5, 20, 9.97));
  const Point a(15, 4, 2), b(22, 4, 2), c(22, 20, 2), d(15, 20, 2), e(21, 4, 13), f(21, 20, 13);
  m.push_back({a, b, e});
  m.push_back({d, f, c});
  m.push_back({a, e, f});
  m.push_back({a, f, d});
  m.push_back({b, c, f});
  m.push_back({b, f, e});
  return m;
}

bool samePath(const CPolyline& a, const CPolyline& b) {
  if (a.Size() != b.Size()) return false;
  for (int i = 0; i < a.Size(); ++i)
    if (!a[i].IsExactlyEqual(b[i])) return false;
  return true;
}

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

TEST_CASE("moves whose samples the model's tops show clear are checked as if every sample were dropped") {
  // The bounded target also has the set answer whether the tool rests below
  // a sample without its height; the blind one drops every sample.
  const Shape shapes[] = {
      {0.5, 0.5, 0, 20, 4},  {1.0, 0, 0, 7, 1.0},   {1.5, 0.5, 0, 10, 4},
      {0.05, 0, 30, 3, 3},   {0.5, 0.5, 3, 20, 4},  {0.5, 0.2, 5, 12, 0.5},
  };
  std::vector<Triangle> pocket;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/deep_pocket_30x30x20.stl"))
    pocket.push_back({f[0], f[1], f[2]});
  REQUIRE_FALSE(pocket.empty());
  std::vector<Triangle> needles = needlesOnPlate();
  long seeing = 0, blind = 0;
  for (const std::vector<Triangle>* model : {&pocket, &needles}) {
    Box3 box;
    for (const Triangle& t : *model)
      for (const Point& p : t) box.Extend(p);
    // Raster lines and zigzags across the model, level above its top, level
    // through it, and sloping down through it.
    std::vector<CPolyline> paths;
    for (double y = box.min.y - 2; y <= box.max.y + 2; y += 6.1)
      for (double z : {box.max.z + 0.3, box.max.z - 3, box.min.z + 1}) {
        CPolyline p;
        p.Add(box.min.x - 3, y, z);
        p.Add(box.max.x + 3, y, z);
        paths.push_back(p);
        CPolyline zig;
        for (int k = 0; k <= 12; ++k)
          zig.Add(box.min.x - 3 + (box.max.x - box.min.x + 6) * k / 12, y + (k % 2 ? 1.7 : 0),
                  z + (k % 3 == 0 ? 4 : 0) - 0.2 * k);
        paths.push_back(zig);
      }
    for (const Shape& s : shapes)
      for (bool inch : {false, true})
        for (double offset : {0.0, 0.25}) {
            // Inch tools in one case a shape, and a finer tolerance in another.
            if (inch && offset > 0) continue;
            const double tol = inch ? 0.02 : offset > 0 ? 0.05 : 0.03;
            CAPTURE(s.R);
            CAPTURE(s.degrees);
            CAPTURE(inch);
            CAPTURE(offset);
            CAPTURE(tol);
            const drop_cutter cutter = s.Tool(inch)->MakeCutter(1, offset);
            const auto set = optest::makeTarget(*model, tol, 2 * cutter.GetMaxRadius());
            CountingTarget bounded(set, false), unbounded(set, true);
            const double zLow = box.min.z - 1;
            for (size_t i = 0; i < paths.size(); ++i) {
              CAPTURE(i);
              bool deepA = false, deepB = false;
              const auto a = splitPathAtModel(paths[i], bounded, cutter, zLow, tol, 0.07, 0.1, deepA);
              const auto b = splitPathAtModel(paths[i], unbounded, cutter, zLow, tol, 0.07, 0.1, deepB);
              CHECK(deepA == deepB);
              REQUIRE(a.size() == b.size());
              for (size_t k = 0; k < a.size(); ++k) CHECK(samePath(a[k], b[k]));
              for (int side : {0, 1}) {
                CPolyline kept = paths[i], keptBlind = paths[i];
                keepPathAboveModel(kept, bounded, cutter, zLow, box.max.z + 5, tol, 0.07, side);
                keepPathAboveModel(keptBlind, unbounded, cutter, zLow, box.max.z + 5, tol, 0.07, side);
                CHECK(samePath(kept, keptBlind));
              }
            }
            seeing += bounded.drops;
            blind += unbounded.drops;
          }
  }
  // Both ways took drops (the share spared depends on how high the paths run
  // over the model; the roughing benchmark counts it on real parts).
  CHECK(seeing > 0);
  CHECK(blind > 0);
}

TEST_CASE("asking whether a drop rests at or below a height answers as the drop does") {
  // Every shape, with a shank wider than its flutes and without.
  const Shape shapes[] = {
      {0.5, 0.5, 0, 20, 4},  {0.5, 0.5, 0, 20, 0.5},  // ball
      {1.0, 0, 0, 7, 3},     {1.0, 0, 0, 7, 1.0},     // flat
      {1.5, 0.5, 0, 10, 4},  {1.5, 0.5, 0, 10, 1.5},  // bull nose
      {0.05, 0, 30, 3, 3},   {2.0, 0, 45, 4, 2.0},    // V
      {0.5, 0.5, 3, 20, 4},  {0.5, 0.5, 3, 20, 1.6},  // tapered ball
      {0.5, 0.2, 5, 12, 3},                           // tapered bull
  };
  std::vector<Triangle> pocket;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/deep_pocket_30x30x20.stl"))
    pocket.push_back({f[0], f[1], f[2]});
  REQUIRE_FALSE(pocket.empty());
  std::vector<Triangle> needles = needlesOnPlate(), walls = wallsOnPlate();
  long asked = 0, below = 0;
  for (const std::vector<Triangle>* model : {&pocket, &needles, &walls}) {
    Box3 box;
    for (const Triangle& t : *model)
      for (const Point& p : t) box.Extend(p);
    for (const Shape& s : shapes)
      for (bool inch : {false, true}) {
        CAPTURE(s.R);
        CAPTURE(s.degrees);
        CAPTURE(s.S);
        CAPTURE(inch);
        const double offset = inch ? 0.254 : 0.0;
        const drop_cutter whole = s.Tool(inch)->MakeCutter(1, offset);
        const auto set = optest::makeTarget(*model, 0.01, 2 * whole.GetMaxRadius());
        const FlutesFirstTarget flutesFirst(set);
        for (const drop_cutter& cutter : {whole, thinnedCutter(whole, 0.005)}) {
          const double S = cutter.GetMaxRadius();
          for (double x = box.min.x - S; x <= box.max.x + S; x += 1.53)
            for (double y = box.min.y - S; y <= box.max.y + S; y += 1.71)
              for (double z0 : {box.min.z - 1, box.max.z - 12.5}) {
                const tv::cl_point start(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z0));
                tv::cl_point dropped = start;
                set->DropCutter(dropped, cutter, 0);
                // The resting height, the floats either side of it, the
                // doubles just either side of it and of the float below, a
                // height between that float and the rest, and heights well
                // away on both sides.
                const float rest = dropped.z;
                const float under = std::nextafter(rest, -1e30f), over = std::nextafter(rest, 1e30f);
                const double heights[] = {rest,
                                          under,
                                          over,
                                          std::nextafter(double(rest), -1e300),
                                          std::nextafter(double(rest), 1e300),
                                          std::nextafter(double(under), 1e300),
                                          (double(under) + double(rest)) / 2,
                                          double(rest) - 0.01,
                                          double(rest) + 0.01,
                                          z0,
                                          double(rest) + 30};
                for (const double z : heights) {
                  ++asked;
                  if (answersAsDropped(*set, flutesFirst, start, cutter, 0, z)) ++below;
                }
              }
        }
      }
  }
  // Both answers came up often.
  CHECK(below > asked / 4);
  CHECK(below < asked * 3 / 4);
}

TEST_CASE("asking whether a drop rests at or below a height answers as the drop does far out, about zero and past held objects") {
  const Shape shapes[] = {
      {0.5, 0.5, 0, 20, 4},  {1.0, 0, 0, 7, 1.0},  {1.5, 0.5, 0, 10, 4},  {0.05, 0, 30, 3, 3},
      {2.0, 0, 45, 4, 2.0},  {0.5, 0.5, 3, 20, 4}, {0.5, 0.2, 5, 12, 3},
  };
  // The needles 80 km out and 3 m down, and with the 10 mm needle's top at
  // zero (the others from 3.1 below it to 12 above); every third facet held.
  const Point shifts[] = {Point(-79999.5, 45000.25, -3000), Point(-15, -15, -12)};
  long asked = 0, below = 0;
  for (const Point& shift : shifts) {
    std::vector<Triangle> needles = needlesOnPlate();
    for (Triangle& t : needles)
      for (Point& p : t) p = p + shift;
    Box3 box;
    for (const Triangle& t : needles)
      for (const Point& p : t) box.Extend(p);
    for (const Shape& s : shapes)
      for (bool inch : {false, true}) {
        CAPTURE(shift.x);
        CAPTURE(s.R);
        CAPTURE(s.degrees);
        CAPTURE(s.S);
        CAPTURE(inch);
        const drop_cutter whole = s.Tool(inch)->MakeCutter(1, 0.0);
        auto set = makeClGeometry(box, 1, 0.01, 2 * whole.GetMaxRadius(), true);
        int k = 0;
        for (const Triangle& t : needles) set->Add(t[0], t[1], t[2], k++ % 3 == 0);
        set->Build(std::make_shared<tv::progress>());
        const FlutesFirstTarget flutesFirst(set);
        for (const drop_cutter& cutter : {whole, thinnedCutter(whole, 0.005)}) {
          const double S = cutter.GetMaxRadius();
          for (double x = box.min.x - S; x <= box.max.x + S; x += 2.93)
            for (double y = box.min.y + 12 - S; y <= box.min.y + 18.2 + S; y += 0.77)
              for (int flag : {0, 1}) {
                const tv::cl_point low(static_cast<float>(x), static_cast<float>(y), static_cast<float>(box.min.z - 1));
                tv::cl_point dropped = low;
                set->DropCutter(dropped, cutter, flag);
                const float rest = dropped.z;
                const float under = std::nextafter(rest, -1e30f), over = std::nextafter(rest, 1e30f);
                // Dropped from below the model, from the rest and the float
                // under it, and from zero.
                for (const float z0 : {low.z, rest, under, 0.0f}) {
                  tv::cl_point start = low;
                  start.z = z0;
                  const double heights[] = {rest,
                                            under,
                                            over,
                                            std::nextafter(double(rest), -1e300),
                                            std::nextafter(double(rest), 1e300),
                                            (double(under) + double(rest)) / 2,
                                            (double(over) + double(rest)) / 2,
                                            z0,
                                            0.0,
                                            -0.0,
                                            std::nextafter(0.0, -1.0),
                                            double(rest) + 1e-4,
                                            double(rest) - 1e-4};
                  for (const double z : heights) {
                    ++asked;
                    if (answersAsDropped(*set, flutesFirst, start, cutter, flag, z)) ++below;
                  }
                }
              }
        }
      }
  }
  CHECK(below > asked / 4);
  CHECK(below < asked * 3 / 4);
}
