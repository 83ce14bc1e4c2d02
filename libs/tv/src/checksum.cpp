// CRC-32 and zlib compression of whole strings.

#include "tv/checksum.h"

#include "tv/Exception.h"
#include "tv/HugePages.h"
#include "tv/ThreadPool.h"
#include "tv/progress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <functional>

uint32_t crc32Update(uint32_t& crc, const void* data, size_t len) {
  // zlib's crc32 keeps the same convention: it takes and returns the finished
  // (inverted) value, with the standard reflected 0xEDB88320 polynomial.
  if (len > 0) crc = static_cast<uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), len));
  return crc;
}

uint32_t crc32Update(uint32_t& crc, const char* data, size_t len) {
  return crc32Update(crc, static_cast<const void*>(data), len);
}

uint32_t crc32Update(uint32_t& crc, const unsigned char* data, size_t len) {
  return crc32Update(crc, static_cast<const void*>(data), len);
}

uint32_t crc32Update(uint32_t& crc, int value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16),
                                  static_cast<unsigned char>(v >> 24)};
  return crc32Update(crc, bytes, sizeof bytes);
}

uint32_t crc32Update(uint32_t& crc, double value) {
  uint64_t v;
  static_assert(sizeof v == sizeof value, "double must be 64-bit");
  std::memcpy(&v, &value, sizeof v);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return crc32Update(crc, bytes, sizeof bytes);
}

namespace {

constexpr size_t kBufferSize = 0x8000;
// zlib counts input in 32-bit units; longer inputs are offered in pieces of
// this size so nothing beyond 4 GiB is cut off.
constexpr size_t kMaxInputPiece = size_t(1) << 30;

// Offers the next piece of input when the stream has used up the last one.
// Returns true while input remains that the stream has not yet been given.
bool feedInput(z_stream& zs, const char*& next, size_t& left, size_t maxPiece) {
  if (zs.avail_in == 0 && left > 0) {
    const size_t piece = std::min(left, maxPiece);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
    zs.avail_in = static_cast<uInt>(piece);
    next += piece;
    left -= piece;
  }
  return left > 0;
}

// One pass loop of deflate; `afterPass` is called after each pass and may
// return false to abandon the stream.
template <typename AfterPass>
bool runDeflate(const std::string& in, std::string& out, size_t maxPiece, AfterPass afterPass) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;

  out.clear();
  const char* next = in.data();
  size_t left = in.size();
  unsigned char buffer[kBufferSize];
  int status;
  do {
    const bool moreInput = feedInput(zs, next, left, maxPiece);
    zs.next_out = buffer;
    zs.avail_out = static_cast<uInt>(kBufferSize);
    status = deflate(&zs, moreInput ? Z_NO_FLUSH : Z_FINISH);
    out.append(reinterpret_cast<const char*>(buffer), kBufferSize - zs.avail_out);
    if (!afterPass()) {
      out.clear();
      deflateEnd(&zs);
      return false;
    }
  } while (status == Z_OK);
  deflateEnd(&zs);
  return status == Z_STREAM_END;
}

