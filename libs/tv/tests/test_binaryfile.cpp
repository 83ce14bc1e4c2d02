/*
 * Pins the exact bytes that the tv stream classes write and how their readers react to short,
 * damaged or closed input. Values go into a memory buffer or a temporary file, are compared with
 * hand-written little-endian bytes, and are read back in the same order, since the stream holds no
 * field names or types. A CRC closes a run of values, so CheckCrc has to come exactly where
 * WriteCrc was called. The last part repeats this for a tool record built on binary_file, for the
 * string reader and writer without a CRC, and for the archives.
 */
#include "tv/binaryfile.h"

#include <doctest/doctest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  // The cast keeps the low eight bits, so 0xFE becomes the byte FE even where char is signed and
  // the value turns negative.
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// CRC-32 straight from zlib, independent of the running CRC under test.
uint32_t zlibCrc(const std::string& s) {
  // Starting from 0 is zlib's initial value, so the result is the CRC of this string alone.
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string littleEndian(uint32_t v) {
  // The lowest byte comes first: 0x2144DF1C gives 1C DF 44 21. The last shift needs no mask
  // because v is unsigned and has only 32 bits.
  return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// A file name in the temporary folder, removed again when the test ends.
struct TempPath {
  std::string path;
  // The process id keeps two test runs on one machine apart. Within one process the name alone
  // must tell the paths apart.
  explicit TempPath(const char* name)
      : path((std::filesystem::temp_directory_path() /
              ("tv_binaryfile_" + std::to_string(getpid()) + "_" + name))
                 .string()) {}
  // Removing a path that was never created is no error, so a test may stop before it writes the
  // file.
  ~TempPath() { std::filesystem::remove(path); }
};

}  // namespace

TEST_CASE("binary_file stores the byte format") {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*write)(tv::binary_file&);
    std::string expected;
  } cases[] = {
      {"int 1", [](tv::binary_file& f) { f.WriteInt(1); }, bytes({1, 0, 0, 0})},
      {"long -2", [](tv::binary_file& f) { f.WriteLong(-2); }, bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"string abc", [](tv::binary_file& f) { f.WriteString("abc"); },
       bytes({3, 0, 0, 0, 'a', 'b', 'c'})},
      {"wide ab", [](tv::binary_file& f) { f.WriteWString(L"ab"); },
       bytes({2, 0, 0, 0, 'a', 0, 'b', 0})},
      // Outside the 16-bit range: a surrogate pair, not the low 16 bits.
      {"wide U+1F600", [](tv::binary_file& f) { f.WriteWString(L"\U0001F600"); },
       bytes({2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE})},
      {"double 1.0", [](tv::binary_file& f) { f.WriteDouble(1.0); },
       bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"float 1.0", [](tv::binary_file& f) { f.WriteFloat(1.0f); }, bytes({0, 0, 0x80, 0x3F})},
      {"bool true", [](tv::binary_file& f) { f.WriteBool(true); }, bytes({1})},
      {"wchar", [](tv::binary_file& f) { f.WriteWChar(L'\x20AC'); }, bytes({0xAC, 0x20})},
      {"double array", [](tv::binary_file& f) {
         const double v[2] = {1.0, -2.0};
         f.WriteDoubleArray(2, v);
       },
       bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0})},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    // A new object for each case lets the CRC start afresh, otherwise it would also cover the
    // bytes of earlier cases.
    tv::binary_file f;
    f.OpenMemoryWrite(16);
    c.write(f);
    CHECK(f.GetBuffer() == c.expected);
    // The CRC is taken over the whole expected string, so the length in front of a text counts as
    // well as its characters.
    CHECK(f.GetCrc() == zlibCrc(c.expected));
  }

  tv::binary_file f;
  f.OpenMemoryWrite(0);
  // U+1F600 needs two 16-bit units, D83D and DE00. A wide string can store both behind a length of
  // 2, but a single wide character has room for one, so the call fails and leaves no half-written
  // bytes.
  CHECK_FALSE(f.WriteWChar(static_cast<wchar_t>(0x1F600)));
  CHECK(f.GetBuffer().empty());
}

