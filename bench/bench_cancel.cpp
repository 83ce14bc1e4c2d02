// How soon a Cancel is heard: mount_rush.stl with a 6 mm ball at 0.005 mm,
// each 3-D operation cancelled when its progress passes a tenth (arguments:
// the kind, then the tenth; tenth 10 runs to the end uncancelled). A watcher
// polls the root's fraction every 0.2 ms and cancels as soon as it reaches
// the tenth; the time from the cancel to the return of Calculate is the
// latency. Parallel finishing steps over by 0.5 mm; the other settings are
// the operations' own. One iteration per case: each is a whole calculation.
// Cutout runs a 6 mm flat end mill. Three more kinds work without the model:
// drilling 20,000 holes on a 0.5 mm grid (their ordering grows with the
// square of their number), and a contour and a pocket (1 mm stepover) of
// the code-made coastline of 32,768 points, 3 mm deep in 1 mm steps, with
// the 6 mm flat end mill at 0.005 mm; and the same contour and pocket of a
// plate of 25,000 holes. They are cancelled at tenths of their whole run's
// time instead (measured once, uncancelled); so is facing the same box with
// the 6 mm flat end mill 0.02 mm apart, 10 mm deep in 0.1 mm steps (10,000
// rows cut at 100 depths). Counters: latency_ms (-1 when the
// calculation ended before its progress reached the tenth), at (the fraction
// when cancelled), returned (1 when Calculate said true), dirty, moves, jump
// (the largest step of the fraction between two polls before the cancel: a
// bar that stands and then leaps), still_ms (the longest time the fraction
// stood before the cancel: a bar that stands through a phase; still_at is
// where it stood), deaf_ms (the longest time the calculation went without
// asking its progress tree anything before the cancel: how long a cancel may
// go unheard), and program (a 48-bit hash of the calls
// the finished operation's output makes, 0 when it did not finish), which
// shows whether a change left the computed program as it was.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRegion.h"
#include "ExtrusionOutlines.h"
#include "MountRushModel.h"
#include "PlateOutlines.h"
#include "../libs/camlib/tests/OperationMoves.h"
#include "../libs/camlib/tests/RecordingOutput.h"
#include "camlib/OpContour.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpFace.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tv/progress.h"

namespace {

const MountRushModel& cancelModel() {
  static const MountRushModel model = loadMountRushModel(3.0);
  return model;
}

enum Kind {
  kRoughing,
  kWaterline,
  kParallel,
  kUnified,
  kPencil,
  kPencilCutout,
  kCutout,
  kDrilling,
  kContour,
  kPocket,
  kPlateContour,
  kPlatePocket,
  kFacing,
  kKinds
};
const char* const kKindNames[kKinds] = {"roughing", "waterline", "parallel", "unified", "pencil", "pencil cutout",
                                        "cutout", "drilling", "contour", "pocket", "plate contour", "plate pocket",
                                        "facing"};

// The plate of the cancel cases.
constexpr int kPlateHoles = 25000;

// The kinds cancelled at tenths of their whole run's time.
bool timedKind(int kind) { return kind >= kDrilling; }

std::shared_ptr<CMachineOp> makeOperation(int kind) {
  const auto ball = makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2);
  const Dimension tolerance(1, 0.005);
  switch (kind) {
    case kRoughing: {
      auto op = std::make_shared<tvOpRough>();
      op->SetTool(ball);
      op->SetTolerance(tolerance);
      return op;
    }
    case kWaterline: {
      auto op = std::make_shared<tvOpWaterline>();
      op->SetTool(ball);
      op->SetTolerance(tolerance);
      return op;
    }
    case kParallel: {
      auto op = std::make_shared<tvOpParallelFinish>();
      op->SetTool(ball);
      op->SetTolerance(tolerance);
      op->SetStepover(Dimension(1, 0.5));
      return op;
    }
    case kUnified: {
      auto op = std::make_shared<tvOpFinish>();
      op->SetTool(ball);
      op->SetTolerance(tolerance);
      return op;
    }
    case kCutout: {
      auto op = std::make_shared<tvOp2D>();
      op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
      op->SetTolerance(tolerance);
      return op;
    }
    case kDrilling: {
      auto op = std::make_shared<tvOpDrilling>();
      op->SetTool(makeEndMillMM(5, 3, 20, 3, 50, 2));
      op->SetTolerance(tolerance);
      for (int i = 0; i < 20000; ++i) op->AddLocation(i % 200 * 0.5, i / 200 * 0.5, -5);
      return op;
    }
    case kContour:
    case kPocket:
    case kPlateContour:
    case kPlatePocket: {
      std::shared_ptr<CContourOp2D> op;
      if (kind == kContour || kind == kPlateContour) {
        op = std::make_shared<tvOpContour>();
      } else {
        auto pocket = std::make_shared<tvOpPocket>();
        pocket->SetStepover(Dimension(1, 1.0));
        op = pocket;
      }
      op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
      op->SetTolerance(tolerance);
      op->SetStepdown(Dimension(1, 1.0));
      if (kind == kContour || kind == kPocket) {
        static const CPolyline coast = benchoutlines::coastline(32768);
        CPolylinef path;
        for (const Point& p : coast.m_points) path.Add(Pointf(Point(p.x, p.y, -3)));
        path.Add(Pointf(Point(coast[0].x, coast[0].y, -3)));
        op->AddContour(CContourRef(path));
      } else {
        static const std::vector<CPolylinef> plate = plateOutlines(kPlateHoles);
        for (const CPolylinef& outline : plate) op->AddContour(CContourRef(outline));
      }
      return op;
    }
    case kFacing: {
      auto op = std::make_shared<tvOpFace>();
      op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
      op->SetTolerance(tolerance);
      op->SetStepover(Dimension(1, 0.02));
      op->SetStepdown(Dimension(1, 0.1));
      op->SetMaxDepth(10.0);
      return op;
    }
    default: {
      auto op = std::make_shared<tvOpPencil>();
      op->SetTool(ball);
      op->SetTolerance(tolerance);
      op->SetCutoutOnly(kind == kPencilCutout);
      return op;
    }
  }
}

