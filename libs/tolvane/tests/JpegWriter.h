#pragma once
// Small JPEGs written with the JPEG library for tests and fuzz seeds:
// baseline or progressive, Huffman or arithmetic coded, grey, RGB or CMYK,
// with or without restart markers, with an optional APP1 segment (an Exif block) after the start marker;
// and, for arithmetic-coded ones, their data interval by interval and the
// bytes the library writes for the picture one reads as.

#include <csetjmp>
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
  bool fullColour = false;  // colour at full resolution (4:4:4), not halved both ways (4:2:0)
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
  if (options.fullColour) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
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

// A scan of a JPEG: how many components it interleaves, and its data split
// at its restart markers into the data of each interval, as its bytes stand
// (zero stuffing kept).
struct ScanData {
  int components = 0;
  std::vector<std::string> intervals;
};

// The scans of a JPEG, in the order of the file. A scan cut by the end of
// the file ends there.
inline std::vector<ScanData> scanIntervals(const std::string& jpeg) {
  std::vector<ScanData> scans;
  const auto at = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
  size_t pos = 2;
  while (pos + 1 < jpeg.size()) {
    if (at(pos) != 0xff || at(pos + 1) == 0xff) {
      ++pos;
      continue;
    }
    const uint8_t marker = at(pos + 1);
    if (marker == 0xd9) break;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      pos += 2;
      continue;
    }
    if (pos + 5 > jpeg.size()) break;
    const int components = at(pos + 4);
    pos += 2 + (size_t{at(pos + 2)} << 8 | at(pos + 3));
    if (marker != 0xda) continue;
    scans.push_back({components, std::vector<std::string>(1)});
    // A 0xFF byte followed by zero is data, as is one the file ends in;
    // 0xFF bytes before a marker are fill.
    while (pos < jpeg.size()) {
      size_t run = pos;
      while (run < jpeg.size() && at(run) == 0xff) ++run;
      if (run > pos && run < jpeg.size() && at(run) != 0x00) {
        if (at(run) < 0xd0 || at(run) > 0xd7) break;
        scans.back().intervals.emplace_back();
        pos = run + 1;
        continue;
      }
      scans.back().intervals.back() += jpeg[pos++];
    }
  }
  return scans;
}

// The data of an interval as its decoder reads it to its end: a 0xFF byte
// the data ends in is followed by a zero (the decoder reads one there), and
// trailing zero bytes, which an encoder may leave out, are left out.
inline std::string withoutTrailingZeros(std::string data) {
  if (!data.empty() && static_cast<uint8_t>(data.back()) == 0xff) data += '\0';
  while (data.size() >= 2 && data.back() == '\0' && static_cast<uint8_t>(data[data.size() - 2]) != 0xff) data.pop_back();
  if (data.size() == 1 && data[0] == '\0') data.clear();
  return data;
}

// The JPEG with `zeros` zero bytes written at the end of the data of each
// interval of each scan, as an encoder that keeps the zeros its flush ends
// in writes them.
inline std::string withZerosKept(const std::string& jpeg, int zeros) {
  std::string out;
  const auto at = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
  bool inScan = false;
  size_t pos = 0;
  while (pos < jpeg.size()) {
    if (inScan && at(pos) == 0xff && pos + 1 < jpeg.size() && at(pos + 1) != 0x00 && at(pos + 1) != 0xff) {
      out.append(static_cast<size_t>(zeros), '\0');
      inScan = at(pos + 1) >= 0xd0 && at(pos + 1) <= 0xd7;
      out += jpeg.substr(pos, 2);
      pos += 2;
      continue;
    }
    if (!inScan && at(pos) == 0xff && pos + 3 < jpeg.size() && at(pos + 1) == 0xda) {
      const size_t length = size_t{at(pos + 2)} << 8 | at(pos + 3);
      out += jpeg.substr(pos, 2 + length);
      pos += 2 + length;
      inScan = true;
      continue;
    }
    out += jpeg[pos++];
  }
  if (inScan) out.append(static_cast<size_t>(zeros), '\0');
  return out;
}

// The coefficients the JPEG library decodes from an arithmetic-coded JPEG,
// coded again by it with arithmetic coding, with the file's restart interval,
// conditioning and scans (read from its scan headers): the bytes the library
// writes for the picture the file reads as. Empty when the library refused.
// The blocks an MCU of several components holds beyond the picture's edge
// are the library's own (zero, and the DC of the block before) unless
// `edgeBlocksAsRead`: then the picture is taken as filling whole MCUs, so
// that they are coded as the file holds them (in scans of one component,
// which have no such blocks, it then codes more blocks than the file).
inline std::string reencodeArithmetic(const std::string& jpeg, bool edgeBlocksAsRead = false) {
  struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
  } errors{};  // of both: an error of either jumps back here
  const auto fatal = [](j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); };
  const auto quiet = [](j_common_ptr, int) {};
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  in.err = out.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fatal;
  errors.manager.emit_message = quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<jpeg_scan_info> scans;
  std::string result;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  if (setjmp(errors.jump) == 0) {
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    if (edgeBlocksAsRead) {
      const JDIMENSION mcuWidth = static_cast<JDIMENSION>(in.max_h_samp_factor) * DCTSIZE;
      const JDIMENSION mcuHeight = static_cast<JDIMENSION>(in.max_v_samp_factor) * DCTSIZE;
      out.image_width = (in.image_width + mcuWidth - 1) / mcuWidth * mcuWidth;
      out.image_height = (in.image_height + mcuHeight - 1) / mcuHeight * mcuHeight;
    }
    out.arith_code = TRUE;
    out.restart_interval = in.restart_interval;
    for (int t = 0; t < NUM_ARITH_TBLS; ++t) {
      out.arith_dc_L[t] = in.arith_dc_L[t];
      out.arith_dc_U[t] = in.arith_dc_U[t];
      out.arith_ac_K[t] = in.arith_ac_K[t];
    }
    // The scans, from the headers: components (by their index), spectral
    // band and successive approximation.
    const auto at = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
    for (size_t pos = jpeg.find("\xff\xda"); pos != std::string::npos && pos + 5 < jpeg.size();
         pos = jpeg.find("\xff\xda", pos + 2)) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = at(pos + 4);
      if (scan.comps_in_scan < 1 || scan.comps_in_scan > MAX_COMPS_IN_SCAN || pos + 8 + 2 * size_t(scan.comps_in_scan) > jpeg.size()) break;
      for (int k = 0; k < scan.comps_in_scan; ++k)
        for (int c = 0; c < in.num_components; ++c)
          if (in.comp_info[c].component_id == at(pos + 5 + 2 * size_t(k))) scan.component_index[k] = c;
      const size_t band = pos + 5 + 2 * size_t(scan.comps_in_scan);
      scan.Ss = at(band);
      scan.Se = at(band + 1);
      scan.Ah = at(band + 2) >> 4;
      scan.Al = at(band + 2) & 15;
      scans.push_back(scan);
    }
    out.scan_info = scans.data();
    out.num_scans = static_cast<int>(scans.size());
    jpeg_mem_dest(&out, &buffer, &size);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    result.assign(reinterpret_cast<const char*>(buffer), size);
  }
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::free(buffer);
  return result;
}

}  // namespace jpeg_writer
