// Faces thinner than the model keeps apart. A plane face that is a sliver
// (its three corners within micrometres of one line) beside a wall: where
// its one triangle is flat in single precision the model flips it with the
// wall's triangle beyond its long side, and the two triangles made lie along
// the wall. And faces whose nodes come in pairs micrometres apart along a
// side (edges of micrometres between longer ones, a step or groove of
// micrometres turned round an axis, a slot of micrometres through a block):
// the triangles between such a pair are below what the model keeps, and the
// faces beside them must still meet. Every solid comes in closed, its
// triangles on the part, and no face is named for a neighbour's reach.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <Extrema_ExtPS.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "LogCapture.h"
#include "StepReading.h"
#include "StepSolidObject.h"
#include "TestScratch.h"

namespace {

// The meshing's chord deviation (src/step/StepCommon.h of the library), in mm.
constexpr double kDeflection = 0.0025;

// A box `length` x `depth` x `height` (its lowest corner at the origin before
// it is placed) whose edge between the top and the front (y = 0) is the long
// side of a sliver face: a triangle of that edge and a corner `width` off its
// middle, in the top's plane (inside the top) or in the front's (below the
// edge). The wall across the sliver's long side (the front or the top) may
// be written as a B-spline surface, and the sliver's face reversed on a plane
// facing into the part.
struct SliverBox {
  double width = 0.004;
  bool inTop = false;
  bool splineWall = true;
  bool reversed = false;
  // A turn (radians, about the axis) and then a move.
  double turn = 0, axis[3] = {0, 0, 1}, move[3] = {0, 0, 0};
  bool inches = false;
  double length = 14, depth = 7, height = 10;

  gp_Trsf Placement() const {
    gp_Trsf rotation, translation;
    rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(axis[0], axis[1], axis[2])), turn);
    translation.SetTranslation(gp_Vec(move[0], move[1], move[2]));
    return translation * rotation;
  }
};

TopoDS_Face polygonFace(const std::vector<gp_Pnt>& corners) {
  BRepBuilderAPI_MakePolygon polygon;
  for (const gp_Pnt& p : corners) polygon.Add(p);
  polygon.Close();
  return BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True);
}

// The solid of a box length x depth x height, its lowest corner at the
// origin, whose top and front (y = 0) are the faces given (any number, sewn
// along the edges they share): its other four sides are added. Null where
// the faces do not sew into one shell.
TopoDS_Shape boxSolid(const std::vector<TopoDS_Face>& topAndFront, double l, double d, double h) {
  const gp_Pnt a(0, 0, h), b(l, 0, h), topBack(l, d, h), topLeft(0, d, h);
  const gp_Pnt low(0, 0, 0), lowRight(l, 0, 0), lowBack(l, d, 0), lowLeft(0, d, 0);
  BRepBuilderAPI_Sewing sewing(1e-7);
  for (const TopoDS_Face& face : topAndFront) sewing.Add(face);
  sewing.Add(polygonFace({b, lowRight, lowBack, topBack}));
  sewing.Add(polygonFace({topBack, lowBack, lowLeft, topLeft}));
  sewing.Add(polygonFace({topLeft, lowLeft, low, a}));
  sewing.Add(polygonFace({low, lowLeft, lowBack, lowRight}));
  sewing.Perform();
  TopExp_Explorer shells(sewing.SewedShape(), TopAbs_SHELL);
  if (!shells.More()) return TopoDS_Shape();
  return BRepBuilderAPI_MakeSolid(TopoDS::Shell(shells.Current())).Solid();
}

// In inches the writer only names the unit: the part is scaled to it first.
bool writePart(const std::string& path, const TopoDS_Shape& part, bool inches) {
  STEPControl_Writer writer;  // its controller defines the setting
  const std::string unit = Interface_Static::CVal("write.step.unit");
  Interface_Static::SetCVal("write.step.unit", inches ? "INCH" : "MM");
  const bool written = writer.Transfer(part, STEPControl_AsIs) == IFSelect_RetDone &&
                       writer.Write(path.c_str()) == IFSelect_RetDone;
  Interface_Static::SetCVal("write.step.unit", unit.c_str());
  return written;
}

