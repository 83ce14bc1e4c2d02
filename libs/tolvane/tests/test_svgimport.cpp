#include <doctest/doctest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tolvane/SvgDocument.h"
#include "tolvane/SvgImport.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"

namespace {

// A drawing written to a temporary file for the life of the object.
class TempSvg {
public:
  explicit TempSvg(const std::string& text) {
    static int counter = 0;
    m_path = std::filesystem::temp_directory_path() /
             ("tolvane_svgimport_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".svg");
    std::ofstream(m_path, std::ios::binary) << text;
  }
  ~TempSvg() { std::filesystem::remove(m_path); }
  std::string Path() const { return m_path.string(); }

private:
  std::filesystem::path m_path;
};

std::string svgWith(const std::string& body, const std::string& rootAttributes = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + body + "</svg>";
}

// Runs the import with the standard output captured.
struct ImportRun {
  bool result = false;
  std::string output;
};
ImportRun importCapturing(const std::string& path, std::vector<CPolyline>& closed,
                          std::vector<CPolyline>& open) {
  ImportRun run;
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  REQUIRE(capture != nullptr);
  const int saved = ::dup(::fileno(stdout));
  ::dup2(::fileno(capture), ::fileno(stdout));
  run.result = importSvgFile(path.c_str(), closed, open);
  std::fflush(stdout);
  ::dup2(saved, ::fileno(stdout));
  ::close(saved);
  std::rewind(capture);
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) run.output.append(buffer, n);
  std::fclose(capture);
  return run;
}

void checkPolyline(const CPolyline& p, const std::vector<Point>& expected) {
  REQUIRE(p.Size() == static_cast<int>(expected.size()));
  for (int i = 0; i < p.Size(); ++i) {
    INFO("point " << i);
    CHECK(p[i].x == doctest::Approx(expected[static_cast<size_t>(i)].x));
    CHECK(p[i].y == doctest::Approx(expected[static_cast<size_t>(i)].y));
    CHECK(p[i].z == 0.0);
  }
}

}  // namespace

TEST_CASE("importSvgFile: outlines in inches, closed and open apart") {
  std::vector<CPolyline> closed, open;

  SUBCASE("a rectangle of 72 x 36 user units is a closed 1 x 0.5 inch outline") {
    for (const char* body : {"<rect x='0' y='0' width='72' height='36'/>",
                             "<path d='M0 0 H72 V36 H0 Z'/>"}) {
      INFO(body);
      closed.clear();
      TempSvg file(svgWith(body));
      REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
      REQUIRE(closed.size() == 1);
      // The closing segment ends on the start and the closed flag adds it once
      // more; turned over in y within its own box, the rectangle starts at the
      // top left corner as the file draws it.
      checkPolyline(closed[0], {{0, 0.5, 0}, {1, 0.5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0.5, 0}, {0, 0.5, 0}});
      CHECK(open.empty());
    }
  }
  SUBCASE("an open straight path") {
    TempSvg file(svgWith("<path d='M0 0 L72 0'/>"));
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    CHECK(closed.empty());
    REQUIRE(open.size() == 1);
    checkPolyline(open[0], {{0, 0, 0}, {1, 0, 0}});
  }
  SUBCASE("units and viewBox reach the inches") {
    TempSvg file(svgWith("<rect width='254' height='127'/>",
                         "width='25.4mm' height='12.7mm' viewBox='0 0 254 127'"));
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    REQUIRE(closed.size() == 1);
    checkPolyline(closed[0], {{0, 0.5, 0}, {1, 0.5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0.5, 0}, {0, 0.5, 0}});
  }
  SUBCASE("curves are flattened within the tolerance") {
    TempSvg file(svgWith("<circle cx='36' cy='36' r='36'/>"));
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    REQUIRE(closed.size() == 1);
    const CPolyline& c = closed[0];
    CHECK(c.Size() > 40);
    CHECK(c.GetFirst().IsExactlyEqual(c.GetLast()));
    // Vertices on the circle (cubic error ~ 3e-4 of the radius); chords within 0.01 units.
    for (int i = 0; i < c.Size(); ++i) {
      CHECK(std::fabs(c[i].DistanceXY(Point(0.5, 0.5, 0)) - 0.5) < 2e-4);
      if (i > 0) {
        const Point mid = (c[i] + c[i - 1]) * 0.5;
        CHECK(0.5 - mid.DistanceXY(Point(0.5, 0.5, 0)) < 0.01 / 72 + 2e-4);
      }
    }
  }
  SUBCASE("duplicate closed outlines are removed, open paths are not") {
    TempSvg file(svgWith("<rect width='72' height='72'/><path d='M0 0 H72 V72 H0 Z'/>"
                         "<line x2='72'/><line x2='72'/><circle r='10'/>"));
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    CHECK(closed.size() == 2);  // the square once, then the circle
    CHECK(closed[1].GetBounds().GetSize().x == doctest::Approx(20.0 / 72).epsilon(1e-3));
    CHECK(open.size() == 2);
  }
  SUBCASE("a drawing of open paths only") {
    TempSvg file(svgWith("<polyline fill='none' points='0 0 10 10 20 0'/>"));
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    CHECK(closed.empty());
    CHECK(open.size() == 1);
  }
  SUBCASE("a drawing without paths") {
    TempSvg file(svgWith("<text>nothing</text>"));
    CHECK(importSvgFile(file.Path().c_str(), closed, open));
    CHECK(closed.empty());
    CHECK(open.empty());
  }
}

