/*
 * Tests Post, which reads a definition made of KEY = value lines and then produces the text of a
 * machine program from its templates. A Post keeps state between calls: line numbers advance with
 * each use and the last coordinates are remembered, so the order of calls in a case decides the
 * expected text. Reading again replaces the earlier definition. The separate readPost functions
 * pick single header values out of a file and are checked against the same kind of text.
 */
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tolvane/Post.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
  TempFile(const std::string& name, const std::string& content) {
    // The process id and the object's address keep the folders of objects alive at the same time
    // apart, as when one case holds two files.
    m_dir = fs::temp_directory_path() / ("tv_post_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(m_dir);
    m_path = m_dir / name;
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // a test reads it. Binary mode keeps the line ends as given.
    std::ofstream(m_path, std::ios::binary) << content;
  }
  ~TempFile() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the test run.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::wstring Path() const { return toWide(m_path.string()); }

private:
  fs::path m_dir, m_path;
};

std::string readError(const std::string& text) {
  Post p;
  CHECK_FALSE(p.ReadText(text));
  return toUtf8(p.GetError());
}

// ExpandTextVariables rewrites its argument in place, so the text is taken by value and returned.
// The flag is handed out only on request.
std::string expand(Post& p, std::string text, bool* result = nullptr) {
  const bool r = p.ExpandTextVariables(text);
  if (result != nullptr) *result = r;
  return text;
}

}  // namespace

TEST_CASE("Post reads the minimal definition with its defaults") {
  Post p;
  REQUIRE(p.ReadText("FEED_RATE_MOVE = G1[X]"));
  CHECK(p.GetError().empty());
  CHECK(p.GetDescription().empty());
  CHECK(p.GetFileExtension().empty());
  // 1 is also what UNITS=MM gives; inch gives 0.
  CHECK(p.GetUnits() == 1);
  CHECK_FALSE(p.SupportsRotaryAxis());
  CHECK(p.StartText().empty());
  CHECK(p.EndText().empty());
  CHECK(p.SpindleSpeedText(1200) == "S1200\n");
  CHECK(p.CommentText("hello").empty());
  CHECK_FALSE(p.HasArcTemplates());
  for (const char* name : {"F", "FR", "FP", "FC", "N", "S", "XH", "YH", "ZH", "RH", "SZ", "T", "TP", "X", "Y",
                           "Z", "R", "I", "J", "XMIN", "YMIN", "ZMIN", "XMAX", "YMAX", "ZMAX", "STOCKX",
                           "STOCKY", "STOCKZ"}) {
    CAPTURE(name);
    CHECK(p.HasVariable(name));
  }
  // FILENAME works as a token in templates but is not one of the variables, and variable names are
  // case-sensitive.
  CHECK_FALSE(p.HasVariable("FILENAME"));
  CHECK_FALSE(p.HasVariable("x"));
}