bool writeSliverBox(const std::string& path, const SliverBox& box) {
  const double l = box.length, d = box.depth, h = box.height;
  const gp_Pnt a(0, 0, h), b(l, 0, h), topBack(l, d, h), topLeft(0, d, h);
  const gp_Pnt low(0, 0, 0), lowRight(l, 0, 0);
  const gp_Pnt c = box.inTop ? gp_Pnt(l / 2, box.width, h) : gp_Pnt(l / 2, 0, h - box.width);
  // Each face's corners in turn round its outward normal.
  std::vector<gp_Pnt> sliver = box.inTop ? std::vector<gp_Pnt>{a, b, c} : std::vector<gp_Pnt>{a, c, b};
  const std::vector<gp_Pnt> top = box.inTop ? std::vector<gp_Pnt>{c, b, topBack, topLeft, a}
                                            : std::vector<gp_Pnt>{a, b, topBack, topLeft};
  const std::vector<gp_Pnt> front = box.inTop ? std::vector<gp_Pnt>{a, low, lowRight, b}
                                              : std::vector<gp_Pnt>{a, low, lowRight, b, c};
  std::vector<TopoDS_Face> faces;
  if (box.reversed) {
    std::reverse(sliver.begin(), sliver.end());
    faces.push_back(TopoDS::Face(polygonFace(sliver).Reversed()));
  } else {
    faces.push_back(polygonFace(sliver));
  }
  for (int wall = 0; wall < 2; ++wall) {
    TopoDS_Face face = polygonFace(wall == 0 ? top : front);
    // The wall across the long side: the front where the sliver lies in the top.
    if (box.splineWall && (wall == 1) == box.inTop) face = TopoDS::Face(BRepBuilderAPI_NurbsConvert(face).Shape());
    faces.push_back(face);
  }
  TopoDS_Shape part = boxSolid(faces, l, d, h);
  if (part.IsNull()) return false;
  gp_Trsf placement = box.Placement();
  if (box.inches) {
    gp_Trsf scale;
    scale.SetScale(gp_Pnt(0, 0, 0), 1 / 25.4);
    placement = scale * placement;
  }
  return writePart(path, BRepBuilderAPI_Transform(part, placement, Standard_True).Shape(), box.inches);
}

// The distance of a point of the model (mm) from the box's surface; the
// sliver lies within its width of the box's.
double distanceFromBox(const Point& p, const SliverBox& box) {
  gp_Pnt q(p.x, p.y, p.z);
  q.Transform(box.Placement().Inverted());
  const double v[3] = {q.X(), q.Y(), q.Z()}, size[3] = {box.length, box.depth, box.height};
  double outside = 0, inside = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    const double beyond = std::fabs(v[k] - size[k] / 2) - size[k] / 2;
    outside += std::max(beyond, 0.0) * std::max(beyond, 0.0);
    inside = std::max(inside, beyond);
  }
  return std::fabs(std::sqrt(outside) + std::min(inside, 0.0));
}

// How far the model reaches from the origin along any axis.
double reach(const StepReading& reading) {
  float farthest = 0;
  for (const auto& object : reading.objects)
    for (const CFace2& f : object)
      for (const Pointf& p : {f.p1, f.p2, f.p3}) farthest = std::max({farthest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  return farthest;
}

// The file read on one core and on every core: one closed solid with the
// same triangles, none named, every point of every triangle (corners, centre,
// middles of its sides) on the box within the deflection, the sliver's width
// and the model's single-precision rounding where it lies.
void checkSliverBox(const std::string& path, const SliverBox& box) {
  const StepReading one = readStep(path, false), every = readStep(path, true);
  CHECK(sameTriangles(one, every));
  REQUIRE(one.read);
  REQUIRE(one.objects.size() == 1);
  for (const auto& named : one.report.coarseFaces) {
    CAPTURE(named.face);
    CAPTURE(named.surface);
    CAPTURE(named.deviation);
    FAIL_CHECK("a face is named");
  }
  CHECK(one.report.openSolids.empty());
  const double rounding = 8 * static_cast<double>(std::numeric_limits<float>::epsilon()) * reach(one);
  const double allowed = kDeflection + box.width + rounding;
  double worst = 0;
  for (const CFace2& f : one.objects[0]) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    for (const Point& p : {a, b, c, (a + b + c) * (1.0 / 3), (a + b) * 0.5, (b + c) * 0.5, (c + a) * 0.5})
      worst = std::max(worst, distanceFromBox(p, box));
  }
  CAPTURE(allowed);
  CHECK(worst <= allowed);
}

}  // namespace

