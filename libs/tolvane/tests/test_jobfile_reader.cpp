// JobFileReader as the program runs it: on a worker thread, with a progress
// sink whose Cancel must be heard through every stage of the read until the
// job is applied, and with too little memory for the file, which must refuse
// it with a message rather than end the process.

#include <doctest/doctest.h>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../camlib/tests/AddressLimit.h"
#include "SampleJob.h"
#include "TestScratch.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"

namespace {

// A ridged surface of 2 * n * n faces over a square at `x0`: every other row
// of quads rises, so the object has feature edges to find.
std::vector<CFace2> ridgedSurface(int n, double x0) {
  std::vector<CFace2> faces;
  const auto z = [](int j) { return (j % 2) * 2.0; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Point a(x0 + i, j, z(j)), b(x0 + i + 1, j, z(j)), c(x0 + i + 1, j + 1, z(j + 1)),
          d(x0 + i, j + 1, z(j + 1));
      Point normal = (b - a).Cross(c - a);
      normal.MakeUnit();
      faces.emplace_back(a, b, c, normal);
      faces.emplace_back(a, c, d, normal);
    }
  return faces;
}

// The sample job with a model of several objects, large enough that every
// stage of its read reports within itself.
std::shared_ptr<CTolvaneDoc> largerJob() {
  auto doc = samplejob::makeDoc();
  auto model = std::make_shared<CPolygonModel2>();
  for (int k = 0; k < 4; ++k) {
    std::vector<CFace2> faces = ridgedSurface(40, 50.0 * k);
    model->AddObject(buildPolygonObject(0, faces));
  }
  doc->SetGeometry(model);
  return doc;
}

// What a document holds, to tell whether a refused read changed it.
struct DocumentState {
  std::shared_ptr<void> geometry;
  std::string text;
  explicit DocumentState(CTolvaneDoc& doc)
      : geometry(std::static_pointer_cast<void>(doc.GetGeometry())), text(jobFileTextWithoutModel(doc)) {}
  bool operator==(const DocumentState& o) const { return geometry == o.geometry && text == o.text; }
};

struct ReadResult {
  bool read = false;
  std::wstring message;
  std::vector<double> reports;
};

// Reads the file on a worker thread, as the program does; the sink answers
// Cancel at report `cancelAt` (counting from 1; 0 never). The document is
// given the job when it was read.
ReadResult readOnWorker(CTolvaneDoc& doc, const std::string& path, size_t cancelAt) {
  JobFileReader reader(doc);
  ReadResult r;
  std::thread worker([&] {
    r.read = reader.Read(path, [&](double fraction) {
      r.reports.push_back(fraction);
      return r.reports.size() != cancelAt;
    });
  });
  worker.join();
  r.message = reader.Message();
  if (r.read) reader.Apply(doc);
  return r;
}

}  // namespace

TEST_CASE("JobFileReader: the bar moves through every stage, and Cancel at any report keeps the document") {
  TempDir dir("jobfile_reader_cancel");
  const std::string path = (dir.path / "larger.tvf").string();
  REQUIRE(saveJobFile(largerJob().get(), path));

  auto doc = samplejob::makeDoc();
  const DocumentState before(*doc);

  // Uncancelled (on a document of its own): from 0 to 1, never back, and no
  // stage passes without reports of its own.
  auto other = samplejob::makeDoc();
  const ReadResult whole = readOnWorker(*other, path, 0);
  REQUIRE(whole.read);
  const std::vector<double>& reports = whole.reports;
  REQUIRE(reports.size() >= 2);
  CHECK(reports.front() == 0.0);
  CHECK(reports.back() == 1.0);
  double widest = 0;
  for (size_t i = 1; i < reports.size(); ++i) {
    CHECK(reports[i] >= reports[i - 1]);
    widest = std::max(widest, reports[i] - reports[i - 1]);
  }
  CAPTURE(reports.size());
  CHECK(widest <= 0.2);

  // Cancel at each report in turn: the read stops there and is refused, and
  // the document stays as it was; the last report too.
  for (size_t k = 1; k <= reports.size(); ++k) {
    CAPTURE(k);
    CAPTURE(reports[k - 1]);
    const ReadResult r = readOnWorker(*doc, path, k);
    CHECK_FALSE(r.read);
    CHECK(r.reports.size() == k);
    CHECK(r.message.find(L"cancelled") != std::wstring::npos);
    CHECK(DocumentState(*doc) == before);
  }
}

