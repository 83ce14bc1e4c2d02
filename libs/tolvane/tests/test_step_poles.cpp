// Surfaces of revolution whose profile crosses its axis inside the face:
// each crossing is a pole, where all the face's rows meet in one point. The
// solid comes in closed, its triangles within the deflection; and any face
// of a solid left with open sides is named with the faces not meshed as
// asked, unless it lies beside a face left out (named for the hole).
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>

#include "FoldedPairs.h"
#include "OpenFaces.h"
#include "PoleRows.h"
#include "StepReading.h"
#include "TestScratch.h"

namespace {

constexpr double kBarRadius = 0.7;

// The cross-section of a round bar of R 0.7, in the plane z = 0, starting
// (and ending) across its centre from an axis along x at y = -offset.
gp_Ax2 barSection() { return gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(0, 1, 0)); }
gp_Ax1 bendAxis(double offset) { return gp_Ax1(gp_Pnt(0, -offset, 0), gp_Dir(1, 0, 0)); }

// The bar bent by `turn` (radians) round the axis: the face of its bend is
// the section turned round an axis it crosses where offset < 0.7 (a pole
// inside the face at each crossing), and its ends are discs. Written to
// `path`; false where the faces did not sew into one shell.
bool writeBentBar(const std::string& path, double offset, double turn) {
  const Handle(Geom_SurfaceOfRevolution) bend =
      new Geom_SurfaceOfRevolution(new Geom_Circle(barSection(), kBarRadius), bendAxis(offset));
  BRepBuilderAPI_Sewing sewing(1e-7);
  sewing.Add(BRepBuilderAPI_MakeFace(bend, 0, turn, 0, 2 * M_PI, 1e-7).Face());
  for (const double angle : {0.0, turn}) {
    const gp_Circ end = gp_Circ(barSection(), kBarRadius).Rotated(bendAxis(offset), angle);
    sewing.Add(BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(end).Edge()).Wire()).Face());
  }
  sewing.Perform();
  TopExp_Explorer shell(sewing.SewedShape(), TopAbs_SHELL);
  if (!shell.More()) return false;
  const TopoDS_Solid part = BRepBuilderAPI_MakeSolid(TopoDS::Shell(shell.Current())).Solid();
  STEPControl_Writer writer;
  return writer.Transfer(part, STEPControl_AsIs) == IFSelect_RetDone && writer.Write(path.c_str()) == IFSelect_RetDone;
}

// A face is named once: among the faces not meshed as asked, or with its
// solid's open sides. A solid with open sides names a face for them, there
// or among the faces not meshed as asked.
void checkNamedOnce(const StepReadReport& report) {
  for (const StepReadReport::OpenSolid& solid : report.openSolids) {
    CAPTURE(solid.solid);
    const auto namedCoarse = [&](int face) {
      return std::any_of(report.coarseFaces.begin(), report.coarseFaces.end(),
                         [&](const StepReadReport::CoarseFace& named) {
                           return named.solid == solid.solid && (face == 0 || named.face == face);
                         });
    };
    CHECK((!solid.faces.empty() || namedCoarse(0)));
    for (const StepReadReport::OpenFace& face : solid.faces) {
      CAPTURE(face.face);
      CHECK_FALSE(namedCoarse(face.face));
    }
  }
}

}  // namespace

TEST_CASE("STEP: the poles of a profile turned round an axis it crosses are found inside its range only") {
  const GeomAdaptor_Curve section(new Geom_Circle(barSection(), kBarRadius));
  // Where the section meets the axis: y = 0.7 cos v = -offset.
  struct Case {
    std::string name;
    double offset, first, last;
    std::vector<double> poles;
  };
  const double a = std::acos(-0.625 / kBarRadius), b = 2 * M_PI - a;
  const Case cases[] = {
      {"two crossings", 0.625, 0, 2 * M_PI, {a, b}},
      {"one crossing in the range", 0.625, 0, M_PI, {a}},
      {"a crossing at an end of the range", 0.625, 0, a, {}},
      {"touching the axis", kBarRadius, 0, 2 * M_PI, {M_PI}},
      {"away from the axis", 1.0, 0, 2 * M_PI, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::vector<double> found =
        step_read::poleParameters(section, bendAxis(c.offset), c.first, c.last, 1e-7);
    REQUIRE(found.size() == c.poles.size());
    for (size_t i = 0; i < found.size(); ++i) CHECK(found[i] == doctest::Approx(c.poles[i]).epsilon(1e-6));
  }
}

TEST_CASE("STEP: a bar bent round an axis inside it comes in closed, within the deflection; open faces are named") {
  struct Case {
    std::string name;
    double offset, turn;
    bool closed;
  };
  const Case cases[] = {
      // As a crystal's can of the corpus bends its wire.
      {"a quarter bend tighter than the bar", 0.625, M_PI / 2, true},
      {"a third of a turn round half the bar's radius", 0.35, 2 * M_PI / 3, false},
  };
  const TempDir dir("step_poles");
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string path = (dir.path / "bent_bar.step").string();
    REQUIRE(writeBentBar(path, c.offset, c.turn));
    const StepReading reading = readStep(path, true);
    REQUIRE(reading.read);
    REQUIRE(reading.objects.size() == 1u);
    if (c.closed) {
      CHECK(reading.report.openSolids.empty());
      CHECK(reading.report.coarseFaces.empty());
    }
    // Within the deflection: a face of open sides is named with them alone.
    CHECK(reading.report.coarseFaces.empty());
    checkNamedOnce(reading.report);
  }
}