TEST_CASE("STEP: a sliver plane face beside a B-spline wall is closed, on the part and not named") {
  // The two files kept with the tests (see data/step/README.md): a box 7 mm
  // deep placed 5 m from the origin, where the model keeps its points to
  // about 0.5 um and a sliver of 4 um is flat; in millimetres and inches.
  SliverBox box;
  box.turn = 0.5;
  box.axis[0] = 1, box.axis[1] = 2, box.axis[2] = 3;
  box.move[0] = 5000, box.move[1] = -3000, box.move[2] = 1500;
  for (const bool inches : {false, true}) {
    CAPTURE(inches);
    box.inches = inches;
    checkSliverBox(std::string(TV_TEST_DATA_DIR) + (inches ? "/step/sliver_beside_spline_in.step"
                                                           : "/step/sliver_beside_spline_mm.step"),
                   box);
  }
}

TEST_CASE("STEP: sliver plane faces of every width, place, turn and sense come in closed, on the part, unnamed") {
  TempDir folder("step_slivers");
  const std::string path = (folder.path / "sliver.step").string();
  struct Place {
    double move[3];
  };
  // At the origin the model keeps points to nanometres (a sliver is flat
  // under 20 nm); 1 m and 5 m away, to 0.1 and 0.5 um (flat under 1 and 5 um).
  const Place places[] = {{{0, 0, 0}}, {{-700, 650, 200}}, {{5000, -3000, 1500}}};
  struct Turn {
    double angle, axis[3];
  };
  const Turn turns[] = {{0, {0, 0, 1}}, {2.1, {1, -1, 0.5}}, {-0.7, {0.2, 1, -3}}};
  int cases = 0;
  for (const double width : {0.00001, 0.0005, 0.001, 0.004, 0.01})
    for (const Place& place : places)
      for (const bool inTop : {false, true})
        for (const bool reversed : {false, true})
          for (const bool splineWall : {true, false}) {
            // Each turn in turn, and inches every other case, to keep the table short.
            const Turn& turn = turns[cases % 3];
            SliverBox box;
            box.width = width;
            box.inTop = inTop;
            box.reversed = reversed;
            box.splineWall = splineWall;
            box.turn = turn.angle;
            std::copy(turn.axis, turn.axis + 3, box.axis);
            std::copy(place.move, place.move + 3, box.move);
            box.inches = (cases / 2) % 2 == 1;
            ++cases;
            CAPTURE(width);
            CAPTURE(place.move[0]);
            CAPTURE(inTop);
            CAPTURE(reversed);
            CAPTURE(splineWall);
            CAPTURE(turn.angle);
            CAPTURE(box.inches);
            REQUIRE(writeSliverBox(path, box));
            checkSliverBox(path, box);
          }
}

namespace {

TopoDS_Shape inInches(const TopoDS_Shape& part) {
  gp_Trsf scale;
  scale.SetScale(gp_Pnt(0, 0, 0), 1 / 25.4);
  return BRepBuilderAPI_Transform(part, scale, Standard_True).Shape();
}

// A box 14 x 7 x 10 whose edge between the top and the front is a chain of
// edges with `pairs` edges of `gap` mm among them, evenly along it: the
// front's and the top's nodes along the edge come in pairs `gap` apart. The
// front (`splineFront`) or the top (`splineTop`) may be a B-spline surface.
bool writeTinyEdgesBox(const std::string& path, int pairs, double gap, bool splineFront, bool splineTop,
                       bool inches) {
  const double l = 14, d = 7, h = 10;
  const gp_Pnt a(0, 0, h), b(l, 0, h), topBack(l, d, h), topLeft(0, d, h);
  const gp_Pnt low(0, 0, 0), lowRight(l, 0, 0);
  std::vector<gp_Pnt> edge{a};
  for (int i = 1; i <= pairs; ++i) {
    const double x = l * i / (pairs + 1);
    edge.emplace_back(x, 0, h);
    edge.emplace_back(x + gap, 0, h);
  }
  edge.push_back(b);
  std::vector<gp_Pnt> top(edge);
  top.push_back(topBack);
  top.push_back(topLeft);
  std::vector<gp_Pnt> front{a, low, lowRight};
  front.insert(front.end(), edge.rbegin(), edge.rend() - 1);
  TopoDS_Face topFace = polygonFace(top), frontFace = polygonFace(front);
  if (splineTop) topFace = TopoDS::Face(BRepBuilderAPI_NurbsConvert(topFace).Shape());
  if (splineFront) frontFace = TopoDS::Face(BRepBuilderAPI_NurbsConvert(frontFace).Shape());
  const TopoDS_Shape part = boxSolid({topFace, frontFace}, l, d, h);
  if (part.IsNull()) return false;
  return writePart(path, inches ? inInches(part) : part, inches);
}

// A section in the XZ plane turned `sweep` radians round the Z axis, all of
// its faces B-spline surfaces where `spline`.
bool writeTurned(const std::string& path, const std::vector<gp_Pnt>& section, double sweep, bool spline,
                 bool inches) {
  BRepBuilderAPI_MakePolygon polygon;
  for (const gp_Pnt& p : section) polygon.Add(p);
  polygon.Close();
  TopoDS_Shape part = BRepPrimAPI_MakeRevol(BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True),
                                            gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), sweep)
                          .Shape();
  if (spline) part = BRepBuilderAPI_NurbsConvert(part).Shape();
  return writePart(path, inches ? inInches(part) : part, inches);
}

