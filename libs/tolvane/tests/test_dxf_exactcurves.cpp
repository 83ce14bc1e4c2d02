// DXF curves against their exact shapes: bulge arcs however flat, splines over
// the span where they are defined, ellipses whose end is a turn written round
// up, circles and ellipses of any size, and arcs joined across layers. Each
// outline read must lie within the tolerance of the true curve, and the true
// curve within the tolerance of the outline; an outside contour over what was
// read must keep the cutter out of the true shape.
#include <doctest/doctest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "../../camlib/tests/ExactLoops.h"
#include "DrawingFixtures.h"
#include "ExactCurves.h"
#include "TestScratch.h"
#include "camlib/OpContour.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"
#include "tv/str.h"

using namespace exactcurves;

namespace {

constexpr double kPi = 3.141592653589793;
const std::string kData = std::string(TV_TEST_DATA_DIR) + "/dxf/";

// Keeps the reader's info lines off the console for the duration.
struct QuietLog {
  // The member initialiser runs before the constructor body, so it saves the level in force before
  // logging is switched off. The level is global, which is why the destructor restores it at the
  // end of each test.
  spdlog::level::level_enum previous = spdlog::get_level();
  QuietLog() { spdlog::set_level(spdlog::level::off); }
  ~QuietLog() { spdlog::set_level(previous); }
};

// A dense polyline standing for an exact curve (Curve): consecutive points no
// more than 0.05 mm apart, so that its chords stay within 1e-6 of the curve for
// any radius of curvature above 0.3 mm.

Curve sampled(const std::function<Point2d(double)>& at, double length) {
  // The callback receives a fraction from 0 to 1, both ends included. The floor of 64 steps keeps
  // tiny curves finely divided: an arc of radius 0.0005 mm is far shorter than a single 0.05 mm
  // step.
  const int n = std::max(64, static_cast<int>(std::ceil(length / 0.05)));
  Curve c;
  c.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) c.push_back(at(static_cast<double>(i) / n));
  return c;
}

// Angles are in radians, and a1 below a0 runs clockwise. A full circle of radius 25 is 157.08 long
// and so gets 3142 steps.
Curve arcCurve(Point2d centre, double r, double a0, double a1) {
  return sampled([=](double f) {
    const double a = a0 + (a1 - a0) * f;
    return Point2d(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
  }, r * std::fabs(a1 - a0));
}

Curve ellipseCurve(Point2d centre, Point2d major, double ratio, double t0, double t1) {
  // The parameter is not the arc length, but with a ratio of at most 1 the point never moves
  // faster than the major half axis per unit of parameter. Passing that times the range
  // overestimates the length, so the steps come out shorter than asked, not longer.
  const double a = std::hypot(major.x, major.y);
  const Point2d minor(-major.y * ratio, major.x * ratio);
  return sampled([=](double f) {
    const double t = t0 + (t1 - t0) * f;
    return Point2d(centre.x + major.x * std::cos(t) + minor.x * std::sin(t),
                   centre.y + major.y * std::cos(t) + minor.y * std::sin(t));
  }, a * std::fabs(t1 - t0));
}

// The rational B-spline of the given degree over its defined span, knots k_p
// to k_(n+1) for control points 0..n (weights 1 when none are given), by de
// Boor's algorithm in homogeneous coordinates: every non-empty span densely,
// each from its own control points, its ends included.
Curve splineCurve(int p, const std::vector<double>& knots, const std::vector<Point2d>& ctrl,
                  const std::vector<double>& weights = {}, int perSpan = 2000) {
  const int n = static_cast<int>(ctrl.size()) - 1;
  // Evaluates inside the span from knot k to knot k + 1, which depends on control points k - p to
  // k alone. Each is stored as (x w, y w, w), with the weight in z, so that plain linear blending
  // works until the division at the end.
  const auto at = [&](int k, double u) {
    std::vector<Point> d;
    for (int j = k - p; j <= k; ++j) {
      const double w = weights.empty() ? 1.0 : weights[j];
      d.emplace_back(ctrl[j].x * w, ctrl[j].y * w, w);
    }
    for (int r = 1; r <= p; ++r)
      for (int j = p; j >= r; --j) {
        // The divisor cannot be zero: with r <= j <= p its upper knot has index k + 1 or more and
        // its lower one k or less, and the caller passes only spans with knots[k] < knots[k + 1].
        // The inner loop runs downwards because d[j - 1] must still hold the value of the round
        // before.
        const double alpha = (u - knots[j + k - p]) / (knots[j + 1 + k - r] - knots[j + k - p]);
        d[j] = d[j - 1] * (1 - alpha) + d[j] * alpha;
      }
    return Point2d(d[p].x / d[p].z, d[p].y / d[p].z);
  };
  Curve c;
  for (int k = p; k <= n; ++k) {
    if (!(knots[k] < knots[k + 1])) continue;
    // Later spans start at i = 1, since their first point is the last point of the span before and
    // would otherwise appear twice.
    for (int i = c.empty() ? 0 : 1; i <= perSpan; ++i)
      c.push_back(at(k, knots[k] + (knots[k + 1] - knots[k]) * i / perSpan));
  }
  return c;
}

// The exact curve of spl_periodic_d5.dxf: its twelve control points wrapped by
// five, of degree 5 over the knots 0..22.
Curve periodicD5Curve() {
  // Seventeen control points of degree 5 need 17 + 5 + 1 = 23 knots, 0 to 22. The defined range
  // runs from knot 5 to knot 17: twelve unit spans, one for each point of the ring.
  std::vector<double> knots;
  for (int k = 0; k <= 22; ++k) knots.push_back(k);
  const std::vector<Point2d> ring = {
      {87.5, 50}, {75.9807621135, 65}, {61.25, 69.4855715851}, {50, 80}, {31.25, 82.4759526419},
      {24.0192378865, 65}, {27.5, 50}, {24.0192378865, 35}, {31.25, 17.5240473581}, {50, 20},
      {61.25, 30.5144284149}, {75.9807621135, 35}};
  std::vector<Point2d> ctrl = ring;
  for (size_t i = 0; i < 5; ++i) ctrl.push_back(ring[i]);
  return splineCurve(5, knots, ctrl);
}

// For outlines that leave out their closing point, as the gathered ones do. Without the added
// point the closing edge would be missing from the comparison.
Curve closedCurve(const CPolyline& p) {
  Curve c = toCurve(p);
  if (!c.empty()) c.push_back(c.front());
  return c;
}

CDxfReader readFile(const std::string& path) {
  CDxfReader reader(true);
  REQUIRE(reader.ReadFile(path));
  return reader;
}

std::vector<CPolyline> polylines(const CDxfReader& reader) { return drawing::polylinesOf(reader); }

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir.path / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Seventeen significant digits bring a double back unchanged when it is read, so the written
// drawing adds no error of its own to the 1e-9 and exact comparisons.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A millimetre drawing with the given entity groups.
std::string mmDrawing(const std::string& entities) {
  // The entities must be whole pairs of code and value lines ending in a newline, because the
  // closing ENDSEC group is appended straight after them.
  return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
         "0\nENDSEC\n0\nEOF\n";
}

std::string splineEntity(int degree, int flags, const std::vector<double>& knots,
                         const std::vector<Point2d>& ctrl) {
  // The counts of knots and control points (72 and 73) are taken from the vectors, so they agree
  // with what follows. No group closes the entity, which lets weightedSplineEntity append the
  // weights at its end.
  std::string s = "0\nSPLINE\n8\n0\n100\nAcDbEntity\n100\nAcDbSpline\n70\n" + std::to_string(flags) + "\n71\n" +
                  std::to_string(degree) + "\n72\n" + std::to_string(knots.size()) + "\n73\n" +
                  std::to_string(ctrl.size()) + "\n74\n0\n";
  for (double k : knots) s += "40\n" + num(k) + "\n";
  for (const Point2d& c : ctrl) s += "10\n" + num(c.x) + "\n20\n" + num(c.y) + "\n30\n0\n";
  return s;
}

std::string lineEntity(Point2d a, Point2d b, const std::string& layer = "0") {
  return "0\nLINE\n8\n" + layer + "\n10\n" + num(a.x) + "\n20\n" + num(a.y) + "\n30\n0\n11\n" + num(b.x) +
         "\n21\n" + num(b.y) + "\n31\n0\n";
}

// Angles are in degrees, as DXF writes them, unlike the radians of arcCurve; the tests give the
// same arc once in each form.
std::string arcEntity(Point2d c, double r, double a0, double a1, const std::string& layer = "0") {
  return "0\nARC\n8\n" + layer + "\n10\n" + num(c.x) + "\n20\n" + num(c.y) + "\n30\n0\n40\n" + num(r) +
         "\n50\n" + num(a0) + "\n51\n" + num(a1) + "\n";
}

// The end parameters are passed as text so that a test can control their digits: a turn rounded to
// 6.28318531 is the very thing under test. The major axis is a vector from the centre, and the
// ratio is that of the minor axis to it.
std::string ellipseEntity(Point2d c, Point2d major, double ratio, const std::string& t0, const std::string& t1) {
  return "0\nELLIPSE\n8\n0\n100\nAcDbEntity\n100\nAcDbEllipse\n10\n" + num(c.x) + "\n20\n" + num(c.y) +
         "\n30\n0\n11\n" + num(major.x) + "\n21\n" + num(major.y) + "\n31\n0\n40\n" + num(ratio) + "\n41\n" + t0 +
         "\n42\n" + t1 + "\n";
}

// The outlines of a drawing file as the 2-D import gathers them.
DrawingOutlines gather(const std::string& path) {
  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(path, out));
  return out;
}