TEST_CASE("STEP: a crystal's can bent round an axis inside its wire comes in closed (corpus)") {
  // Crystal_HC33-U_Horizontal_1EP_style2.step of the folder of real models
  // TV_STEP_CORPUS names, read where it lies (skipped where it is not named
  // or not there): faces 3 and 12, its wire's bends, are a circle turned a
  // quarter round an axis 0.625 from its centre.
  const char* corpus = std::getenv("TV_STEP_CORPUS");
  if (corpus == nullptr || *corpus == 0) return;
  const std::string path = std::string(corpus) + "/Crystal.3dshapes/Crystal_HC33-U_Horizontal_1EP_style2.step";
  if (!std::filesystem::exists(path)) return;
  const StepReading reading = readStep(path, true);
  REQUIRE(reading.read);
  CHECK(reading.report.openSolids.empty());
  CHECK(reading.report.coarseFaces.empty());
}

TEST_CASE("STEP: the faces of open sides to name: not named already, nor beside a face left out") {
  // A box's faces by place: 1 and 2 the ends across x, 3 and 4 across y,
  // 5 and 6 across z; each meets the four not across from it.
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 2, 3).Shape();
  std::vector<TopoDS_Face> byPlace(1);
  for (TopExp_Explorer f(box, TopAbs_FACE); f.More(); f.Next()) byPlace.push_back(TopoDS::Face(f.Current()));
  REQUIRE(byPlace.size() == 7u);
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  TopExp::MapShapesAndAncestors(box, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  struct Case {
    std::string name;
    std::vector<int> open, named, leftOut, expected;
  };
  const Case cases[] = {
      {"none named", {2, 1}, {}, {}, {1, 2}},
      {"one named already", {1, 2}, {2}, {}, {1}},
      {"beside a face left out", {3, 4}, {1}, {1}, {}},
      {"across from a face left out", {2, 5}, {1}, {1}, {2}},
      {"beside a face named but kept", {3}, {1}, {}, {3}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(step_read::openFacesToName(c.open, c.named, c.leftOut, byPlace, edgeFaces) == c.expected);
  }
}

TEST_CASE("STEP: triangles of two faces lying on each other are dropped, others kept") {
  const Point a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
  const auto triangle = [](const Point& p, const Point& q, const Point& r) { return CFace2(p, q, r, Point(0, 0, 1)); };
  struct Case {
    std::string name;
    std::vector<CFace2> triangles;
    std::vector<int> faceOf;
    std::vector<bool> dropped;
  };
  const Case cases[] = {
      {"a pair across two faces", {triangle(a, b, c), triangle(b, d, c), triangle(a, c, b)}, {1, 1, 2}, {true, false, true}},
      {"the reverse turned round", {triangle(a, b, c), triangle(c, a, b)}, {1, 2}, {false, false}},
      {"the reverse from another corner", {triangle(a, b, c), triangle(b, a, c)}, {1, 2}, {true, true}},
      {"a pair within one face (dropped with that face's own)", {triangle(a, b, c), triangle(a, c, b)}, {1, 1}, {false, false}},
      {"one of a face not to drop", {triangle(a, b, c), triangle(a, c, b)}, {1, 0}, {false, false}},
      {"two corners shared", {triangle(a, b, c), triangle(a, d, b)}, {1, 2}, {false, false}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<CFace2> faces = c.triangles;
    step_read::dropFoldedPairsAcrossFaces(faces, c.faceOf);
    for (size_t i = 0; i < faces.size(); ++i) {
      CAPTURE(i);
      const auto same = [](const Pointf& p, const Pointf& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
      const bool collapsed = same(faces[i].p1, faces[i].p2) && same(faces[i].p2, faces[i].p3);
      CHECK(collapsed == c.dropped[i]);
      if (!collapsed)
        CHECK((same(faces[i].p1, c.triangles[i].p1) && same(faces[i].p2, c.triangles[i].p2) &&
               same(faces[i].p3, c.triangles[i].p3)));
    }
  }
}

TEST_CASE("STEP: triangles on each other pair with the latest of their reverse before them, in order") {
  const Point a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto triangle = [](const Point& p, const Point& q, const Point& r) { return CFace2(p, q, r, Point(0, 0, 1)); };
  struct Case {
    std::string name;
    std::vector<CFace2> triangles;
    std::vector<std::pair<size_t, size_t>> pairs;
  };
  const Case cases[] = {
      {"twice each way, then once more",
       {triangle(a, b, c), triangle(b, c, a), triangle(a, c, b), triangle(c, b, a), triangle(a, b, c), triangle(b, d, c),
        triangle(b, a, c)},
       {{1, 2}, {0, 3}, {4, 6}}},
      {"no pair with a corner not a number", {triangle(a, b, Point(nan, 0, 0)), triangle(a, Point(nan, 0, 0), b)}, {}},
      {"a line is no triangle", {triangle(a, b, b), triangle(b, b, a)}, {}},
      {"-0 is 0", {triangle(a, b, c), triangle(Point(-0.0, 0, -0.0), c, b)}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(step_read::foldedPairs(c.triangles, 0, c.triangles.size()) == c.pairs);
  }
}

TEST_CASE("STEP: a toroid's wires meeting its core leave no triangles on each other; each face named once (corpus)") {
  // L_CommonMode_Toroid_Vertical_L19.3mm_W10.8mm_Px6.35mm_Py15.24mm_Bourns_8100.step of the folder of real
  // models TV_STEP_CORPUS names (skipped where it is not named or not there): where a wire's cylinder meets
  // the core, each face closed its side of their edge with a triangle of three of the edge's nodes, the two
  // on each other (85 such pairs), and 188 sides came in open. What stays open borders a cylinder the mesher
  // fails on, and is named.
  const char* corpus = std::getenv("TV_STEP_CORPUS");
  if (corpus == nullptr || *corpus == 0) return;
  const std::string path = std::string(corpus) +
                           "/Inductor_THT.3dshapes/"
                           "L_CommonMode_Toroid_Vertical_L19.3mm_W10.8mm_Px6.35mm_Py15.24mm_Bourns_8100.step";
  if (!std::filesystem::exists(path)) return;
  const StepReading reading = readStep(path, true);
  REQUIRE(reading.read);
  size_t open = 0;
  for (const StepReadReport::OpenSolid& solid : reading.report.openSolids) open += solid.openSides;
  CHECK(open == 19u);
  checkNamedOnce(reading.report);
}

TEST_CASE("STEP: a face left out is named with why; the face of an open side the hole does not explain, with its solid") {
  // A fuzzed part placed four times (apps' test data, step/overlapping_boundary.step): in each, a cylinder
  // quarter is left out (its boundary runs back over itself), and the faces round its hole are told as
  // beside it. One plane's only open side lies along none of them, but where the file lost five faces of
  // the shell (entities of no face type): it is named for its open sides alone, once.
  const std::string path =
      std::string(TV_TEST_DATA_DIR) + "/../../../../apps/tolvane/tests/data/step/overlapping_boundary.step";
  const StepReading reading = readStep(path, false);
  REQUIRE(reading.read);
  REQUIRE(reading.report.coarseFaces.size() == 4u);
  REQUIRE(reading.report.openSolids.size() == 4u);
  for (const StepReadReport::OpenSolid& solid : reading.report.openSolids) {
    CAPTURE(solid.solid);
    std::vector<std::pair<int, std::string>> alone;
    for (const StepReadReport::OpenFace& face : solid.faces)
      if (!face.besideLeftOut) alone.emplace_back(face.face, face.surface);
    CHECK(alone == std::vector<std::pair<int, std::string>>{{1, "plane"}});
    CHECK(solid.faces.size() > alone.size());
  }
  checkNamedOnce(reading.report);
}
