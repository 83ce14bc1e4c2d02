#include <doctest/doctest.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/DxfReader.h"
#include "tolvane/PolylineChain.h"
#include "tv/Box.h"
#include "tv/str.h"

namespace {

namespace fs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string dxfText(const Pairs& pairs, const char* eol = "\n") {
  std::string text;
  for (const auto& [code, value] : pairs) text += code + eol + value + eol;
  return text;
}

// A DXF text with the given entity pairs in its ENTITIES section.
std::string entities(const Pairs& body) {
  Pairs all = {{"0", "SECTION"}, {"2", "ENTITIES"}};
  all.insert(all.end(), body.begin(), body.end());
  all.push_back({"0", "ENDSEC"});
  all.push_back({"0", "EOF"});
  return dxfText(all);
}

// Makes a name and no file. The process id keeps test programs that run at the same time from
// overwriting each other's drawings.
fs::path tempPath(const std::string& name) {
  return fs::temp_directory_path() / ("tolvane_dxf_" + std::to_string(::getpid()) + "_" + name);
}

// Owns one file on disk for as long as the object lives. The stream is local to the constructor,
// so the text is flushed and closed before any test opens the path.
struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& text, const std::string& name = "test.dxf")
      : path(tempPath(name)) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The overload with an error_code reports a failure without throwing. That matters because this
  // destructor also runs while a failed REQUIRE unwinds, where a second exception would end the
  // program.
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// Reads a DXF text through a file, as the import does.
CDxfReader readText(const std::string& text, bool curvesAsPolylines = true) {
  // The file is removed when this function returns, so what the tests look at afterwards is held
  // by the reader itself. A failed read stops the test here and not at some later, less clear
  // check.
  CDxfReader reader(curvesAsPolylines);
  TempFile file(text);
  REQUIRE(reader.ReadFile(file.path.string()));
  return reader;
}

// The pointer leads into reader.layers, so it is good only while that reader lives and its layers
// are not changed. Names are compared exactly, and null means that there is no such layer.
const DxfLayer* findLayer(const CDxfReader& reader, const std::string& name) {
  for (const DxfLayer& layer : reader.layers)
    if (layer.layer == name) return &layer;
  return nullptr;
}

// Layer by layer and, within a layer, in reading order, so an index into the result is
// predictable. The polylines are copies, which lets a test pass in a temporary reader. Those held
// by blocks are not included.
std::vector<CPolyline> allPolylines(const CDxfReader& reader) {
  std::vector<CPolyline> result;
  for (const DxfLayer& layer : reader.layers)
    result.insert(result.end(), layer.polylines.begin(), layer.polylines.end());
  return result;
}

// Points the reader puts on a sweep (radians) of a circle of radius r at the
// tolerance 0.001, ends included: chords that stray at most half of it.
int curvePoints(double sweep, double r) {
  // A chord over the angle a strays 2r sin²(a/4) from its circle; setting that to 0.0005 gives a =
  // 4 asin(sqrt(0.0005 / 2r)). For r = 10 that is about 0.02 radians, so a whole turn needs 314.2
  // chords, rounded up to 315, and 316 points. The radius must be at least 0.00025, or asin has no
  // value.
  return static_cast<int>(std::ceil(sweep / (4 * std::asin(std::sqrt(0.0005 / (2 * r)))))) + 1;
}

// The whole message has to match, its line number included, not just a part of it.
bool hasError(const CDxfReader& reader, const std::string& text) {
  for (const std::wstring& e : reader.errors)
    if (toUtf8(e) == text) return true;
  return false;
}

// Keeps the reader's info lines off the console for the duration.
struct QuietLog {
  spdlog::level::level_enum previous = spdlog::get_level();
  QuietLog() { spdlog::set_level(spdlog::level::off); }
  ~QuietLog() { spdlog::set_level(previous); }
};

}  // namespace

TEST_CASE("DXF files that are missing, empty or not DXF") {
  QuietLog quiet;
  SUBCASE("a missing file or a folder cannot be read") {
    CDxfReader reader(true);
    CHECK_FALSE(reader.ReadFile(tempPath("does_not_exist.dxf").string()));
    CHECK_FALSE(reader.ReadFile(fs::temp_directory_path().string()));
    CHECK_FALSE(reader.ReadFile(toWide(tempPath("does_not_exist.dxf").string())));
  }
  SUBCASE("empty, one line and garbage files read with no layers and a clear note") {
    // The garbage text is given its length, 17, because it holds two zero bytes: built from the
    // bare literal it would end at the first of them. ReadFile still succeeds for these files;
    // that they are no drawing is told by the message alone.
    for (const std::string& text : {std::string(), std::string("0\n"),
                                   std::string("\x89PNG\r\n\x1a\n\0\0garbage", 17)}) {
      CDxfReader reader = readText(text);
      CHECK(reader.layers.empty());
      CHECK_FALSE(reader.UnitsKnown());
      CHECK(hasError(reader, "Not a DXF drawing: no SECTION found"));
    }
  }
  SUBCASE("a wide path reads the same file") {
    // The file has a name of its own, and what is checked is that the wide overload of ReadFile
    // reaches it and reads the one point.
    TempFile file(entities({{"0", "POINT"}, {"10", "1"}, {"20", "2"}, {"30", "3"}}), "wide.dxf");
    CDxfReader reader(true);
    CHECK(reader.ReadFile(toWide(file.path.string())));
    REQUIRE(reader.layers.size() == 1);
    CHECK(reader.layers[0].points.size() == 1);
  }
}

TEST_CASE("DXF units header") {
  QuietLog quiet;
  struct Case {
    // The pairs between HEADER and ENDSEC. A row needs at least two of them, since the loop shows
    // the second one's value when a check fails.
    Pairs header;
    bool known;
    bool metric;
    // Millimetres in one drawing unit, and 1 when the unit is not known.
    double scale;
  };
  // The rows test how the two variables are ranked and which value belongs to which. In the row
  // where $INSUNITS is followed at once by $MEASUREMENT, the 70 belongs to the nearer name: read
  // as $INSUNITS 1 it would give inches and 25.4, but the result is metric and 1.
  const Case cases[] = {
      // $INSUNITS wins; $MEASUREMENT is then never read. The metric units
      // (mm, cm, m, micron) make the drawing metric, the others do not.
      {{{"9", "$INSUNITS"}, {"70", "4"}, {"9", "$MEASUREMENT"}, {"70", "0"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "1"}, {"9", "$MEASUREMENT"}, {"70", "1"}}, true, false, 25.4},
      {{{"9", "$INSUNITS"}, {"70", "2"}}, true, false, 304.8},
      {{{"9", "$INSUNITS"}, {"70", "4"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "5"}}, true, true, 10.0},
      {{{"9", "$INSUNITS"}, {"70", "6"}}, true, true, 1000.0},
      {{{"9", "$INSUNITS"}, {"70", "9"}}, true, false, 0.0254},
      {{{"9", "$INSUNITS"}, {"70", "13"}}, true, true, 0.001},
      // Unitless, or a code the format does not define: $MEASUREMENT
      // decides, and without it the units are unknown.
      {{{"9", "$INSUNITS"}, {"70", "0"}, {"9", "$MEASUREMENT"}, {"70", "1"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "25"}, {"9", "$MEASUREMENT"}, {"70", "1"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "-1"}, {"9", "$MEASUREMENT"}, {"70", "0"}}, true, false, 25.4},
      {{{"9", "$INSUNITS"}, {"70", "14"}, {"9", "$MEASUREMENT"}, {"70", "0"}}, true, true, 100.0},
      {{{"9", "$INSUNITS"}, {"70", "0"}}, false, false, 1.0},
      // A variable is a group 9 with its name and a value after it.
      {{{"1", "$INSUNITS"}, {"70", "1"}}, false, false, 1.0},
      {{{"9", "$INSUNITS"}, {"9", "$MEASUREMENT"}, {"70", "1"}}, true, true, 1.0},
      {{{"9", "$MEASUREMENT"}, {"70", "1"}}, true, true, 1.0},
      {{{"9", "$MEASUREMENT"}, {"70", "0"}}, true, false, 25.4},
      // Under $INSUNITS any value of $MEASUREMENT goes unread.
      {{{"9", "$INSUNITS"}, {"70", "4"}, {"9", "$MEASUREMENT"}, {"70", "2"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "4"}, {"9", "$MEASUREMENT"}, {"70", "0.5"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "4"}, {"9", "$MEASUREMENT"}, {"280", "0"}}, true, true, 1.0},
      {{{"9", "$INSUNITS"}, {"70", "1"}, {"9", "$MEASUREMENT"}, {"70", "-7"}}, true, false, 25.4},
  };
  for (const Case& c : cases) {
    Pairs all = {{"0", "SECTION"}, {"2", "HEADER"}};
    all.insert(all.end(), c.header.begin(), c.header.end());
    all.push_back({"0", "ENDSEC"});
    // The text is a header and nothing more, with neither ENTITIES nor EOF. That is still a
    // drawing to the reader, so the list of errors has to stay empty.
    const CDxfReader reader = readText(dxfText(all));
    CAPTURE(c.header[0].first + " " + c.header[1].second);
    CHECK(reader.UnitsKnown() == c.known);
    CHECK(reader.IsMetric() == c.metric);
    CHECK(reader.scale == doctest::Approx(c.scale));
    // Curves are flattened within 0.001 mm, or 0.001 drawing units when the unit is not known.
    CHECK(reader.tolerance == doctest::Approx(0.001 / (c.known ? c.scale : 1.0)));
    CHECK(reader.errors.empty());
  }
}

