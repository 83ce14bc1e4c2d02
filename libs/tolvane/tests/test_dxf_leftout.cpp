// What a CAD program does not show as outlines is left out of a DXF drawing and
// named in the notes after opening: polygon and polyface meshes, entities on
// layers that are off or frozen, and every kind of entity that is not read
// (hatches, solids, text, dimensions, 3-D faces, ... and names never seen). A
// POLYLINE is drawn on its own layer, whatever its vertices name.
#include <doctest/doctest.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DrawingFixtures.h"
#include "TestScratch.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/DxfReader.h"
#include "tv/Box.h"
#include "tv/str.h"

namespace {

// The build passes the data folder in as the macro TV_TEST_DATA_DIR, a string literal. The slash
// at the end lets a test append a bare file name to reach a shared drawing.
const std::string kData = std::string(TV_TEST_DATA_DIR) + "/dxf/";

// Turns the process-wide spdlog level off for one test and puts back what was there. The member
// initialiser reads the old level before the constructor body changes it, and the destructor also
// runs when a failed REQUIRE throws, so a failing test does not silence the ones after it.
struct QuietLog {
  spdlog::level::level_enum previous = spdlog::get_level();
  QuietLog() { spdlog::set_level(spdlog::level::off); }
  ~QuietLog() { spdlog::set_level(previous); }
};

// REQUIRE throws when the file cannot be read, so a caller gets back a reader that has read its
// file. The argument true asks for curves as polylines, which is why the circles in these tests
// can be counted and measured through polylines().
CDxfReader readPath(const std::string& path) {
  CDxfReader reader(true);
  REQUIRE(reader.ReadFile(path));
  return reader;
}

// The unnamed stream is destroyed at the end of its own statement, which flushes and closes the
// file before readPath opens it; a named stream could still hold the text in its buffer. A second
// call with the same folder overwrites d.dxf.
CDxfReader readText(const TempDir& dir, const std::string& text) {
  const std::string path = (dir.path / "d.dxf").string();
  std::ofstream(path, std::ios::binary) << text;
  return readPath(path);
}

// Keeps the reader's messages in their order, so a test can compare the whole list with == and
// fails on a missing, an extra or a reordered note alike.
std::vector<std::string> notes(const CDxfReader& reader) {
  std::vector<std::string> out;
  for (const std::wstring& e : reader.errors) out.push_back(toUtf8(e));
  return out;
}

std::vector<CPolyline> polylines(const CDxfReader& reader) { return drawing::polylinesOf(reader); }

// Wraps the given parts in a drawing whose header says millimetres ($INSUNITS 4). The first
// argument goes in front of ENTITIES as written, so it must hold whole sections, from SECTION to
// ENDSEC, or be empty; a BLOCKS section will do as well. The second must end on a line break,
// since each group is two lines and a lost break would shift the pairs after it.
std::string dxfText(const std::string& tables, const std::string& entities) {
  return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n" + tables + "0\nSECTION\n2\nENTITIES\n" + entities +
         "0\nENDSEC\n0\nEOF\n";
}

std::string circle(double x, const std::string& layer) {
  return "0\nCIRCLE\n8\n" + layer + "\n10\n" + std::to_string(x) + "\n20\n0\n40\n5\n";
}

// A layer table: each layer with its flags (70) and colour (62).
struct LayerRow {
  const char* name;
  // Bit 1 freezes the layer and hides it; bit 4 locks it, and a locked layer is still shown.
  int flags;
  // A negative number means the layer is off, its size being the colour the layer has when on: -1
  // is an off layer of colour 1.
  int colour;
};
// The group 70 at the head of the table is the number of entries, while the group 70 inside an
// entry holds that layer's flags. The same code means two things, depending on the record it
// stands in.
std::string layerTable(const std::vector<LayerRow>& rows) {
  std::string s = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n" + std::to_string(rows.size()) + "\n";
  for (const LayerRow& r : rows)
    s += "0\nLAYER\n2\n" + std::string(r.name) + "\n70\n" + std::to_string(r.flags) + "\n62\n" +
         std::to_string(r.colour) + "\n6\nCONTINUOUS\n";
  return s + "0\nENDTAB\n0\nENDSEC\n";
}

}  // namespace

