// 3-D scans as scanners export them, built in code: the top of a smooth
// relief, 80 x 80 mm, on a square grid (two facets a cell).
//
// BM_ScanSheetBounds: a setup's bounds of an open scan sheet (the top surface
// alone), its border straight or ragged (cells missing along it, more often
// the nearer the edge, up to 4 mm in; a fixed seed). Arguments: the grid (4
// a 0.4 mm grid, 2 a 0.2 mm grid), the border (0 straight, 1 ragged, 2
// ragged with three holes of missing cells inside) and the machining margin
// in mm. Timed: the outline seen from above, its cleaning and the margin
// offset (cam_setup::CalculateBounds).
// Counters: the outline's loops and the boundary loops that come out.
//
// BM_ScanPeakMemory: a closed noisy scan, 400 x 400 cells (0.2 mm) with
// Gaussian noise of 0.1 mm on every height (a fixed seed), its bottom a fan of
// 1,600 slivers from the middle to the walls' feet, and a ball of 1, 2
// or 6 mm (the first argument). Second argument: 0 the drop-cutter set a
// setup builds for the ball at 0.025 mm tolerance, 1 the whole setup
// calculation with parallel finishing (at the third argument's stepover, in
// hundredths of a millimetre: 50 unless given), 2 the job as the
// program makes it for an opened STL (the document's model, the job reset
// for it with its own tolerance, margin and whole-stock setting, so that the
// bounds come from the part's outline; the stepover a new operation gets
// from the feeds) calculated through calculateSetup, 3 that job at the third
// argument's stepover. Each iteration runs
// in a child process, so that its peak resident memory is its own: counter
// peak_MB (the child's maximum resident set), with the facets and, for the
// setup, the program's points.
//
// BM_ScanSheetJob: the open sheet of BM_ScanSheetBounds (0.4 mm grid; border
// straight, ragged, ragged with holes) opened and calculated as the program
// does (work 2 of BM_ScanPeakMemory) with a 6 mm ball: the whole job's time.
//
// BM_ScanFinishing: the same closed noisy scan (400 x 400 cells), the set a
// setup builds for the one tool, the operation over the scan's box at
// tolerance 0.025 on every core. Arguments: the operation (0 parallel
// finishing at 0.5 mm stepover, 1 waterline at 0.5 mm stepdown) and the
// cutter (0 a 6 mm flat, 1 a 6 mm ball, 2 a 6 mm V at 30 degrees as the tool
// library describes it). Counters: drops, feed points and the set's objects.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "../libs/tolvane/tests/TestScratch.h"
#include "../libs/camlib/tests/FinishingFixtures.h"
#include "BenchRegion.h"
#include "BenchTools.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/clGeometry.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/MachineDefinition.h"
#include "camlib/ProgressBar.h"
#include "camlib/clNet.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpWaterline.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kSide = 80;

double reliefZ(double x, double y) {
  return 5 + 2 * std::sin(x / 7) * std::cos(y / 9) + 0.8 * std::sin((x + y) / 4);
}

void addFacet(std::vector<CFace2>& faces, const Point& a, const Point& b, const Point& c) {
  Point n = (b - a).Cross(c - a);
  n.TryMakeUnit();
  faces.emplace_back(a, b, c, n);
}

std::shared_ptr<polygon_geometry> geometryOf(const std::vector<CFace2>& faces) {
  auto g = std::make_shared<polygon_geometry>();
  g->AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}