TEST_CASE("DXF units: every $INSUNITS code of the format, with its factor") {
  QuietLog quiet;
  // The US survey foot is 1200/3937 metres, here in millimetres: about 304.8006 against 304.8 for
  // the international foot. The inch, yard and mile of that system are derived from it in the
  // table.
  const double surveyFoot = 1200.0 / 3937 * 1000;
  struct Case {
    int code;
    double mm;
    bool metric;
  };
  const Case cases[] = {
      {1, 25.4, false},  {2, 304.8, false},    {3, 1609344, false},    {4, 1, true},
      {5, 10, true},     {6, 1000, true},      {7, 1e6, true},         {8, 25.4e-6, false},
      {9, 0.0254, false}, {10, 914.4, false},  {11, 1e-7, true},       {12, 1e-6, true},
      {13, 0.001, true}, {14, 100, true},      {15, 1e4, true},        {16, 1e5, true},
      {17, 1e12, true},  {18, 149597870700e3, true}, {19, 9460730472580800e3, true},
      {20, 3.0856775814913673e19, true},       {21, surveyFoot, false}, {22, surveyFoot / 12, false},
      {23, surveyFoot * 3, false},              {24, surveyFoot * 5280, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.code);
    // $MEASUREMENT says otherwise, and is not read.
    const Pairs all = {{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$INSUNITS"}, {"70", std::to_string(c.code)},
                       {"9", "$MEASUREMENT"}, {"70", c.metric ? "0" : "1"}, {"0", "ENDSEC"}};
    // The text's $MEASUREMENT contradicts the expected system in each row, so a reader that let it
    // decide would fail the IsMetric check.
    const CDxfReader reader = readText(dxfText(all));
    CHECK(reader.UnitsKnown());
    CHECK(reader.IsMetric() == c.metric);
    // The two kinds of foot differ by about 2 parts in a million. doctest's usual allowance of
    // about 12 in a million would take one for the other, hence the much tighter epsilon.
    CHECK(reader.scale == doctest::Approx(c.mm).epsilon(1e-12));
    // Compared as a product because the tolerance itself becomes tiny for the large units, about
    // 3e-23 for code 20. Approx also allows an absolute error of about 1e-5, next to which any
    // such value would pass.
    CHECK(reader.tolerance * reader.scale == doctest::Approx(0.001));
  }
}

TEST_CASE("DXF units come only from the HEADER section") {
  QuietLog quiet;
  // A text whose string names a variable, and variables in other sections.
  const Pairs text = {{"0", "TEXT"}, {"8", "0"}, {"10", "0"}, {"20", "0"}, {"40", "1"},
                      {"1", "$INSUNITS"}, {"72", "1"}};
  // Metric and a factor of 1 is the right answer for all three drawings below. Each also holds a
  // decoy that would give inches, 25.4, if it were believed.
  const Pairs measurement = {{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$MEASUREMENT"}, {"70", "1"},
                             {"0", "ENDSEC"}};
  Pairs withText = measurement;
  // The decoy is a TEXT whose string is $INSUNITS with a 72 of 1 after it. The name stands under
  // group 1 and outside the header, so it is no variable.
  withText.insert(withText.end(), {{"0", "SECTION"}, {"2", "ENTITIES"}});
  withText.insert(withText.end(), text.begin(), text.end());
  withText.insert(withText.end(), {{"0", "ENDSEC"}, {"0", "EOF"}});
  // Here $INSUNITS is written as a proper variable, but in TABLES, and it comes before the real
  // header. A reader that took the first match in the file would stop at it.
  Pairs inTables = {{"0", "SECTION"}, {"2", "TABLES"}, {"9", "$INSUNITS"}, {"70", "1"}, {"0", "ENDSEC"}};
  inTables.insert(inTables.end(), measurement.begin(), measurement.end());
  // Only the first HEADER section counts.
  Pairs secondHeader = measurement;
  // The second header would win if later values replaced earlier ones, since $INSUNITS outranks
  // $MEASUREMENT.
  secondHeader.insert(secondHeader.end(),
                      {{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$INSUNITS"}, {"70", "1"}, {"0", "ENDSEC"}});
  for (const Pairs& pairs : {withText, inTables, secondHeader}) {
    const CDxfReader reader = readText(dxfText(pairs));
    CHECK(reader.UnitsKnown());
    CHECK(reader.IsMetric());
    CHECK(reader.scale == 1.0);
  }
  // With no HEADER section the units stay unknown.
  const CDxfReader reader = readText(entities(text));
  CHECK_FALSE(reader.UnitsKnown());
}

TEST_CASE("DXF fixture with every entity kind, layers and blocks") {
  QuietLog quiet;
  CDxfReader reader(true);
  REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/drawing.dxf"));
  CHECK(reader.UnitsKnown());
  CHECK(reader.scale == 1.0);

  // Layers in order of first appearance; TEXT adds only the unnamed layer.
  std::vector<std::string> names;
  for (const DxfLayer& layer : reader.layers) names.push_back(layer.layer);
  // The unnamed layer between Slots and Curves is left by the TEXT. The order matters because the
  // list follows the file and is not sorted.
  CHECK(names == std::vector<std::string>{"Outline", "Holes", "Slots", "", "Curves", "Marks"});

  const DxfLayer* outline = findLayer(reader, "Outline");
  REQUIRE(outline);
  CHECK(outline->polylines.size() == 4);
  const DxfLayer* holes = findLayer(reader, "Holes");
  REQUIRE(holes);
  CHECK(holes->polylines.size() == 3);  // circle, arc, ellipse
  const DxfLayer* slots = findLayer(reader, "Slots");
  REQUIRE(slots);
  REQUIRE(slots->polylines.size() == 2);
  // A bulge turns one segment into many points, so a count above 100 shows that both half circles
  // were flattened and not drawn as two straight chords.
  CHECK(slots->polylines[0].Size() > 100);  // two bulged half circles
  // A closed polyline repeats its first point at the end. The three-vertex one below therefore has
  // 4 points, and a square has 5.
  CHECK(slots->polylines[0].First() == slots->polylines[0].Last());
  CHECK(slots->polylines[1].Size() == 4);  // three vertices, closed
  // A 2-D POLYLINE lies at its elevation (0), whatever z its vertices give.
  CHECK(slots->polylines[1][1].z == 0);
  const DxfLayer* curves = findLayer(reader, "Curves");
  REQUIRE(curves);
  REQUIRE(curves->polylines.size() == 1);
  // A clamped cubic from its first control point to its last.
  CHECK(curves->polylines[0].Size() > 2);
  CHECK(curves->polylines[0].First().IsExactlyEqual(Point(0, 30, 0)));
  CHECK(curves->polylines[0].Last().IsExactlyEqual(Point(30, 30, 0)));
  const DxfLayer* marks = findLayer(reader, "Marks");
  REQUIRE(marks);
  REQUIRE(marks->points.size() == 1);
  CHECK(marks->points[0].IsExactlyEqual(Point(1, 2, 3)));

  // The block is read, never placed.
  REQUIRE(reader.blocks.size() == 1);
  CHECK(reader.blocks[0].name == "Bolt");
  CHECK(reader.blocks[0].base.IsExactlyEqual(Point(1, 2, 0)));
  CHECK(reader.blocks[0].polylines.size() == 1);
  CHECK(marks->polylines.empty());
  // Messages about single entities come as they are met; the notes that count what was left out
  // follow them. So the INSERT is first and the TEXT second.
  REQUIRE(reader.errors.size() == 2);
  CHECK(toUtf8(reader.errors[0]).find(": INSERT BLOCK NOT IMPLEMENTED") != std::string::npos);
  CHECK(toUtf8(reader.errors[1]) == "1 TEXT entity (text is not read)");

  // The square of separate lines chains into one closed outline.
  std::vector<CPolyline> open = outline->polylines, closed;
  // chainPolylines takes the joined pieces out of the first list and adds the outlines to the
  // second. The four lines become one outline of 5 points, the first repeated, and nothing is left
  // open.
  chainPolylines(open, closed, 0.001);
  CHECK(open.empty());
  REQUIRE(closed.size() == 1);
  CHECK(closed[0].Size() == 5);
}

TEST_CASE("DXF lines, layers and group handling") {
  QuietLog quiet;
  // Complete with z at both ends, while lineB has no group 30 or 31. Together they show that a z
  // is kept when given and is 0 when absent.
  const Pairs lineA = {{"0", "LINE"}, {"8", "A"}, {"10", "0"}, {"20", "0"}, {"30", "1"},
                       {"11", "1"},   {"21", "2"}, {"31", "3"}};
  const Pairs lineB = {{"0", "LINE"}, {"8", "B"}, {"10", "5"}, {"20", "5"},
                       {"11", "6"},   {"21", "6"}};

  SUBCASE("layers in order of first appearance; coordinates as written, z 0 when absent") {
    Pairs body = lineA;
    body.insert(body.end(), lineB.begin(), lineB.end());
    body.insert(body.end(), lineA.begin(), lineA.end());
    // The body is A, B, A. The second A has to go to the layer that is already there, so there are
    // two layers and A holds both of its lines.
    const CDxfReader reader = readText(entities(body));
    REQUIRE(reader.layers.size() == 2);
    CHECK(reader.layers[0].layer == "A");
    CHECK(reader.layers[0].polylines.size() == 2);
    CHECK(reader.layers[1].layer == "B");
    const CPolyline& a = reader.layers[0].polylines[0];
    REQUIRE(a.Size() == 2);
    CHECK(a[0].IsExactlyEqual(Point(0, 0, 1)));
    CHECK(a[1].IsExactlyEqual(Point(1, 2, 3)));
    const CPolyline& b = reader.layers[1].polylines[0];
    CHECK(b[0].IsExactlyEqual(Point(5, 5, 0)));
    CHECK(b[1].IsExactlyEqual(Point(6, 6, 0)));
  }
  SUBCASE("CR LF ends, padded values and padded codes read the same") {
    Pairs body = lineB;
    // Spaces around a code or a value are not part of it: the code reads as 0 and the name as
    // LINE. The text below also ends on ENDSEC with no EOF, and that gives no message.
    body[0] = {"  0", "  LINE  "};
    const std::string text = dxfText({{"0", "SECTION"}, {"2", "ENTITIES"}}, "\r\n") +
                             dxfText(body, "\r\n") + "0\r\nENDSEC\r\n";
    const CDxfReader reader = readText(text);
    REQUIRE(reader.layers.size() == 1);
    CHECK(reader.layers[0].polylines.size() == 1);
    CHECK(reader.errors.empty());
  }
  SUBCASE("entity names are exact: a lower-case line starts nothing") {
    Pairs body = lineB;
    body[0].second = "line";
    const CDxfReader reader = readText(entities(body));
    CHECK(allPolylines(reader).empty());
  }
  SUBCASE("unsupported entities only leave the unnamed layer") {
    Pairs body = lineA;
    const Pairs text = {{"0", "TEXT"}, {"8", "A"}, {"10", "0"}, {"20", "0"}, {"1", "hello"}};
    body.insert(body.end(), text.begin(), text.end());
    body.insert(body.end(), lineA.begin(), lineA.end());
    const CDxfReader reader = readText(entities(body));
    // The TEXT says layer A in its group 8, yet it does not count there: the two lines on A are
    // unaffected, and an empty layer without a name is added after it.
    REQUIRE(reader.layers.size() == 2);
    CHECK(reader.layers[0].polylines.size() == 2);
    CHECK(reader.layers[1].layer.empty());
    CHECK(reader.layers[1].polylines.empty());
    CHECK(reader.layers[1].points.empty());
  }
  SUBCASE("a LINE without its end y adds nothing and reports its own line") {
    Pairs body = {{"0", "LINE"}, {"8", "A"}, {"10", "0"}, {"20", "0"}, {"11", "1"}};
    // A complete LINE follows, so the test also shows that the missing value is not borrowed from
    // the next entity and that reading goes on.
    body.insert(body.end(), lineB.begin(), lineB.end());
    const CDxfReader reader = readText(entities(body));
    // Pairs: SECTION(1) ENTITIES(3) LINE(5) 8(7) 10(9) 20(11) 11(13), next LINE on 15.
    CHECK(hasError(reader, "LINE 5: Line error"));
    const std::vector<CPolyline> lines = allPolylines(reader);
    REQUIRE(lines.size() == 1);
    CHECK(lines[0][0].IsExactlyEqual(Point(5, 5, 0)));
  }
  SUBCASE("points, a point without its optional z, and a point with a missing coordinate") {
    const CDxfReader reader = readText(entities({{"0", "POINT"}, {"10", "1.5"}, {"20", "-2"},
                                                 {"30", "0.25"}, {"0", "POINT"}, {"10", "3"},
                                                 {"20", "7"}, {"0", "POINT"}, {"10", "4"}}));
    REQUIRE(reader.layers.size() == 1);
    // Unlike a LINE, a POINT that lacks its y is reported and still kept, so there are three
    // points and one message.
    REQUIRE(reader.layers[0].points.size() == 3);
    CHECK(reader.layers[0].points[0].IsExactlyEqual(Point(1.5, -2, 0.25)));
    CHECK(reader.layers[0].points[1].IsExactlyEqual(Point(3, 7, 0)));
    // Only the point without its y is faulty: SECTION(1) ENTITIES(3) POINT(5) ...
    // POINT(13) ... POINT(19).
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "LINE 19: Point error");
  }
  SUBCASE("INSERT records an error and adds nothing") {
    const CDxfReader reader = readText(entities({{"0", "INSERT"}, {"2", "X"}, {"10", "1"},
                                                 {"20", "1"}, {"30", "0"}, {"0", "INSERT"},
                                                 {"10", "1"}}));
    CHECK(reader.errors.size() == 2);
    CHECK(hasError(reader, "LINE 5: INSERT BLOCK NOT IMPLEMENTED"));
    CHECK(hasError(reader, "LINE 15: Insert Block Error"));
    CHECK(allPolylines(reader).empty());
  }
  SUBCASE("CLASSES, TABLES and unknown sections are skipped whole") {
    // LINE stands here as the text of a CLASS, as an entity in three places where none may be
    // read, and once properly in ENTITIES. One of the stray ones lies between two ENDSECs, outside
    // any section. A skip that ended too early would raise the count of 1 below.
    const std::string text =
        dxfText({{"0", "SECTION"}, {"2", "CLASSES"}, {"0", "CLASS"}, {"1", "LINE"}, {"0", "LINE"},
                 {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "TABLES"}, {"0", "TABLE"},
                 {"0", "ENDSEC"}, {"0", "LINE"}, {"0", "ENDSEC"}, {"0", "SECTION"},
                 {"2", "OBJECTS"}, {"0", "LINE"}, {"0", "ENDSEC"}}) +
        entities(lineB);
    const CDxfReader reader = readText(text);
    CHECK(allPolylines(reader).size() == 1);
    CHECK(reader.errors.empty());
  }
  SUBCASE("a file cut inside the entities keeps what was read and says so") {
    Pairs body = lineA;
    body.insert(body.end(), lineB.begin(), lineB.end());
    std::string text = entities(body);
    // The cut falls in front of the word ENDSEC and leaves its code 0 as the last line. Both lines
    // were complete by then and are kept, and the message names the section by the line where its
    // name group starts.
    text = text.substr(0, text.find("ENDSEC"));
    const CDxfReader reader = readText(text);
    CHECK(allPolylines(reader).size() == 2);
    CHECK(hasError(reader, "LINE 3: The file ends inside the ENTITIES section"));
  }
  SUBCASE("numbers use '.' whatever the locale") {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name has to be copied
    // before the loop tries others.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) {
        switched = true;
        break;
      }
    if (!switched) MESSAGE("no locale with a decimal comma installed; checked in the C locale");
    const CDxfReader reader = readText(entities({{"0", "POINT"}, {"10", "1.5"}, {"20", "+2.25e1"},
                                                 {"30", "-.5"}}));
    // Put back before the REQUIREs that follow, because one that fails leaves the test at once and
    // would leave later tests with a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    REQUIRE(reader.layers.size() == 1);
    REQUIRE(reader.layers[0].points.size() == 1);
    CHECK(reader.layers[0].points[0].IsExactlyEqual(Point(1.5, 22.5, -0.5)));
  }
  SUBCASE("infinities, NaN and overflowing numbers are no numbers: the entity is left out and named") {
    const CDxfReader reader = readText(entities({{"0", "POINT"}, {"10", "nan"}, {"20", "inf"},
                                                 {"30", "1e999"}}));
    CHECK(allPolylines(reader).empty());
    for (const DxfLayer& layer : reader.layers) CHECK(layer.points.empty());
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "LINE 5: POINT left out: its value \"nan\" on line 8 (group 10) is not a number");
  }
  SUBCASE("numbers too small for a double read as 0, as every reader rounds them") {
    // Underflow and overflow are treated differently. 1e999 has no finite value and makes its
    // entity unusable, whereas the nearest double to 1e-999 is 0, which is a coordinate like any
    // other.
    const CDxfReader reader = readText(entities({{"0", "POINT"}, {"10", "1e-999"}, {"20", "-4e-400"},
                                                 {"30", "0.000001e-320"}}));
    CHECK(reader.errors.empty());
    REQUIRE(reader.layers.size() == 1);
    REQUIRE(reader.layers[0].points.size() == 1);
    CHECK(reader.layers[0].points[0].IsExactlyEqual(Point(0, 0, 0)));
  }
}

TEST_CASE("DXF blocks are kept apart from the layers") {
  QuietLog quiet;
  const std::string text =
      dxfText({{"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "BLOCK"}, {"2", "B1"}, {"10", "3"},
               {"20", "4"}, {"0", "LINE"}, {"10", "0"}, {"20", "0"}, {"11", "1"}, {"21", "1"},
               {"0", "POINT"}, {"10", "1"}, {"20", "1"}, {"30", "1"}, {"0", "ENDBLK"},
               // A header without a name is ignored: nothing is stored for it.
               {"0", "BLOCK"}, {"10", "3"}, {"20", "4"}, {"0", "ENDBLK"}, {"0", "ENDSEC"}}) +
      entities({});
  const CDxfReader reader = readText(text);
  // Two BLOCKs are in the text and one is stored. The first has no group 30, and its base point
  // gets z = 0.
  REQUIRE(reader.blocks.size() == 1);
  CHECK(reader.blocks[0].name == "B1");
  CHECK(reader.blocks[0].base.IsExactlyEqual(Point(3, 4, 0)));
  CHECK(reader.blocks[0].polylines.size() == 1);
  CHECK(reader.blocks[0].points.size() == 1);
  CHECK(allPolylines(reader).empty());
}

TEST_CASE("DXF circles, arcs and ellipses") {
  QuietLog quiet;
  SUBCASE("circle: as many points as a whole ARC of its radius, at the centre's height, closed within 1e-5") {
    const CDxfReader reader = readText(entities(
        {{"0", "CIRCLE"}, {"10", "5"}, {"20", "5"}, {"30", "2"}, {"40", "10"}}));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    // For radius 10 this is 316 points.
    REQUIRE(p[0].Size() == curvePoints(6.28318530718, 10));
    // Only the points the tolerance needs, however small; four chords at least.
    const CDxfReader small = readText(entities({{"0", "CIRCLE"}, {"10", "0"}, {"20", "0"}, {"40", "2"}}));
    CHECK(allPolylines(small).at(0).Size() == curvePoints(6.28318530718, 2));
    const CDxfReader tiny = readText(entities({{"0", "CIRCLE"}, {"10", "0"}, {"20", "0"}, {"40", "0.0004"}}));
    // The formula alone gives 3 points for this radius: the allowed error is larger than the
    // circle itself. The minimum of four chords takes over, which makes 5 points and still
    // encloses an area.
    CHECK(allPolylines(tiny).at(0).Size() == 5);
    // The first point is at angle 0, one radius to the right of the centre: 5 + 10 = 15.
    CHECK(p[0][0].IsExactlyEqual(Point(15, 5, 2)));
    CHECK(p[0].Last().Distance(p[0].First()) < 1e-5);
    for (const Point& q : p[0].m_points) {
      CHECK(q.z == 2);
      CHECK(std::hypot(q.x - 5, q.y - 5) == doctest::Approx(10));
    }
  }
  SUBCASE("an arc lies at its centre's height, as a circle does") {
    const CDxfReader reader = readText(entities(
        {{"0", "ARC"}, {"10", "5"}, {"20", "5"}, {"30", "2"}, {"40", "10"}, {"50", "0"}, {"51", "90"}}));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    REQUIRE(p[0].Size() > 2);
    for (const Point& q : p[0].m_points) CHECK(q.z == 2);
  }
  SUBCASE("circle missing its radius records an error and goes on") {
    const CDxfReader reader =
        readText(entities({{"0", "CIRCLE"}, {"10", "5"}, {"20", "5"}, {"30", "2"}}));
    CHECK(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]).find("Circle error") != std::string::npos);
  }
  SUBCASE("arcs") {
    const auto arc = [](const std::string& r, const std::string& a0, const std::string& a1) {
      return Pairs{{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"30", "0"},
                   {"40", r},    {"50", a0}, {"51", a1}};
    };
    // Smaller than the tolerance: its ends and its middle, and no error; a
    // negative radius is an error.
    CDxfReader tiny = readText(entities(arc("0.0005", "0", "90")));
    REQUIRE(allPolylines(tiny).size() == 1);
    // By the formula one chord would do for a quarter turn of this radius, giving 2 points. The
    // middle is added, so the arc does not collapse into a straight line.
    CHECK(allPolylines(tiny)[0].Size() == 3);
    CHECK(allPolylines(tiny)[0].Last().Distance(Point(0, 0.0005, 0)) < 1e-15);
    CHECK(tiny.errors.empty());
    CDxfReader negative = readText(entities(arc("-1", "0", "90")));
    CHECK(allPolylines(negative).empty());
    CHECK(hasError(negative, "LINE 5: Arc error"));

    // Radius 10 over 90 degrees: the points of a quarter turn, the last at the end angle.
    CDxfReader quarter = readText(entities(arc("10", "0", "90")));
    std::vector<CPolyline> p = allPolylines(quarter);
    REQUIRE(p.size() == 1);
    // A quarter turn at radius 10 needs 78.5 chords, so 79 chords and 80 points. The last one has
    // to lie at the end angle and not one step short of it.
    REQUIRE(p[0].Size() == curvePoints(6.28318530718 / 4, 10));
    CHECK(p[0].First().Distance(Point(10, 0, 0)) < 1e-12);
    CHECK(p[0].Last().Distance(Point(10 * std::cos(6.28318530718 / 4),
                                     10 * std::sin(6.28318530718 / 4), 0)) < 1e-12);

    // 350 to 10 degrees sweeps 20 degrees counter-clockwise through 0.
    CDxfReader wrap = readText(entities(arc("10", "350", "10")));
    p = allPolylines(wrap);
    REQUIRE(p.size() == 1);
    CHECK(p[0].First().y < 0);
    CHECK(p[0].Last().y > 0);
    // Within 10 degrees of the x axis, x is at least 10 cos 10° = 9.85. If the sweep ran the long
    // way round, 340 degrees, x would go down to -10.
    for (const Point& q : p[0].m_points) CHECK(q.x > 9.8);

    // A big arc needs more points for the chordal tolerance.
    CDxfReader big = readText(entities(arc("1000", "0", "360")));
    p = allPolylines(big);
    REQUIRE(p.size() == 1);
    // A hundred times the radius needs ten times the points, since the chord angle shrinks with
    // the square root: 3143 here against 316 for radius 10.
    CHECK(p[0].Size() == curvePoints(6.28318530718, 1000));

    // A huge radius cannot ask for unbounded points.
    CDxfReader huge = readText(entities(arc("1e12", "0", "360")));
    p = allPolylines(huge);
    REQUIRE(p.size() == 1);
    // Kept to the tolerance, this circle would need about 99 million points. The cap of 20,000 for
    // one arc takes precedence over the tolerance.
    CHECK(p[0].Size() == 20000);
    // Angles many turns apart sweep at most one turn.
    const int oneTurn = curvePoints(6.28318530718, 10);
    // The difference of these angles, 2e300, is still a finite number and can be brought down to
    // one turn. For the pair of 1e308 below, the difference is beyond the largest double, about
    // 1.8e308, and becomes infinite.
    CDxfReader spinning = readText(entities(arc("10", "-1e300", "1e300")));
    p = allPolylines(spinning);
    REQUIRE(p.size() == 1);
    CHECK(p[0].Size() <= oneTurn);
    for (const Point& q : p[0].m_points) CHECK(std::hypot(q.x, q.y) == doctest::Approx(10));
    // Angles that overflow leave no usable points: nothing, and an error.
    CDxfReader overflowing = readText(entities(arc("10", "-1e308", "1e308")));
    CHECK(allPolylines(overflowing).empty());
    CHECK(hasError(overflowing, "LINE 5: Arc error"));
  }
  SUBCASE("arc with a downward normal is mirrored in x") {
    const CDxfReader reader = readText(entities({{"0", "ARC"}, {"10", "10"}, {"20", "0"},
                                                 {"30", "0"}, {"40", "1"}, {"50", "0"},
                                                 {"51", "90"}, {"210", "0"}, {"220", "0"},
                                                 {"230", "-1"}}));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    // The centre's x of 10 turns into -10 while the radius stays 1. With the normal ignored, the
    // points would lie around +10 and fail this distance check.
    for (const Point& q : p[0].m_points) CHECK(std::hypot(q.x + 10, q.y) == doctest::Approx(1));
  }
  // With the flag false the reader keeps the curves as they were given: angles in degrees, and the
  // ellipse as its major axis and ratio. The arc has no extrusion groups, so its normal is (0, 0,
  // 1).
  SUBCASE("records instead of polylines when asked") {
    const CDxfReader reader =
        readText(entities({{"0", "ARC"}, {"10", "1"}, {"20", "2"}, {"30", "0"}, {"40", "3"},
                           {"50", "10"}, {"51", "20"}, {"0", "CIRCLE"}, {"10", "1"}, {"20", "2"},
                           {"30", "0"}, {"40", "3"}, {"0", "ELLIPSE"}, {"10", "1"}, {"20", "2"},
                           {"30", "0"}, {"11", "4"}, {"21", "0"}, {"40", "0.5"}, {"41", "0"},
                           {"42", "1"}}),
                 false);
    REQUIRE(reader.layers.size() == 1);
    const DxfLayer& l = reader.layers[0];
    CHECK(l.polylines.empty());
    REQUIRE(l.arcs.size() == 1);
    CHECK(l.arcs[0].radius == 3);
    CHECK(l.arcs[0].end == 20);
    CHECK(l.arcs[0].normal.IsExactlyEqual(Point(0, 0, 1)));
    REQUIRE(l.circles.size() == 1);
    CHECK(l.circles[0].centre.IsExactlyEqual(Point(1, 2, 0)));
    REQUIRE(l.ellipses.size() == 1);
    CHECK(l.ellipses[0].ratio == 0.5);
    CHECK(l.ellipses[0].majorX == 4);
  }
  SUBCASE("ellipse: as many points as an ARC of its major radius, full turn closes, on the ellipse") {
    const CDxfReader reader = readText(entities(
        {{"0", "ELLIPSE"}, {"10", "1"}, {"20", "2"}, {"30", "7"}, {"11", "0"}, {"21", "4"},
         {"40", "0.5"}, {"41", "0"}, {"42", "6.28318530718"}}));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    REQUIRE(p[0].Size() == curvePoints(6.28318530718, 4));
    CHECK(p[0].Last().Distance(p[0].First()) < 1e-5);
    // Groups 11 and 21 give the major axis relative to the centre, not as a point of the drawing.
    // The start is therefore (1, 2) + (0, 4) = (1, 6).
    CHECK(p[0].First().Distance(Point(1, 6, 0)) < 1e-12);  // major axis along +y
    for (const Point& q : p[0].m_points) {
      // Major axis 4 along y, minor 2 along x.
      CHECK((q.x - 1) * (q.x - 1) / 4 + (q.y - 2) * (q.y - 2) / 16 == doctest::Approx(1));
      // The centre gives z = 7, but the flattened ellipse lies at 0. That differs from circles and
      // arcs, which keep their centre's height.
      CHECK(q.z == 0);
    }
  }
}

TEST_CASE("DXF splines") {
  QuietLog quiet;
  const auto spline = [](const std::string& count73, const std::vector<std::string>& knots,
                         const std::string& flags = "8") {
    // Degree 3 with four control points. The tests below change single pairs by index: 4 holds the
    // flags, 6 the knot count, 7 the control point count and 8 the fit point count. Adding a pair
    // near the front would break them. The control points have z = 5, and the outline is still
    // expected at 0.
    Pairs p = {{"0", "SPLINE"}, {"8", "S"}, {"100", "AcDbEntity"}, {"100", "AcDbSpline"},
               {"70", flags},   {"71", "3"}, {"72", std::to_string(knots.size())},
               {"73", count73}, {"74", "0"}};
    for (const std::string& k : knots) p.push_back({"40", k});
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {3, 2}, {4, 0}}) {
      p.push_back({"10", std::to_string(x)});
      p.push_back({"20", std::to_string(y)});
      p.push_back({"30", "5"});
    }
    return p;
  };
  // A spline needs as many knots as control points plus degree plus one: 4 + 3 + 1 = 8. Repeating
  // the end knots degree + 1 times makes the curve start and end on its outer control points.
  const std::vector<std::string> clamped = {"0", "0", "0", "0", "1", "1", "1", "1"};

  SUBCASE("clamped cubic: from the first control point to the last, on the curve") {
    const CDxfReader reader = readText(entities(spline("4", clamped)));
    REQUIRE(reader.layers.size() == 1);
    CHECK(reader.layers[0].layer == "S");
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    REQUIRE(p[0].Size() > 2);
    CHECK(p[0].First().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(p[0].Last().IsExactlyEqual(Point(4, 0, 0)));
    // A single-segment clamped cubic is a Bezier curve: its middle, (2, 1.5),
    // lies within the tolerance of the outline.
    double nearest = 1e300;
    for (int i = 1; i < p[0].Size(); ++i) {
      // The distance from m to one segment: f is how far along it the nearest point lies, held
      // between 0 and 1 so that it stays on the segment. Measuring to the vertices alone could
      // miss the tolerance, as m can fall between two of them.
      const Point a = p[0][i - 1], b = p[0][i], m(2, 1.5, 0);
      const Point ab = b - a;
      const double f = std::clamp((m - a).Dot(ab) / ab.Dot(ab), 0.0, 1.0);
      nearest = std::min(nearest, m.Distance(a + ab * f));
    }
    CHECK(nearest <= reader.tolerance);
    CHECK(reader.errors.empty());
  }
  SUBCASE("closed flag repeats the first point") {
    // Flag 8 marks a planar spline and 9 adds the closed bit, 1. The curve is the same in both, so
    // closing adds exactly one point.
    const size_t open = static_cast<size_t>(allPolylines(readText(entities(spline("4", clamped))))[0].Size());
    const CDxfReader reader = readText(entities(spline("4", clamped, "9")));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    CHECK(static_cast<size_t>(p[0].Size()) == open + 1);
    CHECK(p[0].Last().IsExactlyEqual(Point(0, 0, 0)));
  }
  SUBCASE("counts that disagree are refused with their message") {
    struct Case {
      Pairs body;
      const char* message;
    };
    // The last three pairs are the 10, 20 and 30 of the last control point. Two removals take its
    // z and its y, which leaves four x values and three y values.
    Pairs missingY = spline("4", clamped);
    missingY.pop_back();
    missingY.pop_back();  // drops the last 20
    Pairs wrongFit = spline("4", clamped);
    // Index 8 is the fit point count, group 74: it now claims 2 while the spline lists none.
    wrongFit[8].second = "2";
    Pairs wrongKnots = spline("4", clamped);
    // Index 6 is the knot count, group 72: it claims 9 while eight knots follow.
    wrongKnots[6].second = "9";
    const Case cases[] = {
        {missingY, "Number of X and Y values differ"},
        {wrongFit, "Incorrect number of fit points"},
        {wrongKnots, "Incorrect number of knot points"},
        // Seven knots for four control points of degree 3: would read past the list.
        {spline("4", {"0", "0", "0", "1", "1", "1", "1"}), "Incorrect number of knot points"},
        {spline("5", clamped), "Incorrect number of control points"},
    };
    for (const Case& c : cases) {
      CAPTURE(c.message);
      // A POINT is put after the faulty spline, on the same layer. A refusal that lost its place
      // in the file would swallow it or add a second message.
      Pairs body = c.body;
      body.push_back({"0", "POINT"});
      body.push_back({"8", "S"});
      body.push_back({"10", "1"});
      body.push_back({"20", "1"});
      body.push_back({"30", "1"});
      const CDxfReader reader = readText(entities(body));
      CHECK(allPolylines(reader).empty());
      REQUIRE(reader.errors.size() == 1);
      // The spline's own line.
      CHECK(toUtf8(reader.errors[0]) == std::string("LINE 5: ") + c.message);
      // The entity after the spline is still read.
      REQUIRE(findLayer(reader, "S"));
      CHECK(findLayer(reader, "S")->points.size() == 1);
    }
  }
  SUBCASE("basis functions sum to one inside the knot range") {
    // Eight knots at degree 2 serve 8 - 2 - 1 = 5 basis functions. splineBasis returns a list as
    // long as the knots all the same, so the entries past the fifth must not upset the sum of 1.
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 3, 3};
    for (double u : {0.0, 0.5, 1.0, 1.7, 2.99}) {
      const std::vector<double> n = splineBasis(u, 2, knots);
      REQUIRE(n.size() == knots.size());
      double sum = 0;
      for (double v : n) sum += v;
      CHECK(sum == doctest::Approx(1));
    }
    // Each knot span takes in its start and not its end, so at the last knot, 3, all the functions
    // are 0. splinePoint has nothing to combine there and returns false, so a caller has to treat
    // the end of the curve separately.
    CHECK(splineBasis(3.0, 2, knots) == std::vector<double>(8, 0.0));
    double x = 0, y = 0;
    CHECK_FALSE(splinePoint(3.0, 2, knots, {}, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, x, y));
  }
}

