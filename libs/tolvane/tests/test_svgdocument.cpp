/*
 * Feeds SVG text and files to the reader and checks the shapes it yields, the document's size and
 * the notes on what was left out. Tables of small fragments are wrapped into whole drawings,
 * parsed, and compared by control points, by boxes or by sampled points. A path is its start point
 * followed by three points per cubic, as x, y pairs: floats 0 and 1 are the start, 6 and 7 the end
 * of the first segment, 12 and 13 the third corner of a rect. A pixel is 1/72 inch unless a test
 * passes another resolution.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tolvane/SvgDocument.h"
#include "tolvane/SvgImport.h"
#include "tv/Exception.h"

namespace {

// The body and the attributes go in as they stand, so they must be well-formed XML themselves
// unless a test wants a fault. Without root attributes the drawing has no size and no viewBox, and
// a user unit is then one pixel, which keeps expected numbers equal to those in the fragment.
std::string svgWith(const std::string& body, const std::string& rootAttributes = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + body + "</svg>";
}

// Unfilled, so the data stands as written (a filled path is closed as SVG fills it).
std::string pathSvg(const std::string& d) { return svgWith("<path fill=\"none\" d=\"" + d + "\"/>"); }

// All paths of all shapes, in order.
std::vector<SvgPath> allPaths(const SvgDocument& doc) {
  // The paths are copied out, so the result may outlive the document: callers pass a temporary
  // straight from the parser.
  std::vector<SvgPath> paths;
  for (const SvgShape& s : doc.shapes)
    for (const SvgPath& p : s.paths) paths.push_back(p);
  return paths;
}

// The expected list holds the control points too, not just the corners: a line from (0, 0) to (3,
// 0) is written 0 0 1 0 2 0 3 0. The sizes are required to match first because the loop indexes
// the path by the expected count. The tolerance is relative with 1 added to the scale, so an
// expected 0 still allows about eps.
void checkPoints(const SvgPath& path, const std::vector<float>& expected, double eps = 1e-4) {
  REQUIRE(path.pts.size() == expected.size());
  // npts counts points while pts holds single coordinates, so a path of one cubic has npts 4 and 8
  // floats.
  CHECK(path.npts * 2 == static_cast<int>(path.pts.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    INFO("coordinate " << i);
    CHECK(path.pts[i] == doctest::Approx(expected[i]).epsilon(eps));
  }
}

// The point at t of cubic segment `segment` of the path.
void cubicPoint(const SvgPath& path, int segment, double t, double& x, double& y) {
  // Neighbouring segments share their joint, so a segment starts 6 floats after the one before it
  // and reads 8: segment 1 uses floats 6 to 13. The caller must keep the segment below (npts - 1)
  // / 3.
  const float* p = &path.pts[static_cast<size_t>(segment) * 6];
  const double u = 1 - t;
  // The Bernstein weights of a cubic add up to 1; at t = 0 the result is the segment's start point
  // and at t = 1 its end point.
  const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  x = b0 * p[0] + b1 * p[2] + b2 * p[4] + b3 * p[6];
  y = b0 * p[1] + b1 * p[3] + b2 * p[5] + b3 * p[7];
}

// Every sampled point of every segment lies within tol of the circle or ellipse.
void checkOnEllipse(const SvgPath& path, double cx, double cy, double rx, double ry, double tol) {
  // The first point stands alone and each cubic adds three, so 13 points are 4 segments. A path
  // without points or with a lone start would give no segments, and the loop would then check
  // nothing.
  const int segments = (path.npts - 1) / 3;
  for (int s = 0; s < segments; ++s) {
    // 0.125 is exact in binary, so the sum reaches 1.0 without rounding and the end point is
    // sampled too: nine samples to a segment.
    for (double t = 0; t <= 1.0; t += 0.125) {
      double x, y;
      cubicPoint(path, s, t, x, y);
      // Dividing by the radii maps the ellipse onto the unit circle, so the tolerance is a share
      // of the radius and not a distance in pixels: 1e-3 at a radius of 10 allows 0.01 px. The
      // axes must lie along x and y.
      const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
      CHECK(std::fabs(r - 1) < tol);
    }
  }
}

}  // namespace

// Lines and quadratics are stored as cubics too, so one comparison of control points serves for
// the whole table. A line gets its controls at a third and two thirds of the way: from x 10 to x
// 40 they are at 20 and 30.
TEST_CASE("SvgDocument: path data commands") {
  // Used where the thirds are not whole numbers: from (0.5, 0.5) to (10, -2) the first control is
  // (0.5 + 9.5 / 3, 0.5 - 2.5 / 3).
  const float t1 = 1.0f / 3.0f, t2 = 2.0f / 3.0f;
  struct Case {
    const char* d;
    std::vector<float> pts;
    bool closed;
  };
  // A quadratic's controls lie two thirds of the way from each end to its own control: with (6,
  // 12) between (0, 0) and (12, 0) they are (4, 8) and (8, 8). T then mirrors (6, 12) about (12,
  // 0) into (18, -12), which gives (16, -8) and (20, -8) on the way to (24, 0). S mirrors the
  // cubic's second control instead: (10, 10) about (10, 0) is (10, -10).
  const Case cases[] = {
      {"M 10 20 L 40 20", {10, 20, 20, 20, 30, 20, 40, 20}, false},
      {"m10,20l30,0", {10, 20, 20, 20, 30, 20, 40, 20}, false},
      // Pairs after a move are lines, relative after a relative move.
      {"M0 0 30 0", {0, 0, 10, 0, 20, 0, 30, 0}, false},
      {"m 1 1 3 0", {1, 1, 2, 1, 3, 1, 4, 1}, false},
      {"M0,0 H30", {0, 0, 10, 0, 20, 0, 30, 0}, false},
      {"M5,5 h30", {5, 5, 15, 5, 25, 5, 35, 5}, false},
      {"M0,0 V-30", {0, 0, 0, -10, 0, -20, 0, -30}, false},
      {"M0,7 v3", {0, 7, 0, 8, 0, 9, 0, 10}, false},
      {"M0 0 C 0 10 10 10 10 0", {0, 0, 0, 10, 10, 10, 10, 0}, false},
      {"M1 1 c 0 10 10 10 10 0", {1, 1, 1, 11, 11, 11, 11, 1}, false},
      // Implicit repeat of a curve command.
      {"M0 0 C 0 1 1 1 1 0 2 1 3 1 3 0", {0, 0, 0, 1, 1, 1, 1, 0, 2, 1, 3, 1, 3, 0}, false},
      // S reflects the previous cubic's second control about the current point.
      {"M0 0 C 0 10 10 10 10 0 S 20 -10 20 0",
       {0, 0, 0, 10, 10, 10, 10, 0, 10, -10, 20, -10, 20, 0}, false},
      {"M0 0 c 0 10 10 10 10 0 s 10 -10 10 0",
       {0, 0, 0, 10, 10, 10, 10, 0, 10, -10, 20, -10, 20, 0}, false},
      // S with no cubic before it starts with the current point as control.
      {"M0 0 S 10 10 20 0", {0, 0, 0, 0, 10, 10, 20, 0}, false},
      // Quadratics raised to cubics; T reflects the previous quadratic control.
      {"M0 0 Q 6 12 12 0", {0, 0, 4, 8, 8, 8, 12, 0}, false},
      {"M0 0 q 6 12 12 0 t 12 0",
       {0, 0, 4, 8, 8, 8, 12, 0, 16, -8, 20, -8, 24, 0}, false},
      {"M0 0 T 12 0", {0, 0, 0, 0, 4, 0, 12, 0}, false},
      // T after a cubic does not reflect it.
      {"M0 0 C 0 3 3 3 3 0 T 6 0", {0, 0, 0, 3, 3, 3, 3, 0, 3, 0, 4, 0, 6, 0}, false},
      // Z adds the segment back to the start and marks the path closed.
      {"M0 0 L30 0 L30 30 Z",
       {0, 0, 10, 0, 20, 0, 30, 0, 30, 10, 30, 20, 30, 30, 20, 20, 10, 10, 0, 0}, true},
      // ... but no zero-length one when the path is already back.
      {"M0 0 L3 0 L0 0 z", {0, 0, 1, 0, 2, 0, 3, 0, 2, 0, 1, 0, 0, 0}, true},
      // Compact numbers: signs and dots separate, exponents, leading '+'.
      {"M.5.5L1e1-2", {0.5f, 0.5f, 0.5f + 9.5f * t1, 0.5f - 2.5f * t1, 0.5f + 9.5f * t2,
                       0.5f - 2.5f * t2, 10, -2}, false},
      {"M+3-3L+3E0,-3e+0", {3, -3, 3, -3, 3, -3, 3, -3}, false},
      // Numbers too small for a double read as zero.
      {"M1e-400 0.00000000001e-320L3 0", {0, 0, 1, 0, 2, 0, 3, 0}, false},
      // A fault ends the data; the segments before it stay.
      {"M 0 0 L 3 0 L 10 x 20", {0, 0, 1, 0, 2, 0, 3, 0}, false},
      {"M 0 0 L 3 0 K 9 9", {0, 0, 1, 0, 2, 0, 3, 0}, false},
      {"M 0 0 L 3 0 1", {0, 0, 1, 0, 2, 0, 3, 0}, false},
  };
  for (const Case& c : cases) {
    INFO("d = " << std::string(c.d));
    const SvgDocument doc = SvgDocument::FromText(pathSvg(c.d));
    const std::vector<SvgPath> paths = allPaths(doc);
    // Rows with a fault in the data must still give one path, built from the segments before the
    // fault.
    REQUIRE(paths.size() == 1);
    checkPoints(paths[0], c.pts);
    CHECK(paths[0].closed == c.closed);
  }

  // A move without a segment makes no shape, and neither does data whose first command is not a
  // move. The last rows hold spellings the C library's strtod would accept (inf, nan, the
  // hexadecimal 0x10) but SVG's number grammar does not, and numbers beyond the range of a double.
  SUBCASE("data that draws nothing") {
    for (const char* d : {"", "L 10 10", "M 5 5", "M 0 0 Z", "M 1 2 M 3 4", "10 10", "M 1e400 0 L 1 1",
                          "M 0 0 L 100000000000000000000000000000000000000000e999999999999 1",
                          "M inf 0 L 1 1", "M 0 0 L nan 1", "M 0 0 L 0x10 1"}) {
      INFO("d = " << std::string(d));
      CHECK(SvgDocument::FromText(pathSvg(d)).shapes.empty());
    }
  }

  SUBCASE("numbers use '.' whatever the locale") {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may refer to storage that the next call overwrites, so the name
    // is copied before the locale is switched.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // Locale names differ between systems, so several are tried; setlocale returns null and
    // changes nothing for a name that is not installed. The first that is accepted is kept.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) {
        switched = true;
        break;
      }
    if (!switched) MESSAGE("no locale with a decimal comma installed; checked in the C locale");
    // Decimal points stand in three kinds of value here: path data, a length with a unit, and the
    // viewBox. A reader that followed the locale would stop at the dot and read 0.5 as 0.
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<path d='M0.5,1.5 L3.5,1.5'/>", "width='1.5in' viewBox='0 0 10.5 10.5'"));
    // The locale belongs to the whole process, so it is put back before the checks: a REQUIRE that
    // fails leaves the test at once and would otherwise leave the decimal comma on for the tests
    // after it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // 1.5 inches at 72 pixels each.
    CHECK(doc.width == doctest::Approx(108));
    const auto paths = allPaths(doc);
    REQUIRE(paths.size() == 1);
    // The line's end, x 3.5 in a viewBox 10.5 wide shown over 108 pixels, lands at 36.
    CHECK(paths[0].pts[6] == doctest::Approx(3.5 * 108 / 10.5));
  }

  SUBCASE("subpaths") {
    // Drawing on after Z starts a new subpath at the closed one's start.
    const auto paths = allPaths(SvgDocument::FromText(pathSvg("M0 0 L3 0 L3 3 Z l 3 3 M 9 9 L 12 9")));
    // The closed triangle, the line drawn on after Z, and the line after the second move. The
    // relative "l 3 3" ends at (3, 3) and not at (6, 6), since Z has moved the current point back
    // to (0, 0).
    REQUIRE(paths.size() == 3);
    CHECK(paths[0].closed);
    checkPoints(paths[1], {0, 0, 1, 1, 2, 2, 3, 3});
    CHECK_FALSE(paths[1].closed);
    checkPoints(paths[2], {9, 9, 10, 9, 11, 9, 12, 9});
    // All subpaths of one element are one shape.
    CHECK(SvgDocument::FromText(pathSvg("M0 0 L3 0 L3 3 Z l 3 3 M 9 9 L 12 9")).shapes.size() == 1);
  }
}

namespace {

// The least distance from (x, y) to points sampled along the path.
double nearestSample(const SvgPath& path, double x, double y) {
  // Starts above any distance that can occur here; a path without segments would return it
  // unchanged and so fail a check for nearness.
  double best = 1e300;
  for (int s = 0; s < (path.npts - 1) / 3; ++s)
    for (int k = 0; k <= 64; ++k) {
      // The samples are at 64ths, which takes in both ends and the middle of a segment. The
      // halfway point of an arc cut into equal pieces is therefore a sample itself, at a joint for
      // an even number of pieces and at k = 32 for an odd one. Elsewhere the result can exceed the
      // true distance by the gap between samples.
      double px, py;
      cubicPoint(path, s, k / 64.0, px, py);
      best = std::min(best, std::hypot(px - x, py - y));
    }
  return best;
}

}  // namespace

TEST_CASE("SvgDocument: elliptical arcs become cubics of at most 90 degrees, finer where their size needs it") {
  struct Case {
    const char* d;
    // The least number of cubics, one for each quarter turn the arc covers: 2 for a half circle, 3
    // for 270 degrees. The reader may use more.
    int segments;
    double cx, cy, rx, ry;
  };
  // The centre follows from the end points, the radii and the flags. From (0, 0) to (20, 0) with
  // radius 10 it can only be (10, 0). From (0, 0) to (10, 10) both (10, 0) and (0, 10) fit, and
  // the two flags choose between them. In "0120" the first two digits are the flags 0 and 1, and
  // 20 is the end point's x.
  const Case cases[] = {
      {"M0 0 A 10 10 0 0 1 20 0", 2, 10, 0, 10, 10},
      // Radii too small to reach the end point are scaled up.
      {"M0 0 A 1 1 0 0 0 20 0", 2, 10, 0, 10, 10},
      // Flags written without separators.
      {"M0 0a10 10 0 0120 0", 2, 10, 0, 10, 10},
      // Large arc of 270 degrees.
      {"M 0 0 A 10 10 0 1 0 10 10", 3, 0, 10, 10, 10},
      {"M 0 0 A 10 10 0 0 1 10 10", 1, 0, 10, 10, 10},
      {"M 0 0 A 10 10 0 0 0 10 10", 1, 10, 0, 10, 10},
      // An ellipse quarter.
      {"M 20 0 A 20 10 0 0 1 0 10", 1, 0, 0, 20, 10},
  };
  for (const Case& c : cases) {
    INFO("d = " << std::string(c.d));
    const auto paths = allPaths(SvgDocument::FromText(pathSvg(c.d)));
    REQUIRE(paths.size() == 1);
    // At least a piece per quarter turn; each within a ten-thousandth of a
    // millimetre of the arc (a pixel at 72 per inch taken for 1/72 inch).
    CHECK(paths[0].npts >= 1 + 3 * c.segments);
    // 0.0001 mm is about 0.00028 px at 72 per inch. The helper measures in shares of the radius,
    // so this is divided by the larger radius: about 2.8e-5 for a radius of 10.
    checkOnEllipse(paths[0], c.cx, c.cy, c.rx, c.ry, 0.0001 / 25.4 * 72 / std::max(c.rx, c.ry));
  }

  SUBCASE("sweep flag picks the side") {
    // From (0,0) to (20,0): sweep 1 passes through (10,-10) (y down: clockwise on screen).
    auto p = allPaths(SvgDocument::FromText(pathSvg("M0 0 A 10 10 0 0 1 20 0")))[0];
    // This point is halfway along the arc, which the helper samples exactly; the other half circle
    // passes it 20 px away.
    CHECK(nearestSample(p, 10, -10) < 1e-3);
    p = allPaths(SvgDocument::FromText(pathSvg("M0 0 A 10 10 0 0 0 20 0")))[0];
    CHECK(nearestSample(p, 10, 10) < 1e-3);
  }
  // At 90 degrees the radius of 20 runs along y and that of 10 along x, so the half from (0, -20)
  // to (0, 20) bulges to x = 10. The opposite point (-10, 0) is 20 px from it, hence the bound of
  // 19.
  SUBCASE("rotated ellipse") {
    // A half of an ellipse rx 20 ry 10 turned by 90 degrees: its long axis is vertical.
    const auto p = allPaths(SvgDocument::FromText(pathSvg("M 0 -20 A 20 10 90 0 1 0 20")))[0];
    CHECK(nearestSample(p, 10, 0) < 1e-3);
    CHECK(nearestSample(p, -10, 0) > 19);
  }
  SUBCASE("a large circle is cut finer, a small one in quarters") {
    // 2.7e-4 of the radius is the error of a quarter: within 0.0001 mm up to
    // a radius of about 1 px at 72 per inch.
    for (const double r : {0.5, 100.0, 1e4}) {
      CAPTURE(r);
      // No centre is given, so the circle stands at (0, 0). to_string writes six decimals, which
      // is exact for these three radii.
      const SvgDocument doc = SvgDocument::FromText(
          svgWith("<circle fill='none' r='" + std::to_string(r) + "'/>", "width='100' height='100'"));
      const SvgPath& p = doc.shapes.at(0).paths.at(0);
      // 13 points are the start and four quarters. At radius 0.5 a quarter's error is 2.7e-4 * 0.5
      // = 0.00014 px, within the 0.00028 px allowed; at 100 it would be 0.027 px, so the circle
      // has to be cut finer.
      if (r < 1) CHECK(p.npts == 13);
      else CHECK(p.npts > 13);
      // The error of a cubic falls with the sixth power of its angle. At radius 1e4 a quarter is
      // about 9500 times too coarse, and the sixth root of that is about 4.6, so some 20 pieces do
      // for the whole circle and 200 leaves ample room.
      CHECK((p.npts - 1) / 3 <= 200);  // the sixth root keeps the pieces few
      // The points are single precision: a few units in their last place more.
      checkOnEllipse(p, 0, 0, r, r, 0.0001 / 25.4 * 72 / r + 2.4e-7);
    }
  }
  SUBCASE("degenerate arcs") {
    // A zero radius is a line; equal end points draw nothing.
    checkPoints(allPaths(SvgDocument::FromText(pathSvg("M0 0 A 0 5 0 0 1 3 0")))[0],
                {0, 0, 1, 0, 2, 0, 3, 0});
    CHECK(SvgDocument::FromText(pathSvg("M0 0 A 5 5 0 0 1 0 0")).shapes.empty());
  }
}

TEST_CASE("SvgDocument: basic shapes") {
  SUBCASE("rect") {
    const auto paths = allPaths(SvgDocument::FromText(svgWith("<rect x='0' y='0' width='72' height='36'/>")));
    REQUIRE(paths.size() == 1);
    CHECK(paths[0].closed);
    // The start and four sides of three points each; the last side runs back to the start, so the
    // first corner is stored twice.
    REQUIRE(paths[0].npts == 13);
    const int corners[][2] = {{0, 0}, {72, 0}, {72, 36}, {0, 36}, {0, 0}};
    // Corner i is point 3i of the path, so its x is float 6i: the third corner, (72, 36), stands
    // at floats 12 and 13. Several later tests read a rect's far corner there.
    for (int i = 0; i < 5; ++i) {
      CHECK(paths[0].pts[static_cast<size_t>(6 * i)] == doctest::Approx(corners[i][0]));
      CHECK(paths[0].pts[static_cast<size_t>(6 * i + 1)] == doctest::Approx(corners[i][1]));
    }
    // Lines are cubics with controls at thirds.
    CHECK(paths[0].pts[2] == doctest::Approx(24));
    CHECK(paths[0].pts[4] == doctest::Approx(48));
  }
  SUBCASE("rounded rect") {
    // Only rx given: ry follows it. rx larger than half the width is clamped.
    for (const char* attrs : {"rx='5'", "ry='5'", "rx='5' ry='5'"}) {
      INFO(attrs);
      const auto p = allPaths(SvgDocument::FromText(
          svgWith(std::string("<rect x='10' y='10' width='40' height='20' ") + attrs + "/>")))[0];
      CHECK(p.closed);
      CHECK(p.npts >= 1 + 3 * 8);  // four sides and four arcs of a piece or more each
      // The outline starts on the top side just after the corner's rounding, at x 10 + 5 = 15, and
      // has to come back to that very point to be closed.
      CHECK(p.pts[0] == doctest::Approx(15));
      CHECK(p.pts[1] == doctest::Approx(10));
      CHECK(p.pts[static_cast<size_t>(2 * p.npts - 2)] == doctest::Approx(15));
      CHECK(p.pts[static_cast<size_t>(2 * p.npts - 1)] == doctest::Approx(10));
    }
    // The radius of 50 is cut to 10, half the width, and ry takes the same value. The straight
    // sides shrink to nothing and what remains is a circle of radius 10 about (10, 10).
    const auto p = allPaths(SvgDocument::FromText(svgWith("<rect width='20' height='20' rx='50'/>")))[0];
    CHECK(p.npts >= 13);  // a circle: four arcs, no straight sides
    checkOnEllipse(p, 10, 10, 10, 10, 1e-3);
  }
  SUBCASE("circle and ellipse") {
    auto p = allPaths(SvgDocument::FromText(svgWith("<circle cx='5' cy='6' r='10'/>")))[0];
    CHECK(p.closed);
    CHECK(p.npts >= 13);
    // A circle starts at its rightmost point: (5 + 10, 6).
    CHECK(p.pts[0] == doctest::Approx(15));
    CHECK(p.pts[1] == doctest::Approx(6));
    checkOnEllipse(p, 5, 6, 10, 10, 1e-3);
    p = allPaths(SvgDocument::FromText(svgWith("<ellipse cx='0' cy='0' rx='30' ry='10'/>")))[0];
    CHECK(p.npts >= 13);
    checkOnEllipse(p, 0, 0, 30, 10, 1e-3);
  }
  SUBCASE("line, polyline, polygon") {
    auto p = allPaths(SvgDocument::FromText(svgWith("<line x1='0' y1='0' x2='3' y2='6'/>")))[0];
    CHECK_FALSE(p.closed);
    checkPoints(p, {0, 0, 1, 2, 2, 4, 3, 6});
    // An odd coordinate at the end is left out.
    p = allPaths(SvgDocument::FromText(svgWith("<polyline fill='none' points='0,0 3,0 3,3 7'/>")))[0];
    CHECK_FALSE(p.closed);
    // The lone 7 has no partner, so three points remain: two sides, 1 + 2 * 3 points. Being
    // unfilled, the polyline gets no closing side.
    CHECK(p.npts == 7);
    p = allPaths(SvgDocument::FromText(svgWith("<polygon points='0,0 3,0 3,3'/>")))[0];
    CHECK(p.closed);
    CHECK(p.npts == 10);  // three sides, the last back to the start
    CHECK(p.pts[18] == doctest::Approx(0));
    CHECK(p.pts[19] == doctest::Approx(0));
  }
  // Sizes that are zero, negative, absent or unreadable, and point lists with fewer than two
  // points, must leave no shape in the document, not a shape without paths.
  SUBCASE("shapes that draw nothing") {
    for (const char* body :
         {"<rect width='0' height='5'/>", "<rect width='-3' height='5'/>", "<rect height='5'/>",
          "<rect width='abc' height='5'/>", "<circle r='0'/>", "<circle cx='3'/>",
          "<ellipse/>", "<ellipse rx='-3' ry='-3'/>", "<ellipse rx='0' ry='3'/>", "<polyline points='1 2'/>", "<polygon/>", "<path/>"}) {
      INFO(body);
      CHECK(SvgDocument::FromText(svgWith(body)).shapes.empty());
    }
  }
  SUBCASE("ignored elements") {
    // Four elements here hold or refer to something drawable, and one rect must remain. The rect
    // in defs and the circle in symbol are templates, the use that refers to one is not followed,
    // and text has no outline; a plain group passes its content on.
    const SvgDocument doc = SvgDocument::FromText(svgWith(
        "<defs><rect id='r' width='5' height='5'/></defs><use href='#r'/>"
        "<text x='1' y='1'>A</text><symbol><circle r='3'/></symbol>"
        "<g><rect id='kept' width='1' height='1'/></g>"));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].id == "kept");
  }
  SUBCASE("document order and prefixed names") {
    // With the svg namespace bound to a prefix, elements are known by the part of the name after
    // the colon. The shapes come in the order of the text, and a group in between does not move
    // its content to the end.
    const SvgDocument doc = SvgDocument::FromText(
        "<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:rect id='a' width='1' height='1'/>"
        "<svg:g><svg:circle id='b' r='1'/></svg:g><svg:line id='c' x2='1'/></svg:svg>");
    REQUIRE(doc.shapes.size() == 3);
    CHECK(doc.shapes[0].id == "a");
    CHECK(doc.shapes[1].id == "b");
    CHECK(doc.shapes[2].id == "c");
  }
}

TEST_CASE("SvgDocument: transforms") {
  struct Case {
    const char* transform;
    float x, y;  // image of the point (10, 20)
  };
  // By number: rotate(90) sends (x, y) to (-y, x), so (10, 20) goes to (-20, 10). About (10, 10)
  // the offset (0, 10) turns into (-10, 0), giving (0, 10). skewX(45) adds y to x: 30. The matrix
  // gives 1 * 10 + 3 * 20 + 5 = 75 and 2 * 10 + 4 * 20 + 6 = 106.
  const Case cases[] = {
      {"translate(5)", 15, 20},
      {"translate(5,-5)", 15, 15},
      {"scale(2)", 20, 40},
      {"scale(2 3)", 20, 60},
      {"rotate(90)", -20, 10},
      {"rotate(90 10 10)", 0, 10},
      {"skewX(45)", 30, 20},
      {"skewY(45)", 10, 30},
      {"matrix(1 2 3 4 5 6)", 75, 106},
      // A list applies right to left: scale first, then translate.
      {"translate(10) scale(2)", 30, 40},
      {"scale(2),translate(10)", 40, 40},
      // A fault ends the list; the part before it stays.
      {"translate(5) bogus(1)", 15, 20},
      {"translate(5) scale(1,2,3)", 15, 20},
      {"", 10, 20},
  };
  for (const Case& c : cases) {
    INFO("transform = " << c.transform);
    // A line of no length still makes a path, so its first point shows where the transform takes
    // (10, 20).
    const std::string body =
        std::string("<path transform='") + c.transform + "' d='M 10 20 L 10 20'/>";
    const auto p = allPaths(SvgDocument::FromText(svgWith(body)))[0];
    CHECK(p.pts[0] == doctest::Approx(c.x).epsilon(1e-5));
    CHECK(p.pts[1] == doctest::Approx(c.y).epsilon(1e-5));
  }

  SUBCASE("nested groups compose outside in") {
    // The rect's own transform applies first and the outermost last: its corner goes (0, 0), (1,
    // 1), (2, 2), (102, 2). Its width of 1 doubles, so the next corner is at x 104. The line after
    // the inner group has the outer shift alone, and the last line has none, which shows that a
    // group's transform ends with the group.
    const SvgDocument doc = SvgDocument::FromText(svgWith(
        "<g transform='translate(100 0)'><g transform='scale(2)'>"
        "<rect transform='translate(1 1)' width='1' height='1'/></g>"
        "<line x1='0' y1='0' x2='1' y2='0'/></g><line x1='0' y1='0' x2='1' y2='0'/>"));
    REQUIRE(doc.shapes.size() == 3);
    const SvgPath& rect = doc.shapes[0].paths[0];
    CHECK(rect.pts[0] == doctest::Approx(102));
    CHECK(rect.pts[1] == doctest::Approx(2));
    CHECK(rect.pts[6] == doctest::Approx(104));
    CHECK(doc.shapes[1].paths[0].pts[0] == doctest::Approx(100));
    CHECK(doc.shapes[2].paths[0].pts[0] == doctest::Approx(0));  // outside the groups
  }
  SUBCASE("curves are transformed through their control points") {
    // A circle scaled into an ellipse stays exact.
    const auto p = allPaths(SvgDocument::FromText(
        svgWith("<circle transform='translate(5 5) scale(3 1)' r='10'/>")))[0];
    // A cubic's curve under an affine map is the cubic of the mapped control points, so nothing is
    // lost: radius 10 becomes 30 by 10 about (5, 5).
    checkOnEllipse(p, 5, 5, 30, 10, 1e-3);
  }
  SUBCASE("coordinates beyond float range drop the subpath") {
    // The shape stays, marked, so that the import can name what it left out.
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<path transform='scale(1e30)' d='M0 0 L 1e20 0'/><path d='M0 0 L1 0'/>"));
    REQUIRE(doc.shapes.size() == 2);
    // 1e30 * 1e20 = 1e50 fits a double but not a float, whose greatest value is about 3.4e38. The
    // first shape loses its one subpath, and the second is not affected.
    CHECK(doc.shapes[0].overflowed);
    CHECK(doc.shapes[0].paths.empty());
    CHECK_FALSE(doc.shapes[1].overflowed);
    REQUIRE(doc.shapes[1].paths.size() == 1);
    for (float v : doc.shapes[1].paths[0].pts) CHECK(std::isfinite(v));
  }
}

TEST_CASE("SvgDocument: root units and viewBox") {
  struct Case {
    const char* root;
    const char* body;
    // Both are 0 where the root gives neither a size nor a viewBox.
    float width, height;      // document size in pixels at 72 per inch
    float x0, y0, x2, y2;     // first point and the far corner of the body's rect
  };
  // Sizes by number: 50.8 mm is 2 inches or 144 px, and 6 pc is 1 inch or 72 px. A 100 x 50
  // viewBox in 200 x 200 px scales by 2 (the smaller of 2 and 4) and leaves 100 px of height: half
  // of it above by default, all of it above with YMax. With slice the factor is 4, so the rect is
  // 400 x 200; with none it is 2 across and 4 down.
  const Case cases[] = {
      {"", "<rect width='72' height='36'/>", 0, 0, 0, 0, 72, 36},
      {"width='144' height='72'", "<rect width='72' height='36'/>", 144, 72, 0, 0, 72, 36},
      {"width='2in' height='1in' viewBox='0 0 200 100'", "<rect width='200' height='100'/>",
       144, 72, 0, 0, 144, 72},
      {"width='50.8mm' height='2.54cm' viewBox='0,0,200,100'", "<rect width='200' height='100'/>",
       144, 72, 0, 0, 144, 72},
      {"width='144pt' height='6pc' viewBox='0 0 200 100'", "<rect width='200' height='100'/>",
       144, 72, 0, 0, 144, 72},
      // Only a viewBox: user units are pixels, shifted by its origin.
      {"viewBox='10 20 100 50'", "<rect x='10' y='20' width='100' height='50'/>", 100, 50, 0,
       0, 100, 50},
      // One size given: the other follows the viewBox's aspect.
      {"width='200' viewBox='0 0 100 50'", "<rect width='100' height='50'/>", 200, 100, 0, 0,
       200, 100},
      // Percent sizes give no size of their own.
      {"width='100%' height='100%' viewBox='0 0 100 50'", "<rect width='100' height='50'/>", 100,
       50, 0, 0, 100, 50},
      // Aspect mismatch: uniform scale, centred (meet).
      {"width='200' height='200' viewBox='0 0 100 50'", "<rect width='100' height='50'/>", 200,
       200, 0, 50, 200, 150},
      {"width='200' height='200' viewBox='0 0 100 50' preserveAspectRatio='xMinYMax meet'",
       "<rect width='100' height='50'/>", 200, 200, 0, 100, 200, 200},
      {"width='200' height='200' viewBox='0 0 100 50' preserveAspectRatio='xMinYMin slice'",
       "<rect width='100' height='50'/>", 200, 200, 0, 0, 400, 200},
      {"width='200' height='200' viewBox='0 0 100 50' preserveAspectRatio='none'",
       "<rect width='100' height='50'/>", 200, 200, 0, 0, 200, 200},
      // An invalid viewBox is ignored.
      {"width='72' height='72' viewBox='0 0 0 10'", "<rect width='10' height='10'/>", 72, 72, 0,
       0, 10, 10},
      // Element lengths with units and percentages of the viewport.
      {"viewBox='0 0 200 100'", "<rect width='1in' height='50%'/>", 200, 100, 0, 0, 72, 50},
  };
  for (const Case& c : cases) {
    INFO("root: " << c.root << " body: " << c.body);
    const SvgDocument doc = SvgDocument::FromText(svgWith(c.body, c.root));
    CHECK(doc.width == doctest::Approx(c.width));
    CHECK(doc.height == doctest::Approx(c.height));
    const auto p = allPaths(doc)[0];
    CHECK(p.pts[0] == doctest::Approx(c.x0).epsilon(1e-5));
    CHECK(p.pts[1] == doctest::Approx(c.y0).epsilon(1e-5));
    CHECK(p.pts[12] == doctest::Approx(c.x2).epsilon(1e-5));  // third corner of the rect
    CHECK(p.pts[13] == doctest::Approx(c.y2).epsilon(1e-5));
  }

  SUBCASE("resolution") {
    // The resolution replaces 72 for root sizes and for lengths inside alike: an inch is 96 px and
    // a millimetre 96 / 25.4, about 3.78 px.
    const SvgDocument doc =
        SvgDocument::FromText(svgWith("<rect width='1in' height='1mm'/>", "width='1in' height='2in'"), 96);
    CHECK(doc.width == doctest::Approx(96));
    CHECK(doc.height == doctest::Approx(192));
    const auto p = allPaths(doc)[0];
    CHECK(p.pts[12] == doctest::Approx(96));
    CHECK(p.pts[13] == doctest::Approx(96 / 25.4));
  }
}

TEST_CASE("SvgDocument: nested svg, links, switches and the root's transform are drawn") {
  // Each rect of the body as a viewer shows it: its first corner and the
  // opposite one, in pixels.
  struct Rect {
    float x0, y0, x2, y2;
  };
  // One drawing to a case: the rects have to come out in document order, and the notes have to
  // match in number, order and wording.
  struct Case {
    const char* root;
    const char* body;
    std::vector<Rect> rects;
    std::vector<std::string> leftOut;
  };
  // Nested viewports by number: 60 px over a viewBox of 10 scale by 6, so x 1 to 9 becomes 50 + 6
  // to 50 + 54. For 40 x 20 px over 10 x 10 the kept aspect scales by 2 and centres 20 px in 40, x
  // 20 to 40; slice scales by 4 and reaches y 60, past the viewport's end at 40, hence the note.
  // Notes count elements of one name through the whole drawing, the root included, so the third
  // nested svg is number 4.
  const Case cases[] = {
      // A nested viewport with its own viewBox: 48 x 48 from (56, 26).
      {"width='200' height='150'",
       "<rect x='5' y='5' width='20' height='20'/><svg x='50' y='20' width='60' height='60' "
       "viewBox='0 0 10 10'><rect x='1' y='1' width='8' height='8'/></svg>",
       {{5, 5, 25, 25}, {56, 26, 104, 74}},
       {}},
      // Its aspect kept (meet, centred), then stretched, then sliced from the corner.
      {"width='200' height='150'",
       "<svg x='10' y='20' width='40' height='20' viewBox='0 0 10 10'><rect width='10' height='10'/></svg>"
       "<svg x='10' y='20' width='40' height='20' viewBox='0 0 10 10' preserveAspectRatio='none'>"
       "<rect width='10' height='10'/></svg>"
       "<svg x='10' y='20' width='40' height='20' viewBox='0 0 10 10' preserveAspectRatio='xMinYMin slice'>"
       "<rect width='10' height='10'/></svg>",
       {{20, 20, 40, 40}, {10, 20, 50, 40}, {10, 20, 50, 60}},
       {"<rect> number 3 reaches outside the viewport of <svg> number 4: it comes in whole, where "
        "renderers cut it off at the viewport's edge."}},
      // No size: the whole of its parent's viewport; percentages inside refer
      // to its own viewBox; one nested in another; an empty one draws nothing.
      {"width='100' height='50'",
       "<svg viewBox='0 0 10 10'><rect width='100%' height='50%'/></svg>"
       "<svg x='10' y='10' width='20' height='20'><svg x='5' y='5' width='10' height='10' viewBox='0 0 1 1'>"
       "<rect width='1' height='1'/></svg></svg><svg width='0' height='10'><rect width='5' height='5'/></svg>",
       {{25, 0, 75, 25}, {15, 15, 25, 25}},
       {}},
      // A link is a group; a switch draws its first child without conditions.
      {"width='200' height='150'",
       "<a href='x' transform='translate(5 0)'><rect x='10' y='10' width='30' height='30'/></a>"
       "<switch><title>t</title><g systemLanguage='xx'><rect width='1' height='1'/></g>"
       "<rect x='60' y='10' width='30' height='30'/><rect width='2' height='2'/></switch>"
       "<rect x='110' y='10' width='30' height='30'/>",
       {{15, 10, 45, 40}, {60, 10, 90, 40}, {110, 10, 140, 40}},
       {}},
      // What is still not read is named.
      {"width='200' height='150'",
       "<switch><rect requiredExtensions='http://example.org/x' width='9' height='9'/></switch>"
       "<text id='label'>A</text><use href='#a'/><rect width='5' height='5'/><text>B</text>",
       {{0, 0, 5, 5}},
       {"<switch> number 1 was left out: each of its choices depends on extensions or a "
        "language this program does not know.",
        "<text id=\"label\"> was left out: text is not read (convert it to paths first).",
        "<use> number 1 was left out: copies made with <use> are not read (unlink them first).",
        "<text> number 2 was left out: text is not read (convert it to paths first)."}},
      // Without a size anywhere: the viewBox's own, or none at all; a size
      // that is not valid counts as not given.
      {"",
       "<svg x='3' viewBox='0 0 10 10'><rect width='10' height='50%'/></svg>"
       "<svg x='3' y='4'><rect width='2' height='2'/></svg>"
       "<svg x='3' width='1e' height='auto' viewBox='0 0 10 10'><rect width='1' height='1'/></svg>",
       {{3, 0, 13, 5}, {3, 4, 5, 6}, {3, 0, 4, 1}},
       {}},
      // The root's own transform, in its viewport's pixels.
      {"width='100' height='50' viewBox='0 0 10 5' transform='translate(10 5)'",
       "<rect x='1' y='1' width='2' height='2'/>",
       {{20, 15, 40, 35}},
       {}},
  };
  for (const Case& c : cases) {
    INFO("root: " << c.root << " body: " << c.body);
    const SvgDocument doc = SvgDocument::FromText(svgWith(c.body, c.root));
    const std::vector<SvgPath> paths = allPaths(doc);
    // Required, not checked, since the loop below indexes the expected rects by the path's number.
    REQUIRE(paths.size() == c.rects.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      CAPTURE(i);
      CHECK(paths[i].pts[0] == doctest::Approx(c.rects[i].x0));
      CHECK(paths[i].pts[1] == doctest::Approx(c.rects[i].y0));
      CHECK(paths[i].pts[12] == doctest::Approx(c.rects[i].x2));
      CHECK(paths[i].pts[13] == doctest::Approx(c.rects[i].y2));
    }
    CHECK(doc.leftOut == c.leftOut);
  }

  SUBCASE("the root turned about the middle of its viewport, as browsers turn it") {
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<rect x='50' y='50' width='60' height='30'/>",
                "width='200mm' height='150mm' viewBox='0 0 200 150' transform='rotate(10)'"));
    const std::vector<SvgPath> paths = allPaths(doc);
    REQUIRE(paths.size() == 1);
    // The user unit is a millimetre here, so the expected corners are worked out in millimetres
    // about the middle (100, 75) and turned into pixels at the end.
    const double mm = 72 / 25.4, a = 10 * 3.14159265358979323846 / 180;
    const double corners[4][2] = {{50, 50}, {110, 50}, {110, 80}, {50, 80}};
    for (int k = 0; k < 4; ++k) {
      CAPTURE(k);
      const double dx = corners[k][0] - 100, dy = corners[k][1] - 75;
      // With y pointing down, a positive angle turns clockwise on screen; the formula is the
      // ordinary rotation applied to the offset from the middle.
      CHECK(paths[0].pts[k * 6] == doctest::Approx((100 + dx * std::cos(a) - dy * std::sin(a)) * mm));
      CHECK(paths[0].pts[k * 6 + 1] == doctest::Approx((75 + dx * std::sin(a) + dy * std::cos(a)) * mm));
    }
    // The turn moves the content but not the stated size of the drawing.
    CHECK(doc.width == doctest::Approx(200 * mm));
  }
}

TEST_CASE("SvgDocument: bad input gives a clear error") {
  struct Case {
    std::string text;
    // A part of the message is enough, so the reader may add details around it.
    const char* message;
  };
  // The gzip bytes contain zeros, so their length of 14 is passed along; without it the string
  // would end at the first zero, after three bytes.
  const Case cases[] = {
      {"", "The SVG file is empty."},
      {"  \r\n\t ", "The SVG file is empty."},
      {"this is not XML", "not valid XML"},
      {"<svg><rect width='1'", "not valid XML"},
      {"<svg><g></svg>", "not valid XML"},
      {"<svg/><svg/>", "more than one top element"},
      {"<html><body/></html>", "not an SVG drawing"},
      {"<?xml version='1.0'?><!-- only a comment -->", "not valid XML"},
      // gzip's header, as an .svgz file starts.
      {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\x2e\x4b", 14),
       "The SVG file is compressed (gzip, as .svgz files are); uncompress it to a plain .svg file first."},
  };
  for (const Case& c : cases) {
    INFO("text: " << c.text);
    try {
      SvgDocument::FromText(c.text);
      // doctest's FAIL leaves by an exception of its own type, which the handler below does not
      // catch, so a text that parses after all is reported and not taken for the expected error.
      FAIL("no error");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find(c.message) != std::string::npos);
    }
  }
  CHECK_THROWS_WITH_AS(SvgDocument::FromFile("/nonexistent/folder/drawing.svg"),
                       "Could not open the SVG file \"/nonexistent/folder/drawing.svg\".",
                       tv::Exception);
}

TEST_CASE("SvgDocument: entities are never read from outside the file") {
  // The id mixes three kinds of entity: one that points to a file on the disk, one with its text
  // in the DOCTYPE, and XML's built-in ampersand. The DOCTYPE must be accepted as such, since the
  // drawing is still read.
  const SvgDocument doc = SvgDocument::FromText(
      "<?xml version='1.0'?>\n"
      "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"file:///etc/hostname\"><!ENTITY in \"inner\">]>\n"
      "<svg xmlns='http://www.w3.org/2000/svg'><path id='&ext;&in;&amp;' d='M0 0 L1 1'/></svg>");
  REQUIRE(doc.shapes.size() == 1);
  // XML's own entities and those declared inside the file are expanded; one
  // from outside it stays as written.
  CHECK(doc.shapes[0].id == "&ext;inner&");
}

namespace {

// Small deterministic generator for the mutation loop.
struct Lcg {
  // The seed and the whole state: the same seed gives the same edits on every platform, so a
  // failing round can be repeated.
  uint64_t state;
  uint32_t Next() {
    // The product wraps modulo 2 to the 64, which is well defined for unsigned numbers. The top 31
    // bits are returned because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // n must not be 0, as the remainder would then be undefined. The result lies in 0 to n - 1.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Parses and imports; a clear error is fine, a crash or a non-finite point is not.
void readAndImport(const std::string& text) {
  // Only tv::Exception counts as a clear refusal; an exception of another kind leaves the helper
  // and fails the test.
  try {
    const SvgDocument doc = SvgDocument::FromText(text);
    for (const SvgShape& s : doc.shapes)
      for (const SvgPath& p : s.paths) {
        // These three conditions are what code that walks the cubics relies on: at least one
        // segment, whole segments after the start point, and two floats to each point.
        REQUIRE(p.npts >= 4);
        REQUIRE((p.npts - 1) % 3 == 0);
        REQUIRE(p.pts.size() == static_cast<size_t>(2 * p.npts));
      }
    std::vector<CPolyline> closed, open;
    // The importer gets whatever the reader let through, so a drawing that parses but holds odd
    // values is tried on both stages.
    importSvgDocument(doc, closed, open);
    for (const auto* list : {&closed, &open})
      for (const CPolyline& pl : *list)
        for (const Point& pt : pl.m_points) REQUIRE((std::isfinite(pt.x) && std::isfinite(pt.y)));
  } catch (const tv::Exception& e) {
    // A refusal has to say something: an empty message would leave the user without a reason.
    CHECK(std::string(e.what()).size() > 0);
  }
}

}  // namespace

TEST_CASE("SvgDocument: mutated drawings never crash the reader") {
  // The first drawing uses the basic shapes, nested transforms and relative path commands, written
  // out at ease. The second is packed tight, with signs as separators, an arc command repeated
  // without its letter, a sliced viewBox and skipped elements, so that edits hit other branches of
  // the parser.
  const std::string fixtures[] = {
      "<?xml version='1.0' encoding='UTF-8'?>\n"
      "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' viewBox='0 0 100 50'>"
      "<g transform='translate(10,5) rotate(30 5 5)'><rect x='1' y='2' width='30' height='20' rx='3'/>"
      "<circle cx='50' cy='25' r='10'/><ellipse cx='70' cy='25' rx='8' ry='4'/></g>"
      "<path d='M10 10 h20 v20 h-20 z m5 5 c 1 2 3 4 5 6 s 7 8 9 10 q 1 1 2 0 t 3 0 a 5 5 30 1 1 8 8 Z'/>"
      "<polyline points='0,0 10,10 20,0'/><polygon points='30 30 40 40 50 30'/>"
      "<line x1='0' y1='0' x2='5' y2='5' transform='matrix(1 0 0.5 1 0 0) skewX(10) skewY(5)'/>"
      "</svg>",
      "<svg viewBox='-5 -5 10 10' preserveAspectRatio='xMaxYMid slice' width='3in'>"
      "<path d='M-4-4L4-4 4 4-4 4zM-2-2A1 1 0 0 0 2 2 1 1 0 1 1-2-2'/>"
      "<defs><path d='M0 0 L 1 1'/></defs><text>x</text></svg>",
  };

  SUBCASE("every truncation") {
    // Lengths run from 0 to the full size, so the empty text and the unharmed drawing are tried as
    // well.
    for (const std::string& f : fixtures)
      for (size_t n = 0; n <= f.size(); ++n) readAndImport(f.substr(0, n));
  }
  SUBCASE("byte flips and changes") {
    Lcg rng{12345};
    // Characters that carry meaning in XML, numbers and path data, then a zero byte and 0xFF. The
    // zero byte is part of the list, so the count comes from sizeof less the closing zero and not
    // from strlen, which would stop early.
    const char interesting[] = "<>/='\"&;-+.eE0159aAcCmMzZ ,()%\x00\xff";
    for (const std::string& f : fixtures) {
      for (int round = 0; round < 600; ++round) {
        std::string text = f;
        const int edits = 1 + static_cast<int>(rng.Below(4));
        for (int e = 0; e < edits; ++e) {
          const size_t at = rng.Below(static_cast<uint32_t>(text.size()));
          // One edit flips a single bit, puts in a character from the list, or removes 1 to 8
          // bytes; erase stops at the end of the text by itself when fewer are left.
          switch (rng.Below(3)) {
            case 0: text[at] = static_cast<char>(text[at] ^ (1u << rng.Below(8))); break;
            case 1: text[at] = interesting[rng.Below(sizeof interesting - 1)]; break;
            default: text.erase(at, 1 + rng.Below(8)); break;
          }
          // The next edit would ask for a position below 0 characters, which is a division by zero
          // in the generator.
          if (text.empty()) break;
        }
        readAndImport(text);
      }
    }
  }
  SUBCASE("random path data") {
    Lcg rng{777};
    const char commands[] = "MmLlHhVvCcSsQqTtAaZz";
    for (int round = 0; round < 300; ++round) {
      std::string d;
      const int tokens = 1 + static_cast<int>(rng.Below(60));
      for (int i = 0; i < tokens; ++i) {
        // About a third of the tokens are commands, so many commands get too few, too many or no
        // numbers at all.
        if (rng.Below(3) == 0) {
          d += commands[rng.Below(sizeof commands - 1)];
        } else {
          // Kind 0 gives a lone 0 or 1, which can pass for an arc flag. Kind 1 gives powers of ten
          // from 1e-40 to 1e39, the top one beyond the range of a float. The other four kinds give
          // plain decimals from -100 to just under 100.
          const int kind = static_cast<int>(rng.Below(6));
          if (kind == 0) d += std::to_string(static_cast<int>(rng.Below(2)));  // flag-like
          else if (kind == 1) d += "1e" + std::to_string(static_cast<int>(rng.Below(80)) - 40);
          else d += std::to_string(static_cast<int>(rng.Below(200)) - 100) + "." +
                    std::to_string(rng.Below(100));
        }
        d += " ,"[rng.Below(2)];
      }
      readAndImport(pathSvg(d));
      // The same tokens go to two more readers of number lists, where a command letter is a fault:
      // the points of a polygon and the arguments of a transform.
      readAndImport(svgWith("<polygon points='" + d + "'/><g transform='rotate(" + d + ")'/>"));
    }
  }
}

TEST_CASE("SvgDocument: how the root states the drawing's size") {
  struct Case {
    const char* root;
    // Pixels wins where one side has a metric unit and the other has none. A side that gives no
    // valid size (zero, negative, a percentage, em) does not count, and if that leaves neither,
    // the result is None even with a viewBox present.
    SvgSizeUnit unit;
  } cases[] = {
      {"width='196' height='196' viewBox='0 0 51.858 51.858'", SvgSizeUnit::Pixels},
      {"width='196px' height='196px'", SvgSizeUnit::Pixels},
      {"width='10cm' height='100'", SvgSizeUnit::Pixels},
      {"width='51.858mm' height='51.858mm' viewBox='0 0 51.858 51.858'", SvgSizeUnit::Metric},
      {"height='5cm'", SvgSizeUnit::Metric},
      {"width='2in' height='144pt'", SvgSizeUnit::Imperial},
      {"width='12pc'", SvgSizeUnit::Imperial},
      {"viewBox='0 0 10 10'", SvgSizeUnit::None},
      {"", SvgSizeUnit::None},
      {"width='100%' height='100%'", SvgSizeUnit::None},
      {"width='0' height='-5mm'", SvgSizeUnit::None},
      {"width='3em'", SvgSizeUnit::None},
  };
  for (const Case& c : cases) {
    CAPTURE(c.root);
    CHECK(SvgDocument::FromText(svgWith("<rect width='1' height='1'/>", c.root)).sizeUnit == c.unit);
  }
}

namespace {

// The box of a shape's control points (the corners of a rect), in mm for a
// drawing read at 72 px to the inch.
struct BoxMM {
  double x0, y0, x1, y1;
};
BoxMM shapeBoxMM(const SvgShape& shape) {
  // The box starts inside out, so the first point sets all four sides. A shape without points
  // keeps these values and fails a comparison with a real box.
  BoxMM b{1e300, 1e300, -1e300, -1e300};
  for (const SvgPath& p : shape.paths)
    for (size_t i = 0; i + 1 < p.pts.size(); i += 2) {
      b.x0 = std::min(b.x0, p.pts[i] * 25.4 / 72);
      b.x1 = std::max(b.x1, p.pts[i] * 25.4 / 72);
      b.y0 = std::min(b.y0, p.pts[i + 1] * 25.4 / 72);
      b.y1 = std::max(b.y1, p.pts[i + 1] * 25.4 / 72);
    }
  return b;
}

// Ends in a slash: the tests below append the bare file name.
const std::string kRendererData = std::string(TV_TEST_DATA_DIR) + "/svg/";

}  // namespace

TEST_CASE("SvgDocument: drawings read as renderers read them, or what is not named") {
  // Each drawing is 100 x 100 mm with user units of 1 mm (or, where it has no
  // viewBox, of 1 px); the shapes renderers draw, by the box of their outline
  // in mm (a circle's control points reach 0.5523 r past it, so circles are
  // given by their box of control points), and the notes.
  struct Case {
    std::string file;
    // One box to a shape, in document order, given as left, top, right, bottom.
    std::vector<BoxMM> shapes;
    std::vector<std::string> leftOut;
  } cases[] = {
      {"transform_css.svg", {{40, 40, 60, 60}}, {}},  // translate(30px, 30px) on a rect at (10, 10)
      {"switch.svg", {{5, 5, 25, 25}}, {}},           // requiredFeatures holds, as renderers take it
      {"ai_entities.svg", {{50, 50, 80, 80}}, {}},    // the entity's display:none hides the first
      {"mask_rect.svg",
       {{10, 10, 90, 40}, {40, 60, 60, 80}},
       {"The mask of <rect> number 1 was not applied: all of it comes in (apply the mask in the drawing first)."}},
      {"mask_group.svg",
       {{60, 10, 90, 40}, {40, 60, 60, 80}},
       {"The mask of <g> number 1 was not applied: all of its content comes in (apply the mask in the "
        "drawing first)."}},
      {"marker.svg",
       {{10, 50, 80, 50}, {10, 60, 30, 80}},
       {"The markers of <path> number 1 were left out: markers are not read (convert them to paths first)."}},
      // The nested viewport is 30 x 30 at (10, 10): the circle reaches out of
      // it, the small rect lies wholly outside.
      {"nested_overflow.svg",
       {{30, 15, 50, 35}, {60, 60, 90, 90}},
       {"<circle> number 1 reaches outside the viewport of <svg> number 2: it comes in whole, where "
        "renderers cut it off at the viewport's edge.",
        "<rect> number 1 was left out: it lies outside the viewport of <svg> number 2, where renderers do "
        "not show it."}},
      // 200 x 50 mm showing a 100 x 50 viewBox sliced: scaled 2, 25 mm cut off above and below.
      {"par_xMidYMid_slice.svg",
       {{0, -25, 200, 75}, {60, -15, 140, 65}},
       {"<rect> number 1 reaches outside the viewport of <svg> number 1: it comes in whole, where renderers "
        "cut it off at the viewport's edge.",
        "<circle> number 1 reaches outside the viewport of <svg> number 1: it comes in whole, where "
        "renderers cut it off at the viewport's edge."}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.file);
    // Read at the default of 72 pixels to the inch, which is what shapeBoxMM assumes when it turns
    // pixels back into millimetres.
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + c.file);
    REQUIRE(doc.shapes.size() == c.shapes.size());
    for (size_t i = 0; i < c.shapes.size(); ++i) {
      CAPTURE(i);
      BoxMM b = shapeBoxMM(doc.shapes[i]);
      // The box is rebuilt about its middle with half its width as the radius in both directions,
      // so for a circle the vertical sides test the centre's y together with the radius. This fits
      // circles that are still round after their transforms.
      if (doc.shapes[i].element == "circle") {
        // From the control points' box to the circle's own.
        const double r = (b.x1 - b.x0) / 2, cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        b = {cx - r, cy - r, cx + r, cy + r};
      }
      CHECK(b.x0 == doctest::Approx(c.shapes[i].x0).epsilon(1e-5));
      CHECK(b.y0 == doctest::Approx(c.shapes[i].y0).epsilon(1e-5));
      CHECK(b.x1 == doctest::Approx(c.shapes[i].x1).epsilon(1e-5));
      CHECK(b.y1 == doctest::Approx(c.shapes[i].y1).epsilon(1e-5));
    }
    CHECK(doc.leftOut == c.leftOut);
  }
}

TEST_CASE("SvgDocument: markers are named wherever they are set, as they are inherited") {
  const std::string named = "The markers of <path> number 1 were left out: markers are not read (convert them to paths first).";
  struct Case {
    // No body holds a marker with the id a, and the note is expected all the same: the property
    // being set is enough. It counts from the attribute, the style, a rule or an enclosing group,
    // and a "none" on the path itself overrides what the group passes down.
    const char* body;
    bool noted;
  } cases[] = {
      {"<path marker-start='url(#a)' d='M0 0L5 5'/>", true},
      {"<g marker-end='url(#a)'><path d='M0 0L5 5'/></g>", true},
      {"<g style='marker: url(#a)'><path d='M0 0L5 5'/></g>", true},
      {"<style>g{marker-mid:url(#a)}</style><g><path d='M0 0L5 5'/></g>", true},
      {"<g marker-end='url(#a)'><path marker-end='none' d='M0 0L5 5'/></g>", false},
      {"<g style='marker: url(#a)'><path style='marker: none' d='M0 0L5 5'/></g>", false},
      {"<g marker-end='url(#a)'><rect width='5' height='5'/></g>", false},  // markers are for paths and lines
      {"<path d='M0 0L5 5'/>", false},
  };
  for (const Case& c : cases) {
    const std::string body = c.body;
    CAPTURE(body);
    const SvgDocument doc = SvgDocument::FromText(svgWith(body, "width='10' height='10'"));
    // The shape itself comes in whether its markers are noted or not.
    CHECK(doc.shapes.size() == 1);
    CHECK(doc.leftOut == (c.noted ? std::vector<std::string>{named} : std::vector<std::string>{}));
  }
}

TEST_CASE("SvgDocument: a CSS transform takes the place of the transform attribute") {
  // The rect's first corner, from (10, 10) in a drawing of pixels.
  struct Case {
    // The rect also has the attribute translate(1 2), so the corner tells what was used: (11, 12)
    // means the CSS value was dropped and the attribute stands, (10, 10) that a valid "none" took
    // the attribute's place.
    const char* style;
    double x, y;
  } cases[] = {
      {"transform: translate(30px, 30px)", 40, 40},
      {"transform:translate(5px)", 15, 10},
      {"transform: translateX(2px) translateY(3px)", 12, 13},
      {"transform: scale(2)", 20, 20},
      {"transform: rotate(90deg)", -10, 10},
      {"transform: rotate(0.25turn)", -10, 10},
      {"transform: matrix(1, 0, 0, 1, 4, 5)", 14, 15},
      {"transform: none", 10, 10},                      // the attribute's is replaced
      {"transform: translate(0.5in, 0)", 46, 10},       // absolute units at 72 px to the inch
      {"transform: translate(3furlongs, 0)", 11, 12},   // not valid: the attribute's stands
      {"transform: wobble(2)", 11, 12},
      // Percentages of the viewport (100 x 100) and em of the font size.
      {"transform: translate(10px, 5%)", 20, 15},
      {"transform: translateX(50%)", 60, 10},
      {"transform: translateY(5%)", 10, 15},
      {"transform: translate(1em, 0)", 26, 10},
      {"font-size: 8px; transform: translate(1em, 0.5em)", 18, 14},
      {"transform: translate(1ex, 0)", 18, 10},
      {"transform: scale(200%)", 20, 20},
      {"transform: scale(50%, 2)", 5, 20},
      {"transform: scaleX(150%) scaleY(300%)", 15, 30},
      // Declarations CSS drops: arguments without their comma, a comma with
      // nothing after it, bare numbers as lengths, a length as a scale.
      {"transform: translate(10px 5px)", 11, 12},
      {"transform: translate(10px,)", 11, 12},
      {"transform: translate(,10px)", 11, 12},
      {"transform: translate(10px,,5px)", 11, 12},
      {"transform: translate(10, 5)", 11, 12},
      {"transform: translateX(10)", 11, 12},
      {"transform: matrix(1 0 0 1 4 5)", 11, 12},
      {"transform: scale(2 2)", 11, 12},
      {"transform: scale(2px)", 11, 12},
      {"transform: rotate(90deg,)", 11, 12},
      {"transform: translate(0, 0) rotate(90deg)", -10, 10},  // a bare 0 is a length
  };
  for (const Case& c : cases) {
    const std::string style = c.style;
    CAPTURE(style);
    // The root's font size is left at 16 px, so 1em moves the corner from 10 to 26 and 1ex, read
    // as half an em, to 18. With a font size of 8 px on the rect itself, 1em is 8 and 0.5em is 4.
    const SvgDocument doc = SvgDocument::FromText(
        svgWith(std::string("<rect transform='translate(1 2)' style='") + c.style + "' x='10' y='10' width='5' height='5'/>",
                "width='100' height='100'"));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(c.x));
    CHECK(doc.shapes[0].paths[0].pts[1] == doctest::Approx(c.y));
  }
  SUBCASE("from a style sheet, on a group") {
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<style>.m{transform:translate(7px,0)}</style><g class='m'><rect x='1' y='1' width='5' height='5'/></g>",
                "width='100' height='100'"));
    REQUIRE(doc.shapes.size() == 1);
    // The group's rule moves the rect's corner from 1 to 8.
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(8));
  }
  SUBCASE("the shared drawings: translate(10px, 5%), translate(1em, 0) and translate(10px 5px)") {
    const struct {
      const char* name;
      double x, y;
    } files[] = {
        {"svg_css_translate_percent.svg", 10, 5},
        {"svg_css_translate_em.svg", 16, 0},
        {"svg_css_translate_nocomma.svg", 0, 0},  // dropped, as CSS drops it
    };
    for (const auto& f : files) {
      CAPTURE(f.name);
      const SvgDocument doc = SvgDocument::FromFile(std::string(TV_TEST_DATA_DIR) + "/svg/" + f.name);
      // The rect under test is the second shape of each file, so the first must be present for the
      // index to hold.
      REQUIRE(doc.shapes.size() == 2);
      CHECK(doc.shapes[1].element == "rect");
      CHECK(doc.shapes[1].paths[0].pts[0] == doctest::Approx(f.x));
      CHECK(doc.shapes[1].paths[0].pts[1] == doctest::Approx(f.y));
    }
  }
}

TEST_CASE("SvgDocument: entities declared in the file are expanded, within bounds") {
  // Left open inside the DOCTYPE's bracket: a subcase adds its declarations and then closes it
  // with "]>".
  const std::string head = "<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'x.dtd' [\n";
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
  SUBCASE("a style through an entity, nested entities, and text the entities must not touch") {
    // The style of the first rect unfolds in two steps, from hide to "display:&none;" and on to
    // "display:none", which hides it. The declaration inside a comment and the parameter entity
    // with its percent sign must not upset the reading of the list.
    const SvgDocument doc = SvgDocument::FromText(
        head + "<!ENTITY hide 'display:&none;'><!ENTITY none 'none'><!-- <!ENTITY x 'y'> --><!ENTITY %pe 'z'>]>\n" +
        svg + "<rect style='&hide;' width='1' height='1'/><!-- &hide; --><rect id='&amp;&unknown;' width='2' height='2'/></svg>");
    REQUIRE(doc.shapes.size() == 1);
    // The ampersand made by the built-in entity is not read again as the start of another one, and
    // the undeclared name stays as written.
    CHECK(doc.shapes[0].id == "&&unknown;");
  }
  SUBCASE("entities built to exhaust memory are refused") {
    // Each level refers ten times to the one below, so l12 stands for 10 to the 12 copies of a
    // two-letter text, about two million megabytes, from a file of well under 2000 bytes. The
    // reader has to refuse before it builds that text.
    std::string laughs = head + "<!ENTITY l0 'ha'>";
    for (int k = 1; k <= 12; ++k)
      laughs += "<!ENTITY l" + std::to_string(k) + " '" + [&] {
        // The lambda is called on the spot and yields ten references to the level before k.
        std::string ten;
        for (int j = 0; j < 10; ++j) ten += "&l" + std::to_string(k - 1) + ";";
        return ten;
      }() + "'>";
    laughs += "]>\n" + svg + "<rect id='&l12;' width='1' height='1'/></svg>";
    CHECK_THROWS_WITH_AS(SvgDocument::FromText(laughs),
                         "The SVG file's entities expand to far more text than the file holds; it is not read.",
                         tv::Exception);
  }
  SUBCASE("an entity that refers to itself is refused") {
    // a contains b and b contains a, so expansion would not end. The refusal names the loop and
    // not the size, which shows that the two are told apart.
    CHECK_THROWS_WITH_AS(
        SvgDocument::FromText(head + "<!ENTITY a 'x&b;'><!ENTITY b '&a;'>]>\n" + svg + "<rect id='&a;' width='1' height='1'/></svg>"),
        "The SVG file's entities refer to themselves; it is not read.", tv::Exception);
  }
  SUBCASE("ai_entities.svg: the hidden rect left out") {
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + "ai_entities.svg");
    CHECK(doc.shapes.size() == 1);
  }
}

namespace {

// The least and greatest x and y over every point of a shape (its corners, for
// shapes of straight lines).
struct Box {
  // Inside out to begin with, so that the first point sets all four sides.
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
};
Box boxOf(const SvgShape& shape) {
  Box b;
  for (const SvgPath& p : shape.paths)
    for (size_t i = 0; i + 1 < p.pts.size(); i += 2) {
      // The type is named because the coordinates are floats and the box holds doubles; std::min
      // cannot deduce one type from both.
      b.x0 = std::min<double>(b.x0, p.pts[i]);
      b.x1 = std::max<double>(b.x1, p.pts[i]);
      b.y0 = std::min<double>(b.y0, p.pts[i + 1]);
      b.y1 = std::max<double>(b.y1, p.pts[i + 1]);
    }
  return b;
}
// The order is left, right, top, bottom, unlike BoxMM, which lists one corner and then the other.
// The added scale of 1 keeps a tolerance of about 1e-5 where the expected side is 0.
void checkBox(const SvgShape& shape, double x0, double x1, double y0, double y1) {
  const Box b = boxOf(shape);
  CHECK(b.x0 == doctest::Approx(x0).epsilon(1e-5).scale(1));
  CHECK(b.x1 == doctest::Approx(x1).epsilon(1e-5).scale(1));
  CHECK(b.y0 == doctest::Approx(y0).epsilon(1e-5).scale(1));
  CHECK(b.y1 == doctest::Approx(y1).epsilon(1e-5).scale(1));
}

// Looks for a part of a note, for tests where its full wording is not the point.
bool mentions(const SvgDocument& doc, const std::string& text) {
  for (const std::string& line : doc.leftOut)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_CASE("SvgDocument: a transform turns about its transform-origin") {
  SUBCASE("svg_transform_origin.svg: where renderers draw it") {
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_transform_origin.svg");
    REQUIRE(doc.shapes.size() == 3);
    // Half the diagonal of a square with sides of 40: turned by 45 degrees, such a square reaches
    // this far from its centre in x and y.
    const double h = 20 * std::sqrt(2.0);
    checkBox(doc.shapes[0], 100 - h, 100 + h, 100 - h, 100 + h);  // about the middle of the view
    checkBox(doc.shapes[1], 150 - h, 150 + h, 50 - h, 50 + h);    // the same turn written out
    checkBox(doc.shapes[2], 25, 45, 135, 165);                     // about (35, 150)
    CHECK(doc.leftOut.empty());
  }
  SUBCASE("every form of the origin, from the attribute, the style and the rules") {
    // A 40 x 40 square at (80, 80) turned 90 degrees about (ox, oy) lies over
    // x ox+oy-120 .. ox+oy-80 and y oy-ox+80 .. oy-ox+120, in a view of 400 x 200.
    struct Case {
      // Goes into the rect's tag as it stands, so a case can set the attribute, the style, a class
      // or an id, or several of them to test which one wins.
      const char* attributes;
      double ox, oy;
    } cases[] = {
        {"transform-origin='center'", 200, 100},  // the middle of the viewBox, from the user space's origin
        {"transform-origin='left'", 0, 100},
        {"transform-origin='top'", 200, 0},
        {"transform-origin='bottom right'", 400, 200},
        {"transform-origin='center top'", 200, 0},
        {"transform-origin='50% 25%'", 200, 50},
        {"transform-origin='right 10px'", 400, 10},
        {"transform-origin='10px 20px 5px'", 10, 20},  // the depth is left aside
        {"transform-origin='0.5in 1em'", 36, 16},      // absolute units at 72 px to the inch; 1em of 16 px
        {"transform-origin='30 40'", 30, 40},          // the attribute takes bare numbers
        {"transform-origin='top 10px'", 0, 0},         // not valid: the initial 0 0
        {"transform-origin='10px left'", 0, 0},
        {"transform-origin='1foo 2px'", 0, 0},
        {"style='transform-origin: 30 40'", 0, 0},     // CSS takes a bare 0 only
        {"style='transform-origin: 30px 40px'", 30, 40},
        {"style='transform-origin: 30px 40px' transform-origin='center'", 30, 40},
        {"class='s'", 80, 10},
        {"class='v u'", 30, 40},  // the later rule is not valid: the one before it applies
        {"class='v' id='w'", 30, 40},
        {"class='v' style='transform-origin: initial'", 0, 0},
        // Keywords and units in any case, rem of the root's font size, vw, vh
        // and vmin of the viewport (400 x 200 px), comments anywhere.
        {"style='transform-origin: RIGHT 10PX'", 400, 10},
        {"transform-origin='Bottom Left'", 0, 200},
        {"style='transform-origin: 2rem 10vh'", 32, 20},
        {"transform-origin='10vw 5vmin'", 40, 10},
        {"style='transform-origin: /* c */ right 10px'", 400, 10},
        {"class='v' style='transform-origin: INITIAL'", 0, 0},
    };
    // The .u and #w rules beat .v by order and by weight but hold values that are not valid. A
    // rect matching both must fall back to 30px 40px from .v and not to the initial origin.
    const std::string rules =
        "<style>.s{transform-origin: 20% 10px} .v{transform-origin: 30px 40px} .u{transform-origin: 1foo 2px}"
        " #w{transform-origin: 1foo}</style>";
    for (const Case& c : cases) {
      CAPTURE(c.attributes);
      const SvgDocument doc = SvgDocument::FromText(
          svgWith(rules + "<rect x='80' y='80' width='40' height='40' transform='rotate(90)' " + c.attributes + "/>",
                  "width='400' height='200' viewBox='0 0 400 200'"));
      REQUIRE(doc.shapes.size() == 1);
      // For the origin (200, 100) this gives x 180 to 220 and y -20 to 20; for (0, 0), the result
      // of an origin that is not valid, x -120 to -80 and y 80 to 120.
      checkBox(doc.shapes[0], c.ox + c.oy - 120, c.ox + c.oy - 80, c.oy - c.ox + 80, c.oy - c.ox + 120);
    }
  }
  SUBCASE("a CSS transform, a group and a nested svg turn about theirs; no transform, no turn") {
    const SvgDocument doc = SvgDocument::FromText(svgWith(
        "<rect x='80' y='80' width='40' height='40' style='transform: rotate(90deg)' transform-origin='50px 60px'/>"
        "<g transform='rotate(90)' transform-origin='100 100'><rect x='80' y='80' width='40' height='40'/></g>"
        "<svg x='50' y='50' width='100' height='50' transform='rotate(90)' transform-origin='center'>"
        "<rect x='0' y='0' width='10' height='10'/></svg>"
        "<rect x='80' y='80' width='40' height='40' transform-origin='center'/>",
        "width='400' height='200' viewBox='0 0 400 200'"));
    REQUIRE(doc.shapes.size() == 4);
    checkBox(doc.shapes[0], -10, 30, 90, 130);
    // The square's own middle is (100, 100), so a quarter turn about it leaves its box where it
    // was.
    checkBox(doc.shapes[1], 80, 120, 80, 120);
    // The nested rect covers 50 to 60 in both directions before the turn. About (200, 100) a point
    // goes to (300 - y, x - 100), hence x 240 to 250 and y -50 to -40.
    checkBox(doc.shapes[2], 240, 250, -50, -40);  // about the middle of the root's viewBox
    // An origin without a transform moves nothing.
    checkBox(doc.shapes[3], 80, 120, 80, 120);
  }
  SUBCASE("another transform-box is named, where there is a transform") {
    const SvgDocument doc = SvgDocument::FromText(svgWith(
        "<rect x='80' y='80' width='40' height='40' style='transform-box: fill-box' transform='rotate(90)'"
        " transform-origin='center'/><g style='transform-box: fill-box'><rect width='1' height='1'/></g>"
        "<rect style='transform-box: view-box' transform='rotate(90)' width='1' height='1'/>",
        "width='400' height='200' viewBox='0 0 400 200'"));
    REQUIRE(doc.shapes.size() == 3);
    checkBox(doc.shapes[0], 180, 220, -20, 20);  // about the middle of the viewBox still
    // One note for three elements: the group has no transform for the box to matter to, and
    // view-box is the box that is used anyway.
    REQUIRE(doc.leftOut.size() == 1);
    CHECK(doc.leftOut[0] ==
          "The transform-box of <rect> number 1 was not applied: it turns about its transform-origin in the box of "
          "its viewport.");
  }
  SUBCASE("the root turns about the middle of its viewport, or about its own origin") {
    struct Case {
      const char* origin;
      double x0, x1, y0, y1;
    } cases[] = {
        {"", 240, 260, -80, -60},  // about (200, 100)
        {"transform-origin='0 0'", -60, -40, 20, 40},
        {"transform-origin='25% 10px'", 50, 70, -70, -50},  // about (100, 10)
        {"style='transform-origin: left top'", -60, -40, 20, 40},
    };
    for (const Case& c : cases) {
      CAPTURE(c.origin);
      const SvgDocument doc = SvgDocument::FromText(
          svgWith("<rect x='10' y='20' width='10' height='10'/>",
                  std::string("width='400' height='200' viewBox='0 0 200 100' transform='rotate(90)' ") + c.origin));
      REQUIRE(doc.shapes.size() == 1);
      // The viewBox is shown at twice its size, so the rect covers x 20 to 40 and y 40 to 60 px
      // before the turn. About (200, 100) a point goes to (300 - y, x - 100): x 240 to 260, y -80
      // to -60. About (0, 0) it goes to (-y, x), which gives -60 to -40 and 20 to 40.
      checkBox(doc.shapes[0], c.x0, c.x1, c.y0, c.y1);
    }
  }
}

