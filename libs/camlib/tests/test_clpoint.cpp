/*
 * Checks four separate pieces of the library: the point that packs a height query's results into
 * one word, the drop-cutter interface, parallelFor and the global tunables. The drop tests send a
 * point through a one-facet target, which drops the cutter on its facet and writes height, contact
 * kind, slope and flag 23 back into the point. doctest runs a test case afresh for each subcase,
 * so locals start new every time. The tunables are shared by the whole program and do not, so the
 * subcase that changes them has to put them back.
 */
#include <doctest/doctest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "camlib/Tunables.h"
#include "camlib/cl.h"
#include "camlib/clPoint.h"

namespace {

// A target of one facet, for exercising the interface.
class OneFacet : public cam::DropCutterTarget {
public:
  // The marker set here steers both outcomes of a query: whether the facet is skipped and what
  // flag 23 reports.
  OneFacet(const Point& a, const Point& b, const Point& c, bool marked) : facet_(a, b, c) {
    facet_.SetMarker(marked);
  }
  // Works on a copy of the position and writes to the point only after a hit, so a query that
  // returns false leaves height and fields as they were.
  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override {
    // A nonzero flag leaves marked facets out of the query.
    if (flag && facet_.IsMarked()) return false;
    Point p = point.ToPoint();
    Pointf n;
    const int kind = cutter.DropOnObject(p, facet_, &n);
    if (!kind) return false;
    point.z = static_cast<float>(p.z);
    point.SetContactKind(kind);
    point.SetPackedValueFromNormal(n);
    point.SetFlag23(facet_.IsMarked());
    return true;
  }

private:
  tv::cl_triangle facet_;
};

}  // namespace

TEST_CASE("cutter-location point fields") {
  SUBCASE("default point") {
    const tv::cl_point p;
    CHECK(p.x == 0);
    CHECK(p.z == 0);
    CHECK(p.Flag23());
    CHECK(p.IsSlopeUnset());
    CHECK(p.GetPackedValue() == 0);
    CHECK(p.GetSide() == 0);
    CHECK(p.GetContactKind() == 0);
    CHECK_FALSE(p.IsBendMarked());
    CHECK_FALSE(p.IsGridSample());
    CHECK_FALSE(p.GetFinishMark());
    const tv::cl_point q(Point(1.5, -2, 3.25));
    CHECK(q.y == -2.0f);
    // Building from coordinates leaves the packed fields at the same defaults as an empty point.
    CHECK(q.GetWord() == p.GetWord());
    CHECK(Point(q).z == 3.25);
  }
  SUBCASE("slope value") {
    tv::cl_point p;
    // The slope is stored in steps of 1/100000 and limited to 1, so 1.7 becomes 100000 and reads
    // back as 1.0.
    p.SetPackedValue(1.7);
    CHECK((p.GetWord() & tv::cl_point::kSlopeMask) == 100000);
    CHECK(p.GetPackedValue() == 1.0);
    CHECK_FALSE(p.IsSlopeUnset());
    // The sign is dropped: -0.25 is stored as 25000.
    p.SetPackedValue(-0.25);
    CHECK((p.GetWord() & tv::cl_point::kSlopeMask) == 25000);
    CHECK(p.GetPackedValue() == 0.25);
    tv::cl_point q;
    // The slope is the size of the normal's z, so -0.8 gives 0.8; the comparison is approximate
    // because the value passes through float.
    q.SetPackedValueFromNormal(Pointf(0.6f, 0, -0.8f));
    CHECK(q.GetPackedValue() == doctest::Approx(0.8));
    CHECK_FALSE(q.IsSlopeUnset());
  }
  SUBCASE("fields leave each other alone") {
    // All fields share one word, so everything is set first and read back afterwards; a setter
    // that spilled into its neighbour's bits would show up.
    tv::cl_point p;
    p.SetPackedValue(0.5);
    p.SetSide(4);
    p.SetContactKind(3);
    p.SetBendMark(true);
    p.SetGridSample(true);
    p.SetFinishMark(true);
    // A new point has this flag set, so clearing it is what proves the setter works.
    p.SetFlag23(false);
    CHECK(p.GetPackedValue() == 0.5);
    CHECK(p.GetSide() == 4);
    CHECK(p.GetContactKind() == 3);
    CHECK(p.IsBendMarked());
    CHECK(p.IsGridSample());
    CHECK(p.GetFinishMark());
    CHECK_FALSE(p.Flag23());
    // 9 is 1001 in binary, and its low three bits leave 1.
    p.SetSide(9);  // masked to 3 bits
    CHECK(p.GetSide() == 1);
    CHECK(p.GetContactKind() == 3);
    p.SetContactKind(5);  // masked to 2 bits
    CHECK(p.GetContactKind() == 1);
    CHECK(p.GetSide() == 1);
    const tv::cl_point copy = p;
    CHECK(copy.GetWord() == p.GetWord());
    tv::cl_point assigned;
    assigned = p;
    CHECK(assigned.GetWord() == p.GetWord());
  }
}