TEST_CASE("DXF polylines") {
  QuietLog quiet;
  // A vertex is its x and y followed by any further code and value pairs, such as 42 for the bulge
  // or 40 and 41 for widths. They are written straight after the coordinates, where the format
  // expects them.
  const auto lw = [](const std::string& flags, const std::vector<std::vector<std::string>>& vs) {
    Pairs p = {{"0", "LWPOLYLINE"}, {"100", "AcDbEntity"}, {"8", "P"}, {"100", "AcDbPolyline"},
               {"90", std::to_string(vs.size())}, {"70", flags}};
    for (const auto& v : vs) {
      p.push_back({"10", v[0]});
      p.push_back({"20", v[1]});
      for (size_t i = 2; i + 1 < v.size(); i += 2) p.push_back({v[i], v[i + 1]});
    }
    return p;
  };
  const std::vector<std::vector<std::string>> square = {
      {"0", "0"}, {"1", "0"}, {"1", "1"}, {"0", "1"}};

  SUBCASE("closed and open squares") {
    std::vector<CPolyline> p = allPolylines(readText(entities(lw("1", square))));
    REQUIRE(p.size() == 1);
    CHECK(p[0].Size() == 5);
    CHECK(p[0].Last().IsExactlyEqual(Point(0, 0, 0)));
    p = allPolylines(readText(entities(lw("0", square))));
    REQUIRE(p.size() == 1);
    CHECK(p[0].Size() == 4);
  }
  SUBCASE("bulge 1 is a half circle below the chord") {
    // A bulge is the tangent of a quarter of the arc's angle: 1 means tan 45°, so 180 degrees. A
    // positive one turns counter-clockwise, and from (0, 0) to (2, 0) that passes below the chord,
    // about the centre (1, 0) with radius 1.
    const std::vector<CPolyline> p =
        allPolylines(readText(entities(lw("0", {{"0", "0", "42", "1"}, {"2", "0"}}))));
    REQUIRE(p.size() == 1);
    // Chords that stray at most half the tolerance between the two vertices.
    const int n = p[0].Size();
    // One point either way is allowed, as the angle worked out from the bulge may round up to
    // another chord. The half circle takes 51 points by the formula.
    CHECK(std::abs(n - curvePoints(3.141592653589793, 1)) <= 1);
    CHECK(p[0].First().IsExactlyEqual(Point(0, 0, 0)));
    CHECK(p[0].Last().IsExactlyEqual(Point(2, 0, 0)));
    for (int i = 1; i < n - 1; ++i) {
      CHECK(p[0][i].y < 0);
      CHECK(std::hypot(p[0][i].x - 1, p[0][i].y) == doctest::Approx(1));
    }
  }
  SUBCASE("negative and large bulges, and widths before the bulge") {
    // Bulge -1 runs clockwise: above the chord.
    std::vector<CPolyline> p =
        allPolylines(readText(entities(lw("0", {{"0", "0", "42", "-1"}, {"2", "0"}}))));
    REQUIRE(p.size() == 1);
    // The middle of the list is the top of the half circle, near (1, 1), if the points are evenly
    // spaced. A sign error would put it near (1, -1).
    CHECK(p[0][p[0].Size() / 2].y > 0.99);
    // Widths sit between the coordinates and the bulge.
    p = allPolylines(readText(entities(
        lw("0", {{"0", "0", "40", "0", "41", "0", "42", "1"}, {"2", "0", "40", "0", "41", "0"}}))));
    REQUIRE(p.size() == 1);
    CHECK(std::abs(p[0].Size() - curvePoints(3.141592653589793, 1)) <= 1);
    CHECK(p[0][p[0].Size() / 2].y < -0.99);
    // Bulge 3 (more than a half circle) bulges out past the chord's ends.
    p = allPolylines(readText(entities(lw("0", {{"0", "0", "42", "3"}, {"2", "0"}}))));
    REQUIRE(p.size() == 1);
    double minX = 0;
    for (const Point& q : p[0].m_points) minX = std::min(minX, q.x);
    // For a chord of 2 and a bulge of 3 the radius is (1 + 9) / 6 = 1.67 about x = 1, so the arc
    // reaches back to about x = -0.67. The centre lies on the far side of the chord, which a half
    // circle does not test.
    CHECK(minX < -0.1);
  }
  SUBCASE("bulges within the tolerance of their chord, and degenerate ones, add straight segments") {
    // (A bulge that is no number, "nan", leaves the polyline out: see the
    // table of numbers that are not numbers.)
    for (const char* bulge : {"0.0001", "1e-9", "1e-999"}) {
      const std::vector<CPolyline> p =
          allPolylines(readText(entities(lw("0", {{"0", "0", "42", bulge}, {"2", "0"}}))));
      REQUIRE(p.size() == 1);
      CHECK(p[0].Size() == 2);
    }
    // A radius over 10000 is still an arc: 150 units high over 30000.
    std::vector<CPolyline> p =
        allPolylines(readText(entities(lw("0", {{"0", "0", "42", "0.01"}, {"30000", "0"}}))));
    REQUIRE(p.size() == 1);
    CHECK(p[0].Size() > 2);
    double top = 0;
    // The arc lies below the chord, so its farthest point has the smallest y, near -150.
    for (const Point& q : p[0].m_points) top = std::min(top, q.y);
    CHECK(std::fabs(top + 150) <= 0.0005);
    // Coincident ends have no arc: no points, and nothing that is not a number.
    p = allPolylines(readText(entities(lw("0", {{"1", "1", "42", "1"}, {"1", "1"}, {"3", "3"}}))));
    REQUIRE(p.size() == 1);
    CHECK(p[0].Size() == 3);
  }
  SUBCASE("closing bulge arcs back to the first vertex") {
    const std::vector<CPolyline> p = allPolylines(
        readText(entities(lw("1", {{"0", "0"}, {"2", "0", "42", "1"}}))));
    REQUIRE(p.size() == 1);
    // The bulge on the last vertex belongs to the closing segment, from (2, 0) back to (0, 0). The
    // first vertex counts 1 and the half circle brings the rest, its start being the second
    // vertex.
    CHECK(std::abs(p[0].Size() - (1 + curvePoints(3.141592653589793, 1))) <= 1);
    CHECK(p[0].Last().IsExactlyEqual(Point(0, 0, 0)));
  }
  SUBCASE("any coordinate value is a coordinate") {
    const std::vector<CPolyline> p = allPolylines(
        readText(entities(lw("0", {{"123456", "0"}, {"123456", "123456"}}))));
    REQUIRE(p.size() == 1);
    REQUIRE(p[0].Size() == 2);
    CHECK(p[0][1].IsExactlyEqual(Point(123456, 123456, 0)));
  }
  SUBCASE("a 3-D POLYLINE keeps each VERTEX's z; a 2-D one lies at its elevation") {
    for (const char* marker : {"AcDb2dPolyline", "AcDb3dPolyline"}) {
      const bool threeD = std::string(marker) == "AcDb3dPolyline";
      // The group 30 of the POLYLINE itself is 7, the elevation. The vertices have heights 1, 2
      // and 3, so the result shows which of the two was used: 7 throughout for the 2-D marker, the
      // vertex's own for the 3-D one.
      Pairs body = {{"0", "POLYLINE"}, {"8", "V"}, {"100", marker}, {"66", "1"}, {"70", "1"}, {"30", "7"}};
      for (const auto& [x, z] : std::vector<std::pair<const char*, const char*>>{
               {"0", "1"}, {"5", "2"}, {"5", "3"}}) {
        body.insert(body.end(), {{"0", "VERTEX"}, {"8", "V"}, {"10", x}, {"20", x}, {"30", z}});
      }
      body.push_back({"0", "SEQEND"});
      const std::vector<CPolyline> p = allPolylines(readText(entities(body)));
      REQUIRE(p.size() == 1);
      REQUIRE(p[0].Size() == 4);
      CHECK(p[0][2].IsExactlyEqual(Point(5, 5, threeD ? 3 : 7)));
      CHECK(p[0][3].IsExactlyEqual(Point(0, 0, threeD ? 1 : 7)));
    }
  }
  SUBCASE("a POLYLINE without SEQEND does not swallow the next entity") {
    const Pairs body = {{"0", "POLYLINE"}, {"66", "1"},   {"0", "VERTEX"}, {"10", "0"},
                        {"20", "0"},       {"0", "VERTEX"}, {"10", "1"},    {"20", "0"},
                        {"0", "LINE"},     {"10", "5"},   {"20", "5"},     {"11", "6"},
                        {"21", "6"}};
    const std::vector<CPolyline> p = allPolylines(readText(entities(body)));
    REQUIRE(p.size() == 2);
    CHECK(p[0].Size() == 2);
    CHECK(p[1][0].IsExactlyEqual(Point(5, 5, 0)));
  }
  SUBCASE("a polyline cut off by the end of the file is dropped") {
    // Nothing follows the last vertex to show that the polyline is complete, not even the code of
    // a next entity. It could have lost vertices, so it is dropped, not drawn short.
    std::string text = dxfText({{"0", "SECTION"}, {"2", "ENTITIES"}}) +
                       dxfText(lw("1", square));
    const CDxfReader reader = readText(text);
    CHECK(allPolylines(reader).empty());
    CHECK_FALSE(reader.errors.empty());
  }
}

