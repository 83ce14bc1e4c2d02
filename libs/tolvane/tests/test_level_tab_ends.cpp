// Where a level holding tab ends: a reach past the place where its level line
// first enters the part as the job machines it (under the surface seen from
// above for a three-axis job; between the surfaces seen from above and from
// below for a two-sided one), never past half of the stretch it enters, so
// never out of the part's far side. Open sheets, walls split exactly at the
// tab's height, a dome whose rim stands above the tab, a part with an
// overhang, and the terrain sample.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "TestMeshes.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolygonSupport.h"

namespace {

using testmeshes::boxFaces;

constexpr double kPi = 3.141592653589793;

void addQuad(std::vector<CFace2>& faces, const Point& a, const Point& b, const Point& c, const Point& d) {
  Point n = (b - a).Cross(c - a);
  n.TryMakeUnit();
  faces.emplace_back(a, b, c, n);
  faces.emplace_back(a, c, d, n);
}

// A box lo..hi whose four walls (or only the wall at minimum X) are split by
// an edge at height `seam`.
std::vector<CFace2> seamedBox(const Point& lo, const Point& hi, double seam, bool allWalls) {
  std::vector<CFace2> faces;
  addQuad(faces, Point(lo.x, lo.y, lo.z), Point(lo.x, hi.y, lo.z), Point(hi.x, hi.y, lo.z), Point(hi.x, lo.y, lo.z));
  addQuad(faces, Point(lo.x, lo.y, hi.z), Point(hi.x, lo.y, hi.z), Point(hi.x, hi.y, hi.z), Point(lo.x, hi.y, hi.z));
  struct Wall {
    Point a, b;  // bottom corners, the wall's outside on the right looking from a to b from above
    bool split;
  };
  const Wall walls[4] = {{Point(lo.x, hi.y, 0), Point(lo.x, lo.y, 0), true},
                         {Point(lo.x, lo.y, 0), Point(hi.x, lo.y, 0), allWalls},
                         {Point(hi.x, lo.y, 0), Point(hi.x, hi.y, 0), allWalls},
                         {Point(hi.x, hi.y, 0), Point(lo.x, hi.y, 0), allWalls}};
  for (const Wall& w : walls) {
    auto at = [](Point p, double z) { return Point(p.x, p.y, z); };
    if (w.split) {
      addQuad(faces, at(w.a, lo.z), at(w.b, lo.z), at(w.b, seam), at(w.a, seam));
      addQuad(faces, at(w.a, seam), at(w.b, seam), at(w.b, hi.z), at(w.a, hi.z));
    } else {
      addQuad(faces, at(w.a, lo.z), at(w.b, lo.z), at(w.b, hi.z), at(w.a, hi.z));
    }
  }
  return faces;
}

// An open sheet: a spherical cap of radius 10 about (0, 0) whose rim stands
// at z = 4 and whose crown is at z = 8, in rings of 24 sectors.
std::vector<CFace2> domeSheet() {
  std::vector<CFace2> faces;
  const int rings = 8, sectors = 24;
  auto height = [](double r) { return 4 + 4 * std::cos(r / 10 * kPi / 2); };
  auto point = [&](int ring, int sector) {
    const double r = 10.0 * ring / rings, a = 2 * kPi * sector / sectors;
    return Point(r * std::cos(a), r * std::sin(a), height(r));
  };
  for (int i = 0; i < rings; ++i)
    for (int k = 0; k < sectors; ++k) {
      const Point a = point(i, k), b = point(i + 1, k), c = point(i + 1, k + 1), d = point(i, k + 1);
      Point n = (b - a).Cross(c - a);
      n.TryMakeUnit();
      faces.emplace_back(a, b, c, n);
      if (i > 0) faces.emplace_back(a, c, d, n);
    }
  return faces;
}

// A mushroom: a cap X 0..30, Z 8..10 over a stem X 10..20, Z 0..8 (both Y 0..10).
std::vector<CFace2> mushroom() {
  std::vector<CFace2> faces = boxFaces(Point(0, 0, 8), Point(30, 10, 10));
  const std::vector<CFace2> stem = boxFaces(Point(10, 0, 0), Point(20, 10, 8));
  faces.insert(faces.end(), stem.begin(), stem.end());
  return faces;
}

CPolygonModel2 modelOf(const std::vector<CFace2>& faces) {
  CPolygonModel2 model;
  model.AddObject(makePolygonObject(0, faces));
  return model;
}

// The height of the highest face over (x, y), or -infinity where none lies.
double topAt(const std::vector<CFace2>& faces, double x, double y) {
  double top = -HUGE_VAL;
  for (const CFace2& f : faces) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (det == 0) continue;
    const double u = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
    const double v = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
    if (u < -1e-12 || v < -1e-12 || u + v > 1 + 1e-12) continue;
    top = std::max(top, a.z + (b.z - a.z) * u + (c.z - a.z) * v);
  }
  return top;
}

}  // namespace

