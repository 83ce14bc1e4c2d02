// Picture reading speed: a 4000 x 3000 photograph-like JPEG (4:2:0 colour,
// quality 90) read as a relief picture from a file.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tolvane/ReliefImage.h"

namespace {

void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Smooth colour gradients with a little noise, written to a temporary file.
std::string writeBenchJpeg(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 2463534242u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const int noise = static_cast<int>(seed % 9) - 4;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(std::lround(127 + 100 * std::sin(x * 0.003 + y * 0.001)) + noise);
      p[1] = static_cast<uint8_t>(std::lround(127 + 100 * std::cos(y * 0.004)) + noise);
      p[2] = static_cast<uint8_t>(std::lround(127 + 100 * std::sin((x + y) * 0.002)) - noise);
    }
  std::vector<uint8_t> jpeg;
  stbi_write_jpg_to_func(appendTo, &jpeg, w, h, 3, rgb.data(), 90);
  const std::string path = "/tmp/tv_bench_picture_" + std::to_string(getpid()) + ".jpg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
  }
  return path;
}

void BM_ReadJpeg12MP(benchmark::State& state) {
  const std::string path = writeBenchJpeg(4000, 3000);
  for (auto _ : state) {
    ReliefImage image;
    if (!readReliefImage(path, image)) {
      state.SkipWithError("the picture could not be read");
      break;
    }
    benchmark::DoNotOptimize(image.rgb.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}
BENCHMARK(BM_ReadJpeg12MP)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