TEST_CASE("DXF POLYLINE: the VERTEX entities after it are its points, whatever its groups") {
  QuietLog quiet;
  const std::string data = std::string(TV_TEST_DATA_DIR) + "/dxf/";
  // The 40 x 30 square, closed, and the circle R10 at (80, 15) beside it.
  const auto check = [](const CDxfReader& reader) {
    // The circle after the polyline is part of the check: a reader that missed the end of the
    // vertices would lose it or add its centre to the square.
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 2);
    const std::vector<Point> square = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}, {0, 0, 0}};
    REQUIRE(p[0].m_points.size() == square.size());
    for (size_t i = 0; i < square.size(); ++i) CHECK(p[0][static_cast<int>(i)].IsExactlyEqual(square[i]));
    CHECK(p[1].GetBounds().GetSize().x == doctest::Approx(20).epsilon(1e-4));
    CHECK(reader.errors.empty());
  };
  SUBCASE("the shared drawings: no group 66, and 70 before 66") {
    for (const char* name : {"r12_poly_no66.dxf", "r12_poly_70first.dxf"}) {
      CAPTURE(std::string(name));
      CDxfReader reader(true);
      REQUIRE(reader.ReadFile(data + name));
      check(reader);
    }
  }
  SUBCASE("the polyline's own groups in any order, with or without 66") {
    // Group 66 announces vertices, but the expected result is the same with it first, last or
    // absent. The 10, 20 and 30 in some rows belong to the POLYLINE and are no vertex; taken for
    // one, they would give the square an extra point at the origin.
    const Pairs orders[] = {
        {{"66", "1"}, {"70", "1"}},
        {{"70", "1"}, {"66", "1"}},
        {{"70", "1"}},
        {{"70", "1"}, {"10", "0"}, {"20", "0"}, {"30", "0"}, {"66", "1"}},
        {{"100", "AcDbEntity"}, {"70", "1"}, {"100", "AcDb2dPolyline"}, {"10", "0"}, {"20", "0"}},
        {{"10", "0"}, {"20", "0"}, {"30", "0"}, {"70", "1"}},
    };
    for (const Pairs& own : orders) {
      CAPTURE(dxfText(own));
      Pairs body = {{"0", "POLYLINE"}, {"8", "0"}};
      body.insert(body.end(), own.begin(), own.end());
      for (const auto& [x, y] : std::vector<std::pair<const char*, const char*>>{
               {"0", "0"}, {"40", "0"}, {"40", "30"}, {"0", "30"}})
        body.insert(body.end(), {{"0", "VERTEX"}, {"8", "0"}, {"10", x}, {"20", y}, {"30", "0"}});
      body.insert(body.end(), {{"0", "SEQEND"}, {"8", "0"}, {"0", "CIRCLE"}, {"8", "0"}, {"10", "80"},
                               {"20", "15"}, {"40", "10"}});
      check(readText(entities(body)));
    }
  }
  SUBCASE("a polyline of fewer than two points makes no outline") {
    // The closed flag is set in these bodies. Closing a single vertex would repeat it and make two
    // equal points, which must not pass as an outline.
    const Pairs bodies[] = {
        {{"0", "POLYLINE"}, {"70", "1"}, {"0", "VERTEX"}, {"10", "5"}, {"20", "5"}, {"0", "SEQEND"}},
        {{"0", "POLYLINE"}, {"66", "1"}, {"70", "1"}, {"0", "SEQEND"}},
        {{"0", "LWPOLYLINE"}, {"100", "AcDbPolyline"}, {"90", "1"}, {"70", "1"}, {"10", "5"}, {"20", "5"}},
    };
    for (const Pairs& body : bodies) {
      CAPTURE(dxfText(body));
      CHECK(allPolylines(readText(entities(body))).empty());
    }
  }
}

