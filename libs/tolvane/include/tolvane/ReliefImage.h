#pragma once
// ReliefImage: the picture a relief was made from, as plain RGB bytes (three
// per pixel, row by row from the top row, left to right). Alpha is not kept.
// Pictures are read with stb_image (PNG, JPEG, BMP and the other formats it
// knows) and written as PNG with stb_image_write.

#include <cstdint>
#include <string>
#include <vector>

struct ReliefImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  ReliefImage() = default;
  // A black picture; throws tv::Exception for a negative or too large size.
  ReliefImage(int32_t w, int32_t h);

  bool IsOk() const {
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxPixels &&
           rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  }
  // Red, green and blue of pixel (x, y), y = 0 being the top row. No bounds test.
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  uint8_t* Pixel(int32_t x, int32_t y) {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }

  // Bytes of a w x h picture, formed in 64 bits; throws tv::Exception for a
  // negative size or one beyond kMaxPixels.
  static size_t ByteCount(int64_t w, int64_t h);
  // Largest picture accepted from a file or a job (2^28 pixels, 768 MiB of RGB).
  static constexpr int64_t kMaxPixels = int64_t(1) << 28;
};

// Reads a picture file (UTF-8 path). False with a reason for the user when the
// file cannot be read, is not a picture, or is larger than kMaxPixels.
bool readReliefImage(const std::string& path, ReliefImage& image, std::wstring* error = nullptr);
// Writes the picture as an 8-bit RGB PNG. False with a reason when the picture
// is empty or the file could not be written completely; a partly written file
// is removed.
bool writeReliefImagePng(const std::string& path, const ReliefImage& image,
                         std::wstring* error = nullptr);
