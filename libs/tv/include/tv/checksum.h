#pragma once
// CRC-32 of byte strings, and whole-string compression to a zlib stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tv {
class progress;
}

// CRC-32 (ISO 3309 / ITU-T V.42, as zlib and PNG use it). `crc` holds the
// finished value between calls, so 0 starts a new CRC and feeding a text in
// pieces gives the same value as feeding it at once. Each form stores the new
// value in `crc` and returns it.
uint32_t crc32Update(uint32_t& crc, const void* data, size_t len);
uint32_t crc32Update(uint32_t& crc, const char* data, size_t len);
uint32_t crc32Update(uint32_t& crc, const unsigned char* data, size_t len);
// The 4 bytes of the integer, little-endian.
uint32_t crc32Update(uint32_t& crc, int value);
// The 8 bytes of the IEEE-754 binary64 value, little-endian.
uint32_t crc32Update(uint32_t& crc, double value);

// Compresses the whole input into a zlib stream (level 9, 32 KiB window).
// True when the stream was completed; `out` then holds all of it.
bool compressString(const std::string& in, std::string& out);

// Compresses text handed over in pieces into one zlib stream with the
// parameters of compressString; the stream's bytes go to the sink as they are
// made (a sink returning false abandons the stream). Write and Finish are
// false once anything failed; Finish is true when the stream was completed.
//
// With one thread the stream is exactly compressString's. With more, the text
// is cut into pieces of 1 MiB that as many threads compress at once, each
// primed with the 32 KiB before it and ended by a sync flush (RFC 1951's
// empty stored block), so the one stream reads as any other and is only a
// few bytes a piece longer.
class ZlibWriter {
public:
  explicit ZlibWriter(std::function<bool(const char* data, size_t size)> sink, unsigned threads = 1);
  ~ZlibWriter();
  ZlibWriter(const ZlibWriter&) = delete;
  ZlibWriter& operator=(const ZlibWriter&) = delete;
  bool Write(const char* data, size_t size);
  bool Finish();

private:
  struct State;
  std::unique_ptr<State> state_;
  bool Run(const char* data, size_t size, bool finish);
  bool Dispatch(bool last);
  bool EmitFront();
};

// Decodes a complete zlib stream. False for an empty, truncated or damaged
// stream, with `out` holding what was decoded before the fault, and false with
// `out` empty when the memory ran out. Never throws.
bool decompressString(const std::string& in, std::string& out);
// The same, stopping with false and `tooLarge` set as soon as the output would
// grow beyond `maxOutput` bytes, so a small hostile stream cannot inflate to
// gigabytes first.
bool decompressString(const std::string& in, std::string& out, size_t maxOutput, bool& tooLarge);

// How inflateString ended.
enum class InflateResult {
  complete,     // the whole stream was decoded
  damaged,      // an empty, truncated or damaged stream; `out` holds what was decoded before the fault
  tooLarge,     // the output would have grown beyond the limit
  outOfMemory,  // the memory ran out; `out` is empty
  stopped,      // keepGoing said to stop
};
// decompressString with a limit, telling why it stopped. `keepGoing`, when
// given, is called after each pass (at most 32 KiB of output) with the input
// bytes used so far; false from it stops the decoding. Never throws (nor may
// keepGoing); the inflate stream is ended on every path.
InflateResult inflateString(const std::string& in, std::string& out, size_t maxOutput,
                            const std::function<bool(size_t inputUsed)>& keepGoing = {});

// As compressString, reporting to `progress`: the node is reset to one step
// per 32 KiB of input (at least one) and stepped after each 32 KiB output
// pass. A cancelled node stops it with an empty `out` and false; on success
// the node is marked complete.
bool compressStringWithProgress(const std::string& in, std::string& out,
                                const std::shared_ptr<tv::progress>& progress);

namespace tv::detail {
// The step count compressStringWithProgress gives its node for an input of
// that many bytes.
int compressionProgressSteps(size_t inputLength);
// compressString and decompressString offer zlib at most `maxPiece` input
// bytes at a time (zlib counts in 32 bits; the public forms use 1 GiB pieces
// so inputs beyond 4 GiB are not cut off). Smaller pieces exercise the same path.
bool compressStringInPieces(const std::string& in, std::string& out, size_t maxPiece);
bool decompressStringInPieces(const std::string& in, std::string& out, size_t maxPiece);
}  // namespace tv::detail