TEST_CASE("DXF entities in paper space are left out and counted") {
  QuietLog quiet;
  SUBCASE("the shared drawing: a circle in model space, a sheet frame in paper space") {
    CDxfReader reader(true);
    REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/paperspace_67.dxf"));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 1);
    CHECK(p[0].GetBounds().GetSize().x == doctest::Approx(20).epsilon(1e-4));
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "1 entity in paper space");
  }
  SUBCASE("every kind the reader reads, a POLYLINE with its vertices, and entities after them") {
    const auto paper = [](Pairs body) {
      // The copy gets 67 = 1 directly after its group 0, which marks the entity as lying in paper
      // space before any of its other groups is read.
      body.insert(body.begin() + 1, {"67", "1"});
      return body;
    };
    const Pairs line = {{"0", "LINE"}, {"10", "0"}, {"20", "0"}, {"11", "1"}, {"21", "1"}};
    Pairs body = paper(line);
    for (const Pairs& e : std::vector<Pairs>{
             {{"0", "CIRCLE"}, {"10", "0"}, {"20", "0"}, {"40", "5"}},
             {{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"40", "5"}, {"50", "0"}, {"51", "90"}},
             {{"0", "LWPOLYLINE"}, {"100", "AcDbPolyline"}, {"90", "2"}, {"10", "0"}, {"20", "0"}, {"10", "2"}, {"20", "0"}},
             {{"0", "POLYLINE"}, {"66", "1"}, {"70", "1"}},
             {{"0", "VERTEX"}, {"67", "1"}, {"10", "0"}, {"20", "0"}},
             {{"0", "VERTEX"}, {"67", "1"}, {"10", "3"}, {"20", "0"}},
             {{"0", "SEQEND"}, {"67", "1"}},
             {{"0", "INSERT"}, {"2", "X"}, {"10", "1"}, {"20", "1"}, {"30", "0"}},
             {{"0", "POINT"}, {"10", "1"}, {"20", "1"}, {"30", "0"}},
         }) {
      // VERTEX and SEQEND already carry their 67 and belong to the POLYLINE before them. They are
      // no entities of their own in the count either: seven are expected, from LINE and CIRCLE to
      // INSERT and POINT.
      const bool own = e[0].second != "VERTEX" && e[0].second != "SEQEND";
      const Pairs entity = own ? paper(e) : e;
      body.insert(body.end(), entity.begin(), entity.end());
    }
    // Model space, said or not.
    body.insert(body.end(), {{"0", "LINE"}, {"67", "0"}, {"10", "5"}, {"20", "5"}, {"11", "6"}, {"21", "6"}});
    body.insert(body.end(), line.begin(), line.end());
    const CDxfReader reader = readText(entities(body));
    const std::vector<CPolyline> p = allPolylines(reader);
    REQUIRE(p.size() == 2);
    CHECK(p[0][0].IsExactlyEqual(Point(5, 5, 0)));
    CHECK(p[1][0].IsExactlyEqual(Point(0, 0, 0)));
    for (const DxfLayer& layer : reader.layers) CHECK(layer.points.empty());
    // The INSERT in paper space does not give its usual message, and no kind is named: the one
    // note covers them all.
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "7 entities in paper space");
  }
}

