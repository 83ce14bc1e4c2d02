// The shipped post processors: each turns one fixed program into exact G-code,
// and LinuxCNC's stand-alone interpreter accepts the G-code of every one.

#include <doctest/doctest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Rs274Check.h"

#include "camlib/Move.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tolvane/PostOutput.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

// The posts directory is a macro set by the build; the path is widened because the loading
// functions are given wide strings.
std::wstring postPath(const char* name) { return toWide(std::string(TV_POSTS_DIR) + "/" + name); }

// Only the number, the diameter and the speed differ between the test tools. The number comes back
// in the expected text as "T1 M6" and the speed as "S12000 M3".
std::shared_ptr<CTool> tool(int number, double diameter, int rpm) {
  auto t = makeEndMillMM(number, diameter, 20, diameter, 50, 2);
  t->SetRpm(rpm);
  return t;
}

// Makes one move through all the points. Its start is not among them: it is wherever the move
// before ended, so two points after X0 Y0 give two G1 lines.
std::shared_ptr<CMove> line(std::initializer_list<Point> points) {
  CPolyline poly;
  for (const Point& p : points) poly.Add(p);
  return makeMultiLinearMove(poly);
}

// One small program: rapids, plunges, feeds, arcs both ways, a feed change,
// comments, drilling and a tool change, in the order the setup output sends it.
void writeProgram(COutput& out) {
  // These values are millimetres whatever the post writes: the retract height 5 comes out as
  // Z5.000 or Z0.1969, the feed 1000 as F1000 or F39.4, and the plunge rate 300 as F300 or F11.8.
  out.SetRetractHeight(5);
  out.SetRapidRate(5000);
  out.SetFeedrate(1000);
  out.SetPlungeRate(300);
  out.SetBounds(Point(-10, -10, -12), Point(40, 30, 0));
  RigidTransform identity;
  identity.SetIdentity();
  out.SetStock(identity, std::make_shared<CRectStock>(Box3(Point(-10, -10, -12), Point(40, 30, 0))));
  out.Begin();

  out.SetTool(tool(1, 6, 12000));
  out.Retract();
  out.Comment(std::string("Pocket"));
  // The order exercises what the posts leave out as unchanged. The first rapid goes to Z5, where
  // the retract already left the tool, so only X and Y are written; the second hole keeps Y5, so
  // its line is just "G0 X25.000". Arcs repeat both end coordinates, the centre offset from their
  // start and the feed.
  const MoveList pocket = {
      std::make_shared<CRapidMove>(Pointf(0, 0, 5)),
      std::make_shared<CPlungeMove>(-1),
      line({Point(10, 0, -1), Point(10, 10, -1)}),
      std::make_shared<CArcMoveXY>(Pointf(10, 10, -1), Pointf(0, 10, -1), Pointf(5, 10, -1), true),
      std::make_shared<CArcMoveXY>(Pointf(0, 10, -1), Pointf(10, 10, -1), Pointf(5, 10, -1), false),
      std::make_shared<CSetFeedrate>(500),
      line({Point(10, 0, -1), Point(0, 0, -1)}),
      std::make_shared<CCommentMove>("Holes"),
      std::make_shared<CRetractMove>(),
      std::make_shared<CXYRapidMove>(Pointf(20, 5, 0)),
      std::make_shared<CDrillMove>(-3),
      std::make_shared<CRetractMove>(),
      std::make_shared<CXYRapidMove>(Pointf(25, 5, 0)),
      std::make_shared<CDrillMove>(-3),
      std::make_shared<CRetractMove>(),
  };
  for (const auto& m : pocket) m->Emit(out);

  // As the setup output does: no retract of its own after a later tool change.
  out.SetTool(tool(2, 3, 18000));
  // The second tool gets feeds of its own after the pocket's change to 500: its plunge is expected
  // at F200 and its arc at F800.
  out.SetFeedrate(800);
  out.SetPlungeRate(200);
  out.Comment(std::string("Finish"));
  // The arc ends where it starts, which in G-code is a full circle: from X35 round a centre at
  // X32.5, hence I-2.500 and a radius of 2.5. The last argument false gives G2, true G3.
  const MoveList finish = {
      std::make_shared<CRapidMove>(Pointf(35, 20, 5)),
      std::make_shared<CPlungeMove>(-0.5),
      std::make_shared<CArcMoveXY>(Pointf(35, 20, -0.5), Pointf(35, 20, -0.5), Pointf(32.5, 20, -0.5), false),
      std::make_shared<CRetractMove>(),
  };
  for (const auto& m : finish) m->Emit(out);
  out.SetSpindleSpeed(0);
}

// What one post must report about itself and the exact text it must write for writeProgram, down
// to the last line end.
struct Shipped {
  const char* file;
  const char* description;
  const char* extension;
  // 1 for a post that writes millimetres, 0 for one that writes inches.
  int units;
  const char* expected;
};

