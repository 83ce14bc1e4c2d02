// Drawings to solids: outlines gathered from DXF files (units from the header,
// pieces joined at growing distances), and the slab built over them, which
// must be a closed mesh of the outlines' area times the thickness.
#include <doctest/doctest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "DrawingFixtures.h"
#include "ExtrusionOutlines.h"
#include "TestScratch.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolylineChain.h"
#include "tolvane/SvgImport.h"
#include "tolvane/Tessellator.h"

namespace {

// The stream is a temporary, so it is closed and flushed at the end of the statement, before the
// caller opens the path. Binary mode keeps the line ends as given, and a second call with the same
// name replaces the file.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir.path / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Four corners without a repeated closing point. Passing ccw = false reverses them, to show that
// winding does not matter to the extrusion.
CPolyline square(double x0, double y0, double side, bool ccw = true) {
  CPolyline p;
  p.Add(x0, y0, 0);
  p.Add(x0 + side, y0, 0);
  p.Add(x0 + side, y0 + side, 0);
  p.Add(x0, y0 + side, 0);
  if (!ccw) p.Reverse();
  return p;
}

// Unsigned area of the outline as the extrusion uses it.
double contourArea(const CPolyline& outline) {
  // The contour is taken through extrusionContour first, so the volume checks compare the slab
  // with the points its walls really use and not with the raw outline.
  const CPolyline c = extrusionContour(outline);
  // Shoelace sum, with the modulo supplying the closing edge. A square of side 10 at the origin
  // adds 0 + 50 + 50 + 0 = 100; a clockwise one gives -100, hence the absolute value on return.
  double area = 0;
  for (int i = 0; i < c.Size(); ++i) area += c[i].CrossZ(c[(i + 1) % c.Size()]) / 2;
  return std::fabs(area);
}

// Closed, wound to its normals, and of the expected volume.
void checkSlab(const std::vector<CFace2>& faces, double volume) {
  // Stops here on an empty mesh, for which the loop over the faces below would pass without
  // checking anything.
  REQUIRE_FALSE(faces.empty());
  CHECK(drawing::isClosedMesh(faces));
  for (const CFace2& f : faces) CHECK(f.CheckOrder());
  // The volume is signed, so a slab turned inside out fails although its size is right.
  CHECK(drawing::signedVolume(faces) == doctest::Approx(volume).epsilon(1e-6));
}

}  // namespace

