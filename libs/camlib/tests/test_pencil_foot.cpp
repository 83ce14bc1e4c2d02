// The pencil's outline along the foot of a wall lies where the cutter leaves
// the floor, whatever the net's grid falls against the wall: the same foot on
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

namespace {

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

}  // namespace

// towers_on_plate.stl (a 50 x 40 x 3 plate with towers well inside it) as it
// stands and mirrored in x (the plate's sides then fall elsewhere against the
// grid), in boxes 4 and 5 mm larger than the part in X and Y (the same), every
// cutter shape, in millimetres and inches: every point of the classified
// outlines that runs along one of the plate's four sides, away from its
// corners, lies within the tolerance of where the cutter leaves the floor.
TEST_CASE("Pencil: the outline along a wall's foot lies at the foot wherever the grid falls") {
  std::vector<optest::Triangle> plain;
  for (const auto& f :
       teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/towers_on_plate.stl"))
    plain.push_back({f[0], f[1], f[2]});
  REQUIRE(plain.size() == 144);
  std::vector<optest::Triangle> mirrored;
  const auto mirror = [](const Point& p) { return Point(-p.x, p.y, p.z); };
  for (const auto& t : plain) mirrored.push_back({mirror(t[0]), mirror(t[2]), mirror(t[1])});

  double worst = 0;
  for (const auto* model : {&plain, &mirrored})
    for (const bool inch : {false, true}) {
      // 0.01 mm, or 0.0004 inch.
      const double tol = inch ? 0.0004 * 25.4 : 0.01;
      const auto target = optest::makeTarget(*model, tol, 6.0);
      for (const auto& shape : toolshape::kEveryShape)
        for (const double margin : {4.0, 5.0}) {
          CAPTURE(std::string(model == &plain ? "as it stands" : "mirrored"));
          CAPTURE(std::string(shape.name));
          CAPTURE(inch);
          CAPTURE(margin);
          // The plate runs from x0 to x0 + 50 in x, 0 to 40 in y.
          const double x0 = model == &plain ? 0 : -50;
          const Box3 box(Point(x0 - margin, -margin, 0), Point(x0 + 50 + margin, 40 + margin, 18));
          CPolylinef outline;
          for (const Point& p : {box.min, Point(box.max.x, box.min.y, 0),
                                 Point(box.max.x, box.max.y, 0), Point(box.min.x, box.max.y, 0),
                                 box.min})
            outline.Add(Pointf(p));
          const MachineRegion region(std::vector<CPolylinef>{outline});
          const drop_cutter cutter = shape.shape.Tool(inch)->MakeCutter(1, 0.0);
          const double s = outlineNetStep(cutter, tol);
          tv::cl_net net(0.001);
          REQUIRE(net.Build(target, box, s, tol / 5, cutter, box.min.z, tol,
                            std::make_shared<tv::progress>()));
          const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
          const double floor = tracedFloor(box.min.z);
          const double foot = trueFoot(*target, cutter, floor, x0 + 50);
          REQUIRE(foot < margin - 0.5);
          // Each side: a point's distance from it, and whether the point runs
          // along it clear of the plate's corners (the plate from 0 to 50).
          struct Side {
            const char* name;
            double (*distance)(const Point&);
            bool (*along)(const Point&, double);
            int count = 0;
            double worst = 0;  // the distance farthest from the foot (set below)
            Point at = Point(0, 0, 0);  // where it is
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
          const double clear = foot + 1;
          for (const auto& path :
               traceOutlineBends(net, box.max.z, &region, MachineRegion(), Point(0, 0, 0),
                                 traceDistance)) {
            const auto o = classifyOutline(path, cutter, *target, floor, tol,
                                           cutter.GetMaxRadius(), traceDistance);
            if (!o) continue;
            // The outline's points and points every 0.5 mm between them.
            std::vector<Point> along;
            for (int i = 0; i < o->outline.Size(); ++i) {
              const Point b = o->outline[i];
              if (i > 0) {
                const Point a = o->outline[i - 1];
                const int n = static_cast<int>(std::ceil(a.DistanceXY(b) / 0.5));
                for (int k = 1; k < n; ++k) along.push_back(a + (b - a) * (static_cast<double>(k) / n));
              }
              along.push_back(b);
            }
            for (const Point& p : along) {
              const Point q(p.x - x0, p.y, p.z);  // the plate from 0 to 50 in x
              for (Side& side : sides) {
                const double d = side.distance(q);
                if (!(d > 0 && d < foot + 1) || !side.along(q, clear)) continue;
                ++side.count;
                if (std::fabs(d - foot) > std::fabs(side.worst - foot)) side.worst = d, side.at = p;
              }
            }
          }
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
        }
    }
  MESSAGE("farthest from the foot: " << worst);
}