TEST_CASE("SvgDocument: SVG 2 ellipses take the other radius where one is left to auto") {
  SUBCASE("svg_ellipse_auto.svg: the two circles, as renderers draw them") {
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_ellipse_auto.svg");
    REQUIRE(doc.shapes.size() == 3);
    const double k = 72 / 25.4;  // pixels to the user unit (a millimetre)
    CHECK(doc.shapes[1].element == "ellipse");
    CHECK(doc.shapes[2].element == "ellipse");
    // Radius 30 in both directions although these are ellipse elements: the radius that is not
    // given follows the other.
    checkOnEllipse(doc.shapes[1].paths[0], 50 * k, 50 * k, 30 * k, 30 * k, 1e-4);
    checkOnEllipse(doc.shapes[2].paths[0], 150 * k, 50 * k, 30 * k, 30 * k, 1e-4);
    CHECK(doc.leftOut.empty());
  }
  SUBCASE("radii left out, auto, negative or in percent") {
    struct Case {
      const char* attributes;
      // A negative radius counts as auto, so the other one is taken for both. 20% is 80 as rx,
      // from the width of 400, but 40 as ry, from the height of 200, and the radius left out takes
      // over that finished length, not the percentage. A zero stops the drawing.
      double rx, ry;  // 0: nothing drawn, and nothing to name
    } cases[] = {
        {"rx='30' ry='10'", 30, 10},
        {"ry='30'", 30, 30},
        {"rx='30'", 30, 30},
        {"rx='-30' ry='30'", 30, 30},
        {"rx='30' ry='-1'", 30, 30},
        {"rx='auto' ry='12'", 12, 12},
        {"rx='20%'", 80, 80},  // of the viewport's width, for both
        {"ry='20%'", 40, 40},  // of its height
        {"rx=' 0 ' ry='10'", 0, 0},
        {"", 0, 0},
        {"rx='-5' ry='-5'", 0, 0},
        {"rx='auto' ry='auto'", 0, 0},
    };
    for (const Case& c : cases) {
      CAPTURE(c.attributes);
      const SvgDocument doc = SvgDocument::FromText(svgWith(std::string("<ellipse cx='100' cy='100' ") + c.attributes + "/>",
                                                            "width='400' height='200' viewBox='0 0 400 200'"));
      CHECK(doc.leftOut.empty());
      // The case has passed the check for an empty list of notes by now: an ellipse that is meant
      // to draw nothing is dropped in silence.
      if (c.rx == 0) {
        CHECK(doc.shapes.empty());
        continue;
      }
      REQUIRE(doc.shapes.size() == 1);
      REQUIRE(doc.shapes[0].paths.size() == 1);
      CHECK(doc.shapes[0].paths[0].closed);
      checkOnEllipse(doc.shapes[0].paths[0], 100, 100, c.rx, c.ry, 1e-4);
    }
  }
  SUBCASE("a radius that cannot be read is named") {
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<ellipse cx='100' cy='100' rx='3ch' ry='10'/><ellipse id='e' rx='5' ry='1foo'/>"
                "<circle r='round(5.2px)'/><circle r='-3'/><circle r='4'/>",
                "width='400' height='200' viewBox='0 0 400 200'"));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].element == "circle");
    // The number counts circle elements in the file and not shapes drawn: the first was left out
    // with a note and the second, with its negative radius, without one.
    CHECK(doc.shapes[0].number == 3);
    // A value that is no length the reader knows is noted for both ellipses and the first circle;
    // r = -3 is readable and simply draws nothing, so it adds no fourth note. An element with an
    // id is named by it instead of by number.
    REQUIRE(doc.leftOut.size() == 3);
    CHECK(doc.leftOut[0] == "<ellipse> number 1 was left out: its rx \"3ch\" is not a length this program reads.");
    CHECK(doc.leftOut[1] == "<ellipse id=\"e\"> was left out: its ry \"1foo\" is not a length this program reads.");
    CHECK(doc.leftOut[2] ==
          "<circle> number 1 was left out: its r \"round(5.2px)\" is not a length this program reads.");
  }
}

