#pragma once
// Small JPEGs written with the JPEG library for tests and fuzz seeds:
// baseline or progressive, Huffman or arithmetic coded, grey, RGB or CMYK,
// with or without restart markers, with an optional APP1 segment (an Exif block) after the start marker.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// After <cstdio>: the JPEG library's headers need FILE.
#include <jpeglib.h>

namespace jpeg_writer {

struct Options {
  bool progressive = false;
  bool arithmetic = false;
  int quality = 90;
  int restartInterval = 0;  // MCUs between restart markers; none when 0
  std::string app1;  // the APP1 segment's data, without its marker and length; none when empty
};

// A w x h JPEG of `components` (1 grey, 3 RGB, 4 CMYK) samples a pixel, row
// by row from the top; empty when the library refused.
inline std::string write(int w, int h, int components, const std::vector<uint8_t>& samples,
                         const Options& options = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.error_exit = [](j_common_ptr) { std::abort(); };  // only our own inputs are written
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  if (options.progressive) jpeg_simple_progression(&info);
  info.restart_interval = static_cast<unsigned int>(options.restartInterval);
  jpeg_start_compress(&info, TRUE);
  if (!options.app1.empty())
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(options.app1.data()),
                      static_cast<unsigned int>(options.app1.size()));
  std::vector<uint8_t> row(samples.begin(), samples.end());
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = row.data() + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(w) * components;
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A w x h picture of `components` samples a pixel in smooth ramps, each
// component its own way.
inline std::vector<uint8_t> ramps(int w, int h, int components) {
  std::vector<uint8_t> samples(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(components));
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        samples[i++] = static_cast<uint8_t>((x * (255 / (w > 1 ? w - 1 : 1)) * (c + 1) + y * 7 * (3 - c % 3)) & 0xff);
  return samples;
}

// A w x h grey dome: white at its middle, falling to black at a circle that
// touches the picture's sides, black outside it.
inline std::vector<uint8_t> dome(int w, int h) {
  std::vector<uint8_t> samples(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
      const double r2 = dx * dx + dy * dy;
      samples[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(r2 < 1 ? 255 * (1 - r2) : 0);
    }
  return samples;
}

// An Exif APP1 block that holds only the orientation (1..8), in the byte
// order of Intel ("II", little-endian) or Motorola ("MM", big-endian).
inline std::string exifOrientation(int orientation, bool littleEndian) {
  const auto u16 = [&](uint32_t v) {
    return littleEndian ? std::string{static_cast<char>(v), static_cast<char>(v >> 8)}
                        : std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto u32 = [&](uint32_t v) { return littleEndian ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff); };
  std::string tiff = littleEndian ? "II" : "MM";
  tiff += u16(42) + u32(8);                // the first directory right after the header
  tiff += u16(1);                          // one entry
  tiff += u16(0x0112) + u16(3) + u32(1);   // orientation, SHORT, one value
  tiff += u16(static_cast<uint32_t>(orientation)) + u16(0);  // the value, left-justified
  tiff += u32(0);                          // no further directory
  return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace jpeg_writer