// A block 14 x 7 x 10 with a slot `gap` wide from the middle of its top down
// to half its height, through its whole length.
bool writeSlottedBlock(const std::string& path, double gap, bool inches) {
  BRepBuilderAPI_MakePolygon polygon;
  for (const gp_Pnt& p : {gp_Pnt(0, 0, 0), gp_Pnt(0, 7, 0), gp_Pnt(0, 7, 10), gp_Pnt(0, 3.5 + gap, 10),
                          gp_Pnt(0, 3.5 + gap, 5), gp_Pnt(0, 3.5, 5), gp_Pnt(0, 3.5, 10), gp_Pnt(0, 0, 10)})
    polygon.Add(p);
  polygon.Close();
  const TopoDS_Shape part =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True), gp_Vec(14, 0, 0)).Shape();
  return writePart(path, inches ? inInches(part) : part, inches);
}

// The file read on one core and on every core: one closed solid with the
// same triangles, none of its faces named.
void checkClosed(const std::string& path) {
  const StepReading one = readStep(path, false), every = readStep(path, true);
  CHECK(sameTriangles(one, every));
  REQUIRE(one.read);
  REQUIRE(one.objects.size() == 1);
  CHECK(one.triangles > 0u);
  for (const auto& open : one.report.openSolids) {
    CAPTURE(open.openSides);
    FAIL_CHECK("the solid is open");
  }
  for (const auto& named : one.report.coarseFaces) {
    CAPTURE(named.face);
    CAPTURE(named.surface);
    CAPTURE(named.deviation);
    FAIL_CHECK("a face is named");
  }
}

}  // namespace

TEST_CASE("STEP: faces whose nodes come in pairs micrometres apart along a side come in closed") {
  TempDir folder("step_node_pairs");
  const std::string path = (folder.path / "pairs.step").string();
  int cases = 0;
  for (const double gap : {0.000001, 0.000002, 0.000005}) {
    CAPTURE(gap);
    // Every other part in inches where the gap is wider than the file's
    // uncertainty (1e-7 of its unit); a narrower one would place distinct
    // vertices closer than the file itself tells apart.
    const auto inchesNext = [&] { return gap > 25.4e-7 && cases++ % 2 == 1; };
    // Edges of micrometres along the top's front edge, each of the two faces
    // a plane or a B-spline surface.
    for (const bool splineFront : {false, true})
      for (const bool splineTop : {false, true}) {
        CAPTURE(splineFront);
        CAPTURE(splineTop);
        const bool inches = inchesNext();
        CAPTURE(inches);
        REQUIRE(writeTinyEdgesBox(path, 20, gap, splineFront, splineTop, inches));
        checkClosed(path);
      }
    // A turned part whose radius steps out by the gap (square, or over a rise
    // of the gap too), and one with a groove of the gap's height; round the
    // whole turn and part of it; its faces on their own surfaces or all
    // B-spline surfaces.
    const std::vector<std::vector<gp_Pnt>> sections = {
        {{0, 0, 0}, {5, 0, 0}, {5, 0, 10}, {5 + gap, 0, 10}, {5 + gap, 0, 20}, {0, 0, 20}},
        {{0, 0, 0}, {5, 0, 0}, {5, 0, 10}, {5 + gap, 0, 10 + gap}, {5 + gap, 0, 20}, {0, 0, 20}},
        {{0, 0, 0}, {5, 0, 0}, {5, 0, 4}, {2, 0, 4}, {2, 0, 4 + gap}, {5, 0, 4 + gap}, {5, 0, 10}, {0, 0, 10}}};
    for (size_t section = 0; section < sections.size(); ++section)
      for (const double sweep : {2 * M_PI, 4.0})
        for (const bool spline : {false, true}) {
          CAPTURE(section);
          CAPTURE(sweep);
          CAPTURE(spline);
          const bool inches = inchesNext();
          CAPTURE(inches);
          REQUIRE(writeTurned(path, sections[section], sweep, spline, inches));
          checkClosed(path);
        }
    for (const bool inches : {false, true}) {
      if (inches && gap <= 25.4e-7) continue;
      CAPTURE(inches);
      REQUIRE(writeSlottedBlock(path, gap, inches));
      checkClosed(path);
    }
  }
}

