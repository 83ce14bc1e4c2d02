/*
 * Drives CPostOutput end to end: each case loads a small post definition from a string, sends
 * moves, tool changes or comments, and compares the resulting program text exactly. The order is
 * fixed throughout: load a definition, set the job's units, then open a string or a file, because
 * nothing can be opened before a load succeeds. Variables marked '#' in a FORMAT line are modal
 * and written on change, so an expected line depends on all moves before it. The definitions carry
 * a FEED_RATE_MOVE even where no move is made, since a definition without one does not load.
 */
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "../../camlib/tests/RecordingOutput.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tolvane/PostOutput.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

// The arc test passes the same 0.01 as a literal when it computes the expected chords, so the two
// have to change together.
const Dimension kTolerance = Dimension(1, 0.01);

// An output opened on a string with the given definition, job in millimetres.
struct StringOutput {
  CPostOutput out{kTolerance};
  explicit StringOutput(const std::string& definition) {
    // REQUIRE ends the test case here if the definition is refused, so later text checks never run
    // on an output that has no templates.
    REQUIRE(out.LoadFromString(definition));
    out.SetUnits(1);
    out.OpenString();
  }
};

// A fresh temporary folder, removed with the object.
class TempDir {
public:
  TempDir() {
    // The process id separates test runs going on at once, and the object's address separates
    // folders alive at the same time in one process.
    m_dir = fs::temp_directory_path() / ("tv_postout_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(m_dir);
  }
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing out of the destructor; a folder that
    // cannot be removed is left behind silently.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path Path() const { return m_dir; }

private:
  fs::path m_dir;
};

// Binary mode leaves line endings untouched, so the comparison is byte for byte. A file that
// cannot be opened reads as an empty string.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shank gets the cutting diameter; flute length 20, overall length 50 and two flutes are the
// same for all tools made here, so number, diameter and speed are what tell them apart.
std::shared_ptr<CTool> tool(int number, double diameter, int rpm) {
  auto t = makeEndMillMM(number, diameter, 20, diameter, 50, 2);
  t->SetRpm(rpm);
  return t;
}

}  // namespace

TEST_CASE("CPostOutput feed runs use the first template and write F once") {
  StringOutput s("FORMAT = [X|#|X|1.1]\nFORMAT = [F|#|F|1.0]\nFIRST_FEED_RATE_MOVE = G1[X][F]\n"
                 "FEED_RATE_MOVE = G1[X]\n");
  s.out.SetFeedrate(100);
  for (double x : {1.0, 2.0, 3.0}) s.out.LinearTo(Point(x, 0, 0));
  // A new feed rate sends the next move through FIRST_FEED_RATE_MOVE again. FEED_RATE_MOVE has no
  // [F], so F200 could not reach the text any other way.
  s.out.SetFeedrate(200);
  s.out.LinearTo(Point(4, 0, 0));
  s.out.LinearTo(Point(4, 0, 0));  // nothing changed: dropped
  CHECK(s.out.GetText() == "G1X1.0F100\nG1X2.0\nG1X3.0\nG1X4.0F200\n");
}

TEST_CASE("CPostOutput rapids without rapid templates use the feed templates") {
  SUBCASE("always F repeats its last text") {
    StringOutput s("FORMAT = [X|#|X|1.1]\nFIRST_FEED_RATE_MOVE = G1[X][F] first\nFEED_RATE_MOVE = G1[X][F]\n");
    s.out.SetFeedrate(100);
    s.out.LinearTo(Point(1, 0, 0));
    // Going from feed to rapid begins a new run, which is why X2.0 carries "first" again and the
    // second rapid does not. F has no FORMAT line here and behaves as an always variable.
    s.out.Rapid(Point(2, 0, 0));
    s.out.Rapid(Point(3, 0, 0));
    CHECK(s.out.GetText() == "G1X1.0F100 first\nG1X2.0F100 first\nG1X3.0F100\n");
  }
  SUBCASE("modal F already written stays empty") {
    // With '#' the F text is handed out once, on the X1.0 line, so the rapid finds [F] empty.
    // There is no FIRST_FEED_RATE_MOVE either, and the first move falls back to FEED_RATE_MOVE.
    StringOutput s("FORMAT = [X|#|X|1.1]\nFORMAT = [F|#|F|1.0]\nFEED_RATE_MOVE = G1[X][F]\n");
    s.out.SetFeedrate(100);
    s.out.LinearTo(Point(1, 0, 0));
    s.out.Rapid(Point(2, 0, 0));
    CHECK(s.out.GetText() == "G1X1.0F100\nG1X2.0\n");
  }
}

