// The pencil's path along the foot of a wall lies where the cutter leaves the
// floor, whatever the net's grid falls against the wall: the same foot on
// every side of a symmetric part.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/MachineRegion.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"

namespace {

// towers_on_plate.stl: a 50 x 40 x 3 plate from the origin, its towers and
// pin at least 8 mm inside its sides; mirrored, the plate runs from -50 to 0
// in x.
std::vector<optest::Triangle> towersOnPlate(bool mirrored) {
  std::vector<optest::Triangle> model;
  for (const auto& f :
       teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/towers_on_plate.stl")) {
    if (mirrored)
      model.push_back({Point(-f[0].x, f[0].y, f[0].z), Point(-f[2].x, f[2].y, f[2].z),
                       Point(-f[1].x, f[1].y, f[1].z)});
    else
      model.push_back({f[0], f[1], f[2]});
  }
  REQUIRE(model.size() == 144);
  return model;
}

// The machining box: the part's, `margin` larger in X and Y.
Box3 plateBox(double x0, double margin) {
  return Box3(Point(x0 - margin, -margin, 0), Point(x0 + 50 + margin, 40 + margin, 18));
}

MachineRegion regionOf(const Box3& box) {
  CPolylinef outline;
  for (const Point& p : {box.min, Point(box.max.x, box.min.y, 0), Point(box.max.x, box.max.y, 0),
                         Point(box.min.x, box.max.y, 0), box.min})
    outline.Add(Pointf(p));
  return MachineRegion(std::vector<CPolylinef>{outline});
}

// Where the cutter, moved outward from the plate's side at x = side along
// y = 20, first rests on the floor: found by halving to 1e-7 mm, as the
// distance from the side.
double trueFoot(const cam::DropCutterTarget& target, const drop_cutter& cutter, double floor,
                double side) {
  const auto onFloor = [&](double x) {
    tv::cl_point p(Point(x, 20, floor));
    target.DropCutter(p, cutter, 0);
    return p.z <= floor + 1e-6;
  };
  double in = side, out = side + cutter.GetMaxRadius() + 2;
  REQUIRE(!onFloor(in));
  REQUIRE(onFloor(out));
  while (out - in > 1e-7) {
    const double m = (in + out) / 2;
    (onFloor(m) ? out : in) = m;
  }
  return out - side;
}

// The points of a path's segments taken every 0.5 mm or closer.
void addSampled(std::vector<Point>& out, const Point& a, const Point& b) {
  const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.5)));
  for (int k = 1; k <= n; ++k) out.push_back(a + (b - a) * (static_cast<double>(k) / n));
}

// Checks that every point running along one of the plate's four sides (within
// foot + 1 of it, and more than foot + 1 from its corners) lies within tol of
// the foot, and that each side has such points; returns the farthest off.
double checkFeet(const std::vector<Point>& points, double x0, double foot, double tol) {
  struct Side {
    const char* name;
    double (*distance)(const Point&);  // of a point, the plate from 0 to 50 in x
    bool (*along)(const Point&, double clear);
    int count = 0;
    double worst = 0;            // the distance farthest from the foot
    Point at = Point(0, 0, 0);   // where it is
  };
  Side sides[] = {
      {"-x", [](const Point& p) { return -p.x; },
       [](const Point& p, double c) { return p.y > c && p.y < 40 - c; }},
      {"+x", [](const Point& p) { return p.x - 50; },
       [](const Point& p, double c) { return p.y > c && p.y < 40 - c; }},
      {"-y", [](const Point& p) { return -p.y; },
       [](const Point& p, double c) { return p.x > c && p.x < 50 - c; }},
      {"+y", [](const Point& p) { return p.y - 40; },
       [](const Point& p, double c) { return p.x > c && p.x < 50 - c; }},
  };
  for (Side& side : sides) side.worst = foot;
  for (const Point& p : points) {
    const Point q(p.x - x0, p.y, p.z);
    for (Side& side : sides) {
      const double d = side.distance(q);
      if (!(d > 0 && d < foot + 1) || !side.along(q, foot + 1)) continue;
      ++side.count;
      if (std::fabs(d - foot) > std::fabs(side.worst - foot)) side.worst = d, side.at = p;
    }
  }
  double worst = 0;
  for (const Side& side : sides) {
    CAPTURE(std::string(side.name));
    CAPTURE(foot);
    CAPTURE(side.worst);
    CAPTURE(side.at.x);
    CAPTURE(side.at.y);
    CHECK(side.count >= 20);
    CHECK(std::fabs(side.worst - foot) <= tol);
    worst = std::max(worst, std::fabs(side.worst - foot));
  }
  return worst;
}

// One case of the table: the part, where its plate starts in x, the
// machining box and the tolerance in millimetres.
struct FootCase {
  bool mirrored;
  double x0;
  bool inch;
  double tol;
  const toolshape::NamedShape* shape;
  double margin;
  Box3 box;
  std::shared_ptr<tv::cl_geometry> target;
};