TEST_CASE("importSvgFile: the drawing reads as a viewer shows it") {
  // An L whose foot is at the bottom of the page and points right, 18 units
  // thick, in a drawing moved away from the origin, with an open stroke along
  // the top of the page. SVG's y runs down the page: the foot must come in at
  // the low y, and the whole keeps the box the file gives it.
  TempSvg file(svgWith("<g transform='translate(36 144)'>"
                       "<path d='M0 0 V72 H54 V54 H18 V0 Z'/><path d='M0 -36 H54'/></g>"));
  std::vector<CPolyline> closed, open;
  REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
  REQUIRE(closed.size() == 1);
  REQUIRE(open.size() == 1);
  const Box3 box = closed[0].GetBounds();
  CHECK(box.min.x == doctest::Approx(0.5));
  CHECK(box.max.x == doctest::Approx(1.25));
  // The drawing spans y 108 .. 216 in the file (1.5 .. 3 inches): the L now
  // lies at its bottom (1.5 .. 2.5) and the stroke at its top (3).
  CHECK(box.min.y == doctest::Approx(1.5));
  CHECK(box.max.y == doctest::Approx(2.5));
  for (const Point& p : open[0].m_points) CHECK(p.y == doctest::Approx(3.0));
  // The foot's far corners (x = 1.25) lie at the bottom of the L, the stem's top
  // (only x < 0.75) at its top.
  for (const Point& p : closed[0].m_points) {
    if (p.x > 1.2) CHECK(p.y <= 1.75 + 1e-9);
    if (p.y > 2.4) CHECK(p.x <= 0.75 + 1e-9);
  }
}

TEST_CASE("importSvgFile: files that cannot be read") {
  TempSvg empty("");
  TempSvg notXml("%PDF-1.4 this is not a drawing");
  TempSvg truncated("<svg><rect width='10' height='10'/><g>");
  TempSvg notSvg("<html/>");
  for (const std::string& path :
       {std::string("/nonexistent/drawing.svg"), empty.Path(), notXml.Path(), truncated.Path(),
        notSvg.Path()}) {
    INFO(path);
    std::vector<CPolyline> closed(1), open(2);
    closed[0].Add(1, 2, 3);
    const ImportRun run = importCapturing(path, closed, open);
    CHECK_FALSE(run.result);
    // The reason goes to the log, which may share the standard output.
    const std::string message = "Could not open SVG image.\n";
    REQUIRE(run.output.size() >= message.size());
    CHECK(run.output.substr(run.output.size() - message.size()) == message);
    // Both lists untouched.
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 1);
    CHECK(open.size() == 2);
  }
}

TEST_CASE("flattenCubicPath and flattenCubicBezier") {
  SUBCASE("straight segments give their end points only") {
    const float pts[] = {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3};
    CPolyline p;
    flattenCubicPath(p, pts, 7, false, 0.01f);
    checkPolyline(p, {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}});
    flattenCubicPath(p, pts, 7, true, 0.01f);  // appends to what is there
    CHECK(p.Size() == 7);
    CHECK(p.GetLast().IsExactlyEqual(Point(0, 0, 0)));
  }
  SUBCASE("incomplete point lists never read past their end") {
    const float pts[] = {5, 6, 1, 1, 2, 2};
    CPolyline p;
    flattenCubicPath(p, pts, 3, true, 0.01f);
    checkPolyline(p, {{5, 6, 0}, {5, 6, 0}});
    p.Clear();
    flattenCubicPath(p, pts, 0, true, 0.01f);
    CHECK(p.Size() == 0);
  }
  SUBCASE("a curve within the tolerance") {
    // Quarter circle of radius 100 as one cubic.
    const float k = 55.228474983f;
    CPolyline p;
    p.Add(100, 0, 0);
    flattenCubicBezier(p, 100, 0, 100, k, k, 100, 0, 100, 0.01f, 0);
    CHECK(p.Size() > 8);
    CHECK(p.GetLast().IsExactlyEqual(Point(0, 100, 0)));
    for (int i = 1; i < p.Size(); ++i) {
      CHECK(std::fabs(p[i].DistanceXY(Point(0, 0, 0)) - 100) < 0.03);  // cubic error 0.027
      const Point mid = (p[i] + p[i - 1]) * 0.5;
      CHECK(100 - mid.DistanceXY(Point(0, 0, 0)) < 0.01 + 0.03);
    }
  }
  SUBCASE("a curve too large for 12 halvings keeps its end point") {
    CPolyline p;
    flattenCubicBezier(p, 0, 0, 1e7f, 1e7f, -1e7f, 1e7f, 5, 0, 0.01f, 0);
    REQUIRE(p.Size() > 0);
    CHECK(p.Size() <= 8192);
    CHECK(p.GetLast().IsExactlyEqual(Point(5, 0, 0)));
  }
}