TEST_CASE("drop-cutter target") {
  const drop_cutter ball(3, 3, 3, 12, 3, 0);
  const OneFacet support(Point(-10, -10, 1), Point(10, -10, 1), Point(0, 10, 1), true);
  // This is the cosine of 2 degrees, the same angle as the initial refine bend angle checked
  // below.
  CHECK(support.GetBendCosine() == doctest::Approx(0.9993908270190958).epsilon(1e-15));
  CHECK(support.GetBendAngle() == doctest::Approx(2.0 * 3.141592653589793 / 180));
  SUBCASE("a raising query sets kind, slope and flag 23") {
    // The origin lies inside the level facet at z 1, so the ball's tip rises from -5 to 1 and the
    // vertical normal gives slope 1.
    tv::cl_point p(0, 0, -5);
    CHECK(support.DropCutter(p, ball, 0));
    CHECK(p.z == 1.0f);
    CHECK(p.GetContactKind() == 3);
    CHECK(p.GetPackedValue() == 1.0);
    CHECK(p.Flag23());
  }
  SUBCASE("a query that raises nothing leaves the point") {
    tv::cl_point p(0, 0, -5);
    // The only facet is marked and the flag is 1, so nothing is left to hit.
    CHECK_FALSE(support.DropCutter(p, ball, 1));
    CHECK(p.z == -5.0f);
    CHECK(p.Flag23());
    CHECK(p.IsSlopeUnset());
  }
}

TEST_CASE("parallelFor") {
  SUBCASE("a count of 0 runs nothing") {
    bool ran = false;
    parallelFor(0, [&](int, int) { ran = true; }, -1);
    CHECK_FALSE(ran);
  }
  SUBCASE("every index once, for automatic and fixed chunks") {
    // 997 is no multiple of 7, so the last chunk is short (142 * 7 + 3), and 1000 exceeds the
    // whole count; -1 asks for automatic chunks.
    for (int chunk : {-1, 1, 7, 1000}) {
      // Atomic counters, since bodies may run on several threads at once; they are read only after
      // parallelFor returns.
      std::vector<std::atomic<int>> hits(997);
      parallelFor(
          997, [&](int b, int e) {
            for (int i = b; i < e; ++i) hits[i]++;
          },
          chunk);
      int wrong = 0;
      for (auto& h : hits) wrong += h.load() != 1;
      CHECK(wrong == 0);
    }
  }
  SUBCASE("an error reaches the caller") {
    // With chunks of 1, just the range starting at index 0 throws.
    CHECK_THROWS_AS(parallelFor(50, [](int b, int) {
                      if (b == 0) throw std::runtime_error("bad item");
                    }, 1),
                    std::runtime_error);
  }
}

TEST_CASE("computation tunables") {
  SUBCASE("initial values") {
    CHECK(getClGridMinCells() == 30);
    CHECK(getClGridMaxCells() == 500);
    CHECK(getOutlineMinLengthFactor() == 1.0);
    CHECK(getClNetBendAngle() == 15.0);
    CHECK(getPathSimplifyFraction() == 0.2);
    CHECK(getRefineBendAngle() == 2.0);
    CHECK(getClToleranceDivisor() == 5.0);
    CHECK(getRefineSlopeLimit() == 11.0);
    CHECK(getTopSkipMargin() == 1e-6);
    CHECK(getArcFitWindow() == 12);
    CHECK(getArcFitMinLengthFactor() == 1.0);
    CHECK(getArcFitMinSweep() == 15.0);
    CHECK(getArcFitMinRadiusFactor() == 0.5);
    CHECK(getArcFitMaxRadiusFactor() == 100.0);
    CHECK(getArcFitToleranceFactor() == 2.0);
    CHECK(getSmallFacesAsPoints());
    CHECK(getReliefCellsAsPoints());
    CHECK(getReliefPointsMinSize() == 300);
    CHECK(getConformalDipFactor() == 250.0);
    CHECK(getConformalProbeFactor() == 2.0);
    CHECK(getWaterlineSideProbeFactor() == 5.0);
    const Dimension clearance = getLinkClearance();
    CHECK(clearance.IsInch());
    CHECK(clearance.Value() == 0.1);
  }
  SUBCASE("setters clamp the counts") {
    // Each value lies below its lower limit, so the getters return the limits 3, 4 and 10.
    setClGridMinCells(1);
    setClGridMaxCells(2);
    setArcFitWindow(7);
    // CHECK carries on after a failure, where REQUIRE would leave the subcase before the values
    // are restored.
    CHECK(getClGridMinCells() == 3);
    CHECK(getClGridMaxCells() == 4);
    CHECK(getArcFitWindow() == 10);
    setLinkClearance(Dimension::FromMM(3));
    CHECK(getLinkClearance().ToMM() == 3);
    // Put the program's values back for the other tests.
    setClGridMinCells(30);
    setClGridMaxCells(500);
    setArcFitWindow(12);
    // The first argument 0 means inches, matching the initial 0.1 inch.
    setLinkClearance(Dimension(0, 0.1));
  }
}
