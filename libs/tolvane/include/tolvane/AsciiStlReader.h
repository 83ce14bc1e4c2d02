#pragma once
// Reader of STL files in their text form. A tokeniser cuts the text into
// keywords (solid, facet, normal, outer loop, vertex, endloop, endfacet,
// endsolid, end, any case), numbers and words; the parser collects one face
// per endfacet from the numbers that follow the normal and vertex keywords.
// It does not enforce the format's grammar: other tokens are ignored, and a
// word swallows the rest of its line, as do "solid" and "endsolid" with their
// names (any bytes). A byte-order mark may open the file. Numbers take every
// form strtod reads, with '.' whatever the locale, and must end at a blank or
// the line's end; text glued to a number, or a vertex with fewer than three
// numbers, fails. Errors name the line, counted from 1. Faces with an
// infinite or undefined corner coordinate are dropped.

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "tv/Primitives.h"

class CPolygonModel2;

struct AsciiStlToken {
  enum Kind {
    Solid = 0, Facet = 1, Normal = 2, OuterLoop = 3, Vertex = 4, EndLoop = 5, EndFacet = 6,
    EndSolid = 7, End = 8, Word = 9, Error = 10, Number = 11
  };
  int kind = Error;
  double value = 0;   // the number of a number token
  std::string text;   // "Lexing error" on the error token
};

class AsciiStlLexer {
public:
  // Opens the file for reading; the line counter restarts at 0.
  bool Open(const wchar_t* path);
  // Reads from text in memory instead (kept by the caller while lexing).
  void OpenText(const char* data, size_t size);
  // The next token; false when the input holds no more (or could not be read).
  bool NextToken(AsciiStlToken& token);
  // The next line into the buffer, carriage returns removed; false at the end.
  bool ReadLine();
  // The stream is used up and nothing is left of the current line.
  bool AtEnd() const;
  // Lines read so far: the line of the last token.
  int GetLineNumber() const { return lineCount; }
  // True when reading stopped on an error of the stream, not at its end.
  bool HasFailed() const { return failed; }

private:
  std::string line;    // the current line; its unread rest starts at `pos`
  size_t pos = 0;
  std::ifstream input;
  // Read ahead in large blocks; lines are cut from here.
  std::vector<char> block;
  size_t blockPos = 0, blockEnd = 0;
  bool inputDone = false;  // the stream has nothing more to give
  const char* text = nullptr;  // text in memory, when set, instead of the stream
  size_t textSize = 0, textPos = 0;
  int lineCount = 0;
  bool failed = false;
};

// How a large file is read on several threads: files from `parallelBytes`
// up are read `windowBytes` at a time, each window cut into pieces at lines
// that open a facet and lexed side by side. Whatever the split, the faces and
// errors are those of reading the file token by token (a piece that meets an
// error, or a facet that would take values left from an earlier one, sends
// the whole file through the one-thread reader).
struct AsciiStlSplit {
  size_t parallelBytes = size_t{4} << 20;
  size_t windowBytes = size_t{64} << 20;
};

// Appends one face per facet. On failure sets the error text ("ASCII STL
// Error on line:<n>" and the reason on the next line) and returns false; the
// faces read until then stay appended.
bool readAsciiStl(const wchar_t* path, std::vector<CFace2>& faces, std::wstring& error,
                  const AsciiStlSplit& split = AsciiStlSplit());

// Reads the file and, when that succeeds, appends its faces to the model
// through addCheckedStlObject (StlFile.h).
bool loadAsciiStlModel(const wchar_t* path, CPolygonModel2& model, std::wstring& error);

// The user-interface translation of the reader's messages; the application
// installs it at start-up. Without one the texts stay as they are.
using AsciiStlTextTranslator = std::wstring (*)(const std::wstring&);
void setAsciiStlTextTranslator(AsciiStlTextTranslator translator);
