#pragma once
// The picture readers behind readReliefImage, one file each: the JPEG
// library's (ReliefImageJpeg.cpp), the PNG library's (ReliefImagePng.cpp),
// our own for PNM and for the bitmaps the fallback misreads
// (ReliefImageOwn.cpp), and the fallback decoder for the rest
// (ReliefImageFallback.cpp). Each is told the file's bytes and gives the
// picture, or a refusal with its reason; readReliefImage names the file.
//
// Every reader keeps to one memory budget: the picture it gives keeps at most
// kKeptBudget, and beside it (and the file's bytes) the reader works in at
// most kWorkingBudget or, when the picture itself is larger, one picture's
// worth. A picture that would need more is refused before it is decoded,
// naming its size and the memory it needs.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tolvane/ReliefImage.h"

class tvProgressBar;

namespace relief_image {

// How a reader failed; readReliefImage turns it into the user's message.
enum class Refusal {
  Unreadable,   // "The picture could not be read: <path> (<reason>)"
  TooLarge,     // "The picture is too large: <path>"
  NotAPicture,  // "The file is not a picture this program can read: <path>"
  Undecodable,  // "The picture could not be decoded: <path> (<reason>)"
  Cancelled,    // the user pressed Cancel: no message
};

struct Failure {
  Refusal kind = Refusal::Unreadable;
  std::wstring reason;
};

// What a reader works in beside its picture, at the least.
constexpr uint64_t kWorkingBudget = uint64_t(512) << 20;

// The memory a w x h picture takes as the program keeps it (three bytes a
// pixel, four more with 16-bit brightness).
inline uint64_t keptBytes(uint64_t w, uint64_t h, bool levels) { return w * h * (levels ? 7 : 3); }

// The most a picture may keep: what an 8-bit picture of the largest size
// keeps (768 MiB). A 16-bit picture, which keeps its brightness beside its
// bytes, may therefore have fewer pixels.
constexpr uint64_t kKeptBudget = uint64_t(ReliefImage::kMaxPixels) * 3;

// Whether a w x h picture may be kept; otherwise false with the reason,
// naming its size and the memory it needs.
bool keptWithinBudget(uint64_t w, uint64_t h, bool levels, Failure& failure);

// The working memory allowed beside a picture of `kept` bytes.
inline uint64_t workingAllowed(uint64_t kept) { return kept > kWorkingBudget ? kept : kWorkingBudget; }

// Whether `needed` bytes of working memory are allowed for a w x h picture;
// otherwise false with the reason, naming the picture's size and the need.
bool withinBudget(uint64_t w, uint64_t h, bool levels, uint64_t needed, Failure& failure);

// Reports the reading's progress (0..1) to the user's progress bar, one way,
// whenever the whole percent grows, and, since the bar is also where Cancel
// is seen, at least once per kWorkPerUpdate samples of `work` (pixels,
// mostly) told since it last did, whatever the picture's size; false once
// the user has cancelled (and from then on).
class Progress {
 public:
  static constexpr uint64_t kWorkPerUpdate = uint64_t(1) << 20;
  explicit Progress(tvProgressBar* bar);
  bool Update(double fraction, uint64_t work = 0);
  bool Cancelled() const { return cancelled_; }

 private:
  tvProgressBar* bar_;
  int shown_ = -1;
  uint64_t work_ = 0;
  bool cancelled_ = false;
};

// Big- and little-endian fields of a file in memory; the caller checks the
// bounds.
inline uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at + 1]} << 8) | b[at]; }
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return (le16(b, at + 2) << 16) | le16(b, at); }
inline bool startsWith(const std::vector<uint8_t>& b, const char* text, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}
inline uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// JPEG: a file that starts with a start marker, or with fill bytes before
// one (which the JPEG library refuses, as it should).
bool isJpeg(const std::vector<uint8_t>& b);
bool readJpeg(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& note, Progress& progress,
              Failure& failure);
// The bytes the JPEG library was handed in the last JPEG read on this
// thread: the file's, the zeros its arithmetic decoder went on with and the
// end marker it was given. What the cost of a damaged file is bounded by.
uint64_t jpegBytesHandedLast();

// PNG, read row by row into the picture.
bool isPng(const std::vector<uint8_t>& b);
bool readPng(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& note, Progress& progress,
             Failure& failure);

// PBM, PGM and PPM; OS/2 bitmaps; Windows bitmaps coded in runs.
bool isPnm(const std::vector<uint8_t>& b);
bool isOs2Bmp(const std::vector<uint8_t>& b);
bool isBmpInRuns(const std::vector<uint8_t>& b);
bool decodePnm(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason);
bool decodeOs2Bmp(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason);
bool decodeBmpInRuns(const std::vector<uint8_t>& b, ReliefImage& image, std::wstring& reason);

// Everything else the fallback decoder knows (BMP, TGA, PSD, GIF, HDR, PIC).
bool readFallback(const std::vector<uint8_t>& b, ReliefImage& image, Progress& progress, Failure& failure);

}  // namespace relief_image
