#pragma once
// Test helpers shared by the end-to-end tests: a fresh scratch folder per
// test and process, removed afterwards, and a progress bar that never cancels.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "camlib/ProgressBar.h"

struct TempDir {
  std::filesystem::path path;
  // name is unique per test; the process id keeps parallel runs apart.
  explicit TempDir(const std::string& name) {
    path = std::filesystem::temp_directory_path() / ("tv_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

class QuietBar : public tvProgressBar {
public:
  void SetRange(int, int, const std::wstring&) override {}
  void Show() override {}
  bool Update(int) override { return true; }
  void SetMessage(const std::wstring&) override {}
};