// Bulge of an arc of radius r over a chord c (the short way round).
double bulgeFor(double chord, double r) { return std::tan(std::asin(chord / (2 * r)) / 2); }

// The arc of a bulge from `from` to `to`, counter-clockwise for a positive bulge.
Curve bulgeCurve(Point2d from, Point2d to, double bulge) {
  // A bulge is the tangent of a quarter of the arc's sweep, so the sweep comes back as 4
  // atan(bulge), sign included. Over a chord of 2000 a bulge of 0.002 sweeps 0.008 radians, and
  // the radius is 2000 / (2 sin 0.004) = 250,000. The bulge must not be zero, as the radius would
  // then divide by zero.
  const double theta = 4 * std::atan(bulge);
  const double c = from.Distance(to);
  const double r = c / (2 * std::sin(std::fabs(theta) / 2));
  const Point2d mid = (from + to) * 0.5, dir = (to - from) * (1 / c);
  const Point2d left(-dir.y, dir.x);
  // The centre lies left of the chord for a counter-clockwise arc under a half turn.
  const double h = r * std::cos(theta / 2);
  // For a sweep above a half turn the cosine in h is negative, which carries the centre to the
  // other side of the chord without a case of its own.
  const Point2d centre = mid + left * (theta > 0 ? h : -h);
  const double a0 = std::atan2(from.y - centre.y, from.x - centre.x);
  return arcCurve(centre, r, a0, a0 + theta);
}

// Reads the ENTITIES section of a DXF text with the reader's curve tolerance
// set to `tolerance` (drawing units), whatever reading a whole file would set.
CDxfReader readEntities(const std::string& text, double tolerance) {
  DxfGroups groups;
  std::istringstream in(text);
  std::string code, value;
  int line = 1;
  while (std::getline(in, code) && std::getline(in, value)) {
    DxfGroup g;
    g.code = std::stoi(code);
    g.line = line;
    g.text = value;
    // Just the codes 10 to 51 and 70 are turned into numbers. The others keep their text alone,
    // since std::stod throws on words such as SECTION or a layer's name.
    if ((g.code >= 10 && g.code <= 51) || g.code == 70) g.value = std::stod(value);
    groups.push_back(g);
    line += 2;
  }
  while (!groups.empty() && !(groups.front().code == 2 && groups.front().text == "ENTITIES")) groups.pop_front();
  REQUIRE_FALSE(groups.empty());
  // Drops the section's name as well, so that the list handed to the reader starts at the first
  // entity. The check before it catches a text without an ENTITIES section, where front and
  // pop_front would have nothing to work on.
  groups.pop_front();
  CDxfReader reader(true);
  // Set before ReadEntities, which flattens the curves as it reads them. The header groups were
  // dropped above and so cannot have a say in the tolerance.
  reader.tolerance = tolerance;
  REQUIRE(reader.ReadEntities(groups));
  return reader;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string weightedSplineEntity(int degree, int flags, const std::vector<double>& knots,
                                 const std::vector<Point2d>& ctrl, const std::vector<double>& weights) {
  std::string s = splineEntity(degree, flags, knots, ctrl);
  for (double w : weights) s += "41\n" + num(w) + "\n";
  return s;
}

// A closed outline of quadratic Bezier segments (on-curve, off-curve, on-curve
// points, as outline fonts write them) as one SPLINE of degree 2 with a double
// knot at every on-curve point.
struct QuadOutline {
  std::vector<Point2d> ctrl;
  std::vector<double> knots;
};

// The points alternate on-curve and off-curve, two to a segment, and the first is repeated to
// close the outline. The letter D has 10 points and so 5 segments, 11 control points and 3 + 2 x 4
// + 3 = 14 knots, which is the 11 + 2 + 1 that degree 2 needs.
QuadOutline quadOutline(const std::vector<Point2d>& onOff, double scale, Point2d at) {
  QuadOutline q;
  for (const Point2d& c : onOff) q.ctrl.push_back(at + c * scale);
  q.ctrl.push_back(q.ctrl.front());
  const int segments = static_cast<int>(onOff.size()) / 2;
  q.knots = {0, 0, 0};
  for (int k = 1; k < segments; ++k) q.knots.insert(q.knots.end(), {double(k), double(k)});
  q.knots.insert(q.knots.end(), {double(segments), double(segments), double(segments)});
  return q;
}

// Letters 1 high as outline fonts draw them: a "D" (a stem with sharp corners
// and a round bowl) and an "O" whose segments meet smoothly, with the
// off-curve points of each as (x, y) pairs after their on-curve points.
const std::vector<Point2d> kLetterD = {
    {0, 0}, {0, 0.5}, {0, 1}, {0.2, 1}, {0.4, 1}, {0.7, 1}, {0.7, 0.5},
    {0.7, 0}, {0.4, 0}, {0.2, 0}};
const std::vector<Point2d> kLetterO = {
    {0.35, 0}, {0.6, 0}, {0.65, 0.25}, {0.7, 0.5}, {0.7, 0.75}, {0.68, 1}, {0.35, 1},
    {0.02, 1}, {0, 0.75}, {0, 0.5}, {0, 0.25}, {0.1, 0}};

// Largest distance of the outline from a circle: of its points, and of its
// chords, which lie inside.
double radialError(const CPolyline& p, Point2d centre, double r) {
  // Points can err to either side of the circle, while chords between good points err inwards, so
  // both are measured. The edge from the last point back to the first is not included: a caller
  // with an outline that leaves out its closing point must add it first.
  double worst = 0;
  for (int i = 0; i < p.Size(); ++i) {
    const Point2d a(p[i].x, p[i].y);
    worst = std::max(worst, std::fabs(a.Distance(centre) - r));
    if (i == 0) continue;
    const Point2d b(p[i - 1].x, p[i - 1].y);
    worst = std::max(worst, r - exactloops::segmentDistance(a, b, centre));
  }
  return worst;
}


}  // namespace