TEST_CASE("DXF outlines: units from the header decide scale and joining tolerance") {
  TempDir dir("dxf_units");
  struct Case {
    const char* name;
    drawing::Dxf dxf;
    bool known, metric;
    // The scale is millimetres per drawing unit, while the tolerance is in drawing units. It
    // stands for a thousandth of an inch, 0.0254 mm, so a centimetre drawing has 0.0254 / 10 =
    // 0.00254 and a drawing in feet 0.001 / 12. Without a header 0.001 is used as it is.
    double scale, tolerance;
  } cases[] = {
      {"no header", drawing::Dxf(), false, false, 1.0, 0.001},
      {"$MEASUREMENT 1", drawing::Dxf().Measurement(1), true, true, 1.0, 0.0254},
      {"$MEASUREMENT 0", drawing::Dxf().Measurement(0), true, false, 25.4, 0.001},
      {"$INSUNITS 4 (mm)", drawing::Dxf().InsUnits(4), true, true, 1.0, 0.0254},
      {"$INSUNITS 1 (inch)", drawing::Dxf().InsUnits(1), true, false, 25.4, 0.001},
      {"$INSUNITS 5 (cm)", drawing::Dxf().InsUnits(5), true, true, 10.0, 0.00254},
      {"$INSUNITS 6 (m)", drawing::Dxf().InsUnits(6), true, true, 1000.0, 0.0000254},
      {"$INSUNITS 13 (micron)", drawing::Dxf().InsUnits(13), true, true, 0.001, 25.4},
      {"$INSUNITS 2 (foot)", drawing::Dxf().InsUnits(2), true, false, 304.8, 0.001 / 12},
      // Only the header's variables count: not a text that names one.
      {"a text naming $INSUNITS", drawing::Dxf().Measurement(1).Note("$INSUNITS"), true, true, 1.0, 0.0254},
      {"a text NOTE", drawing::Dxf().Measurement(1).Note("NOTE"), true, true, 1.0, 0.0254},
      // Decimetres, whatever $MEASUREMENT says; a code the format does not
      // define leaves it to $MEASUREMENT.
      {"$INSUNITS 14 (dm), $MEASUREMENT 0", drawing::Dxf().InsUnits(14).Measurement(0), true, true, 100.0, 0.000254},
      {"$INSUNITS 25, $MEASUREMENT 1", drawing::Dxf().InsUnits(25).Measurement(1), true, true, 1.0, 0.0254},
  };
  for (Case& c : cases) {
    CAPTURE(c.name);
    c.dxf.Square(0, 0, 10);
    DrawingOutlines out;
    REQUIRE(gatherDxfOutlines(writeFile(dir, "u.dxf", c.dxf.Text()), out));
    CHECK(out.unitsKnown == c.known);
    CHECK(out.metric == c.metric);
    // With unknown units the scale carries no promise, so it is left unchecked; the joining
    // tolerance below is checked for every case.
    if (c.known) CHECK(out.scale == doctest::Approx(c.scale));
    CHECK(dxfJoinTolerance(out.unitsKnown, out.metric, out.scale) == doctest::Approx(c.tolerance));
    REQUIRE(out.closed.size() == 1);
    CHECK(out.closed[0].Size() == 4);  // no repeated closing point
    CHECK(out.open.empty());
  }
}

TEST_CASE("DXF outlines: corner gaps of 0.005 close only at eight times the tolerance") {
  TempDir dir("dxf_gaps");
  // The drawing has no header, so t is 0.001 and the joining distances grow to 8t = 0.008. The gap
  // of 0.005 lies between 4t and 8t, so it is the last step that must close it.
  const double g = 0.005;
  // Each side stops short of the next corner by g.
  drawing::Dxf dxf;
  dxf.Line(0, 0, 10 - g, 0).Line(10, 0, 10, 10 - g).Line(10, 10, g, 10).Line(0, 10, 0, g);

  // Joining at 4t (0.004) leaves the pieces open.
  {
    std::vector<CPolyline> open, closed;
    const double ends[4][4] = {{0, 0, 10 - g, 0}, {10, 0, 10, 10 - g}, {10, 10, g, 10}, {0, 10, 0, g}};
    for (const auto& e : ends) {
      CPolyline p;
      p.Add(e[0], e[1], 0);
      p.Add(e[2], e[3], 0);
      open.push_back(p);
    }
    // The three passes share both lists, so each one works on what the pass before left open, as
    // the gathering does. Stopping at 0.004 shows that the outline below owes its closing to the
    // final step.
    for (double t : {0.001, 0.002, 0.004}) chainPolylines(open, closed, t);
    CHECK(closed.empty());
  }

  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "gaps.dxf", dxf.Text()), out));
  REQUIRE(out.closed.size() == 1);
  CHECK(out.open.empty());
  // Joining moves corners by up to the gap, so the area is only near 100. The slab is then held to
  // the area measured here, which keeps its own tolerance at 1e-6.
  const double area = contourArea(out.closed[0]);
  CHECK(area == doctest::Approx(100).epsilon(1e-3));
  checkSlab(extrudeOutlines(out.closed, 2.0), area * 2.0);

  SUBCASE("pieces on different layers join across layers") {
    // No layer holds a closed outline by itself: "a" has two opposite sides, "b" and "c" one each.
    // The square can therefore come only from joining what the layers left open.
    drawing::Dxf layered;
    layered.Line(0, 0, 10, 0, "a").Line(10, 0, 10, 10, "b").Line(10, 10, 0, 10, "a").Line(0, 10, 0, 0, "c");
    DrawingOutlines l;
    REQUIRE(gatherDxfOutlines(writeFile(dir, "layers.dxf", layered.Text()), l));
    CHECK(l.closed.size() == 1);
    CHECK(l.open.empty());
  }
}