TEST_CASE("STEP: a turned groove narrower than the file's uncertainty comes in closed, its faces on one set of nodes") {
  // In inches the file tells points apart to 1e-7 in (2.54e-6 mm); with the
  // groove's faces B-spline surfaces the kernel's mesher gives an edge of the
  // groove its nodes on its two faces apart, by up to the gap, all round it.
  TempDir folder("step_narrow_groove");
  const std::string path = (folder.path / "groove.step").string();
  for (const double gap : {0.000001, 0.0000015})
    for (const bool spline : {false, true}) {
      CAPTURE(gap);
      CAPTURE(spline);
      REQUIRE(writeTurned(path,
                          {{0, 0, 0}, {5, 0, 0}, {5, 0, 4}, {2, 0, 4}, {2, 0, 4 + gap}, {5, 0, 4 + gap}, {5, 0, 10},
                           {0, 0, 10}},
                          2 * M_PI, spline, true));
      checkClosed(path);
    }
}

namespace {

// A box 14 x 7 x 10 whose top is a B-spline surface of 6 x 6 poles (cubic
// both ways) over the top's rectangle, its boundary the rectangle's sides.
// Its parameters run evenly over it or bunched towards one corner (the poles
// crowd there, each parameter's third of the way covering a few percent of
// the side); its inner poles raised by `rise` mm bow it gently out.
struct SplineTopBox {
  bool bunched = false;
  double rise = 0;
  bool inches = false;
  static constexpr double kLength = 14, kDepth = 7, kHeight = 10;

  Handle(Geom_BSplineSurface) Surface() const {
    constexpr int kPoles = 6;
    TColgp_Array2OfPnt poles(1, kPoles, 1, kPoles);
    const auto along = [&](int i) {
      const double t = double(i - 1) / (kPoles - 1);
      return bunched ? t * t * t : t;
    };
    for (int i = 1; i <= kPoles; ++i)
      for (int j = 1; j <= kPoles; ++j) {
        const bool inner = i > 1 && i < kPoles && j > 1 && j < kPoles;
        poles(i, j) = gp_Pnt(kLength * along(i), kDepth * along(j), kHeight + (inner ? rise : 0));
      }
    TColStd_Array1OfReal knots(1, 3);
    TColStd_Array1OfInteger multiplicities(1, 3);
    knots(1) = 0, knots(2) = 0.5, knots(3) = 1;
    multiplicities(1) = 4, multiplicities(2) = 2, multiplicities(3) = 4;
    return new Geom_BSplineSurface(poles, knots, knots, multiplicities, multiplicities, 3, 3);
  }

  bool Write(const std::string& path) const {
    const double l = kLength, d = kDepth, h = kHeight;
    const TopoDS_Face top = BRepBuilderAPI_MakeFace(Surface(), 1e-7);
    const TopoDS_Face front = polygonFace({gp_Pnt(0, 0, h), gp_Pnt(0, 0, 0), gp_Pnt(l, 0, 0), gp_Pnt(l, 0, h)});
    const TopoDS_Shape part = boxSolid({top, front}, l, d, h);
    if (part.IsNull()) return false;
    return writePart(path, inches ? inInches(part) : part, inches);
  }
};

// The largest distance of the model's triangles from the top's surface (mm),
// at a lattice of points twelve steps a side (its centre, the middles of its
// sides and the quarters among them) over each triangle whose corners
// all lie on the top (within `near` of its height or above it).
double triangleDistanceFromTop(const StepReading& reading, const SplineTopBox& box, double near) {
  const GeomAdaptor_Surface surface(box.Surface());
  Extrema_ExtPS nearest;
  nearest.Initialize(surface, 0, 1, 0, 1, 1e-10, 1e-10);
  double worst = 0;
  for (const CFace2& f : reading.objects.at(0)) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    if (std::min({a.z, b.z, c.z}) < SplineTopBox::kHeight - near) continue;
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; i + j <= kSteps; ++j) {
        const Point p = a + (b - a) * (double(i) / kSteps) + (c - a) * (double(j) / kSteps);
        nearest.Perform(gp_Pnt(p.x, p.y, p.z));
        if (!nearest.IsDone() || nearest.NbExt() == 0) continue;
        double least = nearest.SquareDistance(1);
        for (int k = 2; k <= nearest.NbExt(); ++k) least = std::min(least, nearest.SquareDistance(k));
        worst = std::max(worst, std::sqrt(least));
      }
  }
  return worst;
}

}  // namespace