TEST_CASE("DXF bulges: every bulge, however flat, lies within the tolerance of its arc") {
  QuietLog quiet;
  SUBCASE("the 2000 x 1000 panel whose top edge bows on a radius of 10,001 mm") {
    const std::vector<CPolyline> read = polylines(readFile(kData + "lw_bow_R10001.dxf"));
    REQUIRE(read.size() == 1);
    const Curve top = bulgeCurve({2000, 1000}, {0, 1000}, 0.0501205916261);
    // The polyline's points from the top right corner to the top left one.
    Curve edge;
    bool on = false;
    // The two corners are compared exactly, which works because they are vertices of the drawing
    // and not computed arc points. Collecting starts at the right corner and stops at the left
    // one, so the straight sides stay out of the comparison.
    for (const Point& p : read[0].m_points) {
      if (p.x == 2000 && p.y == 1000) on = true;
      if (on) edge.emplace_back(p.x, p.y);
      if (on && p.x == 0 && p.y == 1000) break;
    }
    CHECK(deviation(edge, top) <= 0.001);
  }
  SUBCASE("flat bulges over long and short chords") {
    struct Case {
      // For flat arcs the height over the chord is the bulge times half the chord: 0.002 x 1000 =
      // 2 mm, and 4e-7 x 1000 = 0.0004 mm.
      double chord, bulge;
      bool straight;  // the arc lies within the tolerance of its chord
    };
    const Case cases[] = {
        {2000, bulgeFor(2000, 9999), false},
        {2000, 0.002, false},   // radius 250 m, 2 mm high
        {2000, 0.0007, false},  // 0.7 mm high
        {2000, -0.0007, false},
        {30000, 0.01, false},   // radius 375 m over 30 m
        {2000, 1e-6, false},    // 0.001 mm high
        {2000, 4e-7, true},     // 0.0004 mm high: the chord is within the reader's half of the tolerance
        {2, 0.0001, true},
    };
    for (const Case& c : cases) {
      CAPTURE(c.chord);
      CAPTURE(c.bulge);
      const std::string text =
          mmDrawing("0\nLWPOLYLINE\n8\n0\n100\nAcDbPolyline\n90\n2\n70\n0\n10\n0\n20\n0\n42\n" + num(c.bulge) +
                    "\n10\n" + num(c.chord) + "\n20\n0\n");
      TempDir dir("dxf_bulges");
      const std::vector<CPolyline> read = polylines(readFile(writeFile(dir, "b.dxf", text)));
      REQUIRE(read.size() == 1);
      // The point count is pinned for the flattest arcs alone, where the chord itself is near
      // enough. For the others the deviation below shows whether they were divided finely enough.
      if (c.straight) CHECK(read[0].Size() == 2);
      CHECK(deviation(toCurve(read[0]), bulgeCurve({0, 0}, {c.chord, 0}, c.bulge)) <= 0.001);
    }
  }
  SUBCASE("an outside contour round the panel keeps every cutter out of it") {
    const DrawingOutlines out = gather(kData + "lw_bow_R10001.dxf");
    REQUIRE(out.closed.size() == 1);
    // The panel: the rectangle and the circular segment over its top edge.
    const double r = 2000 / (2 * std::sin(2 * std::atan(0.0501205916261)));
    // The top edge is a chord of 2000 on a circle of about 10,001, so the centre lies sqrt(r^2 -
    // 1000^2), about 9950.9, below the middle of that edge.
    const Point2d centre(1000, 1000 - std::sqrt(r * r - 1000 * 1000));
    const exactloops::Loop rect = exactloops::rect(0, 0, 2000, 1000);
    const exactloops::Material panel = [&](const Point2d& p) {
      const double toRect = exactloops::insideLoops({rect}, p) ? 0.0 : exactloops::edgeDistance({rect}, p);
      const double toCircle = std::max(0.0, p.Distance(centre) - r);
      // Above the top edge, between its ends, the segment is the material.
      const double toSegment = p.y >= 1000 && p.x >= 0 && p.x <= 2000 ? toCircle : 1e300;
      // The smaller distance is the distance to the union of rectangle and segment. Outside the
      // segment's own strip the value 1e300 takes it out of the choice, since the full circle
      // reaches far beyond the panel.
      return std::min(toRect, toSegment);
    };
    checkOutsideContour(out.closed[0], panel, oppasses::box(-50, -50, -20, 2050, 1100, 0));
  }
}

TEST_CASE("DXF splines are drawn over the span where they are defined") {
  QuietLog quiet;
  const double t = dxfJoinTolerance(true, true, 1.0);
  SUBCASE("the closed periodic spline of degree 5 closes on itself, with no tail or chord") {
    const DrawingOutlines out = gather(kData + "spl_periodic_d5.dxf");
    REQUIRE(out.closed.size() == 1);
    const Curve exact = periodicD5Curve();
    // Tests the reference curve itself: if it did not close, the deviation below would measure the
    // reader against a wrong shape.
    CHECK(exact.front().Distance(exact.back()) < 1e-9);
    CHECK(deviation(closedCurve(out.closed[0]), exact) <= t);
    double area = 0;
    const CPolyline& c = out.closed[0];
    for (int i = 0; i < c.Size(); ++i) area += c[i].CrossZ(c[(i + 1) % c.Size()]) / 2;
    // The inner absolute value is there because the direction of the gathered outline is not
    // fixed. A tail or a chord left in the outline would shift the area, which makes this a second
    // guard besides the deviation.
    CHECK(std::fabs(std::fabs(area) - 2431.7) < 0.5);
  }
  SUBCASE("periodic splines of degree 2 and 3, and an open uniform one closed by a line") {
    TempDir dir("dxf_splines");
    // Ten points round an ellipse at (100, 50), every other one pulled in.
    std::vector<Point2d> ring;
    for (int i = 0; i < 10; ++i) {
      // Even points lie on the full ellipse and odd ones at 0.7 of it, so the curve turns both
      // ways and does not pass for a plain ellipse.
      const double a = 2 * kPi * i / 10, f = i % 2 == 0 ? 1.0 : 0.7;
      ring.emplace_back(100 + 60 * f * std::cos(a), 50 + 30 * f * std::sin(a));
    }
    for (int degree : {2, 3}) {
      CAPTURE(degree);
      std::vector<Point2d> ctrl = ring;
      // Repeating the first control points, as many as the degree, makes the curve run into
      // itself. At degree 3 that gives 13 control points and, by the loop below, 13 + 3 + 1 = 17
      // evenly spaced knots.
      for (int i = 0; i < degree; ++i) ctrl.push_back(ring[static_cast<size_t>(i)]);
      std::vector<double> knots;
      for (size_t k = 0; k < ctrl.size() + degree + 1; ++k) knots.push_back(0.5 * static_cast<double>(k));
      // The flags 11 are closed (1), periodic (2) and planar (8); the open splines in these tests
      // carry 8 alone.
      const DrawingOutlines out = gather(writeFile(dir, "p.dxf", mmDrawing(splineEntity(degree, 11, knots, ctrl))));
      REQUIRE(out.closed.size() == 1);
      CHECK(deviation(closedCurve(out.closed[0]), splineCurve(degree, knots, ctrl)) <= t);
    }
    // Open and unclamped: it starts and ends short of its end control points,
    // where a LINE drawn to its true ends closes it.
    std::vector<double> knots;
    for (size_t k = 0; k < ring.size() + 4; ++k) knots.push_back(static_cast<double>(k));
    const Curve exact = splineCurve(3, knots, ring);
    // The line starts at the true end of the curve, not at the last control point. A reader that
    // ran the curve on to its control points would leave the line's ends out of reach and the
    // outline open.
    const std::string text = mmDrawing(splineEntity(3, 8, knots, ring) + lineEntity(exact.back(), exact.front()));
    const DrawingOutlines out = gather(writeFile(dir, "u.dxf", text));
    REQUIRE(out.closed.size() == 1);
    Curve withLine = exact;
    withLine.push_back(exact.front());
    CHECK(deviation(closedCurve(out.closed[0]), withLine) <= t);
  }
}

