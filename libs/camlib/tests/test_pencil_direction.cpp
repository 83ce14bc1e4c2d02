// The pencil's paths kept off the model do not depend on the way they run:
// a traced path kept off the model forwards and backwards is the same path.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/MachineRegion.h"
#include "camlib/ModelClearance.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/clNet.h"

namespace {

// The least distance in XYZ from p to the polyline.
double distanceTo(const Point& p, const CPolyline& line) {
  double best = std::numeric_limits<double>::infinity();
  if (line.Size() == 1) return p.Distance(line[0]);
  for (int i = 1; i < line.Size(); ++i) {
    const Point a = line[i - 1], d = line[i] - a;
    const double l2 = d.Dot(d);
    const double f = l2 > 0 ? std::clamp((p - a).Dot(d) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, p.Distance(a + d * f));
  }
  return best;
}

// The farthest any point of one path (taken every 0.05 mm) lies from the other.
double apart(const CPolyline& a, const CPolyline& b) {
  double worst = 0;
  for (const auto& [from, to] : {std::make_pair(&a, &b), std::make_pair(&b, &a)})
    for (int i = 0; i < from->Size(); ++i) {
      worst = std::max(worst, distanceTo((*from)[i], *to));
      if (i == 0) continue;
      const Point p = (*from)[i - 1], q = (*from)[i];
      const int n = static_cast<int>(std::ceil(p.Distance(q) / 0.05));
      for (int k = 1; k < n; ++k) worst = std::max(worst, distanceTo(p + (q - p) * (static_cast<double>(k) / n), *to));
    }
  return worst;
}

}  // namespace

// towers_on_plate.stl (a 50 x 40 x 3 plate with three towers and a pin) as it
// stands and mirrored in x, tower_on_plate_60x50.stl and
// deep_pocket_30x30x20.stl, in boxes 4 and 5 mm larger in X and Y: every path
// the pencil traces, simplified and classified as it does, kept off the model
// forwards and backwards with the pencil's own sampling, is the same path both
// ways (the backward one run back), point for point. Ball, flat and bull,
// millimetres and inches.
TEST_CASE("Pencil: a path kept off the model is the same path whichever way it runs") {
  const auto read = [](const char* file) {
    std::vector<optest::Triangle> model;
    for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/" + file))
      model.push_back({f[0], f[1], f[2]});
    return model;
  };
  struct Part {
    const char* name;
    std::vector<optest::Triangle> model;
  };
  std::vector<Part> parts{{"towers on a plate", read("towers_on_plate.stl")},
                          {"towers on a plate, mirrored", {}},
                          {"tower on a plate", read("tower_on_plate_60x50.stl")},
                          {"deep pocket", read("deep_pocket_30x30x20.stl")}};
  REQUIRE(parts[0].model.size() == 144);
  REQUIRE(parts[2].model.size() == 220);
  REQUIRE(!parts[3].model.empty());
  const auto mirror = [](const Point& p) { return Point(50 - p.x, p.y, p.z); };
  for (const auto& t : parts[0].model) parts[1].model.push_back({mirror(t[0]), mirror(t[2]), mirror(t[1])});
  const toolshape::NamedShape shapes[] = {toolshape::kEveryShape[0], toolshape::kEveryShape[1],
                                          toolshape::kEveryShape[2]};
  const double tol = 0.01;
  int paths = 0, differ = 0;
  double worstApart = 0;
  for (const Part& part : parts) {
    const auto target = optest::makeTarget(part.model, tol, 6.0);
    Box3 model;
    for (const auto& t : part.model)
      for (const Point& p : t) model.Extend(p);
    for (const double margin : {4.0, 5.0})
      for (const auto& shape : shapes)
        for (const bool inch : {false, true}) {
          CAPTURE(std::string(part.name));
          CAPTURE(margin);
          CAPTURE(std::string(shape.name));
          CAPTURE(inch);
          Box3 box = model;
          box.min.x -= margin, box.min.y -= margin, box.max.x += margin, box.max.y += margin;
          CPolylinef outline;
          for (const Point& p : {box.min, Point(box.max.x, box.min.y, 0), Point(box.max.x, box.max.y, 0),
                                 Point(box.min.x, box.max.y, 0), box.min})
            outline.Add(Pointf(p));
          MachineRegion region(std::vector<CPolylinef>{outline});
          const drop_cutter cutter = shape.shape.Tool(inch)->MakeCutter(1, 0.0);
          const double s = outlineNetStep(cutter, tol);
          tv::cl_net net(0.001);
          REQUIRE(net.Build(target, box, s, tol / 5, cutter, box.min.z, tol, std::make_shared<tv::progress>()));
          const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
          const double floor = tracedFloor(box.min.z);
          const auto traced = traceOutlineBends(net, box.max.z, &region, MachineRegion(), Point(0, 0, 0), traceDistance);
          for (const auto& path : traced) {
            const auto o = classifyOutline(path, cutter, *target, floor, tol, cutter.GetMaxRadius(), traceDistance);
            if (!o) continue;
            ++paths;
            CPolyline forwards = o->outline, backwards = o->outline;
            backwards.Reverse();
            keepPathAboveModel(forwards, *target, cutter, floor, std::numeric_limits<double>::max(), tol, s / 4, 1);
            keepPathAboveModel(backwards, *target, cutter, floor, std::numeric_limits<double>::max(), tol, s / 4, 1);
            backwards.Reverse();
            const double d = apart(forwards, backwards);
            if (d > 1e-9) ++differ;
            worstApart = std::max(worstApart, d);
            CHECK(pathClearsModel(forwards, *target, cutter, floor, tol, s / 4));
          }
        }
  }
  CHECK(paths > 30);
  CHECK_MESSAGE(differ == 0, differ << " of " << paths << " paths differ run backwards, the farthest by " << worstApart);
  CHECK(worstApart <= tol);
}
