// Binary files and archives: the first byte picks a sequence of typed reads
// that then run over the rest; no read may go past the end or allocate for a
// length the bytes cannot hold.

#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "camlib/Tool.h"
#include "tv/binaryfile.h"

namespace {

template <class Reader>
void typedReads(Reader& in, uint8_t plan) {
  int32_t i;
  uint32_t u;
  float f;
  double d;
  bool b;
  wchar_t w;
  std::string s;
  std::wstring ws;
  std::vector<double> doubles(4);
  for (int step = 0; step < 24; ++step) {
    switch ((plan + step * 7) % 9) {
      case 0: in.ReadInt(i); break;
      case 1: in.ReadUInt(u); break;
      case 2: in.ReadFloat(f); break;
      case 3: in.ReadDouble(d); break;
      case 4: in.ReadBool(b); break;
      case 5: in.ReadWChar(w); break;
      case 6: in.ReadString(s); break;
      case 7: in.ReadWString(ws); break;
      default: in.ReadDoubleArray(doubles.size(), doubles.data()); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t plan = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (plan % 4) {
    case 0: {
      tv::binary_file file;
      file.OpenMemoryRead(bytes);
      typedReads(file, plan);
      file.CheckCrc();
      break;
    }
    case 1: {
      tv::binary_file_reader_string reader(bytes);
      typedReads(reader, plan);
      reader.CheckTag("TOOL");
      break;
    }
    case 2: {
      tv::binary_file file;
      file.OpenMemoryRead(bytes);
      CTool tool;
      tool.ReadBinary(file);
      break;
    }
    default: {
      tv::archive_buffer_in in(bytes);
      std::string s;
      double d;
      float f;
      int i;
      char c;
      bool b;
      for (int step = 0; step < 16 && in.IsGood(); ++step) in >> s >> d >> f >> i >> c >> b;
      in.CheckCrc();
      break;
    }
  }
  return 0;
}
