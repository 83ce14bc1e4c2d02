// The clearance check of straight moves between traced points (pencil,
// cutout, roughing) drops the cutter thinned by half the tolerance: where the
// thinned cutter clears the model, the cutter goes no deeper into it than
// that. The thinned cutter must hold every point lying deeper inside the
// cutter and lie within it, for every shape: a V's flank moves in along its
// normal, and a tip narrower than that closes to a point.
//
// Then the operations themselves, each move swept with the cutter's exact
// solid: V pencil finishing over a noisy scan (scan_patch_noisy.stl, see
// tests/models/README.md) and a folded sheet, at tolerances from 0.02 to 0.1,
// with tips below and above half the tolerance; and every other operation
// that checks its moves the same way, once with a V.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "CutterClearance.h"
#include "OpTestModels.h"
#include "SweptDepthCheck.h"
#include "camlib/ModelClearance.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"

using optest::Triangle;

namespace {

// A V of the tool library (0.025 mm tip), `diameter` across its shank,
// `taper` degrees to its axis, with a tip `tip` across.
std::shared_ptr<CTool> vTool(double diameter, double taper, double tip) {
  auto tool = makeToolFromDescription(diameter, taper, 1, 0, 16000);
  tool->SetDiameter(tip);
  return tool;
}

// The cutter of such a V whose tip has a corner of radius `corner`.
drop_cutter roundTip(double diameter, double taper, double tip, double corner) {
  auto tool = vTool(diameter, taper, tip);
  tool->SetCornerRadius(corner);
  return tool->MakeCutter(1, 0.0);
}

std::shared_ptr<CTool> bullNose(double diameter, double corner) {
  auto tool = makeEndMillMM(1, diameter, 20.0, diameter, 50.0, 2);
  tool->SetCornerRadiusMM(corner);
  return tool;
}


}  // namespace

TEST_CASE("the thinned cutter lies within the cutter and holds all of it deeper than the depth") {
  struct Shape {
    const char* name;
    drop_cutter cutter;
  };
  const std::vector<Shape> shapes = {
      {"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)->MakeCutter(1, 0.0)},
      {"flat 3 under a shank of 8", makeEndMillMM(1, 3.0, 10.0, 8.0, 50.0, 2)->MakeCutter(1, 0.0)},
      {"ball 6", makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)->MakeCutter(1, 0.0)},
      {"bull nose 6 r1", bullNose(6.0, 1.0)->MakeCutter(1, 0.0)},
      {"bull nose 6 r0.01", bullNose(6.0, 0.01)->MakeCutter(1, 0.0)},
      {"V 6 30 degrees", vTool(6, 30, 0.025)->MakeCutter(1, 0.0)},
      {"V 6 45 degrees", vTool(6, 45, 0.025)->MakeCutter(1, 0.0)},
      {"V 25 30 degrees", vTool(25, 30, 0.025)->MakeCutter(1, 0.0)},
      {"V 6 30 degrees, tip 0.3", vTool(6, 30, 0.3)->MakeCutter(1, 0.0)},
      {"V 6 60 degrees, sharp", vTool(6, 60, 0.0)->MakeCutter(1, 0.0)},
      {"V 6 30 degrees grown by 0.3", vTool(6, 30, 0.025)->MakeCutter(1, 0.3)},
      {"V 30 degrees, 2 mm flutes under a shank of 6", [] {
         auto t = vTool(6, 30, 0.025);
         t->SetFluteLength(2.0);
         return t->MakeCutter(1, 0.0);
       }()},
      {"tapered ball 6 30 degrees, tip 1", roundTip(6, 30, 1.0, 0.5)},
      {"tapered ball 6 30 degrees, tip 0.025", makeToolFromDescription(6, 30, 1, 1, 16000)->MakeCutter(1, 0.0)},
      {"V 6 45 degrees, tip radius 0.5", roundTip(6, 45, 1.0, 0.5)},
      {"tapered bull 6 30 degrees, tip 3, corner 1", roundTip(6, 30, 3.0, 1.0)},
  };
  for (const Shape& s : shapes) {
    const drop_cutter& c = s.cutter;
    const double reach = c.GetMaxRadius();
    for (const double depth : {0.01, 0.0125, 0.025, 0.05, 0.2}) {
      CAPTURE(std::string(s.name));
      CAPTURE(depth);
      const drop_cutter thin = thinnedCutter(c, depth);
      REQUIRE(thin.GetMaxRadius() <= reach);
      // Where the profile has corners: the erosion's highest point may lie there.
      const double corners[] = {c.GetFlatRadius(), c.GetTangentRadius(), c.GetTopRadius(), reach};
      const double eps = 1e-6 + depth * 1e-3;
      int outside = 0, short_ = 0;
      double worstOutside = 0, worstShort = 0;
      const int n = 1500;
      for (int i = 0; i <= n; ++i) {
        // Denser near the tip, where the shapes differ most.
        const double u = static_cast<double>(i) / n;
        const double r = reach * u * u;
        const double inner = clearance::surfaceAt(thin, r);  // the thinned cutter's surface in the cutter's frame
        const double outer = clearance::surfaceAt(c, r);
        // The lowest point at r whose ball of radius `depth` stays inside the
        // cutter, and whether there is one (beyond reach - depth there is none).
        double deep = -std::numeric_limits<double>::infinity();
        const auto ball = [&](double x) {
          const double off = x - r;
          return clearance::surfaceAt(c, std::fabs(x)) + std::sqrt(std::max(0.0, depth * depth - off * off));
        };
        if (r <= reach - depth) {
          double best = r;
          for (int k = 0; k <= 400; ++k) {
            const double x = r - depth + 2 * depth * k / 400;
            if (ball(x) > ball(best)) best = x;
          }
          // Finer about the highest sample, where the surface is steep.
          for (double h = depth / 200; h > 1e-9; h /= 10) {
            const double from = best;
            for (int k = -20; k <= 20; ++k) {
              const double x = std::clamp(from + h * k / 2, r - depth, r + depth);
              if (ball(x) > ball(best)) best = x;
            }
          }
          deep = ball(best);
          for (const double x : corners)
            for (const double y : {x, -x})
              if (std::fabs(y - r) <= depth) deep = std::max(deep, ball(y));
        }
        if (r < reach - depth - 1e-9 && !std::isfinite(inner)) {
          ++short_;
          worstShort = 1e9;
        }
        if (std::isfinite(inner) && inner < outer - eps) {
          ++outside;
          worstOutside = std::max(worstOutside, outer - inner);
        }
        if (std::isfinite(deep) && std::isfinite(inner) && !(inner <= deep + eps)) {
          ++short_;
          worstShort = std::max(worstShort, inner - deep);
        }
      }
      CHECK_MESSAGE(outside == 0, outside << " radii where the thinned cutter reaches out of the cutter, by "
                                          << worstOutside);
      CHECK_MESSAGE(short_ == 0, short_ << " radii where it leaves out a point deeper than the depth, by "
                                        << worstShort);
    }
  }
}