TEST_CASE("Post definition lines: templates, quotes, comments, units") {
  SUBCASE("repeated keys append lines; arc keys keep the last") {
    Post p;
    REQUIRE(p.ReadText("START = G90\nSTART=\"G90\"\nCW_ARC_MOVE = G2 A\nCW_ARC_MOVE = G2 B\n"
                       "CCW_ARC_MOVE = G3\nFEED_RATE_MOVE = G1\nEND = M30\n"));
    // The quoted and the unquoted START give the same line, so it appears twice.
    CHECK(p.StartText() == "G90\nG90\n");
    CHECK(p.EndText() == "M30\n");
    CHECK(p.HasArcTemplates());
    CHECK(p.ArcMoveText(1, 2, 3, 4, false) == "G2 B\n");
  }
  SUBCASE("quotes keep spaces and lose exactly one each side; ';' in a value stays") {
    Post p;
    // The first '=' separates key and value, so the description keeps its own.
    REQUIRE(p.ReadText("FEED_RATE_MOVE = \" G1 ; x \"\nSTART = \"\"G0\"\"\nDESCRIPTION = a = b\n"));
    CHECK(p.FeedMoveText(0, 0, 0) == " G1 ; x \n");
    CHECK(p.StartText() == "\"G0\"\n");
    CHECK(p.GetDescription() == "a = b");
  }
  SUBCASE("comments, blank lines, CR LF ends and unknown keys") {
    Post p;
    REQUIRE(p.ReadText("; FEED_RATE_MOVE = no\r\n   ;x=y\r\n    \r\n\r\nFOO = bar\r\nWARNING = w\r\n"
                       "FEED_RATE_MOVE = G1\r\nDESCRIPTION = \"d\"\r\n"));
    // The carriage return is removed before the quotes are looked at, or the description below
    // would keep its closing quote.
    CHECK(p.FeedMoveText(0, 0, 0) == "G1\n");
    CHECK(p.GetDescription() == "d");
  }
  SUBCASE("units") {
    Post p;
    REQUIRE(p.ReadText("UNITS=inch\nFEED_RATE_MOVE=G1"));
    CHECK(p.GetUnits() == 0);
    REQUIRE(p.ReadText("UNITS=MM\nFEED_RATE_MOVE=G1"));
    CHECK(p.GetUnits() == 1);
    CHECK(readError("FEED_RATE_MOVE=G1\n\nUNITS = cm\n") == "Post Processor Error in Line 3: Invalid Unit Type");
  }
  SUBCASE("rotary axis") {
    Post p;
    // Either this key or a FORMAT line for R turns the rotary axis on, and a later read with
    // neither turns it off again.
    REQUIRE(p.ReadText("ROTARY_AXIS_SIGNED = 1\nFEED_RATE_MOVE=G1"));
    CHECK(p.SupportsRotaryAxis());
    REQUIRE(p.ReadText("FORMAT = [R|#|A|1.3]\nFEED_RATE_MOVE=G1[R]"));
    CHECK(p.SupportsRotaryAxis());
    CHECK(p.RotaryMoveText(90) == "G1A90.000\n");
    REQUIRE(p.ReadText("FEED_RATE_MOVE=G1"));
    CHECK_FALSE(p.SupportsRotaryAxis());
  }
  SUBCASE("line numbering settings") {
    Post p;
    // Reading a number stops at the first character that doesn't fit, so 5x counts as 5. The
    // maximum abc is not an error either.
    REQUIRE(p.ReadText("LINE_NUM_START = 100\nLINE_NUM_INCREMENT = 5x\nLINE_NUM_MAXIMUM=abc\n"
                       "START = [N] G90\nSTART = [N] G21\nFEED_RATE_MOVE = [N] G1"));
    // The two start lines use 100 and 105, and the feed move carries on from the same counter with
    // 110.
    CHECK(p.StartText() == "N100 G90\nN105 G21\n");
    CHECK(p.FeedMoveText(1, 1, 1) == "N110 G1\n");
  }
}

TEST_CASE("Post definition errors carry the exact message and line") {
  CHECK(readError("START = G90") == "Post Processor Error: FEED_RATE_MOVE not defined.");
  CHECK(readError("; comment\n\nSTART G90\nFEED_RATE_MOVE = G1") == "Post Processor Error: Line 3 is invalid.");
  // A pair of quotes with nothing between them counts as blank, and so does a lone quote.
  CHECK(readError("FEED_RATE_MOVE = G1\nSTART = \"\"") ==
        "Post Processor Error in Line 2: Right-Hand Side is Blank");
  CHECK(readError("FEED_RATE_MOVE = G1\n\n\nSTART = \"") ==
        "Post Processor Error in Line 4: Right-Hand Side is Blank");
  CHECK(readError("FEED_RATE_MOVE = G1\nSTART =   ") == "Post Processor Error in Line 2: Right-Hand Side is Blank");
  // FORMAT errors write "line" in lower case and end with a line feed, unlike the other messages.
  CHECK(readError("FORMAT = [Q|#|Q|1.3]\nFEED_RATE_MOVE = G1") ==
        "Post Processor Error in line 1: No Variable Named \"Q\".\n");
  CHECK(readError("FEED_RATE_MOVE = G1\nFORMAT = [X|#|X|10.3]") ==
        "Post Processor Error in line 2: Bad Variable Format\n");
  // Only the first error is reported; the rest of the text is not read.
  CHECK(readError("BAD LINE\nUNITS = cm") == "Post Processor Error: Line 1 is invalid.");

  SUBCASE("a good read after a failed one clears the message") {
    Post p;
    CHECK_FALSE(p.ReadText("x"));
    CHECK(p.ReadText("FEED_RATE_MOVE = G1"));
    CHECK(p.GetError().empty());
  }
}