TEST_CASE("DXF outlines: pieces join within a thousandth of an inch whatever the drawing's unit") {
  // A 10 mm square whose sides stop short of the next corner by a gap, drawn
  // in the file's unit: a 0.05 mm gap closes (within 2 x 0.0254 mm), a 0.3 mm
  // gap (more than 8 x 0.0254 mm) stays open.
  TempDir dir("dxf_unit_gaps");
  struct Case {
    const char* name;
    int insUnits;
    double mmPerUnit, gapMM;
    bool closes;
  };
  // The metre row shows why the tolerance must follow the unit: 0.001 drawing units would be 1 mm
  // there and would close the 0.3 mm gap, which has to stay open.
  const Case cases[] = {
      {"mm, 0.05 mm gap", 4, 1.0, 0.05, true},
      {"inch, 0.05 mm gap", 1, 25.4, 0.05, true},
      {"cm, 0.05 mm gap", 5, 10.0, 0.05, true},
      {"mm, 0.3 mm gap", 4, 1.0, 0.3, false},
      {"m, 0.3 mm gap", 6, 1000.0, 0.3, false},
      {"inch, 0.3 mm gap", 1, 25.4, 0.3, false},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.name));
    const double s = 10.0 / c.mmPerUnit, g = c.gapMM / c.mmPerUnit;
    drawing::Dxf dxf;
    dxf.InsUnits(c.insUnits);
    dxf.Line(0, 0, s - g, 0).Line(s, 0, s, s - g).Line(s, s, g, s).Line(0, s, 0, g);
    DrawingOutlines out;
    REQUIRE(gatherDxfOutlines(writeFile(dir, "gap.dxf", dxf.Text()), out));
    CHECK(out.unitsKnown);
    if (c.closes) {
      CHECK(out.closed.size() == 1);
      CHECK(out.open.empty());
      // CHECK does not stop the test, so this guards the index into an outline that may not be
      // there. The area is in square drawing units, hence the factor applied twice.
      if (out.closed.size() == 1)
        CHECK(contourArea(out.closed[0]) * c.mmPerUnit * c.mmPerUnit == doctest::Approx(100).epsilon(1e-2));
    } else {
      CHECK(out.closed.empty());
      CHECK(out.open.size() == 4);
    }
  }
}

TEST_CASE("DXF outlines: a piece drawn several times counts once") {
  TempDir dir("dxf_copies");
  for (int copies : {1, 2, 3, 4, 5, 8}) {
    CAPTURE(copies);
    drawing::Dxf dxf;
    for (int c = 0; c < copies; ++c) dxf.Line(0, 0, 10, 0);
    for (int c = 0; c < copies; ++c) dxf.Line(10, 0, 10, 10);
    // The last two sides are written alternately, whereas the first two are written as runs of
    // equal lines, so both arrangements of duplicates are covered.
    for (int c = 0; c < copies; ++c) dxf.Line(10, 10, 0, 10).Line(0, 10, 0, 0);
    DrawingOutlines out;
    REQUIRE(gatherDxfOutlines(writeFile(dir, "copies.dxf", dxf.Text()), out));
    REQUIRE(out.closed.size() == 1);
    CHECK(out.closed[0].Size() == 4);
    CHECK(out.open.empty());
    // Top and bottom of two triangles each, two walls per side.
    const std::vector<CFace2> faces = extrudeOutlines(out.closed, 2.0);
    CHECK(faces.size() == 12u);
    checkSlab(faces, 200.0);

    drawing::Dxf single;
    // Copies of a single line could be chained there and back into a loop of no area. They must
    // shrink to one open piece of two points.
    for (int c = 0; c < copies; ++c) single.Line(0, 0, 10, 0);
    DrawingOutlines line;
    REQUIRE(gatherDxfOutlines(writeFile(dir, "line.dxf", single.Text()), line));
    CHECK(line.closed.empty());
    REQUIRE(line.open.size() == 1);
    CHECK(line.open[0].Size() == 2);
  }
  // Layers are chained one by one: the same square on two layers stays two
  // outlines.
  drawing::Dxf layered;
  layered.Square(0, 0, 10, "a").Square(0, 0, 10, "b");
  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "layers.dxf", layered.Text()), out));
  CHECK(out.closed.size() == 2);
}

