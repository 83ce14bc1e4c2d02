#pragma once
// Triangle sinks that stream a mesh into a file: binary STL and DXF 3DFACE text.
// A writer is opened on a path, takes triangles one by one (each goes to the
// file at once, nothing is kept) and is closed. Every result reports whether
// the bytes really reached the file: a failed write (full disk, vanished
// folder) makes AddTriangle or Close return false.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tv/Primitives.h"

namespace tv {

class FileWriter3d {
public:
  virtual ~FileWriter3d() = default;
  // Finishes a file that is still open, creates the new one and writes its
  // start. False when the file could not be created or its start not written,
  // or when the file still open could not be finished; the writer is then closed.
  virtual bool Open(const wchar_t* path) = 0;
  virtual bool IsOpen() const = 0;
  // False when no file is open or the triangle could not be written.
  virtual bool AddTriangle(const Point& p1, const Point& p2, const Point& p3,
                           const Point& normal) = 0;
  // Writes the end of the file and closes it. False when no file was open, or
  // when any write since Open failed (the file on disk is then incomplete).
  virtual bool Close() = 0;
};

// Binary STL: an 84-byte header ("Tolvane Solid", zero padding, triangle
// count at bytes 80-83) and one 50-byte little-endian record per triangle
// (normal, three corners as floats, a zero attribute word). The count is
// written into the header by Close.
class STLWriter : public FileWriter3d {
public:
  STLWriter() = default;
  ~STLWriter() override;
  STLWriter(const STLWriter&) = delete;
  STLWriter& operator=(const STLWriter&) = delete;

  bool Open(const wchar_t* path) override;
  bool IsOpen() const override { return m_file != nullptr; }
  bool AddTriangle(const Point& p1, const Point& p2, const Point& p3,
                   const Point& normal) override;
  bool Close() override;

  // Triangles added to the file being written (0 after Open).
  uint32_t GetTriangleCount() const { return m_count; }

private:
  FILE* m_file = nullptr;
  uint32_t m_count = 0;
  bool m_failed = false;
};

// DXF (R12) text with one 3DFACE per triangle on layer "2"; every line ends
// in CR LF. The normal is not written.
class DXFWriter : public FileWriter3d {
public:
  DXFWriter() = default;
  ~DXFWriter() override;
  DXFWriter(const DXFWriter&) = delete;
  DXFWriter& operator=(const DXFWriter&) = delete;

  bool Open(const wchar_t* path) override;
  bool IsOpen() const override { return m_file != nullptr; }
  bool AddTriangle(const Point& p1, const Point& p2, const Point& p3,
                   const Point& normal) override;
  bool Close() override;

private:
  bool WriteLine(const char* text);
  bool WriteNumber(double value);

  FILE* m_file = nullptr;
  bool m_failed = false;
};

// The writer for the path's extension ("stl" or "dxf", any case, after
// trimming blanks and ignoring empty pieces between dots), unopened; empty
// for a path shorter than 4 characters or any other extension.
std::shared_ptr<FileWriter3d> makeFileWriter3d(std::wstring path);

}  // namespace tv
