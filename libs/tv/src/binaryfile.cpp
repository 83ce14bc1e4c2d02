// Binary files, byte readers and writers, and archives over one byte format.

#include "tv/binaryfile.h"

#include "tv/checksum.h"
#include "tv/utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The format is little-endian; values are copied to and from memory as they
// lie, which is only right on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte format needs a little-endian host");
// ReadFloat and ReadDouble pass the literal sizes 4 and 8 with the address of the value, so a type
// of another width would be overrun or left half filled.
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 binary32/binary64 expected");

namespace tv {

namespace {

// Strings are read in pieces of this size, so a damaged length never makes
// us allocate more than the data actually holds.
constexpr size_t kStringPiece = 64 * 1024;

// Divides instead of multiplying first, because the product could wrap. With a 64-bit size_t and
// size 8, a count of 2^61 would wrap to 0 bytes; the limit is 2^61 - 1, so it is refused. The size
// must not be 0. On false, bytes is not set.
bool arrayBytes(size_t count, size_t size, size_t& bytes) {
  if (count > std::numeric_limits<size_t>::max() / size) return false;
  bytes = count * size;
  return true;
}

// Number of 16-bit units a wide string takes, or false when a unit cannot be
// written as UTF-16 (above 0x10FFFF or negative).
bool utf16Length(const std::wstring& text, size_t& units) {
  // Counts units without building them, so a caller can refuse a string before it has written
  // anything. On false the count is only partial and must not be used.
  units = 0;
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    // A negative wchar_t turns into a huge unsigned value in the cast, so this one comparison
    // catches both ends of the range.
    if (u > 0x10FFFF) return false;
    units += u > 0xFFFF ? 2 : 1;
  }
  return true;
}

// Appends the 16-bit units of a wide string; units above 0xFFFF become a
// surrogate pair, so nothing is cut to its low bits.
void appendUtf16(const std::wstring& text, std::vector<uint16_t>& units) {
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    if (u > 0xFFFF) {
      // The upper ten bits of the offset go into the first unit and the lower ten into the second.
      // For 0x1F600 the offset is 0xF600, which gives 0xD83D and then 0xDE00.
      units.push_back(static_cast<uint16_t>(0xD800 + ((u - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(u));
    }
  }
}

// Writes a wide string as an int32 unit count and its units, through any
// object with WriteInt and WriteBytes.
template <typename Writer>
bool writeWideString(Writer& writer, const std::wstring& value) {
  size_t count = 0;
  // Both checks come before the first write, so a refused string leaves no stray count in the
  // output. The count is in units, not characters: a single 0x1F600 is stored with count 2 and
  // four bytes of text.
  if (!utf16Length(value, count) || count > size_t(std::numeric_limits<int32_t>::max()))
    return false;
  std::vector<uint16_t> units;
  units.reserve(count);
  appendUtf16(value, units);
  bool ok = writer.WriteInt(static_cast<int32_t>(count));
  // The write stands to the left of && so that it is tried for each unit even after a failure,
  // while ok stays false once one has failed.
  for (uint16_t unit : units) ok = writer.WriteBytes(2, &unit) && ok;
  return ok;
}

template <typename Writer>
bool writeNarrowString(Writer& writer, const std::string& value) {
  // The length is stored as an int32, so a longer string is refused before any byte goes out. An
  // empty string is stored as its zero count alone.
  if (value.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
  bool ok = writer.WriteInt(static_cast<int32_t>(value.size()));
  if (!value.empty()) ok = writer.WriteBytes(value.size(), value.data()) && ok;
  return ok;
}

template <typename Writer>
bool writeWideChar(Writer& writer, wchar_t value) {
  const auto u = static_cast<uint32_t>(value);
  // The field is exactly one 16-bit unit, which leaves no room for a surrogate pair; such a
  // character is refused and nothing is written.
  if (u > 0xFFFF) return false;
  const auto unit = static_cast<uint16_t>(u);
  return writer.WriteBytes(2, &unit);
}

template <typename Reader>
bool readWideChar(Reader& reader, wchar_t& value) {
  uint16_t unit;
  // The caller's value is assigned only after both bytes have arrived, so a failed read leaves it
  // as it was.
  if (!reader.ReadBytes(2, &unit)) return false;
  value = static_cast<wchar_t>(unit);
  return true;
}

// A bool is one byte: 1 for true; any byte but 0 reads as true.
template <typename Writer>
bool writeBool(Writer& writer, bool value) {
  const unsigned char byte = value ? 1 : 0;
  return writer.WriteBytes(1, &byte);
}

template <typename Reader>
bool readBool(Reader& reader, bool& value) {
  unsigned char byte;
  if (!reader.ReadBytes(1, &byte)) return false;
  value = byte != 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// binary_file

binary_file::~binary_file() { Close(); }

bool binary_file::Open(const std::wstring& path, bool write) { return Open(utf8FromWide(path), write); }

// Whatever was open is given up before the new file is tried, so on false the object holds neither
// the old file nor the old buffer. Mode "wb" empties a file that already exists.
bool binary_file::Open(const std::string& path, bool write) {
  Close();
  m_file = openFile(path, write ? "wb" : "rb");
  m_write = write;
  m_crc = 0;
  m_buffer.clear();
  // A file replaces any memory buffer used before, so reads and writes go to it.
  m_inMemory = false;
  m_position = 0;
  return m_file != nullptr;
}

// Takes over the buffer and restarts position and CRC, so a later CheckCrc covers the bytes from
// the start of this buffer.
void binary_file::OpenMemoryRead(std::string buffer) {
  Close();
  m_crc = 0;
  m_buffer = std::move(buffer);
  m_inMemory = true;
  m_position = 0;
}

void binary_file::OpenMemoryWrite(size_t reserve) {
  Close();
  // Start clean: a buffer or CRC left from earlier use would corrupt the
  // CRCs written into the new stream.
  m_crc = 0;
  m_buffer.clear();
  // Reserving changes capacity only. The size stays 0, so CanRead still finds nothing to read
  // until something is written.
  m_buffer.reserve(reserve);
  m_inMemory = true;
  m_position = 0;
}

void binary_file::Close() {
  if (m_file) {
    std::fclose(m_file);
    // Clearing the pointer makes a second Close harmless, including the one the destructor makes.
    // The memory buffer is not touched here; the open methods clear or replace it.
    m_file = nullptr;
  }
}

bool binary_file::IsOpen() const { return m_inMemory || m_file != nullptr; }

bool binary_file::CanRead(size_t n) const {
  // A file's remaining length is not looked up, so for files this only tells whether one is open;
  // a short file shows up later in fread.
  if (!m_inMemory) return IsOpen();
  // The position is checked first so that the subtraction cannot wrap, and n is never added to the
  // position, which could overflow. With 10 bytes and position 8, n = 2 passes and n = 3 does not.
  return m_position <= m_buffer.size() && n <= m_buffer.size() - m_position;
}

bool binary_file::ReadBytes(size_t n, void* destination) {
  // In memory a read that does not fit copies nothing and leaves the position alone. A file read
  // can stop partway, with the bytes that came already in the destination. This check also
  // precedes the n == 0 case, so even an empty read fails when nothing is open.
  if (!CanRead(n)) return false;
  if (n == 0) return true;
  size_t delivered;
  if (m_inMemory) {
    std::memcpy(destination, m_buffer.data() + m_position, n);
    m_position += n;
    delivered = n;
  } else {
    delivered = std::fread(destination, 1, n, m_file);
  }
  // Only the bytes that really arrived enter the CRC, so it agrees with what was taken from the
  // file even after a short read.
  crc32Update(m_crc, destination, delivered);
  return delivered == n;
}

// In memory mode m_write is not consulted and the data goes to the end of the buffer, wherever the
// position is.
bool binary_file::WriteBytes(size_t n, const void* source) {
  if (m_inMemory) {
    m_buffer.append(static_cast<const char*>(source), n);
    // After OpenMemoryWrite both start at 0, so this keeps the position equal to the buffer's
    // size.
    m_position += n;
    crc32Update(m_crc, source, n);
    return true;
  }
  if (!m_file || !m_write) return false;
  if (n == 0) return true;
  const size_t written = std::fwrite(source, 1, n, m_file);
  crc32Update(m_crc, source, n);
  return written == n;
}

// The typed reads go through ReadBytes, so the CRC advances by the stored width each time. The
// value 258 lies in the data as 02 01 00 00.
bool binary_file::ReadInt(int32_t& value) { return ReadBytes(4, &value); }
// Long is four bytes in this format, the same as Int, even on hosts whose own long has eight.
bool binary_file::ReadLong(int32_t& value) { return ReadBytes(4, &value); }
bool binary_file::ReadUInt(uint32_t& value) { return ReadBytes(4, &value); }
bool binary_file::ReadFloat(float& value) { return ReadBytes(4, &value); }
bool binary_file::ReadDouble(double& value) { return ReadBytes(8, &value); }
bool binary_file::ReadWChar(wchar_t& value) { return readWideChar(*this, value); }

bool binary_file::ReadBool(bool& value) { return readBool(*this, value); }

bool binary_file::ReadString(std::string& value) {
  int32_t count;
  if (!ReadInt(count)) return false;
  value.clear();
  // Read piece by piece, keeping what arrived before a short read.
  size_t left = count > 0 ? static_cast<size_t>(count) : 0;
  char piece[kStringPiece];
  while (left > 0) {
    // A count of 100000 is read as 65536 bytes and then 34464.
    const size_t want = std::min(left, kStringPiece);
    size_t got;
    if (m_inMemory) {
      // ReadBytes would refuse a whole piece that does not fit, so the request is first cut to
      // what is left. CanRead(0) only asks whether the position is within the buffer, which the
      // subtraction relies on.
      got = CanRead(0) ? std::min(want, m_buffer.size() - m_position) : 0;
      if (got > 0 && !ReadBytes(got, piece)) got = 0;
    } else {
      // This goes straight to fread because ReadBytes reports only success or failure, not how
      // many bytes came. The CRC therefore has to be updated here as well.
      got = m_file ? std::fread(piece, 1, want, m_file) : 0;
      crc32Update(m_crc, piece, got);
    }
    value.append(piece, got);
    if (got < want) return false;
    left -= got;
  }
  return true;
}

bool binary_file::ReadWString(std::wstring& value) {
  int32_t count;
  if (!ReadInt(count)) return false;
  value.clear();
  // Nothing is reserved from the count, so a damaged one ends at the first failed read, with the
  // units read so far left in value.
  for (int32_t i = 0; i < count; ++i) {
    wchar_t unit;
    if (!ReadWChar(unit)) return false;
    value.push_back(unit);
  }
  return true;
}

bool binary_file::WriteInt(int32_t value) { return WriteBytes(4, &value); }
bool binary_file::WriteLong(int32_t value) { return WriteBytes(4, &value); }
bool binary_file::WriteUInt(uint32_t value) { return WriteBytes(4, &value); }
bool binary_file::WriteFloat(float value) { return WriteBytes(4, &value); }
bool binary_file::WriteDouble(double value) { return WriteBytes(8, &value); }
bool binary_file::WriteWChar(wchar_t value) { return writeWideChar(*this, value); }
bool binary_file::WriteString(const std::string& value) { return writeNarrowString(*this, value); }
bool binary_file::WriteWString(const std::wstring& value) { return writeWideString(*this, value); }

bool binary_file::WriteBool(bool value) { return writeBool(*this, value); }

// Array calls store no count, so the reader must already know it and provide room for that many
// elements. A byte size that overflows returns false before anything is read.
#define TV_BINARY_READ_ARRAY(Class, Name, Type)                                \
  bool Class::Read##Name(size_t count, Type* values) {                          \
    size_t bytes;                                                               \
    return arrayBytes(count, sizeof(Type), bytes) && ReadBytes(bytes, values);  \
  }
// The elements go out back to back in one write: three doubles are 24 bytes, with no count before
// them.
#define TV_BINARY_WRITE_ARRAY(Class, Name, Type)                                \
  bool Class::Write##Name(size_t count, const Type* values) {                   \
    size_t bytes;                                                               \
    return arrayBytes(count, sizeof(Type), bytes) && WriteBytes(bytes, values); \
  }
#define TV_BINARY_ARRAY_OPS(Class, Name, Type) \
  TV_BINARY_READ_ARRAY(Class, Name, Type)      \
  TV_BINARY_WRITE_ARRAY(Class, Name, Type)

TV_BINARY_ARRAY_OPS(binary_file, IntArray, int32_t)
TV_BINARY_ARRAY_OPS(binary_file, LongArray, int32_t)
TV_BINARY_ARRAY_OPS(binary_file, UIntArray, uint32_t)
TV_BINARY_ARRAY_OPS(binary_file, FloatArray, float)
TV_BINARY_ARRAY_OPS(binary_file, DoubleArray, double)
TV_BINARY_ARRAY_OPS(binary_file, Chars, char)

bool binary_file::WriteCrc() {
  // The stored value covers the bytes before it. Its own four bytes then enter the running CRC, as
  // they do in CheckCrc, so both sides stay in step for a further CRC later in the stream.
  const uint32_t crc = m_crc;
  return WriteUInt(crc);
}

bool binary_file::CheckCrc() {
  // Must be taken before the read, because ReadUInt runs the stored CRC's own bytes through m_crc.
  const uint32_t expected = m_crc;
  uint32_t stored;
  return ReadUInt(stored) && stored == expected;
}

// ---------------------------------------------------------------------------
// binary_file_reader / binary_file_writer

bool binary_file_reader::ReadBytes(size_t n, void* destination) {
  if (n == 0) return true;  // nothing to read cannot fail, even at the end
  // ReadRaw returns how many bytes it delivered, and fewer than asked counts as failure. In the
  // string reader those bytes are already copied and consumed by then, so the read cannot simply
  // be repeated.
  return IsGood() && ReadRaw(n, destination) == n;
}

bool binary_file_reader::ReadInt(int32_t& value) { return ReadBytes(4, &value); }
bool binary_file_reader::ReadLong(int32_t& value) { return ReadBytes(4, &value); }
bool binary_file_reader::ReadUInt(uint32_t& value) { return ReadBytes(4, &value); }
bool binary_file_reader::ReadFloat(float& value) { return ReadBytes(4, &value); }
bool binary_file_reader::ReadDouble(double& value) { return ReadBytes(8, &value); }
bool binary_file_reader::ReadWChar(wchar_t& value) { return readWideChar(*this, value); }

bool binary_file_reader::ReadBool(bool& value) { return readBool(*this, value); }

bool binary_file_reader::ReadString(std::string& value) {
  int32_t count;
  if (!ReadInt(count) || count < 0) return false;
  // The source's size is unknown here, so the string grows only as bytes
  // arrive instead of being sized to a stored length that may be damaged.
  std::string text;
  size_t left = static_cast<size_t>(count);
  while (left > 0) {
    const size_t want = std::min(left, kStringPiece);
    const size_t start = text.size();
    // The room has to exist before ReadBytes writes into it. Since want is at least 1 here,
    // text[start] is a valid element.
    text.resize(start + want);
    if (!ReadBytes(want, &text[start])) return false;
    left -= want;
  }
  // The caller's string is replaced only here, so a failed read leaves it untouched, where
  // binary_file::ReadString would leave the part that arrived.
  value = std::move(text);
  return true;
}

bool binary_file_reader::ReadWString(std::wstring& value) {
  int32_t count;
  // The count is in 16-bit units, each taking two bytes of the source. As in ReadString, a
  // negative count is refused and value changes only on full success.
  if (!ReadInt(count) || count < 0) return false;
  std::wstring text;
  for (int32_t i = 0; i < count; ++i) {
    wchar_t unit;
    if (!ReadWChar(unit)) return false;
    text.push_back(unit);
  }
  value = std::move(text);
  return true;
}

TV_BINARY_READ_ARRAY(binary_file_reader, IntArray, int32_t)
TV_BINARY_READ_ARRAY(binary_file_reader, LongArray, int32_t)
TV_BINARY_READ_ARRAY(binary_file_reader, UIntArray, uint32_t)
TV_BINARY_READ_ARRAY(binary_file_reader, FloatArray, float)
TV_BINARY_READ_ARRAY(binary_file_reader, DoubleArray, double)
TV_BINARY_READ_ARRAY(binary_file_reader, Chars, char)

bool binary_file_reader::CheckTag(const char* key) {
  // The tag is the CRC-32 of the key's characters without the closing zero, and must be computed
  // just as in WriteTag. The key "123456789" gives 0xCBF43926, stored as 26 39 F4 CB.
  uint32_t tag = 0;
  crc32Update(tag, key, std::strlen(key));
  return CheckTag(tag);
}

bool binary_file_reader::CheckTag(uint32_t tag) {
  uint32_t stored;
  // The four bytes are consumed even when they do not match, so calling again with another key
  // would compare the next four bytes.
  return ReadUInt(stored) && stored == tag;
}

bool binary_file_writer::WriteBytes(size_t n, const void* source) {
  // Checked before the empty case, unlike in the reader: writing zero bytes to a closed writer
  // fails.
  if (!IsGood()) return false;
  return n == 0 || WriteRaw(n, source) == n;
}

bool binary_file_writer::WriteInt(int32_t value) { return WriteBytes(4, &value); }
bool binary_file_writer::WriteLong(int32_t value) { return WriteBytes(4, &value); }
bool binary_file_writer::WriteUInt(uint32_t value) { return WriteBytes(4, &value); }
bool binary_file_writer::WriteFloat(float value) { return WriteBytes(4, &value); }
bool binary_file_writer::WriteDouble(double value) { return WriteBytes(8, &value); }
bool binary_file_writer::WriteWChar(wchar_t value) { return writeWideChar(*this, value); }
bool binary_file_writer::WriteString(const std::string& value) { return writeNarrowString(*this, value); }
bool binary_file_writer::WriteWString(const std::wstring& value) { return writeWideString(*this, value); }

bool binary_file_writer::WriteBool(bool value) { return writeBool(*this, value); }

TV_BINARY_WRITE_ARRAY(binary_file_writer, IntArray, int32_t)
TV_BINARY_WRITE_ARRAY(binary_file_writer, LongArray, int32_t)
TV_BINARY_WRITE_ARRAY(binary_file_writer, UIntArray, uint32_t)
TV_BINARY_WRITE_ARRAY(binary_file_writer, FloatArray, float)
TV_BINARY_WRITE_ARRAY(binary_file_writer, DoubleArray, double)
TV_BINARY_WRITE_ARRAY(binary_file_writer, Chars, char)

bool binary_file_writer::WriteTag(const char* key) {
  uint32_t tag = 0;
  crc32Update(tag, key, std::strlen(key));
  return WriteUInt(tag);
}

#undef TV_BINARY_ARRAY_OPS
#undef TV_BINARY_READ_ARRAY
#undef TV_BINARY_WRITE_ARRAY

// ---------------------------------------------------------------------------
// In-memory byte reader and writer

binary_file_reader_string::binary_file_reader_string(std::vector<char> bytes)
    : m_bytes(std::move(bytes)) {}

binary_file_reader_string::binary_file_reader_string(const std::string& bytes)
    : m_bytes(bytes.begin(), bytes.end()) {}

void binary_file_reader_string::Close() {
  m_position = 0;
  m_shortRead = true;
}

// Turns false as soon as the last byte has been taken, even if no read has failed. That is why
// ReadBytes lets an empty read pass before asking.
bool binary_file_reader_string::IsGood() const { return m_position < m_bytes.size(); }

size_t binary_file_reader_string::ReadRaw(size_t n, void* destination) {
  const size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
  // With 10 bytes and position 8, a request for 4 copies 2, sets m_shortRead and returns 2, which
  // ReadBytes reports as false.
  if (n > left) {
    m_shortRead = true;
    n = left;
  }
  if (n > 0) std::memcpy(destination, m_bytes.data() + m_position, n);
  m_position += n;
  return n;
}

// Only sets a flag that stops WriteBytes through IsGood; the bytes gathered in m_output stay.
void binary_file_writer_string::Close() { m_closed = true; }

bool binary_file_writer_string::IsGood() const { return !m_failed && !m_closed; }

size_t binary_file_writer_string::WriteRaw(size_t n, const void* source) {
  m_output.append(static_cast<const char*>(source), n);
  return n;
}

// ---------------------------------------------------------------------------
// Archive stream forms

archive_out& archive_out::operator<<(const std::string& value) {
  // With archive_buffer_out's WriteInt and WriteChar this yields the same bytes as its
  // WriteString: "ab" becomes 02 00 00 00 61 62.
  WriteInt(static_cast<int32_t>(value.size()));
  for (char c : value) WriteChar(c);
  return *this;
}
archive_out& archive_out::operator<<(double value) { WriteDouble(value); return *this; }
archive_out& archive_out::operator<<(float value) { WriteFloat(value); return *this; }
archive_out& archive_out::operator<<(int value) { WriteInt(value); return *this; }
archive_out& archive_out::operator<<(char value) { WriteChar(value); return *this; }
// A bool goes through WriteInt here, which is four bytes in archive_buffer_out, while the
// binary_file classes store one byte. The two layouts cannot be mixed.
archive_out& archive_out::operator<<(bool value) { WriteInt(value ? 1 : 0); return *this; }

archive_in& archive_in::operator>>(std::string& value) {
  int32_t length = 0;
  ReadInt(length);
  // If the length could not be read, the caller's string keeps its old content.
  if (!IsGood()) return *this;
  value.clear();
  // Stops at the first failed read, so a damaged length costs no more than
  // the bytes that are actually there.
  for (int32_t i = 0; i < length; ++i) {
    char c;
    if (!ReadChar(c)) break;
    value.push_back(c);
  }
  return *this;
}
// The stream forms drop the result of the read, so a caller has to ask IsGood afterwards to learn
// of a failure.
archive_in& archive_in::operator>>(double& value) { ReadDouble(value); return *this; }
archive_in& archive_in::operator>>(float& value) { ReadFloat(value); return *this; }
archive_in& archive_in::operator>>(int& value) { ReadInt(value); return *this; }
archive_in& archive_in::operator>>(char& value) { ReadChar(value); return *this; }
archive_in& archive_in::operator>>(bool& value) {
  int32_t v = 0;
  if (ReadInt(v)) value = v != 0;
  return *this;
}

// ---------------------------------------------------------------------------
// archive_buffer_out

archive_buffer_out::archive_buffer_out(size_t reserve) { m_output.reserve(reserve); }

bool archive_buffer_out::WriteBytes(size_t n, const void* source) {
  m_output.append(static_cast<const char*>(source), n);
  // The other writes of this class come through here, so m_crc covers the whole output so far.
  crc32Update(m_crc, source, n);
  return true;
}

bool archive_buffer_out::WriteChar(char value) { return WriteBytes(1, &value); }
bool archive_buffer_out::WriteInt(int32_t value) { return WriteBytes(4, &value); }
bool archive_buffer_out::WriteUInt(uint32_t value) { return WriteBytes(4, &value); }
bool archive_buffer_out::WriteFloat(float value) { return WriteBytes(4, &value); }
bool archive_buffer_out::WriteDouble(double value) { return WriteBytes(8, &value); }

bool archive_buffer_out::WriteString(const std::string& value) {
  WriteInt(static_cast<int32_t>(value.size()));
  WriteBytes(value.size(), value.data());
  return true;
}

// The argument is evaluated before the write, so the CRC covers what came before it. The cast
// keeps the bit pattern, which CheckCrc reads back as unsigned.
bool archive_buffer_out::WriteCrc() { return WriteInt(static_cast<int32_t>(m_crc)); }

// ---------------------------------------------------------------------------
// archive_buffer_in

archive_buffer_in::archive_buffer_in(const char* data, size_t length)
    : m_input(data, length) {}

archive_buffer_in::archive_buffer_in(std::string data) : m_input(std::move(data)) {}

bool archive_buffer_in::ReadBytes(size_t n, void* destination) {
  // Once past the end the archive stays failed; a read that does not fit
  // delivers nothing, so no value is half filled.
  const uint64_t left = m_input.size() - m_position;
  // The position moves only after this check has passed, so it never exceeds the size and the
  // subtraction cannot wrap. With 3 bytes left, ReadInt fails without moving, and a ReadChar after
  // it fails too although a byte is there.
  if (m_failed || n > left) {
    m_failed = true;
    return false;
  }
  if (n > 0) {
    std::memcpy(destination, m_input.data() + m_position, n);
    crc32Update(m_crc, destination, n);
  }
  m_position += n;
  return IsGood();
}

bool archive_buffer_in::ReadChar(char& value) { return ReadBytes(1, &value); }
bool archive_buffer_in::ReadInt(int32_t& value) { return ReadBytes(4, &value); }
bool archive_buffer_in::ReadUInt(uint32_t& value) { return ReadBytes(4, &value); }
bool archive_buffer_in::ReadFloat(float& value) { return ReadBytes(4, &value); }
bool archive_buffer_in::ReadDouble(double& value) { return ReadBytes(8, &value); }

bool archive_buffer_in::ReadString(std::string& value) {
  // Read as unsigned, so a stored FF FF FF FF means 4294967295 bytes and is held against what is
  // left, instead of turning into a negative length.
  uint32_t length = 0;
  if (!ReadUInt(length)) return false;
  value.clear();
  // Check the stored length against what is left before taking any room.
  if (length > m_input.size() - m_position) {
    m_failed = true;
    return false;
  }
  value.assign(m_input, static_cast<size_t>(m_position), length);
  // The text is copied without ReadBytes, so the CRC and the position have to be advanced by hand
  // here; leaving either out would break CheckCrc or the next read.
  crc32Update(m_crc, value.data(), value.size());
  m_position += length;
  return IsGood();
}

bool archive_buffer_in::CheckCrc() {
  // Copied first because ReadUInt adds the stored bytes to m_crc.
  const uint32_t expected = m_crc;
  uint32_t stored;
  return ReadUInt(stored) && stored == expected;
}

}  // namespace tv