TEST_CASE("DXF outlines: open polylines close when their ends meet, two points never") {
  TempDir dir("dxf_open");
  drawing::Dxf dxf;
  // The last point lies 0.0005 from the first, within the tolerance of 0.001, so this one closes.
  // The two-point piece on layer "b" has its ends just as near but can enclose nothing, and the
  // ends on layer "c" are about 11 apart.
  dxf.Polyline({{0, 0}, {10, 0}, {10, 10}, {0.0005, 0}}, false, "a");
  dxf.Polyline({{20, 0}, {20.0005, 0}}, false, "b");
  dxf.Polyline({{30, 0}, {40, 0}, {40, 5}}, false, "c");
  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "open.dxf", dxf.Text()), out));
  CHECK(out.closed.size() == 1);
  CHECK(out.open.size() == 2);
  CHECK_FALSE(gatherDxfOutlines((dir.path / "missing.dxf").string(), out));
}

TEST_CASE("Extrusion: a square, a frame and a refilled frame are closed slabs") {
  const double T = 3.0;
  struct Case {
    const char* name;
    // Nesting alone decides what is filled: the outer square is solid, the next one in a hole, the
    // one inside that solid again, giving 100 - 36 + 4 = 68. The winding is varied to show that it
    // has no say.
    std::vector<CPolyline> outlines;
    double area;
  } cases[] = {
      {"square", {square(0, 0, 10)}, 100},
      {"clockwise square", {square(0, 0, 10, false)}, 100},
      {"frame", {square(0, 0, 10), square(2, 2, 6)}, 100 - 36},
      {"frame, hole wound the other way", {square(0, 0, 10), square(2, 2, 6, false)}, 100 - 36},
      {"refilled frame", {square(0, 0, 10), square(2, 2, 6), square(4, 4, 2, false)}, 100 - 36 + 4},
      {"two apart", {square(0, 0, 1), square(5, 0, 2)}, 1 + 4},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::vector<CFace2> faces = extrudeOutlines(c.outlines, T);
    checkSlab(faces, c.area * T);
    // Top faces up at T, bottom faces down at 0, walls level.
    for (const CFace2& f : faces) {
      // Heights can be compared exactly, because the slab's corners lie at 0 or at T = 3, both
      // exact in float.
      if (f.p1.z == f.p2.z && f.p2.z == f.p3.z)
        CHECK(f.normal.z == doctest::Approx(f.p1.z > 0 ? 1.0 : -1.0));
      else
        CHECK(f.normal.z == doctest::Approx(0.0));
    }
  }
  CHECK(extrudeOutlines({}, T).empty());
  CPolyline two;
  two.Add(0, 0, 0);
  two.Add(1, 0, 0);
  // Two points enclose no area, so there are no faces, and the model maker answers with a null
  // pointer instead of an empty model.
  CHECK(extrudeOutlines({two}, T).empty());
  CHECK(makeExtrudedModel({two}, T) == nullptr);
}