TEST_CASE("a level tab enters the part as the job machines it, a reach deep, and never leaves it") {
  struct Case {
    const char* name;
    std::vector<CFace2> faces;
    Point from, toward;
    double z, reach;
    bool bothSides;
    bool placed;
    Point end;
  };
  const Case cases[] = {
      // A 10 mm box whose walls are split by an edge exactly at the tab's
      // height: the tab enters at the wall.
      {"seam in every wall", seamedBox(Point(0, 0, 0), Point(10, 10, 10), 5, true), Point(-20, 5, 0),
       Point(0, 5, 0), 5, 2, false, true, Point(2, 5, 5)},
      // Only the near wall split: still 2 mm in, not through the far wall.
      {"seam in the near wall", seamedBox(Point(0, 0, 0), Point(10, 10, 10), 5, false), Point(-20, 5, 0),
       Point(0, 5, 0), 5, 2, false, true, Point(2, 5, 5)},
      // A reach beyond the middle stops half way through.
      {"seam, long reach", seamedBox(Point(0, 0, 0), Point(10, 10, 10), 5, true), Point(-20, 5, 0),
       Point(0, 5, 0), 5, 8, false, true, Point(5, 5, 5)},
      // An open dome whose rim stands at z 4: at z 2 the part lies under it.
      {"dome below its rim", domeSheet(), Point(-20, 0, 0), Point(0, 0, 0), 2, 3, false, true, Point(-7, 0, 2)},
      // A two-sided job cuts away what lies under the sheet.
      {"dome, two sides", domeSheet(), Point(-20, 0, 0), Point(0, 0, 0), 2, 3, true, false, Point()},
      // Above the crown there is no part.
      {"dome, above", domeSheet(), Point(-20, 0, 0), Point(0, 0, 0), 8.5, 3, false, false, Point()},
      // Under the mushroom's cap: part of a three-axis job from the cap's
      // edge, of a two-sided job only at the stem.
      {"overhang, one side", mushroom(), Point(-10, 5, 0), Point(5, 5, 0), 4, 3, false, true, Point(3, 5, 4)},
      {"overhang, two sides", mushroom(), Point(-10, 5, 0), Point(5, 5, 0), 4, 3, true, true, Point(13, 5, 4)},
      {"cap, two sides", mushroom(), Point(-10, 5, 0), Point(5, 5, 0), 9, 3, true, true, Point(3, 5, 9)},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    const CPolygonModel2 model = modelOf(c.faces);
    Point start(1, 1, 1), end(1, 1, 1);
    REQUIRE(levelSupportEnds(model, c.from, c.toward, c.z, c.reach, start, end, c.bothSides) == c.placed);
    if (!c.placed) {
      CHECK(start.Distance(Point(1, 1, 1)) == 0);
      CHECK(end.Distance(Point(1, 1, 1)) == 0);
      continue;
    }
    CHECK(start.Distance(Point(c.from.x, c.from.y, c.z)) < 1e-9);
    CHECK(end.Distance(c.end) < 1e-9);
  }
}

