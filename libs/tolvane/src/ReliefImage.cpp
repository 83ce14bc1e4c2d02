#include "tolvane/ReliefImage.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tv/Exception.h"
#include "tv/str.h"

namespace {

bool fail(std::wstring* error, const std::wstring& text) {
  if (error) *error = text;
  return false;
}

std::wstring withPath(const std::wstring& text, const std::string& path) {
  return text + L" \"" + toWide(path) + L"\"";
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// A PNG whose chunks each fit in the file. The decoder sizes its buffer from a
// chunk's stated length before reading it, so a few bytes claiming a chunk of
// gigabytes would otherwise cost that much memory; such a file is damaged.
// Other formats pass.
bool pngChunksFitFile(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return true;
  size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    const uint64_t length = (uint64_t{bytes[pos]} << 24) | (uint64_t{bytes[pos + 1]} << 16) |
                            (uint64_t{bytes[pos + 2]} << 8) | uint64_t{bytes[pos + 3]};
    // Length, type, data and checksum.
    if (length + 12 > bytes.size() - pos) return false;
    const bool end = std::memcmp(&bytes[pos + 4], "IEND", 4) == 0;
    pos += 12 + static_cast<size_t>(length);
    if (end) break;
  }
  return true;
}

}  // namespace

size_t ReliefImage::ByteCount(int64_t w, int64_t h) {
  if (w < 0 || h < 0) throw tv::Exception("ReliefImage: negative width or height");
  if (w != 0 && h > kMaxPixels / w) throw tv::Exception("ReliefImage: the picture is too large");
  return static_cast<size_t>(w * h * 3);
}

ReliefImage::ReliefImage(int32_t w, int32_t h) : width(w), height(h), rgb(ByteCount(w, h), 0) {}

bool readReliefImage(const std::string& path, ReliefImage& image, std::wstring* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(error, withPath(L"Could not open the picture", path) + L": " +
                                    toWide(std::strerror(errno)));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > static_cast<size_t>(INT_MAX))
      return fail(error, withPath(L"The picture file is too large:", path));
  }
  if (std::ferror(file.get()))
    return fail(error, withPath(L"Could not read the picture", path));

  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (bytes.empty() || !stbi_info_from_memory(bytes.data(), length, &w, &h, &channels))
    return fail(error, withPath(L"The file is not a picture this program can read:", path));
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > ReliefImage::kMaxPixels)
    return fail(error, withPath(L"The picture is too large:", path));
  if (!pngChunksFitFile(bytes))
    return fail(error, withPath(L"The picture could not be decoded:", path) +
                           L" (a chunk runs past the end of the file)");

  const auto decodeFailure = [&] {
    const char* reason = stbi_failure_reason();
    return fail(error, withPath(L"The picture could not be decoded:", path) +
                           (reason ? L" (" + toWide(reason) + L")" : std::wstring()));
  };
  ReliefImage result;
  const size_t count = ReliefImage::ByteCount(w, h);
  if (stbi_is_16_bit_from_memory(bytes.data(), length)) {
    // Read at its own depth; the bytes are the high halves, as an 8-bit read
    // gives them.
    std::unique_ptr<stbi_us, void (*)(void*)> pixels(
        stbi_load_16_from_memory(bytes.data(), length, &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return decodeFailure();
    const stbi_us* p = pixels.get();
    result.rgb.resize(count);
    result.levels.resize(count / 3);
    for (size_t i = 0; i < count / 3; ++i, p += 3) {
      for (int c = 0; c < 3; ++c) result.rgb[i * 3 + c] = static_cast<uint8_t>(p[c] >> 8);
      result.levels[i] =
          static_cast<float>((static_cast<double>(p[0]) + p[1] + p[2]) / 3 / 65535 * 255);
    }
  } else {
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 3), stbi_image_free);
    if (!pixels) return decodeFailure();
    result.rgb.assign(pixels.get(), pixels.get() + count);
  }
  result.width = w;
  result.height = h;
  image = std::move(result);
  return true;
}

bool writeReliefImagePng(const std::string& path, const ReliefImage& image, std::wstring* error) {
  if (!image.IsOk()) return fail(error, L"There is no picture to write.");
  if (image.width > INT_MAX / 3) return fail(error, L"The picture is too wide for a PNG file.");
  // Encoded in memory first, so that every write to the file can be checked.
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(appendBytes, &png, image.width, image.height, 3, image.rgb.data(),
                              image.width * 3) ||
      png.empty())
    return fail(error, L"The picture could not be encoded as PNG.");

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return fail(error, withPath(L"Could not open the file for writing", path) + L": " +
                           toWide(std::strerror(errno)));
  int err = 0;
  if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) err = errno ? errno : EIO;
  if (!err && std::fflush(file) != 0) err = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::remove(path.c_str());
    return fail(error, withPath(L"Could not write the file", path) + L": " +
                           toWide(std::strerror(err)));
  }
  return true;
}
