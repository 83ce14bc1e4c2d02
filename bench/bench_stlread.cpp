// Reading and welding a 1 M-facet STL: a wavy height field of 708 x 707
// cells, two triangles a cell, written once as text and as binary. Each
// iteration reads the file and builds the polygon object (weld, degenerate
// faces dropped, feature edges) as opening it in the program does.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

struct StlFiles {
  std::string text, binary;
};

const StlFiles& files() {
  static const StlFiles f = [] {
    StlFiles out;
    const auto dir = std::filesystem::temp_directory_path();
    out.text = (dir / "tv_bench_1m_text.stl").string();
    out.binary = (dir / "tv_bench_1m_binary.stl").string();
    const std::vector<CFace2> faces = wavyField();
    // Written once; later runs reuse the files when they are whole.
    std::error_code ec;
    if (std::filesystem::file_size(out.binary, ec) == 84 + 50 * faces.size() &&
        std::filesystem::file_size(out.text, ec) > 0)
      return out;
    if (FILE* t = std::fopen(out.text.c_str(), "wb")) {
      std::fputs("solid field\n", t);
      for (const CFace2& face : faces) {
        std::fprintf(t, "  facet normal %e %e %e\n    outer loop\n", face.normal.x, face.normal.y, face.normal.z);
        for (const Pointf* p : {&face.p1, &face.p2, &face.p3})
          std::fprintf(t, "      vertex %e %e %e\n", p->x, p->y, p->z);
        std::fputs("    endloop\n  endfacet\n", t);
      }
      std::fputs("endsolid field\n", t);
      std::fclose(t);
    }
    std::ofstream b(out.binary, std::ios::binary);
    char header[80] = {};
    b.write(header, 80);
    const uint32_t count = static_cast<uint32_t>(faces.size());
    b.write(reinterpret_cast<const char*>(&count), 4);
    for (const CFace2& face : faces) {
      const float v[12] = {face.normal.x, face.normal.y, face.normal.z, face.p1.x, face.p1.y, face.p1.z,
                           face.p2.x,     face.p2.y,     face.p2.z,     face.p3.x, face.p3.y, face.p3.z};
      b.write(reinterpret_cast<const char*>(v), sizeof v);
      const uint16_t attribute = 0;
      b.write(reinterpret_cast<const char*>(&attribute), 2);
    }
    return out;
  }();
  return f;
}

void BM_StlReadAndWeld1M(benchmark::State& state) {
  const bool text = state.range(0) == 1;
  const StlFiles& f = files();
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
    auto object = buildPolygonObject(0, faces);
    count = faces.size();
    benchmark::DoNotOptimize(object.get());
  }
  state.counters["facets"] = static_cast<double>(count);
}
// Argument 1: text, 0: binary.
BENCHMARK(BM_StlReadAndWeld1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif
