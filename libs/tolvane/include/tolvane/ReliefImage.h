#pragma once
// ReliefImage: the picture a relief was made from, as plain RGB bytes (three
// per pixel, row by row from the top row, left to right). Alpha is not kept.
// A picture of 16 bits per channel also keeps each pixel's brightness at that
// depth, so that its heights do not fall into 256 steps.
// PBM, PGM and PPM pictures (binary or as text, 8 or 16 bits a sample), OS/2
// bitmaps and Windows bitmaps coded in runs are read by our own code; JPEGs
// by the JPEG library (libjpeg), PNGs by the PNG library (libpng), both as
// other readers read them; the other formats stb_image knows (BMP, TGA, PSD,
// GIF, HDR, PIC) by stb_image, once their data has been checked to be there.
// Every reader keeps to one memory budget: beside the picture it gives, at
// most one picture's worth of working memory (and never less than 512 MB
// allowed); a picture that would need more is refused before it is decoded.
// Pictures are written as PNG with stb_image_write.

#include <cstdint>
#include <string>
#include <vector>

class tvProgressBar;

struct ReliefImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  // Brightness of each pixel (the mean of red, green and blue) on the 0..255
  // scale of `rgb` but with the fractions a 16-bit picture holds, in the order
  // of `rgb`; empty for 8-bit pictures, whose brightness comes from `rgb`.
  std::vector<float> levels;

  ReliefImage() = default;
  // A black picture; throws tv::Exception for a negative or too large size.
  ReliefImage(int32_t w, int32_t h);

  bool IsOk() const {
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxPixels &&
           rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3 &&
           (levels.empty() || levels.size() * 3 == rgb.size());
  }
  // Brightness of pixel (x, y) on the 0..255 scale: from `levels` when the
  // picture has them, else the mean of its three bytes. No bounds test.
  double Brightness(int32_t x, int32_t y) const {
    const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (!levels.empty()) return levels[index];
    const uint8_t* p = rgb.data() + index * 3;
    return (static_cast<double>(p[0]) + p[1] + p[2]) / 3;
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

// Reads a picture file (UTF-8 path); the format is told by the content, not
// the name. False with a reason for the user when the file cannot be read, is
// not a picture, is larger than kMaxPixels, holds less data than its header
// declares, or would need more memory than the budget (refused before a
// picture of that size is made). A picture that reads but is damaged (a JPEG
// whose data ends early) leaves a note for the user in `note`, saying where
// and what the damaged rows hold; a JPEG turned or mirrored as the
// orientation saved in it says leaves one saying so; otherwise `note` is
// emptied. With a progress bar, the reading shows its progress there, one
// way from 0 to 100, and stops
// when the user cancels: false with an empty `error`.
bool readReliefImage(const std::string& path, ReliefImage& image, std::wstring* error = nullptr,
                     std::wstring* note = nullptr, tvProgressBar* progress = nullptr);
// Writes the picture as an 8-bit RGB PNG. False with a reason when the picture
// is empty or the file could not be written completely; a partly written file
// is removed.
bool writeReliefImagePng(const std::string& path, const ReliefImage& image,
                         std::wstring* error = nullptr);
