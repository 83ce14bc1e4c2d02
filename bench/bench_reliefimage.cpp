// Picture reading: the speed of a 4000 x 3000 photograph-like JPEG (4:2:0
// colour, quality 90) read as a relief picture from a file, and the peak
// memory of reading PNG, JPEG, BMP, TGA, PSD and HDR pictures at two sizes,
// against the picture the program keeps and the memory budget; and the peak
// memory of building a relief from a picture; the same photograph written
// progressive, arithmetic coded, and turned by its Exif orientation.
#include <benchmark/benchmark.h>

#ifdef TV_BENCH_HAS_TOLVANE
#include <malloc.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "JpegWriter.h"
#include "camlib/ProgressBar.h"
#include "ProcessMemory.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"

namespace {

void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Smooth colour gradients with a little noise.
std::vector<uint8_t> benchPhoto(int w, int h) {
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
  return rgb;
}

std::string writeBenchFile(const std::vector<uint8_t>& bytes) {
  const std::string path = "/tmp/tv_bench_picture_" + std::to_string(getpid()) + ".jpg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// The photograph as a JPEG in a temporary file.
std::string writeBenchJpeg(int w, int h) {
  const std::vector<uint8_t> rgb = benchPhoto(w, h);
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

// Reads the 4000 x 3000 photograph at path for every iteration, then removes it.
void readPhotoEachIteration(benchmark::State& state, const std::string& path) {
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

void BM_ReadJpeg12MP(benchmark::State& state) {
  const std::string path = writeBenchJpeg(4000, 3000);
  readPhotoEachIteration(state, path);
}
BENCHMARK(BM_ReadJpeg12MP)->Unit(benchmark::kMillisecond);

// The same photograph written by the JPEG library in the kinds read another
// way: progressive (0), arithmetic coded (1, its decoder watched to tell a cut file),
// arithmetic and progressive (2), and with an Exif orientation that turns it
// a quarter (3).
void BM_ReadJpeg12MPKind(benchmark::State& state) {
  jpeg_writer::Options options;
  options.progressive = state.range(0) == 0 || state.range(0) == 2;
  options.arithmetic = state.range(0) == 1 || state.range(0) == 2;
  if (state.range(0) == 3) options.app1 = jpeg_writer::exifOrientation(6, true);
  const std::string jpeg = jpeg_writer::write(4000, 3000, 3, benchPhoto(4000, 3000), options);
  const std::string path = writeBenchFile(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  readPhotoEachIteration(state, path);
}
BENCHMARK(BM_ReadJpeg12MPKind)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A damaged file read in about the time its size takes: a 256 x 256 grey
// arithmetic-coded ramp with a restart after every MCU, its 1,023 restart
// markers all rewritten to the first (0xFFD0), grey sequential (0) or
// progressive (1). The JPEG library looks past each for the one it wants.
void BM_ReadJpegRestartsOutOfOrder(benchmark::State& state) {
  jpeg_writer::Options options;
  options.arithmetic = true;
  options.restartInterval = 1;
  options.progressive = state.range(0) == 1;
  std::vector<uint8_t> ramp(256 * 256);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % 256 + i / 256);
  std::string jpeg = jpeg_writer::write(256, 256, 1, ramp, options);
  // In this file 0xFF before 0xD0..0xD7 is only ever a restart marker.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (static_cast<uint8_t>(jpeg[i]) == 0xff && (static_cast<uint8_t>(jpeg[i + 1]) & 0xf8) == 0xd0) jpeg[i + 1] = '\xd0';
  const std::string path = writeBenchFile(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  for (auto _ : state) {
    ReliefImage image;
    std::wstring note;
    readReliefImage(path, image, nullptr, &note);
    benchmark::DoNotOptimize(image.rgb.data());
  }
  std::remove(path.c_str());
  state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_ReadJpegRestartsOutOfOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Peak memory of reading a picture, per format and size ------------------

// A picture of smooth gradients with a little noise, as RGB bytes.
std::vector<uint8_t> benchPixels(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 88172645u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>((x + y) / 7 + seed % 5);
      p[1] = static_cast<uint8_t>(y / 3);
      p[2] = static_cast<uint8_t>(x / 5);
    }
  return rgb;
}

void putBe(std::string& s, uint32_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
}

// A PSD file of three 8-bit channels, raw (no runs).
std::string benchPsd(int w, int h, const std::vector<uint8_t>& rgb) {
  std::string b = "8BPS";
  putBe(b, 1, 2);
  b += std::string(6, '\0');
  putBe(b, 3, 2);
  putBe(b, static_cast<uint32_t>(h), 4);
  putBe(b, static_cast<uint32_t>(w), 4);
  putBe(b, 8, 2);
  putBe(b, 3, 2);  // RGB
  putBe(b, 0, 4);  // colour mode data, resources, layers: none
  putBe(b, 0, 4);
  putBe(b, 0, 4);
  putBe(b, 0, 2);  // raw
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) b += static_cast<char>(rgb[i * 3 + c]);
  return b;
}

// A 16-bit grey PNG of the rows in `raw` (each behind its filter byte).
std::string benchPng16(int w, int h, const std::string& raw) {
  const auto chunk = [](std::string& png, const char* type, const std::string& body) {
    putBe(png, static_cast<uint32_t>(body.size()), 4);
    const std::string typed = std::string(type, 4) + body;
    png += typed;
    putBe(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                           static_cast<uInt>(typed.size()))),
          4);
  };
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  putBe(header, static_cast<uint32_t>(w), 4);
  putBe(header, static_cast<uint32_t>(h), 4);
  header += std::string("\x10\x00\x00\x00\x00", 5);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

bool readAll(int fd, void* out, size_t n) {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

enum class Format { Png, Png16, Jpeg, Bmp, Tga, Psd, Hdr };

// Writes a w x h picture of the format to a temporary file; its path.
std::string writeBenchPicture(Format format, int w, int h) {
  const std::vector<uint8_t> rgb = benchPixels(w, h);
  const std::string path = "/tmp/tv_bench_peak_" + std::to_string(getpid()) + "_" +
                           std::to_string(static_cast<int>(format)) + "_" + std::to_string(w);
  std::vector<uint8_t> bytes;
  switch (format) {
    case Format::Png:
      stbi_write_png_to_func(appendTo, &bytes, w, h, 3, rgb.data(), w * 3);
      break;
    case Format::Png16: {
      // 16-bit grey: the red of the picture with more detail below it.
      std::string raw;
      raw.reserve(static_cast<size_t>(w) * h * 2 + h);
      for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) {
          const uint32_t v = static_cast<uint32_t>(rgb[(static_cast<size_t>(y) * w + x) * 3]) * 257u + (x & 255);
          raw += static_cast<char>(v >> 8);
          raw += static_cast<char>(v & 0xff);
        }
      }
      const std::string png = benchPng16(w, h, raw);
      bytes.assign(png.begin(), png.end());
      break;
    }
    case Format::Jpeg:
      stbi_write_jpg_to_func(appendTo, &bytes, w, h, 3, rgb.data(), 90);
      break;
    case Format::Bmp:
      stbi_write_bmp_to_func(appendTo, &bytes, w, h, 3, rgb.data());
      break;
    case Format::Tga:
      stbi_write_tga_to_func(appendTo, &bytes, w, h, 3, rgb.data());
      break;
    case Format::Psd: {
      const std::string psd = benchPsd(w, h, rgb);
      bytes.assign(psd.begin(), psd.end());
      break;
    }
    case Format::Hdr: {
      std::vector<float> f(rgb.size());
      for (size_t i = 0; i < rgb.size(); ++i) f[i] = rgb[i] / 255.0f;
      stbi_write_hdr_to_func(appendTo, &bytes, w, h, 3, f.data());
      break;
    }
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Runs `prepare`, then `work`, in a child process and gives the most memory
// `work` took above what the child held before it, in KiB (-1 when the child
// failed); `done` is what `work` answered.
long childPeakKib(const std::function<void()>& prepare, const std::function<bool()>& work, bool& done) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prepare();
    // Memory the parent freed is given back first, so that it is not reused unseen.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKib("VmRSS");
    long answer[2] = {0, work() ? 1 : 0};
    answer[0] = statusKib("VmHWM") - before;
    if (write(fds[1], answer, sizeof answer) != sizeof answer) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long answer[2] = {-1, 0};
  const bool got = readAll(fds[0], answer, sizeof answer);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  done = got && answer[1] == 1;
  return got ? answer[0] : -1;
}

// The peak of reading the picture file (see childPeakKib).
long childPeakKib(const std::string& path, bool& read) {
  ReliefImage image;
  return childPeakKib([] {}, [&] { return readReliefImage(path, image); }, read);
}

// Peak memory of reading a side x side picture, in MB, beside the file's size
// and the picture's; "over" is what the reading took beyond the file and the
// picture, "allowed" the working memory the budget allows (512 MB, or the
// picture's size when larger).
void BM_ReadPicturePeakMemory(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const int side = static_cast<int>(state.range(1));
  const std::string path = writeBenchPicture(format, side, side);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const double fileMb = static_cast<double>(in.tellg()) / (1 << 20);
  const bool wide = format == Format::Png16;
  const double pictureMb = static_cast<double>(side) * side * (wide ? 7 : 3) / (1 << 20);
  long kib = -1;
  bool read = false;
  for (auto _ : state) kib = childPeakKib(path, read);
  std::remove(path.c_str());
  if (kib < 0 || !read) {
    state.SkipWithError("the picture could not be read");
    return;
  }
  state.counters["file_MB"] = fileMb;
  state.counters["picture_MB"] = pictureMb;
  state.counters["peak_MB"] = kib / 1024.0;
  state.counters["over_MB"] = kib / 1024.0 - pictureMb - fileMb;
  state.counters["allowed_MB"] = std::max(512.0, pictureMb);
}
BENCHMARK(BM_ReadPicturePeakMemory)
    ->ArgNames({"format", "side"})
    ->ArgsProduct({{static_cast<int>(Format::Png), static_cast<int>(Format::Png16), static_cast<int>(Format::Jpeg),
                    static_cast<int>(Format::Bmp), static_cast<int>(Format::Tga), static_cast<int>(Format::Psd),
                    static_cast<int>(Format::Hdr)},
                   {2000, 5000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Peak memory of building a relief from a picture -----------------------

// The peak of building the relief of a side x side picture, beyond the
// picture, which is handed over as the image-open command hands it (see
// childPeakKib).
long childReliefPeakKib(int side, bool& built) {
  ReliefImage picture;
  tvReliefModel relief;
  return childPeakKib(
      [&] {
        picture = ReliefImage(side, side);
        const std::vector<uint8_t> rgb = benchPixels(side, side);
        std::memcpy(picture.rgb.data(), rgb.data(), rgb.size());
      },
      [&] { return relief.LoadImage(std::move(picture), 0.1, 10, false, nullptr); }, built);
}

// Peak memory of the relief build beyond the picture, in MB, beside the
// picture's and its height grid's sizes.
void BM_ReliefFromPicturePeakMemory(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  long kib = -1;
  bool built = false;
  for (auto _ : state) kib = childReliefPeakKib(side, built);
  if (kib < 0 || !built) {
    state.SkipWithError("the relief could not be built");
    return;
  }
  const double cells = static_cast<double>(side) * side;
  state.counters["picture_MB"] = cells * 3 / (1 << 20);
  state.counters["grid_MB"] = cells * sizeof(ReliefPoint) / (1 << 20);
  state.counters["over_picture_MB"] = kib / 1024.0;
}
BENCHMARK(BM_ReliefFromPicturePeakMemory)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A side x side 16-bit grey PNG read with a progress bar: the process's CPU
// seconds until the bar is first told, and in all (Cancel is heard only when
// the bar is told).
struct FirstUpdateBar : tvProgressBar {
  double firstCpu = -1;
  void SetRange(int, int, const std::wstring&) override {}
  void Show() override {}
  bool Update(int) override {
    if (firstCpu < 0) firstCpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    return true;
  }
  void SetMessage(const std::wstring&) override {}
};

void BM_ReadPng16FirstUpdate(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::string path = writeBenchPicture(Format::Png16, side, side);
  double first = 0, total = 0;
  for (auto _ : state) {
    FirstUpdateBar bar;
    ReliefImage image;
    const double start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    if (!readReliefImage(path, image, nullptr, nullptr, &bar)) state.SkipWithError("the picture could not be read");
    total = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - start;
    first = bar.firstCpu - start;
  }
  std::remove(path.c_str());
  state.counters["first_update_cpu_s"] = first;
  state.counters["read_cpu_s"] = total;
}
BENCHMARK(BM_ReadPng16FirstUpdate)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