TEST_CASE("segmentDistanceSquared") {
  struct Case {
    float x, y, px, py, qx, qy, expected;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 2, 0, 1},    // above the middle
      {-3, 4, 0, 0, 2, 0, 25},  // before the start: to the start
      {5, 4, 0, 0, 2, 0, 25},   // past the end: to the end
      {3, 4, 0, 0, 0, 0, 25},   // a point segment
      {1, 0, 0, 0, 2, 0, 0},
  };
  for (const Case& c : cases)
    CHECK(segmentDistanceSquared(c.x, c.y, c.px, c.py, c.qx, c.qy) == doctest::Approx(c.expected));
}

TEST_CASE("removeCoincidentPolylines") {
  auto square = [](double size, double shift) {
    CPolyline p;
    for (const auto& xy : {std::pair{0.0, 0.0}, {size, 0.0}, {size, size}, {0.0, size}, {0.0, 0.0}})
      p.Add(xy.first + shift, xy.second, 0);
    return p;
  };
  std::vector<CPolyline> list = {square(1, 0), square(2, 0), square(1, 0.019), square(1, 0.021),
                                 square(2, 0)};
  CHECK(removeCoincidentPolylines(list, 0.02f));
  REQUIRE(list.size() == 3);
  CHECK(list[0].GetBounds().GetSize().x == doctest::Approx(1));
  CHECK(list[1].GetBounds().GetSize().x == doctest::Approx(2));
  CHECK(list[2].GetFirst().x == doctest::Approx(0.021));
}

namespace {

// An exact closed curve of a drawing, in millimetres as the file places it
// (y down the page), sampled densely enough that its chords are exact to 1e-5 mm.
CPolyline exactEllipse(double cx, double cy, double rx, double ry) {
  CPolyline p;
  for (int i = 0; i <= 4000; ++i) {
    const double a = 2 * 3.14159265358979323846 * i / 4000;
    p.Add(cx + rx * std::cos(a), cy + ry * std::sin(a), 0);
  }
  return p;
}
CPolyline exactRect(double x, double y, double w, double h) {
  CPolyline p;
  for (const auto& xy : {std::pair{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}})
    p.Add(xy.first, xy.second, 0);
  return p;
}

// How far apart two loops run: the largest distance from a point of either
// (its vertices and eight points along each segment) to the other.
double loopsApart(const CPolyline& a, const CPolyline& b) {
  const auto farthest = [](const CPolyline& from, const CPolyline& to) {
    double d = 0;
    for (int i = 0; i < from.Size(); ++i) {
      d = std::max(d, to.DistanceXY(from[i]));
      if (i == 0) continue;
      for (int k = 1; k < 8; ++k) d = std::max(d, to.DistanceXY(from[i - 1] + (from[i] - from[i - 1]) * (k / 8.0)));
    }
    return d;
  };
  return std::max(farthest(a, b), farthest(b, a));
}

// Reads a drawing sized in millimetres and checks that its closed outlines are
// the exact curves, one outline each, within `tolerance` mm. The curves are
// given as the file places them; the import turns the drawing over within its
// extents.
void checkReadAs(const std::string& svg, const std::vector<CPolyline>& exact, double tolerance) {
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (const CPolyline& p : exact)
    for (const Point& q : p.m_points) {
      low = std::min(low, q.y);
      high = std::max(high, q.y);
    }
  TempSvg file(svg);
  std::vector<CPolyline> closed, open;
  REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
  for (CPolyline& p : closed) {
    p *= 25.4;
    for (Point& q : p.m_points) q.y = low + high - q.y;
  }
  CHECK(closed.size() == exact.size());
  for (size_t i = 0; i < exact.size(); ++i) {
    CAPTURE(i);
    int matches = 0;
    double nearest = HUGE_VAL;
    for (const CPolyline& p : closed) {
      const double d = loopsApart(p, exact[i]);
      nearest = std::min(nearest, d);
      if (d < tolerance) ++matches;
    }
    CAPTURE(nearest);
    CHECK(matches == 1);
  }
}

}  // namespace

