#pragma once
// Helpers shared by the fuzz targets: a per-process scratch file for readers
// that only take a path, and a check that stops the run with a message.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <spdlog/spdlog.h>

// The readers log their progress; at thousands of inputs a second that would
// be all the run does.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  return 0;
}

namespace fuzz {

// The scratch file's path, removed again when the process ends normally
// (libFuzzer ends a run, a fork child or a seed check with exit()).
struct ScratchFile {
  std::string path;
  ~ScratchFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// A file in the temporary folder holding exactly the input bytes.
inline const std::string& writeScratch(const uint8_t* data, size_t size, const char* suffix) {
  static ScratchFile scratch;
  if (scratch.path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    scratch.path = std::string(dir && *dir ? dir : "/tmp") + "/tv_fuzz_" + std::to_string(::getpid()) + suffix;
  }
  FILE* f = std::fopen(scratch.path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return scratch.path;
}

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

}  // namespace fuzz