TEST_CASE("Post reads files and scans their headers") {
  const std::string text =
      "; a post\n"
      "DESCRIPTION = \"  My Machine \" trailing\n"
      "FILE_EXTENSION = \"nc\"\n"
      "WARNING = \"first\"\n"
      ";WARNING = \"commented\"\n"
      "WARNING=\" second \"\n"
      "UNITS = INCH\n"
      "FEED_RATE_MOVE = G1[X]\n";
  TempFile file("machine.con", text);

  Post p;
  REQUIRE(p.Read(file.Path()));
  CHECK(p.GetUnits() == 0);
  // The full read removes the opening quote, but the value doesn't end in a quote, so the inner
  // one stays. The scan below takes just the part between the quotes and trims it.
  CHECK(p.GetDescription() == "  My Machine \" trailing");
  CHECK(p.GetFileExtension() == "nc");

  std::string out = "old";
  CHECK(readPostDescription(file.Path(), out));
  CHECK(out == "My Machine");
  CHECK(readPostExtension(file.Path(), out));
  CHECK(out == "nc");
  // The commented warning is skipped; the others are trimmed and each ends with a line feed.
  CHECK(readPostWarnings(file.Path()) == "first\nsecond\n");

  SUBCASE("unquoted or non-word values do not match the scans") {
    TempFile other("other.con", "DESCRIPTION = plain\nFILE_EXTENSION = \"n.c\"\nFEED_RATE_MOVE=G1\n");
    // The scan empties its output when it finds nothing, so the "nc" from the earlier call doesn't
    // linger.
    CHECK_FALSE(readPostDescription(other.Path(), out));
    CHECK(out.empty());
    // The dot in n.c is not a word character, so the extension doesn't match.
    CHECK_FALSE(readPostExtension(other.Path(), out));
    CHECK(readPostWarnings(other.Path()).empty());
  }
  SUBCASE("a missing file") {
    const std::wstring missing = L"/nonexistent/folder/none.con";
    CHECK_FALSE(p.Read(missing));
    CHECK(toUtf8(p.GetError()) ==
          "Post Processor Error: Couldn't open configuration file \"/nonexistent/folder/none.con\" for read.");
    CHECK_FALSE(readPostDescription(missing, out));
    CHECK_FALSE(readPostExtension(missing, out));
    CHECK(readPostWarnings(missing).empty());
  }
  SUBCASE("a folder is not a definition") {
    const std::wstring folder = toWide(fs::temp_directory_path().string());
    // On Linux a folder can be opened for reading and only the read itself fails; the message has
    // to be the same as for a missing file.
    CHECK_FALSE(p.Read(folder));
    CHECK(toUtf8(p.GetError()) ==
          "Post Processor Error: Couldn't open configuration file \"" + toUtf8(folder) + "\" for read.");
  }
}