TEST_CASE("importSvgFile: thin rings, counters and frames are kept; only repeats go") {
  // Within the flattening (0.01 px, 0.0035 mm at 72 px to the inch) and the
  // cubics' own error on quarter arcs (2.7e-4 of the radius, 0.0027 mm at 10 mm).
  const double tol = 0.0075;
  SUBCASE("two rings of radius 5 mm with walls of 0.4 and 0.6 mm: four circles") {
    checkReadAs(
        "<svg xmlns='http://www.w3.org/2000/svg' width='30mm' height='15mm' viewBox='0 0 30 15'>"
        "<path fill-rule='evenodd' d='M2,7.5 a5,5 0 1,0 10,0 a5,5 0 1,0 -10,0 z "
        "M2.4,7.5 a4.6,4.6 0 1,0 9.2,0 a4.6,4.6 0 1,0 -9.2,0 z'/>"
        "<path fill-rule='evenodd' d='M17,7.5 a5,5 0 1,0 10,0 a5,5 0 1,0 -10,0 z "
        "M17.6,7.5 a4.4,4.4 0 1,0 8.8,0 a4.4,4.4 0 1,0 -8.8,0 z'/></svg>",
        {exactEllipse(7, 7.5, 5, 5), exactEllipse(7, 7.5, 4.6, 4.6), exactEllipse(22, 7.5, 5, 5),
         exactEllipse(22, 7.5, 4.4, 4.4)},
        tol);
  }
  SUBCASE("a letter o 2.8 mm high with a 0.4 mm stroke keeps its counter") {
    checkReadAs(
        "<svg xmlns='http://www.w3.org/2000/svg' width='20mm' height='20mm' viewBox='0 0 20 20'>"
        "<path d='M5,10 a1,1.4 0 1,0 2,0 a1,1.4 0 1,0 -2,0 z "
        "m0.4,0 a0.6,1 0 1,1 1.2,0 a0.6,1 0 1,1 -1.2,0 z'/></svg>",
        {exactEllipse(6, 10, 1, 1.4), exactEllipse(6, 10, 0.6, 1)}, tol);
  }
  SUBCASE("a frame drawn after a bar through its corners, and before it") {
    for (const bool barFirst : {true, false}) {
      CAPTURE(barFirst);
      const std::string bar = "<rect x='48' y='0' width='4' height='50'/>";
      const std::string frame = "<rect x='0' y='0' width='100' height='50' fill='none' stroke='black'/>";
      checkReadAs("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' "
                  "viewBox='0 0 100 50'>" +
                      (barFirst ? bar + frame : frame + bar) + "</svg>",
                  {exactRect(48, 0, 4, 50), exactRect(0, 0, 100, 50)}, tol);
    }
  }
  SUBCASE("a loop drawn again, either way round and from another corner, is one outline") {
    checkReadAs("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' "
                "viewBox='0 0 100 50'>"
                "<rect x='10' y='10' width='30' height='20'/><path d='M40 30 V10 H10 V30 Z'/>"
                "<path d='M10 30 H40 V10 H10 Z'/><rect x='10' y='10' width='30' height='20'/>"
                "<circle cx='70' cy='25' r='10'/><path d='M80 25 A10 10 0 0 0 70 15 "
                "A10 10 0 0 0 60 25 A10 10 0 0 0 70 35 A10 10 0 0 0 80 25 Z'/></svg>",
                {exactRect(10, 10, 30, 20), exactEllipse(70, 25, 10, 10)}, tol);
  }
  SUBCASE("loops that share every vertex but not their course are not repeats") {
    // A square, its corners again as a bow tie, and the square with its top edge
    // run twice (out and back): each point of each lies on the square.
    checkReadAs("<svg xmlns='http://www.w3.org/2000/svg' width='50mm' height='50mm' "
                "viewBox='0 0 50 50'>"
                "<path d='M0 0 H40 V40 H0 Z'/><path d='M0 0 L40 40 H0 L40 0 Z'/></svg>",
                {exactRect(0, 0, 40, 40), [] {
                   CPolyline p;
                   for (const auto& xy : {std::pair{0.0, 0.0}, {40.0, 40.0}, {0.0, 40.0}, {40.0, 0.0}, {0.0, 0.0}})
                     p.Add(xy.first, xy.second, 0);
                   return p;
                 }()},
                tol);
  }
  SUBCASE("a copy moved by a little more than the flattening is kept") {
    checkReadAs("<svg xmlns='http://www.w3.org/2000/svg' width='50mm' height='50mm' "
                "viewBox='0 0 50 50'>"
                "<rect x='0' y='0' width='40' height='40'/><rect x='0.02' y='0' width='40' height='40'/></svg>",
                {exactRect(0, 0, 40, 40), exactRect(0.02, 0, 40, 40)}, tol);
  }
}

TEST_CASE("importSvgFile: nested svg, links, switches and the root's transform come in as shown") {
  const double tol = 0.0035;  // the flattening; these are straight
  const std::string root = "<svg xmlns='http://www.w3.org/2000/svg' width='200mm' height='150mm' "
                           "viewBox='0 0 200 150' style='fill:black;stroke:none'";
  SUBCASE("a square inside a nested svg with its own viewBox: 48 x 48 mm from (56, 26)") {
    checkReadAs(root + "><rect x='5' y='5' width='20' height='20'/><svg x='50' y='20' width='60' "
                       "height='60' viewBox='0 0 10 10'><rect x='1' y='1' width='8' height='8'/></svg></svg>",
                {exactRect(5, 5, 20, 20), exactRect(56, 26, 48, 48)}, tol);
  }
  SUBCASE("squares inside a link and a switch, and one plain") {
    checkReadAs(root + "><a href='x'><rect x='10' y='10' width='30' height='30'/></a><switch><rect "
                       "x='60' y='10' width='30' height='30'/></switch><rect x='110' y='10' "
                       "width='30' height='30'/></svg>",
                {exactRect(10, 10, 30, 30), exactRect(60, 10, 30, 30), exactRect(110, 10, 30, 30)}, tol);
  }
  SUBCASE("a rectangle under the root's rotate(10), turned about the middle of the page") {
    const double a = 10 * 3.14159265358979323846 / 180;
    CPolyline turned;
    for (const auto& xy : {std::pair{50.0, 50.0}, {110.0, 50.0}, {110.0, 80.0}, {50.0, 80.0}, {50.0, 50.0}}) {
      const double dx = xy.first - 100, dy = xy.second - 75;
      turned.Add(100 + dx * std::cos(a) - dy * std::sin(a), 75 + dx * std::sin(a) + dy * std::cos(a), 0);
    }
    checkReadAs(root + " transform='rotate(10)'><rect x='50' y='50' width='60' height='30'/></svg>",
                {turned}, tol);
  }
  SUBCASE("what is still left out is named in the report") {
    TempSvg file(root + "><text>A</text><rect width='5' height='5'/></svg>");
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open, &report));
    CHECK(closed.size() == 1);
    CHECK(report.leftOut ==
          std::vector<std::string>{"<text> number 1 was left out: text is not read (convert it to paths first)."});
  }
}