TEST_CASE("DXF splines lie within the tolerance of their curves, with every corner and their true ends") {
  QuietLog quiet;
  SUBCASE("the 30 mm square of one degree 2 SPLINE with double knots has sharp corners") {
    const CDxfReader reader = readFile(kData + "spl_square_corners.dxf");
    const std::vector<CPolyline> read = polylines(reader);
    REQUIRE(read.size() == 1);
    const Curve square = {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}};
    CHECK(deviation(toCurve(read[0]), square) <= reader.tolerance);
    // The deviation alone would allow a corner to be cut by up to the tolerance. A double knot of
    // a degree 2 spline is a point the curve passes through, so the corner itself must be among
    // the points.
    for (const Point2d& corner : square) {
      double nearest = 1e300;
      for (const Point& q : read[0].m_points) nearest = std::min(nearest, corner.Distance(Point2d(q.x, q.y)));
      CHECK(nearest < 1e-9);
    }
    // An outside contour over what is read keeps every cutter out of the square.
    const DrawingOutlines out = gather(kData + "spl_square_corners.dxf");
    REQUIRE(out.closed.size() == 1);
    const exactloops::Loop rect = exactloops::rect(0, 0, 30, 30);
    const exactloops::Material material = [&](const Point2d& p) {
      return exactloops::insideLoops({rect}, p) ? 0.0 : exactloops::edgeDistance({rect}, p);
    };
    checkOutsideContour(out.closed[0], material, oppasses::box(-20, -20, -20, 50, 50, 0));
  }
  SUBCASE("a rational circle R1000 at a coarse, the usual and a fine tolerance") {
    // Four quarters of degree 2, each corner weighted cos 45 degrees.
    const double r = 1000, h = std::sqrt(0.5);
    // Nine control points and twelve knots make four quarter circles; the corner points of the
    // square lie off the curve and pull it through their weights. The first and last points
    // coincide, so the curve closes.
    const std::vector<Point2d> ctrl = {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    const std::vector<double> weights = {1, h, 1, h, 1, h, 1, h, 1};
    const std::vector<double> knots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    for (double tolerance : {0.1, 0.001, 0.0001}) {
      CAPTURE(tolerance);
      const std::vector<CPolyline> read =
          polylines(readEntities(mmDrawing(weightedSplineEntity(2, 8, knots, ctrl, weights)), tolerance));
      REQUIRE(read.size() == 1);
      CHECK(radialError(read[0], {0, 0}, r) <= tolerance);
      CHECK(read[0].First().IsExactlyEqual(Point(r, 0, 0)));
      CHECK(read[0].Last().IsExactlyEqual(Point(r, 0, 0)));
      // Not many more points than the fewest chords that keep within half the
      // tolerance (the reader's share of it).
      const double fewest = 2 * kPi / (2 * std::acos(1 - CDxfReader::kFlattenShare * tolerance / r));
      CAPTURE(read[0].Size());
      // With half of a tolerance of 0.001 at radius 1000, a chord may span 2 acos(1 - 5e-7), about
      // 0.002 radians, so some 3142 chords are the fewest possible. Fifteen percent and 8 more are
      // allowed, which gives about 3621.
      CHECK(read[0].Size() <= 1.15 * fewest + 8);
    }
  }
  SUBCASE("letters of degree 2 at 5, 10 and 30 mm, at each tolerance") {
    for (const std::vector<Point2d>* letter : {&kLetterD, &kLetterO})
      for (double height : {5.0, 10.0, 30.0})
        for (double tolerance : {0.05, 0.001, 0.0001}) {
          CAPTURE(letter == &kLetterD ? "D" : "O");
          CAPTURE(height);
          CAPTURE(tolerance);
          const QuadOutline q = quadOutline(*letter, height, {10, 10});
          const std::vector<CPolyline> read =
              polylines(readEntities(mmDrawing(splineEntity(2, 8, q.knots, q.ctrl)), tolerance));
          REQUIRE(read.size() == 1);
          CHECK(deviation(toCurve(read[0]), splineCurve(2, q.knots, q.ctrl)) <= tolerance);
          // Every on-curve point (a knot of the spline) is a point of the outline.
          for (size_t i = 0; i < q.ctrl.size(); i += 2) {
            // The loop steps by two because even indices hold the on-curve points. The curve
            // passes through them exactly, hence the 1e-9 in place of the tolerance.
            double nearest = 1e300;
            for (const Point& p : read[0].m_points) nearest = std::min(nearest, q.ctrl[i].Distance(Point2d(p.x, p.y)));
            CHECK(nearest < 1e-9);
          }
        }
  }
  SUBCASE("a spline ends where its curve ends, however often its last knot repeats") {
    struct Case {
      int degree;
      std::vector<double> knots;
      std::vector<Point2d> ctrl;
      Point2d start, end;
    };
    // In the first degree 2 row the last knot comes four times, once more than clamping needs. The
    // only span that is not empty runs from knot 2 to knot 3 and uses control points 0 to 2, so
    // the curve ends at (10, 0) and (20, 20) has no part in it. The row after it mirrors this at
    // the start.
    const Case cases[] = {
        // The third control point carries no part of the curve.
        {1, {0, 0, 1, 1, 1}, {{0, 0}, {10, 0}, {10, 10}}, {0, 0}, {10, 0}},
        {2, {0, 0, 0, 1, 1, 1, 1}, {{0, 0}, {5, 10}, {10, 0}, {20, 20}}, {0, 0}, {10, 0}},
        {2, {0, 0, 0, 0, 1, 1, 1}, {{20, 20}, {0, 0}, {5, 10}, {10, 0}}, {0, 0}, {10, 0}},
        // Clamped as usual: from the first control point to the last.
        {3, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {0, 0}, {4, 0}},
    };
    for (const Case& c : cases) {
      CAPTURE(c.degree);
      CAPTURE(c.knots.size());
      const std::vector<CPolyline> read =
          polylines(readEntities(mmDrawing(splineEntity(c.degree, 8, c.knots, c.ctrl)), 0.001));
      REQUIRE(read.size() == 1);
      // Compared exactly: the ends of a clamped curve are control points, and an end that was
      // merely near could miss the piece drawn next to it.
      CHECK(read[0].First().IsExactlyEqual(Point(c.start.x, c.start.y, 0)));
      CHECK(read[0].Last().IsExactlyEqual(Point(c.end.x, c.end.y, 0)));
      CHECK(deviation(toCurve(read[0]), splineCurve(c.degree, c.knots, c.ctrl)) <= 0.001);
    }
  }
  SUBCASE("240 random splines against their exact curves") {
    // The seed is fixed, so a failing case comes up again under the same number s with the same
    // library.
    std::mt19937 random(71);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const double tolerances[] = {0.05, 0.001, 0.0001};
    int drawn = 0;
    for (int s = 0; s < 240; ++s) {
      const int degree = 1 + below(5);
      const int count = degree + 1 + below(10);
      const double size = uniform(1, 100);
      std::vector<Point2d> ctrl;
      for (int i = 0; i < count; ++i) ctrl.emplace_back(uniform(0, size), uniform(0, size));
      std::vector<double> weights;
      // Every second spline gets weights while the tolerance changes with s % 3, so the six
      // combinations come round in turn.
      if (s % 2 == 1)
        for (int i = 0; i < count; ++i) weights.push_back(uniform(0.2, 5));
      // Knots: clamped or not at either end, inner knots repeated up to the
      // degree, and now and then the last knot once more than degree + 1 times
      // (taking the last control point off the curve).
      const int knotCount = count + degree + 1;
      std::vector<double> knots;
      const bool clampStart = below(2) == 0, clampEnd = below(2) == 0, overEnd = below(8) == 0;
      double u = uniform(-5, 5);
      while (static_cast<int>(knots.size()) < knotCount) {
        const int k = static_cast<int>(knots.size());
        // An inner knot comes once, or in one case of three between once and degree times. It
        // never exceeds the degree, because degree + 1 equal knots could tear the curve apart, and
        // the reference curve assumes that neighbouring spans meet.
        int repeat = 1 + (below(3) == 0 ? below(degree) : 0);
        if (k == 0 && clampStart) repeat = degree + 1;
        const int left = knotCount - k;
        // Once no more than degree + 1 knots are left, or one more with overEnd, they all take the
        // current value, which clamps the end. The clamp to left on the next line keeps the vector
        // at exactly knotCount.
        if (clampEnd && left <= degree + 1 + (overEnd ? 1 : 0)) repeat = left;
        repeat = std::min(std::max(repeat, 1), left);
        for (int r = 0; r < repeat; ++r) knots.push_back(u);
        // The step is at least 0.1, so different knots stay well apart and the only empty spans
        // are the repeated knots made on purpose.
        u += uniform(0.1, 3);
      }
      // No empty range to draw, and no jump inside it.
      if (!(knots[degree] < knots[count])) continue;
      const double tolerance = tolerances[s % 3];
      CAPTURE(s);
      CAPTURE(degree);
      CAPTURE(tolerance);
      const std::string entity = weights.empty() ? splineEntity(degree, 8, knots, ctrl)
                                                 : weightedSplineEntity(degree, 8, knots, ctrl, weights);
      const std::vector<CPolyline> read = polylines(readEntities(mmDrawing(entity), tolerance));
      REQUIRE(read.size() == 1);
      const Curve exact = splineCurve(degree, knots, ctrl, weights);
      // The ends are held to 1e-9 and not to the tolerance, because joining to neighbouring pieces
      // depends on them.
      CHECK(read[0].First().Distance(Point(exact.front().x, exact.front().y, 0)) < 1e-9);
      CHECK(read[0].Last().Distance(Point(exact.back().x, exact.back().y, 0)) < 1e-9);
      CHECK(deviation(toCurve(read[0]), exact, 0.2) <= tolerance);
      ++drawn;
    }
    // Splines whose defined range is empty are skipped above. This keeps the test from passing
    // with hardly any curve compared.
    CHECK(drawn >= 200);
  }
  SUBCASE("the periodic spline of degree 5 at a coarse and a fine tolerance") {
    const std::string text = fileText(kData + "spl_periodic_d5.dxf");
    const Curve exact = periodicD5Curve();
    // Carries the point count from one tolerance to the next. Starting at 0, it merely asks the
    // first reading to have points.
    size_t previous = 0;
    for (double tolerance : {0.1, 0.001, 0.0001}) {
      CAPTURE(tolerance);
      const std::vector<CPolyline> read = polylines(readEntities(text, tolerance));
      REQUIRE(read.size() == 1);
      CHECK(deviation(closedCurve(read[0]), exact) <= tolerance);
      // A finer tolerance takes more points.
      CHECK(static_cast<size_t>(read[0].Size()) > previous);
      previous = static_cast<size_t>(read[0].Size());
    }
  }
}