namespace {

// The long outlines of the extrusion benchmark at the given sizes.
struct LongOutlines {
  const char* name;
  std::vector<CPolyline> outlines;
};
// A case of several outlines must list the outer one first and its holes after it: extrudeInCells
// subtracts the area of every later outline from that of the first.
std::vector<LongOutlines> longOutlines(int coastPoints, int discRadius, int plateHoles, int combTeeth) {
  return {{"coastline", {benchoutlines::coastline(coastPoints)}},
          {"pixel disc", {benchoutlines::pixelDisc(discRadius)}},
          {"perforated plate", benchoutlines::perforatedPlate(plateHoles)},
          {"comb", {benchoutlines::rectangularComb(combTeeth)}}};
}

// Extrudes each case T thick, filled whole, in cells of `cells` points and in
// the tessellator's own cells, and hands the faces to `check` with the area
// the outlines enclose.
void extrudeInCells(const std::vector<LongOutlines>& cases, double T, int cells,
                    const std::function<void(const LongOutlines&, double, const std::vector<CFace2>&)>& check) {
  // The tessellator is one shared instance, so its cell size is saved here and put back after the
  // loop; otherwise later extrusions would be filled with the last size tried.
  CTessellator& tess = CTessellator::Instance();
  const int cellPoints = tess.cellPoints;
  for (const LongOutlines& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    double area = contourArea(c.outlines[0]);
    for (size_t i = 1; i < c.outlines.size(); ++i) area -= contourArea(c.outlines[i]);
    // Size 0 fills the outline whole. All three fillings must pass the same check against the same
    // area, since cells change how the top and bottom are divided but not the solid.
    for (int each : {0, cells, cellPoints}) {
      CAPTURE(each);
      tess.cellPoints = each;
      check(c, area, extrudeOutlines(c.outlines, T));
    }
  }
  tess.cellPoints = cellPoints;
}

}  // namespace

TEST_CASE("Extrusion: long outlines filled in cells are closed slabs that keep every point") {
  const double T = 2.0;
  extrudeInCells(longOutlines(4096, 500, 200, 4000), T, 64,
                 [&](const LongOutlines& c, double area, const std::vector<CFace2>& faces) {
                   // The tessellator leaves some faces of no area where outline points
                   // line up (filled whole as well); every other face is wound to its normal.
                   CHECK(drawing::isClosedMesh(faces));
                   CHECK(drawing::signedVolume(faces) == doctest::Approx(area * T).epsilon(1e-6));
                   size_t flipped = 0;
                   // Counted and checked once, to avoid a report for each of many faces. A face of
                   // no area has a zero cross product and so is not counted as flipped.
                   for (const CFace2& f : faces) flipped += (f.p1 - f.p3).Cross(f.p2 - f.p3).Dot(f.normal) < 0;
                   CHECK(flipped == 0);
                   // Corners are kept as float triples because the faces store floats. The
                   // outline's doubles are narrowed the same way before the lookup, so that an
                   // exact match is possible.
                   std::set<std::tuple<float, float, float>> corners;
                   for (const CFace2& f : faces)
                     for (const Pointf& p : {f.p1, f.p2, f.p3}) corners.insert({p.x, p.y, p.z});
                   size_t missing = 0;
                   // Each outline point must turn up at both heights, 0 and T: a point dropped
                   // from one side only would leave the top and bottom with different borders.
                   for (const CPolyline& outline : c.outlines)
                     for (const Point& p : extrusionContour(outline).m_points)
                       for (double z : {0.0, T})
                         missing += corners.count({static_cast<float>(p.x), static_cast<float>(p.y),
                                                   static_cast<float>(z)}) == 0;
                   CHECK(missing == 0);
                 });
}

// The seams of the cells, and outline points in line, make the tessellator
// give faces of no area, whose corners lie on one line: the slab must have
// none, and use every edge once in each direction, as a mesh check or a solid
// written out expects.
TEST_CASE("Extrusion: long outlines make a sound surface, filled whole or in cells of any size") {
  const double T = 3.0;
  extrudeInCells(longOutlines(16384, 2000, 5000, 10000), T, 200,
                 [&](const LongOutlines&, double area, const std::vector<CFace2>& faces) {
                   const drawing::SurfaceFaults faults = drawing::surfaceFaults(faces);
                   CHECK(faults.unpairedEdges == 0);
                   CHECK(faults.flatFaces == 0);
                   CHECK(drawing::signedVolume(faces) == doctest::Approx(area * T).epsilon(1e-6));
                 });
}