// An inflate stream that is ended however its user leaves.
struct InflateStream {
  z_stream zs;
  int init;
  bool live;
  InflateStream() {
    std::memset(&zs, 0, sizeof zs);
    init = inflateInit(&zs);
    live = init == Z_OK;
  }
  ~InflateStream() {
    if (live) inflateEnd(&zs);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// Inflates into `out`; stops with tooLarge once the output would pass
// maxOutput. The output goes straight into `out`, whose room is reserved
// generously at first: room never written costs no memory, and a large text
// is then never copied into a doubled buffer while both are held. Memory
// that runs out ends it with `out` emptied. Never throws.
InflateResult inflateLimited(const std::string& in, std::string& out, size_t maxPiece, size_t maxOutput,
                             const std::function<bool(size_t inputUsed)>& keepGoing) {
  maxPiece = std::max<size_t>(1, std::min(maxPiece, kMaxInputPiece));
  out.clear();
  InflateStream stream;
  if (!stream.live) return stream.init == Z_MEM_ERROR ? InflateResult::outOfMemory : InflateResult::damaged;
  z_stream& zs = stream.zs;
  try {
    const size_t guess = in.size() > SIZE_MAX / 16 ? SIZE_MAX : in.size() * 16;
    out.reserve(std::min({guess, maxOutput, size_t(1) << 32}));
    tv::adviseHugePages(out.data(), out.capacity());
  } catch (const std::exception&) {
    // Without the room the text grows as it is decoded.
  }
  const char* next = in.data();
  size_t left = in.size();
  int status;
  try {
    do {
      feedInput(zs, next, left, maxPiece);
      const size_t before = out.size();
      size_t room = std::min<size_t>(kBufferSize, maxOutput - before);
      // One byte beyond the limit tells a stream that goes on from one that ends there.
      if (room == 0) room = 1;
      out.resize(before + room);
      zs.next_out = reinterpret_cast<Bytef*>(&out[before]);
      zs.avail_out = static_cast<uInt>(room);
      status = inflate(&zs, Z_NO_FLUSH);
      const size_t produced = room - zs.avail_out;
      if (produced > maxOutput - before) {
        out.resize(before);
        return InflateResult::tooLarge;
      }
      // Bytes decoded before a fault are kept as well.
      out.resize(before + produced);
      if (status == Z_OK && keepGoing && !keepGoing(in.size() - left - zs.avail_in)) return InflateResult::stopped;
    } while (status == Z_OK);
  } catch (const std::bad_alloc&) {
    std::string().swap(out);
    return InflateResult::outOfMemory;
  }
  if (status == Z_MEM_ERROR) {
    std::string().swap(out);
    return InflateResult::outOfMemory;
  }
  return status == Z_STREAM_END ? InflateResult::complete : InflateResult::damaged;
}

}  // namespace

bool compressString(const std::string& in, std::string& out) {
  return runDeflate(in, out, kMaxInputPiece, [] { return true; });
}

int tv::detail::compressionProgressSteps(size_t inputLength) {
  // One step per 32 KiB of input. An empty input still gets one step: a node
  // of 0 steps would report 0/0 as its fraction.
  const size_t steps = std::max<size_t>(1, (inputLength + kBufferSize - 1) / kBufferSize);
  return static_cast<int>(std::min<size_t>(steps, INT_MAX));
}

bool compressStringWithProgress(const std::string& in, std::string& out,
                                const std::shared_ptr<tv::progress>& progress) {
  TV_ASSERT(progress != nullptr);
  progress->Reset(tv::detail::compressionProgressSteps(in.size()));
  const bool done = runDeflate(in, out, kMaxInputPiece, [&progress] {
    progress->Step();
    return !progress->IsCancelled();
  });
  if (done) progress->MarkComplete();
  return done;
}

bool decompressString(const std::string& in, std::string& out) {
  return tv::detail::decompressStringInPieces(in, out, kMaxInputPiece);
}

bool decompressString(const std::string& in, std::string& out, size_t maxOutput, bool& tooLarge) {
  const InflateResult result = inflateLimited(in, out, kMaxInputPiece, maxOutput, {});
  tooLarge = result == InflateResult::tooLarge;
  return result == InflateResult::complete;
}

InflateResult inflateString(const std::string& in, std::string& out, size_t maxOutput,
                            const std::function<bool(size_t inputUsed)>& keepGoing) {
  return inflateLimited(in, out, kMaxInputPiece, maxOutput, keepGoing);
}

bool tv::detail::compressStringInPieces(const std::string& in, std::string& out, size_t maxPiece) {
  return runDeflate(in, out, std::max<size_t>(1, std::min(maxPiece, kMaxInputPiece)),
                    [] { return true; });
}

bool tv::detail::decompressStringInPieces(const std::string& in, std::string& out,
                                          size_t maxPiece) {
  return inflateLimited(in, out, maxPiece, SIZE_MAX, {}) == InflateResult::complete;
}

namespace {

constexpr size_t kPieceSize = size_t(1) << 20;
constexpr size_t kWindowSize = size_t(1) << 15;

// One piece of the stream in block mode: raw deflate at compressString's
// level and memory, primed with the text before it, ended by a sync flush or,
// for the last, the final block.
struct Piece {
  std::string input, dictionary, output;
  bool last = false;
  std::future<bool> done;
};

bool deflatePiece(Piece& piece) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = piece.dictionary.empty() ||
            deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                                 static_cast<uInt>(piece.dictionary.size())) == Z_OK;
  zs.next_in = reinterpret_cast<Bytef*>(piece.input.data());
  zs.avail_in = static_cast<uInt>(piece.input.size());
  unsigned char buffer[kBufferSize];
  const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
  while (ok) {
    zs.next_out = buffer;
    zs.avail_out = static_cast<uInt>(kBufferSize);
    const int status = deflate(&zs, flush);
    piece.output.append(reinterpret_cast<const char*>(buffer), kBufferSize - zs.avail_out);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) ok = false;
    // A sync flush is complete once it no longer fills the buffer.
    else if (!piece.last && zs.avail_in == 0 && zs.avail_out > 0) break;
  }
  deflateEnd(&zs);
  std::string().swap(piece.input);
  std::string().swap(piece.dictionary);
  return ok;
}

}  // namespace

struct ZlibWriter::State {
  z_stream zs;
  std::function<bool(const char*, size_t)> sink;
  bool failed = false;
  bool finished = false;
  // Block mode.
  unsigned threads = 1;
  std::string piece;        // the text of the piece being gathered
  std::string previousEnd;  // the last 32 KiB of the text before it
  std::deque<Piece> running;
  uLong adler = 1;
  bool headerOut = false;
  std::unique_ptr<tv::ThreadPool> pool;  // compresses the pieces (block mode)
};

