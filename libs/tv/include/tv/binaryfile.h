#pragma once
// Binary serialisation: one little-endian byte format for integers, reals,
// flags, strings and tags, and the classes that produce and consume it.
//
// Values are stored back to back with no type markers or padding:
//   byte/char 1 byte; bool 1 byte (archive operators: a 4-byte int);
//   int, long, unsigned int 4 bytes; float 4; double 8; 16-bit text unit 2;
//   string: int32 byte count, then the bytes; wide string: int32 count of
//   16-bit units, then each unit as 2 bytes; tag: the CRC-32 of a key text.
// "long" in this format is always 32 bits (int32_t), whatever the platform.
//
// Nothing here throws on bad data: reads and writes return false and the
// caller decides. Record layouts belong to the callers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tv {

// Reader and writer over a C file or an in-memory byte string, keeping a
// running CRC-32 of every byte that passes through it, so that records can be
// closed with WriteCrc and verified with CheckCrc.
class binary_file {
public:
  binary_file() = default;
  virtual ~binary_file();
  binary_file(const binary_file&) = delete;
  binary_file& operator=(const binary_file&) = delete;

  // Opens a file ("wb" when writing, else "rb"), restarting the running CRC
  // and emptying the memory buffer. True when the file opened.
  bool Open(const std::wstring& path, bool write);
  bool Open(const std::string& path, bool write);
  // Reads from the buffer, starting at its first byte with a new running CRC.
  void OpenMemoryRead(std::string buffer);
  // Writes to an empty memory buffer with room reserved for `reserve` bytes.
  void OpenMemoryWrite(size_t reserve);
  // Closes the file, if one is open; a memory buffer stays.
  void Close();

  bool IsOpen() const;
  const std::string& GetBuffer() const { return m_buffer; }
  uint32_t GetCrc() const { return m_crc; }

  // For a file: whether it is open. In memory: whether n bytes are left.
  bool CanRead(size_t n) const;

  bool ReadBytes(size_t n, void* destination);
  bool WriteBytes(size_t n, const void* source);

  bool ReadInt(int32_t& value);
  bool ReadLong(int32_t& value);
  bool ReadUInt(uint32_t& value);
  bool ReadFloat(float& value);
  bool ReadDouble(double& value);
  bool ReadBool(bool& value);
  bool ReadWChar(wchar_t& value);
  bool ReadString(std::string& value);
  bool ReadWString(std::wstring& value);

  bool WriteInt(int32_t value);
  bool WriteLong(int32_t value);
  bool WriteUInt(uint32_t value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);
  bool WriteBool(bool value);
  // One 16-bit unit; false (nothing written) for a value above 0xFFFF.
  bool WriteWChar(wchar_t value);
  bool WriteString(const std::string& value);
  // Units above 0xFFFF are written as a surrogate pair (two units).
  bool WriteWString(const std::wstring& value);

  bool ReadIntArray(size_t count, int32_t* values);
  bool ReadLongArray(size_t count, int32_t* values);
  bool ReadUIntArray(size_t count, uint32_t* values);
  bool ReadFloatArray(size_t count, float* values);
  bool ReadDoubleArray(size_t count, double* values);
  bool ReadChars(size_t count, char* values);

  bool WriteIntArray(size_t count, const int32_t* values);
  bool WriteLongArray(size_t count, const int32_t* values);
  bool WriteUIntArray(size_t count, const uint32_t* values);
  bool WriteFloatArray(size_t count, const float* values);
  bool WriteDoubleArray(size_t count, const double* values);
  bool WriteChars(size_t count, const char* values);

  // Writes the running CRC as an unsigned int (its bytes then feed the CRC).
  bool WriteCrc();
  // Reads a stored CRC and compares it with the running CRC before the read.
  bool CheckCrc();

private:
  bool m_write = false;
  FILE* m_file = nullptr;
  std::string m_buffer;
  size_t m_position = 0;
  bool m_inMemory = false;
  uint32_t m_crc = 0;
};

// Abstract byte source with the typed reads of the format and key tags; keeps
// no running CRC.
class binary_file_reader {
public:
  virtual ~binary_file_reader() = default;
  virtual void Close() {}
  virtual bool IsGood() const = 0;
  // Delivers at most n bytes; returns how many were delivered.
  virtual size_t ReadRaw(size_t n, void* destination) = 0;

  // IsGood, then exactly n bytes.
  bool ReadBytes(size_t n, void* destination);

  bool ReadInt(int32_t& value);
  bool ReadLong(int32_t& value);
  bool ReadUInt(uint32_t& value);
  bool ReadFloat(float& value);
  bool ReadDouble(double& value);
  bool ReadBool(bool& value);
  bool ReadWChar(wchar_t& value);
  // A negative stored length fails.
  bool ReadString(std::string& value);
  bool ReadWString(std::wstring& value);

  bool ReadIntArray(size_t count, int32_t* values);
  bool ReadLongArray(size_t count, int32_t* values);
  bool ReadUIntArray(size_t count, uint32_t* values);
  bool ReadFloatArray(size_t count, float* values);
  bool ReadDoubleArray(size_t count, double* values);
  bool ReadChars(size_t count, char* values);

  // True when an unsigned int could be read and equals the key's tag.
  bool CheckTag(const char* key);
  bool CheckTag(uint32_t tag);
};

// Abstract byte sink with the typed writes of the format and key tags.
class binary_file_writer {
public:
  virtual ~binary_file_writer() = default;
  virtual void Close() {}
  virtual bool IsGood() const = 0;
  // Takes at most n bytes; returns how many were taken.
  virtual size_t WriteRaw(size_t n, const void* source) = 0;