TEST_CASE("STEP: a B-spline face is named with how far its triangles lie from it, however its parameters run") {
  // Flat, the face's triangles lie on it: it is not named as lying off it,
  // even meshed coarser (it was named as 0.02 mm off, and 5 mm where its
  // parameters are bunched). Bowed
  // 0.5 mm and meshed coarser (a face's triangles few), it is named with the
  // distance of its triangles from it, not more.
  TempDir folder("step_spline_top");
  const std::string path = (folder.path / "top.step").string();
  for (const bool bunched : {false, true})
    for (const double rise : {0.0, 0.5})
      for (const bool inches : {false, true})
        for (const bool coarser : {false, true}) {
          if (rise > 0 && !coarser) continue;
          CAPTURE(bunched);
          CAPTURE(rise);
          CAPTURE(inches);
          CAPTURE(coarser);
          SplineTopBox box;
          box.bunched = bunched;
          box.rise = rise;
          box.inches = inches;
          REQUIRE(box.Write(path));
          if (coarser) setStepFaceTriangleBudget(60);
          const StepReading reading = readStep(path, false);
          setStepFaceTriangleBudget(0);
          REQUIRE(reading.read);
          REQUIRE(reading.objects.size() == 1u);
          CHECK(reading.report.openSolids.empty());
          const double real = triangleDistanceFromTop(reading, box, 0.001);
          CAPTURE(real);
          if (rise == 0) {
            CHECK(real < 1e-9);
            // Meshed coarser it is named as such, with how near it lies.
            for (const auto& named : reading.report.coarseFaces) {
              CAPTURE(named.face);
              CAPTURE(named.surface);
              CAPTURE(named.deviation);
              if (!coarser || named.deviation > 1e-6) FAIL_CHECK("a face is named");
            }
            continue;
          }
          REQUIRE(real > kDeflection);
          REQUIRE(reading.report.coarseFaces.size() == 1u);
          const double named = reading.report.coarseFaces[0].deviation;
          CAPTURE(named);
          // Measured at fewer points of each triangle than here (it may pass
          // by a triangle's deepest point), on the triangles before the model
          // keeps them in single precision.
          CHECK(named >= real * 0.95);
          CHECK(named <= real * 1.001 + 1e-5);
        }
}

namespace {

// Half a ring's chamfer: the frustum of a cone from R 31 at x = 0 to R 30 at
// x = 1 (45 degrees), swept half a turn about the x axis and cut in the plane
// of the axis and `Cut()`, every face written as a rational B-spline surface.
// The kernel's own mesher leaves its side 0.0040 mm off at 0.0025 mm (847
// triangles; by its own reckoning 0.0061), as it does two such faces of a
// sample part.
struct SplineChamfer {
  bool inches = false;
  static constexpr double kFrom = 31, kTo = 30, kLength = 1;

  static gp_Ax2 Frame() { return gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)); }
  static gp_Dir Cut() { return Frame().XDirection(); }

  bool Write(const std::string& path) const {
    const TopoDS_Shape cone = BRepPrimAPI_MakeCone(Frame(), kFrom, kTo, kLength, M_PI).Shape();
    const TopoDS_Shape part = BRepBuilderAPI_NurbsConvert(cone, Standard_True).Shape();
    if (part.IsNull()) return false;
    return writePart(path, inches ? inInches(part) : part, inches);
  }

  // The distance of a point (mm) from the nearest of the part's surfaces:
  // the cone, its two ends and the cut.
  static double Distance(const Point& p) {
    const double rho = std::hypot(p.y, p.z);
    const double side = std::fabs(p.x + rho * kLength / (kFrom - kTo) - kFrom * kLength / (kFrom - kTo)) /
                        std::hypot(1.0, kLength / (kFrom - kTo));
    const gp_Dir cut = gp_Dir(1, 0, 0).Crossed(Cut());
    const double plane = std::fabs(p.x * cut.X() + p.y * cut.Y() + p.z * cut.Z());
    return std::min({side, std::fabs(p.x), std::fabs(p.x - kLength), plane});
  }
};

