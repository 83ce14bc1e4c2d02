// Parallel finishing over a finely tessellated torus: 208,640 facets, edges
// 0.15 to 0.24 mm long (major radius 20, minor 4, lying flat), built in code.
// The drop-cutter set is built the way a setup builds it for the one cutter
// at 0.025 mm tolerance (its scallop step's third as the size below which
// edges and facets may go); passes along X at 0.5 mm stepover over the
// torus's box.
//
// BM_FineTorusParallelFinish: the operation alone, arguments the cutter (0 flat
// 6, 1 bull nose 6 R1, 2 ball 6, 3 V 6 at 45 degrees), the cores (1 one core,
// 0 every core) and the torus lying flat (0) or standing on its rim (1). Counters: the set's objects, the program's points, the drops.
// BM_FineTorusSet: the set's build and one drop of the cutter on every core
// over a 0.2 mm grid across the torus, argument the cutter as above.
//
// Fine regular heightfields with level areas, as relief and sculpting
// programs export them: 48 x 48 mm on a 320 x 320 grid (0.15 mm cells, two
// facets a cell), closed by walls and a bottom. Argument "field": 0 a plain
// plate, every top facet at z 4; 1 a torus (major radius 14, minor 5)
// standing out of a level floor at z 4; 2 four level terraces 2 mm apart,
// each rising over a 1 mm ramp.
// BM_FineFieldParallelFinish: as BM_FineTorusParallelFinish over a field.
// BM_FineFieldDrops: one drop of the cutter on every core over a 0.3 mm grid
// across the field, the set built outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchRegion.h"
#include "PinnedToOneCpu.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "camlib/tvOpParallelFinish.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"
#include "../libs/camlib/tests/FinishingFixtures.h"

namespace {

constexpr double kTolerance = 0.025;

// nu segments round the axis, nv round the tube; two facets each. Lying flat
// (its axis along Z) or standing on its rim (its axis along Y).
polygon_geometry makeFineTorus(bool standing) {
  {
    constexpr int nu = 640, nv = 163;
    constexpr double R = 20, r = 4, twoPi = 6.283185307179586;
    const auto at = [&](int i, int j) {
      const double u = twoPi * (i % nu) / nu, v = twoPi * (j % nv) / nv;
      const double w = R + r * std::cos(v);
      const Point p(w * std::cos(u), w * std::sin(u), r * std::sin(v));
      return Point(Pointf(standing ? Point(p.x, p.z, p.y) : p));
    };
    std::vector<CFace2> faces;
    faces.reserve(2 * nu * nv);
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const Point a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        // Each facet carries its own outward normal, as a mesh read from a file does.
        const auto facet = [&faces](const Point& p, const Point& q, const Point& s) {
          Point n = (q - p).Cross(s - p);
          n.TryMakeUnit();
          faces.emplace_back(p, q, s, n);
        };
        facet(a, b, c);
        facet(a, c, d);
      }
    polygon_geometry g;
    g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    return g;
  }
}

const polygon_geometry& fineTorus(bool standing = false) {
  static const polygon_geometry flat = makeFineTorus(false);
  static const polygon_geometry upright = makeFineTorus(true);
  return standing ? upright : flat;
}

std::shared_ptr<CTool> torusTool(int which) {
  switch (which) {
    case 0:
      return makeEndMillMM(1, 6, 20, 6, 50, 2);
    case 1: {
      auto tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
      tool->SetCornerRadiusMM(1);
      return tool;
    }
    case 2:
      return makeBallMillMM(1, 6, 20, 6, 50, 2);
    default:
      return makeToolFromDescription(6, 45, 1, 0, 16000);
  }
}

// The set a setup builds for this one tool.
std::shared_ptr<tv::cl_geometry> setupSetOf(const polygon_geometry& model, const drop_cutter& cutter) {
  const double step = cutter.StepoverForScallop(kTolerance);
  return model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(), step / 3, kTolerance,
                                         std::make_shared<tv::progress>());
}

std::shared_ptr<tv::cl_geometry> setupSet(const drop_cutter& cutter, bool standing = false) {
  return setupSetOf(fineTorus(standing), cutter);
}