TEST_CASE("binary_file reads back what it wrote") {
  tv::binary_file out;
  out.OpenMemoryWrite(64);
  const int32_t ints[3] = {7, -8, 9};
  CHECK(out.WriteIntArray(3, ints));
  CHECK(out.WriteUInt(0xDEADBEEFu));
  CHECK(out.WriteBool(false));
  CHECK(out.WriteString(""));
  // The hex escape ends at the z, which is no hex digit, so the text is U+00E9 followed by z: two
  // units, eight bytes with the length.
  CHECK(out.WriteWString(L"\x00E9z"));
  CHECK(out.WriteFloat(-0.5f));
  CHECK(out.WriteCrc());

  tv::binary_file in;
  in.OpenMemoryRead(out.GetBuffer());
  int32_t readInts[3] = {};
  uint32_t u = 0;
  // The flag and the text start with values other than the stored ones, so a read that returned
  // true without storing anything would be noticed.
  bool flag = true;
  std::string text = "old";
  std::wstring wide;
  float f = 0;
  CHECK(in.ReadIntArray(3, readInts));
  CHECK(readInts[1] == -8);
  CHECK(in.ReadUInt(u));
  CHECK(u == 0xDEADBEEFu);
  CHECK(in.ReadBool(flag));
  CHECK_FALSE(flag);
  CHECK(in.ReadString(text));
  CHECK(text.empty());
  CHECK(in.ReadWString(wide));
  CHECK(wide == L"\x00E9z");
  CHECK(in.ReadFloat(f));
  CHECK(f == -0.5f);
  // CheckCrc consumes the four stored bytes as well as comparing them, which is why not even one
  // byte can be read afterwards.
  CHECK(in.CheckCrc());
  CHECK_FALSE(in.CanRead(1));
}

TEST_CASE("binary_file running CRC") {
  tv::binary_file out;
  out.OpenMemoryWrite(8);
  out.WriteInt(0);
  out.WriteCrc();
  // Four zero bytes, then their CRC-32 little-endian.
  const std::string stream = bytes({0, 0, 0, 0}) + littleEndian(0x2144DF1Cu);
  // The subcases below all build on this stream, so a wrong one ends the test here.
  REQUIRE(out.GetBuffer() == stream);

  SUBCASE("intact stream passes") {
    tv::binary_file in;
    in.OpenMemoryRead(stream);
    int32_t v = -1;
    CHECK(in.ReadInt(v));
    CHECK(v == 0);
    CHECK(in.CheckCrc());
  }
  SUBCASE("any changed byte fails") {
    // Indexes 0 to 3 damage the number and 4 to 7 the stored CRC. ReadInt succeeds either way, as
    // four bytes are there; only the CRC can tell.
    for (size_t i = 0; i < stream.size(); ++i) {
      CAPTURE(i);
      std::string damaged = stream;
      // Flipping one bit with XOR changes the byte whatever it held, where assigning a fixed value
      // might not.
      damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
      tv::binary_file in;
      in.OpenMemoryRead(damaged);
      int32_t v;
      CHECK(in.ReadInt(v));
      CHECK_FALSE(in.CheckCrc());
    }
  }
  SUBCASE("stream cut inside the CRC fails") {
    tv::binary_file in;
    // Six bytes hold the whole number and only two of the four CRC bytes.
    in.OpenMemoryRead(stream.substr(0, 6));
    int32_t v;
    CHECK(in.ReadInt(v));
    CHECK_FALSE(in.CheckCrc());
  }
  SUBCASE("two records each closed by a CRC") {
    tv::binary_file two;
    // The size given here is no limit: 25 bytes follow, 9 for the string, 8 for the double and 4
    // for each CRC.
    two.OpenMemoryWrite(0);
    two.WriteString("first");
    two.WriteCrc();
    two.WriteDouble(2.5);
    two.WriteCrc();
    tv::binary_file in;
    in.OpenMemoryRead(two.GetBuffer());
    std::string s;
    double d = 0;
    CHECK(in.ReadString(s));
    // After the first check the reader stands at the second record. Writer and reader must carry
    // the running CRC across this border in the same way, or the second check fails.
    CHECK(in.CheckCrc());
    CHECK(in.ReadDouble(d));
    CHECK(in.CheckCrc());
    CHECK(s == "first");
    CHECK(d == 2.5);
  }
}