TEST_CASE("DXF polygon and polyface meshes are left out and named") {
  QuietLog quiet;
  SUBCASE("the shared drawing: a closed 3 x 3 polygon mesh beside a square") {
    const CDxfReader reader = readPath(kData + "polymesh_closedM.dxf");
    const std::vector<CPolyline> read = polylines(reader);
    REQUIRE(read.size() == 1);
    CHECK(read[0].GetBounds().GetSize().x == doctest::Approx(10));
    CHECK(notes(reader) == std::vector<std::string>{"1 polygon or polyface mesh (3-D surfaces are not read)"});
  }
  // Flag 64 on a POLYLINE marks a polyface mesh. Its corner vertices carry 192 (128 + 64); a face
  // record carries 128 alone and names its corners by number in 71 to 73. The face record's own
  // point is (0, 0), so a mesh drawn as a plain polyline would gain a false corner at the origin.
  SUBCASE("a polyface mesh, whose face records lie at the origin, and meshes in a block") {
    TempDir dir("dxf_polyface");
    const std::string polyface =
        "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n70\n64\n71\n3\n72\n1\n"
        "0\nVERTEX\n8\n0\n10\n5\n20\n5\n30\n0\n70\n192\n"
        "0\nVERTEX\n8\n0\n10\n9\n20\n5\n30\n0\n70\n192\n"
        "0\nVERTEX\n8\n0\n10\n5\n20\n9\n30\n0\n70\n192\n"
        "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n2\n73\n3\n"
        "0\nSEQEND\n8\n0\n";
    const std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n30\n0\n" + polyface +
                               "0\nENDBLK\n0\nENDSEC\n";
    // One mesh stands before the LINE and one after it. The LINE is read, so leaving out a mesh
    // must end at its SEQEND. The block holds a third mesh, which is left out too but not counted,
    // hence 2 in the note.
    const CDxfReader reader =
        readText(dir, dxfText(blocks, polyface + "0\nLINE\n8\n0\n10\n20\n20\n0\n11\n30\n21\n0\n" + polyface));
    const std::vector<CPolyline> read = polylines(reader);
    REQUIRE(read.size() == 1);
    CHECK(read[0].First().IsExactlyEqual(Point(20, 0, 0)));
    REQUIRE(reader.blocks.size() == 1);
    CHECK(reader.blocks[0].polylines.empty());
    CHECK(notes(reader) == std::vector<std::string>{"2 polygon or polyface meshes (3-D surfaces are not read)"});
  }
}

TEST_CASE("DXF entities on layers that are off or frozen are left out and counted") {
  QuietLog quiet;
  SUBCASE("the shared drawing: one visible circle of three") {
    const CDxfReader reader = readPath(kData + "layers_off_frozen.dxf");
    const std::vector<CPolyline> read = polylines(reader);
    REQUIRE(read.size() == 1);
    CHECK(std::fabs(read[0].GetBounds().GetCenter().x) < 0.001);
    CHECK(notes(reader) == std::vector<std::string>{"2 entities on layers that are off or frozen"});
  }
  SUBCASE("layer names in any case, a table after the entities, and paper space counted first") {
    TempDir dir("dxf_hidden_layers");
    const std::string table = layerTable({{"Shown", 0, 7}, {"Off", 0, -1}, {"Frozen", 1, 7}, {"Locked", 4, 7}});
    // Of five circles, those at 0 and 60 are shown and those at 20 and 40 are hidden by their
    // layers. The one at 80 is on Off and in paper space (67 = 1) and is counted as paper space
    // alone, so the notes say 1 and 2, not 1 and 3.
    const std::string entities = circle(0, "SHOWN") + circle(20, "off") + circle(40, "FROZEN") + circle(60, "Locked") +
                                 "0\nCIRCLE\n8\nOff\n67\n1\n10\n80\n20\n0\n40\n5\n";
    // Put together by hand because dxfText would place the table first. With the table behind the
    // entities, whether a layer is hidden is not yet known when its circles are met, so the
    // decision has to wait for the table.
    const std::string text = "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n" + table + "0\nEOF\n";
    const CDxfReader reader = readText(dir, text);
    CHECK(polylines(reader).size() == 2);  // shown and locked
    CHECK(notes(reader) ==
          std::vector<std::string>{"1 entity in paper space", "2 entities on layers that are off or frozen"});
  }
}