namespace {

// A sheet 16 x 16 mm on a 0.2 mm grid folded into a sharp valley: its sides
// fall at `slope` towards a crease at 23 degrees to X, which itself falls
// gently; the grid does not follow the crease, so its facets zigzag across it.
std::vector<Triangle> foldedSheet(double slope) {
  const double a = 23 * M_PI / 180;
  const auto height = [&](double x, double y) {
    const double across = -std::sin(a) * (x - 8) + std::cos(a) * (y - 8);
    const double along = std::cos(a) * (x - 8) + std::sin(a) * (y - 8);
    return slope * std::fabs(across) - 0.05 * along - 6;
  };
  std::vector<Triangle> m;
  const int n = 80;
  const double h = 0.2;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
      const Point p00(x0, y0, height(x0, y0)), p10(x1, y0, height(x1, y0));
      const Point p11(x1, y1, height(x1, y1)), p01(x0, y1, height(x0, y1));
      m.push_back({p00, p10, p11});
      m.push_back({p00, p11, p01});
    }
  return m;
}

std::vector<Triangle> scanPatch() {
  std::vector<Triangle> m;
  for (const auto& f : teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/scan_patch_noisy.stl"))
    m.push_back({f[0], f[1], f[2]});
  return m;
}

Box3 machiningBox(const std::vector<Triangle>& model) {
  Box3 box;
  for (const Triangle& t : model)
    for (const Point& p : t) box.Extend(p);
  box.min.x -= 4, box.min.y -= 4, box.max.x += 4, box.max.y += 4;
  return box;
}

MachineRegion regionOf(const Box3& b) {
  CPolylinef loop;
  for (const Point& p : {Point(b.min.x, b.min.y, 0), Point(b.max.x, b.min.y, 0), Point(b.max.x, b.max.y, 0),
                         Point(b.min.x, b.max.y, 0), Point(b.min.x, b.min.y, 0)})
    loop.Add(Pointf(p));
  return MachineRegion({loop});
}

// The feed moves of a list swept with the program's cutter of the tool.
clearance::DepthCheck depthCheck(const std::vector<Triangle>& model, const CTool& tool) {
  const drop_cutter cutter = tool.MakeCutter(1, 0.0);
  return clearance::DepthCheck(model, clearance::cutterSolid(cutter, 60.0),
                               [cutter](double r) { return clearance::surfaceAt(cutter, r); });
}

struct Model {
  const char* name;
  std::vector<Triangle> triangles;
};

}  // namespace