TEST_CASE("Post template expansion") {
  Post p;
  REQUIRE(p.ReadText("FORMAT = [X|#|X|1.3]\nFORMAT = [Y|#|Y|1.3]\nFORMAT = [Z|#|Z|1.3]\nFEED_RATE_MOVE = G1[X][Y][Z]"));

  SUBCASE("modal variables unchanged: the block names variables but prints none") {
    // Makes 1, 2, 3 the last values, so plain tokens for them print nothing below, while [X|@]
    // prints regardless.
    p.FeedMoveText(1, 2, 3);
    bool result = true;
    CHECK(expand(p, "G1[X][Y][Z]", &result) == "G1");
    CHECK_FALSE(result);
    CHECK(expand(p, "G1[X|@][Y][Z]", &result) == "G1X1.000");
    CHECK(result);
    // The result is false only where a block names variables and prints none; a block that prints
    // one, or has no tokens at all, gives true.
    CHECK(expand(p, "M6 [T]", &result) == "M6 T0");
    CHECK(result);
    CHECK(expand(p, "G90", &result) == "G90");
    CHECK(result);
  }
  SUBCASE("other bracketed texts stay literal") {
    bool result = false;
    // Wrong case, unknown names, an unknown flag and a missing bracket are all left as text. In
    // [[T]] only the inner token is replaced.
    CHECK(expand(p, "[x] [FOO] [X|#] [[T]] [T", &result) == "[x] [FOO] [X|#] [T0] [T");
    CHECK(result);
  }
  SUBCASE("an always token of a text value ends the expansion") {
    bool result = true;
    // Plain tokens go first, so the [T] behind the file name is still expanded, while [X|@] is
    // left untouched.
    CHECK(expand(p, "[T] [FILENAME|@] [T] [X|@]", &result) == "T0  T0 [X|@]");
    CHECK_FALSE(result);
  }
  SUBCASE("plain tokens are expanded before always tokens") {
    p.StartText();
    // The two plain tokens take 10 and 12 before the always token gets 14, although it stands
    // first in the text.
    CHECK(expand(p, "[N|@] [N] [N]") == "N14 N10 N12");
  }
  SUBCASE("inserted texts are never expanded again and lose control bytes") {
    p.SetFileName(L"[FILENAME][T]\tx\u00e9.ngc");
    p.SetPathName(L"/tmp/[PATHNAME]/");
    bool result = false;
    // The brackets in the names come out as they went in; the tab and the accented letter each
    // become one underscore.
    CHECK(expand(p, "([FILENAME]) ([PATHNAME])", &result) == "([FILENAME][T]_x_.ngc) (/tmp/[PATHNAME]/)");
    CHECK(result);
    // A text token with nothing to insert still gives true, unlike a coordinate that has not
    // changed.
    CHECK(expand(p, "[TOOLDESC][CUTVIEWERTOOL][CUTVIEWERSTOCK]", &result).empty());
    CHECK(result);
    p.SetStockText("STOCK\n/BLOCK");
    // The line feed is replaced as well, so an inserted text can't start a new line in the
    // program.
    CHECK(expand(p, "[CUTVIEWERSTOCK]") == "STOCK_/BLOCK");
  }
  SUBCASE("a comment's tokens are expanded, control bytes replaced") {
    REQUIRE(p.ReadText("COMMENT_START = (\nCOMMENT_END = )\nFEED_RATE_MOVE = G1"));
    // Unlike an inserted name, the comment text is itself treated as a template, so [T] becomes
    // T0.
    CHECK(p.CommentText("tool [T]\nnext") == "(tool T0_next)\n");
  }
  SUBCASE("parentheses in inserted texts cannot close or nest a comment") {
    REQUIRE(p.ReadText("COMMENT_START = (\nCOMMENT_END = )\nFEED_RATE_MOVE = G1"));
    CHECK(p.CommentText("Pocket (rough)") == "(Pocket <rough>)\n");
    p.SetFileName(L"part (2).ngc");
    // Only the inserted text is changed; the template's own parentheses stay.
    CHECK(expand(p, "([FILENAME])") == "(part <2>.ngc)");
  }
}
