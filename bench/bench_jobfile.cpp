// Saving and opening the job file of a million-facet model: the tiled
// mount_rush part (TiledMountRush.h) opened as the STL open builds it, with a
// stock, saved to a job file and read back as the program does.
//
// The load case reads tv_bench_1m_job.tvf in the temporary folder, written
// by the save case's writer when it is not there (under a passing name,
// then renamed), so builds of the program can be compared on one file.
//
// Counters: facets, the file's size, and the process's peak resident memory
// during the iterations (peak_MB) and above what it held before them
// (added_MB); freed memory is handed back and the peak reset through
// /proc/self/clear_refs before the timed loop. For whole-process figures run
// one case alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProcessMemory.h"
#include "PrivateTempFile.h"
#include "TiledMountRush.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"

namespace {

// The resident memory now, after handing freed memory back; the peak starts from it.
double startMemoryCount() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusMiB("VmRSS");
}

// The document as opening the tiled part's STL leaves it; null without the model file.
std::shared_ptr<CTolvaneDoc> tiledPartDocument() {
  std::vector<CFace2> faces = tiledMountRush();
  if (faces.empty()) return nullptr;
  auto doc = std::make_shared<CTolvaneDoc>();
  auto model = std::make_shared<CPolygonModel2>();
  std::wstring error;
  if (!addCheckedStlObject(faces, *model, error)) return nullptr;
  doc->SetGeometry(model);
  if (!resetJobForGeometry(doc, Dimension(1, 5.0))) return nullptr;
  return doc;
}

const PrivateTempFile& savedJob() {
  static const PrivateTempFile file("tv_bench_1m_job", ".tvf");
  return file;
}

void reportMemory(benchmark::State& state, double before) {
  const double peak = statusMiB("VmHWM");
  state.counters["peak_MB"] = peak;
  state.counters["added_MB"] = peak - before;
}

void BM_JobFileSave1M(benchmark::State& state) {
  std::shared_ptr<CTolvaneDoc> doc = tiledPartDocument();
  if (!doc) {
    state.SkipWithError("mount_rush.stl could not be read");
    return;
  }
  const double before = startMemoryCount();
  for (auto _ : state) {
    std::wstring message;
    if (!saveJobFile(doc.get(), savedJob().Path(), &message)) {
      state.SkipWithError("the job did not save");
      return;
    }
  }
  reportMemory(state, before);
  state.counters["facets"] = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry())->GetTriangleCount();
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(savedJob().Path())) / (1 << 20);
}

// The shared job file; empty when it could not be written.
std::string sharedJobFile() {
  const std::string path = (std::filesystem::temp_directory_path() / "tv_bench_1m_job.tvf").string();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  std::shared_ptr<CTolvaneDoc> doc = tiledPartDocument();
  const std::string passing = path + "." + std::to_string(static_cast<long>(getpid())) + ".part";
  std::wstring message;
  if (!doc || !saveJobFile(doc.get(), passing, &message)) return std::string();
  std::filesystem::rename(passing, path, ec);
  return ec ? std::string() : path;
}

void BM_JobFileLoad1M(benchmark::State& state) {
  const std::string path = sharedJobFile();
  if (path.empty()) {
    state.SkipWithError("the job could not be written");
    return;
  }
  const double before = startMemoryCount();
  int facets = 0;
  for (auto _ : state) {
    auto doc = std::make_shared<CTolvaneDoc>();
    std::wstring message;
    if (!loadJobFile(doc.get(), path, &message)) {
      state.SkipWithError("the job did not load");
      return;
    }
    facets = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry())->GetTriangleCount();
  }
  reportMemory(state, before);
  state.counters["facets"] = facets;
}

BENCHMARK(BM_JobFileSave1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_JobFileLoad1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
#endif