TEST_CASE("CPostOutput with modal coordinates") {
  StringOutput s("FORMAT = [X|#|X|1.1]\nFORMAT = [Y|#|Y|1.1]\nFORMAT = [Z|#|Z|1.1]\n"
                 "RAPID_RATE_MOVE = G0[X][Y][Z]\nFEED_RATE_MOVE = G1[X][Y][Z]\n");
  s.out.SetRetractHeight(3);
  s.out.Rapid(Point(0, 0, 3));   // the first X and Y are written even at 0
  s.out.LinearTo(Point(0, 0, 3));  // no change: dropped
  s.out.Rapid(Point(0, 0, 3));   // literal text stays
  // Z is already 3, so [Z] comes out empty, yet the block is kept as a bare G1; only the LinearTo
  // above is dropped for changing nothing.
  s.out.Plunge(3);
  s.out.Retract();  // always writes its Z
  // The Z of 99 is ignored: the expected line has X and Y only.
  s.out.XYRapid(Point(4, 5, 99));
  s.out.RapidZ(1);
  CHECK(s.out.GetText() == "G0X0.0Y0.0Z3.0\nG0\nG1\nG0Z3.0\nG0X4.0Y5.0\nG0Z1.0\n");
}

TEST_CASE("CPostOutput plunges") {
  StringOutput s("FORMAT = [F|#|F|1.0]\nFORMAT = [Z|#|Z|1.1]\nFIRST_FEED_RATE_MOVE = G1[Z][F] first\n"
                 "FEED_RATE_MOVE = G1[Z][F]\n");
  // Each plunge or drill uses the first template, even directly after another one. The modal F
  // shows only when the rate changes: F50 once, nothing for the drill, then F60.
  s.out.SetPlungeRate(50);
  s.out.Plunge(-1);
  s.out.Drill(-2);
  s.out.SetPlungeRate(60);
  s.out.Plunge(-3);
  CHECK(s.out.GetText() == "G1Z-1.0F50 first\nG1Z-2.0 first\nG1Z-3.0F60 first\n");
}

TEST_CASE("CPostOutput arcs") {
  const std::string arcs = "FORMAT = [X|#|X|1.1]\nFORMAT = [Y|#|Y|1.1]\nFORMAT = [I|#|I|1.5]\nFORMAT = [J|#|J|1.5]\n"
                           "FEED_RATE_MOVE = G1[X][Y]\nCW_ARC_MOVE = G2[X][Y][I][J]\nCCW_ARC_MOVE = G3[X][Y][I][J]\n";
  SUBCASE("a full circle is one block; the same circle again is dropped") {
    StringOutput s(arcs);
    const Point start(10, 0, 0), centre(5, 0, 0);
    s.out.ArcXY(centre, start, start, false);
    s.out.ArcXY(centre, start, start, false);
    s.out.ArcXY(centre, start, Point(5, 5, 0), true);
    CHECK(s.out.GetText() == "G2X10.0Y0.0I-5.00000\nG3X5.0Y5.0\n");
  }
  SUBCASE("inch post: offsets converted") {
    StringOutput s(arcs + "UNITS = INCH\n");
    // The offset of -5 mm becomes -5 / 25.4 = -0.19685 in.
    s.out.ArcXY(Point(5, 0, 0), Point(10, 0, 0), Point(0, 0, 0), true);
    CHECK(s.out.GetText() == "G3X0.0Y0.0I-0.19685\n");
  }
  SUBCASE("one arc template only: feed moves within the tolerance in job units") {
    for (const char* units : {"MM", "INCH"}) {
      CAPTURE(units);
      // CCW_ARC_MOVE is missing, so arcs are broken into feed moves and the G2 template must not
      // show up. X is an always variable, which keeps a chord from being dropped for repeating its
      // X text.
      StringOutput s("FORMAT = [X|@|X|1.6]\nFEED_RATE_MOVE = G1[X]\nCW_ARC_MOVE = G2\nUNITS = " +
                     std::string(units) + "\n");
      const Point centre(0, 0, -1), start(10, 0, -1), end(0, 10, -1);
      s.out.ArcXY(centre, start, end, true);
      RecordingOutput expected;
      // The reference chords are computed in job units for both posts. If the tolerance were
      // compared with inch coordinates, the INCH pass would give a different number of lines.
      expected.ArcToLines(centre, start, end, true, 0.01);
      REQUIRE(expected.linearPoints.size() > 3);
      const auto lines = separateIntoLines(s.out.GetText());
      REQUIRE(lines.size() == expected.linearPoints.size());
      for (const auto& line : lines) CHECK(line.compare(0, 3, "G1X") == 0);
    }
  }
}