size_t moveCount(CMachineOp& op) {
  bool known = false;
  return optest::operationMoveCount(op, known);
}

// FNV-1a over the output's calls, cut to 48 bits so that a counter holds it exactly.
double programHash(CMachineOp& op) {
  RecordingOutput output;
  op.Output(&output, std::make_shared<tv::progress>());
  uint64_t h = 14695981039346656037ull;
  for (const std::string& call : output.calls)
    for (const char c : call + "\n") h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return static_cast<double>(h >> 16);
}

void BM_CancelLatency(benchmark::State& state) {
  const MountRushModel& m = cancelModel();
  if (!m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const int kind = static_cast<int>(state.range(0));
  const double tenth = state.range(1) / 10.0;
  state.SetLabel(kKindNames[kind]);
  const Box3 box(Point(m.box.min.x - 4, m.box.min.y - 4, m.box.min.z - 1),
                 Point(m.box.max.x + 4, m.box.max.y + 4, m.box.max.z));
  const auto calculate = [&](CMachineOp& op, const std::shared_ptr<tv::progress>& root) {
    // The 2-D kinds cut from 0 down, in a box round the coastline (facing
    // clears it).
    if (auto op2d = dynamic_cast<CMachineOp2D*>(&op))
      return op2d->Calculate(Box3(Point(-100, -100, -10), Point(100, 100, 0)), Point(0, 0, 0), root);
    MachineRegion region = boxRegion(box);
    return dynamic_cast<CMachineOp3D&>(op).Calculate(m.geometry, std::make_shared<tv::cl_net>(0.001), box, &region,
                                                     Point(0, 0, 0), root);
  };
  // A timed kind's whole run, once.
  static double wholeSeconds[kKinds] = {};
  if (timedKind(kind) && tenth < 1.0 && wholeSeconds[kind] == 0) {
    const auto op = makeOperation(kind);
    const auto start = std::chrono::steady_clock::now();
    calculate(*op, std::make_shared<tv::progress>());
    wholeSeconds[kind] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  for (auto _ : state) {
    const auto op = makeOperation(kind);
    const auto root = std::make_shared<tv::progress>();
    std::atomic<bool> ended{false};
    bool returned = false;
    std::chrono::steady_clock::time_point end;
    std::thread worker([&] {
      try {
        returned = calculate(*op, root);
      } catch (const tv::progress_exception&) {
        returned = false;
      }
      end = std::chrono::steady_clock::now();
      ended = true;
    });
    bool sent = false;
    double at = -1, before = 0, jump = 0, still = 0, stillAt = 0, deaf = 0;
    std::chrono::steady_clock::time_point cancelled;
    const auto start = std::chrono::steady_clock::now();
    auto moved = start, heard = start;
    while (!ended) {
      const double f = root->GetFraction();
      const auto now = std::chrono::steady_clock::now();
      if (!sent) {
        jump = std::max(jump, f - before);
        if (f != before) moved = now;
        const double stood = std::chrono::duration<double, std::milli>(now - moved).count();
        if (stood > still) still = stood, stillAt = f;
        if (root->TakeActivity()) heard = now;
        deaf = std::max(deaf, std::chrono::duration<double, std::milli>(now - heard).count());
      }
      before = f;
      const bool due =
          timedKind(kind)
              ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                    tenth * wholeSeconds[kind]
              : f >= tenth;
      if (!sent && tenth < 1.0 && due) {
        cancelled = std::chrono::steady_clock::now();
        root->Cancel();
        sent = true;
        at = f;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    if (!sent) jump = std::max(jump, root->GetFraction() - before);
    state.counters["latency_ms"] =
        sent ? std::chrono::duration<double, std::milli>(end - cancelled).count() : -1.0;
    state.counters["at"] = at;
    state.counters["returned"] = returned ? 1 : 0;
    state.counters["dirty"] = op->IsDirty() ? 1 : 0;
    state.counters["moves"] = static_cast<double>(moveCount(*op));
    state.counters["jump"] = jump;
    state.counters["still_ms"] = still;
    state.counters["still_at"] = stillAt;
    state.counters["deaf_ms"] = deaf;
    state.counters["program"] = returned ? programHash(*op) : 0.0;
  }
}
// How near the bar keeps to the share of the run's time, uncancelled:
// parallel finishing of mount_rush at 0.005 mm with a 3 mm ball 0.2 mm apart,
// a 6 mm ball 0.6 mm apart and a tapered ball (1 mm tip, 3 degrees) 0.4 mm
// apart, and the pockets of the coastline and of the plate. The fraction is
// read every millisecond. Counters: behind and ahead (the most the fraction
// stood below or above the share of the time gone, in points of 100),
// still_ms and still_at (the longest time the fraction stood, and where),
// deaf_ms (the longest time the calculation asked its progress nothing),
// seconds (the run). With BAR_TRACE set in the environment the fraction at
// every 40th of the run is printed.
enum ShareKind { kShareBall3, kShareBall6, kShareTapered, kShareCoastPocket, kSharePlatePocket, kShareKinds };
const char* const kShareNames[kShareKinds] = {"parallel 3 mm ball 0.2", "parallel 6 mm ball 0.6",
                                              "parallel tapered ball 0.4", "coastline pocket", "plate pocket"};

void BM_BarShare(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(kShareNames[kind]);
  std::shared_ptr<CMachineOp> op;
  if (kind <= kShareTapered) {
    auto parallel = std::make_shared<tvOpParallelFinish>();
    std::shared_ptr<CTool> tool;
    double stepover = 0.2;
    if (kind == kShareBall3) tool = makeBallMillMM(1, 3.0, 20.0, 3.0, 50.0, 2);
    if (kind == kShareBall6) tool = makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2), stepover = 0.6;
    if (kind == kShareTapered) {
      tool = makeBallMillMM(1, 1.0, 20.0, 6.0, 50.0, 2);
      tool->SetTaperAngle(3);
      stepover = 0.4;
    }
    parallel->SetTool(tool);
    parallel->SetTolerance(Dimension(1, 0.005));
    parallel->SetStepover(Dimension(1, stepover));
    op = parallel;
  } else {
    op = makeOperation(kind == kShareCoastPocket ? kPocket : kPlatePocket);
  }
  const MountRushModel& m = cancelModel();
  if (kind <= kShareTapered && !m.geometry) {
    state.SkipWithError("mount_rush.stl not found");
    return;
  }
  const Box3 box(Point(m.box.min.x - 4, m.box.min.y - 4, m.box.min.z - 1),
                 Point(m.box.max.x + 4, m.box.max.y + 4, m.box.max.z));
  for (auto _ : state) {
    const auto root = std::make_shared<tv::progress>();
    std::atomic<bool> ended{false};
    std::thread worker([&] {
      if (auto op2d = dynamic_cast<CMachineOp2D*>(op.get())) {
        op2d->Calculate(Box3(Point(-100, -100, -10), Point(100, 100, 0)), Point(0, 0, 0), root);
      } else {
        MachineRegion region = boxRegion(box);
        dynamic_cast<CMachineOp3D&>(*op).Calculate(m.geometry, std::make_shared<tv::cl_net>(0.001), box, &region,
                                                  Point(0, 0, 0), root);
      }
      ended = true;
    });
    std::vector<std::pair<double, double>> samples;  // seconds, fraction
    double still = 0, stillAt = 0, deaf = 0, before = -1;
    const auto start = std::chrono::steady_clock::now();
    auto moved = start, heard = start;
    while (!ended) {
      const double f = root->GetFraction();
      const auto now = std::chrono::steady_clock::now();
      samples.emplace_back(std::chrono::duration<double>(now - start).count(), f);
      if (f != before) moved = now, before = f;
      const double stood = std::chrono::duration<double, std::milli>(now - moved).count();
      if (stood > still) still = stood, stillAt = f;
      if (root->TakeActivity()) heard = now;
      deaf = std::max(deaf, std::chrono::duration<double, std::milli>(now - heard).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double behind = 0, ahead = 0;
    for (const auto& [t, f] : samples) {
      behind = std::max(behind, t / seconds - f);
      ahead = std::max(ahead, f - t / seconds);
    }
    if (std::getenv("BAR_TRACE")) {
      double next = 0;
      for (const auto& [t, f] : samples)
        if (t / seconds >= next) std::fprintf(stderr, "%.2f:%.3f ", t / seconds, f), next += 0.025;
      std::fprintf(stderr, "\n");
    }
    state.counters["behind"] = 100 * behind;
    state.counters["ahead"] = 100 * ahead;
    state.counters["still_ms"] = still;
    state.counters["still_at"] = stillAt;
    state.counters["deaf_ms"] = deaf;
    state.counters["seconds"] = seconds;
    state.counters["end"] = root->GetFraction();
  }
}
BENCHMARK(BM_BarShare)
    ->DenseRange(0, kShareKinds - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_CancelLatency)
    ->ArgsProduct({{kRoughing, kWaterline, kParallel, kUnified, kPencil, kPencilCutout, kCutout, kDrilling, kContour,
                    kPocket, kPlateContour, kPlatePocket, kFacing},
                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