TEST_CASE("SvgDocument: a CSS transform that is not valid gives way to the rule below it") {
  SUBCASE("svg_css_transform_invalid.svg: x 5..15, as renderers draw it") {
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_css_transform_invalid.svg");
    REQUIRE(doc.shapes.size() == 1);
    checkBox(doc.shapes[0], 5, 15, 0, 10);
  }
  SUBCASE("in the rules, the style attribute and with !important") {
    struct Case {
      // A declaration that is not valid drops out before the rules are weighed, so neither the
      // id's greater weight nor !important helps it. "initial" is valid and does win, which puts
      // the rect at 0.
      const char* rules;
      const char* attributes;
      double x;  // where the rect at x 0 lands
    } cases[] = {
        {"rect{transform:translate(5px,0)} #a{transform:translate(1foo,0)}", "", 5},
        {"rect{transform:translate(5px,0)} #a{transform:translate(1foo,0) !important}", "", 5},
        {"rect{transform:translate(5px,0)}", "style='transform: wobble(1)'", 5},
        {"rect{transform:translate(5px,0)}", "style='transform: translate(2px,0); transform: skew(1foo)'", 2},
        {"rect{transform:translate(5px,0)} #a{transform:translate(7px,0)}", "", 7},
        {"rect{transform:translate(5px,0)} #a{transform:initial}", "", 0},
        {"#a{transform:translate(1foo,0)}", "transform='translate(3)'", 3},  // the attribute stands
    };
    for (const Case& c : cases) {
      CAPTURE(c.rules);
      CAPTURE(c.attributes);
      const SvgDocument doc = SvgDocument::FromText(svgWith(std::string("<style>") + c.rules + "</style><rect id='a' " +
                                                                c.attributes + " x='0' y='0' width='10' height='10'/>",
                                                            "width='100' height='100'"));
      REQUIRE(doc.shapes.size() == 1);
      checkBox(doc.shapes[0], c.x, c.x + 10, 0, 10);
    }
  }
}