TEST_CASE("DXF hatches, solids and text are left out and named") {
  QuietLog quiet;
  struct Case {
    const char* file;
    size_t outlines;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"hatch_mtext.dxf", 1, {"1 HATCH entity (fills are not read)", "1 MTEXT entity (text is not read)"}},
      {"solid_text.dxf", 1, {"1 SOLID entity (fills are not read)", "1 TEXT entity (text is not read)"}},
      {"hatch_only.dxf", 0, {"1 HATCH entity (fills are not read)"}},
  };
  // hatch_only.dxf has no outline at all, and gatherDxfOutlines must still return true for it: an
  // empty result with a note is not a failed read.
  for (const Case& c : cases) {
    CAPTURE(c.file);
    DrawingOutlines out;
    std::vector<std::string> problems;
    REQUIRE(gatherDxfOutlines(kData + c.file, out, &problems));
    CHECK(out.closed.size() == c.outlines);
    CHECK(problems == c.notes);
  }
  SUBCASE("each kind counted, in the order first met") {
    TempDir dir("dxf_unread_kinds");
    // The second TEXT raises the count in the first note and adds no note of its own. The circle
    // between the texts and the hatch is read as usual and does not disturb the order of the
    // notes.
    const std::string text = "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n5\n1\nA\n0\nTEXT\n8\n0\n10\n0\n20\n9\n40\n5\n1\nB\n" +
                             circle(0, "0") + "0\nHATCH\n8\n0\n100\nAcDbHatch\n2\nSOLID\n70\n1\n91\n0\n";
    CHECK(notes(readText(dir, dxfText("", text))) ==
          std::vector<std::string>{"2 TEXT entities (text is not read)", "1 HATCH entity (fills are not read)"});
  }
}

TEST_CASE("DXF the frames and further columns an MTEXT holds are text, not outlines") {
  QuietLog quiet;
  // An MTEXT of three columns, each framed: the frames (LWPOLYLINEs) and the
  // texts of the second and third columns (MTEXTs) follow it as entities of
  // their own, named by handle in its extended data. One outline of the
  // drawing (handle 90) and a circle stand beside it.
  const auto frame = [](const char* handle, double x) {
    // A closed box 20 wide and 100 high, hanging down from y = 0. The frames below are placed 21
    // apart, so a frame kept by mistake shows up as one more polyline.
    const std::string a = std::to_string(x), b = std::to_string(x + 20);
    return std::string("0\nLWPOLYLINE\n5\n") + handle + "\n8\n0\n100\nAcDbPolyline\n90\n4\n70\n1\n10\n" + a +
           "\n20\n0\n10\n" + a + "\n20\n-100\n10\n" + b + "\n20\n-100\n10\n" + b + "\n20\n0\n";
  };
  const auto mtext = [](const char* handle, const std::string& xdata) {
    return std::string("0\nMTEXT\n5\n") + handle + "\n8\n0\n100\nAcDbMText\n10\n0\n20\n0\n40\n1\n1\nText\n" + xdata;
  };
  // The group 1005 values name the parts: 6e, 6F and 70 are the frames, 71 and 72 the further
  // columns. The first is written in lower case while its frame has the handle 6E, so handles have
  // to match whatever their case.
  const std::string xdata =
      "1001\nACAD\n1000\nACAD_MTEXT_TEXT_BORDERS_BEGIN\n1070\n81\n1070\n3\n1070\n5\n1005\n6e\n1070\n5\n1005\n6F\n"
      "1070\n5\n1005\n70\n1000\nACAD_MTEXT_TEXT_BORDERS_END\n1000\nACAD_MTEXT_COLUMNS_BEGIN\n1070\n47\n1070\n3\n"
      "1005\n71\n1005\n72\n1000\nACAD_MTEXT_COLUMNS_END\n";
  const std::string parts = frame("6E", 0) + frame("6F", 21) + frame("70", 42) + mtext("71", "") + mtext("72", "");
  const std::string outline = frame("90", 200) + circle(500, "0");
  TempDir dir("dxf_mtext_parts");
  SUBCASE("in the drawing") {
    // Three of the four LWPOLYLINEs are frames, which leaves box 90 and the circle, hence 2. The
    // MTEXTs 71 and 72 are parts of the MTEXT 2D, so the note counts 1 and not 3.
    const CDxfReader reader = readText(dir, dxfText("", mtext("2D", xdata) + parts + outline));
    CHECK(polylines(reader).size() == 2);
    CHECK(notes(reader) == std::vector<std::string>{"1 MTEXT entity (text is not read)"});
  }
  SUBCASE("in a block") {
    // The same entities inside a BLOCK, in a file with no ENTITIES section. The frames have to be
    // dropped from the block's own list as well, or it would hold five polylines and not two.
    const std::string text = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n" + mtext("2D", xdata) +
                             parts + outline + "0\nENDBLK\n0\nENDSEC\n0\nEOF\n";
    const CDxfReader reader = readText(dir, text);
    REQUIRE(reader.blocks.size() == 1);
    CHECK(reader.blocks[0].polylines.size() == 2);
  }
}