// The open sheet: `cell` mm cells; border 0 straight, 1 ragged, 2 ragged
// with three holes.
std::vector<CFace2> scanSheetFaces(double cell, int border) {
  const int n = static_cast<int>(std::lround(kSide / cell));
  const int band = static_cast<int>(std::lround(4.0 / cell));
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> u(0, 1);
  const auto at = [cell](int i, int j) { return Point(i * cell, j * cell, reliefZ(i * cell, j * cell)); };
  const std::array<std::array<double, 3>, 3> holes = {{{25, 30, 3}, {55, 50, 2}, {40, 62, 4}}};
  std::vector<CFace2> faces;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int depth = std::min({i, j, n - 1 - i, n - 1 - j});
      if (border > 0 && depth < band && u(rng) < 0.55 * (band - depth) / band) continue;
      if (border == 2) {
        const double x = (i + 0.5) * cell, y = (j + 0.5) * cell;
        bool inHole = false;
        for (const auto& h : holes) {
          const double r = std::hypot(x - h[0], y - h[1]) / h[2];
          if (r < 1 && u(rng) < 1.6 * (1 - r)) inHole = true;
        }
        if (inHole) continue;
      }
      addFacet(faces, at(i, j), at(i + 1, j), at(i + 1, j + 1));
      addFacet(faces, at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return faces;
}

std::shared_ptr<polygon_geometry> scanSheet(double cell, int border) {
  return geometryOf(scanSheetFaces(cell, border));
}

void BM_ScanSheetBounds(benchmark::State& state) {
  const double cell = state.range(0) / 10.0;
  const auto sheet = scanSheet(cell, static_cast<int>(state.range(1)));
  cam_setup setup(L"Top Setup");
  setup.SetMachineMargin(static_cast<double>(state.range(2)));
  std::vector<CPolylinef> boundaries, exclusions;
  for (auto _ : state) {
    boundaries.clear();
    exclusions.clear();
    setup.CalculateBounds(sheet, 0.025, -10, nullptr, boundaries, exclusions);
    benchmark::DoNotOptimize(boundaries.data());
  }
  state.counters["facets"] = sheet->GetTriangleCount();
  state.counters["outline_loops"] = static_cast<double>(sheet->GetOutline(-10).size());
  state.counters["boundaries"] = static_cast<double>(boundaries.size());
  state.counters["exclusions"] = static_cast<double>(exclusions.size());
}
BENCHMARK(BM_ScanSheetBounds)
    ->ArgsProduct({{4, 2}, {0, 1, 2}, {0, 8}})
    ->ArgNames({"grid_tenths", "border", "margin"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

struct ChildResult {
  double facets = 0;
  double points = 0;
};

// The closed noisy scan: the top on a 400 x 400 grid, four walls down to
// z 0 and a bottom of two facets, or, as scanners close a scan, a fan of long
// slivers from the bottom's middle to every foot of the walls.
std::vector<CFace2> noisyScanFaces(bool fanBottom = false) {
  constexpr int n = 400;
  const double cell = kSide / n;
  std::mt19937 rng(20261214);
  std::normal_distribution<double> noise(0, 0.1);
  std::vector<double> z((n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) z[j * (n + 1) + i] = reliefZ(i * cell, j * cell) + noise(rng);
  const auto top = [&](int i, int j) { return Point(i * cell, j * cell, z[j * (n + 1) + i]); };
  const auto foot = [&](int i, int j) { return Point(i * cell, j * cell, 0); };
  std::vector<CFace2> faces;
  faces.reserve(2 * n * n + 8 * n + 2);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      addFacet(faces, top(i, j), top(i + 1, j), top(i + 1, j + 1));
      addFacet(faces, top(i, j), top(i + 1, j + 1), top(i, j + 1));
    }
  for (int k = 0; k < n; ++k) {
    addFacet(faces, foot(k, 0), foot(k + 1, 0), top(k + 1, 0));  // y = 0
    addFacet(faces, foot(k, 0), top(k + 1, 0), top(k, 0));
    addFacet(faces, foot(k + 1, n), foot(k, n), top(k, n));  // y = side
    addFacet(faces, foot(k + 1, n), top(k, n), top(k + 1, n));
    addFacet(faces, foot(0, k + 1), foot(0, k), top(0, k));  // x = 0
    addFacet(faces, foot(0, k + 1), top(0, k), top(0, k + 1));
    addFacet(faces, foot(n, k), foot(n, k + 1), top(n, k + 1));  // x = side
    addFacet(faces, foot(n, k), top(n, k + 1), top(n, k));
  }
  if (!fanBottom) {
    addFacet(faces, foot(0, 0), foot(n, n), foot(n, 0));
    addFacet(faces, foot(0, 0), foot(0, n), foot(n, n));
    return faces;
  }
  const Point middle(kSide / 2, kSide / 2, 0);
  for (int k = 0; k < n; ++k) {
    addFacet(faces, middle, foot(k + 1, 0), foot(k, 0));
    addFacet(faces, middle, foot(n, k + 1), foot(n, k));
    addFacet(faces, middle, foot(n - k - 1, n), foot(n - k, n));
    addFacet(faces, middle, foot(0, n - k - 1), foot(0, n - k));
  }
  return faces;
}

std::shared_ptr<polygon_geometry> noisyScan() { return geometryOf(noisyScanFaces()); }

// The job as the program makes it: the scan opened as a model of the
// document, the job reset for it (stock from the part's box, the job's
// tolerance, margin and whole-stock setting), a parallel finishing with the
// ball at the stepover the feeds give a new operation, and the setup
// calculated as the program does.
// A stepover that is not positive is the feeds'.
ChildResult jobWork(std::vector<CFace2> faces, double ballDiameter, double stepover = 0) {
  ChildResult r;
  r.facets = static_cast<double>(faces.size());
  auto model = std::make_shared<CPolygonModel2>();
  std::wstring error;
  if (!addCheckedStlObject(faces, *model, error)) return r;
  faces = {};
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  if (!resetJobForGeometry(doc, Dimension(1, 5))) return r;
  auto job = doc->GetJob();
  const auto tool = makeBallMillMM(1, ballDiameter, 10, ballDiameter, 50, 2);
  auto op = std::make_shared<tvOpParallelFinish>();
  op->SetTool(tool);
  const FeedsAndSpeedsResult feeds =
      calculateToolFeeds(CMachineDefinition(), doc->GetMaterial(), tool, false);
  op->SetStepover(Dimension::FromMM(stepover > 0 ? stepover : feeds.stepover));
  op->SetTolerance(Dimension::FromMM(job->GetTolerance()));
  if (!job->AddOperation(op)) return r;
  std::wstring message;
  if (!calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message)) return r;
  for (const auto& move : op->GetMoves())
    if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move))
      r.points += multi->GetPoints().Size();
  return r;
}

