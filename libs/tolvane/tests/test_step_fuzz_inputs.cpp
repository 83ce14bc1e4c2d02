// What ships is what is tested: every seed of the STEP fuzz target and every
// input fuzzing kept is read by the program's own build, through the target's
// own reading and checks, on a thread of the program's own (as the open
// command reads, without a test harness's or a sanitizer's signal stack);
// the inputs kept are read on every core as well.
#include <doctest/doctest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StepInput.h"
#include "StepSeeds.h"
#include "TestScratch.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StepFile.h"

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> stepFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".step") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The kept inputs: the STEP files of the application tests' data and the
// library tests' data that fuzzing found.
const fs::path kAppStepData = TV_APP_TEST_STEP_DIR;
const fs::path kLibStepData = fs::path(TV_TEST_DATA_DIR) / "step";

}  // namespace

TEST_CASE("STEP: every seed of the fuzz target and every kept input is read by the program's own build") {
  TempDir folder("step_fuzz_inputs");
  REQUIRE(stepfuzz::writeStepSeeds(folder.path / "seeds", kAppStepData, kLibStepData));
  std::vector<fs::path> inputs = stepFilesIn(folder.path / "seeds");
  REQUIRE(inputs.size() >= 30);
  const std::vector<fs::path> kept = stepFilesIn(kLibStepData);
  const std::vector<fs::path> appKept = stepFilesIn(kAppStepData);
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  inputs.insert(inputs.end(), appKept.begin(), appKept.end());
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  for (const fs::path& input : inputs) {
    const std::string name = input.filename().string();
    CAPTURE(name);
    const std::string text = readWhole(input);
    std::vector<std::string> failed;
    std::mutex lock;
    std::thread reading([&] {
      stepfuzz::readStepInput(text, input.string(), [&](bool condition, const char* what) {
        if (condition) return;
        const std::lock_guard<std::mutex> guard(lock);
        failed.push_back(what);
      });
    });
    reading.join();
    CHECK(failed.empty());
    for (const std::string& what : failed) MESSAGE(what);
  }
  setStepFaceNodeBudget(0);
  {
    // The kept inputs on every core.
    for (const std::vector<fs::path>* list : {&kept, &appKept})
      for (const fs::path& input : *list) {
        const std::string name = input.filename().string();
        CAPTURE(name);
        if (!stepfuzz::modestSize(readWhole(input))) continue;
        bool done = false;
        std::thread reading([&] {
          CPolygonModel2 model;
          StepReadReport report;
          done = loadStepFile(input.string(), model, true, {}, &report);
        });
        reading.join();
        CHECK(done);
      }
  }
  spdlog::set_level(level);
}