TEST_CASE("DXF every entity kind that is not read is named once, with its count") {
  QuietLog quiet;
  SUBCASE("the shared drawing: a 50 x 30 outline among seven other kinds") {
    DrawingOutlines out;
    std::vector<std::string> problems;
    REQUIRE(gatherDxfOutlines(kData + "dxf_other_kinds.dxf", out, &problems));
    REQUIRE(out.closed.size() == 1);
    CHECK(out.closed[0].GetBounds().GetSize().x == doctest::Approx(50));
    CHECK(out.closed[0].GetBounds().GetSize().y == doctest::Approx(30));
    CHECK(problems == std::vector<std::string>{"1 DIMENSION entity (dimensions are not read)",
                                               "1 3DFACE entity (3-D surfaces are not read)",
                                               "1 TRACE entity (fills are not read)",
                                               "1 LEADER entity (leaders are not read)",
                                               "1 RAY entity (construction lines are not read)",
                                               "1 XLINE entity (construction lines are not read)",
                                               "1 MLINE entity (multilines are not read)"});
  }
  SUBCASE("every kind once, some several times, names never seen, and what ends a sequence") {
    TempDir dir("dxf_every_kind");
    // An entity of each kind with a layer and a point, as most kinds have.
    const auto entity = [](const std::string& name) { return "0\n" + name + "\n8\n0\n10\n1\n20\n2\n30\n0\n"; };
    struct Kind {
      const char* name;
      int count;
      const char* note;
    };
    const Kind kinds[] = {
        {"DIMENSION", 4, "4 DIMENSION entities (dimensions are not read)"},
        {"LEADER", 1, "1 LEADER entity (leaders are not read)"},
        {"MLINE", 2, "2 MLINE entities (multilines are not read)"},
        {"TRACE", 1, "1 TRACE entity (fills are not read)"},
        {"3DFACE", 44, "44 3DFACE entities (3-D surfaces are not read)"},
        {"RAY", 3, "3 RAY entities (construction lines are not read)"},
        {"XLINE", 1, "1 XLINE entity (construction lines are not read)"},
        {"MULTILEADER", 1, "1 MULTILEADER entity (leaders are not read)"},
        {"IMAGE", 1, "1 IMAGE entity (pictures are not read)"},
        {"WIPEOUT", 1, "1 WIPEOUT entity (masks are not read)"},
        {"ATTDEF", 2, "2 ATTDEF entities (text is not read)"},
        {"3DSOLID", 1, "1 3DSOLID entity (3-D solids are not read)"},
        {"HATCH", 1, "1 HATCH entity (fills are not read)"},
        {"SOLID", 1, "1 SOLID entity (fills are not read)"},
        {"TEXT", 1, "1 TEXT entity (text is not read)"},
        {"MTEXT", 1, "1 MTEXT entity (text is not read)"},
        {"HELIX", 1, "1 HELIX entity (this kind is not read)"},
        {"SOMETHING_NEW", 2, "2 SOMETHING_NEW entities (this kind is not read)"},
        {"line", 1, "1 line entity (this kind is not read)"},  // names are matched exactly
        {"", 1, "1 entity without a name (not read)"},
    };
    // Every kind once in turn, then the rest of each count, so that a kind met
    // again later is still named once.
    std::string entities = circle(0, "0");
    std::vector<std::string> expected;
    // This first pass fixes the order of the notes, as a kind takes its place when it is first
    // met. The pass after it raises the counts: of the 44 3DFACEs, 43 come there.
    for (const Kind& k : kinds) {
      entities += entity(k.name);
      expected.push_back(k.note);
    }
    for (const Kind& k : kinds)
      for (int i = 1; i < k.count; ++i) entities += entity(k.name);
    // A block reference's attributes are text; the SEQEND after them, and the
    // one after a POLYLINE's vertices, end a sequence and are no entities.
    entities += "0\nINSERT\n8\n0\n66\n1\n2\nB\n10\n0\n20\n0\n30\n0\n" + entity("ATTRIB") + entity("ATTRIB") +
                "0\nSEQEND\n8\n0\n";
    // First met after all the kinds of the table, so its note is expected last.
    expected.push_back("2 ATTRIB entities (text is not read)");
    entities += "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n0\nVERTEX\n8\n0\n10\n20\n20\n0\n0\nVERTEX\n8\n0\n10\n30\n20\n0\n"
                "0\nVERTEX\n8\n0\n10\n30\n20\n10\n0\nSEQEND\n8\n0\n";
    const CDxfReader reader = readText(dir, dxfText("", entities));
    CHECK(polylines(reader).size() == 2);  // the circle and the polyline
    std::vector<std::string> read = notes(reader);
    // The block reference's own note comes first, where it stands.
    REQUIRE(!read.empty());
    CHECK(read.front().find("INSERT BLOCK NOT IMPLEMENTED") != std::string::npos);
    read.erase(read.begin());
    CHECK(read == expected);
  }
  SUBCASE("kinds in paper space or on hidden layers are counted there, not by kind") {
    TempDir dir("dxf_kinds_hidden");
    // Three DIMENSIONs, one for each fate: paper space, the hidden layer Off, and neither. Each is
    // counted in one note, so the kind's own note says 1 and not 3.
    const std::string entities = circle(0, "0") + "0\nDIMENSION\n8\n0\n67\n1\n10\n0\n20\n0\n" +
                                 "0\nDIMENSION\n8\nOff\n10\n0\n20\n0\n" + "0\nDIMENSION\n8\n0\n10\n0\n20\n0\n";
    const CDxfReader reader = readText(dir, dxfText(layerTable({{"Off", 0, -1}}), entities));
    CHECK(notes(reader) == std::vector<std::string>{"1 entity in paper space", "1 entity on layers that are off or frozen",
                                                    "1 DIMENSION entity (dimensions are not read)"});
  }
}

TEST_CASE("DXF POLYLINE is drawn on its own layer, whatever its vertices name") {
  QuietLog quiet;
  TempDir dir("dxf_vertex_layer");
  const std::string text = dxfText(
      "", "0\nPOLYLINE\n8\nOUTLINE\n66\n1\n70\n1\n"
          "0\nVERTEX\n8\nOTHER\n10\n0\n20\n0\n0\nVERTEX\n8\nOTHER\n10\n10\n20\n0\n0\nVERTEX\n8\nOTHER\n10\n10\n20\n5\n"
          "0\nSEQEND\n8\nOTHER\n");
  const CDxfReader reader = readText(dir, text);
  REQUIRE(reader.layers.size() >= 1);
  // The checks inside the loop would pass if no layer were called OUTLINE, so this flag proves it
  // was met. OTHER must not exist even as an empty layer: a vertex's layer name may not add one.
  bool found = false;
  for (const DxfLayer& layer : reader.layers) {
    CHECK(layer.layer != "OTHER");
    if (layer.layer == "OUTLINE") {
      found = true;
      CHECK(layer.polylines.size() == 1);
    }
  }
  CHECK(found);
}