void setCounters(benchmark::State& state, const tv::cl_geometry& set) {
  state.counters["points"] = static_cast<double>(set.GetPoints().size());
  state.counters["edges"] = static_cast<double>(set.GetLines().size());
  state.counters["facets"] = static_cast<double>(set.GetTriangles().size());
}

// Parallel finishing at 0.5 mm stepover over the model's box, the set built
// outside the timing.
void timeParallelFinish(benchmark::State& state, const polygon_geometry& model,
                        const std::shared_ptr<CTool>& tool, bool oneCore) {
  const auto set = setupSetOf(model, tool->MakeCutter(1, 0.0));
  const Box3 bounds = model.GetBoundingBox(false);
  const Box3 box(Point(bounds.min.x, bounds.min.y, bounds.min.z - 1), bounds.max);
  MachineRegion region = boxRegion(box);
  tvOpParallelFinish op;
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTolerance));
  op.SetStepover(Dimension(1, 0.5));
  std::unique_ptr<PinnedToOneCpu> pin;
  if (oneCore) pin = std::make_unique<PinnedToOneCpu>();
  const auto counting = std::make_shared<finishtest::CancellingTarget>(set, 0);
  for (auto _ : state) {
    op.Calculate(counting, nullptr, box, &region, Point(0, 0, 0), std::make_shared<tv::progress>());
    benchmark::DoNotOptimize(op.GetMoves().data());
  }
  state.counters["drops"] = counting->Drops();
  long points = 0;
  for (const auto& move : op.GetMoves())
    if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move)) points += multi->GetPoints().Size();
  state.counters["program_points"] = static_cast<double>(points);
  setCounters(state, *set);
}

