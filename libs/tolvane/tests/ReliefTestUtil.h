#pragma once
// Helpers shared by the relief tests: reliefs from a height function, a
// scripted progress bar, a temporary folder and a binary STL reader.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camlib/ProgressBar.h"
#include "tolvane/ReliefModel.h"

namespace relief_test {

// A relief of w x h cells whose height at (x, y) is f(x, y).
inline std::shared_ptr<tvReliefModel> makeRelief(int w, int h, double dx, double dy,
                                                  const Point& origin,
                                                  const std::function<double(int, int)>& f) {
  auto relief = std::make_shared<tvReliefModel>();
  ReliefImage picture(w, h);
  relief->LoadImage(picture, 1.0, 1.0, false, nullptr);
  relief->SetLattice(origin, dx, dy);
  auto grid = relief->GetGridCopy();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grid->SetData(x, y, static_cast<float>(f(x, y)));
  relief->SetGrid(grid);
  return relief;
}

// Counts calls; Update answers false from the position `cancelAt` on (and
// keeps answering false, as a cancelled dialog does).
struct ScriptedBar : tvProgressBar {
  int cancelAt = -1;      // cancels at the first update at or past this position
  int cancelAtCall = -1;  // cancels at this update call, counted from 1
  bool cancelled = false;
  int shows = 0;
  std::vector<std::wstring> ranges;
  std::vector<int> updates;
  void SetRange(int, int, const std::wstring& message) override { ranges.push_back(message); }
  void Show() override { ++shows; }
  bool Update(int position) override {
    updates.push_back(position);
    if (cancelAt >= 0 && position >= cancelAt) cancelled = true;
    if (cancelAtCall >= 0 && static_cast<int>(updates.size()) >= cancelAtCall) cancelled = true;
    return !cancelled;
  }
  void SetMessage(const std::wstring&) override {}
};

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("tv_relief_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct StlTriangle {
  float normal[3];
  float corner[3][3];
};

// The triangles of a binary STL file; false when the size and count disagree.
inline bool readStl(const std::string& path, std::vector<StlTriangle>& out) {
  const std::string bytes = readBytes(path);
  if (bytes.size() < 84) return false;
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  if (bytes.size() != 84 + size_t(count) * 50) return false;
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(out[i].normal, bytes.data() + 84 + i * 50, 12);
    std::memcpy(out[i].corner, bytes.data() + 84 + i * 50 + 12, 36);
  }
  return true;
}

}  // namespace relief_test