namespace {

// The one shape's first corner, and the one note when `note` is not empty
// (else none).
void checkCornerAndNote(const SvgDocument& doc, double x, double y, const std::string& note) {
  // Required first, since the corner is read from shape 0.
  REQUIRE(doc.shapes.size() == 1);
  CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(x));
  CHECK(doc.shapes[0].paths[0].pts[1] == doctest::Approx(y));
  // An empty note asks for silence: a note too many fails the test just as a missing one does.
  if (note.empty()) {
    CHECK(doc.leftOut.empty());
    return;
  }
  REQUIRE(doc.leftOut.size() == 1);
  CHECK(doc.leftOut[0] == note);
}

}  // namespace

TEST_CASE("SvgDocument: CSS transforms are read as browsers read them, or named as not read") {
  // The rect's first corner, from (10, 10) in a drawing of 100 x 100 pixels
  // whose root font size is 16 px; its transform attribute alone would put it
  // at (11, 12). `why` is what the note names when the CSS transform is valid
  // but not read (the attribute then stands, with the note).
  struct Case {
    const char* style;
    double x, y;
    // Null for two kinds of row: CSS that is applied, and CSS that is not valid and is dropped
    // without a word.
    const char* why;
  } cases[] = {
      // rem of the root's font size, whatever the element's; vw, vh, vmin and
      // vmax of the viewport.
      {"transform: translate(1rem, 0)", 26, 10, nullptr},
      {"font-size: 8px; transform: translate(2rem, 0.5em)", 42, 14, nullptr},
      {"transform: translate(10vw, 5vh)", 20, 15, nullptr},
      {"transform: translate(10vmin, 20vmax)", 20, 30, nullptr},
      // The 3-D functions that keep the drawing's plane.
      {"transform: translate3d(10px, 5px, 0)", 20, 15, nullptr},
      {"transform: translate3d(10%, 5px, 3mm)", 20, 15, nullptr},
      {"transform: translateZ(5px) translateX(3px)", 13, 10, nullptr},
      {"transform: scale3d(2, 300%, 4)", 20, 30, nullptr},
      {"transform: scaleZ(2)", 10, 10, nullptr},
      {"transform: rotateZ(90deg)", -10, 10, nullptr},
      // Names, units and keywords in any case.
      {"transform: TRANSLATE(10PX, 5PX)", 20, 15, nullptr},
      {"TRANSFORM: Translate3D(1REM, 0, 0)", 26, 10, nullptr},
      {"transform: ROTATE(0.25TURN)", -10, 10, nullptr},
      {"transform: translateX(0.5IN) scaleY(200%)", 46, 20, nullptr},
      {"transform: NONE", 10, 10, nullptr},
      // Comments anywhere.
      {"transform: translate(/* right */ 10px, 0)", 20, 10, nullptr},
      {"/* moved */ transform: translate(10px, 0) /* end */", 20, 10, nullptr},
      {"transform: translate(10px, 0); /* transform: none; */", 20, 10, nullptr},
      // Lengths computed by calc(), min(), max() and clamp(), as the one
      // length reader reads them everywhere.
      {"transform: translate(calc(10px + 1em), 0)", 36, 10, nullptr},
      {"transform: translate(CALC(10px), min(1px, 2px))", 20, 11, nullptr},
      {"transform: translate(calc((1rem - 2px) * 2 / 4), clamp(1px, 5vw, 3px))", 17, 13, nullptr},
      {"transform: translateX(max(1px, calc(10% + 1px)))", 21, 10, nullptr},
      // Valid, not read: named, and the attribute stands.
      {"transform: translate(round(10.5px), 0)", 11, 12, "round()"},
      {"transform: translate(calc(1px + 2ch), 0)", 11, 12, "the unit ch"},
      {"transform: rotate(calc(45deg))", 11, 12, "calc()"},
      {"transform: scale(calc(2))", 11, 12, "calc()"},
      {"transform: var(--move)", 11, 12, "var()"},
      {"transform: translate(var(--x), 0)", 11, 12, "var()"},
      {"transform: rotateX(45deg)", 11, 12, "rotateX()"},
      {"transform: translate(1px, 0) rotateY(10deg)", 11, 12, "rotateY()"},
      {"transform: perspective(100px) translate(1px, 0)", 11, 12, "perspective()"},
      {"transform: rotate3d(1, 0, 0, 30deg)", 11, 12, "rotate3d()"},
      {"transform: matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 0, 1)", 11, 12, "matrix3d()"},
      {"transform: translate(2ch, 0)", 11, 12, "the unit ch"},
      {"transform: translate(1px, 2LH)", 11, 12, "the unit lh"},
      {"transform: inherit", 11, 12, "\"inherit\""},
      // Not valid CSS: dropped as CSS drops it, so the attribute stands unnamed.
      {"transform: translate3d(10px, 5px)", 11, 12, nullptr},
      {"transform: translate3d(10px, 5px, 5%)", 11, 12, nullptr},
      {"transform: translateZ(5%)", 11, 12, nullptr},
      {"transform: translate(wobble(1px), 0)", 11, 12, nullptr},
      {"transform: calc(1px)", 11, 12, nullptr},
      {"transform: rotateX(45deg) translate(1foo)", 11, 12, nullptr},
      {"transform: rotateX(45deg, 2deg)", 11, 12, nullptr},
      {"transform: translate(calc(1px), 0", 11, 12, nullptr},
      {"transform: translate(calc(1px+2px), 0)", 11, 12, nullptr},
      {"transform: translate(calc(1px + 2), 0)", 11, 12, nullptr},
      {"transform: translate(calc(1px * 2px), 0)", 11, 12, nullptr},
      {"transform: translate(clamp(1px, 2px), 0)", 11, 12, nullptr},
      {"transform: translate(2vq, 0)", 11, 12, nullptr},
  };
  for (const Case& c : cases) {
    const std::string style = c.style;
    CAPTURE(style);
    // Run with and without the transform attribute: where the CSS is not applied, the corner stays
    // at (11, 12) in the first case and at (10, 10) in the second, and the end of the note differs
    // to match.
    for (const bool attribute : {true, false}) {
      CAPTURE(attribute);
      const SvgDocument doc = SvgDocument::FromText(
          svgWith(std::string("<rect ") + (attribute ? "transform='translate(1 2)' " : "") + "style='" + c.style +
                      "' x='10' y='10' width='5' height='5'/>",
                  "width='100' height='100'"));
      // An expected corner of (11, 12) marks a row whose CSS is not applied, so a row that is
      // applied must not happen to land on that point.
      const bool read = c.x != 11 || c.y != 12;
      // The note quotes the value as written, taken from two characters after the first colon; a
      // row with a reason must therefore be written "transform: " with one space. The reason
      // itself is in lower case, as "2LH" in the value and "the unit lh" in its row show.
      checkCornerAndNote(doc, read || attribute ? c.x : 10, read || attribute ? c.y : 10,
                         !c.why ? "" :
                                  "The CSS transform \"" + style.substr(style.find(':') + 2) +
                                      "\" of <rect> number 1 was not applied (" + c.why + " is not read): it comes in " +
                                      (attribute ? "as its transform attribute places it." : "without it."));
    }
  }
  SUBCASE("on a group, from a style sheet; a long value is shortened in the note") {
    // round() is the one part that is not read, yet the whole list is set aside: the later shifts
    // of 1 px do not apply, and the rect stands at 5 from the attribute. The value is longer than
    // 60 characters, so the note must cut it there.
    const std::string value = "translate(round(1.5px), 0) translate(1px, 1px) translate(1px, 1px) scale(1)";
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<style>g{transform:" + value + "}</style><g transform='translate(5 0)'><rect width='5' height='5'/></g>",
                "width='100' height='100'"));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(5));
    REQUIRE(doc.leftOut.size() == 1);
    CHECK(doc.leftOut[0] == "The CSS transform \"" + value.substr(0, 60) +
                                "...\" of <g> number 1 was not applied (round() is not read): all of its content "
                                "comes in as its transform attribute places it.");
  }
  SUBCASE("on the root, turning about the middle of its viewport as its transform attribute does") {
    // A turn by 90 degrees about the middle (50, 50) takes (10, 10) to (90, 10); with the origin
    // set to 0 0 the same turn takes it to (-10, 10).
    const struct {
      const char* root;
      double x, y;
      const char* note;
    } roots[] = {
        {"style='transform: translate(10px, 0)' transform='translate(1 2)'", 20, 10, nullptr},
        {"style='transform: TRANSLATE(1REM, 0)'", 26, 10, nullptr},
        {"style='transform: rotate(90deg)'", 90, 10, nullptr},
        {"style='transform: rotate(90deg); transform-origin: 0 0'", -10, 10, nullptr},
        {"style='transform: translate(calc(1px + 1px), 0)'", 12, 10, nullptr},
        {"style='transform: translate(round(1px), 0)' transform='translate(1 2)'", 11, 12,
         "The CSS transform \"translate(round(1px), 0)\" of <svg> number 1 was not applied (round() is not read): "
         "all of its content comes in as its transform attribute places it."},
    };
    for (const auto& r : roots) {
      CAPTURE(r.root);
      const SvgDocument doc = SvgDocument::FromText(
          svgWith("<rect x='10' y='10' width='5' height='5'/>", std::string("width='100' height='100' ") + r.root));
      checkCornerAndNote(doc, r.x, r.y, r.note ? r.note : "");
    }
  }
  SUBCASE("vw and vh without a viewport size in the file are named") {
    const SvgDocument doc =
        SvgDocument::FromText(svgWith("<rect style='transform: translate(10vw, 0)' width='5' height='5'/>"));
    REQUIRE(doc.shapes.size() == 1);
    CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(0));
    REQUIRE(doc.leftOut.size() == 1);
    CHECK(doc.leftOut[0].find("(vw without a viewport size in the file is not read)") != std::string::npos);
  }
  SUBCASE("rem follows the root's font size, set in its style or a rule") {
    // The group's 40 px separates the two units: 2rem is 20 from the root's 10 px, while 1em is 40
    // from the group. A reader that took rem for em would give 80.
    for (const char* root : {"style='font-size: 10px'", "font-size='10'", "class='r'"}) {
      CAPTURE(root);
      const SvgDocument doc = SvgDocument::FromText(
          svgWith("<style>.r{font-size:10px}</style><g style='font-size: 40px'><rect style='transform: "
                  "translate(2rem, 1em)' width='5' height='5'/></g>",
                  std::string("width='100' height='100' ") + root));
      REQUIRE(doc.shapes.size() == 1);
      CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(20));
      CHECK(doc.shapes[0].paths[0].pts[1] == doctest::Approx(40));
    }
  }
  SUBCASE("the shared drawings: rem, vw, translate3d and upper case (400 x 300 px, viewBox 200 x 150)") {
    // The drawing is shown at twice its units, 400 px over 200, so a corner that moves from 40 to
    // 72 px has gone 16 user units, the length of 1rem.
    const struct {
      const char* name;
      double x, y;  // the rect's corner, from (40, 40) px
    } files[] = {
        {"svg_css_translate_rem.svg", 72, 40},
        {"svg_css_translate_vw.svg", 120, 40},
        {"svg_css_translate3d.svg", 60, 50},
        {"svg_css_translate_upper.svg", 60, 50},
    };
    for (const auto& f : files) {
      CAPTURE(f.name);
      const SvgDocument doc = SvgDocument::FromFile(std::string(TV_TEST_DATA_DIR) + "/svg/" + f.name);
      REQUIRE(doc.shapes.size() == 1);
      CHECK(doc.shapes[0].paths[0].pts[0] == doctest::Approx(f.x));
      CHECK(doc.shapes[0].paths[0].pts[1] == doctest::Approx(f.y));
      CHECK(doc.leftOut.empty());
    }
  }
}