void BM_FineTorusParallelFinish(benchmark::State& state) {
  timeParallelFinish(state, fineTorus(state.range(2) == 1), torusTool(static_cast<int>(state.range(0))),
                     state.range(1) == 1);
}
BENCHMARK(BM_FineTorusParallelFinish)
    ->ArgNames({"cutter", "one_core", "standing"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_FineTorusSet(benchmark::State& state) {
  const drop_cutter cutter = torusTool(static_cast<int>(state.range(0)))->MakeCutter(1, 0.0);
  const Box3 box = fineTorus().GetBoundingBox(false);
  std::vector<tv::cl_point> grid;
  for (double y = box.min.y; y <= box.max.y; y += 0.2)
    for (double x = box.min.x; x <= box.max.x; x += 0.2)
      grid.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(box.min.z - 10));
  std::shared_ptr<tv::cl_geometry> set;
  for (auto _ : state) {
    set = setupSet(cutter);
    std::vector<tv::cl_point> pts = grid;
    parallelFor(static_cast<int>(pts.size()), [&](int a, int b) {
      for (int k = a; k < b; ++k) set->DropCutter(pts[static_cast<size_t>(k)], cutter, 0);
    });
    benchmark::DoNotOptimize(pts.data());
  }
  setCounters(state, *set);
  state.counters["set_MB"] = set->GetMemoryUse() / 1048576.0;
  state.counters["drops"] = static_cast<double>(grid.size());
}
BENCHMARK(BM_FineTorusSet)->ArgName("cutter")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kFieldCells = 320;
constexpr double kFieldSize = 48;

double fieldHeight(int field, double x, double y) {
  switch (field) {
    case 1: {
      const double rho = std::hypot(x - 24, y - 24) - 14;
      return 4 + std::sqrt(std::max(0.0, 25 - rho * rho));
    }
    case 2: {
      // Terraces 12 mm wide in X, each ramp 1 mm wide.
      const double t = std::clamp(x / 12, 0.0, 3.999);
      const double step = std::floor(t), into = (t - step) * 12;
      return 4 + 2 * step + (step > 0 && into < 1 ? 2 * (into - 1) : 0);
    }
    default:
      return 4;
  }
}

polygon_geometry makeFineField(int field) {
  const double cell = kFieldSize / kFieldCells;
  const auto at = [&](int i, int j) {
    const double x = i * cell, y = j * cell;
    return Point(Pointf(Point(x, y, fieldHeight(field, x, y))));
  };
  std::vector<CFace2> faces;
  const auto facet = [&faces](const Point& p, const Point& q, const Point& s) {
    Point n = (q - p).Cross(s - p);
    n.TryMakeUnit();
    faces.emplace_back(p, q, s, n);
  };
  const auto quad = [&](const Point& a, const Point& b, const Point& c, const Point& d) {
    facet(a, b, c);
    facet(a, c, d);
  };
  for (int j = 0; j < kFieldCells; ++j)
    for (int i = 0; i < kFieldCells; ++i) quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  const auto wall = [&](const Point& a, const Point& b) {
    quad(a, Point(a.x, a.y, 0), Point(b.x, b.y, 0), b);
  };
  for (int k = 0; k < kFieldCells; ++k) {
    wall(at(k + 1, 0), at(k, 0));
    wall(at(k, kFieldCells), at(k + 1, kFieldCells));
    wall(at(0, k), at(0, k + 1));
    wall(at(kFieldCells, k + 1), at(kFieldCells, k));
  }
  quad(Point(0, 0, 0), Point(0, kFieldSize, 0), Point(kFieldSize, kFieldSize, 0), Point(kFieldSize, 0, 0));
  polygon_geometry g;
  g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}

const polygon_geometry& fineField(int field) {
  static const polygon_geometry fields[3] = {makeFineField(0), makeFineField(1), makeFineField(2)};
  return fields[std::clamp(field, 0, 2)];
}

void BM_FineFieldParallelFinish(benchmark::State& state) {
  timeParallelFinish(state, fineField(static_cast<int>(state.range(0))),
                     torusTool(static_cast<int>(state.range(1))), state.range(2) == 1);
}
BENCHMARK(BM_FineFieldParallelFinish)
    ->ArgNames({"field", "cutter", "one_core"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_FineFieldDrops(benchmark::State& state) {
  const polygon_geometry& model = fineField(static_cast<int>(state.range(0)));
  const drop_cutter cutter = torusTool(static_cast<int>(state.range(1)))->MakeCutter(1, 0.0);
  const auto set = setupSetOf(model, cutter);
  std::vector<tv::cl_point> grid;
  for (double y = 0; y <= kFieldSize; y += 0.3)
    for (double x = 0; x <= kFieldSize; x += 0.3)
      grid.emplace_back(static_cast<float>(x), static_cast<float>(y), -10.0f);
  for (auto _ : state) {
    std::vector<tv::cl_point> pts = grid;
    parallelFor(static_cast<int>(pts.size()), [&](int a, int b) {
      for (int k = a; k < b; ++k) set->DropCutter(pts[static_cast<size_t>(k)], cutter, 0);
    });
    benchmark::DoNotOptimize(pts.data());
  }
  state.counters["drops"] = static_cast<double>(grid.size());
}
BENCHMARK(BM_FineFieldDrops)
    ->ArgNames({"field", "cutter"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// ---------------------------------------------------------------------------
// The same torus through the program's own path: written to a binary STL
// file as floats, read back by the program's STL reader into a document, the
// job reset for it, one parallel finishing operation with the cutter at the
// operation's own defaults (stepover argument 0) or at 0.5 mm (argument 1),
// tolerance 0.025, and the whole setup calculated (the set built for the
// job's cutters, the machine region, the operation).
//
// BM_FineTorusSetupParallel: arguments the cutter (as above), the stepover
// (0 the operation's default, 1 0.5 mm) and the mesh (0 640 x 163 lying flat,
// 1 320 x 83 lying flat, 2 640 x 163 standing on its rim, 3 640 x 163 tilted
// by 30 degrees about X, 4 640 x 163 with every vertex shifted along the
// surface by up to 0.3 of a cell). The file's writing and reading are outside the
// timing, the set's build inside it. For the single-core case run it pinned
// (taskset -c N), so that the worker threads share the one core too.

#include <cstdint>
#include <cstring>
#include <fstream>

#include "../libs/tolvane/tests/TestScratch.h"
#include "PrivateTempFile.h"
#include "camlib/ProgressBar.h"
#include "camlib/cam_setup.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"

namespace {

void writeTorusStl(const std::string& path, int nu, int nv, double tiltDegrees, double jitter) {
  constexpr double R = 20, r = 4, twoPi = 6.283185307179586;
  const double tilt = tiltDegrees * twoPi / 360, ct = std::cos(tilt), st = std::sin(tilt);
  // A fixed pseudo-random shift of each vertex along the surface, up to
  // `jitter` of a cell, so that no ring of vertices lies level.
  const auto shift = [jitter](int i, int j, int k) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u ^
                      static_cast<std::uint32_t>(k) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return jitter * (static_cast<double>(h % 20001u) / 10000.0 - 1.0);
  };
  const auto at = [&](int i, int j) {
    const int ii = i % nu, jj = j % nv;
    const double u = twoPi * (ii + shift(ii, jj, 0)) / nu, v = twoPi * (jj + shift(ii, jj, 1)) / nv;
    const double w = R + r * std::cos(v);
    const Point p(w * std::cos(u), w * std::sin(u), r * std::sin(v));
    return Point(p.x, ct * p.y - st * p.z, st * p.y + ct * p.z);
  };
  std::ofstream out(path, std::ios::binary);
  char header[80] = {};
  out.write(header, 80);
  const std::uint32_t count = static_cast<std::uint32_t>(2 * nu * nv);
  out.write(reinterpret_cast<const char*>(&count), 4);
  const auto put = [&out](const Point& p) {
    const float f[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    out.write(reinterpret_cast<const char*>(f), 12);
  };
  const auto facet = [&](const Point& p, const Point& q, const Point& s) {
    Point n = (q - p).Cross(s - p);
    n.TryMakeUnit();
    put(n);
    put(p);
    put(q);
    put(s);
    const std::uint16_t attr = 0;
    out.write(reinterpret_cast<const char*>(&attr), 2);
  };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const Point a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      facet(a, b, c);
      facet(a, c, d);
    }
}

void BM_FineTorusSetupParallel(benchmark::State& state) {
  const bool coarse = state.range(2) == 1;
  const double tilt = state.range(2) == 2 ? 90 : state.range(2) == 3 ? 30 : 0;
  const double jitter = state.range(2) == 4 ? 0.3 : 0;
  const PrivateTempFile file(coarse ? "tv_bench_torus53k" : "tv_bench_torus208k", ".stl");
  writeTorusStl(file.Path(), coarse ? 320 : 640, coarse ? 83 : 163, tilt, jitter);
  std::vector<CFace2> faces;
  std::wstring error;
  const std::wstring wpath(file.Path().begin(), file.Path().end());
  if (!readStlFile(wpath, faces, error, kStlFaceLimit)) {
    state.SkipWithError("STL not read");
    return;
  }
  auto model = std::make_shared<CPolygonModel2>();
  if (!addCheckedStlObject(faces, *model, error)) {
    state.SkipWithError("STL not added");
    return;
  }
  const auto tool = torusTool(static_cast<int>(state.range(0)));
  tool->SetRpm(16000);
  long points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_shared<CTolvaneDoc>();
    setDocumentGeometry(doc, model);
    if (!resetJobForGeometry(doc, Dimension(1, 5.0))) {
      state.SkipWithError("job not reset");
      return;
    }
    auto job = doc->GetJob();
    job->SetTolerance(kTolerance);
    auto op = std::make_shared<tvOpParallelFinish>();
    op->SetTool(tool);
    op->SetTolerance(Dimension(1, kTolerance));
    if (state.range(1) == 1) op->SetStepover(Dimension(1, 0.5));
    job->AddOperation(op);
    state.ResumeTiming();
    std::wstring message;
    if (!calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message)) {
      state.SkipWithError("setup failed");
      return;
    }
    points = 0;
    for (const auto& move : op->GetMoves())
      if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move)) points += multi->GetPoints().Size();
  }
  state.counters["program_points"] = static_cast<double>(points);
}
BENCHMARK(BM_FineTorusSetupParallel)
    ->ArgNames({"cutter", "stepover_05", "mesh"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
