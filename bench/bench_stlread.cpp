// Reading and welding a 1 M-facet STL, written once as text and as binary,
// as two meshes:
// - mesh 0: a wavy height field of 708 x 707 cells, two triangles a cell (its
//   corners arrive in grid order, which welds about twice as fast as a real
//   mesh of the same size);
// - mesh 1: mount_rush.stl tiled 8 x 8 (998,000 facets), each tile's corners
//   moved by a small smooth bump of their own position, so shared corners
//   still weld and the tiles differ.
// Each iteration reads the file and builds the polygon object (weld,
// degenerate faces dropped, feature edges) as opening it in the program does.
// The files are kept in the temporary folder for later runs, and reused only
// when their size is exactly what this program writes; they are written under
// a passing name and renamed when complete.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TiledMountRush.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/PolygonObject.h"

namespace {

std::vector<CFace2> wavyField() {
  const int nx = 708, ny = 707;
  const auto height = [](int i, int j) {
    return 5.0 + 2.0 * std::sin(i * 0.05) * std::cos(j * 0.07) + 0.3 * std::sin(i * 0.31 + j * 0.17);
  };
  std::vector<CFace2> faces;
  faces.reserve(static_cast<size_t>(2 * nx * ny));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const Point a(i * 0.1, j * 0.1, height(i, j)), b((i + 1) * 0.1, j * 0.1, height(i + 1, j));
      const Point c((i + 1) * 0.1, (j + 1) * 0.1, height(i + 1, j + 1)), d(i * 0.1, (j + 1) * 0.1, height(i, j + 1));
      faces.emplace_back(a, b, c, Point(0, 0, 1));
      faces.emplace_back(a, c, d, Point(0, 0, 1));
    }
  return faces;
}

// One facet of the text form; the same text is counted and written.
std::string facetText(const CFace2& face) {
  char buffer[512];
  std::string text;
  std::snprintf(buffer, sizeof buffer, "  facet normal %e %e %e\n    outer loop\n", face.normal.x, face.normal.y,
                face.normal.z);
  text += buffer;
  for (const Pointf* p : {&face.p1, &face.p2, &face.p3}) {
    std::snprintf(buffer, sizeof buffer, "      vertex %e %e %e\n", p->x, p->y, p->z);
    text += buffer;
  }
  text += "    endloop\n  endfacet\n";
  return text;
}

constexpr const char* kTextStart = "solid field\n";
constexpr const char* kTextEnd = "endsolid field\n";

uintmax_t textSize(const std::vector<CFace2>& faces) {
  uintmax_t size = std::string(kTextStart).size() + std::string(kTextEnd).size();
  for (const CFace2& face : faces) size += facetText(face).size();
  return size;
}

// Written under a passing name, then renamed, so a run cut short leaves no
// partial file under the real name.
bool writeWhole(const std::string& path, const std::vector<CFace2>& faces, bool text) {
  const std::string passing = path + "." + std::to_string(static_cast<long>(getpid())) + ".part";
  {
    std::ofstream out(passing, std::ios::binary);
    if (text) {
      out << kTextStart;
      for (const CFace2& face : faces) out << facetText(face);
      out << kTextEnd;
    } else {
      char header[80] = {};
      out.write(header, 80);
      const uint32_t count = static_cast<uint32_t>(faces.size());
      out.write(reinterpret_cast<const char*>(&count), 4);
      for (const CFace2& face : faces) {
        const float v[12] = {face.normal.x, face.normal.y, face.normal.z, face.p1.x, face.p1.y, face.p1.z,
                             face.p2.x,     face.p2.y,     face.p2.z,     face.p3.x, face.p3.y, face.p3.z};
        out.write(reinterpret_cast<const char*>(v), sizeof v);
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
      }
    }
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(passing, path, ec);
  if (ec) std::filesystem::remove(passing, ec);
  return !ec;
}

struct StlFiles {
  std::string text, binary;
  bool ok = false;
};

StlFiles makeFiles(const std::string& stem, const std::vector<CFace2>& faces) {
  StlFiles out;
  if (faces.empty()) return out;
  const auto dir = std::filesystem::temp_directory_path();
  out.text = (dir / (stem + "_text.stl")).string();
  out.binary = (dir / (stem + "_binary.stl")).string();
  std::error_code ec;
  const bool binaryWhole = std::filesystem::file_size(out.binary, ec) == 84 + 50 * faces.size();
  // (Counting the text's size formats every facet: only for a file that is there.)
  const bool textWhole = std::filesystem::exists(out.text, ec) && std::filesystem::file_size(out.text, ec) == textSize(faces);
  out.ok = (binaryWhole || writeWhole(out.binary, faces, false)) && (textWhole || writeWhole(out.text, faces, true));
  return out;
}

const StlFiles& files(bool realPart) {
  static const StlFiles field = makeFiles("tv_bench_1m", wavyField());
  static const StlFiles part = makeFiles("tv_bench_1m_tiled_part", tiledMountRush());
  return realPart ? part : field;
}

void BM_StlReadAndWeld1M(benchmark::State& state) {
  const bool text = state.range(0) == 1;
  const StlFiles& f = files(state.range(1) == 1);
  if (!f.ok) {
    state.SkipWithError("the STL files could not be written");
    return;
  }
  size_t count = 0;
  for (auto _ : state) {
    std::vector<CFace2> faces;
    if (text) {
      std::wstring error;
      const std::wstring path(f.text.begin(), f.text.end());
      if (!readAsciiStl(path.c_str(), faces, error)) {
        state.SkipWithError("the text STL did not read");
        return;
      }
    } else {
      readBinaryStlFile(f.binary, faces, 10000000);
    }
    count = faces.size();
    auto object = buildPolygonObject(0, faces);
    benchmark::DoNotOptimize(object.get());
  }
  state.counters["facets"] = static_cast<double>(count);
}
// text 1: the text file, 0: the binary one; mesh 0: the height field, 1: the
// tiled real part.
BENCHMARK(BM_StlReadAndWeld1M)
    ->ArgNames({"text", "mesh"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
#endif