TEST_CASE("binary_file refuses short and damaged input") {
  SUBCASE("too few bytes: nothing read, CRC unchanged") {
    tv::binary_file in;
    in.OpenMemoryRead(bytes({1, 2, 3}));
    const uint32_t before = in.GetCrc();
    double d = 7.0;
    // A double needs eight bytes and three are there. A failed read must leave the target, the
    // position and the CRC as they were, so that the caller can still read something smaller.
    CHECK_FALSE(in.ReadDouble(d));
    CHECK(d == 7.0);
    CHECK(in.GetCrc() == before);
    char c[3];
    CHECK(in.ReadChars(3, c));  // the bytes are still all there
  }
  SUBCASE("negative stored length reads as an empty string") {
    tv::binary_file in;
    // These bytes are -1 as a signed length. The read counts as a success and clears the old text,
    // unlike binary_file_reader_string further down, which refuses such a length and keeps the
    // text.
    in.OpenMemoryRead(bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    std::string s = "old";
    CHECK(in.ReadString(s));
    CHECK(s.empty());
  }
  SUBCASE("stored length past the end: false, keeping what was there") {
    tv::binary_file in;
    // The length is 2147483647 with two characters behind it. The caller gets false but also the
    // "xy" that was there, so a false result doesn't mean an untouched string.
    in.OpenMemoryRead(bytes({0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'}));
    std::string s;
    CHECK_FALSE(in.ReadString(s));
    CHECK(s == "xy");
    tv::binary_file wide;
    // Three units would take six bytes and three are left: one whole unit, the a, and a lone byte
    // that is dropped.
    wide.OpenMemoryRead(bytes({3, 0, 0, 0, 'a', 0, 'b'}));
    std::wstring w;
    CHECK_FALSE(wide.ReadWString(w));
    CHECK(w == L"a");
  }
  SUBCASE("closed object reads and writes nothing") {
    tv::binary_file f;
    int32_t v;
    CHECK_FALSE(f.IsOpen());
    CHECK_FALSE(f.ReadInt(v));
    CHECK_FALSE(f.WriteInt(1));
  }
}

TEST_CASE("binary_file on a file") {
  TempPath temp("file.bin");
  {
    // The inner scope ends the writer's life before the same file is opened for reading.
    tv::binary_file out;
    REQUIRE(out.Open(temp.path, true));
    CHECK(out.WriteString("on disk"));
    CHECK(out.WriteDouble(-3.25));
    CHECK(out.WriteCrc());
  }
  tv::binary_file in;
  // Copying char by char into a wide string works only for ASCII; it is done here to reach the
  // overload of Open that takes a wide path.
  REQUIRE(in.Open(std::wstring(temp.path.begin(), temp.path.end()), false));  // ASCII name
  CHECK_FALSE(in.WriteInt(1));  // opened for reading
  std::string s;
  double d = 0;
  CHECK(in.ReadString(s));
  CHECK(in.ReadDouble(d));
  CHECK(in.CheckCrc());
  CHECK(s == "on disk");
  CHECK(d == -3.25);
  // The string took 11 bytes, the double 8 and the CRC 4, so all 23 bytes of the file are used up.
  int32_t more;
  CHECK_FALSE(in.ReadInt(more));  // end of file

  tv::binary_file missing;
  CHECK_FALSE(missing.Open(temp.path + ".missing", false));
  CHECK_FALSE(missing.IsOpen());
}

namespace {

// The legacy tool library record: unit flag, six lengths, tool number, four
// rates and the spindle speed; 96 bytes.
struct LegacyTool {
  int32_t units;
  double diameter, cornerRadius, taperAngle, fluteLength, shaftDiameter, overallLength;
  int32_t number;
  double feed, plunge, stepover, depthPerPass, spindleSpeed;
};

// Writes field by field because the struct may hold padding: the fields add up to 4 + 48 + 4 + 32
// + 8 = 96 bytes, while the struct takes 104 where doubles are aligned to eight. The order of the
// calls is the file format and must match readLegacyTools.
void writeLegacyTool(tv::binary_file& f, const LegacyTool& t) {
  f.WriteInt(t.units);
  const double lengths[6] = {t.diameter,    t.cornerRadius,  t.taperAngle,
                             t.fluteLength, t.shaftDiameter, t.overallLength};
  f.WriteDoubleArray(6, lengths);
  f.WriteInt(t.number);
  const double rates[4] = {t.feed, t.plunge, t.stepover, t.depthPerPass};
  f.WriteDoubleArray(4, rates);
  f.WriteDouble(t.spindleSpeed);
}

// Reads a whole legacy tool file as the tool library does: false when any
// read or the final CRC fails.
bool readLegacyTools(const std::string& data, std::vector<LegacyTool>& tools) {
  tv::binary_file f;
  f.OpenMemoryRead(data);
  int32_t count;
  if (!f.ReadInt(count)) return false;
  // With a count of zero or less the loop is skipped and the CRC alone decides the result.
  for (int32_t i = 0; i < count; ++i) {
    // Zeroed first, since only some of the values read are copied over; cornerRadius or plunge,
    // for example, stay 0 in the result.
    LegacyTool t{};
    double lengths[6], rates[4];
    // The chain stops at the first failed read, and its order is the order in which
    // writeLegacyTool wrote the fields.
    if (!f.ReadInt(t.units) || !f.ReadDoubleArray(6, lengths) || !f.ReadInt(t.number) ||
        !f.ReadDoubleArray(4, rates) || !f.ReadDouble(t.spindleSpeed))
      return false;
    t.diameter = lengths[0];
    t.overallLength = lengths[5];
    t.feed = rates[0];
    t.depthPerPass = rates[3];
    // The speed is rounded up to a whole number, so 17999.2 on file becomes 18000.
    t.spindleSpeed = std::ceil(t.spindleSpeed);
    tools.push_back(t);
  }
  // The CRC comes last, so the tools are already in the vector when it fails. A caller that gets
  // false must discard them.
  return f.CheckCrc();
}

}  // namespace

TEST_CASE("legacy tool library records") {
  SUBCASE("no tools: four zero bytes and their CRC") {
    tv::binary_file f;
    f.OpenMemoryWrite(8);
    f.WriteInt(0);
    f.WriteCrc();
    CHECK(f.GetBuffer() == bytes({0, 0, 0, 0}) + littleEndian(zlibCrc(bytes({0, 0, 0, 0}))));
    std::vector<LegacyTool> tools;
    CHECK(readLegacyTools(f.GetBuffer(), tools));
    CHECK(tools.empty());
  }
  SUBCASE("one record") {
    // The values follow the order of the struct's fields: the 2.5 is overallLength, the 7 is
    // number and the 0.05 is depthPerPass.
    const LegacyTool tool{1, 0.25, 0.0, 0.0, 1.0, 0.25, 2.5, 7, 40.0, 20.0, 0.1, 0.05, 17999.2};
    tv::binary_file f;
    f.OpenMemoryWrite(104);
    f.WriteInt(1);
    writeLegacyTool(f, tool);
    f.WriteCrc();
    const std::string& data = f.GetBuffer();
    REQUIRE(data.size() == 4 + 96 + 4);
    // The tool number follows the unit flag and the six doubles.
    CHECK(data.substr(4 + 4 + 48, 4) == bytes({7, 0, 0, 0}));
    CHECK(data.substr(100) == littleEndian(zlibCrc(data.substr(0, 100))));

    std::vector<LegacyTool> tools;
    REQUIRE(readLegacyTools(data, tools));
    REQUIRE(tools.size() == 1);
    CHECK(tools[0].units == 1);
    CHECK(tools[0].diameter == 0.25);
    CHECK(tools[0].overallLength == 2.5);
    CHECK(tools[0].number == 7);
    CHECK(tools[0].feed == 40.0);
    CHECK(tools[0].depthPerPass == 0.05);
    CHECK(tools[0].spindleSpeed == 18000.0);

    std::string damaged = data;
    // Byte 20 lies in cornerRadius, which fills bytes 16 to 23 and is not copied to the result.
    // The reads all succeed, so only the CRC can reveal the change.
    damaged[20] = static_cast<char>(damaged[20] ^ 1);
    tools.clear();
    CHECK_FALSE(readLegacyTools(damaged, tools));
    tools.clear();
    // The cut falls right after the tool number, 4 + 4 + 48 + 4 = 60, so the read of the four
    // rates is the one that fails.
    CHECK_FALSE(readLegacyTools(data.substr(0, 60), tools));
  }
}

TEST_CASE("byte readers and writers without a running CRC") {
  tv::binary_file_writer_string w;
  // A tag is stored as the CRC-32 of its text, not as the text itself: "abc" becomes the four
  // bytes of 0x352441C2.
  CHECK(w.WriteTag("abc"));
  CHECK(w.WriteBool(true));
  CHECK(w.WriteString("hi"));
  CHECK(w.WriteWString(L"ab"));
  CHECK(w.WriteString(""));  // an empty string as the very last item
  CHECK(w.GetBuffer() == littleEndian(0x352441C2u) + bytes({1, 2, 0, 0, 0, 'h', 'i'}) +
                             bytes({2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}));

  tv::binary_file_reader_string r(w.GetBuffer());
  bool flag = false;
  std::string s, empty = "old";
  std::wstring wide;
  CHECK(r.CheckTag("abc"));
  CHECK(r.ReadBool(flag));
  CHECK(flag);
  CHECK(r.ReadString(s));
  CHECK(s == "hi");
  CHECK(r.ReadWString(wide));
  CHECK(wide == L"ab");
  // An empty string at the very end must still read as a success, though no characters follow its
  // length.
  CHECK(r.ReadString(empty));
  CHECK(empty.empty());
  // IsGood turns false once the last byte is consumed, even though no read failed, so success has
  // to be taken from the result of each read.
  CHECK_FALSE(r.IsGood());
  // With nothing left, a tag of 0 must not match by accident.
  CHECK_FALSE(r.CheckTag(0u));

  SUBCASE("wrong tag") {
    tv::binary_file_reader_string tagged(littleEndian(0x352441C2u));
    CHECK_FALSE(tagged.CheckTag("abd"));
  }
  SUBCASE("damaged lengths fail") {
    tv::binary_file_reader_string negative(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'x'}));
    std::string t = "keep";
    CHECK_FALSE(negative.ReadString(t));
    CHECK(t == "keep");
    // A huge length over a few bytes fails without sizing the string to it.
    tv::binary_file_reader_string huge(bytes({0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'}));
    CHECK_FALSE(huge.ReadString(t));
  }
  SUBCASE("closed writer takes nothing") {
    tv::binary_file_writer_string closed;
    closed.Close();
    CHECK_FALSE(closed.IsGood());
    CHECK_FALSE(closed.WriteInt(1));
    CHECK(closed.GetBuffer().empty());
  }
}

TEST_CASE("archives") {
  tv::archive_buffer_out out;
  // These values give 6 + 8 + 4 + 4 + 1 + 4 = 27 bytes. The number and the string written next add
  // 11, which makes the 38 bytes of expectedHead.
  out << std::string("ab") << 1.0 << 2.0f << -3 << 'z' << true;
  CHECK(out.WriteUInt(0xA1B2C3D4u));
  CHECK(out.WriteString("str"));
  CHECK(out.WriteCrc());
  out << 42;
  CHECK(out.WriteCrc());

  const std::string expectedHead = bytes({2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                          0, 0, 0, 0x40, 0xFD, 0xFF, 0xFF, 0xFF, 'z',
                                          1, 0, 0, 0,  // a bool is a 4-byte int
                                          0xD4, 0xC3, 0xB2, 0xA1, 3, 0, 0, 0, 's', 't', 'r'});
  const std::string& data = out.GetBuffer();
  REQUIRE(data.size() == expectedHead.size() + 4 + 4 + 4);
  CHECK(data.substr(0, expectedHead.size()) == expectedHead);
  CHECK(data.substr(expectedHead.size(), 4) == littleEndian(zlibCrc(expectedHead)));

  SUBCASE("reads everything back and stays good") {
    tv::archive_buffer_in in(data.data(), data.size());
    std::string s, s2;
    double d = 0;
    float f = 0;
    int i = 0, last = 0;
    char c = 0;
    bool b = false;
    uint32_t u = 0;
    in >> s >> d >> f >> i >> c >> b;
    CHECK(in.ReadUInt(u));
    CHECK(in.ReadString(s2));
    CHECK(in.CheckCrc());
    in >> last;
    CHECK(in.CheckCrc());
    // All bytes are used up here and the archive is still good. Unlike the string reader above, it
    // turns bad only when a read fails.
    CHECK(in.IsGood());
    CHECK(s == "ab");
    CHECK(d == 1.0);
    CHECK(f == 2.0f);
    CHECK(i == -3);
    CHECK(c == 'z');
    CHECK(b);
    CHECK(u == 0xA1B2C3D4u);
    CHECK(s2 == "str");
    CHECK(last == 42);

    // One read more runs past the end.
    char extra = 'q';
    CHECK_FALSE(in.ReadChar(extra));
    CHECK(extra == 'q');
    CHECK_FALSE(in.IsGood());
  }
  SUBCASE("a changed byte fails the CRC") {
    std::string damaged = data;
    // Byte 5 is the b of "ab". The length before it stays intact, so the later reads remain
    // aligned and the CRC is the first to notice.
    damaged[5] = 'X';
    tv::archive_buffer_in in(damaged);
    std::string s, s2;
    double d;
    float f;
    int i;
    char c;
    bool b;
    uint32_t u;
    in >> s >> d >> f >> i >> c >> b;
    in.ReadUInt(u);
    in.ReadString(s2);
    CHECK_FALSE(in.CheckCrc());
  }
  SUBCASE("damaged string lengths fail without reading past the end") {
    // As a signed number this length is -16. It must be refused, not used as a size.
    const std::string hugeLength = bytes({0xF0, 0xFF, 0xFF, 0xFF, 'a'});
    tv::archive_buffer_in in(hugeLength);
    std::string s = "old";
    CHECK_FALSE(in.ReadString(s));
    CHECK_FALSE(in.IsGood());

    tv::archive_buffer_in streamed(bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}));
    // The stream operator gives no success value to check here, so the failure shows in IsGood,
    // while the two characters found are kept.
    streamed >> s;
    CHECK_FALSE(streamed.IsGood());
    CHECK(s == "ab");

    tv::archive_buffer_in cut(bytes({5, 0}));
    s = "kept";
    cut >> s;  // the length itself cannot be read: the string stays
    CHECK(s == "kept");
    CHECK_FALSE(cut.IsGood());
  }
}
