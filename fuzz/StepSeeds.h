#pragma once
// The STEP fuzz target's seeds, written by the seed program and by the test
// that opens every seed in the program's own build.
#include <filesystem>

namespace stepfuzz {

// Writes every STEP seed into `folder` (and the parts they are made from);
// the inputs kept from fuzzing are read from the application tests' STEP data
// and the library tests' STEP data. False, with a word on standard error,
// where one could not be made.
bool writeStepSeeds(const std::filesystem::path& folder, const std::filesystem::path& appStepData,
                    const std::filesystem::path& libStepData);

}  // namespace stepfuzz