TEST_CASE("SvgDocument: a DOCTYPE counts only in the prolog, never inside a comment") {
  SUBCASE("svg_doctype_in_comment.svg: the entity is not declared, and that is said") {
    const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_doctype_in_comment.svg");
    CHECK(doc.shapes.empty());  // its width is "&w;", no length
    REQUIRE(doc.leftOut.size() == 1);
    // The note names the entity, since an XML reader would stop at it, while here the rest of the
    // drawing is still read.
    CHECK(doc.leftOut[0] ==
          "The SVG file uses entities it does not declare (&w;): the values that hold them are not read, and XML "
          "readers refuse such a file.");
  }
  SUBCASE("a DOCTYPE after comments, a declaration and a byte order mark is read") {
    // The rect is 50 wide if the declaration of w was found; if not, its width is no length and it
    // draws nothing.
    const std::string body = "<svg xmlns='http://www.w3.org/2000/svg'><rect width='&w;' height='10'/></svg>";
    for (const std::string& prolog :
         {std::string("<!-- a drawing --><!DOCTYPE svg [<!ENTITY w '50'>]>"),
          std::string("<?xml version='1.0'?>\n<!-- <svg> <!DOCTYPE x> -->\n<?pi x?><!DOCTYPE svg [<!ENTITY w '50'>]>\n"),
          std::string("\xEF\xBB\xBF<!DOCTYPE svg [<!ENTITY w \"50\">]>")}) {
      CAPTURE(prolog);
      const SvgDocument doc = SvgDocument::FromText(prolog + body);
      REQUIRE(doc.shapes.size() == 1);
      checkBox(doc.shapes[0], 0, 50, 0, 10);
      CHECK(doc.leftOut.empty());
    }
  }
  SUBCASE("one inside a comment or after the root element is no declaration") {
    // One text has the commented DOCTYPE before the root and the other inside it. In both the
    // declaration of w must not count, so the width cannot be read.
    for (const std::string& text :
         {std::string("<!-- <!DOCTYPE svg [<!ENTITY w '50'>]> --><svg xmlns='http://www.w3.org/2000/svg'>"
                      "<rect width='&w;' height='10'/></svg>"),
          std::string("<svg xmlns='http://www.w3.org/2000/svg'><!-- <!DOCTYPE svg [<!ENTITY w '50'>]> -->"
                      "<rect width='&w;' height='10'/></svg>")}) {
      CAPTURE(text);
      const SvgDocument doc = SvgDocument::FromText(text);
      CHECK(doc.shapes.empty());
      CHECK(mentions(doc, "(&w;)"));
    }
  }
}