#if TV_ADDRESS_LIMIT_WORKS
namespace {

// How a forked child that reads a job under an address-space limit ended.
struct LimitedRead {
  bool exited = false;  // by _exit, not by a signal
  int code = -1;        // 0: the read returned and the document was unchanged
  int signal = 0;
  std::string text;     // "read" or "refused", a line break and the message
};

// The bytes the allocator has handed out and not had back.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Reads the file on a worker thread of a forked child whose address space may
// grow by no more than `room` beyond what it holds when it starts, so that the
// test runner itself is not limited.
LimitedRead readUnderAddressLimit(const std::string& path, size_t room) {
  int pipeEnds[2];
  REQUIRE(::pipe(pipeEnds) == 0);
  const pid_t pid = ::fork();
  REQUIRE(pid >= 0);
  if (pid == 0) {
    ::close(pipeEnds[0]);
    ::alarm(300);  // a child that hangs fails the test rather than stopping it
    int code = 0;
    std::string out;
    try {
      auto doc = samplejob::makeDoc();
      const DocumentState before(*doc);
      const size_t limit = addressSpaceInUse() + room;
      const rlimit rl{limit, limit};
      if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
      JobFileReader reader(*doc);
      const size_t heldBefore = heapInUse();
      bool read = false;
      std::thread worker([&] { read = reader.Read(path); });
      worker.join();
      if (read) reader.Apply(*doc);
      out = (read ? "read\n" : "refused\n") + toUtf8(reader.Message());
      if (!read && !(DocumentState(*doc) == before)) code = 5;
      // Nothing the read made is still held once it is refused.
      if (!read && heapInUse() > heldBefore + (size_t(1) << 20)) code = 6;
    } catch (...) {
      code = 4;
    }
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
      const ssize_t n = ::write(pipeEnds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(code);
  }
  ::close(pipeEnds[1]);
  LimitedRead result;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.text.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  REQUIRE(::waitpid(pid, &status, 0) == pid);
  result.exited = WIFEXITED(status);
  if (result.exited) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// A zlib stream of `copies` times a 16 KiB piece (a little random text, the
// rest spaces) that inflates at under 100 to 1, as a job could: each copy is
// the same raw-deflate block, ended by a full flush so that it stands alone.
std::string repeatedStream(size_t copies) {
  std::string piece(16 * 1024, ' ');
  std::mt19937 random(7);
  for (size_t i = 0; i < 48; ++i) piece[i * 341] = static_cast<char>('a' + random() % 26);
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  REQUIRE(deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string block(deflateBound(&zs, piece.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(piece.data());
  zs.avail_in = static_cast<uInt>(piece.size());
  zs.next_out = reinterpret_cast<Bytef*>(block.data());
  zs.avail_out = static_cast<uInt>(block.size());
  REQUIRE(deflate(&zs, Z_FULL_FLUSH) == Z_OK);
  REQUIRE(zs.avail_in == 0);
  block.resize(block.size() - zs.avail_out);
  deflateEnd(&zs);

  // The Adler-32 of all copies, by doubling.
  uLong pieceSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(piece.data()),
                           static_cast<uInt>(piece.size()));
  uLong sum = adler32(0, nullptr, 0);
  z_off_t length = static_cast<z_off_t>(piece.size());
  for (size_t left = copies; left > 0; left >>= 1) {
    if (left & 1) sum = adler32_combine(sum, pieceSum, length);
    pieceSum = adler32_combine(pieceSum, pieceSum, length);
    length *= 2;
  }

  std::string stream = "\x78\x01";
  stream.reserve(2 + copies * block.size() + 6);
  for (size_t i = 0; i < copies; ++i) stream += block;
  stream += std::string("\x03\x00", 2);  // a last, empty block
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((sum >> shift) & 0xFF);
  return stream;
}

// Reads the file (then removes it) with `room` to grow by: the reader
// returns normally, refusing the job with a message about the memory.
void checkRefusedForMemory(const std::string& path, size_t room) {
  const LimitedRead r = readUnderAddressLimit(path, room);
  std::filesystem::remove(path);
  CAPTURE(r.text);
  CHECK(r.signal == 0);
  CHECK(r.exited);
  CHECK(r.code == 0);
  CHECK(r.text.rfind("refused\n", 0) == 0);
  CHECK(r.text.find("memory") != std::string::npos);
}

}  // namespace

TEST_CASE("JobFileReader: a job too large for the memory is refused with a message, on a worker thread") {
  constexpr size_t kGiB = size_t(1) << 30;
  TempDir dir("jobfile_reader_memory");

  SUBCASE("a file of 1.5 GiB") {
    const std::string path = (dir.path / "large.tvf").string();
    {
      std::ofstream out(path, std::ios::binary);
    }
    // Sparse: it takes no room on the disk.
    std::filesystem::resize_file(path, kGiB + kGiB / 2);
    checkRefusedForMemory(path, kGiB);
  }

  SUBCASE("a small file whose text is larger than the memory") {
    // 3 GiB of text from a file of some tens of MB.
    const size_t copies = 3 * kGiB / (16 * 1024);
    const std::string stream = repeatedStream(copies);
    REQUIRE(stream.size() * 100 > 3 * kGiB);  // within the ratio a job may inflate by
    REQUIRE(stream.size() < 100 * (size_t(1) << 20));
    const std::string path = (dir.path / "inflating.tvf").string();
    {
      std::ofstream out(path, std::ios::binary);
      out << stream;
    }
    checkRefusedForMemory(path, kGiB);
  }

  SUBCASE("a file of 20 MB whose values take more than the memory") {
    // Ten million values: well over a gigabyte as a tree.
    const std::string path = (dir.path / "values.tvf").string();
    {
      std::string text = "[0";
      text.reserve(size_t(20) << 20);
      for (int i = 1; i < 10000000; ++i) text += ",0";
      text += "]";
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    checkRefusedForMemory(path, kGiB);
  }
}
#else
TEST_CASE("JobFileReader: a job too large for the memory is refused with a message, on a worker thread") {
  MESSAGE("skipped: an address-space limit cannot be set under this sanitizer");
}
#endif
