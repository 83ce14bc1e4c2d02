#pragma once
// Test helper: a fresh, empty folder under the test run's temporary home.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tv/utils.h"

inline std::string freshTestFolder(const std::string& name) {
  namespace fs = std::filesystem;
  const char* home = std::getenv("HOME");
  const fs::path folder = fs::path(home ? home : "/tmp") / "tvtests" / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  return folder.string() + "/";
}

inline std::string readWholeFile(const std::string& path) {
  std::string text;
  readFileToString(path, text);
  return text;
}
