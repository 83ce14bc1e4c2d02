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
#include <string>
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

// Every face the report counts open sides on is named with the faces not
// meshed as asked.
void checkOpenFacesNamed(const StepReadReport& report) {
  for (const StepReadReport::OpenSolid& solid : report.openSolids)
    for (const StepReadReport::OpenFace& face : solid.faces) {
      CAPTURE(solid.solid);
      CAPTURE(face.face);
      CHECK(std::any_of(report.coarseFaces.begin(), report.coarseFaces.end(),
                        [&](const StepReadReport::CoarseFace& named) {
                          return named.solid == solid.solid && named.face == face.face;
                        }));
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
    checkOpenFacesNamed(reading.report);
    for (const StepReadReport::CoarseFace& face : reading.report.coarseFaces) {
      CAPTURE(face.face);
      CHECK(face.open);
      CHECK(face.deviation >= 0);
      CHECK(face.deviation <= 0.0025);
    }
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