TEST_CASE("CPostOutput tool changes") {
  StringOutput s("TOOLCHANGE = M6 [T] [TP] [S] ([TOOLDESC])\nFEED_RATE_MOVE = G1\n");
  auto first = tool(1, 6, 1000);
  // TP is the number of the tool before, 0 when there was none. Handing over the current tool, or
  // an equal copy, succeeds without a block, and a null tool is refused and leaves the text as it
  // was.
  CHECK(s.out.SetTool(first));
  CHECK(s.out.SetTool(first));
  CHECK(s.out.SetTool(first->Clone()));  // same geometry and speed: no block
  auto second = tool(2, 3, 2000);
  CHECK(s.out.SetTool(second));
  CHECK_FALSE(s.out.SetTool(nullptr));
  const std::string desc1 = toUtf8(first->GetLongDescription());
  const std::string desc2 = toUtf8(second->GetLongDescription());
  CHECK(s.out.GetText() == "M6 T1 T0 S1000 (" + desc1 + ")\nM6 T2 T1 S2000 (" + desc2 + ")\n");
}

TEST_CASE("CPostOutput comments, start, end and line numbers") {
  SUBCASE("comments need COMMENT_START or COMMENT_END") {
    StringOutput s("FEED_RATE_MOVE = G1\n");
    CHECK(s.out.Comment("hello"));
    CHECK(s.out.GetText().empty());
  }
  SUBCASE("numbering restarts at the start and spindle blocks") {
    // No step is given, and the numbers go up by 2: 10, 12, 14. The comment takes a number too, as
    // its opening text contains [N].
    StringOutput s("LINE_NUM_START = 10\nFORMAT = [X|#|X|1.1]\nFEED_RATE_MOVE = [N] G1[X]\nEND = [N] M30\n"
                   "COMMENT_START = \"[N] (\"\nCOMMENT_END = )\n");
    CHECK(s.out.Begin());  // empty START: nothing written, N set to 10
    s.out.LinearTo(Point(1, 0, 0));
    s.out.Comment(std::string("cut"));
    s.out.LinearTo(Point(2, 0, 0));
    // Writes S0 and puts N back to 10, so the END block written by Close is N10 instead of N16.
    s.out.SetSpindleSpeed(0);
    CHECK(s.out.Close());
    CHECK(s.out.GetText() == "N10 G1X1.0\nN12 (cut)\nN14 G1X2.0\nS0\nN10 M30\n");
  }
}