TEST_CASE("DXF ellipses and arcs whose end is a full turn written round up are whole") {
  QuietLog quiet;
  SUBCASE("the shared drawing: end parameter 6.28318531") {
    const std::vector<CPolyline> read = polylines(readFile(kData + "ell_full_2pi_8dec.dxf"));
    REQUIRE(read.size() == 1);
    // The drawing's end, 6.28318531, lies about 3e-9 past a full turn. Taken as an angle within
    // one turn it would leave a sweep of almost nothing, so the whole ellipse is the proof that it
    // was not.
    const Curve exact = ellipseCurve({60, 40}, {34.6410161514, 20}, 0.5, 0, 2 * kPi);
    CHECK(deviation(toCurve(read[0]), exact) <= 0.001);
  }
  SUBCASE("ends a hair past start + 2 pi, and ends short of it") {
    struct Case {
      const char* start;
      const char* end;
      double sweep;  // what the entity covers
    };
    // The first four rows end at a full turn or a hair past it and must be whole; 6.2832 is over
    // by about 0.000015. The end 6.28 falls short by 0.003 and must keep its gap. In the last row
    // the end lies below the start, so the curve runs on through the full turn to 0.4999.
    const Case cases[] = {
        {"0", "6.2832", 2 * kPi},
        {"0", "6.283185307179587", 2 * kPi},
        {"1", "7.28318531", 2 * kPi},
        {"-3.14159265", "3.14159266", 2 * kPi},
        {"0", "6.28", 6.28},
        {"0.5", "0.4999", 2 * kPi - 0.0001},
    };
    TempDir dir("dxf_ellipse_ends");
    for (const Case& c : cases) {
      CAPTURE(std::string(c.start));
      CAPTURE(std::string(c.end));
      const std::vector<CPolyline> read = polylines(
          readFile(writeFile(dir, "e.dxf", mmDrawing(ellipseEntity({0, 0}, {0, 30}, 0.5, c.start, c.end)))));
      REQUIRE(read.size() == 1);
      const double t0 = std::stod(c.start);
      CHECK(deviation(toCurve(read[0]), ellipseCurve({0, 0}, {0, 30}, 0.5, t0, t0 + c.sweep)) <= 0.001);
    }
  }
  SUBCASE("an ARC from 0 to 360.00001 degrees is a whole circle") {
    TempDir dir("dxf_arc_ends");
    const std::vector<CPolyline> read =
        polylines(readFile(writeFile(dir, "a.dxf", mmDrawing(arcEntity({5, 5}, 20, 0, 360.00001)))));
    REQUIRE(read.size() == 1);
    CHECK(deviation(toCurve(read[0]), arcCurve({5, 5}, 20, 0, 2 * kPi)) <= 0.001);
  }
}

TEST_CASE("DXF circles and ellipses of any size lie within the tolerance of their arcs") {
  QuietLog quiet;
  SUBCASE("a circle R1000 with a circle R300 inside it") {
    const std::vector<CPolyline> read = polylines(readFile(kData + "big_round.dxf"));
    REQUIRE(read.size() == 2);
    CHECK(deviation(toCurve(read[0]), arcCurve({1000, 1000}, 1000, 0, 2 * kPi)) <= 0.001);
    CHECK(deviation(toCurve(read[1]), arcCurve({1000, 1000}, 300, 0, 2 * kPi)) <= 0.001);
  }
  SUBCASE("a 2000 x 1000 ellipse, whole and a quarter of it, turned 30 degrees") {
    TempDir dir("dxf_big_ellipse");
    // The major half axis is 1000 long, turned 30 degrees; with the ratio 0.5 the whole ellipse
    // measures 2000 by 1000 along its own axes.
    const Point2d major(1000 * std::cos(kPi / 6), 1000 * std::sin(kPi / 6));
    for (const char* end : {"6.283185307179586", "1.5707963267948966"}) {
      CAPTURE(std::string(end));
      const std::vector<CPolyline> read =
          polylines(readFile(writeFile(dir, "e.dxf", mmDrawing(ellipseEntity({0, 0}, major, 0.5, "0", end)))));
      REQUIRE(read.size() == 1);
      CHECK(deviation(toCurve(read[0]), ellipseCurve({0, 0}, major, 0.5, 0, std::stod(end))) <= 0.001);
    }
  }
  SUBCASE("an outside contour round the disc keeps every cutter out of it") {
    const DrawingOutlines out = gather(kData + "big_round.dxf");
    REQUIRE(out.closed.size() == 2);
    // The order of the gathered outlines is not relied on: the outer circle is 2000 wide and the
    // inner one 600, so a width of 1500 tells them apart.
    const CPolyline& outer = out.closed[0].GetBounds().GetSize().x > 1500 ? out.closed[0] : out.closed[1];
    const Point2d centre(1000, 1000);
    const exactloops::Material disc = [&](const Point2d& p) { return std::max(0.0, p.Distance(centre) - 1000); };
    checkOutsideContour(outer, disc, oppasses::box(-50, -50, -20, 2050, 2050, 0));
  }
}

TEST_CASE("DXF outlines joined across layers stay within the join tolerance") {
  QuietLog quiet;
  // The joining tolerance of 0.0254 mm applies here and not the finer curve tolerance, since
  // closing a gap may move the ends of the pieces.
  const double t = dxfJoinTolerance(true, true, 1.0);
  SUBCASE("a circle R25 of four arcs, each on its own layer") {
    const DrawingOutlines out = gather(kData + "arc_layers.dxf");
    REQUIRE(out.closed.size() == 1);
    CHECK(deviation(closedCurve(out.closed[0]), arcCurve({40, 40}, 25, 0, 2 * kPi)) <= t);
  }
  SUBCASE("a circle R500 of two arcs on two layers, and of four arcs with gaps up to 8 times the tolerance") {
    TempDir dir("dxf_join_layers");
    struct Case {
      const char* name;
      std::string entities;
      double r;
    };
    // Four quarter arcs of R500 with gaps of the given width (mm) between them.
    const auto gapped = [](double width, bool layers) {
      // A gap width along the circle becomes an angle in degrees: 0.05 / 500 radians is about
      // 0.0057 degrees. Each arc ends early by that much while its start stays put.
      const double gap = width / 500 * 180 / kPi;
      std::string e;
      for (int q = 0; q < 4; ++q)
        e += arcEntity({0, 0}, 500, 90 * q, 90 * (q + 1) - gap, layers ? "L" + std::to_string(q) : "0");
      return e;
    };
    // The joining distances are 0.0254 mm times 1, 2, 4 and 8. A gap of 0.05 closes at the second
    // step, and one of 0.15 only at the last, 0.2032.
    const Case cases[] = {
        {"two layers", arcEntity({0, 0}, 500, 0, 180, "A") + arcEntity({0, 0}, 500, 180, 360, "B"), 500},
        {"gaps of 0.05 mm", gapped(0.05, false), 500},
        {"gaps of 0.15 mm on four layers", gapped(0.15, true), 500},
    };
    for (const Case& c : cases) {
      CAPTURE(std::string(c.name));
      const DrawingOutlines out = gather(writeFile(dir, "j.dxf", mmDrawing(c.entities)));
      REQUIRE(out.closed.size() == 1);
      CHECK(deviation(closedCurve(out.closed[0]), arcCurve({0, 0}, c.r, 0, 2 * kPi)) <= t);
    }
  }
}