TEST_CASE("importSvgFile: a compressed drawing is refused, saying so") {
  TempSvg file(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\x2e\x4b", 14));
  std::vector<CPolyline> closed, open;
  SvgImportReport report;
  CHECK_FALSE(importSvgFile(file.Path().c_str(), closed, open, &report));
  CHECK(report.error ==
        "The SVG file is compressed (gzip, as .svgz files are); uncompress it to a plain .svg file first.");
}

TEST_CASE("flattening bounds the whole curve, not only its middle") {
  // A symmetric S: its midpoint lies on the chord, yet it bulges 28 units off it.
  CPolyline p;
  p.Add(0, 0, 0);
  flattenCubicBezier(p, 0, 0, 100, 100, 0, -100, 100, 0, 0.01f, 0);
  REQUIRE(p.Size() > 2);
  CHECK(p.GetLast().IsExactlyEqual(Point(100, 0, 0)));
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0, u = 1 - t;
    const double x = 3 * u * u * t * 100 + 3 * u * t * t * 0 + t * t * t * 100;
    const double y = 3 * u * u * t * 100 + 3 * u * t * t * -100;
    CHECK(p.DistanceXY(Point(x, y, 0)) < 0.011);
  }
}

TEST_CASE("coincident outlines of many points are removed without comparing every pair of points") {
  // Sixty copies of one outline of three curves too large to flatten finely:
  // more than 10,000 points each. A copy shifted by one unit stays.
  const std::string d = "M0 0 C 1e5 1e5 -1e5 1e5 5 0 C 1e5 -1e5 -1e5 -1e5 10 0 "
                        "C 1e5 1e5 -1e5 1e5 15 0 Z";
  std::string body;
  for (int i = 0; i < 60; ++i) body += "<path d='" + d + "'/>";
  body += "<path transform='translate(72 0)' d='" + d + "'/>";
  TempSvg file(svgWith(body));
  std::vector<CPolyline> closed, open;
  REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
  REQUIRE(closed.size() == 2);
  CHECK(closed[0].Size() > 10000);
  CHECK(closed[1].GetBounds().min.x > closed[0].GetBounds().min.x + 0.5);
}

TEST_CASE("importSvgFile: a filled path encloses its area without a close command") {
  // A triangle without "Z": an outline when filled (SVG's default fill is
  // black), closed from its last point to its first as a viewer fills it.
  const std::string open = "d='M0 0 L72 36 L0 72'";
  struct Case {
    std::string body;
    size_t closed, open;
  } cases[] = {
      {"<path " + open + "/>", 1, 0},
      {"<path fill='#1a1a1a' " + open + "/>", 1, 0},
      {"<path style='stroke:red;fill:url(#g)' " + open + "/>", 1, 0},
      {"<path fill='none' " + open + "/>", 0, 1},
      {"<path fill='red' style='fill: none !important' " + open + "/>", 0, 1},
      {"<g fill='none'><g><path " + open + "/></g></g>", 0, 1},
      {"<g fill='none'><path fill='inherit' " + open + "/><path fill='#000' " + open + "/></g>", 1, 1},
      {"<style>/* editor */ .s{fill:none;stroke:#000} @media print{path{fill:red}}</style>"
       "<path class='s' " + open + "/>", 0, 1},
      // path.f (an element and a class) outweighs .s (a class alone).
      {"<defs><style><![CDATA[ path.f, #x { fill: #333 } .s { fill: none } ]]></style></defs>"
       "<path class='s f' " + open + "/><path id='x' class='s' transform='translate(99 0)' " + open + "/>",
       2, 0},
      {"<polyline points='0 0 72 36 0 72'/>", 1, 0},
      {"<path d='M0 0 H72 V72 M100 0 h72 v72'/>", 2, 0},  // each subpath on its own
      // Nothing enclosed: lines and a flat curve stay open whatever their fill.
      {"<path d='M0 0 L36 36 L72 72'/>", 0, 1},
      {"<path transform='rotate(30)' d='M0 0 C24 0 48 0 72 0 L12 0'/>", 0, 1},
      {"<line x2='72' y2='72'/>", 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.body);
    TempSvg file(svgWith(c.body));
    std::vector<CPolyline> closed, openPaths;
    REQUIRE(importSvgFile(file.Path().c_str(), closed, openPaths));
    CHECK(closed.size() == c.closed);
    CHECK(openPaths.size() == c.open);
  }
  // The filled triangle comes in as the same triangle closed by "Z".
  TempSvg filled(svgWith("<path " + open + "/>"));
  TempSvg closedByZ(svgWith("<path d='M0 0 L72 36 L0 72 Z'/>"));
  std::vector<CPolyline> a, b, rest;
  REQUIRE(importSvgFile(filled.Path().c_str(), a, rest));
  REQUIRE(importSvgFile(closedByZ.Path().c_str(), b, rest));
  REQUIRE(a.size() == 1);
  REQUIRE(b.size() == 1);
  checkPolyline(a[0], b[0].m_points);
  checkPolyline(a[0], {{0, 1, 0}, {1, 0.5, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}});
}