TEST_CASE("CPostOutput converts units and fills bounds and stock") {
  SUBCASE("millimetre job through an inch post") {
    StringOutput s("UNITS = INCH\nFORMAT = [X|@|X|1.4]\nFORMAT = [Y|@|Y|1.4]\nFORMAT = [F|@|F|1.1]\n"
                   "FEED_RATE_MOVE = G1[X][Y][F]\nSTART = [XMIN] [YMAX] [STOCKX] [STOCKZ]\n");
    // Given in job millimetres and written in inches: YMAX 25.4 gives 1.000, STOCKX is 50.8 - 0
    // and gives 2.000, STOCKZ is 0 - (-25.4) and gives 1.000. The feed rate is converted as well,
    // 254 to 10.0.
    s.out.SetBounds(Point(0, 0, -25.4), Point(50.8, 25.4, 0));
    s.out.SetFeedrate(254);
    CHECK(s.out.Begin());
    s.out.LinearTo(Point(25.4, 12.7, 0));
    CHECK(s.out.GetText() == "0.000 1.000 2.000 1.000\nG1X1.0000Y0.5000F10.0\n");
    // GetUnits answers with the post's unit, 0 for inches, not with the job's unit that was set to
    // 1.
    CHECK(s.out.GetUnits() == 0);

    StringOutput rotary("UNITS = INCH\nFORMAT = [R|#|A|1.1]\nFEED_RATE_MOVE = G1[R]\n");
    // The definition has no ROTARY_AXIS_SIGNED line, so this is the default of an open output.
    CHECK(rotary.out.IsRotaryAxisSigned());
    rotary.out.RotaryMove(90);  // angles are never converted
    CHECK(rotary.out.GetText() == "G1A90.0\n");
  }
  SUBCASE("inch job through a millimetre post") {
    CPostOutput out(kTolerance);
    REQUIRE(out.LoadFromString("FORMAT = [X|@|X|1.2]\nFEED_RATE_MOVE = G1[X]\nRETRACT_MOVE = G0[Z]\n"));
    out.SetUnits(0);
    out.OpenString();
    // One inch is reported as 25.4, already in the post's unit, and Retract writes that value
    // without converting it again. Z has no FORMAT line and gets three decimals.
    out.SetRetractHeight(1);
    CHECK(out.GetRetractHeight() == doctest::Approx(25.4));
    out.LinearTo(Point(2, 0, 0));
    out.Retract();
    CHECK(out.GetText() == "G1X50.80\nG0Z25.400\n");
  }
  SUBCASE("stock line in the frame") {
    auto stock = std::make_shared<CRectStock>(Box3(Point(0, 0, -10), Point(100, 50, 0)));
    StringOutput s("FEED_RATE_MOVE = G1\nSTART = [CUTVIEWERSTOCK]\n");
    RigidTransform identity;
    identity.SetIdentity();
    CHECK(s.out.SetStock(identity, stock));
    CHECK(s.out.Begin());
    CHECK(s.out.GetText() == stock->GetAPTString(identity, 1, 1) + "\n");

    StringOutput r("FEED_RATE_MOVE = G1\nSTART = [CUTVIEWERSTOCK]\nUNITS = INCH\n");
    RigidTransform turned;
    turned.SetIdentity();
    // Half a turn about X maps Y 0..50 to -50..0 and Z -10..0 to 0..10. The box stays square to
    // the axes, so its bounds in the frame, written with an identity transform, describe the same
    // stock.
    turned.SetRotation(Point(1, 0, 0), 3.141592653589793);
    CHECK(r.out.SetStock(turned, stock));
    CHECK(r.out.Begin());
    const CRectStock box(stock->GetBoundsInFrame(turned));
    CHECK(r.out.GetText() == box.GetAPTString(identity, 1, 0) + "\n");
  }
}