TEST_CASE("DXF entities left out are named with the reason") {
  QuietLog quiet;
  const CDxfReader reader = readFile(kData + "spl_fitonly.dxf");
  CHECK(polylines(reader).empty());
  // The file as a whole still counts as read, as readFile requires, so this entry is the one sign
  // that an entity was left out.
  REQUIRE(reader.errors.size() == 1);
  CHECK(toUtf8(reader.errors[0]) ==
        "LINE 15: SPLINE given only by fit points; only splines with control points are read");
}

namespace {

// The units a DXF header can name, with the millimetres in one drawing unit.
struct DxfUnit {
  const char* name;
  const char* header;  // the header's groups
  double mm;
};
// The last two rows name no unit but only the measuring system, which stands for inches at 0 and
// millimetres at 1.
const DxfUnit kUnits[] = {
    {"inch", "9\n$INSUNITS\n70\n1\n", 25.4},
    {"foot", "9\n$INSUNITS\n70\n2\n", 304.8},
    {"mm", "9\n$INSUNITS\n70\n4\n", 1.0},
    {"cm", "9\n$INSUNITS\n70\n5\n", 10.0},
    {"m", "9\n$INSUNITS\n70\n6\n", 1000.0},
    {"microinch", "9\n$INSUNITS\n70\n9\n", 0.0254},
    {"micron", "9\n$INSUNITS\n70\n13\n", 0.001},
    {"imperial", "9\n$MEASUREMENT\n70\n0\n", 25.4},
    {"metric", "9\n$MEASUREMENT\n70\n1\n", 1.0},
};

// The reader's tolerance of curves, in millimetres whatever the drawing's unit.
constexpr double kCurveTolMM = 0.001;

std::string unitDrawing(const DxfUnit& unit, const std::string& entities) {
  // The unit's groups go inside the HEADER section and may be empty, which gives a drawing without
  // units.
  return std::string("0\nSECTION\n2\nHEADER\n") + unit.header + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
         "0\nENDSEC\n0\nEOF\n";
}

CPolyline inMM(CPolyline p, double mm) {
  p *= mm;
  return p;
}

Curve joined(const std::vector<Curve>& pieces) {
  Curve c;
  // Pieces are strung together by their points, so the step from the end of one to the start of
  // the next stands for a straight edge between them.
  for (const Curve& piece : pieces) c.insert(c.end(), piece.begin(), piece.end());
  return c;
}

// The 200 x 100 plate with R20 corners, from (20, 0) counter-clockwise.
Curve plateCurve() {
  const double q = kPi / 2;
  // Only the arcs are sampled; the straight sides arise where one arc ends and the next begins.
  // The single point (180, 0) at the end adds the bottom edge and closes the curve.
  return joined({arcCurve({180, 20}, 20, -q, 0), arcCurve({180, 80}, 20, 0, q), arcCurve({20, 80}, 20, q, 2 * q),
                 arcCurve({20, 20}, 20, 2 * q, 3 * q), {{180, 0}}});
}

// Distance from p to the plate (0 inside it).
double toPlate(const Point2d& p) {
  // The plate is the rectangle from (20, 20) to (180, 80) grown by 20 all round, which rounds its
  // corners. For (210, 50) dx is 30 and dy 0, so the distance is 30 - 20 = 10; at the square
  // corner (200, 100) it is 28.28 - 20 = 8.28.
  const double dx = std::max({20 - p.x, 0.0, p.x - 180}), dy = std::max({20 - p.y, 0.0, p.y - 80});
  return std::max(0.0, std::hypot(dx, dy) - 20);
}

// The plate as a closed LWPOLYLINE in the unit.
std::string plateEntity(double mm) {
  const double b = 0.41421356237309503;  // a quarter turn
  const struct {
    double x, y, bulge;
  } v[] = {{20, 0, 0}, {180, 0, b}, {200, 20, 0}, {200, 80, b}, {180, 100, 0}, {20, 100, b}, {0, 80, 0}, {0, 20, b}};
  std::string s = "0\nLWPOLYLINE\n8\n0\n100\nAcDbEntity\n100\nAcDbPolyline\n90\n8\n70\n1\n";
  for (const auto& p : v) {
    // The coordinates are divided by the unit's size but the bulge is not: it is a ratio and the
    // same at every scale.
    s += "10\n" + num(p.x / mm) + "\n20\n" + num(p.y / mm) + "\n";
    if (p.bulge != 0) s += "42\n" + num(p.bulge) + "\n";
  }
  return s;
}

}  // namespace

TEST_CASE("DXF curves of every unit lie within the millimetre tolerance of their exact shapes") {
  QuietLog quiet;
  TempDir dir("dxf_units_curves");
  for (const DxfUnit& unit : kUnits) {
    CAPTURE(std::string(unit.name));
    const double f = 1 / unit.mm;
    const std::string text =
        unitDrawing(unit, plateEntity(unit.mm) + arcEntity(Point2d(0, -1500) * f, 1500 * f, 60, 120) +
                              "0\nCIRCLE\n8\n0\n10\n" + num(300 * f) + "\n20\n0\n30\n0\n40\n" + num(7.5 * f) + "\n" +
                              ellipseEntity(Point2d(400, 0) * f, Point2d(40, 0) * f, 0.5, "0", "6.283185307179586"));
    const CDxfReader reader = readFile(writeFile(dir, "u.dxf", text));
    // The tolerance is held in drawing units, so it must shrink as the unit grows: in metres it is
    // 0.000001.
    CHECK(reader.tolerance * unit.mm == doctest::Approx(kCurveTolMM));
    const std::vector<CPolyline> read = polylines(reader);
    REQUIRE(read.size() == 4);
    // Listed in the order in which the entities are written above, since the outlines are matched
    // to them by index.
    const Curve exact[] = {plateCurve(), arcCurve({0, -1500}, 1500, kPi / 3, 2 * kPi / 3),
                           arcCurve({300, 0}, 7.5, 0, 2 * kPi), ellipseCurve({400, 0}, {40, 0}, 0.5, 0, 2 * kPi)};
    for (size_t i = 0; i < read.size(); ++i) {
      CAPTURE(i);
      // The extra 1e-9 allows for rounding when the coordinates are divided by the unit and
      // multiplied back.
      CHECK(deviation(toCurve(inMM(read[i], unit.mm)), exact[i]) <= kCurveTolMM + 1e-9);
    }
  }
}

TEST_CASE("DXF plate with round corners in any unit: an outside contour keeps every cutter out of it") {
  QuietLog quiet;
  const auto check = [](const DrawingOutlines& out) {
    REQUIRE(out.unitsKnown);
    REQUIRE(out.closed.size() == 1);
    // Uses the scale the reader found and not the one the test wrote, so a wrong unit shows up as
    // a plate of the wrong size.
    const CPolyline plate = inMM(out.closed[0], out.scale);
    CHECK(deviation(closedCurve(plate), plateCurve()) <= dxfJoinTolerance(true, true, 1.0));
    checkOutsideContour(plate, toPlate, oppasses::box(-50, -50, -20, 250, 150, 0));
  };
  SUBCASE("the shared drawing in metres") {
    const DrawingOutlines out = gather(kData + "m_plate_R20.dxf");
    CHECK(out.scale == 1000);
    check(out);
  }
  SUBCASE("every unit") {
    TempDir dir("dxf_units_plate");
    for (const DxfUnit& unit : kUnits) {
      CAPTURE(std::string(unit.name));
      check(gather(writeFile(dir, "p.dxf", unitDrawing(unit, plateEntity(unit.mm)))));
    }
  }
}

