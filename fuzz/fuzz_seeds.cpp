// Writes the seed inputs of every fuzz target, made here from code:
//   fuzz_seeds <folder>   -> <folder>/<target>/<name>
// Each target then starts from inputs its reader accepts.

#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChordInput.h"
#include "JpegWriter.h"
#include "PictureFixtures.h"
#include "SampleJob.h"
#include "StepSeeds.h"
#include "camlib/MachineDefinition.h"
#include "camlib/ToolLibrary.h"
#include "camlib/HeightmapGeometry.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "tolvane/ReliefJobFile.h"
#include "tolvane/JobFile.h"
#include "tolvane/ReliefImage.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/binaryfile.h"
#include "tv/checksum.h"

// The geometry kernel leaves small blocks unreachable (its STEP editors and
// tables made once); their stacks end inside the kernel, which is built
// without frame pointers. Leaks of our own allocations are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP\n";
}

namespace fs = std::filesystem;

namespace {

fs::path root;

void put(const char* target, const std::string& name, const std::string& bytes) {
  fs::create_directories(root / target);
  std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string number(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << v;
  return s.str();
}

std::string jobText(CTolvaneDoc& doc) {
  json_value root;
  serializeJobFile(root, 0, &doc);
  std::string text;
  root.Write(text, 0);
  return text;
}

void jobSeeds() {
  // Every variant both packed and as plain text, so that most of what the
  // fuzzer makes from them still loads and the save-and-reopen checks run.
  for (const samplejob::Variant& v : samplejob::makeVariants()) {
    const std::string text = jobText(*v.doc);
    std::string packed;
    compressString(text, packed);
    put("jobfile", v.name + ".tvf", packed);
    put("jobfile", v.name + ".json", text);
  }
  // A stored feature edge far beyond the model's range: refused before its
  // coordinates are turned into grid cells.
  put("jobfile", "far_edge.json",
      "{\"isPoly\":true,\"jobT\":0.0,\"magic\":\"TVV1\",\"mal\":1100,\"model\":{\"x\":{\"z\":0.0},"
      "\"objects\":[{\"edgess\":{},\"edges\":[{\"polyline\":[{\"x\":399999999999990000,\"y\":-4e,"
      "\"z\":8.0}],\"uuid\":\"d61907e6bc5\"}]}],\"obj\":[]},\"ce\":0.0,\"units\":true,\"version\":1}");
  const std::string text = jobText(*samplejob::makeDoc());
  put("json", "job.json", text);
  put("json", "small.json",
      "{\"a\": [1, 2.5, -3e2, true, false, null, \"x\\u00e9\\n\"], \"b\": {\"c\": {}}}");
  // Lists of point records, which a taking parse may take as numbers, beside
  // lists that only look like them, nested lists and a repeated name.
  put("json", "points.json",
      "{\"t\": [[{\"x\": 1, \"y\": -2.5, \"z\": 3e2}, {\"x\": 0.0000015, \"y\": -0, \"z\": 12345678901234567}],"
      " [{\"y\": 1, \"x\": 2, \"z\": 3}], [{\"x\": \"1\", \"y\": 2, \"z\": 3}], []],"
      " \"m\": {\"objs\": [{\"t\": [1, [2]], \"u\": [3]}, {\"t\": {\"a\": [4]}}]}, \"t\": [[[5]]]}");
  put("json", "numbers.json",
      "[0, -0, 2147483647, -2147483648, 4294967296, 1e308, 0.000001, 1e-07, -1e+19, 10000000000000000000.000000]");
}

const char* const kBasicPost =
      "; a small definition\n"
      "POST_NAME = \"Fuzz (mm) (*.nc)\"\n"
      "FILE_EXTENSION = \"nc\"\n"
      "UNITS = MM\n"
      "LINE_ENDING = \"[13][10]\"\n"
      "LINE_NUMBER_START = 10\n"
      "LINE_NUMBER_INCREMENT = 10\n"
      "LINE_NUMBER_MAXIMUM = 99999\n"
      "FORMAT = [X|@|X|1.3]\n"
      "FORMAT = [Y|@|Y|1.3]\n"
      "FORMAT = [Z|@|Z|1.3]\n"
      "FORMAT = [F|#|F|1.0]\n"
      "FORMAT = [S|@|S|1.0]\n"
      "FORMAT = [T|@|T|1.0]\n"
      "FORMAT = [I|@|I|1.3]\n"
      "FORMAT = [J|@|J|1.3]\n"
      "START = \"%\"\n"
      "START = \"[N] G21 G90 G17\"\n"
      "TOOLCHANGE = \"[N] M6 [T]\"\n"
      "SPINDLE_CW = \"[N] M3 [S]\"\n"
      "RAPID_RATE_MOVE = \"[N] G0 [X] [Y] [Z]\"\n"
      "FEED_RATE_MOVE = \"[N] G1 [X] [Y] [Z] [F]\"\n"
      "CW_ARC_MOVE = \"[N] G2 [X] [Y] [I] [J] [F]\"\n"
      "CCW_ARC_MOVE = \"[N] G3 [X] [Y] [I] [J] [F]\"\n"
      "COMMENT = \"([TEXT])\"\n"
      "END = \"[N] M30\"\n"
      "END = \"%\"\n";

void postSeeds() {
  for (const char* target : {"post", "postfile"}) {
    put(target, "basic.con", kBasicPost);
    put(target, "bad.con", "FORMAT = [X|@|X\nSTART = \"[Q]\"\nUNKNOWN_KEY = 1\n");
  }
  put("postfile", "crlf.con", std::string("\xEF\xBB\xBF") + [] {
    std::string text;
    for (const char* c = kBasicPost; *c; ++c) text += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    return text;
  }());
}

std::string asciiStl(const std::vector<CFace2>& faces) {
  std::string out = "solid seed\n";
  for (const CFace2& f : faces) {
    out += "  facet normal " + number(f.normal.x) + " " + number(f.normal.y) + " " +
           number(f.normal.z) + "\n    outer loop\n";
    for (const Pointf* p : {&f.p1, &f.p2, &f.p3})
      out += "      vertex " + number(p->x) + " " + number(p->y) + " " + number(p->z) + "\n";
    out += "    endloop\n  endfacet\n";
  }
  return out + "endsolid seed\n";
}

void meshSeeds() {
  const auto faces = testmeshes::boxFaces(Point(-1, -2, 0), Point(10, 5.5, 3.25));
  put("asciistl", "box.stl", asciiStl(faces));
  put("asciistl", "odd.stl", "SOLID x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1e3 0 0\n"
                             "vertex 0 -1.5e-3 0\nendloop\nendfacet\nfacet\nendsolid\n");
  put("projectfile", "box.tvs",
      "# seed\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\ng Part\nf 1 2 3\nf 1/1 3/3 4/4\n"
      "g Outline\nl 1 2 3 4 1\nV 2.5e1 -3 4\r\nf 5 1 2\n");

  {
    auto mesh = tvIndexedPolygonObject::FromFaces(faces, true);
    tv::archive_buffer_out out;
    mesh->Write(out);
    put("geometry", "mesh", std::string(1, '\0') + out.GetBuffer());

    polygon_geometry geometry;
    geometry.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
    tv::archive_buffer_out g;
    geometry.Write(g);
    geometry.WriteExtra(g);
    put("geometry", "polygon", std::string(1, '\1') + g.GetBuffer());

    heightmap_geometry map(4, 3, 0.5, 0.5, Point(1, 2, 0));
    tv::archive_buffer_out h;
    map.Write(h);
    map.WriteExtra(h);
    put("geometry", "heightmap", std::string(1, '\2') + h.GetBuffer());
  }
}

void binarySeeds() {
  tv::binary_file file;
  file.OpenMemoryWrite(256);
  file.WriteInt(7);
  file.WriteUInt(9);
  file.WriteFloat(1.5f);
  file.WriteDouble(-2.25);
  file.WriteBool(true);
  file.WriteWChar(L'x');
  file.WriteString("seed");
  file.WriteWString(L"w\u00e9");
  const double values[4] = {1, 2, 3, 4};
  file.WriteDoubleArray(4, values);
  file.WriteCrc();
  for (char plan : {'\0', '\1', '\3'}) put("binaryfile", std::string("typed") + char('0' + plan), plan + file.GetBuffer());

  const fs::path temp = root / "tool.tmp";
  tv::binary_file toolFile;
  if (toolFile.Open(temp.string(), true)) {
    CTool tool;
    tool.SetDiameterMM(6.35);
    tool.WriteBinary(toolFile);
    toolFile.Close();
    std::ifstream in(temp, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    put("binaryfile", "tool", "\2" + bytes);
    put("toollibrary", "legacy.bin", bytes);
  }
  fs::remove(temp);
}

void drawingSeeds() {
  auto g = [](int code, const std::string& value) { return std::to_string(code) + "\n" + value + "\n"; };
  std::string dxf = g(0, "SECTION") + g(2, "HEADER") + g(9, "$INSUNITS") + g(70, "4") + g(0, "ENDSEC") +
                    g(0, "SECTION") + g(2, "ENTITIES");
  dxf += g(0, "LINE") + g(8, "A") + g(10, "0") + g(20, "0") + g(11, "40") + g(21, "0");
  dxf += g(0, "CIRCLE") + g(8, "A") + g(10, "5") + g(20, "5") + g(40, "2.5");
  dxf += g(0, "ARC") + g(8, "B") + g(10, "0") + g(20, "0") + g(40, "3") + g(50, "0") + g(51, "90");
  dxf += g(0, "ELLIPSE") + g(8, "B") + g(10, "0") + g(20, "0") + g(11, "4") + g(21, "0") + g(40, "0.5") +
         g(41, "0") + g(42, "6.283185");
  dxf += g(0, "LWPOLYLINE") + g(8, "C") + g(90, "3") + g(70, "1") + g(10, "0") + g(20, "0") + g(42, "0.5") +
         g(10, "10") + g(20, "0") + g(10, "10") + g(20, "10");
  dxf += g(0, "POLYLINE") + g(8, "C") + g(66, "1") + g(70, "0") + g(0, "VERTEX") + g(10, "1") + g(20, "1") +
         g(0, "VERTEX") + g(10, "2") + g(20, "3") + g(42, "-1") + g(0, "VERTEX") + g(10, "4") + g(20, "1") +
         g(0, "SEQEND");
  dxf += g(0, "SPLINE") + g(8, "D") + g(71, "3") + g(72, "8") + g(73, "4");
  for (const char* k : {"0", "0", "0", "0", "1", "1", "1", "1"}) dxf += g(40, k);
  for (int i = 0; i < 4; ++i) dxf += g(10, std::to_string(i)) + g(20, std::to_string(i % 2 * 3));
  dxf += g(0, "POINT") + g(10, "7") + g(20, "8");
  dxf += g(0, "ENDSEC") + g(0, "EOF");
  put("dxf", "entities.dxf", dxf);
  // Units: a text naming a header variable, and a unit without a scale here
  // beside $MEASUREMENT.
  put("dxf", "text-names-variable.dxf",
      g(0, "SECTION") + g(2, "HEADER") + g(9, "$MEASUREMENT") + g(70, "1") + g(0, "ENDSEC") + g(0, "SECTION") +
          g(2, "ENTITIES") + g(0, "TEXT") + g(8, "0") + g(10, "0") + g(20, "0") + g(40, "1") + g(1, "$INSUNITS") +
          g(72, "1") + g(0, "LINE") + g(10, "0") + g(20, "0") + g(11, "1") + g(21, "1") + g(0, "ENDSEC") + g(0, "EOF"));
  // Numbers written with a decimal comma or a unit after them, beside text
  // groups that hold the same characters.
  put("dxf", "decimal-comma.dxf",
      g(0, "SECTION") + g(2, "ENTITIES") + g(0, "LINE") + g(8, "0,5") + g(10, "0,5") + g(20, "0") + g(11, "12,5") +
          g(21, "1") + g(0, "POLYLINE") + g(66, "1") + g(70, "1") + g(0, "VERTEX") + g(10, "1") + g(20, "1") +
          g(0, "VERTEX") + g(10, "2mm") + g(20, "3") + g(0, "SEQEND") + g(0, "CIRCLE") + g(10, "1") + g(20, "1") +
          g(40, "2") + g(1000, "3,5") + g(0, "ENDSEC") + g(0, "EOF"));
  // Numbers that are no finite numbers (infinities, NaN, overflow, two
  // signs) in each entity kind, a block, the header and the layer table,
  // beside a number that underflows to 0.
  put("dxf", "no-numbers.dxf",
      g(0, "SECTION") + g(2, "HEADER") + g(9, "$INSUNITS") + g(70, "nan") + g(9, "$MEASUREMENT") + g(70, "+-1") +
          g(0, "ENDSEC") + g(0, "SECTION") + g(2, "TABLES") + g(0, "TABLE") + g(2, "LAYER") + g(0, "LAYER") +
          g(2, "L") + g(70, "1e999") + g(62, "-inf") + g(0, "ENDTAB") + g(0, "ENDSEC") + g(0, "SECTION") +
          g(2, "BLOCKS") + g(0, "BLOCK") + g(2, "B") + g(10, "0") + g(20, "0") + g(0, "CIRCLE") + g(10, "0") +
          g(20, "0") + g(40, "infinity") + g(0, "ENDBLK") + g(0, "ENDSEC") + g(0, "SECTION") + g(2, "ENTITIES") +
          g(0, "LINE") + g(8, "L") + g(10, "inf") + g(20, "0") + g(11, "1") + g(21, "1") + g(0, "CIRCLE") +
          g(10, "0") + g(20, "0") + g(40, "1e999") + g(0, "ARC") + g(10, "0") + g(20, "0") + g(40, "1") +
          g(50, "nan(1)") + g(51, "90") + g(0, "POINT") + g(10, "-1e999") + g(20, "+nan") + g(0, "LWPOLYLINE") +
          g(90, "2") + g(10, "0") + g(20, "0") + g(42, "NaN") + g(10, "1") + g(20, "0") + g(0, "POINT") +
          g(10, "1e-999") + g(20, "0") + g(0, "ENDSEC") + g(0, "EOF"));
  put("dxf", "units-14.dxf",
      g(0, "SECTION") + g(2, "HEADER") + g(9, "$INSUNITS") + g(70, "14") + g(9, "$MEASUREMENT") + g(70, "1") +
          g(0, "ENDSEC") + g(0, "EOF"));

  put("svg", "shapes.svg",
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"50mm\" "
      "viewBox=\"0 0 200 100\">\n"
      "<g transform=\"translate(10,5) rotate(15) scale(1.5)\">\n"
      "<path d=\"M10 10 L50 10 Q60 20 50 30 C40 40 20 40 10 30 Z m5 5 h10 v10 h-10 z\"/>\n"
      "<path d=\"M0 0 A20 10 30 1 1 40 0 S60 20 80 0 T120 0\"/>\n"
      "<rect x=\"1\" y=\"2\" width=\"30\" height=\"20\" rx=\"3\"/>\n"
      "<circle cx=\"50\" cy=\"50\" r=\"10\"/><ellipse cx=\"20\" cy=\"70\" rx=\"8\" ry=\"4\"/>\n"
      "<line x1=\"0\" y1=\"0\" x2=\"9\" y2=\"9\"/><polyline points=\"1,1 5,5 9,1\"/>\n"
      "<polygon points=\"0,0 10,0 5,8\" transform=\"matrix(1 0 0.2 1 3 4) skewX(10) skewY(5)\"/>\n"
      "</g>\n</svg>\n");
  // Filled paths without a close command (a style sheet, inherited fills), a
  // size in px with a viewBox, and elements with absurd coordinates.
  put("svg", "filled.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"196\" height=\"196\" viewBox=\"0 0 51.858 51.858\">\n"
      "<style>.a{fill:none;stroke:#000} path.b, #c {fill:#333} @media print{path{fill:red}}</style>\n"
      "<g fill=\"none\"><path class=\"a\" d=\"M5 40 L42 40 L23 6\"/><path fill=\"inherit\" d=\"M1 1 L9 1 L5 9\"/></g>\n"
      "<path class=\"a b\" d=\"M0 0 H20 V20\"/><path id=\"c\" style=\"stroke:red\" d=\"M30 30 C40 30 40 40 30 40\"/>\n"
      "<polyline points=\"0 0 10 10 20 0\"/><path d=\"M0 0 L10 10 L20 20\"/>\n"
      "</svg>\n");
  put("svg", "far.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"30mm\"><rect width=\"20\" height=\"30\"/>"
      "<path d=\"M0 3e38C0 3.4e38 0 3.4e38 0 3e38\"/><path id=\"p\" d=\"M0 1e20H1\"/>"
      "<path d=\"M0 2834640 h1 v1 z\"/><circle r=\"1e39\"/></svg>");
  // Nested viewports, a link, a switch, a root transform, what is not read, and
  // repeated outlines beside a thin ring; a compressed file.
  put("svg", "containers.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"150mm\" viewBox=\"0 0 200 150\" "
      "transform=\"rotate(10)\">\n"
      "<svg x=\"50\" y=\"20\" width=\"60\" height=\"60\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMinYMax slice\">"
      "<svg width=\"50%\"><rect x=\"1\" y=\"1\" width=\"8\" height=\"8\"/></svg></svg>\n"
      "<a href=\"x\"><rect x=\"10\" y=\"10\" width=\"30\" height=\"30\"/></a>"
      "<switch><title>t</title><g systemLanguage=\"de\"><rect width=\"1\" height=\"1\"/></g>"
      "<rect x=\"60\" y=\"10\" width=\"30\" height=\"30\"/></switch>"
      "<switch><rect requiredExtensions=\"x\" width=\"2\" height=\"2\"/></switch>\n"
      "<text>A</text><use href=\"#r\"/><image href=\"a.png\"/>\n"
      "<path fill-rule=\"evenodd\" d=\"M2,7.5 a5,5 0 1,0 10,0 a5,5 0 1,0 -10,0 z M2.4,7.5 a4.6,4.6 0 1,0 9.2,0 "
      "a4.6,4.6 0 1,0 -9.2,0 z\"/><rect id=\"r\" width=\"9\" height=\"9\"/><path d=\"M9 9 H0 V0 H9 Z\"/>\n"
      "</svg>\n");
  put("svg", "compressed.svgz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\x2e\x4b", 14));
  // Style sheets with every kind of selector, CSS transforms, em lengths,
  // masks, markers, a sliced nested viewport, and entities declared inside.
  put("svg", "styles.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>g.a > rect:first-child, [id^=x] ~ circle:not(.b, #c):nth-child(2n+1)"
      " {display:none !important; transform: rotate(10deg) translate(1px,2px); font-size: 2em} a + b{mask:url(#m)}</style>"
      "<g class=\"a\"><rect id=\"x\" width=\"1em\" height=\"2ex\"/><circle class=\"b\" r=\"3\"/></g>"
      "<svg x=\"1\" width=\"5\" height=\"5\" viewBox=\"0 0 1 1\" preserveAspectRatio=\"xMidYMid slice\">"
      "<rect width=\"9\" height=\"9\" marker-end=\"url(#q)\"/></svg></svg>\n");
  put("svg", "entities.svg",
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"fill:none;\"><!ENTITY b \"&a;&a;\"><!-- c --><?pi x?>"
      "<!ELEMENT svg ANY><!ENTITY % p \"x\">%p;]><svg xmlns=\"http://www.w3.org/2000/svg\">"
      "<rect style=\"&b;\" width=\"1\" height=\"1\"/><![CDATA[&a;]]></svg>\n");
  // Transform origins in every form, a transform-box, ellipses with a radius
  // left to auto, and an entity declared only inside a comment.
  put("svg", "origins.svg",
      "<!-- <!DOCTYPE svg [<!ENTITY w \"5\">]> --><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\" "
      "transform=\"rotate(5)\" transform-origin=\"25% 1em\"><style>.o{transform-origin:right 2px;transform:x(1)}</style>"
      "<rect class=\"o\" width=\"&w;\" height=\"2\" transform=\"rotate(30)\" style=\"transform-box:fill-box\"/>"
      "<g transform=\"scale(2)\" transform-origin=\"bottom left\"><ellipse ry=\"3\"/><ellipse rx=\"-2\" ry=\"20%\"/>"
      "<ellipse rx=\"3vw\"/></g></svg>\n");
  // Lengths through the one length reader: rem, viewport units and math
  // functions in attributes, font sizes, transform-origin and transforms.
  put("svg", "lengths.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60mm\" height=\"40mm\" viewBox=\"0 0 120 80\" "
      "font-size=\"2vw\"><g style=\"font-size: calc(1rem + 2px)\"><rect x=\"2rem\" y=\"calc(10% - 1em)\" "
      "width=\"5vmin\" height=\"min(2px, 1vh)\" transform=\"rotate(9)\" transform-origin=\"calc(50% + 1em) 2vh\" "
      "style=\"transform: translate(clamp(1px, 2vw, 3px), max(1em, calc((1px + 2px) * 2 / 3)))\"/>"
      "<circle r=\"round(2px)\"/><line x2=\"calc(1px + 2ch)\"/><svg x=\"calc(((1px)))\"/></g></svg>\n");
  // CSS transforms with percentages, em and ex, percentage scales, and
  // declarations CSS drops (no comma, a trailing comma, bare numbers).
  put("svg", "css-transforms.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" height=\"100\">"
      "<style>.p{transform:translate(10px, 5%) scale(200%, 50%)} .e{font-size:8px;transform:translateX(1em) "
      "translateY(2ex)}</style><rect class=\"p\" width=\"3\" height=\"3\"/><rect class=\"e\" width=\"3\" height=\"3\"/>"
      "<rect style=\"transform:translate(10px 5px)\" width=\"3\" height=\"3\"/>"
      "<rect style=\"transform:translate(10px,)\" width=\"3\" height=\"3\"/>"
      "<svg width=\"0\"><rect style=\"transform:translate(10, 5) translateY(50%)\" width=\"3\" height=\"3\"/></svg>"
      "</svg>\n");

  // CSS transforms (the root's too) and transform origins in rem, vw, vh,
  // vmin and vmax, the 3-D functions, upper case, comments in a style
  // attribute, and values valid but not read (calc(), var(), rotateX(), units
  // such as ch, inherit) beside a transform attribute.
  put("svg", "css-transforms-3d.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\" viewBox=\"0 0 200 150\" "
      "style=\"font-size:10px; transform: Rotate(5DEG) translate(1vw, 0)\"><style>.r{TRANSFORM:Translate3D(1REM, 2vh, 0) scale3d(2, 50%, 1)}"
      ".c{transform:translate(calc(1px + 2em), min(1vw, 2px))} .v{transform:var(--t)}</style>"
      "<rect class=\"r\" transform-origin=\"Right 2rem\" width=\"3\" height=\"3\"/>"
      "<rect class=\"c\" style=\"transform-origin: 10VW /* c */ top\" transform=\"translate(5 0)\" width=\"3\" "
      "height=\"3\"/><g class=\"v\"><rect width=\"3\" height=\"3\"/></g>"
      "<rect style=\"transform:/* a */translate(10vw, 5vh)/* b */ rotateZ(0.1TURN) translateZ(2px) scaleZ(3)\" "
      "width=\"3\" height=\"3\"/><rect style=\"transform: rotateX(45deg) perspective(10px) translate(2ch, 0)\" "
      "transform=\"rotate(5)\" width=\"3\" height=\"3\"/><rect style=\"transform:inherit; /* x\" width=\"3\" "
      "height=\"3\"/><rect style=\"transform:matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) translate(10vmin,10vmax)\" "
      "width=\"3\" height=\"3\"/></svg>\n");

  // Viewports nested 5000 deep; curves that need more points than one drawing
  // may take: cubics of some 8192 points each; arcs near the end of float
  // range, read in some 17 pieces each and left out beyond that range.
  {
    std::string nested, arcs, cubics;
    for (int i = 0; i < 5000; ++i) nested += "<svg width=\"90\" height=\"90\">";
    nested += "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>";
    for (int i = 0; i < 5000; ++i) nested += "</svg>";
    for (int i = 0; i < 1300; ++i) arcs += i % 2 ? " A3e38 3e38 0 1 1 0 0" : " A3e38 3e38 0 1 1 1e38 0";
    for (int i = 0; i < 1000; ++i) cubics += i % 2 ? " C1e5 -1e5 0 -1e5 0 0" : " C0 1e5 1e5 1e5 1e5 0";
    const std::string root = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">";
    put("svg", "nested-viewports.svg", root + nested + "</svg>\n");
    put("svg", "arc-pieces.svg", root + "<path d=\"M0 0" + arcs + "\"/></svg>\n");
    put("svg", "cubic-points.svg", root + "<path d=\"M0 0" + cubics + "\"/></svg>\n");
  }

  // Drawings to extrude: a metric frame (a hole, and a refilled island drawn as
  // separate lines with small gaps), a circle in inches, a triangle of unknown
  // units, one beyond the model's range, a 0.02 mm one that single precision
  // collapses, and an SVG square with a hole.
  std::string frame = g(0, "SECTION") + g(2, "HEADER") + g(9, "$MEASUREMENT") + g(70, "1") +
                      g(0, "ENDSEC") + g(0, "SECTION") + g(2, "ENTITIES");
  frame += g(0, "LWPOLYLINE") + g(90, "4") + g(70, "1") + g(10, "0") + g(20, "0") + g(10, "40") +
           g(20, "0") + g(10, "40") + g(20, "30") + g(10, "0") + g(20, "30");
  frame += g(0, "CIRCLE") + g(10, "20") + g(20, "15") + g(40, "10");
  const char* island[4][4] = {{"15", "10", "25", "10"}, {"25", "20", "25", "10.003"},
                              {"25.002", "20", "15", "20"}, {"15", "10", "15", "19.999"}};
  for (const auto& l : island)
    frame += g(0, "LINE") + g(10, l[0]) + g(20, l[1]) + g(11, l[2]) + g(21, l[3]);
  put("drawingextrusion", "frame.dxf", frame + g(0, "ENDSEC") + g(0, "EOF"));
  const std::string entities = g(0, "SECTION") + g(2, "ENTITIES");
  put("drawingextrusion", "circle-inch.dxf",
      g(0, "SECTION") + g(2, "HEADER") + g(9, "$INSUNITS") + g(70, "1") + g(0, "ENDSEC") +
          entities + g(0, "CIRCLE") + g(10, "1") + g(20, "1") + g(40, "0.5") + g(0, "ENDSEC") +
          g(0, "EOF"));
  // A closed triangle with corners (x, y), (x2, y) and (x, y2).
  const auto triangle = [&](const char* x, const char* y, const char* x2, const char* y2) {
    return entities + g(0, "LWPOLYLINE") + g(90, "3") + g(70, "1") + g(10, x) + g(20, y) +
           g(10, x2) + g(20, y) + g(10, x) + g(20, y2) + g(0, "ENDSEC") + g(0, "EOF");
  };
  put("drawingextrusion", "units-unknown.dxf", triangle("1", "2", "11", "7"));
  put("drawingextrusion", "far.dxf", triangle("2000000", "5", "2000010", "15"));
  put("drawingextrusion", "collapses.dxf",
      triangle("999999.97", "999999.97", "999999.99", "999999.99"));
  // Islands in holes in holes beside separate outlines.
  {
    std::string nested = entities;
    const auto square = [&](int x, int y, int side) {
      const std::string x0 = std::to_string(x), y0 = std::to_string(y);
      const std::string x1 = std::to_string(x + side), y1 = std::to_string(y + side);
      nested += g(0, "LWPOLYLINE") + g(90, "4") + g(70, "1") + g(10, x0) + g(20, y0) +
                g(10, x1) + g(20, y0) + g(10, x1) + g(20, y1) + g(10, x0) + g(20, y1);
    };
    for (int k = 0; k < 4; ++k) square(k, k, 20 - 2 * k);
    square(30, 0, 5);
    square(30, 10, 5);
    square(35, 5, 5);
    put("drawingextrusion", "nested.dxf", nested + g(0, "ENDSEC") + g(0, "EOF"));
  }
  put("drawingextrusion", "hole.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
      "<path d=\"M 0 0 L 144 0 L 144 144 L 0 144 Z M 36 36 L 108 36 L 108 108 L 36 108 Z\"/>"
      "</svg>");
}

// A binary STL of one facet, a truncated one, and a small relief record.
void stlAndReliefSeeds() {
  std::string stl(80, ' ');
  const uint32_t count = 1;
  stl.append(reinterpret_cast<const char*>(&count), 4);
  const float facet[12] = {0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10, 0};
  stl.append(reinterpret_cast<const char*>(facet), sizeof facet);
  stl.append(2, '\0');
  put("binarystl", "one.stl", stl);
  put("binarystl", "short.stl", stl.substr(0, 100));
  tvReliefModel relief;
  auto grid = std::make_shared<ReliefGrid>();
  grid->Resize(3, 2, ReliefPoint());
  relief.SetGrid(grid);
  relief.SetLattice(Point(1, 2, 0), 0.5, 0.25);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) relief.SetZ(x, y, x + 2.0 * y);
  json_value root;
  writeJobFileRelief(root, relief);
  std::string text;
  root.Write(text);
  put("relief", "small.json", text);
}

// A grey PNG of 8 or 16 bits a sample, made here so that both depths seed the
// picture reader.
std::string greyPng(int width, int height, int bits) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto chunk = [&](std::string& png, const char* type, const std::string& body) {
    be32(png, static_cast<uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    png += typed;
    uint32_t crc = 0;
    be32(png, crc32Update(crc, typed.data(), typed.size()));
  };
  std::string header;
  be32(header, width);
  be32(header, height);
  header += static_cast<char>(bits);
  header += std::string("\0\0\0\0", 4);  // grey, deflate, no filter method, no interlace
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';
    for (int x = 0; x < width; ++x) {
      const unsigned v = static_cast<unsigned>((x * 977 + y * 313) % (bits == 16 ? 65536 : 256));
      if (bits == 16) rows += static_cast<char>(v >> 8);
      rows += static_cast<char>(v & 0xFF);
    }
  }
  std::string packed;
  compressString(rows, packed);
  std::string png("\x89PNG\r\n\x1A\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A w x h PNG of one colour (all samples 0) of colour type `type` and depth
// `bits`, deflated a row at a time so that a large one takes little memory.
std::string flatPng(int width, int height, int type, int bits) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  auto chunk = [&](std::string& png, const char* kind, const std::string& body) {
    be32(png, static_cast<uint32_t>(body.size()));
    const std::string typed = std::string(kind, 4) + body;
    png += typed;
    uint32_t crc = 0;
    be32(png, crc32Update(crc, typed.data(), typed.size()));
  };
  const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const std::string row(1 + static_cast<size_t>(width) * channels * bits / 8, '\0');
  z_stream z{};
  deflateInit(&z, 9);
  std::string packed;
  std::vector<unsigned char> out(1 << 16);
  for (int y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string header;
  be32(header, width);
  be32(header, height);
  header += {static_cast<char>(bits), static_cast<char>(type), '\0', '\0', '\0'};
  std::string png("\x89PNG\r\n\x1A\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

void pictureSeeds() {
  put("reliefimage", "grey8.png", greyPng(7, 5, 8));
  put("reliefimage", "grey16.png", greyPng(6, 4, 16));
  ReliefImage colour(5, 3);
  for (size_t i = 0; i < colour.rgb.size(); ++i) colour.rgb[i] = static_cast<uint8_t>(i * 37);
  const fs::path temp = root / "picture.tmp.png";
  if (writeReliefImagePng(temp.string(), colour)) {
    std::ifstream in(temp, std::ios::binary);
    put("reliefimage", "rgb.png", std::string(std::istreambuf_iterator<char>(in), {}));
  }
  fs::remove(temp);
  put("reliefimage", "flat.png", greyPng(1, 1, 8));
  // JPEG: colour of an odd width, its colour subsampled (4:2:0 at quality
  // 90), and grey.
  for (int channels : {3, 1}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(29 * 9 * channels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 53);
    std::string jpeg;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
          static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
        },
        &jpeg, 29, 9, channels, pixels.data(), 90);
    put("reliefimage", channels == 3 ? "colour29.jpg" : "grey29.jpg", jpeg);
  }
  // Damaged JPEGs the JPEG library refuses (no quantisation table; neither
  // quantisation table 0 nor AC table 0), and a 512 KB progressive one of
  // 16384 x 16384 x 3 that holds only its first scan.
  put("reliefimage", "no-quant-table.jpg", picture_fixture::jpegWithoutQuantTable());
  put("reliefimage", "no-tables.jpg", picture_fixture::jpegWithoutTables());
  put("reliefimage", "progressive-16384.jpg", picture_fixture::dcOnlyJpeg(16384, 16384, 3));
  // The same behind a fill byte, and the head of a 16384 x 16384 one whose
  // frame header says baseline behind two: JPEGs by their markers, which the
  // JPEG library refuses.
  std::string sof0 = picture_fixture::dcOnlyJpeg(16384, 16384, 3).substr(0, 3000);
  sof0[sof0.find("\xff\xc2") + 1] = '\xc0';
  put("reliefimage", "ff-progressive-16384.jpg", "\xff" + picture_fixture::dcOnlyJpeg(16384, 16384, 3));
  put("reliefimage", "ff-baseline-head-16384.jpg", "\xff\xff" + sof0);
  // Small progressive JPEGs, Huffman and arithmetic coded, grey, colour and
  // CMYK, whole and cut (without and with an end marker after the cut);
  // arithmetic ones in one scan cut alike; and pictures whose Exif block
  // turns or mirrors them, in both byte orders.
  for (const int components : {1, 3, 4})
    for (const bool progressive : {true, false})
      for (const bool arithmetic : {false, true}) {
        if (!progressive && !arithmetic) continue;
        jpeg_writer::Options options;
        options.progressive = progressive;
        options.arithmetic = arithmetic;
        const int w = 13 + 8 * components, h = 11;
        const std::string jpeg =
            jpeg_writer::write(w, h, components, jpeg_writer::ramps(w, h, components), options);
        const std::string name = std::string(components == 1 ? "grey" : components == 3 ? "colour" : "cmyk") +
                                 (progressive ? "-progressive" : "") + (arithmetic ? "-arithmetic" : "");
        put("reliefimage", name + ".jpg", jpeg);
        put("reliefimage", name + "-cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 5));
        put("reliefimage", name + "-cut-eoi.jpg", jpeg.substr(0, jpeg.size() * 3 / 5) + "\xff\xd9");
      }
  // Arithmetic-coded domes with a restart after every MCU, cut in the middle
  // of an interval with and without an end marker after the cut.
  for (const int components : {1, 3}) {
    jpeg_writer::Options options;
    options.arithmetic = true;
    options.restartInterval = 1;
    std::vector<uint8_t> samples = jpeg_writer::dome(24, 16);
    if (components == 3) {
      std::vector<uint8_t> rgb;
      for (const uint8_t v : samples) rgb.insert(rgb.end(), {v, static_cast<uint8_t>(255 - v), v});
      samples = rgb;
    }
    const std::string jpeg = jpeg_writer::write(24, 16, components, samples, options);
    const std::string name = components == 1 ? "grey-restarts-arithmetic" : "colour-restarts-arithmetic";
    put("reliefimage", name + ".jpg", jpeg);
    put("reliefimage", name + "-cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    put("reliefimage", name + "-cut-eoi.jpg", jpeg.substr(0, jpeg.size() * 2 / 3) + "\xff\xd9");
  }
  // A 40 x 32 arithmetic-coded grey dome with a restart after every MCU, cut
  // where its decoder, at the end of the last interval, does not stand where
  // an encoder's flush leaves it (with and without an end marker after the
  // cut); and one whole, with two of the zero bytes its encoder left out kept
  // at the end of each interval.
  {
    jpeg_writer::Options options;
    options.arithmetic = true;
    options.restartInterval = 1;
    const std::string jpeg = jpeg_writer::write(40, 32, 1, jpeg_writer::dome(40, 32), options);
    put("reliefimage", "grey-dome-restarts-arithmetic-cut551.jpg", jpeg.substr(0, 551));
    put("reliefimage", "grey-dome-restarts-arithmetic-cut551-eoi.jpg", jpeg.substr(0, 551) + "\xff\xd9");
    put("reliefimage", "grey-dome-restarts-arithmetic-zeros-kept.jpg", jpeg_writer::withZerosKept(jpeg, 2));
  }
  // A marker the JPEG library refuses after the data (a second frame header).
  {
    jpeg_writer::Options options;
    options.arithmetic = true;
    const std::string jpeg = jpeg_writer::write(64, 32, 1, jpeg_writer::dome(64, 32), options);
    put("reliefimage", "arithmetic-second-frame.jpg",
        jpeg.substr(0, jpeg.size() - 2) + jpeg.substr(jpeg.find("\xff\xc9"), 13) + "\xff\xd9");
  }
  for (const int orientation : {2, 5, 6, 8}) {
    jpeg_writer::Options options;
    options.app1 = jpeg_writer::exifOrientation(orientation, orientation % 2 == 0);
    put("reliefimage", "exif-orientation-" + std::to_string(orientation) + ".jpg",
        jpeg_writer::write(9, 5, 3, jpeg_writer::ramps(9, 5, 3), options));
  }
  // The relief tests' damaged JPEGs: junk before the frame header of a
  // 16384 x 16384 one of 173 bytes, data closed halfway by an end marker,
  // arithmetic coding without its end marker and cut at half its data, and
  // cut and closed by an end marker; the shared progressive one of 8 x 8,
  // a phone picture turned by its Exif orientation, a whole arithmetic
  // one whose encoder left out two zero bytes at its end, arithmetic ones
  // of smooth pictures cut (in one scan, with restarts, progressive), and
  // Exif orientations after the frame header and written as a LONG.
  for (const char* name : {"jpeg_junk_before_sof_16k.jpg", "jpeg_half_eoi_250x131.jpg", "jpeg_arith_no_eoi.jpg",
                           "jpeg_arith_cut50.jpg", "jpeg_no_dqt_200x150.jpg", "jpeg_arith_cut_eoi_8x32.jpg",
                           "jpeg_progressive_8x8.jpg", "jpeg_exif_orientation6_64x40.jpg",
                           "jpeg_arith_two_zeros_17x36.jpg", "jpeg_arith_ramp16x64_cut231.jpg",
                           "jpeg_arith_restarts_24x16_cut337_eoi.jpg", "jpeg_arith_progressive_24x16_cut205_eoi.jpg",
                           "jpeg_exif6_after_frame_24x16.jpg", "jpeg_exif6_long_tag_24x16.jpg"}) {
    std::ifstream in(std::string(TV_TEST_PICTURES_DIR) + "/" + name, std::ios::binary);
    put("reliefimage", name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // Large PNGs of one colour: 16-bit grey of 16384 x 16384 (a few hundred
  // KB, beyond the memory a picture may take), and 8-bit RGBA rows 16384
  // wide, 128 of them (a whole 16384 x 16384 one reads for a minute under
  // the sanitizers, past the fuzzer's timeout).
  put("reliefimage", "png16-grey-16384.png", flatPng(16384, 16384, 0, 16));
  put("reliefimage", "png8-rgba-16384x128.png", flatPng(16384, 128, 6, 8));
  // Binary PGM and PPM: 8 and 16 bits a sample, the fuzzed 16-bit header with
  // no data, a 16-bit header whose data stops short, and a large header with
  // no data at all.
  put("reliefimage", "grey8.pgm", std::string("P5\n3 2\n255\n") + std::string("\x00\x40\x80\xc0\xe0\xff", 6));
  put("reliefimage", "rgb16.ppm",
      std::string("P6\n2 1\n65535\n") + std::string("\x12\x34\x00\x01\xff\xfe\x80\x00\x00\x00\x7f\xff", 12));
  put("reliefimage", "grey16-header.pgm", "P55\n5\r552\n");
  put("reliefimage", "grey16-short.pgm", std::string("P5\n4 4\n65535\n") + std::string("\x12\x34\x56", 3));
  put("reliefimage", "rgb8-nodata.ppm", "P6\n16384 16384\n255\n");
  // Radiance HDR with scan lines in runs: whole (single bytes, runs and both
  // in a line), cut within its data, cut right after the first line's start
  // mark, and too narrow for runs.
  using namespace picture_fixture;
  std::vector<uint8_t> varied;
  for (int i = 0; i < 36; ++i) varied.push_back(static_cast<uint8_t>(100 + i * 3));
  const uint8_t grey[4] = {128, 128, 128, 128};
  std::string mixed = hdrMark(9);
  for (int c = 0; c < 4; ++c) mixed += std::string("\x85\x50\x04\x01\x02\x03\x04", 7);
  const std::string hdr = hdrHeader(9, 3) + hdrLiteralLine(varied) + hdrRunLine(9, grey) + mixed;
  put("reliefimage", "runs.hdr", hdr);
  put("reliefimage", "runs-cut.hdr", hdr.substr(0, hdr.size() - 20));
  put("reliefimage", "runs-mark-only.hdr", "#?RADIANCE\n#\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" + hdrMark(8));
  put("reliefimage", "flat.hdr", hdrHeader(3, 2) + std::string(24, '\x81'));
  // OS/2 bitmaps (12-byte header) at 1, 4, 8 and 24 bits a pixel.
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i)
    table.insert(table.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5)});
  const auto values = [](int n, uint32_t levels) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint32_t>(i * 7 + 3) % levels);
    return v;
  };
  put("reliefimage", "os2-1.bmp", os2Bmp(1, 11, 3, std::vector<uint8_t>(table.begin(), table.begin() + 6), values(33, 2)));
  put("reliefimage", "os2-4.bmp", os2Bmp(4, 5, 3, std::vector<uint8_t>(table.begin(), table.begin() + 48), values(15, 16)));
  put("reliefimage", "os2-8.bmp", os2Bmp(8, 4, 2, table, {0, 100, 252, 255, 7, 8, 9, 10}));
  put("reliefimage", "os2-24.bmp", os2Bmp(24, 3, 2, {}, values(6, 1u << 24)));
  // Windows bitmaps in runs of 8 and 4 bits (runs, pixels as they stand, end
  // of row, a move, end of picture), one from the top down, and one cut short.
  const std::string codes8("\x03\x07\x00\x03\x0a\x0b\x0c\x00\x00\x00\x02\x05\x00\x00\x00\x02\x03\x01\x03\x09\x00\x01", 22);
  const std::string rle8 = bmpInRuns(8, 6, 4, std::vector<uint8_t>(table.begin(), table.begin() + 39), codes8);
  put("reliefimage", "runs8.bmp", rle8);
  put("reliefimage", "runs8-top-down.bmp", bmpInRuns(8, 6, -4, table, codes8));
  put("reliefimage", "runs8-cut.bmp", rle8.substr(0, rle8.size() - 5));
  put("reliefimage", "runs4.bmp",
      bmpInRuns(4, 7, 2, std::vector<uint8_t>(table.begin(), table.begin() + 48),
                std::string("\x00\x05\x12\x34\x50\x00\x02\x6e\x00\x00\x04\xa5\x00\x00\x00\x01", 16)));
  // Windows bitmaps without runs stored from the top down, at each depth.
  for (const int bits : {1, 4, 8, 24, 32})
    put("reliefimage", "top-down-" + std::to_string(bits) + ".bmp",
        windowsBmp(bits, 5, 3, true, bits <= 8 ? std::vector<uint8_t>(table.begin(), table.begin() + 3 * (1 << std::min(bits, 4))) : std::vector<uint8_t>(),
                   values(15, bits <= 8 ? 1u << std::min(bits, 4) : 1u << 24)));
  // Binary PBM: whole, and cut short.
  put("reliefimage", "packed.pbm", "P4\n10 2\n" + std::string("\xa5\xc0\x01\x7f", 4));
  put("reliefimage", "packed-cut.pbm", "P4\n10 2\n" + std::string("\xa5\xc0\x01", 3));
  // PBM, PGM and PPM as text, and one cut short.
  put("reliefimage", "plain.pbm", "P1\n# a bitmap\n3 2\n0 1 0\n110\n");
  put("reliefimage", "plain.pgm", "P2\n4 1\n6\n0 1 3 6\n");
  put("reliefimage", "plain16.pgm", "P2 2 1 1000 500 1000");
  put("reliefimage", "plain.ppm", "P3\n2 1\n255\n10 20 30 # first\n 40 50 60\n");
  put("reliefimage", "plain-cut.ppm", "P3\n2 2\n255\n10 20 30 40 50 60 70 80 90 100 110\n");
  // TGA headers one byte short.
  put("reliefimage", "short-header.tga", std::string("\x62\x00\x03\x00\x05\x00\x01\x5f\x72\x67\x62\x65\x0a\x2a\x2d\x59\x20", 17));
  put("reliefimage", "short-header-rgb.tga", std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x40\x18", 17));
}

// The tool library, machines, settings and a feeds export, each as the
// program writes or receives it.
void settingsSeeds() {
  CToolLibrary library;
  for (int k = 0; k < 3; ++k) {
    auto tool = makeTool();
    tool->SetDiameterMM(3.175 * (k + 1));
    tool->SetCornerRadiusMM(k == 1 ? 3.175 : 0.0);
    tool->SetToolNumber(k + 1);
    library.AddTool(tool);
  }
  std::string tools;
  library.ToJSON().WriteCompact(tools);
  put("toollibrary", "tools.json", tools);
  put("toollibrary", "empty.json", "[]");

  int n = 0;
  for (const CMachineDefinition& machine : getMachinePresets()) {
    if (n >= 4) break;
    std::string text;
    machine.ToJSON().WriteCompact(text);
    put("machine", "preset" + std::to_string(n++) + ".js", text);
  }

  json_value prefs = json_value::MakeObject();
  json_value& global = prefs["GLOBAL_PREFS"];
  global.SetObject();
  global["DisplayMM"].SetBool(true);
  global["RetractHeight"].SetDimension(Dimension(1, 2.54));
  global["Stepdown"].SetDouble(0.125);
  global["MaxThreads"].SetLong(4);
  global["LastFolder"].SetWString(L"/home/user/parts \u00e9");
  global["dontask_units"].SetBool(false);
  prefs["DRILLS"].SetArray();
  prefs["DRILLS"].Append(json_value::MakeDouble(3.5));
  std::string settings;
  prefs.Write(settings, 0);
  put("preferences", "config.json", settings);
  put("preferences", "broken.json", "{\"GLOBAL_PREFS\": {\"DisplayMM\": tru");

  put("feedspaste", "export.json",
      "{\"apiVersion\": \"GWizard FeedsSpeedsExport 1.1\", \"units\": \"Inches\", \"cutWidth\": 0.1,"
      " \"cutDepth\": 0.05, \"rpm\": 18000, \"plunge\": 20, \"ipm\": 60.5, \"toolDia\": 0.25,"
      " \"ballnose\": false}");
  put("feedspaste", "metric.json",
      "{\"apiVersion\": \"GWizard FeedsSpeedsExport 1.1\", \"units\": \"Metric\", \"cutWidth\": 2,"
      " \"cutDepth\": 1e0, \"rpm\": 2.4e4, \"plunge\": 300, \"ipm\": 1200, \"toolDia\": 6,"
      " \"ballnose\": true}");
}

// Update server replies: numbers, text builds, blank lines around the reply,
// and builds that are no whole numbers of at least 0.
void updateSeeds() {
  const std::string links =
      "\"WIN_V9_LINK\": \"https://updates.tolvane.example/get/60\", "
      "\"WIN_V9_BETA_LINK\": \"https://updates.tolvane.example/get/61?beta=1\"";
  put("updatereply", "numbers.json",
      "{\"WIN_V9\": 60, \"WIN_V9_BETA\": 1e3, " + links + ", \"WIN_V9_DATE\": \"2026-11-30\"}");
  put("updatereply", "text.json", "\r\n{\"WIN_V9\": \"0060\", \"WIN_V9_BETA\": \"61\", " + links + "}\r\n");
  put("updatereply", "short.json", "{\"WIN_V9\": 60}");
  put("updatereply", "not_builds.json", "{\"WIN_V9\": true, \"WIN_V9_BETA\": 1234.9, " + links + "}");
  put("updatereply", "negative.json", "{\"WIN_V9\": -7, \"WIN_V9_BETA\": 61.0, " + links + "}");
}

}  // namespace

// The chord check: tapered cutters beside a roof whose ridge runs out of
// their reach, on a slope steeper than their flanks in facets wider than
// their reach (a chord on it and one sunk under the drops), over a spike
// between the places a probe may stand, under a wide shank beside a block,
// and beside a level facet's open edge.
void chordSeeds() {
  using F = std::array<Point, 3>;
  const std::vector<F> floor = {{Point(-20, -20, 0), Point(20, -20, 0), Point(20, 20, 0)},
                                {Point(-20, -20, 0), Point(20, 20, 0), Point(-20, 20, 0)}};
  std::vector<F> roof = floor;
  roof.push_back({Point(2.9, 0, 0), Point(6, 0, 15), Point(6, 2, 0)});
  roof.push_back({Point(2.9, 0, 0), Point(6, -2, 0), Point(6, 0, 15)});
  put("chord", "roof", chordfuzz::chordInputBytes(0, 1, -0.02, -0.48, 0.02, -0.52, 0, 0, roof));
  put("chord", "roof_sunk", chordfuzz::chordInputBytes(2, 0, 0.5, -0.3, 0.55, -0.3, -0.004, -0.004, roof));
  std::vector<F> steep;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const auto at = [](double x, double y) { return Point(x, y, 2.5 * x + 0.7 * y); };
      const double x = -8 + 5 * i, y = -8 + 5 * j;
      steep.push_back({at(x, y), at(x + 5, y), at(x + 5, y + 5)});
      steep.push_back({at(x, y), at(x + 5, y + 5), at(x, y + 5)});
    }
  put("chord", "steep", chordfuzz::chordInputBytes(0, 1, 0.1, 0.2, 0.13, 0.21, 0, 0, steep));
  put("chord", "steep_sunk", chordfuzz::chordInputBytes(4, 2, 0.1, 0.2, 0.13, 0.21, -0.02, -0.02, steep));
  std::vector<F> spike;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const auto at = [](int x, int y) { return Point(0.15 * x, 0.15 * y, x == 2 && y == 2 ? 0.6 : 0.02 * ((x * 7 + y * 3) % 5)); };
      spike.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      spike.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  put("chord", "spike", chordfuzz::chordInputBytes(2, 1, 0.2, 0.31, 0.4, 0.29, 0, 0, spike));
  put("chord", "spike_flat_tip", chordfuzz::chordInputBytes(3, 1, 0.25, 0.2, 0.25, 0.45, 0.001, 0, spike));
  std::vector<F> block = floor;
  block.push_back({Point(3.6, -2, 0), Point(3.6, 2, 0), Point(3.6, 2, 0.9)});
  block.push_back({Point(3.6, -2, 0), Point(3.6, 2, 0.9), Point(3.6, -2, 0.9)});
  block.push_back({Point(3.6, -2, 0.9), Point(3.6, 2, 0.9), Point(8, 2, 0.9)});
  block.push_back({Point(3.6, -2, 0.9), Point(8, 2, 0.9), Point(8, -2, 0.9)});
  put("chord", "shank_block", chordfuzz::chordInputBytes(6, 1, 0, 0, 0.05, 0.01, 0, 0, block));
  put("chord", "offset_block", chordfuzz::chordInputBytes(7, 3, 0.5, 0, 0.6, 0.3, 0.01, 0, block));
  // A floor whose facets leave a wedge open along the diagonal, and a chord
  // in the wedge a few micrometres off the open edge: the drop rests the tip
  // on a level facet a hair beyond its edges.
  const std::vector<F> wedge = {{Point(20, -20, 0), Point(20, 20, 0), Point(-20, -20, 0)},
                                {Point(20, 20, 0), Point(-20, 20, 0), Point(3.6, -2, 0)},
                                {Point(3.6, 2, 0), Point(3.6, 2, 0.9), Point(3.6, -2, 0)},
                                {Point(3.6, 2, 0.9), Point(3.6, -2, 0.9), Point(3.6, -2, 0.9)},
                                {Point(3.6, 2.0141, 0.9), Point(8, 2, 0.9), Point(3.6, 8.24, 0)}};
  put("chord", "level_edge_wedge", chordfuzz::chordInputBytes(2, 0, 0.01, 0.016, -10, -10, 0, 0, wedge));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  root = argv[1];
  jobSeeds();
  postSeeds();
  meshSeeds();
  binarySeeds();
  drawingSeeds();
  stlAndReliefSeeds();
  pictureSeeds();
  settingsSeeds();
  updateSeeds();
  if (!stepfuzz::writeStepSeeds(root / "step", TV_TEST_STEP_DIR, TV_LIB_TEST_STEP_DIR)) return 1;
  chordSeeds();
  return 0;
}