// Mutated drawings: truncations, flipped bytes, swapped and corrupted group
// codes. Whatever comes in, reading (and chaining what was read) must not crash.
TEST_CASE("DXF reader survives mutated drawings") {
  QuietLog quiet;
  std::string seed;
  {
    std::ifstream in(std::string(TV_TEST_DATA_DIR) + "/dxf/drawing.dxf", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    seed = s.str();
  }
  // If the drawing were missing the seed would be empty, the edit loop would do nothing, and 3,000
  // reads of an empty file would pass without testing anything.
  REQUIRE(seed.size() > 1000);

  // The start value is fixed, so each run makes the same mutations and a failure can be repeated.
  // It must not be 0, because the shifts and exclusive ors below would then give 0 for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The result lies in 0 to bound - 1, and a bound of 0 gives 0, which avoids a division by
    // zero.
    return bound ? state % bound : 0;
  };
  const auto lineStarts = [](const std::string& text) {
    // The list holds at least the start 0, even for an empty text, so picking a random line from
    // it works. A line break at the very end opens no further line.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
    return starts;
  };
  // A mix that reaches deep into the reader: codes and names with a meaning in the wrong place,
  // counts that are huge or negative, numbers at the edge of a double, and an empty line.
  static const char* const kTokens[] = {"0", "10", "20", "40", "42", "70", "72", "73", "71",
                                        "SECTION", "ENDSEC", "VERTEX", "SEQEND", "-1e308",
                                        "1e308", "nan", "", "AcDbSpline", "AcDbPolyline", "66",
                                        "99999999999", "-5", "0.0"};

  // Memory-backed when the system has it: thousands of small files are written.
  std::error_code shm;
  // The error_code overload returns false where the folder does not exist and does not throw, so
  // the choice falls to the temporary folder there.
  const fs::path path = fs::is_directory("/dev/shm", shm)
                            ? fs::path("/dev/shm") / ("tolvane_dxf_fuzz_" + std::to_string(::getpid()))
                            : tempPath("fuzz.dxf");
  int reads = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(next(4));
    // One to four edits are applied on top of each other. A truncation can leave nothing, and the
    // loop then ends, because the byte flips need at least one byte to index.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      switch (next(5)) {
        case 0:  // truncation
          // The new length is below the old one, so this cuts at least one byte, and possibly all.
          text.resize(next(text.size()));
          break;
        case 1:  // byte flips
          for (int k = 0; k < 4; ++k) text[next(text.size())] ^= static_cast<char>(1 << next(8));
          break;
        case 2: {  // swap two whole lines (codes with values, or codes with codes)
          std::vector<size_t> starts = lineStarts(text);
          std::vector<std::string> lines;
          for (size_t i = 0; i < starts.size(); ++i) {
            // A piece runs up to the start of the next line and so keeps its own line break.
            // Joining the pieces again gives back the same text apart from the two that were
            // swapped.
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
            lines.push_back(text.substr(starts[i], end - starts[i]));
          }
          const size_t a = next(lines.size()), b = next(lines.size());
          std::swap(lines[a], lines[b]);
          text.clear();
          for (const std::string& l : lines) text += l;
          break;
        }
        case 3: {  // replace one line by a token
          std::vector<size_t> starts = lineStarts(text);
          const size_t i = next(starts.size());
          const size_t end = text.find('\n', starts[i]);
          // The line break is left in place, so the number of lines stays the same and the pairs
          // after it remain in step.
          text.replace(starts[i], end == std::string::npos ? std::string::npos : end - starts[i],
                       kTokens[next(sizeof(kTokens) / sizeof(kTokens[0]))]);
          break;
        }
        default: {  // delete a line, shifting codes and values out of step
          std::vector<size_t> starts = lineStarts(text);
          const size_t i = next(starts.size());
          const size_t end = text.find('\n', starts[i]);
          // Here the + 1 removes the line break too. From this point on, values are read as codes
          // and codes as values.
          text.erase(starts[i], end == std::string::npos ? std::string::npos : end - starts[i] + 1);
          break;
        }
      }
    }
    {
      // The inner block closes the stream, so the whole text is on disk before the reader opens
      // it. The file is cut to length 0 first, or the tail of a longer text from the last round
      // would remain.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    CDxfReader reader(true);
    // Damage to the contents is no reason to return false: the file exists and can be opened. What
    // was wrong shows in the messages.
    REQUIRE(reader.ReadFile(path.string()));
    ++reads;
    std::vector<CPolyline> open, closed;
    for (const DxfLayer& layer : reader.layers) {
      for (const CPolyline& p : layer.polylines) {
        // Twenty arcs at the cap of 20,000 points each make 400,000, a loose ceiling for a drawing
        // this small that still catches a count gone out of hand.
        CHECK(p.Size() <= 20 * 20000);
        open.push_back(p);
      }
    }
    // Its result is not checked. The call is here because chaining has to cope with whatever
    // shapes the damaged text produced.
    chainPolylines(open, closed, 0.001);
  }
  std::error_code ec;
  fs::remove(path, ec);
  CHECK(reads == 3000);
}

namespace {

// An entity's pairs followed by its extrusion direction.
Pairs withNormal(Pairs body, const std::string& nx, const std::string& ny, const std::string& nz) {
  // The groups are added at the end and so belong to the last entity of the body. That suits a
  // single entity; for a POLYLINE followed by its vertices they would land on the SEQEND.
  body.push_back({"210", nx});
  body.push_back({"220", ny});
  body.push_back({"230", nz});
  return body;
}

// The REQUIRE makes sure there is exactly one polyline before it is taken, so an empty list fails
// the test and is not read out of bounds. The result is a copy and outlives a temporary reader.
CPolyline onlyPolyline(const CDxfReader& reader) {
  const std::vector<CPolyline> p = allPolylines(reader);
  REQUIRE(p.size() == 1);
  return p[0];
}

}  // namespace

TEST_CASE("DXF curves in their own coordinate system and their wrap-around") {
  QuietLog quiet;
  SUBCASE("an ELLIPSE whose end parameter is below its start wraps by a turn") {
    // A circle-shaped ellipse from 350 to 10 degrees: 20 degrees through 0.
    const double start = 6.28318530718 * 350 / 360, end = 6.28318530718 * 10 / 360;
    const CPolyline p = onlyPolyline(readText(entities(
        {{"0", "ELLIPSE"}, {"10", "0"}, {"20", "0"}, {"30", "0"}, {"11", "10"}, {"21", "0"},
         {"40", "1"}, {"41", std::to_string(start)}, {"42", std::to_string(end)}})));
    // The end is raised by a turn, to 370 degrees, for a sweep of 20. At radius 10 that is 17.5
    // chords, so 18 chords and 19 points.
    REQUIRE(p.Size() == curvePoints(6.28318530718 / 18, 10));
    CHECK(p.First().y < 0);
    CHECK(p.Last().y > 0);
    for (const Point& q : p.m_points) CHECK(q.x > 9.8);
  }
  SUBCASE("a mirrored extrusion (0, 0, -1) places every entity mirrored in x") {
    const Pairs circle = {{"0", "CIRCLE"}, {"10", "10"}, {"20", "0"}, {"30", "2"}, {"40", "1"}};
    const Pairs arc = {{"0", "ARC"}, {"10", "10"}, {"20", "0"}, {"30", "0"},
                       {"40", "1"}, {"50", "0"}, {"51", "90"}};
    // Centre and major axis in world coordinates; the normal turns the minor axis.
    const Pairs ellipse = {{"0", "ELLIPSE"}, {"10", "10"}, {"20", "0"}, {"30", "0"},
                           {"11", "2"},      {"21", "0"},  {"40", "0.5"}, {"41", "0"},
                           {"42", "1.5707963267948966"}};
    const Pairs lwpolyline = {{"0", "LWPOLYLINE"}, {"100", "AcDbPolyline"}, {"90", "2"},
                              {"70", "0"},         {"38", "3"},             {"10", "1"},
                              {"20", "1"},         {"10", "2"},             {"20", "1"}};
    // The normal stands among the POLYLINE's own groups here, ahead of the vertices, which is why
    // this body does not go through withNormal.
    const Pairs polyline = {{"0", "POLYLINE"}, {"66", "1"},  {"10", "0"},  {"20", "0"},
                            {"30", "3"},       {"70", "0"},  {"210", "0"}, {"220", "0"},
                            {"230", "-1"},     {"0", "VERTEX"}, {"10", "1"}, {"20", "1"},
                            {"0", "VERTEX"},   {"10", "2"},  {"20", "1"},  {"0", "SEQEND"}};
    struct Case {
      const char* name;
      Pairs body;
      std::vector<Point> expected;  // points the polyline must hold, in order
    };
    // The axes for the normal (0, 0, -1) are (-1, 0, 0) and (0, 1, 0), so (x, y, z) becomes (-x,
    // y, -z). The circle starts at (11, 0, 2) in its own system, hence (-11, 0, -2); the elevation
    // 3 of the polylines becomes -3.
    const Case cases[] = {
        {"circle", withNormal(circle, "0", "0", "-1"), {{-11, 0, -2}}},
        {"arc", withNormal(arc, "0", "0", "-1"), {{-11, 0, 0}, {-10, 1, 0}}},
        {"ellipse", withNormal(ellipse, "0", "0", "-1"), {{12, 0, 0}, {10, -1, 0}}},
        {"lwpolyline", withNormal(lwpolyline, "0", "0", "-1"), {{-1, 1, -3}, {-2, 1, -3}}},
        {"polyline", polyline, {{-1, 1, -3}, {-2, 1, -3}}},
    };
    for (const Case& c : cases) {
      CAPTURE(c.name);
      const CDxfReader reader = readText(entities(c.body));
      CHECK(reader.errors.empty());
      const CPolyline p = onlyPolyline(reader);
      // With a single expected point, as for the circle, front and back are the same, so these two
      // checks also demand that the circle closes.
      CHECK(p.First().Distance(c.expected.front()) < 1e-9);
      CHECK(p.Last().Distance(c.expected.back()) < 1e-9);
      if (std::string(c.name) != "ellipse")
        for (const Point& q : p.m_points) CHECK(q.x < 0.5);
    }
  }
  SUBCASE("an extrusion of (0, 0, 1) or of no length changes nothing") {
    const Pairs circle = {{"0", "CIRCLE"}, {"10", "5"}, {"20", "5"}, {"30", "2"}, {"40", "10"}};
    const CPolyline plain = onlyPolyline(readText(entities(circle)));
    // A normal of (0, 0, 0) has no direction to build axes from and is taken as the usual one. The
    // points have to match exactly, so no needless rotation may add rounding.
    for (const auto& nz : {"1", "0"}) {
      const CPolyline given = onlyPolyline(readText(entities(withNormal(circle, "0", "0", nz))));
      REQUIRE(given.Size() == plain.Size());
      for (int i = 0; i < plain.Size(); ++i) CHECK(given[i].IsExactlyEqual(plain[i]));
    }
  }
  SUBCASE("a tilted extrusion uses the arbitrary axis algorithm") {
    // Normal (1, 0, 0): the entity's x axis is world y, its y axis world z.
    const CPolyline p = onlyPolyline(readText(entities(withNormal(
        {{"0", "CIRCLE"}, {"10", "0"}, {"20", "0"}, {"30", "4"}, {"40", "1"}}, "1", "0", "0"))));
    // The centre's z of 4 is measured along the normal and becomes x = 4. One radius along the
    // entity's x axis then gives y = 1.
    CHECK(p.First().Distance(Point(4, 1, 0)) < 1e-9);
    for (const Point& q : p.m_points) CHECK(q.x == doctest::Approx(4));
  }
  SUBCASE("the elevation of an LWPOLYLINE is its z") {
    const CPolyline p = onlyPolyline(readText(entities(
        {{"0", "LWPOLYLINE"}, {"100", "AcDbPolyline"}, {"90", "2"}, {"38", "1.5"}, {"10", "0"},
         {"20", "0"}, {"42", "1"}, {"10", "2"}, {"20", "0"}})));
    CHECK(p.Size() > 2);
    // Group 38 has to reach the points of the bulge as well as the two vertices, so more than two
    // points are asked for first.
    for (const Point& q : p.m_points) CHECK(q.z == 1.5);
  }
  SUBCASE("a missing optional z is no error; an error names its entity's own line") {
    const Pairs noZ[] = {
        {{"0", "CIRCLE"}, {"10", "1"}, {"20", "1"}, {"40", "1"}},
        {{"0", "ARC"}, {"10", "1"}, {"20", "1"}, {"40", "1"}, {"50", "0"}, {"51", "90"}},
        {{"0", "ELLIPSE"}, {"10", "1"}, {"20", "1"}, {"11", "2"}, {"21", "0"}, {"40", "0.5"},
         {"41", "0"}, {"42", "1"}},
    };
    for (const Pairs& body : noZ) {
      CAPTURE(body[0].second);
      // The POINT after the entity would have its group 30 taken for the missing z if the reader
      // looked too far ahead.
      Pairs two = body;
      two.push_back({"0", "POINT"});
      two.push_back({"10", "0"});
      two.push_back({"20", "0"});
      two.push_back({"30", "0"});
      const CDxfReader reader = readText(entities(two));
      CHECK(reader.errors.empty());
      CHECK(onlyPolyline(reader).Size() >= 3);
    }
    // SECTION(1) ENTITIES(3) LINE(5) ... CIRCLE(15) 10(17) 20(19) 30(21), POINT(23).
    const CDxfReader reader = readText(entities({{"0", "LINE"}, {"10", "0"}, {"20", "0"},
                                                 {"11", "1"}, {"21", "1"}, {"0", "CIRCLE"},
                                                 {"10", "0"}, {"20", "0"}, {"30", "0"},
                                                 {"0", "POINT"}, {"10", "0"}, {"20", "0"},
                                                 {"30", "0"}}));
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "LINE 15: Circle error");
  }
  SUBCASE("a binary drawing is refused with the reason") {
    // Both pieces are given with their lengths because the text holds zero bytes, at which a plain
    // literal would end. The length leaves out the literal's own final zero.
    std::string binary("Made By Us Binary DXF\r\n\x1a", 24);
    binary += std::string("\0\0\0SECTION\0\x02\0ENTITIES\0", 22);
    const CDxfReader reader = readText(binary);
    CHECK(reader.layers.empty());
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "Binary DXF is not supported");
  }
}