TEST_CASE("DXF arcs smaller than the tolerance stay part of their outline") {
  QuietLog quiet;
  TempDir dir("dxf_small_arcs");
  // The 1 mm wide slot round (20, 5)-(60, 5), from its lower left end.
  const Curve slot = joined({arcCurve({60, 5}, 0.5, -kPi / 2, kPi / 2), arcCurve({20, 5}, 0.5, kPi / 2, 3 * kPi / 2),
                             {{60, 4.5}}});
  SUBCASE("the shared drawing in metres: the square and the slot") {
    const DrawingOutlines out = gather(kData + "m_slot_arcs.dxf");
    // In metres the slot's arcs have a radius of 0.0005 drawing units. With a tolerance of 0.001
    // units in place of 0.001 mm they would shrink to points and leave the slot open.
    CHECK(out.closed.size() == 2);
    CHECK(out.open.empty());
  }
  SUBCASE("the slot of R0.5 mm arcs in every unit") {
    for (const DxfUnit& unit : kUnits) {
      CAPTURE(std::string(unit.name));
      const double f = 1 / unit.mm;
      const std::string text = unitDrawing(
          unit, lineEntity(Point2d(20, 4.5) * f, Point2d(60, 4.5) * f) + lineEntity(Point2d(20, 5.5) * f, Point2d(60, 5.5) * f) +
                    arcEntity(Point2d(60, 5) * f, 0.5 * f, -90, 90) + arcEntity(Point2d(20, 5) * f, 0.5 * f, 90, 270));
      const std::string path = writeFile(dir, "s.dxf", text);
      const std::vector<CPolyline> read = polylines(readFile(path));
      REQUIRE(read.size() == 4);
      // Indices 2 and 3 are the arcs, after the two lines. They are checked as read, to the curve
      // tolerance; the joined slot below has only to meet the wider joining tolerance.
      CHECK(deviation(toCurve(inMM(read[2], unit.mm)), arcCurve({60, 5}, 0.5, -kPi / 2, kPi / 2)) <= kCurveTolMM + 1e-9);
      CHECK(deviation(toCurve(inMM(read[3], unit.mm)), arcCurve({20, 5}, 0.5, kPi / 2, 3 * kPi / 2)) <= kCurveTolMM + 1e-9);
      const DrawingOutlines out = gather(path);
      REQUIRE(out.closed.size() == 1);
      CHECK(out.open.empty());
      CHECK(deviation(closedCurve(inMM(out.closed[0], unit.mm)), slot) <= dxfJoinTolerance(true, true, 1.0));
    }
  }
  SUBCASE("an arc of half the tolerance, in every unit and in a drawing without units") {
    std::vector<DxfUnit> units(std::begin(kUnits), std::end(kUnits));
    // With an empty header the drawing has no units, and its numbers are taken as millimetres for
    // the comparison.
    units.push_back({"none", "", 1.0});
    for (const DxfUnit& unit : units) {
      CAPTURE(std::string(unit.name));
      // At this radius the whole arc lies within the tolerance of a single point. The true ends
      // must survive all the same, because neighbouring pieces join there, hence the two checks to
      // 1e-9.
      const double r = kCurveTolMM / 2, f = 1 / unit.mm;
      const std::vector<CPolyline> read =
          polylines(readFile(writeFile(dir, "a.dxf", unitDrawing(unit, arcEntity(Point2d(3, 2) * f, r * f, 0, 270)))));
      REQUIRE(read.size() == 1);
      const Curve exact = arcCurve({3, 2}, r, 0, 1.5 * kPi);
      const CPolyline arc = inMM(read[0], unit.mm);
      CHECK(Point2d(arc.First().x, arc.First().y).Distance(exact.front()) < 1e-9);
      CHECK(Point2d(arc.Last().x, arc.Last().y).Distance(exact.back()) < 1e-9);
      CHECK(deviation(toCurve(arc), exact) <= kCurveTolMM + 1e-9);
    }
  }
}
TEST_CASE("DXF lines, arcs and circles of no size make no outline of one point") {
  QuietLog quiet;
  TempDir dir("dxf_no_size");
  const std::string entities[] = {lineEntity({5, 5}, {5, 5}), "0\nCIRCLE\n8\n0\n10\n1\n20\n1\n40\n0\n",
                                  arcEntity({1, 1}, 1e-6, 0, 90)};
  for (const std::string& e : entities) {
    CAPTURE(e);
    // The sound line added to every drawing should be the one outline left, so an open count of 1
    // shows both that it was kept and that the entity of no size added nothing.
    const DrawingOutlines out = gather(writeFile(dir, "n.dxf", mmDrawing(e + lineEntity({0, 0}, {10, 0}))));
    CHECK(out.closed.empty());
    CHECK(out.open.size() == 1);
  }
}

TEST_CASE("DXF splines of every unit lie within the millimetre tolerance of their curves") {
  QuietLog quiet;
  TempDir dir("dxf_units_splines");
  // A rational circle R1000 mm, as four quarters of degree 2, and a letter D
  // 30 mm high of degree 2 with sharp corners.
  const double h = std::sqrt(0.5);
  const std::vector<Point2d> ring = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
  const std::vector<double> ringKnots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
  const QuadOutline d = quadOutline(kLetterD, 30, {1100, 0});
  for (const DxfUnit& unit : kUnits) {
    CAPTURE(std::string(unit.name));
    const double f = 1 / unit.mm;
    std::vector<Point2d> circle, letter;
    // The unit circle's control points are scaled to 1000 mm in the drawing's unit. Weights and
    // knots have no length and stay the same in every unit.
    for (const Point2d& c : ring) circle.push_back(c * (1000 * f));
    for (const Point2d& c : d.ctrl) letter.push_back(c * f);
    const std::string text =
        unitDrawing(unit, weightedSplineEntity(2, 8, ringKnots, circle, {1, h, 1, h, 1, h, 1, h, 1}) +
                              splineEntity(2, 8, d.knots, letter));
    const std::vector<CPolyline> read = polylines(readFile(writeFile(dir, "s.dxf", text)));
    REQUIRE(read.size() == 2);
    CHECK(radialError(inMM(read[0], unit.mm), {0, 0}, 1000) <= kCurveTolMM + 1e-9);
    CHECK(deviation(toCurve(inMM(read[1], unit.mm)), splineCurve(2, d.knots, d.ctrl)) <= kCurveTolMM + 1e-9);
  }
}

TEST_CASE("DXF drawings in decimetres, yards and US survey feet read at their size") {
  QuietLog quiet;
  struct Case {
    const char* file;
    double mm;  // in one drawing unit
    Point2d centre;
    double r;  // drawing units
  };
  // The survey foot is 1200 / 3937 m, about 304.8006 mm, and so differs from the ordinary foot of
  // 304.8 mm by two parts in a million. The scale below is therefore compared to 1e-15.
  const Case cases[] = {
      {"units_dm.dxf", 100.0, {0.24, 0.12}, 0.12},
      {"units_yd.dxf", 914.4, {0.026, 0.013}, 0.013},
      {"units_usft.dxf", 1200000.0 / 3937, {0.08, 0.04}, 0.04},
  };
  for (const Case& c : cases) {
    CAPTURE(c.file);
    const DrawingOutlines out = gather(kData + c.file);
    REQUIRE(out.unitsKnown);
    CHECK(out.scale == doctest::Approx(c.mm).epsilon(1e-15));
    REQUIRE(out.closed.size() == 1);
    CPolyline mm = inMM(out.closed[0], out.scale);
    // The gathered outline leaves out its closing point. It is added so that radialError measures
    // the last chord too.
    mm.Add(mm.First());
    CHECK(radialError(mm, c.centre * c.mm, c.r * c.mm) <= kCurveTolMM);
  }
}