// Each text begins right after the opening parenthesis, since a line break there would count as an
// empty first line. The inch values are the millimetre ones divided by 25.4, lengths to four
// decimals and feeds to one: 10 becomes 0.3937. A row added here is taken up by the loops over
// kShipped, but not by the tool length offset test, which names its own posts.
const Shipped kShipped[] = {
    {"RS274_mm.con", "RS274 G-code (LinuxCNC), millimetres", "ngc", 1, R"(G90 G94 G17 G91.1
G21
G40 G49 G80
M5
T1 M6
G43
S12000 M3
G0 Z5.000
(Pocket)
G0 X0.000 Y0.000
G1 Z-1.000 F300
G1 X10.000 F1000
G1 Y10.000
G3 X0.000 Y10.000 I-5.000 J0.000 F1000
G2 X10.000 Y10.000 I5.000 J0.000 F1000
G1 Y0.000 F500
G1 X0.000
(Holes)
G0 Z5.000
G0 X20.000 Y5.000
G1 Z-3.000 F300
G0 Z5.000
G0 X25.000
G1 Z-3.000 F300
G0 Z5.000
M5
T2 M6
G43
S18000 M3
G0 Z5.000
(Finish)
G0 X35.000 Y20.000
G1 Z-0.500 F200
G2 X35.000 Y20.000 I-2.500 J0.000 F800
G0 Z5.000
S0
M5
M30
)"},
    {"RS274_inch.con", "RS274 G-code (LinuxCNC), inches", "ngc", 0, R"(G90 G94 G17 G91.1
G20
G40 G49 G80
M5
T1 M6
G43
S12000 M3
G0 Z0.1969
(Pocket)
G0 X0.0000 Y0.0000
G1 Z-0.0394 F11.8
G1 X0.3937 F39.4
G1 Y0.3937
G3 X0.0000 Y0.3937 I-0.1969 J0.0000 F39.4
G2 X0.3937 Y0.3937 I0.1969 J0.0000 F39.4
G1 Y0.0000 F19.7
G1 X0.0000
(Holes)
G0 Z0.1969
G0 X0.7874 Y0.1969
G1 Z-0.1181 F11.8
G0 Z0.1969
G0 X0.9843
G1 Z-0.1181 F11.8
G0 Z0.1969
M5
T2 M6
G43
S18000 M3
G0 Z0.1969
(Finish)
G0 X1.3780 Y0.7874
G1 Z-0.0197 F7.9
G2 X1.3780 Y0.7874 I-0.0984 J0.0000 F31.5
G0 Z0.1969
S0
M5
M30
)"},
    {"GRBL_mm.con", "GRBL, millimetres", "nc", 1, R"(G90 G94 G17
G21
M5
(Load tool 1)
M0
S12000 M3
G0 Z5.000
(Pocket)
G0 X0.000 Y0.000
G1 Z-1.000 F300
G1 X10.000 F1000
G1 Y10.000
G3 X0.000 Y10.000 I-5.000 J0.000 F1000
G2 X10.000 Y10.000 I5.000 J0.000 F1000
G1 Y0.000 F500
G1 X0.000
(Holes)
G0 Z5.000
G0 X20.000 Y5.000
G1 Z-3.000 F300
G0 Z5.000
G0 X25.000
G1 Z-3.000 F300
G0 Z5.000
M5
(Load tool 2)
M0
S18000 M3
G0 Z5.000
(Finish)
G0 X35.000 Y20.000
G1 Z-0.500 F200
G2 X35.000 Y20.000 I-2.500 J0.000 F800
G0 Z5.000
S0
M5
M30
)"},
};

}  // namespace

TEST_CASE("Shipped post processors write the expected G-code") {
  for (const Shipped& post : kShipped) {
    CAPTURE(post.file);
    CPostOutput out(Dimension(1, 0.01));
    REQUIRE_MESSAGE(out.LoadFromFile(postPath(post.file)), toUtf8(out.GetError()));
    CHECK(out.GetDescription() == post.description);
    CHECK(out.GetFileExtension() == post.extension);
    CHECK(out.GetUnits() == post.units);
    // The description and extension can also be had from the path alone, without a CPostOutput;
    // both ways must agree.
    std::string scanned;
    CHECK(readPostDescription(postPath(post.file), scanned));
    CHECK(scanned == post.description);
    CHECK(readPostExtension(postPath(post.file), scanned));
    CHECK(scanned == post.extension);

    // The moves are given in millimetres even to the inch post, so this comes after the check of
    // the post's own units. That post still writes inches.
    out.SetUnits(1);
    out.OpenString();
    out.SetHomePosition(Point(0, 0, 10));
    writeProgram(out);
    // The text is compared only after closing, so that the program's last lines are in it.
    CHECK(out.Close());
    CHECK(out.GetText() == post.expected);
  }
}

using rs274check::interpreterAccepts;