// Runs `check` over the part as it stands and mirrored, millimetres (0.01)
// and inches (0.0004), every cutter shape `wanted` lets through, and boxes 4
// and 5 mm larger than the part; returns the largest value it returns.
template <class Wanted, class Check>
double eachCase(Wanted wanted, Check check) {
  double worst = 0;
  for (const bool mirrored : {false, true}) {
    const std::vector<optest::Triangle> model = towersOnPlate(mirrored);
    for (const bool inch : {false, true}) {
      const double tol = inch ? 0.0004 * 25.4 : 0.01;
      const auto target = optest::makeTarget(model, tol, 6.0);
      for (const auto& shape : toolshape::kEveryShape) {
        if (!wanted(shape, mirrored, inch)) continue;
        for (const double margin : {4.0, 5.0}) {
          CAPTURE(mirrored);
          CAPTURE(std::string(shape.name));
          CAPTURE(inch);
          CAPTURE(margin);
          const double x0 = mirrored ? -50 : 0;
          worst = std::max(worst, check(FootCase{mirrored, x0, inch, tol, &shape, margin,
                                                 plateBox(x0, margin), target}));
        }
      }
    }
  }
  return worst;
}

}  // namespace

// towers_on_plate.stl as it stands and mirrored in x, in boxes 4 and 5 mm
// larger than the part in X and Y (so the net's grid falls differently
// against the plate's sides), every cutter shape, in millimetres and inches:
// every point of the classified outlines that runs along one of the plate's
// four sides, away from its corners, lies within the tolerance of where the
// cutter leaves the floor.
TEST_CASE("Pencil: the outline along a wall's foot lies at the foot wherever the grid falls") {
  const double worst = eachCase(
      [](const toolshape::NamedShape&, bool, bool) { return true; },
      [](const FootCase& c) {
        const MachineRegion region = regionOf(c.box);
        const drop_cutter cutter = c.shape->shape.Tool(c.inch)->MakeCutter(1, 0.0);
        const double s = outlineNetStep(cutter, c.tol);
        tv::cl_net net(0.001);
        REQUIRE(net.Build(c.target, c.box, s, c.tol / 5, cutter, c.box.min.z, c.tol,
                          std::make_shared<tv::progress>()));
        const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
        const double floor = tracedFloor(c.box.min.z);
        const double foot = trueFoot(*c.target, cutter, floor, c.x0 + 50);
        REQUIRE(foot < c.margin - 0.5);
        std::vector<Point> points;
        for (const auto& path : traceOutlineBends(net, c.box.max.z, &region, MachineRegion(),
                                                  Point(0, 0, 0), traceDistance)) {
          const auto o = classifyOutline(path, cutter, *c.target, floor, c.tol,
                                         cutter.GetMaxRadius(), traceDistance);
          if (!o) continue;
          for (int i = 1; i < o->outline.Size(); ++i)
            addSampled(points, o->outline[i - 1], o->outline[i]);
        }
        return checkFeet(points, c.x0, foot, c.tol);
      });
  MESSAGE("farthest from the foot: " << worst);
}

// The program itself: pencil finishing of towers_on_plate.stl, as it stands
// and mirrored, with a 6 mm ball at 0.01 mm, and with a flat, a bull nose and
// a V at 0.01 mm or 0.0004 inch, in boxes 4 and 5 mm larger than the part:
// every feed move along the plate's sides runs at the foot.
TEST_CASE("Pencil: the program's pass along a wall's foot lies at the foot wherever the grid falls") {
  const double worst = eachCase(
      [](const toolshape::NamedShape& shape, bool mirrored, bool inch) {
        // A 6 mm ball in millimetres on both parts; a flat, a bull nose and a
        // V on the part as it stands, in both units.
        if (&shape == &toolshape::kEveryShape[0]) return !inch;
        return !mirrored && &shape <= &toolshape::kEveryShape[3];
      },
      [](const FootCase& c) {
        MachineRegion region = regionOf(c.box);
        tvOpPencil op;
        op.SetTool(c.shape->shape.Tool(c.inch));
        op.SetTolerance(c.inch ? Dimension(0, 0.0004) : Dimension(1, 0.01));
        REQUIRE(op.Calculate(c.target, std::make_shared<tv::cl_net>(0.001), c.box, &region,
                             Point(0, 0, 0), std::make_shared<tv::progress>()));
        const double foot = trueFoot(*c.target, c.shape->shape.Tool(c.inch)->MakeCutter(1, 0.0),
                                     tracedFloor(c.box.min.z), c.x0 + 50);
        std::vector<Point> points;
        optest::SegmentWalker walker;
        walker.onFeed = [&](const Point& a, const Point& b) { addSampled(points, a, b); };
        walker.Walk(op.GetMoves());
        return checkFeet(points, c.x0, foot, c.tol);
      });
  MESSAGE("farthest from the foot: " << worst);
}