TEST_CASE("importSvgFile: an element with absurd coordinates leaves the rest as drawn") {
  // A 20 x 30 rectangle beside a path that flattens to infinities, and beside
  // one so far away that turning the drawing over would flatten the rectangle.
  for (const char* far : {"<path d='M0 3e38C0 3.4e38 0 3.4e38 0 3e38'/>", "<path d='M0 1e20H1'/>",
                          "<path d='M0 0 L1e38 0 L0 1e38 Z'/>"}) {
    CAPTURE(far);
    TempSvg file(svgWith(std::string("<rect width='20' height='30'/>") + far));
    std::vector<CPolyline> closed, open;
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open));
    for (const auto* list : {&closed, &open})
      for (const CPolyline& p : *list)
        for (const Point& q : p.m_points) CHECK((std::isfinite(q.x) && std::isfinite(q.y)));
    REQUIRE(closed.size() == 1);
    CHECK(open.empty());
    checkPolyline(closed[0], {{0, 30.0 / 72, 0}, {20.0 / 72, 30.0 / 72, 0}, {20.0 / 72, 0, 0},
                              {0, 0, 0}, {0, 30.0 / 72, 0}, {0, 30.0 / 72, 0}});
  }
}

TEST_CASE("importSvgDocument: what is left out is named; the limit holds at either resolution") {
  // kMaxSvgCoordinate inches is 2,834,645.67 pixels at 72 to the inch and
  // 3,779,527.56 at 96.
  const SvgDocument document = SvgDocument::FromText(svgWith(
      "<rect width='20' height='30'/><path d='M0 2834640 h1 v1 z'/><path d='M0 0 h3779520 v1 z'/>"
      "<g><path id='far' d='M0 0 H1e20 V1 Z M0 0 h1 v1z'/></g><circle r='1e39'/>"));
  const std::string why = " was left out: its coordinates are not finite or too far from the origin to extrude.";
  struct Case {
    double pixelsPerInch;
    std::vector<std::string> leftOut;
    size_t closed;
  } cases[] = {
      {72, {"<path> number 2" + why, "<path id=\"far\">" + why, "<circle> number 1" + why}, 2},
      {96, {"<path id=\"far\">" + why, "<circle> number 1" + why}, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(c.pixelsPerInch);
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    importSvgDocument(document, closed, open, &report, c.pixelsPerInch);
    CHECK(report.leftOut == c.leftOut);
    CHECK(closed.size() == c.closed);
    for (const CPolyline& p : closed) {
      const Box3 box = p.GetBounds();
      CHECK(std::max({std::fabs(box.min.x), std::fabs(box.max.x), std::fabs(box.min.y),
                      std::fabs(box.max.y)}) <= kMaxSvgCoordinate);
    }
  }
}

namespace {

const std::string kSvgData = std::string(TV_TEST_DATA_DIR) + "/svg/";

// The area the closed outlines enclose, in square millimetres: the outlines
// are in inches.
double enclosedAreaMM2(const std::vector<CPolyline>& closed) {
  double area = 0;
  for (const CPolyline& p : closed) area += CPolyline2d(p).Area();
  return area * 25.4 * 25.4;
}

std::vector<std::string> shapeIds(const SvgDocument& doc) {
  std::vector<std::string> ids;
  for (const SvgShape& s : doc.shapes) ids.push_back(s.id);
  return ids;
}

}  // namespace

TEST_CASE("importSvgFile: what a renderer does not draw is not read") {
  {
    // A layer kept hidden, as editors keep guides: a renderer paints the
    // 40 mm square alone.
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile((kSvgData + "ink_hidden.svg").c_str(), closed, open, &report, 96));
    CHECK(closed.size() == 1);
    CHECK(open.empty());
    CHECK(report.leftOut.empty());
    CHECK(enclosedAreaMM2(closed) == doctest::Approx(1600).epsilon(1e-5));
  }
  const std::string r = " width='10' height='10'";
  struct Case {
    std::string body;
    std::vector<std::string> ids;  // of the shapes read
    std::string root = "";
  } cases[] = {
      {"<g display='none'><rect id='a'" + r + "/></g><rect id='b'" + r + "/>", {"b"}},
      {"<rect id='a' style='fill:red; display : none'" + r + "/><rect id='b'" + r + "/>", {"b"}},
      {"<style>.guide { display: none }</style><g class='guide'><rect id='a'" + r + "/></g><rect id='b'" + r + "/>", {"b"}},
      {"<style>rect { display: none } #b { display: inline }</style><rect id='a'" + r + "/><rect id='b'" + r + "/>", {"b"}},
      // No content shows what an ancestor does not display.
      {"<g style='display:none'><g style='display:inline'><rect id='a'" + r + "/></g></g>", {}},
      // Visibility is inherited, and content may show itself again.
      {"<g visibility='hidden'><rect id='a'" + r + "/><rect id='b' visibility='visible'" + r +
           "/><g><circle id='c' r='3'/></g></g>",
       {"b"}},
      {"<g style='visibility:collapse'><rect id='a'" + r + "/></g><rect id='b' style='visibility:inherit'" + r + "/>", {"b"}},
      {"<rect id='a' visibility='hidden'" + r + "/><rect id='b' display='inline' visibility='visible'" + r + "/>", {"b"}},
      {"<rect id='a'" + r + "/>", {}, "style='display:none'"},
      {"<rect id='a'" + r + "/><rect id='b' visibility='visible'" + r + "/>", {"b"}, "visibility='hidden'"},
      // A switch chooses its child whatever the child's display.
      {"<switch><g display='none'><rect id='a'" + r + "/></g><rect id='b'" + r + "/></switch>", {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.body);
    CAPTURE(c.root);
    CHECK(shapeIds(SvgDocument::FromText(svgWith(c.body, c.root))) == c.ids);
  }
  // What is not drawn is not named as left out either.
  const SvgDocument named = SvgDocument::FromText(
      svgWith("<g display='none'><text>a</text><use href='#x'/></g><text visibility='hidden'>b</text>"
              "<g visibility='hidden'><text id='shown' visibility='visible'>c</text></g>"));
  CHECK(named.leftOut ==
        std::vector<std::string>{"<text id=\"shown\"> was left out: text is not read (convert it to paths first)."});
}

TEST_CASE("importSvgFile: a clip path is named as not applied, and what it clips comes in whole") {
  // Not applied: the element comes in whole, and the note says so.
  const std::string why = " was not applied: all of its content comes in (apply the clip in the drawing first).";
  const std::string whyShape = " was not applied: all of it comes in (apply the clip in the drawing first).";
  {
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile((kSvgData + "ink_clip.svg").c_str(), closed, open, &report, 96));
    CHECK(report.leftOut == std::vector<std::string>{"The clip-path of <g id=\"g5\">" + why});
    CHECK(closed.size() == 2);
    CHECK(enclosedAreaMM2(closed) == doctest::Approx(1600 + 2500).epsilon(1e-5));
  }
  const std::string r = " width='10' height='10'";
  struct Case {
    std::string body;
    std::vector<std::string> leftOut;
    std::string root = "";
  } cases[] = {
      {"<rect clip-path='url(#c)'" + r + "/>", {"The clip-path of <rect> number 1" + whyShape}},
      {"<g/><g style='stroke:red;clip-path: url(#c)'><rect" + r + "/></g>", {"The clip-path of <g> number 2" + why}},
      {"<style>.k { clip-path: url(#c) }</style><path class='k' id='p' d='M0 0h5v5z'/>",
       {"The clip-path of <path id=\"p\">" + whyShape}},
      {"<svg x='5' clip-path='url(#c)'><rect" + r + "/></svg>", {"The clip-path of <svg> number 2" + why}},
      {"<rect" + r + "/>", {"The clip-path of <svg> number 1" + why}, "clip-path='url(#c)'"},
      {"<g clip-path='none'><rect" + r + "/></g><rect clip-path='url(#c)' width='0' height='1'/>", {}},
      {"<g display='none' clip-path='url(#c)'><rect" + r + "/></g>", {}},
      {"<defs><clipPath id='c'><rect" + r + "/></clipPath></defs><rect visibility='hidden' clip-path='url(#c)'" + r + "/>", {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.body);
    CHECK(SvgDocument::FromText(svgWith(c.body, c.root)).leftOut == c.leftOut);
  }
}

TEST_CASE("importSvgFile: a path whose ends meet is a closed outline, filled or not") {
  {
    // A stroked rectangle drawn without a close command back to its start.
    std::vector<CPolyline> closed, open;
    REQUIRE(importSvgFile((kSvgData + "ink_strokeopen.svg").c_str(), closed, open, nullptr, 96));
    CHECK(closed.size() == 2);
    CHECK(open.empty());
    CHECK(enclosedAreaMM2(closed) == doctest::Approx(1600 + 1200).epsilon(1e-5));
  }
  // Ends within a thousandth of an inch meet, at either resolution: 0.072
  // pixels at 72 to the inch, 0.096 at 96; measured after the transforms.
  struct Case {
    std::string element;
    bool closed72, closed96;
  } cases[] = {
      {"<path fill='none' d='M0 0 H40 V30 H0 V0'/>", true, true},
      {"<path fill='none' d='M0 0 H40 V30 H0 V0.07'/>", true, true},
      {"<path fill='none' d='M0 0 H40 V30 H0 V0.09'/>", false, true},
      {"<path fill='none' d='M0 0 H40 V30 H0 V0.1'/>", false, false},
      {"<path fill='none' transform='scale(100)' d='M0 0 H4 V3 H0 V0.001'/>", false, false},
      {"<path fill='none' transform='scale(0.01)' d='M0 0 H4000 V3000 H0 V5'/>", true, true},
      {"<polyline fill='none' points='0 0 40 0 40 30 0.05 0'/>", true, true},
      {"<g fill='none'><path d='M0 0 C10 -10 30 -10 40 0 S30 30 0.01 0.01'/></g>", true, true},
      // No area enclosed: a line drawn there and back stays open.
      {"<path fill='none' d='M0 0 H40 H0'/>", false, false},
      {"<line x1='0' y1='0' x2='0' y2='0.01'/>", false, false},
  };
  for (const Case& c : cases) {
    for (const float dpi : {72.0f, 96.0f}) {
      CAPTURE(c.element);
      CAPTURE(dpi);
      const SvgDocument doc = SvgDocument::FromText(svgWith(c.element), dpi);
      const std::vector<SvgPath> paths = [&] {
        std::vector<SvgPath> all;
        for (const SvgShape& s : doc.shapes) all.insert(all.end(), s.paths.begin(), s.paths.end());
        return all;
      }();
      REQUIRE(paths.size() == 1);
      const SvgPath& p = paths[0];
      CHECK(p.closed == (dpi == 72 ? c.closed72 : c.closed96));
      // A closed outline ends on its first point.
      if (p.closed) {
        CHECK(p.pts[p.pts.size() - 2] == p.pts[0]);
        CHECK(p.pts[p.pts.size() - 1] == p.pts[1]);
      }
    }
  }
}

TEST_CASE("importSvgFile: SVG 2 ellipses come in, and one whose radius is not read is named after opening") {
  {
    // A frame and two circles of radius 30 mm.
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile((kSvgData + "svg_ellipse_auto.svg").c_str(), closed, open, &report, 96));
    REQUIRE(closed.size() == 3);
    CHECK(report.leftOut.empty());
    const double pi = 3.14159265358979323846;
    std::vector<double> areas;
    for (const CPolyline& p : closed) areas.push_back(std::fabs(enclosedAreaMM2({p})));
    std::sort(areas.begin(), areas.end());
    CHECK(areas[0] == doctest::Approx(pi * 30 * 30).epsilon(1e-4));
    CHECK(areas[1] == doctest::Approx(pi * 30 * 30).epsilon(1e-4));
    CHECK(areas[2] == doctest::Approx(198 * 98).epsilon(1e-6));
  }
  {
    const TempSvg file("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                       "<ellipse cx='50' cy='50' rx='3ch' ry='10'/><circle r='5'/></svg>");
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile(file.Path().c_str(), closed, open, &report, 96));
    CHECK(closed.size() == 1);
    CHECK(report.leftOut ==
          std::vector<std::string>{"<ellipse> number 1 was left out: its rx \"3ch\" is not a length this program reads."});
  }
}