  // IsGood, then exactly n bytes.
  bool WriteBytes(size_t n, const void* source);

  bool WriteInt(int32_t value);
  bool WriteLong(int32_t value);
  bool WriteUInt(uint32_t value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);
  bool WriteBool(bool value);
  bool WriteWChar(wchar_t value);
  bool WriteString(const std::string& value);
  bool WriteWString(const std::wstring& value);

  bool WriteIntArray(size_t count, const int32_t* values);
  bool WriteLongArray(size_t count, const int32_t* values);
  bool WriteUIntArray(size_t count, const uint32_t* values);
  bool WriteFloatArray(size_t count, const float* values);
  bool WriteDoubleArray(size_t count, const double* values);
  bool WriteChars(size_t count, const char* values);

  // Writes the tag of the key: the CRC-32 of its bytes.
  bool WriteTag(const char* key);
};

// In-memory byte source. Good while unread bytes remain.
class binary_file_reader_string : public binary_file_reader {
public:
  explicit binary_file_reader_string(std::vector<char> bytes);
  explicit binary_file_reader_string(const std::string& bytes);

  void Close() override;
  bool IsGood() const override;
  size_t ReadRaw(size_t n, void* destination) override;

private:
  std::vector<char> m_bytes;
  size_t m_position = 0;
  bool m_shortRead = false;
};

// In-memory byte sink.
class binary_file_writer_string : public binary_file_writer {
public:
  void Close() override;
  bool IsGood() const override;
  size_t WriteRaw(size_t n, const void* source) override;

  const std::string& GetBuffer() const { return m_output; }

private:
  std::string m_output;
  bool m_failed = false;
  bool m_closed = false;
};

// Typed output archive with a running CRC, through which meshes and
// geometries write themselves. Every typed write goes through WriteBytes.
class archive_out {
public:
  virtual ~archive_out() = default;
  virtual bool IsGood() const = 0;
  virtual bool WriteChar(char value) = 0;
  virtual bool WriteInt(int32_t value) = 0;
  virtual bool WriteUInt(uint32_t value) = 0;
  virtual bool WriteFloat(float value) = 0;
  virtual bool WriteDouble(double value) = 0;
  // int32 length, then the bytes.
  virtual bool WriteString(const std::string& value) = 0;
  virtual bool WriteBytes(size_t n, const void* source) = 0;
  // The running CRC, through WriteInt.
  virtual bool WriteCrc() = 0;

  // Stream forms. A string is its length through WriteInt and each byte
  // through WriteChar; a bool is an int 0 or 1.
  archive_out& operator<<(const std::string& value);
  archive_out& operator<<(double value);
  archive_out& operator<<(float value);
  archive_out& operator<<(int value);
  archive_out& operator<<(char value);
  archive_out& operator<<(bool value);
};

// Typed input archive with a running CRC. Once a read fails the archive is
// no longer good.
class archive_in {
public:
  virtual ~archive_in() = default;
  virtual bool IsGood() const = 0;
  virtual bool ReadChar(char& value) = 0;
  virtual bool ReadInt(int32_t& value) = 0;
  virtual bool ReadUInt(uint32_t& value) = 0;
  virtual bool ReadFloat(float& value) = 0;
  virtual bool ReadDouble(double& value) = 0;
  virtual bool ReadString(std::string& value) = 0;
  virtual bool ReadBytes(size_t n, void* destination) = 0;
  // Reads a stored CRC and compares it with the running CRC before the read.
  virtual bool CheckCrc() = 0;

  // Stream forms matching archive_out's.
  archive_in& operator>>(std::string& value);
  archive_in& operator>>(double& value);
  archive_in& operator>>(float& value);
  archive_in& operator>>(int& value);
  archive_in& operator>>(char& value);
  archive_in& operator>>(bool& value);
};

// Output archive into a string. Never fails.
class archive_buffer_out : public archive_out {
public:
  archive_buffer_out() = default;
  explicit archive_buffer_out(size_t reserve);

  bool IsGood() const override { return true; }
  bool WriteChar(char value) override;
  bool WriteInt(int32_t value) override;
  bool WriteUInt(uint32_t value) override;
  bool WriteFloat(float value) override;
  bool WriteDouble(double value) override;
  bool WriteString(const std::string& value) override;
  bool WriteBytes(size_t n, const void* source) override;
  bool WriteCrc() override;

  const std::string& GetBuffer() const { return m_output; }
  uint32_t GetCrc() const { return m_crc; }

private:
  std::string m_output;
  uint32_t m_crc = 0;
};

// Input archive over a string. A read that would run past the end delivers
// nothing and leaves the archive not good for good; reading exactly to the
// end keeps it good.
class archive_buffer_in : public archive_in {
public:
  archive_buffer_in(const char* data, size_t length);
  explicit archive_buffer_in(std::string data);

  bool IsGood() const override { return !m_failed; }
  bool ReadChar(char& value) override;
  bool ReadInt(int32_t& value) override;
  bool ReadUInt(uint32_t& value) override;
  bool ReadFloat(float& value) override;
  bool ReadDouble(double& value) override;
  // Length through ReadUInt, then the bytes; a length beyond the bytes left fails.
  bool ReadString(std::string& value) override;
  bool ReadBytes(size_t n, void* destination) override;
  bool CheckCrc() override;

  uint32_t GetCrc() const { return m_crc; }

private:
  std::string m_input;
  uint64_t m_position = 0;
  uint32_t m_crc = 0;
  bool m_failed = false;
};

}  // namespace tv
