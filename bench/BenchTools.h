#pragma once
// The 6 mm cutters the scan, V and drop benchmarks compare, and the noisy
// scan some of them run on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "../libs/camlib/tests/RecordingOutput.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

// 0 a flat end mill, 1 a ball, 2 a V at 30 degrees to its axis as the tool
// library describes it, 3 a bull nose of 1 mm corner radius.
inline std::shared_ptr<CTool> sixMillimetreCutter(int which) {
  switch (which) {
    case 0:
      return makeEndMillMM(1, 6, 20, 6, 50, 2);
    case 1:
      return makeBallMillMM(1, 6, 20, 6, 50, 2);
    case 2:
      return makeToolFromDescription(6, 30, 1, 0, 16000);
    default: {
      auto bull = makeEndMillMM(1, 6, 20, 6, 50, 2);
      bull->SetCornerRadiusMM(1);
      return bull;
    }
  }
}

// The model of the faces.
inline polygon_geometry modelOf(const std::vector<CFace2>& faces) {
  polygon_geometry g;
  g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}

// The set a setup builds for this one tool.
inline std::shared_ptr<tv::cl_geometry> setFor(const polygon_geometry& model, const drop_cutter& cutter,
                                               double tolerance) {
  return model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                         cutter.StepoverForScallop(tolerance) / 3, tolerance,
                                         std::make_shared<tv::progress>());
}

// The faces of scan_patch_noisy.stl, read once; null (and the benchmark
// skipped) when the file is missing.
inline const std::vector<CFace2>* noisyScanPatch(benchmark::State& state) {
  static const std::vector<CFace2> faces =
      teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/scan_patch_noisy.stl");
  if (faces.empty()) {
    state.SkipWithError("scan_patch_noisy.stl not found");
    return nullptr;
  }
  return &faces;
}

// The model of a file of the test models, read once; null (and each
// benchmark that asks for it skipped) when the file is missing.
inline const polygon_geometry* modelFile(benchmark::State& state, const std::string& file) {
  static std::vector<std::pair<std::string, std::unique_ptr<polygon_geometry>>> models;
  for (const auto& [name, model] : models)
    if (name == file) {
      if (!model) state.SkipWithError((file + " not found").c_str());
      return model.get();
    }
  const std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/" + file);
  std::unique_ptr<polygon_geometry> model;
  if (!faces.empty()) model = std::make_unique<polygon_geometry>(modelOf(faces));
  models.emplace_back(file, std::move(model));
  if (!models.back().second) state.SkipWithError((file + " not found").c_str());
  return models.back().second.get();
}

// The points of every feed chain of a program.
inline long feedPointsOf(const MoveList& moves) {
  long points = 0;
  for (const auto& move : moves)
    if (auto chain = std::dynamic_pointer_cast<CMultiLinearMove>(move)) points += chain->GetPoints().Size();
  return points;
}

// A 48-bit hash of the program as an output receives it (every number in full
// precision): a counter that shows whether a change left the program alone.
inline uint64_t programHash(const MoveList& moves) {
  uint64_t h = 1469598103934665603ull;
  for (const std::string& line : recordedCalls(moves)) {
    for (const char c : line) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ '\n') * 1099511628211ull;
  }
  return h & ((uint64_t(1) << 48) - 1);
}
