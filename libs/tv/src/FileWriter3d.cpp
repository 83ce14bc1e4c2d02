// Binary STL and DXF 3DFACE writers.

#include "tv/FileWriter3d.h"

#include <charconv>
#include <cstring>

#include "tv/str.h"
#include "tv/utils.h"

namespace tv {

namespace {

// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void putU32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v & 0xFF);
  out[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  out[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

// Narrows to 32 bits and copies the bit pattern through memcpy, since reading a float through an
// integer pointer would be undefined.
void putFloat(unsigned char* out, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  putU32(out, bits);
}

void putPoint(unsigned char* out, const Point& p) {
  putFloat(out, p.x);
  putFloat(out + 4, p.y);
  putFloat(out + 8, p.z);
}

// An 80-byte header and the 32-bit triangle count.
constexpr size_t kStlHeaderSize = 84;
// Twelve floats (the normal and three corners) make 48 bytes; two attribute bytes follow.
constexpr size_t kStlRecordSize = 50;

// Flushes and closes; false when either step failed.
bool finishStream(FILE*& file) {
  // The file is closed even when the flush failed, and the pointer is cleared so that the
  // destructor does not close it again.
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return flushed && closed;
}

}  // namespace

// ---------------------------------------------------------------------------
// STLWriter

STLWriter::~STLWriter() {
  // The result is lost here; a caller that must know whether the file is complete calls Close
  // itself.
  if (m_file) Close();
}

// Can be called again on the same writer: an open file is finished first and the counters start
// afresh. After a false return no file is open.
bool STLWriter::Open(const wchar_t* path) {
  bool earlierFinished = true;
  if (m_file) earlierFinished = Close();
  m_count = 0;
  m_failed = false;
  // A file left incomplete by the earlier one is reported, not passed over.
  if (!path || !earlierFinished) return false;
  m_file = openFile(std::wstring(path), "wb");
  if (!m_file) return false;
  // Placeholder for the header and the count; Close writes the real ones.
  const unsigned char zeros[kStlHeaderSize] = {};
  if (std::fwrite(zeros, 1, kStlHeaderSize, m_file) != kStlHeaderSize) {
    std::fclose(m_file);
    m_file = nullptr;
    return false;
  }
  return true;
}

// The normal comes first in the record, before the corners. The record starts zeroed, so its two
// attribute bytes are written as zeros.
bool STLWriter::AddTriangle(const Point& p1, const Point& p2, const Point& p3,
                            const Point& normal) {
  if (!m_file) return false;
  unsigned char record[kStlRecordSize] = {};
  putPoint(record, normal);
  putPoint(record + 12, p1);
  putPoint(record + 24, p2);
  putPoint(record + 36, p3);
  if (std::fwrite(record, 1, kStlRecordSize, m_file) != kStlRecordSize) {
    // Remembered until Close, which then returns false even if later triangles are written without
    // trouble.
    m_failed = true;
    return false;
  }
  ++m_count;
  return true;
}

// Goes back to the start and overwrites the placeholder, as the count is known only now. The file
// is closed whatever failed before, and true means that every write succeeded. False is also the
// answer when nothing is open.
bool STLWriter::Close() {
  if (!m_file) return false;
  unsigned char header[kStlHeaderSize] = {};
  // The name goes into a 15-character field: 13 characters and two zeros.
  std::memcpy(header, "Tolvane Solid", 13);
  putU32(header + 80, m_count);
  bool ok = !m_failed;
  if (std::fseek(m_file, 0, SEEK_SET) != 0) ok = false;
  else if (std::fwrite(header, 1, kStlHeaderSize, m_file) != kStlHeaderSize) ok = false;
  if (!finishStream(m_file)) ok = false;
  m_failed = false;
  return ok;
}

// ---------------------------------------------------------------------------
// DXFWriter

namespace {

// The fixed start of every file: header with version and extents, the line
// type and layer tables, an empty BLOCKS section and the opening of ENTITIES.
const char* const kDxfStart[] = {
    "999", "DXF created by Tolvane",
    "0", "SECTION", "2", "HEADER",
    "9", "$ACADVER", "1", "AC1006",
    "9", "$INSBASE", "10", "0.0", "20", "0.0", "30", "0.0",
    "9", "$EXTMIN", "10", "0.0", "20", "0.0",
    "9", "$EXTMAX", "10", "1000.0", "20", "1000.0",
    "0", "ENDSEC",
    "0", "SECTION", "2", "TABLES",
    "0", "TABLE", "2", "LTYPE", "70", "1",
    "0", "LTYPE", "2", "CONTINUOUS", "70", "64", "3", "Solid line", "72", "65", "73", "0",
    "40", "0.000000",
    "0", "ENDTAB",
    "0", "TABLE", "2", "LAYER", "70", "6",
    "0", "LAYER", "2", "1", "70", "64", "62", "7", "6", "CONTINUOUS",
    "0", "LAYER", "2", "2", "70", "64", "62", "7", "6", "CONTINUOUS",
    "0", "ENDTAB",
    "0", "TABLE", "2", "STYLE", "70", "0", "0", "ENDTAB",
    "0", "ENDSEC",
    "0", "SECTION", "2", "BLOCKS", "0", "ENDSEC",
    "0", "SECTION", "2", "ENTITIES",
};

}  // namespace

// As with the STL writer, a failure while closing here goes unreported.
DXFWriter::~DXFWriter() {
  if (m_file) Close();
}

// Needs an open file. The line end is written out as CR LF; the file is opened in binary mode, so
// the C library does not translate it again.
bool DXFWriter::WriteLine(const char* text) {
  const size_t n = std::strlen(text);
  if (std::fwrite(text, 1, n, m_file) != n || std::fwrite("\r\n", 1, 2, m_file) != 2) {
    m_failed = true;
    return false;
  }
  return true;
}

bool DXFWriter::WriteNumber(double value) {
  // "%f" text with '.' whatever the locale.
  char buffer[400];
  // The longest double in fixed notation has 309 digits before the point, so sign, point and six
  // decimals fit easily. One byte is held back for the terminator. 1.5 becomes "1.500000".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
  *result.ptr = '\0';
  return WriteLine(buffer);
}

bool DXFWriter::Open(const wchar_t* path) {
  bool earlierFinished = true;
  if (m_file) earlierFinished = Close();
  m_failed = false;
  // A file left incomplete by the earlier one is reported, not passed over.
  if (!path || !earlierFinished) return false;
  m_file = openFile(std::wstring(path), "wb");
  if (!m_file) return false;
  bool ok = true;
  for (const char* line : kDxfStart) {
    if (!ok) break;
    ok = WriteLine(line);
  }
  if (!ok) {
    std::fclose(m_file);
    m_file = nullptr;
    // WriteLine has set the flag; it is cleared because no file remains for it to describe.
    m_failed = false;
    return false;
  }
  return true;
}

// The normal is not used, as a 3DFACE carries corners only. It always has four of them, so the
// third is repeated to make a triangle.
bool DXFWriter::AddTriangle(const Point& p1, const Point& p2, const Point& p3, const Point&) {
  if (!m_file) return false;
  const Point* corners[4] = {&p1, &p2, &p3, &p3};
  // The tens digit of a group code selects x, y or z and the units digit the corner: 21 is the y
  // of the second corner.
  static const char* const codes[4][3] = {
      {" 10", " 20", " 30"}, {" 11", " 21", " 31"}, {" 12", " 22", " 32"}, {" 13", " 23", " 33"}};
  // Group code 8 names the layer; layer 2 is declared in the table at the start of the file.
  bool ok = WriteLine(" 0") && WriteLine("3DFACE") && WriteLine(" 8") && WriteLine("2");
  for (int c = 0; c < 4 && ok; ++c) {
    ok = WriteLine(codes[c][0]) && WriteNumber(corners[c]->x) && WriteLine(codes[c][1]) &&
         WriteNumber(corners[c]->y) && WriteLine(codes[c][2]) && WriteNumber(corners[c]->z);
  }
  return ok;
}

// Ends the ENTITIES section that the fixed start left open, then the file. A failed write from any
// earlier call makes the result false too.
bool DXFWriter::Close() {
  if (!m_file) return false;
  bool ok = WriteLine("0") && WriteLine("ENDSEC") && WriteLine("0") && WriteLine("EOF");
  if (m_failed) ok = false;
  if (!finishStream(m_file)) ok = false;
  m_failed = false;
  return ok;
}

// ---------------------------------------------------------------------------

std::shared_ptr<FileWriter3d> makeFileWriter3d(std::wstring path) {
  // Chooses the writer by extension, in either case, and returns it unopened; null stands for an
  // unsupported one. "part.STL" and "part.stl." both give the STL writer.
  trimWString(path);
  if (path.size() < 4) return nullptr;
  // The last non-empty piece between dots.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == L'.') --end;
  // Nothing but dots.
  if (end == 0) return nullptr;
  const size_t dot = path.rfind(L'.', end - 1);
  // Without a dot the whole path is taken as the extension.
  const size_t start = dot == std::wstring::npos ? 0 : dot + 1;
  std::wstring extension = path.substr(start, end - start);
  toLower(extension);
  if (extension == L"stl") return std::make_shared<STLWriter>();
  if (extension == L"dxf") return std::make_shared<DXFWriter>();
  return nullptr;
}

}  // namespace tv