TEST_CASE("importSvgFile: an arc of any radius lies within the tolerance of the true arc, where it is") {
  // A 10 px arc from (0, 50) to (10, 50), short and clockwise on screen: its
  // centre lies below the chord, at y 50 + sqrt(R^2 - 25), and it bulges up
  // by the sagitta 25 / (R + sqrt(R^2 - 25)). Read at 96 px to the inch, in
  // inches; the drawing's one line is turned over within its own extents.
  const double tolerance = 0.001 / 25.4;  // the import's curve tolerance, in inches
  for (const char* radius : {"5", "20", "1e3", "1e6", "1e12", "1e14", "1e17", "1e20", "1e22", "1e24", "1e50",
                             "1e100", "1e200", "1e308"}) {
    const std::string r_text = radius;
    CAPTURE(r_text);
    const double r = std::stod(radius);
    const TempSvg svg(svgWith("<path fill=\"none\" d=\"M 0 50 A " + std::string(radius) + " " + radius +
                                  " 0 0 1 10 50\"/>",
                              "width=\"400\" height=\"400\""));
    std::vector<CPolyline> closed, open;
    SvgImportReport report;
    REQUIRE(importSvgFile(svg.Path().c_str(), closed, open, &report, 96));
    CHECK(report.leftOut.empty());
    CHECK(closed.empty());
    REQUIRE(open.size() == 1);
    const double rPx = std::max(r, 5.0);
    const double centreY = 50 + std::sqrt((rPx - 5) * (rPx + 5));  // below the chord in the file
    const double sagitta = 25 / (rPx + std::sqrt((rPx - 5) * (rPx + 5)));
    // Turned over: the highest point of the arc (y 50 - sagitta in the file)
    // and the chord's ends swap places within the extents.
    double worst = 0;
    for (const Point& p : open[0].m_points) {
      const double x = p.x * 96, yFile = (50 - sagitta) + 50 - p.y * 96;
      double off;
      if (rPx < 1e6) {
        off = std::fabs(std::hypot(x - 5, yFile - centreY) - rPx);
      } else {
        // Within the sagitta of the chord, between its ends.
        off = std::max({yFile - 50, 50 - sagitta - yFile, -x, x - 10, 0.0});
      }
      worst = std::max(worst, off / 96);
    }
    CHECK(worst <= tolerance);
    CHECK(open[0].m_points.front().x == doctest::Approx(0).epsilon(1e-6));
    CHECK(open[0].m_points.back().x * 96 == doctest::Approx(10));
  }
}
