// Bucketed drop-cutter geometry: bucket building and drops per second, on a
// generated surface of about one million facets and on mount_rush.stl with a
// 3 mm ball dropped on a 0.1 mm grid over the whole model (859 x 432 drops).
// The model benchmark also checks a sample of its heights against a drop over
// every facet, edge and corner ("max_error_mm"). The model enters the
// geometry the way a setup builds it, through the polygon geometry.
//
// BM_ShapeDrops: one drop at a time on one core, for each cutter shape, on
// the set a setup builds for that one tool (buckets twice the cutter's
// largest radius, edges and facets below a third of its scallop step at
// tolerance 0.025 may go). Arguments: the model (0 scan_patch_noisy.stl,
// 15 x 15 mm of a scanned relief on a 0.2 mm grid with 0.1 mm of noise,
// dropped every 0.13 mm; 1 mount_rush.stl, dropped every 0.5 mm) and the
// cutter, 6 mm across (0 flat, 1 ball, 2 V at 30 degrees to its axis as the
// tool library describes it, 3 bull nose R1). Counters: the set's objects
// and its memory (GetMemoryUse). For instruction counts run one case under
// callgrind with --toggle-collect='*cl_geometry::DropCutter*'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "BenchTools.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

namespace {

using Facet = std::array<Point, 3>;

// side x side squares of two facets over 200 x 200 mm.
std::vector<Facet> wavySurface(int side) {
  std::vector<Facet> out;
  out.reserve(static_cast<size_t>(side) * side * 2);
  const double step = 200.0 / side;
  const auto p = [](double x, double y) {
    const double z = 8 * std::sin(x * 0.05) * std::cos(y * 0.04) + 0.5 * std::sin(x * 0.9 + y * 0.6);
    return Point(Pointf(Point(x, y, z)));
  };
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const double x0 = i * step, y0 = j * step;
      out.push_back({p(x0, y0), p(x0 + step, y0), p(x0 + step, y0 + step)});
      out.push_back({p(x0, y0), p(x0 + step, y0 + step), p(x0, y0 + step)});
    }
  return out;
}

Box3 boxOf(const std::vector<Facet>& facets) {
  Box3 b;
  for (const Facet& f : facets)
    for (const Point& p : f) b.Extend(p);
  return b;
}

std::shared_ptr<tv::cl_geometry> fill(const std::vector<Facet>& facets, double sizeLimit) {
  auto g = makeClGeometry(boxOf(facets), static_cast<int>(facets.size()), 0.001, sizeLimit, true);
  for (const Facet& f : facets) g->Add(f[0], f[1], f[2], false);
  return g;
}