ZlibWriter::ZlibWriter(std::function<bool(const char* data, size_t size)> sink, unsigned threads)
    : state_(new State) {
  std::memset(&state_->zs, 0, sizeof state_->zs);
  state_->sink = std::move(sink);
  state_->threads = std::max(1u, threads);
  if (state_->threads > 1) {
    state_->adler = adler32(0L, Z_NULL, 0);
    state_->pool = std::make_unique<tv::ThreadPool>();
    return;
  }
  // The parameters of compressString.
  if (deflateInit2(&state_->zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    state_->failed = true;
    state_->finished = true;
  }
}

ZlibWriter::~ZlibWriter() {
  // Pieces still running finish before their memory goes.
  for (Piece& piece : state_->running)
    if (piece.done.valid()) piece.done.wait();
  if (!state_->finished && state_->threads == 1) deflateEnd(&state_->zs);
}

// Writes the oldest piece's output once it is done.
bool ZlibWriter::EmitFront() {
  State& st = *state_;
  Piece& piece = st.running.front();
  const bool ok = piece.done.get();
  if (!ok) st.failed = true;
  if (!st.failed && !st.headerOut) {
    // compressString's header: deflate, 32 KiB window, level 9.
    static const char header[2] = {0x78, static_cast<char>(0xDA)};
    st.headerOut = true;
    if (!st.sink(header, 2)) st.failed = true;
  }
  if (!st.failed && !piece.output.empty() && !st.sink(piece.output.data(), piece.output.size())) st.failed = true;
  st.running.pop_front();
  return !st.failed;
}

// Starts the gathered text as a piece, first making room among the threads.
bool ZlibWriter::Dispatch(bool last) {
  State& st = *state_;
  while (!st.failed && st.running.size() >= st.threads) EmitFront();
  if (st.failed) return false;
  st.running.emplace_back();
  Piece& piece = st.running.back();
  piece.last = last;
  piece.dictionary = st.previousEnd;
  const size_t keep = std::min(kWindowSize, st.piece.size());
  st.previousEnd.assign(st.piece, st.piece.size() - keep, keep);
  piece.input.swap(st.piece);
  st.piece.clear();
  auto task = std::make_shared<std::packaged_task<bool()>>([&piece] { return deflatePiece(piece); });
  piece.done = task->get_future();
  st.pool->AddJob([task] { (*task)(); });
  return true;
}

bool ZlibWriter::Run(const char* data, size_t size, bool finish) {
  State& st = *state_;
  if (st.failed || st.finished) return false;
  if (st.threads > 1) {
    // (adler32 of a null buffer is the starting value, not the same one.)
    if (size > 0) st.adler = adler32_z(st.adler, reinterpret_cast<const Bytef*>(data), size);
    while (size > 0) {
      const size_t take = std::min(size, kPieceSize - st.piece.size());
      st.piece.append(data, take);
      data += take;
      size -= take;
      if (st.piece.size() == kPieceSize && !Dispatch(false)) return false;
    }
    if (!finish) return true;
    st.finished = true;
    if (!Dispatch(true)) return false;
    while (!st.running.empty())
      if (!EmitFront()) return false;
    const unsigned char trailer[4] = {static_cast<unsigned char>(st.adler >> 24), static_cast<unsigned char>(st.adler >> 16),
                                      static_cast<unsigned char>(st.adler >> 8), static_cast<unsigned char>(st.adler)};
    return st.sink(reinterpret_cast<const char*>(trailer), 4);
  }
  unsigned char buffer[kBufferSize];
  const char* next = data;
  size_t left = size;
  int status = Z_OK;
  do {
    const bool moreInput = feedInput(st.zs, next, left, kMaxInputPiece);
    st.zs.next_out = buffer;
    st.zs.avail_out = static_cast<uInt>(kBufferSize);
    status = deflate(&st.zs, moreInput || !finish ? Z_NO_FLUSH : Z_FINISH);
    const size_t produced = kBufferSize - st.zs.avail_out;
    if (status == Z_STREAM_ERROR || (produced > 0 && !st.sink(reinterpret_cast<const char*>(buffer), produced))) {
      st.failed = true;
      break;
    }
    // Without finishing, a pass that filled no buffer has taken all the input.
  } while (finish ? status == Z_OK : (st.zs.avail_in > 0 || left > 0 || st.zs.avail_out == 0));
  if (finish || st.failed) {
    deflateEnd(&st.zs);
    st.finished = true;
    return !st.failed && status == Z_STREAM_END;
  }
  return true;
}

bool ZlibWriter::Write(const char* data, size_t size) {
  return size == 0 ? !state_->failed && !state_->finished : Run(data, size, false);
}

bool ZlibWriter::Finish() { return Run(nullptr, 0, true); }