TEST_CASE("DXF R12 spline-fit POLYLINE is its fitted vertices, not its frame") {
  QuietLog quiet;
  const std::vector<CPolyline> read = polylines(readFile(kData + "r12_splinefit.dxf"));
  REQUIRE(read.size() == 1);
  // Sixteen fitted vertices on the ellipse, closed; none of the frame's corners.
  CHECK(read[0].Size() == 17);
  for (const Point& p : read[0].m_points) {
    // The ellipse has its centre at (20, 15) and half axes of 22 and 17. Dividing by them maps it
    // to the unit circle, so any corner of the frame lying off the ellipse would fail.
    const double u = (p.x - 20) / 22, v = (p.y - 15) / 17;
    CHECK(std::hypot(u, v) == doctest::Approx(1).epsilon(1e-12));
  }
  const DrawingOutlines out = gather(kData + "r12_splinefit.dxf");
  REQUIRE(out.closed.size() == 1);
  CHECK(out.closed[0].Size() == 16);
}

TEST_CASE("DXF drawing whose HEADER follows its ENTITIES reads as with the header first") {
  QuietLog quiet;
  const std::string last = fileText(kData + "hdrbig_last_m5.dxf");
  // This text must match the section in the file exactly. If it were not found, erase would get an
  // impossible position and throw std::out_of_range, so the test cannot go on with the header
  // unmoved.
  const std::string header = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n6\n0\nENDSEC\n";
  std::string first = last;
  first.erase(first.find(header), header.size());
  first.insert(0, header);
  TempDir dir("dxf_header_last");
  const CDxfReader a = readFile(kData + "hdrbig_last_m5.dxf");
  const CDxfReader b = readFile(writeFile(dir, "first.dxf", first));
  CHECK(a.scale == 1000);
  // Equal tolerances and, below, equal point counts show that the unit takes effect before the
  // curves are flattened, even when the header stands last.
  CHECK(a.tolerance == b.tolerance);
  const std::vector<CPolyline> pa = polylines(a), pb = polylines(b);
  REQUIRE(pa.size() == 1);
  REQUIRE(pb.size() == 1);
  CHECK(pa[0].Size() == pb[0].Size());
  CHECK(radialError(inMM(pa[0], 1000), {0, 0}, 5000) <= kCurveTolMM);
  const DrawingOutlines out = gather(kData + "hdrbig_last_m5.dxf");
  REQUIRE(out.closed.size() == 1);
  CPolyline mm = inMM(out.closed[0], 1000);
  mm.Add(mm.First());
  CHECK(radialError(mm, {0, 0}, 5000) <= kCurveTolMM);
}

TEST_CASE("DXF outlines stay within the curve tolerance in mm after every step that follows reading") {
  QuietLog quiet;
  // Each outline as gathered (joined and simplified) and as the slab's walls
  // take it.
  const auto check = [](const CPolyline& outline, const Curve& exact) {
    // Stricter than the earlier tests of gathered outlines: joining and simplifying together must
    // stay within 0.001 mm, not within the joining tolerance of 0.0254 mm.
    CHECK(deviation(closedCurve(outline), exact, 0.1) <= kCurveTolMM);
    CHECK(deviation(closedCurve(extrusionContour(outline)), exact, 0.1) <= kCurveTolMM);
  };
  SUBCASE("the shared R8 circle with units in the header and without") {
    for (const char* file : {"circle_mm.dxf", "circle_nounits.dxf"}) {
      CAPTURE(file);
      const DrawingOutlines out = gather(kData + file);
      REQUIRE(out.closed.size() == 1);
      check(out.closed[0], arcCurve({0, 0}, 8, 0, 2 * kPi));
    }
  }
  SUBCASE("a circle, an ellipse, a spline letter and the plate of round corners, in every unit") {
    TempDir dir("dxf_units_steps");
    const QuadOutline d = quadOutline(kLetterD, 30, {500, 0});
    for (const DxfUnit& unit : kUnits) {
      CAPTURE(std::string(unit.name));
      const double f = 1 / unit.mm;
      std::vector<Point2d> letter;
      for (const Point2d& c : d.ctrl) letter.push_back(c * f);
      const std::string text = unitDrawing(
          unit, plateEntity(unit.mm) + "0\nCIRCLE\n8\n0\n10\n" + num(300 * f) + "\n20\n0\n30\n0\n40\n" + num(8 * f) +
                    "\n" + ellipseEntity(Point2d(400, 0) * f, Point2d(40, 0) * f, 0.5, "0", "6.283185307179586") +
                    splineEntity(2, 8, d.knots, letter));
      const DrawingOutlines out = gather(writeFile(dir, "s.dxf", text));
      REQUIRE(out.closed.size() == 4);
      const Curve exact[] = {plateCurve(), arcCurve({300, 0}, 8, 0, 2 * kPi),
                             ellipseCurve({400, 0}, {40, 0}, 0.5, 0, 2 * kPi), splineCurve(2, d.knots, d.ctrl)};
      for (const CPolyline& outline : out.closed) {
        const CPolyline mm = inMM(outline, unit.mm);
        const double x = mm.GetBounds().GetCenter().x;
        // Outlines are matched by position and not by order. Their centres lie at x = 100 for the
        // plate, 300 for the circle, 400 for the ellipse and about 510 for the letter, so the
        // limits fall well between them.
        const size_t k = x < 250 ? 0 : x < 350 ? 1 : x < 450 ? 2 : 3;
        CAPTURE(k);
        check(mm, exact[k]);
      }
    }
  }
  SUBCASE("an outside contour at tolerance 0.001 keeps every cutter out of the circle") {
    const DrawingOutlines out = gather(kData + "circle_mm.dxf");
    REQUIRE(out.closed.size() == 1);
    const exactloops::Material disc = [](const Point2d& p) { return std::max(0.0, p.Distance(Point2d(0, 0)) - 8); };
    checkOutsideContour(out.closed[0], disc, oppasses::box(-20, -20, -20, 20, 20, 0), 0.001);
  }
  SUBCASE("an outside contour at tolerance 0.001 keeps every cutter out of the plate in every unit") {
    TempDir dir("dxf_units_contour");
    for (const DxfUnit& unit : kUnits) {
      CAPTURE(std::string(unit.name));
      const DrawingOutlines out = gather(writeFile(dir, "p.dxf", unitDrawing(unit, plateEntity(unit.mm))));
      REQUIRE(out.closed.size() == 1);
      checkOutsideContour(inMM(out.closed[0], unit.mm), toPlate, oppasses::box(-50, -50, -20, 250, 150, 0), 0.001);
    }
  }
}

TEST_CASE("DXF R12 2-D POLYLINE in a tilted coordinate system lies at its elevation") {
  QuietLog quiet;
  const std::vector<CPolyline> read = polylines(readFile(kData + "poly2d_tilt_elev.dxf"));
  REQUIRE(read.size() == 1);
  // The plane's axes by the format's arbitrary axis rule (the normal is far
  // from the z axis, so X = Z x N).
  const Point n(0.3007679386167829, 0.2005119590778553, 0.9323806097120271);
  Point ax = Point(0, 0, 1).Cross(n);
  // The cross product with the z axis is only as long as the tilt makes it, about 0.36 here, so it
  // has to be brought to length 1 before it can carry the coordinates.
  ax = ax * (1 / ax.Length());
  Point ay = n.Cross(ax);
  ay = ay * (1 / ay.Length());
  const Point az = n * (1 / n.Length());
  const Point2d corners[] = {{0, 0}, {30, 0}, {30, 20}, {0, 20}};
  // Four corners and the repeated first one; the loop below checks the four.
  REQUIRE(read[0].Size() == 5);
  for (int i = 0; i < 4; ++i) {
    CAPTURE(i);
    // The vertices are given in the tilted plane's own axes, and the elevation of 7 is measured
    // along its normal, not along the drawing's z axis.
    const Point expected = ax * corners[i].x + ay * corners[i].y + az * 7.0;
    CHECK(read[0][i].Distance(expected) < 1e-9);
  }
}