// The largest distance of the model's triangles from the part (mm), at a
// lattice of points twelve steps a side over each triangle.
double distanceFromChamfer(const StepReading& reading) {
  double worst = 0;
  for (const CFace2& f : reading.objects.at(0)) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i)
      for (int j = 0; i + j <= kSteps; ++j)
        worst = std::max(worst, SplineChamfer::Distance(a + (b - a) * (double(i) / kSteps) +
                                                        (c - a) * (double(j) / kSteps)));
  }
  return worst;
}

}  // namespace

TEST_CASE("STEP: a B-spline face the kernel's mesher leaves off by more than the deflection is meshed finer") {
  // Its side is measured as it is meshed, and meshed once more as much
  // finer as it lay off: within the deflection and not named. Where that
  // finer try runs over a face's budget (lowered here) on either base, it
  // comes as first meshed, named with what its triangles hold.
  TempDir folder("step_spline_chamfer");
  const std::string path = (folder.path / "chamfer.step").string();
  for (const bool inches : {false, true})
    for (const int budget : {0, 2000}) {
      CAPTURE(inches);
      CAPTURE(budget);
      SplineChamfer chamfer;
      chamfer.inches = inches;
      REQUIRE(chamfer.Write(path));
      setStepFaceTriangleBudget(budget);
      const StepReading reading = readStep(path, false);
      setStepFaceTriangleBudget(0);
      REQUIRE(reading.read);
      REQUIRE(reading.objects.size() == 1u);
      CHECK(reading.report.openSolids.empty());
      const double real = distanceFromChamfer(reading);
      CAPTURE(real);
      if (budget == 0) {
        CHECK(real <= kDeflection);
        for (const auto& named : reading.report.coarseFaces) {
          CAPTURE(named.face);
          CAPTURE(named.deviation);
          FAIL_CHECK("a face is named");
        }
        continue;
      }
      REQUIRE(reading.report.coarseFaces.size() == 1u);
      const double named = reading.report.coarseFaces[0].deviation;
      CAPTURE(named);
      // As first meshed: off by more than the deflection, but not meshed
      // coarser than the deflection asked.
      CHECK(real > kDeflection);
      CHECK(real < 2 * kDeflection);
      CHECK(named >= real * 0.95);
      CHECK(named <= real * 1.001 + 1e-5);
    }
}

