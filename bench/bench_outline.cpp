// Outline of a part seen from above: polygon_geometry::GetOutline (8000 cells
// across the larger side, rasterised and traced) on the public meshes
// sphere_on_plate.stl and mount_rush.stl. Each iteration builds a fresh grid.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "camlib/PolygonGeometry.h"
#ifdef TV_BENCH_HAS_TOLVANE
#include "tolvane/AsciiStlReader.h"
#endif

namespace {

// Binary meshes through the test reader; text ones (sphere_on_plate.stl)
// through the program's own reader when it is linked in.
std::vector<CFace2> readFaces(const std::string& path) {
  std::vector<CFace2> faces = teststl::readBinaryStl(path);
#ifdef TV_BENCH_HAS_TOLVANE
  if (faces.empty()) {
    const std::wstring wide(path.begin(), path.end());
    std::wstring error;
    if (!readAsciiStl(wide.c_str(), faces, error)) faces.clear();
  }
#endif
  return faces;
}

const polygon_geometry* outlineModel(const std::string& name) {
  static std::map<std::string, std::unique_ptr<polygon_geometry>> models;
  auto it = models.find(name);
  if (it == models.end()) {
    std::unique_ptr<polygon_geometry> g;
    const std::vector<CFace2> faces = readFaces(std::string(TV_MODELS_DIR) + "/" + name);
    if (!faces.empty()) {
      g = std::make_unique<polygon_geometry>();
      g->AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    }
    it = models.emplace(name, std::move(g)).first;
  }
  return it->second.get();
}

void runOutline(benchmark::State& state, const char* name) {
  const polygon_geometry* g = outlineModel(name);
  if (!g) {
    state.SkipWithError("model not found");
    return;
  }
  size_t points = 0, outlines = 0;
  for (auto _ : state) {
    const std::vector<CPolyline2d> result = g->GetOutline(0);
    outlines = result.size();
    points = 0;
    for (const CPolyline2d& o : result) points += o.Size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["outlines"] = static_cast<double>(outlines);
  state.counters["points"] = static_cast<double>(points);
  state.counters["triangles"] = g->GetTriangleCount();
}

void BM_OutlineSphereOnPlate(benchmark::State& state) { runOutline(state, "sphere_on_plate.stl"); }
void BM_OutlineMountRush(benchmark::State& state) { runOutline(state, "mount_rush.stl"); }

}  // namespace

BENCHMARK(BM_OutlineSphereOnPlate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlineMountRush)->Unit(benchmark::kMillisecond)->UseRealTime();