TEST_CASE("SvgDocument: lengths read alike wherever they stand, or named where they are not read") {
  // A drawing of 400 x 200 px with the same viewBox: a user unit is a pixel,
  // 1vw 4 px, 1vh 2 px, 1vmin 2 px, 1vmax 4 px; the root's font size (1rem)
  // is 16 px, and so is 1em of an element that sets none.
  const std::string root = "width='400' height='200' viewBox='0 0 400 200'";
  // A value as a note shows it, a long one cut short.
  const auto shown = [](const std::string& v) { return v.size() > 60 ? v.substr(0, 60) + "..." : v; };
  // calc() in calc() 32 deep is read; one more is named.
  std::string deepest = "1px", tooDeep;
  // Both strings must have their final value before the table below is built, since two of its
  // rows keep pointers into them.
  for (int i = 0; i < 32; ++i) deepest = "calc(" + deepest + ")";
  tooDeep = "calc(" + deepest + ")";
  // One table for all the places a length can stand, so that these cannot drift apart: the
  // subcases below put the same values into shapes, font sizes and origins. By number: clamp(5px,
  // 1vw, 3px) cuts 4 px to 3 and then raises it to 5, and calc((1vw + 2px) * 3) is (4 + 2) * 3 =
  // 18.
  const struct {
    const char* length;
    double x;           // what it reads as, along x (percentages of 400)
    const char* unread;  // valid, not read: what the note names; else null
  } lengths[] = {
      {"2rem", 32, nullptr},
      {"10vw", 40, nullptr},
      {"10vh", 20, nullptr},
      {"5vmin", 10, nullptr},
      {"5vmax", 20, nullptr},
      {"2REM", 32, nullptr},
      {"3Px", 3, nullptr},
      {"calc(10px + 1em)", 26, nullptr},
      {"calc(50% - 2rem)", 168, nullptr},
      {"calc( (1vw + 2px) * 3 )", 18, nullptr},
      {"calc(1in / 8)", 9, nullptr},
      {"CALC(4 * 2px)", 8, nullptr},
      {"min(10px, 2em)", 10, nullptr},
      {"max(10px, 2em, calc(1vw))", 32, nullptr},
      {"clamp(5px, 1vw, 3px)", 5, nullptr},  // the least wins over the most
      {"calc(12)", 12, nullptr},              // a number alone is in user units here
      {"2ch", 0, "the unit ch"},
      {"round(10.4px)", 0, "round()"},
      {"calc(1px + sin(1))", 0, "sin()"},
      {"calc(2px + 1lh)", 0, "the unit lh"},
      // Browsers read -webkit-calc() as calc().
      {"-webkit-calc(2px)", 2, nullptr},
      {"-WebKit-Calc(2px + 1px)", 3, nullptr},
      {deepest.c_str(), 1, nullptr},
      {tooDeep.c_str(), 0, "math nested more than 32 deep"},
      {"calc(1px / 0)", 0, "a length beyond range"},
      {"1e400px", 0, "a length beyond range"},
      {"-1e400mm", 0, "a length beyond range"},
      {"calc(infinity * 1px)", 0, "a length beyond range"},
      {"calc(-infinity * 1px)", 0, "a length beyond range"},
  };
  SUBCASE("a rect's x and width, a circle's centre and radius, a line's end and a nested svg's place") {
    for (const auto& l : lengths) {
      const std::string v = l.length;
      CAPTURE(v);
      // Six elements, each with the value in one attribute, so that a note or a box can be traced
      // to the place it came from.
      const SvgDocument doc = SvgDocument::FromText(
          svgWith("<rect x='" + v + "' y='0' width='10' height='10'/><rect x='100' y='0' width='" + v +
                      "' height='10'/><circle cx='" + v + "' cy='50' r='5'/><circle cx='200' cy='50' r='" + v +
                      "'/><line x1='0' y1='100' x2='" + v + "' y2='100'/><svg x='" + v +
                      "' y='150' overflow='visible'><rect width='10' height='10'/></svg>",
                  root));
      if (l.unread) {
        // An attribute that is valid but not read takes its whole element out; drawing it with a
        // default in its place would put a wrong shape into the model without a word.
        CHECK(doc.shapes.empty());
        const std::string why = " \"" + shown(v) + "\" is not a length this program reads.";
        // In document order. The nested svg is number 2 because the root is number 1.
        const std::vector<std::string> notes = {
            "<rect> number 1 was left out: its x" + why,      "<rect> number 2 was left out: its width" + why,
            "<circle> number 1 was left out: its cx" + why,   "<circle> number 2 was left out: its r" + why,
            "<line> number 1 was left out: its x2" + why,     "<svg> number 2 was left out: its x" + why};
        CHECK(doc.leftOut == notes);
        continue;
      }
      CHECK(doc.leftOut.empty());
      REQUIRE(doc.shapes.size() == 6);
      checkBox(doc.shapes[0], l.x, l.x + 10, 0, 10);
      checkBox(doc.shapes[1], 100, 100 + l.x, 0, 10);
      checkBox(doc.shapes[2], l.x - 5, l.x + 5, 45, 55);
      // The radius: a percentage of the diagonal over the square root of 2.
      const double r = v == "calc(50% - 2rem)" ? std::sqrt((400.0 * 400 + 200 * 200) / 2) / 2 - 32 : l.x;
      // For the row with a percentage, the base is the square root of (400 * 400 + 200 * 200) / 2,
      // about 316.2, so 50% less 2rem is about 126.1 and not the 168 it is along x.
      checkBox(doc.shapes[3], 200 - r, 200 + r, 50 - r, 50 + r);
      checkBox(doc.shapes[4], 0, l.x, 100, 100);
      checkBox(doc.shapes[5], l.x, l.x + 10, 150, 160);
    }
  }
  SUBCASE("a font size, in the style, a rule or the attribute, sets 1em") {
    for (const auto& l : lengths) {
      const std::string v = l.length;
      CAPTURE(v);
      if (v == "calc(12)") continue;  // checked below: a number alone is a size in pixels
      // Percentages of a font size are of the parent's (16 px): 50% - 2rem is -24 px, not valid.
      if (v.find('%') != std::string::npos) continue;
      // The value is tried as CSS and as an attribute; the two are expected to give the same size
      // and the same note.
      for (const std::string& where : {"style='font-size: " + v + "'", "font-size='" + v + "'"}) {
        CAPTURE(where);
        const SvgDocument doc = SvgDocument::FromText(
            svgWith("<g " + where + "><rect width='1' height='1' style='transform: translate(1em, 0)'/></g>", root));
        REQUIRE(doc.shapes.size() == 1);
        // The shift of 1em makes the font size visible as the rect's x. Where the value is not
        // read, the parent's 16 px stay in force.
        const double em = l.unread ? 16 : l.x;
        checkBox(doc.shapes[0], em, em + 1, 0, 1);
        if (!l.unread) {
          CHECK(doc.leftOut.empty());
        } else {
          REQUIRE(doc.leftOut.size() == 1);
          CHECK(doc.leftOut[0] == "The font-size \"" + shown(v) + "\" of <g> number 1 was not applied (" + l.unread +
                                      " is not read): its lengths in em and ex follow its parent's font size.");
        }
      }
    }
    // Percentages and em in a font size refer to the parent's 16 px: 150% is 24, 50% + 2px is 10
    // and 2em is 32. A negative size or an unknown unit is dropped, which leaves 16 and no note.
    const struct {
      const char* size;
      double em;
    } sizes[] = {{"150%", 24}, {"calc(50% + 2px)", 10}, {"2em", 32}, {"calc(12)", 12}, {"-2px", 16}, {"1foo", 16}};
    for (const auto& s : sizes) {
      CAPTURE(s.size);
      const SvgDocument doc = SvgDocument::FromText(svgWith(
          std::string("<g style='font-size: ") + s.size +
              "'><rect width='1' height='1' style='transform: translate(1em, 0)'/></g>",
          root));
      REQUIRE(doc.shapes.size() == 1);
      checkBox(doc.shapes[0], s.em, s.em + 1, 0, 1);
      CHECK(doc.leftOut.empty());
    }
  }
  SUBCASE("transform-origin, in the attribute and the style") {
    for (const auto& l : lengths) {
      const std::string v = l.length;
      CAPTURE(v);
      // The second value is 0px in the style and a bare 0 in the attribute, a valid form in either
      // place, so the first value alone decides the outcome.
      for (const std::string& where : {"style='transform-origin: " + v + " 0px'", "transform-origin='" + v + " 0'"}) {
        CAPTURE(where);
        if (v == "calc(12)" && where[0] == 's') continue;  // CSS takes a bare number only when 0
        // A rect at 80..120 turned a quarter about (x, 0).
        const SvgDocument doc = SvgDocument::FromText(
            svgWith("<rect x='80' y='80' width='40' height='40' transform='rotate(90)' " + where + "/>", root));
        REQUIRE(doc.shapes.size() == 1);
        const double ox = l.unread ? 0 : l.x;
        // A quarter turn about (ox, 0) takes (x, y) to (ox - y, x - ox): for 2rem, an origin at
        // 32, the box is x -88 to -48 and y 48 to 88.
        checkBox(doc.shapes[0], ox - 120, ox - 80, 80 - ox, 120 - ox);
        if (!l.unread) {
          CHECK(doc.leftOut.empty());
        } else {
          REQUIRE(doc.leftOut.size() == 1);
          CHECK(doc.leftOut[0].find("of <rect> number 1 was not applied (" + std::string(l.unread) +
                                    " is not read): it turns about the origin of its user space.") !=
                std::string::npos);
        }
      }
    }
  }
  SUBCASE("not valid: left aside as renderers leave it, without a note") {
    // These break the grammar or the types of CSS math: a sum without spaces round its sign, a
    // length added to a number, a product or a quotient of two lengths, a missing bracket or
    // argument, an unknown unit or function.
    for (const char* v : {"calc(1px+2px)", "calc(1px + 2)", "calc(2px * 2px)", "calc(2px / 1px)", "calc(1px",
                          "calc()", "1foo", "min()", "clamp(1px, 2px)", "wobble(1px)", "calc(1px)2px"}) {
      CAPTURE(v);
      const SvgDocument doc = SvgDocument::FromText(svgWith(
          std::string("<rect x='") + v + "' width='10' height='10' transform='rotate(90)' transform-origin='" + v +
              " 0'/><g font-size='" + v + "'><rect y='20' width='1' height='1' style='transform: translate(1em, 0)'/></g>",
          root));
      CHECK(doc.leftOut.empty());
      REQUIRE(doc.shapes.size() == 2);
      // The x falls back to 0 and so does the origin, so a rect at 0 to 10 turns about (0, 0) into
      // x -10 to 0. If either had taken a value from the text, the box would be elsewhere.
      checkBox(doc.shapes[0], -10, 0, 0, 10);
      // 1em is still 16 px: the group's font size was dropped as well.
      checkBox(doc.shapes[1], 16, 17, 20, 21);
    }
  }
  SUBCASE("a deep nesting of parentheses is named, not read, and takes no deep stack") {
    std::string deep = "calc(";
    // A reader that called itself once for each parenthesis would need 100000 stack frames here,
    // so the limit on depth has to act before the nesting is followed.
    for (int i = 0; i < 100000; ++i) deep += "(";
    deep += "1px";
    for (int i = 0; i < 100000; ++i) deep += ")";
    deep += ")";
    const SvgDocument doc = SvgDocument::FromText(svgWith("<rect x='" + deep + "' width='10' height='10'/>", root));
    CHECK(doc.shapes.empty());
    REQUIRE(doc.leftOut.size() == 1);
    // The note keeps 60 characters of the value: the five of "calc(" and 55 parentheses.
    CHECK(doc.leftOut[0] == "<rect> number 1 was left out: its x \"calc(" + std::string(55, '(') +
                                "...\" is not a length this program reads.");
  }
  SUBCASE("the root's size in a form not read is named, and taken as not given") {
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<rect width='10' height='10'/>", "width='round(40px)' height='calc(20px + 1em)' viewBox='0 0 100 50'"));
    // The height is 20 + 16 = 36 px, and the viewBox is twice as wide as it is high.
    CHECK(doc.width == doctest::Approx(72));  // from the height and the viewBox's shape
    CHECK(doc.height == doctest::Approx(36));
    REQUIRE(doc.leftOut.size() == 1);
    CHECK(doc.leftOut[0] == "The size of <svg> number 1 was not read: its width \"round(40px)\" is not a length this "
                            "program reads, and is taken as not given.");
  }
  SUBCASE("a root's font size in vw is of the viewport its size makes") {
    // 2vw of the root's 400 px is 8 px, and both units see it: 1em moves the rect across and 1rem
    // down. The viewport's size has to be known before the root's font size is worked out.
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<rect width='1' height='1' style='transform: translate(1em, 1rem)'/>", root + " font-size='2vw'"));
    CHECK(doc.leftOut.empty());
    REQUIRE(doc.shapes.size() == 1);
    checkBox(doc.shapes[0], 8, 9, 8, 9);
  }
  SUBCASE("a percentage of a size the file does not give is taken as not given, as before, without a note") {
    const SvgDocument doc = SvgDocument::FromText(
        svgWith("<rect x='10%' y='5' width='10' height='10'/><svg x='5' width='50%' overflow='visible'>"
                "<rect width='1' height='1'/></svg>",
                "width='100%' height='100%'"));
    CHECK(doc.leftOut.empty());
    REQUIRE(doc.shapes.size() == 2);
    // 10% of an unknown width counts as no x at all, so the rect starts at 0 and keeps its other
    // values.
    checkBox(doc.shapes[0], 0, 10, 5, 15);
    checkBox(doc.shapes[1], 5, 6, 0, 1);
  }
  SUBCASE("the shared drawings: 5vmin, 2rem and a font size of 2rem (60 x 40 mm, viewBox 0 0 120 80)") {
    const double mm = 72 / 25.4;  // pixels
    const double unit = 0.5 * mm;  // a user unit: half a millimetre
    {
      const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_rect_width_vmin_vanishes.svg");
      // 1vmin is a hundredth of the viewport's 40 mm, in CSS pixels taken as user units.
      const double vmin = 40 * mm / 100;
      REQUIRE(doc.shapes.size() == 1);
      CHECK(doc.leftOut.empty());
      // 5vmin is a width of about 5.67 user units, which the viewBox then scales by half a
      // millimetre like every other length in the drawing.
      checkBox(doc.shapes[0], 10 * unit, (10 + 5 * vmin) * unit, 10 * unit, 12 * unit);
    }
    {
      const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_rect_x_rem_read_as_0.svg");
      REQUIRE(doc.shapes.size() == 1);
      CHECK(doc.leftOut.empty());
      checkBox(doc.shapes[0], 32 * unit, 34 * unit, 10 * unit, 12 * unit);  // x at 16 mm
    }
    {
      const SvgDocument doc = SvgDocument::FromFile(kRendererData + "svg_font_size_rem_ignored.svg");
      REQUIRE(doc.shapes.size() == 1);
      CHECK(doc.leftOut.empty());
      // The wrong place in the remark is 8 mm to the left: the 16 user units between a font size
      // of 2rem and the default, at half a millimetre each.
      checkBox(doc.shapes[0], 30.5 * mm, 31.5 * mm, 9.5 * mm, 10.5 * mm);  // the middle at 31 mm, not 23 mm
    }
  }
}
