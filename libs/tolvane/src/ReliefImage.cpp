/*
 * Loads a picture file into a ReliefImage and writes a ReliefImage out as a PNG. A read takes the
 * whole file into memory, lets the first matching format test choose the decoder, and turns the
 * Failure that the decoder leaves into one message. The budget checks and Progress serve decoders:
 * the checks refuse a picture by its declared size, and Progress carries a cancellation back to
 * them. Reading and writing report by a bool and an optional text, while ByteCount throws.
 */
#include "tolvane/ReliefImage.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tv/Exception.h"
#include "tv/str.h"

#include "ReliefImageReaders.h"
#include "camlib/ProgressBar.h"

namespace {

// The result is false in every case, so a caller can set the text and leave in one return
// statement; a null error drops the text.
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

// The encoder's output callback: context is the vector that writeReliefImagePng passes in, and
// each call adds to its end, so the PNG may arrive in several pieces.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

namespace relief_image {

// Checks the decoder's working memory; the allowance depends on what the finished picture itself
// will occupy. failure is written only on refusal. The need is rounded up to whole MB and the
// allowance down, so the message can't show two equal figures: 100.2 against 100.1 reads as 101
// against 100.
bool withinBudget(uint64_t w, uint64_t h, bool levels, uint64_t needed, Failure& failure) {
  const uint64_t allowed = workingAllowed(keptBytes(w, h, levels));
  if (needed <= allowed) return true;
  failure = {Refusal::Unreadable, L"it is " + std::to_wstring(w) + L" x " + std::to_wstring(h) +
                                      L" pixels, and decoding it needs " + std::to_wstring(ceilDiv(needed, 1u << 20)) +
                                      L" MB of memory, more than the " + std::to_wstring(allowed >> 20) +
                                      L" MB allowed"};
  return false;
}

// Checks the finished picture alone, including its 16-bit levels if it has them, whatever the
// decoder needs on top.
bool keptWithinBudget(uint64_t w, uint64_t h, bool levels, Failure& failure) {
  const uint64_t kept = keptBytes(w, h, levels);
  if (kept <= kKeptBudget) return true;
  failure = {Refusal::Unreadable, L"it is " + std::to_wstring(w) + L" x " + std::to_wstring(h) + L" pixels" +
                                      (levels ? L" of 16 bits" : L"") + L", and holding it needs " +
                                      std::to_wstring(ceilDiv(kept, 1u << 20)) + L" MB of memory, more than the " +
                                      std::to_wstring(kKeptBudget >> 20) + L" MB allowed"};
  return false;
}

Progress::Progress(tvProgressBar* bar) : bar_(bar) {}

// Returns false once cancelled, and stays so without asking the bar again. The bar is called when
// the whole percentage rises or enough work has gathered since the last call; with 40 shown, a
// fraction of 0.409 still gives 40, so only the work count can trigger a call.
bool Progress::Update(double fraction, uint64_t work) {
  if (cancelled_) return false;
  if (!bar_) return true;
  work_ += work;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (percent <= shown_ && work_ < kWorkPerUpdate) return true;
  // Keeps the display from moving back when the work count forces a call at a lower fraction.
  shown_ = std::max(shown_, percent);
  work_ = 0;
  cancelled_ = !bar_->Update(shown_);
  return !cancelled_;
}

}  // namespace relief_image

size_t ReliefImage::ByteCount(int64_t w, int64_t h) {
  if (w < 0 || h < 0) throw tv::Exception("ReliefImage: negative width or height");
  // Dividing avoids overflow in w * h, and the test on w avoids dividing by zero. With a limit of
  // 10 and w = 3, the quotient is 3, so h = 3 passes and h = 4 is refused.
  if (w != 0 && h > kMaxPixels / w) throw tv::Exception("ReliefImage: the picture is too large");
  return static_cast<size_t>(w * h * 3);
}

// Starts as all zeros, which is black; a negative or oversized picture throws from ByteCount.
ReliefImage::ReliefImage(int32_t w, int32_t h) : width(w), height(h), rgb(ByteCount(w, h), 0) {}
// On cancellation this returns false with an empty error, which is how a caller can tell it from a
// real failure.
bool readReliefImage(const std::string& path, ReliefImage& image, std::wstring* error, std::wstring* note,
                     tvProgressBar* progressBar) {
  using namespace relief_image;
  if (note) note->clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(error, withPath(L"Could not open the picture", path) + L": " +
                                    toWide(std::strerror(errno)));
  std::vector<uint8_t> bytes;
  // Room for the whole file at once: grown as it is read, the bytes would
  // briefly take up to three times their size.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    // The size is only a hint for the reservation; if it is unknown or out of range, the loop
    // below still reads the file.
    if (size > 0 && size <= INT_MAX) bytes.reserve(static_cast<size_t>(size));
    std::rewind(file.get());
  }
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    // The fallback decoder takes its length as an int, so a longer file must stop here.
    if (bytes.size() > static_cast<size_t>(INT_MAX))
      return fail(error, withPath(L"The picture file is too large:", path));
  }
  // fread returns 0 both at the end of the file and on an error; only ferror separates them.
  if (std::ferror(file.get()))
    return fail(error, withPath(L"Could not read the picture", path));
  file.reset();

  Progress progress(progressBar);
  if (progressBar) {
    progressBar->SetRange(0, 100, L"Reading the picture");
    progressBar->Show();
  }
  std::wstring reason, damage;
  Failure failure;
  bool read = false;
  // The first match wins, and readFallback must stay last because it takes whatever the tests
  // leave, including files that are no picture. The readers that give only a reason leave
  // failure.kind at its initial value.
  if (isPnm(bytes)) {
    read = decodePnm(bytes, image, reason);
    failure.reason = reason;
  } else if (isOs2Bmp(bytes)) {
    read = decodeOs2Bmp(bytes, image, reason);
    failure.reason = reason;
  } else if (isBmpInRuns(bytes)) {
    read = decodeBmpInRuns(bytes, image, reason);
    failure.reason = reason;
  } else if (isJpeg(bytes)) {
    read = readJpeg(bytes, image, damage, progress, failure);
  } else if (isPng(bytes)) {
    read = readPng(bytes, image, damage, progress, failure);
  } else {
    read = readFallback(bytes, image, progress, failure);
  }
  // Runs after success, failure and cancellation alike, so the bar is not left open.
  if (progressBar) progressBar->Finish();
  if (read) {
    if (note) *note = damage;
    return true;
  }
  switch (failure.kind) {
    case Refusal::Cancelled:
      if (error) error->clear();
      return false;
    case Refusal::TooLarge:
      return fail(error, withPath(L"The picture is too large:", path));
    case Refusal::NotAPicture:
      return fail(error, withPath(L"The file is not a picture this program can read:", path));
    case Refusal::Undecodable:
      return fail(error, withPath(L"The picture could not be decoded:", path) +
                             (failure.reason.empty() ? std::wstring() : L" (" + failure.reason + L")"));
    case Refusal::Unreadable:
      break;
  }
  return fail(error, withPath(L"The picture could not be read:", path) + L" (" + failure.reason + L")");
}

bool writeReliefImagePng(const std::string& path, const ReliefImage& image, std::wstring* error) {
  if (!image.IsOk()) return fail(error, L"There is no picture to write.");
  // The row stride below is width * 3 as an int; the largest width allowed, 715827882, gives
  // 2147483646, which still fits.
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
  // A short write may leave errno at 0, so EIO stands in to keep err nonzero.
  if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) err = errno ? errno : EIO;
  if (!err && std::fflush(file) != 0) err = errno ? errno : EIO;
  // The file is closed even after an earlier error, but the first error is the one reported.
  if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
  if (err) {
    std::error_code ec;
    // Removes the partial file, but only a regular one, so that a path naming a device, for
    // example, is left alone.
    if (std::filesystem::is_regular_file(path, ec)) std::remove(path.c_str());
    return fail(error, withPath(L"Could not write the file", path) + L": " +
                           toWide(std::strerror(err)));
  }
  return true;
}