// The model as a setup holds it: welded vertices, edges entered once.
polygon_geometry polygonModelOf(const std::vector<Facet>& facets) {
  std::vector<CFace2> faces;
  for (const Facet& f : facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return model;
}

struct Model {
  std::vector<Facet> facets;
  Box3 box;
  std::shared_ptr<tv::cl_geometry> geometry;
};

const Model& mountRush() {
  static const Model model = [] {
    Model m;
    m.facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    if (m.facets.empty()) return m;
    m.box = boxOf(m.facets);
    m.geometry = polygonModelOf(m.facets).BuildCLGeometry(3.0, 0, 0.001, std::make_shared<tv::progress>());
    return m;
  }();
  return model;
}

const Model& millionFacets() {
  static const Model model = [] {
    Model m;
    m.facets = wavySurface(708);  // 1,002,528 facets
    m.box = boxOf(m.facets);
    m.geometry = fill(m.facets, 3.0);
    m.geometry->Build(std::make_shared<tv::progress>());
    return m;
  }();
  return model;
}

// The 0.1 mm grid over the model box, dropped from below the model.
std::vector<tv::cl_point> gridPoints(const Box3& box, double step) {
  std::vector<tv::cl_point> pts;
  const int nx = static_cast<int>(std::floor((box.max.x - box.min.x) / step)) + 1;
  const int ny = static_cast<int>(std::floor((box.max.y - box.min.y) / step)) + 1;
  pts.reserve(static_cast<size_t>(nx) * ny);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      pts.emplace_back(static_cast<float>(box.min.x + i * step),
                       static_cast<float>(box.min.y + j * step),
                       static_cast<float>(box.min.z - 10));
  return pts;
}

void dropAll(const tv::cl_geometry& g, std::vector<tv::cl_point>& pts, const drop_cutter& c,
             bool parallel) {
  if (!parallel) {
    for (auto& p : pts) g.DropCutter(p, c, 0);
    return;
  }
  parallelFor(static_cast<int>(pts.size()), [&](int a, int b) {
    for (int k = a; k < b; ++k) g.DropCutter(pts[static_cast<size_t>(k)], c, 0);
  });
}

// Largest difference to a drop over every facet, edge and corner, on every
// 37th point.
double maxErrorAgainstBruteForce(const std::vector<Facet>& facets,
                                 const std::vector<tv::cl_point>& pts, const drop_cutter& c,
                                 float start) {
  std::vector<tv::cl_triangle> tris;
  std::vector<tv::cl_line> lines;
  for (const Facet& f : facets) {
    tris.emplace_back(f[0], f[1], f[2]);
    for (int k = 0; k < 3; ++k)
      if (!f[k].IsExactlyEqual(f[(k + 1) % 3]))
        lines.emplace_back(f[k], f[(k + 1) % 3], Point(0, 0, 1), 0.001);
  }
  const double r = c.GetMaxRadius() + 1e-4;
  double worst = 0;
  for (size_t s = 0; s < pts.size(); s += 37) {
    Point p(pts[s].x, pts[s].y, start);
    const auto near = [&](float x0, float y0, float x1, float y1) {
      const double dx = std::max({x0 - p.x, p.x - x1, 0.0});
      const double dy = std::max({y0 - p.y, p.y - y1, 0.0});
      return dx * dx + dy * dy <= r * r;
    };
    for (const auto& t : tris)
      if (near(std::min({t.low_.x, t.mid_.x, t.high_.x}), std::min({t.low_.y, t.mid_.y, t.high_.y}),
               std::max({t.low_.x, t.mid_.x, t.high_.x}), std::max({t.low_.y, t.mid_.y, t.high_.y})))
        c.DropOnTriangle(p, t, nullptr);
    for (const auto& l : lines)
      if (near(std::min(l.low_.x, l.high_.x), std::min(l.low_.y, l.high_.y),
               std::max(l.low_.x, l.high_.x), std::max(l.low_.y, l.high_.y)))
        c.DropOnLine(p, l, nullptr);
    for (const Facet& f : facets)
      for (const Point& v : f)
        if (near(float(v.x), float(v.y), float(v.x), float(v.y))) c.DropOnPoint(p, v, nullptr);
    worst = std::max(worst, std::fabs(p.z - pts[s].z));
  }
  return worst;
}

const drop_cutter& ball3mm() {
  static const drop_cutter c(1.5, 1.5, 1.5, 12, 1.5, 0);
  return c;
}

void BM_ClGeometryBuildMillion(benchmark::State& state) {
  const std::vector<Facet> facets = wavySurface(708);
  auto g = fill(facets, 3.0);
  for (auto _ : state) {
    g->Rebuild();  // enters every object into its buckets and orders them
    benchmark::DoNotOptimize(g->IsBuilt());
  }
  state.counters["facets"] = static_cast<double>(facets.size());
  state.counters["cells"] = static_cast<double>(g->GetNx()) * g->GetNy();
}

void BM_ClGeometryDropsMillion(benchmark::State& state) {
  const Model& m = millionFacets();
  const bool parallel = state.range(0) != 0;
  const std::vector<tv::cl_point> grid = gridPoints(m.box, 0.25);
  for (auto _ : state) {
    std::vector<tv::cl_point> pts = grid;
    dropAll(*m.geometry, pts, ball3mm(), parallel);
    benchmark::DoNotOptimize(pts.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.size()));
}

void BM_ClGeometryDropsMountRush(benchmark::State& state) {
  const Model& m = mountRush();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const bool parallel = state.range(0) != 0;
  const std::vector<tv::cl_point> grid = gridPoints(m.box, 0.1);
  std::vector<tv::cl_point> pts;
  for (auto _ : state) {
    pts = grid;
    dropAll(*m.geometry, pts, ball3mm(), parallel);
    benchmark::DoNotOptimize(pts.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.size()));
  state.counters["drops"] = static_cast<double>(grid.size());
  state.counters["max_error_mm"] =
      maxErrorAgainstBruteForce(m.facets, pts, ball3mm(), static_cast<float>(m.box.min.z - 10));
}

void BM_ShapeDrops(benchmark::State& state) {
  static const std::vector<Facet> scan =
      teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/scan_patch_noisy.stl");
  static const std::vector<Facet> rush =
      teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  const std::vector<Facet>& facets = state.range(0) == 0 ? scan : rush;
  if (facets.empty()) {
    state.SkipWithError("model not found");
    return;
  }
  static const polygon_geometry scanModel = polygonModelOf(scan);
  static const polygon_geometry rushModel = polygonModelOf(rush);
  const polygon_geometry& model = state.range(0) == 0 ? scanModel : rushModel;
  const std::shared_ptr<CTool> tool = sixMillimetreCutter(static_cast<int>(state.range(1)));
  const drop_cutter cutter = tool->MakeCutter(1, 0.0);
  constexpr double kTol = 0.025;
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                   cutter.StepoverForScallop(kTol) / 3, kTol,
                                                   std::make_shared<tv::progress>());
  const Box3 box = boxOf(facets);
  const std::vector<tv::cl_point> grid = gridPoints(box, state.range(0) == 0 ? 0.13 : 0.5);
  std::vector<tv::cl_point> pts;
  for (auto _ : state) {
    pts = grid;
    dropAll(*set, pts, cutter, false);
    benchmark::DoNotOptimize(pts.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.size()));
  state.counters["drops"] = static_cast<double>(grid.size());
  state.counters["set_points"] = static_cast<double>(set->GetPoints().size());
  state.counters["set_edges"] = static_cast<double>(set->GetLines().size());
  state.counters["set_facets"] = static_cast<double>(set->GetTriangles().size());
  state.counters["set_bytes"] = static_cast<double>(set->GetMemoryUse());
}

}  // namespace

BENCHMARK(BM_ShapeDrops)
    ->ArgNames({"model", "cutter"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClGeometryBuildMillion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClGeometryDropsMillion)->ArgName("parallel")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClGeometryDropsMountRush)->ArgName("parallel")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