TEST_CASE("LinuxCNC's interpreter accepts the G-code of every shipped post") {
  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed (Debian package linuxcnc-uspace); interpreter check skipped");
    return;
  }
  // The process id keeps test programs that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tv_rs274_check_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  // doctest runs the whole test case again for each subcase, so the folder is made and removed
  // afresh every time. This subcase shows that the check can fail at all: a G1 with no feed rate
  // set is an error to the interpreter.
  SUBCASE("the interpreter reports a faulty program") {
    const fs::path bad = dir / "bad.ngc";
    std::ofstream(bad) << "G1 X1\nM30\n";
    std::string report;
    CHECK_FALSE(interpreterAccepts(dir, bad, report));
  }
  SUBCASE("shipped posts") {
    // Every shipped post writes G-code in a subset of the interpreter's dialect.
    for (const Shipped& post : kShipped) {
      CAPTURE(post.file);
      CPostOutput out(Dimension(1, 0.01));
      REQUIRE(out.LoadFromFile(postPath(post.file)));
      const fs::path gcode = dir / (std::string("program.") + out.GetFileExtension());
      out.SetUnits(1);
      REQUIRE(out.OpenFile(toWide(gcode.string())));
      out.SetHomePosition(Point(0, 0, 10));
      writeProgram(out);
      // The file must be closed before another process reads it, or its end could still be in the
      // buffer.
      REQUIRE(out.Close());
      std::string report;
      CHECK_MESSAGE(interpreterAccepts(dir, gcode, report), report);
    }
  }
  SUBCASE("interpreters running side by side keep their own tool tables") {
    // Test programs run in parallel; each check must find tools 1 and 2.
    constexpr int kRuns = 24;
    std::vector<std::string> reports(kRuns);
    // Integers rather than bools, because a vector of bools packs several into one byte and
    // threads writing neighbouring elements would race. Both vectors have their full size before
    // the first thread starts, so nothing is moved while threads write.
    std::vector<int> accepted(kRuns, 0);
    std::vector<std::thread> threads;
    // Each thread takes k by value, as the loop goes on changing it, and writes only to its own
    // folder and its own elements. The results are read after all the threads are joined.
    for (int k = 0; k < kRuns; ++k)
      threads.emplace_back([&, k] {
        const fs::path own = dir / ("side_" + std::to_string(k));
        fs::create_directories(own);
        std::ofstream(own / "change.ngc") << "T1 M6\nG0 X1\nT2 M6\nG0 X2\nM2\n";
        accepted[k] = interpreterAccepts(own, own / "change.ngc", reports[k]);
      });
    for (auto& t : threads) t.join();
    for (int k = 0; k < kRuns; ++k) CHECK_MESSAGE(accepted[k] == 1, reports[k]);
  }
  std::error_code ec;
  // With an error code a failed removal does not throw, so leftover files cannot fail the test.
  fs::remove_all(dir, ec);
}

TEST_CASE("LinuxCNC posts turn the tool length offset on after every tool change") {
  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed (Debian package linuxcnc-uspace); interpreter check skipped");
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("tv_rs274_offset_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The GRBL post is left out: its expected text has neither M6 nor G43, only a comment and a
  // pause at a tool change.
  for (const std::string file : {"RS274_mm.con", "RS274_inch.con"}) {
    CAPTURE(file);
    CPostOutput out(Dimension(1, 0.01));
    REQUIRE(out.LoadFromFile(postPath(file.c_str())));
    const fs::path gcode = dir / "two_tools.ngc";
    out.SetUnits(1);
    REQUIRE(out.OpenFile(toWide(gcode.string())));
    out.SetHomePosition(Point(0, 0, 10));
    writeProgram(out);
    REQUIRE(out.Close());
    std::string report, listing;
    REQUIRE_MESSAGE(interpreterAccepts(dir, gcode, report, &listing), report);

    // Between a tool change and the next move the interpreter must switch the
    // new tool's length offset on.
    int changes = 0, offsetsOn = 0;
    // True from a tool change until the offset is switched on. A move seen meanwhile fails and
    // clears it, so one missing offset is reported once and not at every later move.
    bool waiting = false;
    for (const std::string& line : separateIntoLines(listing)) {
      if (line.find("CHANGE_TOOL(") != std::string::npos) {
        ++changes;
        waiting = true;
      } else if (line.find("USE_TOOL_LENGTH_OFFSET(") != std::string::npos) {
        // An offset call with no tool change pending is not counted, so repeated calls cannot make
        // up for a missing one.
        if (waiting) ++offsetsOn;
        waiting = false;
      } else if (line.find("STRAIGHT_") != std::string::npos || line.find("ARC_FEED(") != std::string::npos) {
        CHECK_MESSAGE(!waiting, "a move before the tool length offset: " << line);
        waiting = false;
      }
    }
    CHECK(changes == 2);
    CHECK(offsetsOn == 2);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
