// STEP reading and meshing as opening a file in the program does it
// (loadStepFile: read, transfer, mesh, gather triangles and edges, build one
// object per solid), on models the benchmark writes itself:
// - BM_StepMeshSolids: 18 small curved solids (spheres, cylinders, tori); its
//   argument turns the parallel meshing of the faces off (0) or on (1), and
//   each run still times reading and building too.
// - BM_StepOpenMachinedPart: a part meshed to about 800,000 triangles at the
//   fixed 0.0025 mm deflection (a grooved tube of 38 tori and a plate with
//   144 round holes), as many triangles as a real machined part gives.
// - BM_StepOpenPlate: the fixture's part with one groove and a plate of N x N
//   round holes (N the argument), opened as the open command does it (read
//   and mesh, then the document's model and its job); 4x the holes should
//   take about 4x the time, not 8x.
// - BM_StepOpenAssembly: an assembly of 100 or 300 small plates (3 x 3 holes
//   each), every plate its own part.
// - BM_StepOpenSamplePart: the STEP sample parts kept with the test models,
//   opened as the open command does.
// - BM_StepOpenSharedPart: real parts too large to keep with the test
//   models, from the folder TV_SHARED_MODELS names; BM_StepOpenSharedPartRoomy
//   the same with the meshing's memory bounds far above what it takes (the
//   same triangles: the bounds never decide there).
// - BM_StepOpenLargeSolid: single solids of 5 m (a sphere, a torus, a cone, a
//   cylinder, and a sphere 100 m from the origin in inches), whose curved
//   faces are far over a face's budget of nodes at 0.0025 mm and come in
//   coarser: the time and memory such a face may take.
// - BM_StepAgainstKernel: every STEP file of the folder TV_SHARED_MODELS
//   names (skipped without it), read and meshed on one core as the program
//   does, and by the kernel's own reader and mesher at the same deflection,
//   in one run, each in a process of its own (bounded to 120 s of CPU and
//   4 GB): CPU seconds, the process's peak resident memory (MB) and
//   triangles of each, their ratios (the program's over the kernel's, where
//   the kernel finished), and the program's faces named and open sides.
// - BM_StepCorpusAgainstKernel: the same over a sample of real models of many
//   writers, every 25th STEP file by path of the folder TV_STEP_CORPUS names,
//   or of the electronic parts' 3-D models where their package installs them
//   (/usr/share/kicad/3dmodels; 250 of its 6,227); skipped where neither is
//   there; TV_STEP_CORPUS_OFFSET takes every 25th from another file (12:
//   the 13th, 38th, ...). A change to the meshing's rules is measured on it
//   before it lands. The kernel's open sides are counted as the program's
//   are (kernel_open_sides).
// The opening cases count the process's peak resident memory during the
// iteration (peak_MB) and above what it held before (added_MB): freed memory
// is handed back and the peak reset through /proc/self/clear_refs first.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ProcessMemory.h"
#include "PrivateTempFile.h"
#include "StepFixture.h"
#include "StepKernelMesh.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"