TEST_CASE("level tabs on an open terrain sheet end a reach inside it, wherever they enter") {
  const std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  const CPolygonModel2 model = modelOf(faces);
  const Box3 part = model.GetBoundingBox(true);
  const Point middle = (part.GetMin() + part.GetMax()) / 2;
  const double reach = 3;
  // Middle, bottom and a typed height; from each side toward the middle.
  for (const double z : {(part.GetMin().z + part.GetMax().z) / 2, part.GetMin().z + 1.5, part.GetMin().z + 10}) {
    CAPTURE(z);
    const Point from[] = {Point(part.GetMin().x - 10, middle.y, 0), Point(part.GetMax().x + 10, middle.y, 0),
                          Point(middle.x, part.GetMin().y - 10, 0), Point(middle.x, part.GetMax().y + 10, 0)};
    for (const Point& f : from) {
      CAPTURE(f);
      Point s, e;
      REQUIRE(levelSupportEnds(model, f, middle, z, reach, s, e));
      CHECK(s.z == z);
      CHECK(e.z == z);
      // The faces over the tab's axis.
      Point d = e - s;
      const double length = d.Length();
      REQUIRE(length > 0);
      d = d / length;
      std::vector<CFace2> near;
      for (const CFace2& face : faces) {
        const Point a(face.p1), b(face.p2), c(face.p3);
        double lo = HUGE_VAL, hi = -HUGE_VAL, along = -HUGE_VAL;
        for (const Point& v : {a, b, c}) {
          const double side = d.x * (v.y - s.y) - d.y * (v.x - s.x);
          lo = std::min(lo, side);
          hi = std::max(hi, side);
          along = std::max(along, d.x * (v.x - s.x) + d.y * (v.y - s.y));
        }
        if (lo <= 1e-6 && hi >= -1e-6 && along >= -1e-6) near.push_back(face);
      }
      auto partAt = [&](double t) {
        const Point p = s + d * t;
        return topAt(near, p.x, p.y) >= z;
      };
      // The first place along the axis with part at this height.
      const double step = 0.02;
      double entry = -1;
      for (double t = 0; t <= length + step; t += step)
        if (partAt(t)) {
          entry = t;
          break;
        }
      REQUIRE(entry >= 0);
      // The tab ends within a step past a reach beyond it, or short of that
      // only where the part's stretch is short.
      CHECK(length >= entry - step);
      CHECK(length <= entry + reach + 1e-6);
      for (double t = entry + step; t <= length; t += step) CHECK_MESSAGE(partAt(t), "no part under the tab at " << t);
      if (length < entry + reach - step) {
        bool leaves = false;
        for (double t = length; t <= entry + 2 * (length - entry) + 2 * step && !leaves; t += step) leaves = !partAt(t);
        CHECK_MESSAGE(leaves, "a tab short of its reach where the part goes on");
      }
    }
  }
}

TEST_CASE("a level tab whose start lies in the part, or on its surface, is refused and says so") {
  const CPolygonModel2 box = modelOf(seamedBox(Point(0, 0, 0), Point(10, 10, 10), 5, true));
  const CPolygonModel2 mush = modelOf(mushroom());
  struct Case {
    const char* name;
    const CPolygonModel2& model;
    Point from, toward;
    double z;
    bool placed, inPart;
  };
  const Case cases[] = {
      {"outside, toward the part", box, Point(-5, 5, 0), Point(0, 5, 0), 5, true, false},
      {"inside, toward the near wall", box, Point(3, 5, 0), Point(0, 5, 0), 5, false, true},
      {"inside, toward the far wall", box, Point(3, 5, 0), Point(10, 5, 0), 5, false, true},
      {"on the wall", box, Point(0, 5, 0), Point(10, 5, 0), 5, false, true},
      // Under the mushroom's cap a three-axis job leaves everything standing.
      {"under an overhang", mush, Point(5, 5, 0), Point(10, 5, 0), 4, false, true},
      {"above the part", box, Point(3, 5, 0), Point(10, 5, 0), 12, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    Point start(1, 1, 1), end(1, 1, 1);
    bool inPart = !c.inPart;
    CHECK(levelSupportEnds(c.model, c.from, c.toward, c.z, 2, start, end, false, &inPart) == c.placed);
    CHECK(inPart == c.inPart);
    if (!c.placed) CHECK(start.Distance(Point(1, 1, 1)) == 0);
  }
}

TEST_CASE("a tab's start lies off the part when it lies over none of the part's faces") {
  CPolygonModel2 model = modelOf(mushroom());
  struct Case {
    Point start;
    bool off;
  };
  const Case cases[] = {
      {Point(-1, 5, 9), true},   // beside the cap
      {Point(0, 5, 9), false},   // on the cap's edge
      {Point(5, 5, 4), false},   // under the cap, beside the stem
      {Point(15, 12, 4), true},  // behind the part
      {Point(31, 5, 9), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.start);
    PolygonSupport tab;
    tab.SetEnds(c.start, Point(15, 5, c.start.z));
    CHECK(supportStartsOffPart(model, tab) == c.off);
  }
}