TEST_CASE("V pencil finishing goes no deeper than the tolerance into a noisy scan or a sharp fold") {
  struct Run {
    int model;
    double taper, tip, tol;
  };
  std::vector<Run> runs;
  for (const double taper : {30.0, 45.0})
    for (const double tip : {0.0, 0.025, 0.2})
      for (const double tol : {0.02, 0.05, 0.1}) runs.push_back({1, taper, tip, tol});
  for (const Run& r : std::vector<Run>{{0, 30, 0.025, 0.02}, {0, 30, 0.025, 0.05}, {0, 45, 0.025, 0.05},
                                        {0, 30, 0.2, 0.05}, {0, 45, 0.0, 0.05}, {0, 45, 0.2, 0.1},
                                        {0, 30, 0.0, 0.1}})
    runs.push_back(r);
  const std::vector<Model> models = {{"noisy scan", scanPatch()}, {"sharp fold", foldedSheet(0.8)}};
  std::map<std::pair<int, double>, std::shared_ptr<tv::cl_geometry>> targets;
  for (const Run& r : runs) {
    const Model& model = models[static_cast<size_t>(r.model)];
    CAPTURE(std::string(model.name));
    CAPTURE(r.taper);
    CAPTURE(r.tip);
    CAPTURE(r.tol);
    auto& target = targets[{r.model, r.tol}];
    if (!target) target = optest::makeTarget(model.triangles, r.tol, 6.0);
    const Box3 box = machiningBox(model.triangles);
    MachineRegion region = regionOf(box);
    const auto tool = vTool(6, r.taper, r.tip);
    tvOpPencil pencil;
    pencil.SetTool(tool);
    pencil.SetTolerance(Dimension(1, r.tol));
    REQUIRE(pencil.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                             std::make_shared<tv::progress>()));
    int checked = 0;
    std::string examples;
    const int deep = depthCheck(model.triangles, *tool).Deeper(pencil.GetMoves(), r.tol, checked, examples);
    CHECK(checked > 50);
    CHECK_MESSAGE(deep == 0, deep << " moves deeper than the tolerance:" << examples);
  }
}

// The other operations that check their moves by the thinned cutter, each
// once with a V at 0.05 over the noisy scan: the cutout, roughing (cut back
// where a pass meets the model, and conformal, whose moves between dropped
// points are kept above it) and unified finishing (which runs a pencil pass).
TEST_CASE("every operation that keeps its moves off the model by the thinned cutter does so with a V") {
  const double tol = 0.05;
  const std::vector<Triangle> model = scanPatch();
  const auto target = optest::makeTarget(model, tol, 6.0);
  const Box3 box = machiningBox(model);
  MachineRegion region = regionOf(box);
  const auto tool = vTool(6, 30, 0.025);
  clearance::DepthCheck check = depthCheck(model, *tool);

  auto cutout = std::make_shared<tvOp2D>();
  cutout->SetStepdown(Dimension(1, 3.0));
  auto unified = std::make_shared<tvOpFinish>();
  unified->SetStepover(Dimension(1, 0.5));
  unified->SetStepdown(Dimension(1, 0.5));
  struct Op {
    std::string name;
    std::shared_ptr<CMachineOp3D> op;
    double stockToLeave;
    std::function<MoveList()> moves;
  };
  std::vector<Op> ops = {{"cutout", cutout, 0, [&] { return cutout->GetMoves(); }},
                         {"unified finishing", unified, 0, [&] {
                            // Its program: waterline, parallel and pencil passes.
                            MoveList all = unified->GetWaterline().GetMoves();
                            for (const MoveList* part : {&unified->GetParallel().GetMoves(), &unified->GetPencil().GetMoves()})
                              all.insert(all.end(), part->begin(), part->end());
                            return all;
                          }}};
  for (const bool conformal : {false, true}) {
    auto rough = std::make_shared<tvOpRough>();
    rough->SetStepdown(Dimension(1, 2.0));
    rough->SetStepover(Dimension(1, 1.0));
    rough->SetStockToLeave(Dimension(1, 0.3));
    rough->SetConformal(conformal);
    ops.push_back({conformal ? "conformal roughing" : "roughing", rough, 0.3, [rough] { return rough->GetMoves(); }});
  }
  for (const Op& o : ops) {
    CAPTURE(o.name);
    o.op->SetTool(tool);
    o.op->SetTolerance(Dimension(1, tol));
    REQUIRE(o.op->Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                            std::make_shared<tv::progress>()));
    int checked = 0;
    std::string examples;
    const int deep = check.Deeper(o.moves(), tol - o.stockToLeave, checked, examples);
    CHECK(checked > 50);
    CHECK_MESSAGE(deep == 0, deep << " moves nearer than " << o.stockToLeave - tol << ":" << examples);
  }
}