// The work of one iteration, in the child.
ChildResult scanWork(double ballDiameter, int mode, double stepover) {
  if (mode >= 2) return jobWork(noisyScanFaces(true), ballDiameter, mode == 3 ? stepover : 0);
  const bool wholeSetup = mode == 1;
  ChildResult r;
  const auto scan = geometryOf(noisyScanFaces(true));
  r.facets = scan->GetTriangleCount();
  const auto tool = makeBallMillMM(1, ballDiameter, 10, ballDiameter, 50, 2);
  constexpr double kTolerance = 0.025;
  if (!wholeSetup) {
    const drop_cutter cutter = tool->MakeCutter(1, 0.0);
    const auto set = scan->BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                     cutter.StepoverForScallop(kTolerance) / 3,
                                                     kTolerance, std::make_shared<tv::progress>());
    r.points = set ? static_cast<double>(set->GetTriangles().size()) : 0;
    return r;
  }
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(kSide, kSide, 10)));
  setup.SetTolerance(kTolerance);
  auto op = std::make_shared<tvOpParallelFinish>();
  op->SetTool(tool);
  op->SetTolerance(Dimension(1, kTolerance));
  op->SetStepover(Dimension(1, stepover));
  setup.AddOperation(op);
  int status = 0;
  setup.Calculate(scan, std::make_shared<tv::progress>(), status);
  for (const auto& move : op->GetMoves())
    if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move))
      r.points += multi->GetPoints().Size();
  return r;
}

void BM_ScanPeakMemory(benchmark::State& state) {
  const double ball = static_cast<double>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  const double stepover = static_cast<double>(state.range(2)) / 100;
  ChildResult result;
  double peakMB = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const ChildResult r = scanWork(ball, mode, stepover);
      const bool written = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
      _exit(written ? 0 : 1);
    }
    close(fds[1]);
    if (child < 0 || read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
      close(fds[0]);
      state.SkipWithError("the child process failed");
      return;
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    peakMB = std::max(peakMB, usage.ru_maxrss / 1024.0);  // kilobytes on Linux
  }
  state.counters["peak_MB"] = peakMB;
  state.counters["facets"] = result.facets;
  state.counters[mode != 0 ? "program_points" : "set_facets"] = result.points;
}
BENCHMARK(BM_ScanPeakMemory)
    ->ArgsProduct({{1, 2, 6}, {0, 1, 2}, {50}})
    ->Args({1, 1, 10})
    ->Args({1, 1, 5})
    ->Args({1, 3, 10})
    ->ArgNames({"ball", "work", "stepover_hundredths"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ScanFinishing(benchmark::State& state) {
  static const auto scan = noisyScan();
  const std::shared_ptr<CTool> tool = sixMillimetreCutter(static_cast<int>(state.range(1)));
  constexpr double kTolerance = 0.025;
  const auto set = setFor(*scan, tool->MakeCutter(1, 0.0), kTolerance);
  if (!set) {
    state.SkipWithError("no drop set");
    return;
  }
  CountedScanRun run(scan->GetBoundingBox(false), set);
  MoveList moves;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      tvOpParallelFinish op;
      op.SetTool(tool);
      op.SetTolerance(Dimension(1, kTolerance));
      op.SetStepover(Dimension(1, 0.5));
      op.Calculate(run.counting, nullptr, run.box, &run.region, Point(0, 0, 0), std::make_shared<tv::progress>());
      moves = op.GetMoves();
    } else {
      tvOpWaterline op;
      op.SetTool(tool);
      op.SetTolerance(Dimension(1, kTolerance));
      op.SetStepdown(Dimension(1, 0.5));
      op.Calculate(run.counting, std::make_shared<tv::cl_net>(0.001), run.box, &run.region, Point(0, 0, 0),
                   std::make_shared<tv::progress>());
      moves = op.GetMoves();
    }
    benchmark::DoNotOptimize(moves.data());
  }
  state.counters["drops"] = static_cast<double>(run.counting->Drops());
  state.counters["feed_points"] = static_cast<double>(feedPointsOf(moves));
  state.counters["set_edges"] = static_cast<double>(set->GetLines().size());
  state.counters["set_facets"] = static_cast<double>(set->GetTriangles().size());
}
BENCHMARK(BM_ScanFinishing)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"op", "cutter"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ScanSheetJob(benchmark::State& state) {
  const auto faces = scanSheetFaces(state.range(0) / 10.0, static_cast<int>(state.range(1)));
  ChildResult result;
  for (auto _ : state) result = jobWork(faces, 6);
  state.counters["facets"] = result.facets;
  state.counters["program_points"] = result.points;
}
BENCHMARK(BM_ScanSheetJob)
    ->ArgsProduct({{4}, {0, 1, 2}})
    ->ArgNames({"grid_tenths", "border"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
