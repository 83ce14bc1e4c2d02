#pragma once
// Pictures read in the JPEG tests: a reading of a file or of bytes with its
// note, a digest of its pixels, and the notes of data that ends early.

#include <cstdint>
#include <fstream>
#include <string>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefImage.h"
#include "tv/str.h"

namespace jpeg_reading {

// A file of the test pictures (tests/data/pictures).
inline std::string picturePath(const std::string& name) { return std::string(TV_TEST_DATA_DIR) + "/pictures/" + name; }

struct Reading {
  bool read = false;
  ReliefImage image;
  std::wstring error, note;
};

inline Reading readFile(const std::string& path, tvProgressBar* bar = nullptr) {
  Reading r;
  r.note = L"left over";
  r.read = readReliefImage(path, r.image, &r.error, &r.note, bar);
  return r;
}

inline Reading readBytes(const std::string& bytes, tvProgressBar* bar = nullptr) {
  relief_test::TempDir dir;
  std::ofstream(dir.file("p.jpg"), std::ios::binary) << bytes;
  return readFile(dir.file("p.jpg"), bar);
}

// FNV-1a of the picture's RGB bytes.
inline uint64_t digest(const ReliefImage& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t v : image.rgb) {
    h ^= v;
    h *= 0x100000001b3ull;
  }
  return h;
}

const std::string kDataEnds = "The picture file is damaged: its data ends early";

// Whether the note is the one for arithmetic-coded data that only the end of
// the file ends, without an end marker: from the row where its decoder ran
// past the file's end to the last, the rows may or may not be those saved.
inline bool mayDiffer(const std::wstring& note) {
  const std::string text = toUtf8(note);
  const auto endsWith = [&](const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  return text.rfind(kDataEnds + ", within rows ", 0) == 0 &&
         (endsWith(", which may differ from the picture saved.") ||
          endsWith(" in one of its passes over the picture, so the picture may lack detail."));
}

}  // namespace jpeg_reading
