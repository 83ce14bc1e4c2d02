/*
 * Exercises a net of dropped cutter samples, laid on rows and columns over a box, against height
 * functions whose answers can be worked out by hand, and finally against a real mesh. Tests build
 * the net from a target, a box, a step and a cutter, then slice it at a height, look for bends,
 * collect runs above a height or ask for a height range. Slicing and bend finding are also run on
 * single hand-made lines, which need no build. The function targets count their drops, and that
 * count shows whether a build or a search did any work or reused what it had.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ProjectionTargets.h"
#include "camlib/PathProjection.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "tv/Exception.h"
#include "tv/areamodel.h"
#include "tv/progress.h"

using projtest::FunctionTarget;

namespace {

const drop_cutter kBall(3, 3, 3, 20, 3, 0);

// Each call makes a separate object, so two targets of the same height still count as different
// inputs to a build.
std::shared_ptr<FunctionTarget> flatTarget(double z) {
  return std::make_shared<FunctionTarget>([z](double, double) { return z; });
}

// Records what the net reports to an area model.
class SpanRecorder : public iarea_model {
public:
  // The tests read only what Init and the two span calls store. The remaining overrides do
  // nothing, and those that return bool report success.
  bool InitRows(double, double, int, double, double) override { return true; }
  bool Init(double x0, double y0, int columns, int rows, double step) override {
    init = std::make_tuple(x0, y0, columns, rows, step);
    return true;
  }
  bool IsValid() const override { return true; }
  void AddFrame() override {}
  void AddRowSpan(int row, double s, double e) override { rowSpans.emplace_back(row, s, e); }
  void AddColumnSpan(int c, double s, double e) override { columnSpans.emplace_back(c, s, e); }
  void Offset(double) override {}
  void Invert() override {}
  bool ExtractContours(std::vector<CPolyline>&, std::vector<CPolyline>&) override { return true; }
  void AddDisc(double, double, double) override {}
  void AddPoint(double, double, double) override {}
  void AddSample(double, double, double) override {}

  std::tuple<double, double, int, int, double> init;
  // Spans pile up and nothing clears them, so a visit at another height needs a fresh recorder.
  std::vector<std::tuple<int, double, double>> rowSpans, columnSpans;
};

// Side and slope stay unwritten here. A test that needs a slope sets it afterwards with
// SetPackedValue.
tv::cl_point pt(double x, double y, double z, bool flag23 = false) {
  tv::cl_point p(Point(x, y, z));
  p.SetFlag23(flag23);
  return p;
}

const Box3 kBox(Point(0, 0, -1), Point(10, 4, 5));

}  // namespace

TEST_CASE("net grid and samples") {
  tv::cl_net net(0.001);
  CHECK(net.GetBuiltStep() == 0);
  CHECK(net.GetMemoryUse() == 352);
  CHECK(net.GetRows().empty());

  auto target = flatTarget(1.0);
  auto node = std::make_shared<tv::progress>();
  // After target and box come the step, the shortest segment, the cutter, the floor height, the
  // tolerance and the progress node, which may be null.
  REQUIRE(net.Build(target, kBox, 1.0, 0.01, kBall, -1, 0.001, node));
  CHECK(node->GetFraction() == doctest::Approx(1.0));
  // Columns stand at x = 0 to 10. Rows stand at y = 0 to 5, one past the box's edge at y = 4, and
  // the grid box ends one step beyond the last line each way, at 11 and 6.
  REQUIRE(net.GetColumns().size() == 11);
  REQUIRE(net.GetRows().size() == 6);
  CHECK(net.GetGridBox().GetMax().x == doctest::Approx(11));
  CHECK(net.GetGridBox().GetMax().y == doctest::Approx(6));
  CHECK(net.GetBuiltStep() == 1.0);
  CHECK(net.GetSpacing() == 1.0);
  CHECK(net.GetOrigin() == Point(0, 0, -1));
  size_t points = 0;
  for (size_t i = 0; i < net.GetRows().size(); ++i) {
    const auto& row = net.GetRows()[i];
    CHECK((row.size() == 12 || row.size() == 11));
    points += row.size();
    for (size_t c = 0; c < row.size(); ++c) {
      CHECK(row[c].x == doctest::Approx(double(c)));
      CHECK(row[c].y == doctest::Approx(double(i)));
      // Exact comparison is fine here, since 1 has no rounding as a float.
      CHECK(row[c].z == 1.0f);
      CHECK(row[c].IsGridSample());
    }
  }
  for (size_t c = 0; c < net.GetColumns().size(); ++c) {
    const auto& column = net.GetColumns()[c];
    REQUIRE(column.size() == 6);
    points += column.size();
    for (size_t i = 0; i < column.size(); ++i) {
      CHECK(column[i].x == doctest::Approx(double(c)));
      CHECK(column[i].y == doctest::Approx(double(i)));
      CHECK(column[i].IsGridSample());
    }
  }
  // The empty net reports 352 bytes and each stored sample adds 16. A grid node lies on a row and
  // on a column and is counted in both: 6 rows of 11 and 11 columns of 6 would make 132 samples
  // and 2464 bytes.
  CHECK(net.GetMemoryUse() == static_cast<int>(352 + 16 * points));

  SUBCASE("bad input is refused") {
    CHECK_THROWS_AS(net.Build(nullptr, kBox, 1, 0.01, kBall, -1, 0.001, nullptr), tv::Exception);
    CHECK_THROWS_AS(net.Build(target, Box3(), 1, 0.01, kBall, -1, 0.001, nullptr), tv::Exception);
    // A step that is positive but tiny is refused too: 1e-9 over a 10 mm box would ask for some
    // ten billion columns.
    for (double step : {0.0, -1.0, std::nan(""), 1e-9})
      CHECK_THROWS_AS(net.Build(target, kBox, step, 0.01, kBall, -1, 0.001, nullptr), tv::Exception);
  }
}

TEST_CASE("net rebuilds only when its inputs change") {
  tv::cl_net net(0.001);
  auto target = flatTarget(0.5);
  // Same surface as the first target but another object; the net must tell targets apart by
  // identity, not by the heights they give.
  auto other = flatTarget(0.5);
  // Differs from kBall in the third argument alone, 0 instead of 3.
  const drop_cutter flat(3, 3, 0, 20, 3, 0);
  REQUIRE(net.Build(target, kBox, 1.0, 0.01, kBall, -1, 0.001, nullptr));
  struct Case {
    const char* what;
    std::shared_ptr<FunctionTarget> t;
    Box3 box;
    double step;
    drop_cutter cutter;
    double floor, tolerance;
    bool rebuilds;
    double minSegment = 0.01;
  } cases[] = {
      {"same inputs", target, kBox, 1.0, kBall, -1, 0.001, false},
      // A net refined for another tolerance or segment length would slice
      // otherwise than one built for these: every input must match.
      {"coarser tolerance", target, kBox, 1.0, kBall, -1, 0.01, true},
      {"finer tolerance", target, kBox, 1.0, kBall, -1, 0.0001, true},
      {"other step", target, kBox, 0.5, kBall, -1, 0.0001, true},
      {"other target", other, kBox, 0.5, kBall, -1, 0.0001, true},
      {"other box", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, kBall, -1, 0.0001, true},
      {"other cutter", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, flat, -1, 0.0001, true},
      {"other floor", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, flat, -2, 0.0001, true},
      {"same again", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, flat, -2, 0.0001, false},
      {"coarser segments", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, flat, -2, 0.0001, true,
       1.0},
      {"finer segments", other, Box3(Point(0, 0, -1), Point(9, 4, 5)), 0.5, flat, -2, 0.0001, true,
       0.001},
  };
  // One net goes through the whole table, so each case is compared with the inputs the case before
  // it left behind. Reordering or inserting rows changes which input differs and can make the
  // expected rebuilds wrong.
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Both counters are summed, so a rebuild shows whichever target the case uses.
    const long before = target->drops + other->drops;
    auto node = std::make_shared<tv::progress>();
    CHECK(net.Build(c.t, c.box, c.step, c.minSegment, c.cutter, c.floor, c.tolerance, node));
    // Progress must reach the end even when the net is kept and nothing is dropped.
    CHECK(node->GetFraction() == doctest::Approx(1.0));
    CHECK(((target->drops + other->drops) != before) == c.rebuilds);
    CHECK(net.GetFloorZ() == c.floor);
  }
}

TEST_CASE("a cancelled net build is not reused") {
  tv::cl_net net(0.001);
  auto node = std::make_shared<tv::progress>();
  // The very first drop cancels the node, so the build is interrupted while it is sampling.
  auto target = std::make_shared<FunctionTarget>([node](double x, double) {
    node->Cancel();
    return std::sin(x);
  });
  const Box3 box(Point(0, 0, -1), Point(50, 50, 5));
  CHECK_FALSE(net.Build(target, box, 0.5, 0.01, kBall, -1, 0.001, node));
  CHECK(node->IsCancelled());
  // The same inputs again compute the net in full.
  // (the target keeps cancelling the first node, which nobody watches now).
  auto plain = std::make_shared<tv::progress>();
  const long before = target->drops;
  CHECK(net.Build(target, box, 0.5, 0.01, kBall, -1, 0.001, plain));
  CHECK(target->drops > before);
  // 50 mm at a step of 0.5 gives 101 grid samples per row; a shorter row would be left over from
  // the interrupted build.
  for (const auto& row : net.GetRows()) CHECK(row.size() >= 101);
}

TEST_CASE("net slices") {
  // doctest runs the test case again from the top for each subcase, so every one starts with a new
  // net and an empty list.
  tv::cl_net net(0.001);
  std::list<tv::cl_point> out;

  SUBCASE("crossings, sides and slopes") {
    std::vector<tv::cl_point> rising = {pt(0, 0, 0), pt(1, 0, 2), pt(2, 0, 4)};
    for (tv::cl_point& p : rising) p.SetPackedValue(1.0);
    // Height 3 lies halfway between the samples at 2 and 4, hence x = 1.5. Side 1 is +X, the
    // direction in which the surface rises.
    net.SliceLine(rising, 3, true, out);
    REQUIRE(out.size() == 1);
    CHECK(out.front().x == doctest::Approx(1.5));
    CHECK(out.front().z == doctest::Approx(3));
    CHECK(out.front().GetSide() == 1);
    // The line climbs 2 per mm, so the cosine of its slope is 1 / sqrt(1 + 4), about 0.447. That
    // is below the 1.0 stored in the samples, and the smaller value is reported.
    CHECK(out.front().GetPackedValue() == doctest::Approx(1 / std::sqrt(5.0)).epsilon(1e-4));
    out.clear();
    std::vector<tv::cl_point> falling = {pt(0, 0, 4), pt(0, 1, 2), pt(0, 2, 0)};
    for (tv::cl_point& p : falling) p.SetPackedValue(1.0);
    falling[1].SetPackedValue(0.25);
    // The crossing is between heights 4 and 2, at y = 0.5, and the higher ground is toward -Y,
    // side 4. The lower sample's 0.25 is now less than the line's own 0.447 and wins.
    net.SliceLine(falling, 3, false, out);
    REQUIRE(out.size() == 1);
    CHECK(out.front().y == doctest::Approx(0.5));
    CHECK(out.front().GetSide() == 4);
    CHECK(out.front().GetPackedValue() == doctest::Approx(0.25));  // the lower end's slope
    // An unwritten slope counts as 0.
    out.clear();
    net.SliceLine({pt(0, 0, 0), pt(1, 0, 2)}, 1, true, out);
    CHECK(out.front().GetPackedValue() == 0);
  }

  SUBCASE("touching the height is not crossing it") {
    std::vector<tv::cl_point> touch = {pt(0, 0, 5), pt(1, 0, 3), pt(2, 0, 5)};
    // The middle sample sits exactly at the height and both neighbours are above it, so the line
    // never gets below 3.
    net.SliceLine(touch, 3, true, out);
    CHECK(out.empty());
    std::vector<tv::cl_point> dip = {pt(0, 0, 5), pt(1, 0, 1), pt(2, 0, 5)};
    net.SliceLine(dip, 3, true, out);
    REQUIRE(out.size() == 2);
    // Going down into the dip the higher ground is behind, toward -X (2); coming out it is ahead,
    // toward +X (1).
    CHECK(out.front().GetSide() == 2);
    CHECK(out.back().GetSide() == 1);
  }

  SUBCASE("a ramp net is cut once per row") {
    // The height depends on x alone, so every column is level and contributes no crossing; only
    // the rows are cut, once each at x = 3.5.
    auto ramp = std::make_shared<FunctionTarget>([](double x, double) { return x; });
    REQUIRE(net.Build(ramp, kBox, 1.0, 0.01, kBall, -1, 0.001, nullptr));
    out.push_back(pt(0, 0, 0));  // emptied first
    CHECK(net.SliceAtZ(out, 3.5));
    REQUIRE(out.size() == net.GetRows().size());
    for (const tv::cl_point& p : out) {
      CHECK(p.x == doctest::Approx(3.5));
      CHECK(p.GetSide() == 1);
    }
  }

  SUBCASE("crossings located on the target") {
    // A dome of radius 4 on a coarse, unrefined net: interpolating between
    // the grid samples puts the crossings inside the true circle; locating
    // them on the dome puts them on it.
    auto dome = std::make_shared<FunctionTarget>([](double x, double y) {
      const double r2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
      return r2 < 16 ? std::sqrt(16 - r2) : 0.0;
    });
    const Box3 box(Point(0, 0, -1), Point(10, 10, 5));
    // The shortest segment, 2.0, is longer than the step, which keeps the net from being refined.
    // On the row y = 5 the samples at x = 8 and 9 are 2.646 and 0, so interpolation crosses z = 2
    // at x = 8.244, while the dome does so at 8.464.
    REQUIRE(net.Build(dome, box, 1.0, 2.0, kBall, -1, 0.01, nullptr));
    // At height 2 the dome's outline has radius sqrt(16 - 4).
    const double z = 2, radius = std::sqrt(12.0);
    std::list<tv::cl_point> interpolated, located, serial;
    net.SliceAtZ(interpolated, z);
    const long before = dome->drops;
    CHECK(net.SliceAtZOnTarget(located, z, 0.001, true));
    CHECK(dome->drops > before);
    net.SliceAtZOnTarget(serial, z, 0.001, false);
    {
      // A cancelled node stops the search before it drops.
      auto cancelled = std::make_shared<tv::progress>();
      cancelled->Cancel();
      std::list<tv::cl_point> stopped;
      const long dropsBefore = dome->drops;
      CHECK_FALSE(net.SliceAtZOnTarget(stopped, z, 0.001, true, cancelled.get()));
      CHECK(stopped.empty());
      CHECK(dome->drops == dropsBefore);
    }
    // The loop below steps through the three lists together, so unequal sizes must stop the test
    // before an iterator runs past its end.
    REQUIRE(located.size() == interpolated.size());
    REQUIRE(serial.size() == located.size());
    double worstInterpolated = 0, worstLocated = 0;
    auto i = interpolated.begin();
    auto s = serial.begin();
    for (const tv::cl_point& p : located) {
      CHECK(p.z == doctest::Approx(z));
      CHECK(p.GetSide() == i->GetSide());
      // Moved along its own grid line only.
      CHECK((p.x == i->x || p.y == i->y));
      // Both values of the last flag must give identical points in the same order, compared
      // without tolerance.
      CHECK((p.x == s->x && p.y == s->y && p.GetWord() == s->GetWord()));
      worstInterpolated = std::max(worstInterpolated, std::fabs(std::hypot(i->x - 5, i->y - 5) - radius));
      worstLocated = std::max(worstLocated, std::fabs(std::hypot(p.x - 5, p.y - 5) - radius));
      ++i;
      ++s;
    }
    // Proves that the net is coarse enough for the search on the target to matter; otherwise the
    // next check could pass without it.
    CHECK(worstInterpolated > 0.05);
    CHECK(worstLocated < 0.001);
  }
}

TEST_CASE("net bends") {
  tv::cl_net net(0.001);
  std::list<tv::cl_point> out;
  // FindLineBends takes the cosine of the limit angle, FindBends the angle in degrees. A line
  // turning by less than 15 degrees has a cosine above about 0.966 and is no bend.
  const double cosA = std::cos(15 * 0.017453292519943295);

  SUBCASE("valleys only") {
    std::vector<tv::cl_point> two = {pt(0, 0, 0), pt(1, 0, 1)};
    net.FindLineBends(two, true, cosA, out);
    CHECK(out.empty());
    std::vector<tv::cl_point> ridge = {pt(0, 0, 0), pt(1, 0, 1), pt(2, 0, 0)};
    // This turns by 90 degrees, but over a crest, and only hollows count.
    net.FindLineBends(ridge, true, cosA, out);
    CHECK(out.empty());
    std::vector<tv::cl_point> gentle = {pt(0, 0, 0), pt(1, 0, 0), pt(2, 0, 0.1)};
    // A hollow, but a rise of 0.1 per mm turns the line by just 5.7 degrees.
    net.FindLineBends(gentle, true, cosA, out);
    CHECK(out.empty());
    std::vector<tv::cl_point> flagged = {pt(0, 0, 1, true), pt(1, 0, 0), pt(2, 0, 1, true)};
    // Sharp enough to count, were it not for the flag on both outer samples.
    net.FindLineBends(flagged, true, cosA, out);
    CHECK(out.empty());

    std::vector<tv::cl_point> valley = {pt(0, 0, 1), pt(1, 0, 0), pt(2, 0, 0)};
    // From falling at 45 degrees to level is a turn of 45 degrees, cosine 0.707, well past the
    // limit.
    net.FindLineBends(valley, true, cosA, out);
    REQUIRE(out.size() == 1);
    CHECK(out.front().x == 1.0f);
    CHECK(out.front().GetSide() == 1);  // toward the level side, +X
    // The mark is left on the line's own sample, and the reported copy goes out without it. The
    // line passed in is therefore changed by the search.
    CHECK(valley[1].IsBendMarked());
    CHECK_FALSE(out.front().IsBendMarked());
    net.FindLineBends(valley, true, cosA, out);
    // Results are appended to the list, so an unchanged size means that nothing new was found.
    CHECK(out.size() == 1);  // marked bends are not reported again

    out.clear();
    std::vector<tv::cl_point> column = {pt(0, 0, 0), pt(0, 1, 0), pt(0, 2, 1)};
    net.FindLineBends(column, false, cosA, out);
    REQUIRE(out.size() == 1);
    CHECK(out.front().GetSide() == 4);  // toward the level side, -Y
  }

  SUBCASE("a groove in a net") {
    auto groove = std::make_shared<FunctionTarget>([](double x, double) { return std::fabs(x - 5); });
    REQUIRE(net.Build(groove, kBox, 1.0, 0.01, kBall, -10, 0.001, nullptr));
    CHECK(net.FindBends(out, 15));
    // Each row bends once, at x = 5, and the columns are level along their length.
    REQUIRE(out.size() == net.GetRows().size());
    for (const tv::cl_point& p : out) CHECK(p.x == doctest::Approx(5));
    CHECK(net.FindBends(out, 15));
    // FindBends empties the list itself, and the marks from the first call suppress every bend,
    // yet it still returns true.
    CHECK(out.empty());
    // The next operation of a setup builds the net with the same inputs: the
    // lines are kept, and it finds every bend again.
    REQUIRE(net.Build(groove, kBox, 1.0, 0.01, kBall, -10, 0.001, nullptr));
    CHECK(net.FindBends(out, 15));
    CHECK(out.size() == net.GetRows().size());
  }
}

TEST_CASE("net runs and height ranges") {
  tv::cl_net net(0.001);
  // The wall at x = 4.5 falls between two grid columns, so its place on a row comes from between
  // the samples at 4 and 5.
  auto target = std::make_shared<FunctionTarget>([](double x, double) { return x < 4.5 ? 0.0 : 2.0; });
  REQUIRE(net.Build(target, kBox, 1.0, 0.01, kBall, -1, 0.001, nullptr));

  SpanRecorder above;
  CHECK(net.VisitLines(above, -1));
  CHECK(above.init == std::make_tuple(0.0, 0.0, 11, 6, 1.0));
  REQUIRE(above.rowSpans.size() == 6);
  for (const auto& [row, s, e] : above.rowSpans) {
    CHECK(s == 0);
    // A run that is still above the height at the last column extends to the grid box's edge at
    // 11, not to the last column at 10.
    CHECK(e == doctest::Approx(11));
  }
  CHECK(above.columnSpans.size() == 11);

  SpanRecorder below;
  net.VisitLines(below, 3);
  CHECK(below.rowSpans.empty());
  CHECK(below.columnSpans.empty());

  SpanRecorder step;
  net.VisitLines(step, 1);
  REQUIRE(step.rowSpans.size() == 6);
  for (const auto& [row, s, e] : step.rowSpans) {
    CHECK(s >= 4.0);
    CHECK(s <= 5.0);
    CHECK(e == doctest::Approx(11));
  }
  CHECK(step.columnSpans.size() == 6);  // the columns at x = 5 .. 10

  double lo = -7, hi = -7;
  // With no sample in the box the call fails and leaves both outputs as they were.
  CHECK_FALSE(net.GetZRangeInBox(lo, hi, false, Box3(Point(20, 20, 0), Point(30, 30, 1))));
  CHECK(lo == -7);
  CHECK(hi == -7);
  // Samples are picked by x and y alone: the box ends at z = 1, yet the highest value found is 2.
  CHECK(net.GetZRangeInBox(lo, hi, false, Box3(Point(3, 1, 0), Point(6, 2, 1))));
  CHECK(lo == 0);
  CHECK(hi == 2);
  CHECK(net.GetZRangeInBox(lo, hi, true, Box3(Point(5, 1, 0), Point(6, 2, 1))));
  CHECK(lo == 2);
}

// Replaces the height function with real facets, which must all be added and built before the net
// can drop cutters on them.
TEST_CASE("net over a mesh with a ball cutter") {
  // A pyramid on a plate.
  auto g = makeClGeometry(Box3(Point(0, 0, 0), Point(20, 20, 6)), 6, 0.001, 3, true);
  const Point a(0, 0, 0), b(20, 0, 0), c(20, 20, 0), d(0, 20, 0), top(10, 10, 6);
  g->Add(a, b, top, false);
  g->Add(b, c, top, false);
  g->Add(c, d, top, false);
  g->Add(d, a, top, false);
  REQUIRE(g->Build(std::make_shared<tv::progress>()));
  tv::cl_net net(0.001);
  const Box3 box(Point(0, 0, 0), Point(20, 20, 6));
  REQUIRE(net.Build(g, box, 1.0, 0.01, kBall, -5, 0.01, nullptr));
  for (const auto& row : net.GetRows()) {
    // Samples put in between grid nodes must keep the line in strictly rising order, with no two
    // at the same place.
    for (size_t i = 1; i < row.size(); ++i) CHECK(row[i].x > row[i - 1].x);
    for (size_t i = 0; i < row.size(); i += 7) {
      // Starts at the net's floor height, so that a direct drop repeats what the net did and must
      // give exactly the same z. Every seventh sample is enough to cover the rows.
      tv::cl_point p(row[i].x, row[i].y, -5);
      g->DropCutter(p, kBall, 0);
      CHECK(p.z == row[i].z);
    }
  }
  for (const auto& column : net.GetColumns())
    for (size_t i = 1; i < column.size(); ++i) CHECK(column[i].y > column[i - 1].y);
  double lo = 0, hi = 0;
  REQUIRE(net.GetZRangeInBox(lo, hi, false, box));
  // A grid node lies right above the apex at (10, 10), where the ball's tip rests at 6.
  CHECK(hi == doctest::Approx(6).epsilon(1e-3));
  std::list<tv::cl_point> slice;
  net.SliceAtZ(slice, 3);
  // At z = 3 the bare pyramid is a square from 5 to 15, and the ball only widens it. The rows and
  // columns at 6 to 14 alone cross it twice each, 36 points, so 20 is a loose lower bound.
  CHECK(slice.size() >= 2 * 10);
}