TEST_CASE("Extrusion: a DXF circle becomes a faceted cylinder") {
  TempDir dir("dxf_circle");
  DrawingOutlines out;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "c.dxf", drawing::Dxf().Measurement(1).Circle(5, 5, 4).Text()), out));
  REQUIRE(out.closed.size() == 1);
  const double area = contourArea(out.closed[0]);
  // The facets' chords cut inside the circle, so the area falls a little short of 16 pi = 50.27;
  // one percent covers that.
  CHECK(area == doctest::Approx(M_PI * 16).epsilon(0.01));
  checkSlab(extrudeOutlines(out.closed, 1.0), area * 1.0);
}

TEST_CASE("Extrusion: an SVG square with a hole") {
  TempDir dir("svg_hole");
  std::vector<CPolyline> closed, open;
  REQUIRE(importSvgFile(writeFile(dir, "hole.svg", drawing::svgSquareWithHole()).c_str(), closed, open));
  REQUIRE(closed.size() == 2);
  for (CPolyline& p : closed) p *= 25.4;  // inches to mm
  // In inches the drawing is a 2 x 2 square with a 1 x 1 hole; 50.8 and 25.4 are those sides after
  // the scaling above.
  const double area = (50.8 * 50.8) - (25.4 * 25.4);
  checkSlab(extrudeOutlines(closed, 5.0), area * 5.0);
}

TEST_CASE("Extruded model: one plain object in a 2-D model, outlines as its edges") {
  const std::vector<CPolyline> outlines = {square(0, 0, 10), square(2, 2, 6)};
  auto model = makeExtrudedModel(outlines, 4.0);
  REQUIRE(model);
  CHECK(model->Is2D());
  REQUIRE(model->GetObjectCount() == 1);
  auto object = model->GetObject(0);
  CHECK(object->GetType() == tvPolygonObject::kPlain);
  CHECK(object->GetOpenChains().empty());
  const auto loops = object->GetClosedChains();
  // Two outlines give four loops, each outline's bottom loop followed by its top one, so odd
  // indices lie at the thickness of 4. Unlike the outlines passed in, the loops repeat their first
  // point, making five points of four.
  REQUIRE(loops.size() == 4);
  for (size_t i = 0; i < loops.size(); ++i) {
    CHECK(loops[i].Size() == 5);
    CHECK(loops[i].First() == loops[i].Last());
    CHECK(loops[i][0].z == doctest::Approx(i % 2 ? 4.0 : 0.0));
  }
  CHECK(object->GetEdges()->size() == 4);
  const Box3 box = model->GetBoundingBox(false);
  CHECK(box.min.z == doctest::Approx(0));
  CHECK(box.max.z == doctest::Approx(4));
  CHECK(box.max.x == doctest::Approx(10));
}