namespace {

// Triangle sides of an object not met once the other way: those used more
// often one way than the other (an edge the file gives four faces is used
// twice each way, and counted apart).
size_t sidesUsedOneWay(const std::vector<CFace2>& triangles) {
  std::map<std::array<float, 3>, int> ids;
  const auto id = [&](const Pointf& p) {
    return ids.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<int>(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> uses;  // lower to higher: +1, back: -1
  for (const CFace2& f : triangles) {
    const int v[3] = {id(f.p1), id(f.p2), id(f.p3)};
    if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      uses[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
    }
  }
  size_t one = 0;
  for (const auto& side : uses) one += static_cast<size_t>(std::abs(side.second));
  return one;
}

}  // namespace

TEST_CASE("STEP: a plane holding four boundary nodes on one line meets its neighbours on their nodes") {
  // microSD_HC_Hirose_DM3D-SF.step: the side walls of the card socket's
  // contacts (strips bent up by 0.1 mm) hold four boundary nodes on the line
  // z = 0.1, the strip's top before the bend and its underside after it. The
  // fill of a wall from its boundary joined the ends of the two links on
  // that line across it with triangles of no area, which the model drops,
  // and the faces beside the wall were left with 8 sides unmet. Now every
  // side is met as often the other way (the edge the file gives four faces
  // twice each way), and the report counts none open.
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    const StepReading reading = readStep(std::string(TV_MODELS_DIR) + "/microSD_HC_Hirose_DM3D-SF.step", parallel);
    REQUIRE(reading.read);
    REQUIRE_FALSE(reading.objects.empty());
    for (size_t i = 0; i < reading.objects.size(); ++i) {
      CAPTURE(i);
      CHECK(sidesUsedOneWay(reading.objects[i]) == 0u);
    }
    size_t open = 0;
    for (const auto& solid : reading.report.openSolids) open += solid.openSides;
    CHECK(open == 0u);
    CHECK(reading.report.coarseFaces.empty());
  }
}

namespace {

// A tetrahedron's four faces, each turned outwards, its corners moved by
// `shift` (one triangle each).
std::vector<CFace2> tetrahedron(const Point& shift) {
  const Point o = shift, x = shift + Point(1, 0, 0), y = shift + Point(0, 1, 0), z = shift + Point(0, 0, 1);
  const std::array<std::array<Point, 3>, 4> corners = {{{o, y, x}, {o, x, z}, {o, z, y}, {x, y, z}}};
  std::vector<CFace2> faces;
  for (const auto& c : corners) faces.emplace_back(c[0], c[1], c[2], (c[1] - c[0]).Cross(c[2] - c[0]));
  return faces;
}

}  // namespace

TEST_CASE("STEP: a side met as often each way is closed, however many faces meet on it; an open side names its faces") {
  // Each triangle is a face of its own, numbered from 1 in order, unless
  // the case makes them all one face.
  struct Case {
    std::string name;
    std::vector<CFace2> triangles;
    size_t open;
    std::vector<int> openFaces;
    std::vector<std::pair<std::vector<int>, size_t>> sharedByMore;
    bool oneFace = false;
  };
  std::vector<CFace2> missing = tetrahedron(Point(0, 0, 0));
  missing.pop_back();
  // Two tetrahedra touching along the edge from (0, 0, 0) to (0, 0, 1):
  // the second is the first turned half round the z axis.
  std::vector<CFace2> touching = tetrahedron(Point(0, 0, 0));
  for (CFace2 f : tetrahedron(Point(0, 0, 0))) {
    for (Pointf* p : {&f.p1, &f.p2, &f.p3}) *p = Pointf(Point(-p->x, -p->y, p->z));
    touching.push_back(f);
  }
  std::vector<CFace2> folded = tetrahedron(Point(0, 0, 0));
  folded.push_back(folded.back());
  const Case cases[] = {
      {"closed", tetrahedron(Point(0, 0, 0)), 0, {}, {}},
      {"a face missing: its neighbours named", missing, 3, {1, 2, 3}, {}},
      {"an edge of four faces", touching, 0, {}, {{{2, 3, 6, 7}, 1}}},
      {"a triangle twice the same way", folded, 6, {1, 2, 3, 4, 5}, {}},
      // One face's mesh folded over itself (a coarse torus's did): the side
      // it uses twice each way is open, not an edge between faces.
      {"one face using a side twice each way", touching, 2, {1}, {}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    tvPolygonObject object(tvPolygonObject::kPlain, c.triangles);
    REQUIRE(object.GetTriangleCount() == static_cast<int>(c.triangles.size()));
    std::vector<int> faceOf(c.triangles.size());
    for (size_t i = 0; i < faceOf.size(); ++i) faceOf[i] = c.oneFace ? 1 : static_cast<int>(i) + 1;
    const step_read::SideCheck check = step_read::checkSides(object, faceOf);
    CHECK(check.open == c.open);
    CHECK(check.openFaces == c.openFaces);
    CHECK(check.sharedByMore == c.sharedByMore);
  }
}

TEST_CASE("STEP: a solid comes in closed where the file gives an edge to four faces, and an open one names its faces") {
  // microSD_HC_Hirose_DM3D-SF.step: its edge #5204 belongs to four plane
  // faces, whose triangles use its side twice each way: closed, and the
  // faces told in the log. ESP32-WROOM-32U.step: faces 765 and 766 are left
  // out (the mesher fails on them), and the hole they leave lies along
  // face 764, a cylinder: named.
  struct Case {
    std::string path;
    std::string logged;
    size_t open;
    std::vector<std::pair<int, std::string>> faces;
  };
  const Case cases[] = {
      {std::string(TV_MODELS_DIR) + "/microSD_HC_Hirose_DM3D-SF.step",
       "STEP solid 1, faces 146 (PLANE), 196 (PLANE), 210 (PLANE), 289 (PLANE) meet on 1 triangle side(s)", 0, {}},
      {std::string(TV_MODELS_DIR) + "/ESP32-WROOM-32U.step", "", 32, {{764, "cylinder"}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    const LogCapture log;
    const StepReading reading = readStep(c.path, true);
    REQUIRE(reading.read);
    REQUIRE(reading.objects.size() == 1u);
    if (!c.logged.empty()) CHECK(log.Contains(c.logged));
    if (c.open == 0) {
      CHECK(reading.report.openSolids.empty());
      continue;
    }
    REQUIRE(reading.report.openSolids.size() == 1u);
    const StepReadReport::OpenSolid& open = reading.report.openSolids[0];
    CHECK(open.solid == 1);
    CHECK(open.openSides == c.open);
    std::vector<std::pair<int, std::string>> faces;
    for (const StepReadReport::OpenFace& face : open.faces) faces.emplace_back(face.face, face.surface);
    CHECK(faces == c.faces);
  }
}