TEST_CASE("DXF work bounds: hostile curves finish with a bounded result") {
  QuietLog quiet;
  const auto arc = [](const std::string& r, const std::string& a0, const std::string& a1) {
    return Pairs{{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"40", r}, {"50", a0}, {"51", a1}};
  };
  SUBCASE("an ARC many turns long sweeps one turn; ordinary arcs are unchanged") {
    const int oneTurn = curvePoints(6.28318530718, 10);
    struct Case {
      const char* a0;
      const char* a1;
      int points;
      double endAngle;  // degrees
    };
    // A sweep of more than a turn is reduced by whole turns: 30 to 400 is 370 degrees and leaves
    // 10, ending at 40. A whole number of turns leaves one full turn and not none. From 400, which
    // is 40, to 10 the arc runs on to 370, a sweep of 330.
    const Case cases[] = {
        {"0", "7200", oneTurn, 0},    // twenty turns: one
        {"30", "400", curvePoints(6.28318530718 / 36, 10), 40},  // 370 degrees: 10
        {"400", "10", oneTurn * 330 / 360 + 1, 10},  // from 40 counter-clockwise to 10
        {"0", "360", oneTurn, 360},   // a whole turn stays one
        {"10", "100", curvePoints(6.28318530718 / 4, 10), 100},  // ordinary
    };
    for (const Case& c : cases) {
      CAPTURE(c.a0);
      CAPTURE(c.a1);
      const CPolyline p = onlyPolyline(readText(entities(arc("10", c.a0, c.a1))));
      CHECK(std::abs(p.Size() - c.points) <= 1);
      const double a = c.endAngle * 3.141592653589793 / 180;
      CHECK(p.Last().Distance(Point(10 * std::cos(a), 10 * std::sin(a), 0)) < 1e-6);
    }
  }
  SUBCASE("a drawing that needs too many curve points is refused whole, naming the limit") {
    // 2,000 arcs of a huge radius, each 20,000 points: 40 million in all.
    Pairs body = {{"0", "LINE"}, {"10", "0"}, {"20", "0"}, {"11", "1"}, {"21", "1"}};
    for (int i = 0; i < 2000; ++i) {
      const Pairs one = arc("1e6", "0", "36000");
      body.insert(body.end(), one.begin(), one.end());
    }
    const CDxfReader reader = readText(entities(body));
    CHECK(reader.layers.empty());
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]).find("more than 5000000 curve points") != std::string::npos);
  }
  SUBCASE("a plate of 52,000 R1 holes is read whole: only points beyond 128 an entity are charged") {
    // Charged 200 points a hole up front, 26,000 holes were refused; charged
    // every point kept (101 a hole), 50,000.
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    // A grid with 229 holes to a column at a spacing of 3, so holes of radius 1 do not touch. At
    // 101 points each they make 5.25 million points, above the limit of 5,000,000 if all were
    // charged, but each hole is below the 128 that are free.
    for (int k = 0; k < 52000; ++k)
      text += "0\nCIRCLE\n8\n0\n10\n" + std::to_string(3 + (k / 229) * 3) + "\n20\n" +
              std::to_string(3 + (k % 229) * 3) + "\n40\n1.0\n";
    text += "0\nENDSEC\n0\nEOF\n";
    const CDxfReader reader = readText(text);
    CHECK(reader.errors.empty());
    const std::vector<CPolyline> read = allPolylines(reader);
    REQUIRE(read.size() == 52000);
    CHECK(read[0].Size() == curvePoints(6.28318530718, 1));
  }
  SUBCASE("identical long arcs are pruned, comparing them in about linear time") {
    Pairs body;
    // 200 arcs of 20,000 points make 4 million, which stays under the limit for a whole drawing,
    // so all of them are read and reach the chaining.
    for (int i = 0; i < 200; ++i) {
      const Pairs one = arc("1e6", "0", "36000");
      body.insert(body.end(), one.begin(), one.end());
    }
    const CDxfReader reader = readText(entities(body));
    CHECK(reader.errors.empty());
    std::vector<CPolyline> open = allPolylines(reader), closed;
    REQUIRE(open.size() == 200);
    CHECK(open[0].Size() == 20000);
    // Each arc is a full turn, so its ends meet and the first becomes the closed outline. The
    // other 199 are copies and are dropped; neither list may keep them.
    chainPolylines(open, closed, 0.001);
    // The first arc clears every later copy.
    CHECK(open.empty());
    CHECK(closed.size() == 1);
  }
  SUBCASE("SPLINE degree and knot order") {
    // A clamped spline of the given degree through degree + 1 control points.
    const auto spline = [](int degree, bool sorted) {
      // 2 × degree + 2 knots: the first half 0 and the second half 1. With sorted false the halves
      // are exchanged, so the knots descend while all the counts remain right, and the order alone
      // is at fault.
      Pairs body = {{"0", "SPLINE"}, {"100", "AcDbSpline"}, {"70", "8"},
                    {"71", std::to_string(degree)}, {"72", std::to_string(2 * degree + 2)},
                    {"73", std::to_string(degree + 1)}, {"74", "0"}};
      for (int i = 0; i < 2 * degree + 2; ++i)
        body.push_back({"40", (i <= degree) == sorted ? "0" : "1"});
      for (int i = 0; i <= degree; ++i) {
        body.push_back({"10", std::to_string(i)});
        body.push_back({"20", std::to_string(i % 2)});
      }
      return body;
    };
    const CDxfReader ten = readText(entities(spline(10, true)));
    CHECK(ten.errors.empty());
    CHECK(onlyPolyline(ten).First().IsExactlyEqual(Point(0, 0, 0)));
    // The last control point is (10, 0), since y is the remainder of i by 2 and 10 is even.
    CHECK(onlyPolyline(ten).Last().IsExactlyEqual(Point(10, 0, 0)));
    const CDxfReader eleven = readText(entities(spline(11, true)));
    CHECK(allPolylines(eleven).empty());
    REQUIRE(eleven.errors.size() == 1);
    CHECK(toUtf8(eleven.errors[0]) == "LINE 5: SPLINE degree 11 is above 10, which is not supported");
    const CDxfReader huge = readText(entities(spline(400, true)));
    CHECK(allPolylines(huge).empty());
    CHECK(huge.errors.size() == 1);
    const CDxfReader unsorted = readText(entities(spline(3, false)));
    CHECK(allPolylines(unsorted).empty());
    REQUIRE(unsorted.errors.size() == 1);
    CHECK(toUtf8(unsorted.errors[0]) == "LINE 5: SPLINE knots are not in ascending order");
  }
  SUBCASE("SPLINE weights of either sign or 0, far control points and no tolerance finish") {
    // A quadratic arch over (0, 0)..(10, 0) through (5, 10), its weights as given.
    const auto arch = [](const std::vector<std::string>& weights, const std::string& far = "5") {
      Pairs body = {{"0", "SPLINE"}, {"100", "AcDbSpline"}, {"70", "8"}, {"71", "2"},
                    {"72", "6"},     {"73", "3"},           {"74", "0"}};
      for (const char* k : {"0", "0", "0", "1", "1", "1"}) body.push_back({"40", k});
      for (const auto& [x, y] : std::vector<std::pair<std::string, std::string>>{{"0", "0"}, {far, "10"}, {"10", "0"}}) {
        body.push_back({"10", x});
        body.push_back({"20", y});
      }
      for (const std::string& w : weights) body.push_back({"41", w});
      return body;
    };
    struct Case {
      std::vector<std::string> weights;
      std::string far;
      double tolerance;
    };
    // With the weights 1, -1, 1 the divisor of the curve is (1 - 2t)², which is 0 halfway; with 0,
    // 1, 1 it is 0 at the start. Common factors cancel, so -1, -2, -1 draws a plain arch. The last
    // two rows take away the tolerance that would tell the subdivision when to stop.
    const Case cases[] = {
        {{"1", "0", "1"}, "5", 0.001},      // a straight line
        {{"1", "-1", "1"}, "5", 0.001},     // runs out to infinity and back
        {{"0", "1", "1"}, "5", 0.001},      // starts at infinity
        {{"-1", "-2", "-1"}, "5", 0.001},   // the same curve as 1 2 1
        {{"1", "1e-300", "1"}, "1e300", 0.001},
        {{"1", "1", "1"}, "1e300", 0.001},
        {{"1", "1", "1"}, "5", 0},
        {{"1", "1", "1"}, "5", -1},
    };
    for (const Case& c : cases) {
      CAPTURE(c.weights[0] + " " + c.weights[1] + " " + c.weights[2]);
      CAPTURE(c.far);
      CAPTURE(c.tolerance);
      CDxfReader reader(true);
      // Set before ReadFile because the curve is flattened while the file is read; afterwards it
      // would change nothing.
      reader.tolerance = c.tolerance;
      TempFile file(entities(arch(c.weights, c.far)));
      REQUIRE(reader.ReadFile(file.path.string()));
      size_t points = 0;
      for (const CPolyline& p : allPolylines(reader)) {
        points += static_cast<size_t>(p.Size());
        // Points at infinity have to be left out, not stored: a single one would spoil the bounds
        // and distances worked out later.
        for (const Point& q : p.m_points) CHECK((std::isfinite(q.x) && std::isfinite(q.y)));
      }
      // A little more than the cap of 20,000 points for one curve. No shape is demanded for these
      // splines, only that the result stays finite and small.
      CHECK(points < 25000);
    }
  }
}

