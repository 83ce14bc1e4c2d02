/*
 * Checks how arcs become short feed moves and what an output does where it overrides little. The
 * arc cases run ArcToLines on a RecordingOutput, then measure the points it gathered in
 * linearPoints against the true circle, the two ends and the direction of travel. The edge inputs
 * look for an empty call list or finite points. The last test calls base methods through
 * BareOutput, whose motion overrides write their names into a list, and compares that list with
 * exact text.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "RecordingOutput.h"
#include "camlib/Output.h"

namespace {

// An output that keeps every base behaviour it may keep.
class BareOutput : public COutput {
public:
  std::vector<std::string> calls;
  void Retract() override { calls.push_back("Retract"); }
  // The depth goes through the same Num as the recording output, so both can be compared with one
  // literal such as "Plunge -5".
  void Plunge(double z) override { calls.push_back("Plunge " + RecordingOutput::Num(z)); }
  void Rapid(const Point&) override { calls.push_back("Rapid"); }
  void XYRapid(const Point&) override { calls.push_back("XYRapid"); }
  void RapidZ(double) override { calls.push_back("RapidZ"); }
  void LinearTo(const Point&) override { calls.push_back("LinearTo"); }
  void ArcXY(const Point&, const Point&, const Point&, bool) override { calls.push_back("ArcXY"); }
  // From here on the overrides leave no trace in calls, so an empty list speaks for the motions
  // above.
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double) override {}
  void SetRetractHeight(double) override {}
  double GetRetractHeight() const override { return 0; }
  bool WantsHeader() const override { return false; }
};

constexpr double kPi = 3.141592653589793;

// Largest distance of any chord's midpoint from the circle, and checks that the
// points are all on the circle at the centre's height.
double maxChordDeviation(const std::vector<Point>& pts, const Point& c, double r) {
  double worst = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    CHECK(std::isfinite(pts[i].x));
    CHECK(std::isfinite(pts[i].y));
    CHECK(pts[i].z == c.z);
    CHECK(std::fabs(pts[i].DistanceXY(c) - r) < 1e-9);
    if (i == 0) continue;
    const Point mid = (pts[i - 1] + pts[i]) * 0.5;
    // The midpoint is where a chord lies furthest inside the circle, so r minus its distance is
    // the chord's whole error.
    worst = std::max(worst, r - mid.DistanceXY(c));
  }
  return worst;
}

}  // namespace

TEST_CASE("ArcToLines breaks arcs into feed moves within the chord tolerance") {
  struct Case {
    const char* name;
    Point centre, start, end;
    bool ccw;
    double tol;
    size_t points;
    double sweep;  // signed, for checking the direction of travel
  };
  // The counts at radius 10 fit a step of acos(1 - tol / r), rounded up to whole steps, plus the
  // start point: acos(0.9999) is about 0.01414 rad, a quarter turn needs 111.07 steps, so 112
  // steps and 113 points. Equal start and end mean a full turn, not an empty arc. The offset case
  // gives start, end and centre different heights, and the points must take the centre's.
  const Case cases[] = {
      {"quarter ccw", {0, 0, -1}, {10, 0, -1}, {0, 10, -1}, true, 0.001, 113, kPi / 2},
      {"quarter cw", {0, 0, -1}, {0, 10, -1}, {10, 0, -1}, false, 0.001, 113, -kPi / 2},
      {"three quarters cw", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, false, 0.001, 335, -3 * kPi / 2},
      {"full circle ccw", {0, 0, 2}, {10, 0, 2}, {10, 0, 2}, true, 0.001, 446, 2 * kPi},
      {"full circle cw", {0, 0, 2}, {10, 0, 2}, {10, 0, 2}, false, 0.001, 446, -2 * kPi},
      {"radius at the tolerance", {0, 0, 0}, {0.001, 0, 0}, {-0.001, 0, 0}, true, 0.001, 5, kPi},
      {"offset centre", {5, -3, 4}, {15, -3, 0}, {5, 7, 9}, true, 0.01, 0, kPi / 2},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    RecordingOutput out;
    out.ArcToLines(c.centre, c.start, c.end, c.ccw, c.tol);
    const auto& pts = out.linearPoints;
    // Stops the case here, since front and back need a point and a chord needs two.
    REQUIRE(pts.size() >= 2);
    // A zero in the table leaves the count unchecked.
    if (c.points) CHECK(pts.size() == c.points);
    const double r = c.centre.DistanceXY(c.end);
    CHECK(pts.front().DistanceXY(c.start) < 1e-9);
    CHECK(pts.back().DistanceXY(c.end) < 1e-9);
    CHECK(maxChordDeviation(pts, c.centre, r) <= c.tol);
    // Direction: the summed turn of consecutive points about the centre.
    double turned = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
      const Point a = pts[i - 1] - c.centre, b = pts[i] - c.centre;
      // The cross and dot products give each turn its sign within half a circle, so the sum passes
      // pi without wrapping and a full circle comes to 2 pi, not 0.
      turned += std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
    }
    CHECK(turned == doctest::Approx(c.sweep).epsilon(1e-9));
  }
}

TEST_CASE("ArcToLines edge inputs never emit points that are not numbers") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SUBCASE("start or end on the centre emits nothing") {
    RecordingOutput out;
    // The start differs from the centre in Z alone, so the radius in XY is zero and there is no
    // angle to begin from.
    out.ArcToLines(Point(1, 1, 0), Point(1, 1, 5), Point(2, 1, 0), true, 0.001);
    out.ArcToLines(Point(1, 1, 0), Point(2, 1, 0), Point(1, 1, -5), false, 0.001);
    CHECK(out.calls.empty());
  }
  SUBCASE("coordinates that are not numbers emit nothing") {
    RecordingOutput out;
    out.ArcToLines(Point(nan, 0, 0), Point(1, 0, 0), Point(0, 1, 0), true, 0.001);
    out.ArcToLines(Point(0, 0, 0), Point(1, nan, 0), Point(0, 1, 0), true, 0.001);
    // The centre's Z matters too, because the emitted points take their height from it.
    out.ArcToLines(Point(0, 0, nan), Point(1, 0, 0), Point(0, 1, 0), true, 0.001);
    CHECK(out.calls.empty());
  }
  SUBCASE("a zero, negative or missing tolerance falls back to half-radian steps") {
    for (double tol : {0.0, -1.0, nan}) {
      CAPTURE(tol);
      RecordingOutput out;
      out.ArcToLines(Point(0, 0, 0), Point(10, 0, 0), Point(-10, 0, 0), true, tol);
      const bool nanTol = std::isnan(tol);
      // pi / 0.5 -> 7 steps; a missing tolerance is not below the radius -> 1 rad steps.
      CHECK(out.linearPoints.size() == (nanTol ? 5u : 8u));
      for (const Point& p : out.linearPoints) CHECK((std::isfinite(p.x) && std::isfinite(p.y)));
    }
  }
}

TEST_CASE("base behaviours of the output interface") {
  // doctest runs the test case afresh for each subcase, so calls starts empty in each.
  BareOutput out;
  SUBCASE("Drill is a plunge") {
    out.Drill(-5);
    RecordingOutput rec;
    rec.Drill(-5);
    // Comparing the whole list also rules out an extra call beside the plunge.
    CHECK(out.calls == std::vector<std::string>{"Plunge -5"});
    CHECK(rec.calls == std::vector<std::string>{"Plunge -5"});
  }
  SUBCASE("comments are not written by the base") {
    CHECK_FALSE(out.Comment("hello"));
    out.Comment(std::string("hello"));
    CHECK(out.calls.empty());
  }
  SUBCASE("the string comment goes to the characters form") {
    RecordingOutput rec;
    rec.Comment(std::string("Finishing"));
    CHECK(rec.calls == std::vector<std::string>{"Comment Finishing"});
  }
  SUBCASE("header calls answer true and record nothing") {
    // Null is accepted here for the tool, and below for the stock's second argument.
    CHECK(out.SetTool(nullptr));
    CHECK(out.SetStock(RigidTransform(), nullptr));
    CHECK(out.Begin());
    out.SetBounds(Point(0, 0, 0), Point(1, 1, 1));
    out.Hook(3);
    CHECK(out.calls.empty());
  }
}