TEST_CASE("Extrusion range: outlines beyond the model's range or lost to rounding are refused") {
  const auto triangle = [](double x, double y, double side) {
    CPolyline p;
    p.Add(x, y, 0);
    p.Add(x + side, y, 0);
    p.Add(x, y + side, 0);
    return p;
  };
  CPolyline notANumber = square(0, 0, 10);
  // A NaN is false in every ordering comparison, so a plain "greater than the limit" test would
  // let it through. It must count as too far.
  notANumber[2].y = std::nan("");
  CPolyline flat;  // encloses nothing even before rounding: extruded as before
  flat.Add(0, 0, 0);
  flat.Add(5, 0, 0);
  flat.Add(10, 0, 0);
  flat.Add(5, 0.5, 0);
  flat.Add(0, 0, 0);
  flat.Add(-1, 0, 0);
  struct Case {
    const char* name;
    std::vector<CPolyline> outlines;
    double thickness;
    // Whether an outline survives depends on the spacing of float values at its distance. Near
    // 1000 that is about 0.00006, so a 0.02 triangle fits; near 1e6 it is 0.0625, so the same
    // triangle collapses; near 20000 it is about 0.002, too coarse for a side of 0.0005. The limit
    // of 1e6 itself still fits, as 999970 + 30 shows.
    ExtrusionRange expected;
  } cases[] = {
      {"a square at the origin", {square(0, 0, 10)}, 2, ExtrusionRange::Fits},
      {"a 0.02 mm triangle near 1000 mm", {triangle(1000, 1000, 0.02)}, 2, ExtrusionRange::Fits},
      {"a 30 mm square ending at the limit", {square(999970, -1e6, 30)}, 2, ExtrusionRange::Fits},
      {"a 0.02 mm triangle near (1e6, 1e6) mm",
       {square(0, 0, 10), triangle(999999.97, 999999.97, 0.02)}, 2, ExtrusionRange::Collapses},
      {"a 0.0005 mm triangle near 20000 mm", {triangle(20000.0002, 20000.0002, 0.0005)}, 2,
       ExtrusionRange::Collapses},
      {"a square past the limit", {square(1e6 - 5, 0, 10)}, 2, ExtrusionRange::TooFar},
      {"a square far below", {square(-3e6, 0, 10)}, 2, ExtrusionRange::TooFar},
      {"a coordinate that is not a number", {notANumber}, 2, ExtrusionRange::TooFar},
      {"a thickness past the limit", {square(0, 0, 10)}, 2e6, ExtrusionRange::TooFar},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Point where;
    CHECK(checkExtrusionRange(c.outlines, c.thickness, &where) == c.expected);
    const auto model = makeExtrudedModel(c.outlines, c.thickness);
    // The model maker and the range check must agree: a model exists exactly when the outlines
    // fit.
    CHECK((model != nullptr) == (c.expected == ExtrusionRange::Fits));
    // The reported point must belong to the outline that collapsed. In the first such case a sound
    // square at the origin comes before it in the list.
    if (c.expected == ExtrusionRange::Collapses) CHECK(where.x > 999.0);
  }
  std::vector<CPolyline> withFlat = {square(0, 0, 10), flat};
  CHECK(checkExtrusionRange(withFlat, 1) == ExtrusionRange::Fits);
}

TEST_CASE("Open outlines: the note says how many were left out and where the first runs") {
  TempDir dir("open_note");
  drawing::Dxf dxf = drawing::Dxf().InsUnits(4);
  dxf.Square(0, 0, 10).Polyline({{20, 0}, {30, 0}, {30, 10}}, false);
  DrawingOutlines one;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "one.dxf", dxf.Text()), one));
  REQUIRE(one.open.size() == 1);
  const std::string why = " (only closed outlines are extruded)";
  CHECK(openOutlinesNote(one.open, one.scale, true) ==
        "1 open outline was left out" + why + ": it runs from (20.000, 0.000) to (30.000, 10.000) mm.");
  // The note converts from drawing units through the scale: 20 mm / 25.4 = 0.7874 in. Inches get
  // four decimals and millimetres three.
  CHECK(openOutlinesNote(one.open, one.scale, false) ==
        "1 open outline was left out" + why + ": it runs from (0.7874, 0.0000) to (1.1811, 0.3937) in.");
  // In centimetres, with a second open outline: the first is named.
  dxf = drawing::Dxf().InsUnits(5);
  dxf.Polyline({{2, 1}, {3, 1}, {3, 2}}, false).Line(5, 5, 6, 6);
  DrawingOutlines two;
  REQUIRE(gatherDxfOutlines(writeFile(dir, "two.dxf", dxf.Text()), two));
  REQUIRE(two.open.size() == 2);
  // The scale is 10 here, so the drawn point (2, 1) is named as (20.000, 10.000) mm.
  CHECK(openOutlinesNote(two.open, two.scale, true) ==
        "2 open outlines were left out" + why + "; the first runs from (20.000, 10.000) to (30.000, 20.000) mm.");
  CHECK(openOutlinesNote({}, 1, true).empty());
  // An outline without points has no ends to name, so no note is made for it.
  CHECK(openOutlinesNote({CPolyline()}, 1, true).empty());
}