namespace {

const std::string& solidGridModel() {
  static const PrivateTempFile file("tv_bench_solids", ".step");
  static const bool written = stepfixture::writeSolidGrid(file.Path(), 6, 3);
  static const std::string none;
  return written ? file.Path() : none;
}

const std::string& machinedPartModel() {
  static const PrivateTempFile file("tv_bench_machined_part", ".step");
  static const bool written = stepfixture::writeMachinedPart(file.Path(), 38, 12, 12);
  static const std::string none;
  return written ? file.Path() : none;
}

void openStep(benchmark::State& state, const std::string& path, bool parallelMeshing) {
  if (path.empty()) {
    state.SkipWithError("the STEP model could not be written");
    return;
  }
  size_t triangles = 0, edges = 0;
  for (auto _ : state) {
    CPolygonModel2 model;
    loadStepFile(path, model, parallelMeshing);
    triangles = model.GetTriangleCount();
    edges = 0;
    for (int i = 0; i < model.GetObjectCount(); ++i) edges += model.GetObject(i)->GetEdges()->size();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["edges"] = static_cast<double>(edges);
}

// The file of the part with an N x N holed plate, written once per N.
std::string platePartModel(int holes) {
  static std::unique_ptr<PrivateTempFile> files[64];
  if (holes < 1 || holes >= 64) return std::string();
  if (!files[holes]) {
    auto file = std::make_unique<PrivateTempFile>("tv_bench_plate_" + std::to_string(holes), ".step");
    if (!stepfixture::writeMachinedPart(file->Path(), 1, holes, holes)) return std::string();
    files[holes] = std::move(file);
  }
  return files[holes]->Path();
}

// An assembly of `parts` distinct plates, written once per count.
std::string plateAssemblyModel(int parts) {
  static std::map<int, std::unique_ptr<PrivateTempFile>> files;
  std::unique_ptr<PrivateTempFile>& file = files[parts];
  if (!file) {
    auto written = std::make_unique<PrivateTempFile>("tv_bench_plate_assembly_" + std::to_string(parts), ".step");
    if (!stepfixture::writePlateAssembly(written->Path(), parts, 3, 3)) return std::string();
    file = std::move(written);
  }
  return file->Path();
}

// Opens the file as the open command does: read and mesh into a model, then
// make it a document's model and set up the job for it.
void openStepDocument(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("the STEP model could not be written");
    return;
  }
  size_t triangles = 0, objects = 0;
  double peak = 0, added = 0;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS");
    auto model = std::make_shared<CPolygonModel2>();
    loadStepFile(path, *model);
    auto doc = std::make_shared<CTolvaneDoc>();
    doc->SetGeometry(model);
    if (!resetJobForGeometry(doc, Dimension(1, 5.0))) {
      state.SkipWithError("no job for the model");
      return;
    }
    triangles = model->GetTriangleCount();
    objects = static_cast<size_t>(model->GetObjectCount());
    peak = statusMiB("VmHWM");
    added = peak - before;
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["peak_MB"] = peak;
  state.counters["added_MB"] = added;
}

void BM_StepOpenPlate(benchmark::State& state) {
  openStepDocument(state, platePartModel(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StepOpenPlate)->ArgName("holes")->Arg(12)->Arg(24)->Arg(36)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepOpenAssembly(benchmark::State& state) {
  openStepDocument(state, plateAssemblyModel(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StepOpenAssembly)->ArgName("parts")->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Real parts: a cone's apex fan, an open AP203 solid, B-spline slivers,
// B-spline faces measured through their parameters.
const char* const kSampleParts[] = {"PRO7071.stp", "trj3_s1-ct-203.stp", "trj6_b1-ec-214.stp", "trj2_io1-ca-214.stp"};
void BM_StepOpenSamplePart(benchmark::State& state) {
  const std::string path = std::string(TV_MODELS_DIR) + "/" + kSampleParts[state.range(0)];
  state.SetLabel(kSampleParts[state.range(0)]);
  openStepDocument(state, path);
}
BENCHMARK(BM_StepOpenSamplePart)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Real parts too large to keep with the test models, read from the folder
// named by TV_SHARED_MODELS (skipped without it): a part of 671 B-spline
// surfaces, and a motor of 35 solids tens of metres across (on every core;
// taskset to one core for one), whose faces are far over their budgets.
const char* const kSharedParts[] = {"trj4_pm2-ec-214.stp", "as1_motor.step"};
void BM_StepOpenSharedPart(benchmark::State& state) {
  const char* folder = std::getenv("TV_SHARED_MODELS");
  if (folder == nullptr || *folder == 0) {
    state.SkipWithError("TV_SHARED_MODELS is not set");
    return;
  }
  state.SetLabel(kSharedParts[state.range(0)]);
  openStepDocument(state, std::string(folder) + "/" + kSharedParts[state.range(0)]);
}
BENCHMARK(BM_StepOpenSharedPart)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the meshing's memory bounds (a try's and the file's) far
// above what any try takes: where the tries stop by their counts, never by
// their memory, the triangles are those of BM_StepOpenSharedPart.
void BM_StepOpenSharedPartRoomy(benchmark::State& state) {
  setStepMeshingMemory(size_t(16) << 30, size_t(32) << 30);
  BM_StepOpenSharedPart(state);
  setStepMeshingMemory(0, 0);
}
BENCHMARK(BM_StepOpenSharedPartRoomy)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a reading in a process of its own gave: its CPU seconds and the
// process's peak resident memory (MB), and what the reading counted.
struct ChildReading {
  bool finished = false;
  double seconds = 0, peakMB = 0;
  size_t triangles = 0, named = 0, openSides = 0, unmeshed = 0;
};

// Runs `work` (which fills the counts) in a child process bounded to
// kChildSeconds of CPU and kChildBytes of address space, so that a file the
// kernel's mesher cannot finish (on a cone of 10 m at the fixed deflection it
// had taken 19 GB when stopped) is told as unfinished instead of taking the
// machine.
template <class Work>
ChildReading inChild(const Work& work) {
  constexpr rlim_t kChildSeconds = 120;
  constexpr rlim_t kChildBytes = rlim_t(4) << 30;
  ChildReading reading;
  int fds[2];
  if (pipe(fds) != 0) return reading;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return reading;
  }
  if (pid == 0) {
    close(fds[0]);
    const rlimit cpu{kChildSeconds, kChildSeconds}, memory{kChildBytes, kChildBytes};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &memory);
    // A reading that waits rather than works is ended too.
    alarm(static_cast<unsigned>(3 * kChildSeconds));
    ChildReading counted;
    try {
      work(counted);
      counted.finished = true;
    } catch (...) {
    }
    if (write(fds[1], &counted, sizeof counted) != static_cast<ssize_t>(sizeof counted)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  ChildReading counted;
  const bool told = read(fds[0], &counted, sizeof counted) == static_cast<ssize_t>(sizeof counted);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (told) reading = counted;
  reading.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  reading.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return reading;
}

// The STEP files of the shared models folder, sorted by name.
std::vector<std::string> sharedStepFiles() {
  std::vector<std::string> files;
  const char* folder = std::getenv("TV_SHARED_MODELS");
  if (folder == nullptr || *folder == 0) return files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".step" || extension == ".stp") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void BM_StepAgainstKernel(benchmark::State& state, const std::string& path) {
  constexpr double kDeflection = 0.0025, kAngle = 0.5;
  ChildReading ours, kernel;
  for (auto _ : state) {
    ours = inChild([&](ChildReading& counted) {
      CPolygonModel2 model;
      StepReadReport report;
      loadStepFile(path, model, false, {}, &report);
      counted.triangles = static_cast<size_t>(model.GetTriangleCount());
      counted.named = report.coarseFaces.size();
      for (const auto& solid : report.openSolids) {
        counted.openSides += solid.openSides;
        // Faces named for their open sides alone.
        for (const auto& face : solid.faces) counted.named += face.besideLeftOut ? 0 : 1;
      }
    });
    kernel = inChild([&](ChildReading& counted) {
      const KernelMeshResult result = kernelReadAndMesh(path, kDeflection, kAngle);
      counted.triangles = result.triangles;
      counted.unmeshed = result.faces - result.meshedFaces;
      counted.openSides = result.openSides;
    });
  }
  state.counters["s"] = ours.seconds;
  state.counters["MB"] = ours.peakMB;
  state.counters["tri"] = static_cast<double>(ours.triangles);
  state.counters["named"] = static_cast<double>(ours.named);
  state.counters["open_sides"] = static_cast<double>(ours.openSides);
  state.counters["finished"] = ours.finished ? 1 : 0;
  state.counters["kernel_s"] = kernel.seconds;
  state.counters["kernel_MB"] = kernel.peakMB;
  state.counters["kernel_tri"] = static_cast<double>(kernel.triangles);
  state.counters["kernel_unmeshed"] = static_cast<double>(kernel.unmeshed);
  state.counters["kernel_open_sides"] = static_cast<double>(kernel.openSides);
  state.counters["kernel_finished"] = kernel.finished ? 1 : 0;
  // Against the kernel only where it finished with a mesh: a file it reads
  // as empty (one that starts with a byte-order mark, say) costs it nothing
  // and says nothing of what meshing the file costs.
  const bool kernelMeshed = kernel.finished && kernel.triangles > 0;
  state.counters["time_x"] = kernelMeshed && kernel.seconds > 0 ? ours.seconds / kernel.seconds : 0;
  state.counters["mem_x"] = kernelMeshed && kernel.peakMB > 0 ? ours.peakMB / kernel.peakMB : 0;
}

// Registered at start-up, one case per file.
const bool kAgainstKernelRegistered = [] {
  for (const std::string& path : sharedStepFiles())
    benchmark::RegisterBenchmark(("BM_StepAgainstKernel/" + std::filesystem::path(path).filename().string()).c_str(),
                                 [path](benchmark::State& state) { BM_StepAgainstKernel(state, path); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

// The sample of real models: every kCorpusStride-th STEP file of the
// corpus folder, sorted by path, from the first (or from the one
// TV_STEP_CORPUS_OFFSET numbers, from 0: another sample of the same size).
constexpr size_t kCorpusStride = 25;
std::vector<std::string> corpusStepFiles() {
  std::vector<std::string> files;
  const char* named = std::getenv("TV_STEP_CORPUS");
  const std::filesystem::path folder = named != nullptr && *named != 0 ? named : "/usr/share/kicad/3dmodels";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".step" || extension == ".stp") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  size_t offset = 0;
  if (const char* from = std::getenv("TV_STEP_CORPUS_OFFSET"); from != nullptr && *from != 0)
    offset = std::strtoul(from, nullptr, 10);
  std::vector<std::string> sample;
  for (size_t i = offset; i < files.size(); i += kCorpusStride) sample.push_back(files[i]);
  return sample;
}

const bool kCorpusRegistered = [] {
  for (const std::string& path : corpusStepFiles()) {
    const std::filesystem::path file(path);
    benchmark::RegisterBenchmark(
        ("BM_StepCorpusAgainstKernel/" + file.parent_path().filename().string() + "/" + file.filename().string()).c_str(),
        [path](benchmark::State& state) { BM_StepAgainstKernel(state, path); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

// A solid of 5 m, written once per kind.
std::string largeSolidModel(int kind) {
  static std::map<int, std::unique_ptr<PrivateTempFile>> files;
  std::unique_ptr<PrivateTempFile>& file = files[kind];
  if (!file) {
    auto written = std::make_unique<PrivateTempFile>("tv_bench_large_solid_" + std::to_string(kind), ".step");
    const double origin[3] = {0, 0, 0}, far[3] = {100000, -60000, 20000};
    bool done = false;
    switch (kind) {
      case 0: done = stepfixture::writeCurvedSolids(written->Path(), 5000, false); break;
      case 1: done = stepfixture::writeTorus(written->Path(), origin, 5000, 500, 2 * M_PI, false); break;
      case 2: done = stepfixture::writeCone(written->Path(), origin, 5000, 0, 2000, 2 * M_PI, false); break;
      case 3: done = stepfixture::writeCylinder(written->Path(), origin, 5000, 1000, 2 * M_PI, false); break;
      case 4: done = stepfixture::writeSphereZone(written->Path(), far, 5080, -M_PI / 2, M_PI / 2, 2 * M_PI, true); break;
      default: break;
    }
    if (!done) return std::string();
    file = std::move(written);
  }
  return file->Path();
}

void BM_StepOpenLargeSolid(benchmark::State& state) {
  const char* const kinds[] = {"sphere", "torus", "cone", "cylinder", "sphere far, inches"};
  state.SetLabel(kinds[state.range(0)]);
  openStepDocument(state, largeSolidModel(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StepOpenLargeSolid)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepMeshSolids(benchmark::State& state) { openStep(state, solidGridModel(), state.range(0) == 1); }
BENCHMARK(BM_StepMeshSolids)->ArgName("parallel_meshing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepOpenMachinedPart(benchmark::State& state) { openStep(state, machinedPartModel(), true); }
BENCHMARK(BM_StepOpenMachinedPart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// How often a reading asks its progress callback (where Cancel is heard) on
// a large part of the folder TV_SHARED_MODELS names (the motor of 35 solids
// tens of metres across), on every core:
// - BM_StepProgressGaps: one whole reading; the longest time between two
//   asks (s), and the fractions shown before and after it; the asks made.
// - BM_StepCancelDelay: Cancel pressed the given seconds into the reading
//   (answered false from then on); the time until the reading returns (s),
//   the longest time between asks after it, and the fraction shown then.
struct AskLog {
  std::mutex lock;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;
  double longest = 0, before = 0, after = 0, shown = 0;
  size_t asks = 0;
  void Ask(double fraction) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(lock);
    const double gap = std::chrono::duration<double>(now - last).count();
    if (gap > longest) longest = gap, before = shown, after = fraction;
    last = now;
    shown = fraction;
    ++asks;
  }
  double Since(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  }
};

std::string motorPath() {
  const char* folder = std::getenv("TV_SHARED_MODELS");
  return folder == nullptr || *folder == 0 ? std::string() : std::string(folder) + "/as1_motor.step";
}

void BM_StepProgressGaps(benchmark::State& state) {
  const std::string path = motorPath();
  if (path.empty()) {
    state.SkipWithError("TV_SHARED_MODELS is not set");
    return;
  }
  std::unique_ptr<AskLog> kept;
  double seconds = 0;
  for (auto _ : state) {
    CPolygonModel2 model;
    kept = std::make_unique<AskLog>();
    AskLog& log = *kept;
    loadStepFile(path, model, true, [&](double fraction) {
      log.Ask(fraction);
      return true;
    });
    seconds = log.Since(log.start);
  }
  const AskLog& log = *kept;
  state.counters["s"] = seconds;
  state.counters["longest_gap_s"] = log.longest;
  state.counters["gap_from"] = log.before;
  state.counters["gap_to"] = log.after;
  state.counters["asks"] = static_cast<double>(log.asks);
}
BENCHMARK(BM_StepProgressGaps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepCancelDelay(benchmark::State& state) {
  const std::string path = motorPath();
  if (path.empty()) {
    state.SkipWithError("TV_SHARED_MODELS is not set");
    return;
  }
  const double at = static_cast<double>(state.range(0));
  double delay = 0, shownAt = 0, longestAfter = 0;
  for (auto _ : state) {
    CPolygonModel2 model;
    AskLog log;
    std::atomic<bool> pressed{false};
    std::mutex lock;
    loadStepFile(path, model, true, [&](double fraction) {
      log.Ask(fraction);
      std::lock_guard<std::mutex> guard(lock);
      if (!pressed && log.Since(log.start) >= at) {
        pressed = true;
        shownAt = fraction;
        log.longest = 0;
      }
      return !pressed;
    });
    // From the press, not from the ask that heard it.
    delay = pressed ? log.Since(log.start) - at : -1;
    longestAfter = log.longest;
  }
  state.counters["delay_s"] = delay;
  state.counters["shown_at_cancel"] = shownAt;
  state.counters["longest_gap_after_s"] = longestAfter;
}
BENCHMARK(BM_StepCancelDelay)->ArgName("at_s")->Arg(5)->Arg(15)->Arg(30)->Arg(45)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