TEST_CASE("a DXF number with characters after it leaves its entity out, named with its line") {
  QuietLog quiet;
  SUBCASE("the shared drawing of two LINEs with decimal commas (dxf_decimal_comma.dxf)") {
    CDxfReader reader(true);
    REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/dxf_decimal_comma.dxf"));
    CHECK(allPolylines(reader).empty());
    REQUIRE(reader.errors.size() == 2);
    CHECK(toUtf8(reader.errors[0]) == "LINE 5: LINE left out: its value \"0,5\" on line 10 (group 10) is not a number");
    CHECK(toUtf8(reader.errors[1]) == "LINE 21: LINE left out: its value \"12,5\" on line 26 (group 10) is not a number");
  }
  // Each entity holds one faulty number (the pair at `bad`); a LINE after it
  // is still read. Entity pairs start on line 5.
  const struct {
    const char* kind;
    Pairs body;
    size_t bad;
    // Empty for a group of the entity itself. A faulty vertex makes the whole POLYLINE be left
    // out, so the message names the POLYLINE with its own line and adds here where the value was
    // found.
    const char* where;  // after the group code
  } cases[] = {
      {"LINE", {{"0", "LINE"}, {"10", "0,5"}, {"20", "0"}, {"11", "1"}, {"21", "1"}}, 1, ""},
      {"LINE", {{"0", "LINE"}, {"10", "0"}, {"20", "0"}, {"11", "12.5mm"}, {"21", "1"}}, 3, ""},
      {"LINE", {{"0", "LINE"}, {"10", "0"}, {"20", "0"}, {"11", "1"}, {"21", ""}}, 4, ""},
      {"POINT", {{"0", "POINT"}, {"10", "1"}, {"20", "2"}, {"30", "3 4"}}, 3, ""},
      {"CIRCLE", {{"0", "CIRCLE"}, {"10", "1"}, {"20", "2"}, {"40", "12,5"}}, 3, ""},
      {"ARC", {{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"40", "5"}, {"50", "0"}, {"51", "90,5"}}, 5, ""},
      {"ARC", {{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"40", "5"}, {"50", "0,5"}, {"51", "90"}}, 4, ""},
      {"ARC",
       {{"0", "ARC"}, {"10", "0"}, {"20", "0"}, {"40", "5"}, {"50", "0"}, {"51", "90"}, {"210", "0"}, {"220", "0"},
        {"230", "1,0"}},
       8, ""},
      {"LWPOLYLINE",
       {{"0", "LWPOLYLINE"}, {"90", "2"}, {"38", "2,5"}, {"10", "0"}, {"20", "0"}, {"10", "5"}, {"20", "0"}}, 2, ""},
      {"ELLIPSE",
       {{"0", "ELLIPSE"}, {"10", "0"}, {"20", "0"}, {"11", "5"}, {"21", "0"}, {"40", "0,5"}, {"41", "0"}, {"42", "6.3"}},
       5, ""},
      {"LWPOLYLINE",
       {{"0", "LWPOLYLINE"}, {"90", "2"}, {"70", "1,0"}, {"10", "0"}, {"20", "0"}, {"10", "5"}, {"20", "0"}}, 2, ""},
      {"LWPOLYLINE",
       {{"0", "LWPOLYLINE"}, {"90", "2"}, {"10", "0"}, {"20", "0"}, {"42", "0,5"}, {"10", "5"}, {"20", "0"}}, 4, ""},
      {"POLYLINE",
       {{"0", "POLYLINE"}, {"66", "1"}, {"70", "0"}, {"0", "VERTEX"}, {"10", "0"}, {"20", "0"}, {"0", "VERTEX"},
        {"10", "2,5"}, {"20", "0"}, {"0", "SEQEND"}},
       7, " of a VERTEX"},
      {"SPLINE",
       {{"0", "SPLINE"}, {"71", "1"}, {"72", "4"}, {"73", "2"}, {"40", "0"}, {"40", "0"}, {"40", "1,0"}, {"40", "1"},
        {"10", "0"}, {"20", "0"}, {"10", "1"}, {"20", "1"}}, 6, ""},
  };
  // Each faulty value as written in the case, then in place of it every way
  // of writing what is no finite number.
  const char* const noNumbers[] = {"nan", "NaN", "+nan", "-nan", "nan(1)", "inf", "-inf", "+inf", "INF",
                                   "infinity", "-Infinity", "1e999", "-1e999", "1e+999", "9e308", "+-5",
                                   "-+5", "++5", "--5"};
  // This loop stands outside the SUBCASEs, so it runs again on each pass that doctest makes
  // through the test case.
  for (const auto& c : cases) {
    std::vector<std::string> values = {c.body[c.bad].second};
    values.insert(values.end(), std::begin(noNumbers), std::end(noNumbers));
    for (const std::string& value : values) {
      CAPTURE(c.kind);
      CAPTURE(value);
      Pairs body = c.body;
      body[c.bad].second = value;
      // A correct LINE from (7, 8) to (9, 10). It has to be the one polyline that is left, which
      // shows that leaving out an entity stops at its end.
      body.insert(body.end(), {{"0", "LINE"}, {"10", "7"}, {"20", "8"}, {"11", "9"}, {"21", "10"}});
      const CDxfReader reader = readText(entities(body));
      const std::vector<CPolyline> read = allPolylines(reader);
      REQUIRE(read.size() == 1);
      CHECK(read[0].m_points.front().IsExactlyEqual(Point(7, 8, 0)));
      for (const DxfLayer& layer : reader.layers) CHECK(layer.points.empty());
      REQUIRE(reader.errors.size() == 1);
      // The pairs before the body take lines 1 to 4; the faulty value is on
      // the second line of its pair.
      CHECK(toUtf8(reader.errors[0]) == "LINE 5: " + std::string(c.kind) + " left out: its value \"" + value +
                                            "\" on line " + std::to_string(2 * c.bad + 6) + " (group " +
                                            c.body[c.bad].first + c.where + ") is not a number");
    }
  }
  SUBCASE("values that are text stay as they are, and numbers in every form the format allows are read") {
    // A comma in the layer name and nan in extended data are text and must not be checked as
    // numbers. The POINT has no group 8 and so goes to the unnamed layer, the second of the two.
    const CDxfReader reader = readText(entities({{"0", "LINE"}, {"8", "0,5"}, {"10", "+1e1"}, {"20", "-.5"},
                                                 {"11", "1E2"}, {"21", "2."}, {"1001", "APP"}, {"1000", "1,5"},
                                                 {"0", "POINT"}, {"10", "1e-999"}, {"20", "+0"}, {"30", "-0.0e+0"},
                                                 {"1000", "nan"}}));
    CHECK(reader.errors.empty());
    const DxfLayer* layer = findLayer(reader, "0,5");
    REQUIRE(layer);
    REQUIRE(layer->polylines.size() == 1);
    CHECK(layer->polylines[0].m_points[0].IsExactlyEqual(Point(10, -0.5, 0)));
    CHECK(layer->polylines[0].m_points[1].IsExactlyEqual(Point(100, 2, 0)));
    REQUIRE(reader.layers.size() == 2);
    CHECK(reader.layers[1].points.size() == 1);
  }
  SUBCASE("the shared drawing of $MEASUREMENT 2 (dxf_measurement_2_read_as_inch.dxf)") {
    CDxfReader reader(true);
    REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/dxf_measurement_2_read_as_inch.dxf"));
    // The value 2 says neither inches nor metric. Taking it as either would scale the drawing
    // silently, so the units stay unknown, and the coordinates are kept as written.
    CHECK_FALSE(reader.UnitsKnown());  // the import asks for the units
    CHECK_FALSE(reader.IsMetric());
    const std::vector<CPolyline> read = allPolylines(reader);
    REQUIRE(read.size() == 1);
    CHECK(read[0].m_points[1].IsExactlyEqual(Point(3, 4, 0)));
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) ==
          "LINE 5: $MEASUREMENT not read: its value \"2\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)");
  }
  SUBCASE("the shared drawing of $MEASUREMENT 0.5 (dxf_measurement_0.5.dxf)") {
    CDxfReader reader(true);
    REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/dxf_measurement_0.5.dxf"));
    CHECK_FALSE(reader.UnitsKnown());  // the import asks for the units
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) ==
          "LINE 5: $MEASUREMENT not read: its value \"0.5\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)");
  }
  SUBCASE("the shared drawings of a LINE starting at \"inf\" or \"nan\" (dxf_line_start_*.dxf)") {
    for (const char* value : {"inf", "nan"}) {
      CAPTURE(value);
      CDxfReader reader(true);
      REQUIRE(reader.ReadFile(std::string(TV_TEST_DATA_DIR) + "/dxf/dxf_line_start_" + value + ".dxf"));
      const std::vector<CPolyline> read = allPolylines(reader);
      REQUIRE(read.size() == 1);
      CHECK(read[0].m_points[0].IsExactlyEqual(Point(1, 2, 0)));
      CHECK(read[0].m_points[1].IsExactlyEqual(Point(3, 4, 0)));
      REQUIRE(reader.errors.size() == 1);
      CHECK(toUtf8(reader.errors[0]) == "LINE 15: LINE left out: its value \"" + std::string(value) +
                                            "\" on line 20 (group 10) is not a number");
    }
  }
  SUBCASE("inside a block the same entity is left out of the block and named") {
    const CDxfReader reader =
        readText(dxfText({{"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "BLOCK"}, {"2", "B"}, {"10", "0"}, {"20", "0"},
                          {"0", "CIRCLE"}, {"10", "0"}, {"20", "0"}, {"40", "1e999"}, {"0", "LINE"}, {"10", "0"},
                          {"20", "0"}, {"11", "1"}, {"21", "1"}, {"0", "ENDBLK"}, {"0", "ENDSEC"}, {"0", "EOF"}}));
    REQUIRE(reader.blocks.size() == 1);
    CHECK(reader.blocks[0].polylines.size() == 1);
    REQUIRE(reader.errors.size() == 1);
    CHECK(toUtf8(reader.errors[0]) == "LINE 13: CIRCLE left out: its value \"1e999\" on line 20 (group 40) is not a number");
  }
  SUBCASE("a header variable or a layer's state that is not a number, or a $MEASUREMENT other than 0 or 1, is "
          "named, and not read") {
    struct {
      const char* name;
      Pairs header;  // HEADER section groups
      Pairs layer;   // LAYER table entry groups after its name
      // True in the first row alone: an $INSUNITS that cannot be read is treated as absent, and a
      // valid $MEASUREMENT then decides. Elsewhere nothing usable is left.
      bool unitsKnown;
      const char* error;
    } const states[] = {
        {"$INSUNITS nan, $MEASUREMENT 1", {{"9", "$INSUNITS"}, {"70", "nan"}, {"9", "$MEASUREMENT"}, {"70", "1"}},
         {}, true, "LINE 5: $INSUNITS not read: its value \"nan\" on line 8 (group 70) is not a number"},
        {"$INSUNITS +-4", {{"9", "$INSUNITS"}, {"70", "+-4"}}, {}, false,
         "LINE 5: $INSUNITS not read: its value \"+-4\" on line 8 (group 70) is not a number"},
        {"$MEASUREMENT inf", {{"9", "$MEASUREMENT"}, {"70", "inf"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"inf\" on line 8 (group 70) is not a number"},
        {"$MEASUREMENT 2", {{"9", "$MEASUREMENT"}, {"70", "2"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"2\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"$MEASUREMENT -1", {{"9", "$MEASUREMENT"}, {"70", "-1"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"-1\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"$MEASUREMENT 1e12", {{"9", "$MEASUREMENT"}, {"70", "1e12"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"1e12\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"$MEASUREMENT 0.5", {{"9", "$MEASUREMENT"}, {"70", "0.5"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"0.5\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"$MEASUREMENT 1.5", {{"9", "$MEASUREMENT"}, {"70", "1.5"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"1.5\" on line 8 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"$MEASUREMENT 1 under group 280", {{"9", "$MEASUREMENT"}, {"280", "1"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"1\" on line 8 (group 280) is not under group 70"},
        {"$MEASUREMENT 0 under group 71", {{"9", "$MEASUREMENT"}, {"71", "0"}}, {}, false,
         "LINE 5: $MEASUREMENT not read: its value \"0\" on line 8 (group 71) is not under group 70"},
        {"$INSUNITS 0, $MEASUREMENT 2", {{"9", "$INSUNITS"}, {"70", "0"}, {"9", "$MEASUREMENT"}, {"70", "2"}}, {}, false,
         "LINE 9: $MEASUREMENT not read: its value \"2\" on line 12 (group 70) is neither 0 (inches) nor 1 (metric)"},
        {"frozen flag 1e999", {}, {{"70", "1e999"}, {"62", "7"}}, false,
         "LINE 23: The layer \"L\" is read as on and thawed: its value \"1e999\" on line 28 (group 70) is not a number"},
        {"colour -nan", {}, {{"70", "0"}, {"62", "-nan"}}, false,
         "LINE 23: The layer \"L\" is read as on and thawed: its value \"-nan\" on line 30 (group 62) is not a number"},
    };
    for (const auto& state : states) {
      CAPTURE(state.name);
      Pairs all = {{"0", "SECTION"}, {"2", "HEADER"}};
      all.insert(all.end(), state.header.begin(), state.header.end());
      while (all.size() < 6) all.push_back({"999", "padding"});  // the tables start on line 15
      all.insert(all.end(), {{"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "TABLES"}, {"0", "TABLE"}, {"2", "LAYER"},
                             {"0", "LAYER"}, {"2", "L"}});
      all.insert(all.end(), state.layer.begin(), state.layer.end());
      all.insert(all.end(), {{"0", "ENDTAB"}, {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "LINE"},
                             {"8", "L"}, {"10", "0"}, {"20", "0"}, {"11", "1"}, {"21", "1"}, {"0", "ENDSEC"},
                             {"0", "EOF"}});
      const CDxfReader reader = readText(dxfText(all));
      // A state that cannot be read must not hide anything: the layer counts as on and thawed, so
      // its LINE is still there in each row, and the one message tells what was passed over.
      CHECK(reader.UnitsKnown() == state.unitsKnown);
      CHECK(allPolylines(reader).size() == 1);  // the layer is shown
      REQUIRE(reader.errors.size() == 1);
      CHECK(toUtf8(reader.errors[0]) == state.error);
    }
  }
}