TEST_CASE("CPostOutput files") {
  TempDir dir;
  const std::string definition = "FORMAT = [X|#|X|1.1]\nFEED_RATE_MOVE = G1[X]\nSTART = ([FILENAME]) ([PATHNAME])\n"
                                 "END = M30\n";
  SUBCASE("the file holds what the text holds; name and folder split at the last '/'") {
    CPostOutput out(kTolerance);
    REQUIRE(out.LoadFromString(definition));
    const fs::path path = dir.Path() / "part one.ngc";
    REQUIRE(out.OpenFile(toWide(path.string())));
    CHECK(out.IsOpen());
    CHECK(out.OpenFile(L"/elsewhere.ngc"));  // already open: only the path changes
    CHECK(out.GetOutputPath() == L"/elsewhere.ngc");
    CHECK(out.Begin());
    out.LinearTo(Point(1, 0, 0));
    CHECK(out.Close());
    CHECK_FALSE(out.IsOpen());
    // The name and folder still come from the first OpenFile, although GetOutputPath gives the
    // second. The folder keeps its closing '/', and the text stays readable after Close.
    const std::string expected = "(part one.ngc) (" + dir.Path().string() + "/)\nG1X1.0\nM30\n";
    CHECK(out.GetText() == expected);
    CHECK(fileText(path) == expected);
  }
  SUBCASE("a name without a folder gives the whole path for both") {
    const fs::path old = fs::current_path();
    // The relative name below resolves against the working directory, which belongs to the whole
    // process, so it is put back before the file is checked through its full path.
    fs::current_path(dir.Path());
    CPostOutput out(kTolerance);
    REQUIRE(out.LoadFromString(definition));
    REQUIRE(out.OpenFile(L"plain.ngc"));
    out.Begin();
    CHECK(out.Close());
    fs::current_path(old);
    CHECK(fileText(dir.Path() / "plain.ngc") == "(plain.ngc) (plain.ngc)\nM30\n");
  }
  SUBCASE("a file that cannot be created leaves the output closed") {
    CPostOutput out(kTolerance);
    REQUIRE(out.LoadFromString(definition));
    // The folder "missing" does not exist and OpenFile does not create it. The move that follows
    // leaves no trace in the text.
    CHECK_FALSE(out.OpenFile(toWide((dir.Path() / "missing" / "x.ngc").string())));
    CHECK_FALSE(out.IsOpen());
    out.LinearTo(Point(1, 0, 0));
    CHECK_FALSE(out.Begin());
    CHECK_FALSE(out.Comment("x"));
    CHECK_FALSE(out.SetTool(tool(1, 6, 1000)));
    CHECK_FALSE(out.IsRotaryAxisSigned());
    out.SetSpindleSpeed(100);  // composed and kept in memory even while closed
    CHECK(out.GetText() == "S100\n");
  }
  SUBCASE("no file after a failed load") {
    CPostOutput out(kTolerance);
    const fs::path path = dir.Path() / "never.ngc";
    CHECK_FALSE(out.OpenFile(toWide(path.string())));  // nothing loaded
    REQUIRE(out.LoadFromString(definition));
    // Fails for want of a FEED_RATE_MOVE. IsLoaded stays true from the earlier load, so it does
    // not tell whether the latest load worked; OpenFile does refuse, and creates no file.
    CHECK_FALSE(out.LoadFromString("FORMAT = [X|#|X|1.3]\nSTART = G90\n"));
    CHECK(out.IsLoaded());
    CHECK_FALSE(out.OpenFile(toWide(path.string())));
    CHECK_FALSE(out.IsOpen());
    CHECK_FALSE(fs::exists(path));
  }
  SUBCASE("a failed write is reported by Close") {
    if (!fs::exists("/dev/full")) {
      MESSAGE("/dev/full missing; write failure check skipped");
      return;
    }
    CPostOutput out(kTolerance);
    REQUIRE(out.LoadFromString(definition));
    REQUIRE(out.OpenFile(L"/dev/full"));
    out.Begin();
    // Writes to /dev/full fail for lack of space. These moves make about 19 kB of text, so an
    // error may arise well before the end and has to be kept until Close reports it.
    for (int i = 0; i < 2000; ++i) out.LinearTo(Point(i, 0, 0));
    CHECK_FALSE(out.Close());
    CHECK_FALSE(out.GetError().empty());
  }
}

TEST_CASE("CPostOutput loading") {
  CPostOutput out(kTolerance);
  CHECK_FALSE(out.IsLoaded());
  CHECK_FALSE(out.LoadFromString("START = G90"));
  CHECK_FALSE(out.IsLoaded());
  REQUIRE(out.LoadFromString("FEED_RATE_MOVE = G1\nDESCRIPTION = d\nFILE_EXTENSION = nc\nROTARY_AXIS_SIGNED = 1"));
  CHECK(out.IsLoaded());
  CHECK(out.GetDescription() == "d");
  CHECK(out.GetFileExtension() == "nc");
  CHECK_FALSE(out.IsRotaryAxisSigned());  // not open yet
  out.OpenString();
  CHECK(out.IsRotaryAxisSigned());
  // The refused unit is reported with its line number, while the earlier successful load still
  // counts for IsLoaded.
  CHECK_FALSE(out.LoadFromString("UNITS = cm\nFEED_RATE_MOVE = G1"));
  CHECK(out.IsLoaded());
  CHECK(toUtf8(out.GetError()) == "Post Processor Error in Line 1: Invalid Unit Type");
}
