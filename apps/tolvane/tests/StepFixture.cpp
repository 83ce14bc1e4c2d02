/*
 * Builds shapes with Open CASCADE from known dimensions and writes each to a STEP file. A shape
 * comes from a primitive, a swept profile or faces put together by hand, and then goes through
 * write(); writePlateAssembly does its own transfer because it needs a different setting, and
 * faces made separately are first joined by writeSewn. The writer's settings are statics shared by
 * the whole process, so each transfer saves the ones it changes and puts them back afterwards. The
 * bool results are false when a checked building step or the writing fails. Two functions work on
 * STEP text instead: one adds an entity to a file just written, the other returns altered copies
 * in memory.
 */
#include "StepFixture.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepLib.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom2d_Line.hxx>
#include <gp_Pln.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Precision.hxx>
#include <STEPControl_Writer.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Circ.hxx>
#include <gp_Circ2d.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

namespace stepfixture {

namespace {

// In inches the writer only names the unit: the shape is scaled to it first.
// An uncertainty above 0 is written as the file's own (the reader's
// precision); else the writer takes it from the shape's tolerances.
bool write(const TopoDS_Shape& part, const std::string& path, bool inches = false, double uncertainty = 0) {
  // Helpers such as spiralPlate return a null shape when they cannot build one, and here that
  // becomes a plain false.
  if (part.IsNull()) return false;
  TopoDS_Shape shape = part;
  if (inches) {
    gp_Trsf scale;
    // A length of 25.4 mm becomes 1 and is then written as 1 inch. The copy flag below gives the
    // scaled shape its own geometry, so the caller's part keeps its size.
    scale.SetScale(gp_Pnt(0, 0, 0), 1 / 25.4);
    shape = BRepBuilderAPI_Transform(part, scale, Standard_True).Shape();
  }
  STEPControl_Writer writer;  // its controller defines the setting
  // The old values are read before anything is set. The unit is held as a string of its own, since
  // the pointer CVal returns need not outlive the next SetCVal.
  const std::string unit = Interface_Static::CVal("write.step.unit");
  const int precisionMode = Interface_Static::IVal("write.precision.mode");
  const double precision = Interface_Static::RVal("write.precision.val");
  Interface_Static::SetCVal("write.step.unit", inches ? "INCH" : "MM");
  if (uncertainty > 0) {
    Interface_Static::SetIVal("write.precision.mode", 2);  // the value given
    Interface_Static::SetRVal("write.precision.val", uncertainty);
  }
  // The transfer works under the settings made above. They are put back before its result is
  // looked at, so a failed transfer also leaves them as they were found for the next caller.
  const bool transferred = writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone;
  Interface_Static::SetCVal("write.step.unit", unit.c_str());
  Interface_Static::SetIVal("write.precision.mode", precisionMode);
  Interface_Static::SetRVal("write.precision.val", precision);
  return transferred && writer.Write(path.c_str()) == IFSelect_RetDone;
}

// `at` must hold three numbers: x, y and z. Only the main direction is given, so gp_Ax2 picks the
// X direction itself, and a partial sweep starts from there.
gp_Ax2 upright(const double* at) { return gp_Ax2(gp_Pnt(at[0], at[1], at[2]), gp_Dir(0, 0, 1)); }

// A tube along Z (inner radius 10, outer 16, 12 mm per groove) whose outer
// face carries `grooves` half-round grooves of radius 1.5: tori between
// cylinders, closed by two annular ends.
TopoDS_Shape groovedTube(int grooves) {
  // The profile lies in the plane y = 0 and runs from the inner bottom corner outwards, up the
  // grooved side and back down the bore. `grooves` must be at least 1, as with 0 the tube has no
  // length.
  const double inner = 10, outer = 16, pitch = 12, radius = 1.5;
  const double length = pitch * grooves;
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(inner, 0, 0), gp_Pnt(outer, 0, 0)).Edge());
  gp_Pnt at(outer, 0, 0);
  for (int k = 0; k < grooves; ++k) {
    // Each groove sits in the middle of its own 12 mm: with two grooves the tube is 24 long and
    // the centres are at z = 6 and z = 18. The first arc then spans z = 4.5 to 7.5.
    const double z = pitch * (k + 0.5);
    const gp_Pnt in(outer, 0, z - radius), out(outer, 0, z + radius);
    wire.Add(BRepBuilderAPI_MakeEdge(at, in).Edge());
    // An edge on a circle runs from its first point to its second in the circle's positive sense.
    // About +Y that leads from the lower point through x = 14.5 to the upper one, so the arc cuts
    // into the wall; about -Y it would stand out as a ridge.
    const gp_Circ circle(gp_Ax2(gp_Pnt(outer, 0, z), gp_Dir(0, 1, 0)), radius);
    wire.Add(BRepBuilderAPI_MakeEdge(circle, in, out).Edge());
    // The next straight piece starts where this arc ended, which keeps the wire connected.
    at = out;
  }
  wire.Add(BRepBuilderAPI_MakeEdge(at, gp_Pnt(outer, 0, length)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(outer, 0, length), gp_Pnt(inner, 0, length)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(inner, 0, length), gp_Pnt(inner, 0, 0)).Edge());
  const TopoDS_Face profile = BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face();
  return BRepPrimAPI_MakeRevol(profile, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1))).Shape();
}

// A 10 mm plate with rounded corners (radius 5) pierced by columns x rows
// holes of radius 2 on a 7 mm pitch.
TopoDS_Shape perforatedPlate(int columns, int rows) {
  const double pitch = kPlatePitch, corner = kPlateCorner, hole = kPlateHole;
  // Holes sit at pitch * 1 up to pitch * columns, so one more pitch leaves the same margin on both
  // sides: three columns give a width of 28 with holes at x = 7, 14 and 21.
  const double w = pitch * (columns + 1), h = pitch * (rows + 1);
  BRepBuilderAPI_MakeWire outline;
  // The centres of the corner arcs, counterclockwise from the lower left. out[i] is the step from
  // a centre to side i, the side that leads from c[i] to c[i + 1].
  const gp_Pnt c[4] = {gp_Pnt(corner, corner, 0), gp_Pnt(w - corner, corner, 0),
                       gp_Pnt(w - corner, h - corner, 0), gp_Pnt(corner, h - corner, 0)};
  const gp_Vec out[4] = {gp_Vec(0, -corner, 0), gp_Vec(corner, 0, 0), gp_Vec(0, corner, 0),
                         gp_Vec(-corner, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // For i = 0 the side runs from (5, 0) to (w - 5, 0). The arc about c[1] then turns from there
    // to (w, 5), which is where side 1 begins, so the last arc ends at the first side's start.
    outline.Add(BRepBuilderAPI_MakeEdge(c[i].Translated(out[i]), c[j].Translated(out[i])).Edge());
    const gp_Circ arc(gp_Ax2(c[j], gp_Dir(0, 0, 1)), corner);
    outline.Add(BRepBuilderAPI_MakeEdge(arc, c[j].Translated(out[i]), c[j].Translated(out[j])).Edge());
  }
  BRepBuilderAPI_MakeFace face(outline.Wire(), Standard_True);
  for (int i = 1; i <= columns; ++i)
    for (int j = 1; j <= rows; ++j) {
      // The axis points down, so the circles run against the counterclockwise outline; an inner
      // wire has to turn the opposite way to bound a hole.
      const gp_Circ circle(gp_Ax2(gp_Pnt(pitch * i, pitch * j, 0), gp_Dir(0, 0, -1)), hole);
      face.Add(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire());
    }
  return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, kPlateThickness)).Shape();
}

// A plate `thickness` thick on z = 0 along a spiral of `arcs` half circles:
// the k-th of radius kSpiralOuter - kSpiralStep * k about (0, 0) for even k
// and (-kSpiralStep, 0) for odd k, and inside it the same spiral
// kSpiralWidth narrower; closed by two short straight ends on the X axis.
TopoDS_Shape spiralPlate(int arcs, double thickness) {
  // The two centres make the half circles meet. Arc 0 ends at x = -kSpiralOuter; arc 1 starts at
  // -kSpiralStep - (kSpiralOuter - kSpiralStep), the same point, and ends at kSpiralOuter - 2 *
  // kSpiralStep, where arc 2 starts.
  const auto centre = [](int k) { return gp_Pnt(k % 2 == 0 ? 0 : -kSpiralStep, 0, 0); };
  const auto arc = [&](int k, double radius) {
    const gp_Circ circle(gp_Ax2(centre(k), gp_Dir(0, 0, 1)), radius);
    // Even arcs start on the right of their centre and odd ones on the left. All turn
    // counterclockwise, so even arcs lie above the X axis and odd ones below it.
    const double start = k % 2 == 0 ? 0 : M_PI;
    return BRepBuilderAPI_MakeEdge(circle, gp_Pnt(centre(k).XYZ() + radius * gp_XYZ(std::cos(start), 0, 0)),
                                   gp_Pnt(centre(k).XYZ() - radius * gp_XYZ(std::cos(start), 0, 0)))
        .Edge();
  };
  BRepBuilderAPI_MakeWire outline;
  for (int k = 0; k < arcs; ++k) outline.Add(arc(k, kSpiralOuter - kSpiralStep * k));
  // The last arc ends on the X axis; the inner spiral runs back from there.
  const double last = kSpiralOuter - kSpiralStep * (arcs - 1);
  // An odd number of arcs ends on the left, an even number on the right. The step inwards
  // therefore points along +X in the first case and along -X in the second.
  const double endX = centre(arcs - 1).X() + (arcs % 2 == 1 ? -last : last);
  const double inwards = arcs % 2 == 1 ? 1 : -1;
  outline.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(endX, 0, 0), gp_Pnt(endX + inwards * kSpiralWidth, 0, 0)).Edge());
  // The inner arcs are taken last to first and each is reversed, so that the wire runs on from the
  // short end just added back to the start.
  for (int k = arcs - 1; k >= 0; --k)
    outline.Add(TopoDS::Edge(arc(k, kSpiralOuter - kSpiralStep * k - kSpiralWidth).Reversed()));
  outline.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(kSpiralOuter - kSpiralWidth, 0, 0), gp_Pnt(kSpiralOuter, 0, 0)).Edge());
  // A gap in the outline gives a null shape, which callers must check for before using the plate.
  if (!outline.IsDone()) return TopoDS_Shape();
  const TopoDS_Face profile = BRepBuilderAPI_MakeFace(outline.Wire(), Standard_True).Face();
  return BRepPrimAPI_MakePrism(profile, gp_Vec(0, 0, thickness)).Shape();
}

// The curve of an edge on a plane of (x, y), with the edge's own parameter:
// an arc's circle and an upright line seen from above, what lies below
// `height` moved `shift` along X. Null for anything else.
Handle(Geom2d_Curve) seenFromAbove(const TopoDS_Edge& edge, double height, double shift) {
  TopLoc_Location location;
  double first = 0, last = 0;
  Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, location, first, last);
  if (curve.IsNull()) return nullptr;
  // BRep_Tool gives the curve before the edge's location is applied, so it is moved to its real
  // place here. A trimmed curve is then replaced by its basis curve, which has the same parameter
  // and shows its true type to the cast below.
  curve = Handle(Geom_Curve)::DownCast(curve->Transformed(location.Transformation()));
  if (const auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(curve)) curve = trimmed->BasisCurve();
  const auto seen = [&](const gp_Pnt& p) { return gp_Pnt2d(p.X() + (p.Z() < height ? shift : 0), p.Y()); };
  if (const auto circle = Handle(Geom_Circle)::DownCast(curve)) {
    const gp_Ax2& frame = circle->Position();
    // Only a level circle looks like a circle of the same radius from above; a tilted one would be
    // an ellipse.
    if (std::fabs(frame.Direction().Z()) < 1 - 1e-12) return nullptr;
    // Both axis directions are handed over, so a circle whose axis points down stays left-handed
    // in the plane and a given parameter still means the same point of the edge.
    const gp_Ax22d flat(seen(frame.Location()), gp_Dir2d(frame.XDirection().X(), frame.XDirection().Y()),
                        gp_Dir2d(frame.YDirection().X(), frame.YDirection().Y()));
    return new Geom2d_Circle(gp_Circ2d(flat, circle->Radius()));
  }
  const gp_Pnt from = curve->Value(first), to = curve->Value(last);
  // Both ends must share x and y. The test looks at the ends alone, so a curve that leaves the
  // vertical between them is not noticed.
  if (std::hypot(to.X() - from.X(), to.Y() - from.Y()) > 1e-12) return nullptr;
  // A spline of degree 1 maps the edge's range onto the two seen points whatever their distance,
  // which a Geom2d_Line, running at unit speed, could not. For an edge crossing `height` the lower
  // end is moved by `shift` and the upper one is not.
  TColgp_Array1OfPnt2d poles(1, 2);
  poles(1) = seen(from);
  poles(2) = seen(to);
  TColStd_Array1OfReal knots(1, 2);
  knots(1) = first;
  knots(2) = last;
  TColStd_Array1OfInteger multiplicities(1, 2);
  // Multiplicity 2 at both ends, degree plus one, makes the curve start exactly in the first pole
  // and end exactly in the second.
  multiplicities(1) = multiplicities(2) = 2;
  return new Geom2d_BSplineCurve(poles, knots, multiplicities, 1);
}

// Sews the faces into one closed solid, outward, and writes it.
bool writeSewn(std::initializer_list<TopoDS_Shape> faces, const std::string& path, bool inches) {
  // Faces made one by one have separate edges even where these coincide; sewing replaces them by
  // shared ones, without which the shell would not be closed.
  BRepBuilderAPI_Sewing sewing;
  for (const TopoDS_Shape& face : faces) sewing.Add(face);
  sewing.Perform();
  // Just the first shell is used. When the faces do not join into one there is nothing to make a
  // solid of.
  TopExp_Explorer shells(sewing.SewedShape(), TopAbs_SHELL);
  if (!shells.More()) return false;
  BRepBuilderAPI_MakeSolid solid(TopoDS::Shell(shells.Current()));
  if (!solid.IsDone()) return false;
  TopoDS_Solid made = solid.Solid();
  // A solid made from a shell may come out inside out; this turns it so that the material lies
  // within.
  BRepLib::OrientClosedSolid(made);
  return write(made, path, inches);
}

}  // namespace

bool writeTwoSolids(const std::string& path) {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), kBoxSize[0], kBoxSize[1], kBoxSize[2]).Shape();
  gp_Trsf move;
  move.SetTranslation(gp_Vec(kCylinderX, 0, 0));
  TopoDS_Shape cylinder =
      BRepPrimAPI_MakeCylinder(kCylinderRadius, kCylinderHeight).Shape().Moved(TopLoc_Location(move));
  // A compound only groups the shapes. They are not fused, so the file holds two separate solids.
  BRep_Builder builder;
  TopoDS_Compound both;
  builder.MakeCompound(both);
  builder.Add(both, box);
  builder.Add(both, cylinder);
  return write(both, path);
}

bool writeSolidGrid(const std::string& path, int columns, int rows) {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) {
      TopoDS_Shape solid;
      // The kinds alternate in the order of creation. With two rows, column 0 gets a sphere and a
      // cylinder, and column 1 a torus and a sphere.
      switch ((i * rows + j) % 3) {
        case 0: solid = BRepPrimAPI_MakeSphere(8).Shape(); break;
        case 1: solid = BRepPrimAPI_MakeCylinder(7, 12).Shape(); break;
        default: solid = BRepPrimAPI_MakeTorus(9, 3).Shape(); break;
      }
      gp_Trsf move;
      // The widest solid, the torus, measures 2 * (9 + 3) = 24 across, so a spacing of 30 keeps
      // neighbours at least 6 apart.
      move.SetTranslation(gp_Vec(30.0 * i, 30.0 * j, 0));
      builder.Add(all, solid.Moved(TopLoc_Location(move)));
    }
  return write(all, path);
}

bool writeMachinedPart(const std::string& path, int grooves, int holeColumns, int holeRows) {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, groovedTube(grooves));
  gp_Trsf move;
  // The tube reaches x = 16 and the plate starts at x = 30, so the two solids do not touch.
  move.SetTranslation(gp_Vec(30, -10, 0));
  builder.Add(all, perforatedPlate(holeColumns, holeRows).Moved(TopLoc_Location(move)));
  return write(all, path);
}

bool writePlate(const std::string& path, int holeColumns, int holeRows) {
  return write(perforatedPlate(holeColumns, holeRows), path);
}

bool writePlateAssembly(const std::string& path, int parts, int holeColumns, int holeRows, bool onePart) {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  const TopoDS_Shape plate = perforatedPlate(holeColumns, holeRows);
  for (int i = 0; i < parts; ++i) {
    gp_Trsf move;
    // A plate is holeRows + 1 pitches high, so this step leaves a gap of one pitch: with three
    // rows the plates are 28 high and placed 35 apart.
    move.SetTranslation(gp_Vec(0, 7.0 * (holeRows + 2) * i, 0));
    // With onePart the instances share one underlying shape and differ only in their location.
    // Otherwise each is built afresh, so equal plates share nothing and count as different parts.
    builder.Add(all, (onePart ? plate : perforatedPlate(holeColumns, holeRows)).Moved(TopLoc_Location(move)));
  }
  STEPControl_Writer writer;  // its controller defines the setting
  const int assembly = Interface_Static::IVal("write.step.assembly");
  // Assembly mode makes the writer keep the compound as placed components. It is put back right
  // after the transfer, as in write(), which does not handle this setting.
  Interface_Static::SetIVal("write.step.assembly", 1);
  const bool transferred = writer.Transfer(all, STEPControl_AsIs) == IFSelect_RetDone;
  Interface_Static::SetIVal("write.step.assembly", assembly);
  return transferred && writer.Write(path.c_str()) == IFSelect_RetDone;
}

bool writeCurvedSolids(const std::string& path, double sphereRadius, bool others) {
  const auto at = [](const double* p) { return gp_Pnt(p[0], p[1], p[2]); };
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  // The sphere is made at the origin and placed by a move.
  gp_Trsf move;
  move.SetTranslation(gp_Vec(kSphereCentre[0], kSphereCentre[1], kSphereCentre[2]));
  builder.Add(all, BRepPrimAPI_MakeSphere(sphereRadius).Shape().Moved(TopLoc_Location(move)));
  if (others) {
    builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(at(kRodBase), gp_Dir(0, 0, 1)), kRodRadius,
                                              kRodHeight).Shape());
    builder.Add(all, BRepPrimAPI_MakeTorus(gp_Ax2(at(kRingCentre), gp_Dir(0, 0, 1)), kRingRadius,
                                           kRingTube).Shape());
    builder.Add(all, BRepPrimAPI_MakeCone(gp_Ax2(at(kConeBase), gp_Dir(0, 0, 1)), kConeBottom, kConeTop,
                                          kConeHeight).Shape());
    const TopoDS_Shape box =
        BRepPrimAPI_MakeBox(at(kRoundedCorner), kRoundedSize[0], kRoundedSize[1], kRoundedSize[2]).Shape();
    BRepFilletAPI_MakeFillet rounded(box);
    // The explorer reaches an edge once for each face beside it, so a box's 12 edges come up 24
    // times. Adding one again with the same radius changes nothing.
    for (TopExp_Explorer e(box, TopAbs_EDGE); e.More(); e.Next()) rounded.Add(kRounding, TopoDS::Edge(e.Current()));
    builder.Add(all, rounded.Shape());
  }
  return write(all, path);
}

bool writeFaceOnly(const std::string& path) {
  // A bounded square of 10 by 10 in the plane z = 0, with no shell or solid around it.
  return write(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 10).Shape(), path);
}

bool writeShellOnly(const std::string& path) {
  // The six faces close up, but they are written as a shell without a solid to own them.
  return write(BRepPrimAPI_MakeBox(10, 20, 30).Shell(), path);
}

bool writePointedCone(const std::string& path) {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  // A top radius of 0 makes the cone end in a point, with no top face. The sphere beside it spans
  // x = 25 to 35, clear of the cone's radius of 8.
  builder.Add(all, BRepPrimAPI_MakeCone(8, 0, 12).Shape());
  builder.Add(all, BRepPrimAPI_MakeSphere(gp_Pnt(30, 0, 5), 5).Shape());
  return write(all, path);
}

bool writeHalfCone(const std::string& path) {
  const gp_Ax2 axis(gp_Pnt(kHalfConeBase[0], kHalfConeBase[1], kHalfConeBase[2]), gp_Dir(0, 0, 1));
  // The last argument is the sweep in radians: half a turn, closed by flat faces through the axis.
  return write(BRepPrimAPI_MakeCone(axis, kHalfConeRadius, 0, kHalfConeHeight, M_PI).Shape(), path);
}

bool writeCone(const std::string& path, const double base[3], double bottom, double top, double height, double sweep,
               bool inches) {
  // `bottom` and `top` must differ, since a conical surface needs a slope; either may be 0 for a
  // point. `sweep` is in radians.
  return write(BRepPrimAPI_MakeCone(upright(base), bottom, top, height, sweep).Shape(), path, inches);
}

bool writeConeBeyondApex(const std::string& path) {
  // The surface's reference circle (radius 15) lies at z = 40, 20 above
  // the apex, its axis upwards: below the apex its radius parameter is
  // negative, from -15 at z = 0 to 0 at the apex.
  const double angle = std::atan2(15.0, 20.0);
  const Handle(Geom_ConicalSurface) surface =
      new Geom_ConicalSurface(gp_Ax3(gp_Pnt(0, 0, 40), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), angle, 15);
  // v is measured along the slant, and the cosine of the angle is 20 / 25 = 0.8. So v0 = -50 gives
  // z = 40 - 50 * 0.8 = 0 and radius 15 - 50 * 0.6 = -15, while v1 = -25 gives z = 20 and radius
  // 0.
  const double v0 = -40 / std::cos(angle), v1 = -20 / std::cos(angle);
  const TopoDS_Face side = BRepBuilderAPI_MakeFace(surface, 0, 2 * M_PI, v0, v1, Precision::Confusion()).Face();
  const Handle(Geom_Circle) rim = new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 15);
  const TopoDS_Face base =
      BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, -1)),
                              BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(rim).Edge()).Wire())
          .Face();
  return writeSewn({side, base}, path, false);
}

bool writeCylinder(const std::string& path, const double base[3], double radius, double height, double sweep,
                   bool inches) {
  return write(BRepPrimAPI_MakeCylinder(upright(base), radius, height, sweep).Shape(), path, inches);
}

bool writeSphereZone(const std::string& path, const double centre[3], double radius, double lowest, double highest,
                     double sweep, bool inches) {
  // `lowest` and `highest` are latitudes in radians, not heights: with radius 10, the range 0 to
  // pi / 6 is the zone from the centre's level to 5 above it.
  return write(BRepPrimAPI_MakeSphere(upright(centre), radius, lowest, highest, sweep).Shape(), path, inches);
}

bool writeTorus(const std::string& path, const double centre[3], double major, double minor, double sweep,
                bool inches) {
  return write(BRepPrimAPI_MakeTorus(upright(centre), major, minor, sweep).Shape(), path, inches);
}

bool writeTorusWithSlantedPatch(const std::string& path, const double centre[3], double major, double minor,
                                bool inches) {
  const Handle(Geom_ToroidalSurface) surface = new Geom_ToroidalSurface(gp_Ax3(upright(centre)), major, minor);
  // The patch's corners in the torus's parameters (round the axis, round
  // the tube from its outer equator up): each side changes both.
  const gp_Pnt2d corners[4] = {gp_Pnt2d(0.5, 0.9), gp_Pnt2d(1.3, 0.15), gp_Pnt2d(2.1, 0.9), gp_Pnt2d(1.3, 1.65)};
  TopoDS_Vertex vertices[4];
  for (int k = 0; k < 4; ++k)
    vertices[k] = BRepBuilderAPI_MakeVertex(surface->Value(corners[k].X(), corners[k].Y())).Vertex();
  BRepBuilderAPI_MakeWire wire;
  for (int k = 0; k < 4; ++k) {
    const gp_Pnt2d &from = corners[k], &to = corners[(k + 1) % 4];
    const Handle(Geom2d_Line) line = new Geom2d_Line(from, gp_Dir2d(gp_Vec2d(from, to)));
    // The line's direction has unit length, so its parameter runs from 0 to the distance between
    // the corners: about 1.097 for the first side, which changes the two parameters by 0.8 and
    // -0.75.
    TopoDS_Edge edge =
        BRepBuilderAPI_MakeEdge(line, surface, vertices[k], vertices[(k + 1) % 4], 0, from.Distance(to)).Edge();
    // So far the edge exists only as a curve on the surface. A line that changes both parameters
    // is no circle of the torus, so its space curve has to be approximated, here to 1e-7.
    if (!BRepLib::BuildCurve3d(edge, 1e-7)) return false;
    wire.Add(edge);
  }
  if (!wire.IsDone()) return false;
  const TopoDS_Face patch = BRepBuilderAPI_MakeFace(surface, wire.Wire(), Standard_True).Face();
  // The rest is the whole torus with the patch's wire, reversed, as a hole. Patch and rest thus
  // meet along the same edges and together cover the surface once.
  BRepBuilderAPI_MakeFace rest(surface, 0, 2 * M_PI, 0, 2 * M_PI, Precision::Confusion());
  rest.Add(TopoDS::Wire(wire.Wire().Reversed()));
  if (!rest.IsDone()) return false;
  return writeSewn({patch, rest.Face()}, path, inches);
}

bool writeFilletedRing(const std::string& path, const double base[3], double inner, double outer, double height,
                       double fillet, bool innerEdge, double sweep, bool inches, bool revolved) {
  const auto at = [&](double rho, double z) { return gp_Pnt(base[0] + rho, base[1], base[2] + z); };
  const gp_Ax1 axis(at(0, 0), gp_Dir(0, 0, 1));
  const auto revolve = [&](const TopoDS_Wire& section) {
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(section, Standard_True).Face();
    // A full turn takes the form without an angle, which closes on itself; a smaller sweep gets
    // flat faces at its two ends.
    return sweep >= 2 * M_PI ? BRepPrimAPI_MakeRevol(face, axis).Shape() : BRepPrimAPI_MakeRevol(face, axis, sweep).Shape();
  };
  // `side` points from the rounded edge into the material: outwards from the bore, inwards from
  // the outer wall.
  const double radius = innerEdge ? inner : outer, side = innerEdge ? 1 : -1;
  if (revolved) {
    // The section with its corner rounded, in the plane y = 0, round from
    // the inner bottom corner; the arc runs counterclockwise seen from -y.
    const gp_Pnt onSide = at(radius, height - fillet), onTop = at(radius + side * fillet, height);
    const gp_Circ arc(gp_Ax2(at(radius + side * fillet, height - fillet), gp_Dir(0, -1, 0)), fillet);
    BRepBuilderAPI_MakeWire wire;
    wire.Add(BRepBuilderAPI_MakeEdge(at(inner, 0), at(outer, 0)).Edge());
    // The arc has one fixed sense, so the two cases differ in which end it starts from: the top
    // for the inner edge, the side for the outer. Taken the other way round it would be the
    // remaining three quarters of the circle.
    if (innerEdge) {
      wire.Add(BRepBuilderAPI_MakeEdge(at(outer, 0), at(outer, height)).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(at(outer, height), onTop).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(arc, onTop, onSide).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(onSide, at(inner, 0)).Edge());
    } else {
      wire.Add(BRepBuilderAPI_MakeEdge(at(outer, 0), onSide).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(arc, onSide, onTop).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(onTop, at(inner, height)).Edge());
      wire.Add(BRepBuilderAPI_MakeEdge(at(inner, height), at(inner, 0)).Edge());
    }
    // The wire is asked for only once it is known to be done, because Wire() throws otherwise.
    return wire.IsDone() && write(revolve(wire.Wire()), path, inches);
  }
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(at(inner, 0), at(outer, 0)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(at(outer, 0), at(outer, height)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(at(outer, height), at(inner, height)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(at(inner, height), at(inner, 0)).Edge());
  if (!wire.IsDone()) return false;
  const TopoDS_Shape ring = revolve(wire.Wire());
  // The rounding meets a plane and a cylinder: the fillet is a torus.
  BRepFilletAPI_MakeFillet rounding(ring);
  for (TopExp_Explorer e(ring, TopAbs_EDGE); e.More(); e.Next()) {
    const BRepAdaptor_Curve curve(TopoDS::Edge(e.Current()));
    if (curve.GetType() != GeomAbs_Circle) continue;
    const gp_Circ circle = curve.Circle();
    // Four circles bound the ring's section corners, so both the radius and the height are needed
    // to single out the one to round.
    if (std::fabs(circle.Radius() - radius) < 1e-9 && std::fabs(circle.Location().Z() - (base[2] + height)) < 1e-9)
      rounding.Add(fillet, TopoDS::Edge(e.Current()));
  }
  // Meeting the same edge again from its other face adds no second contour. Zero contours would
  // mean that no edge matched.
  if (rounding.NbContours() != 1) return false;
  rounding.Build();
  if (!rounding.IsDone()) return false;
  return write(rounding.Shape(), path, inches);
}

bool writeBox(const std::string& path, const double corner[3], const double size[3], bool inches) {
  return write(BRepPrimAPI_MakeBox(gp_Pnt(corner[0], corner[1], corner[2]), size[0], size[1], size[2]).Shape(), path,
               inches);
}

bool writeCollapsedWall(const std::string& path, int arcs) {
  const double thickness = kCollapsedWallThickness;
  const TopoDS_Shape plate = spiralPlate(arcs, thickness);
  if (plate.IsNull()) return false;
  // The outer wall: the half cylinders of the outer spiral's radii.
  std::vector<TopoDS_Face> wall, kept;
  for (TopExp_Explorer f(plate, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    bool outer = false;
    const BRepAdaptor_Surface surface(face);
    // The radius alone tells the outer wall from the inner one, so no inner radius may equal an
    // outer one. The count below rejects a plate where the match is not one face per arc.
    if (surface.GetType() == GeomAbs_Cylinder)
      for (int k = 0; k < arcs; ++k) outer |= std::fabs(surface.Cylinder().Radius() - (kSpiralOuter - kSpiralStep * k)) < 1e-9;
    (outer ? wall : kept).push_back(face);
  }
  if (static_cast<int>(wall.size()) != arcs) return false;
  // Its boundary: the edges only one of its faces has, turned as that face
  // has them (the upright edges between the half cylinders drop out).
  std::vector<TopoDS_Edge> boundary;
  for (const TopoDS_Face& face : wall)
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      int uses = 0;
      // IsSame ignores the direction, and the count includes the face's own use, so 1 means no
      // other wall face has the edge. Three arcs leave 8 edges: three above, three below and the
      // two upright ends.
      for (const TopoDS_Face& other : wall)
        for (TopExp_Explorer o(other, TopAbs_EDGE); o.More(); o.Next()) uses += o.Current().IsSame(e.Current());
      if (uses == 1) boundary.push_back(TopoDS::Edge(e.Current()));
    }
  // One face on the plate's middle plane, as a spline of (x, y).
  TColgp_Array2OfPnt corners(1, 2, 1, 2);
  const double reach = kSpiralOuter + kSpiralWidth, middle = thickness / 2;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) corners(i, j) = gp_Pnt(i == 1 ? -reach : reach, j == 1 ? -reach : reach, middle);
  TColStd_Array1OfReal knots(1, 2);
  // The knots equal the corner coordinates and the degree is 1, so the surface's parameters are x
  // and y themselves. That is why curves from seenFromAbove can be used on it unchanged.
  knots(1) = -reach;
  knots(2) = reach;
  TColStd_Array1OfInteger multiplicities(1, 2);
  multiplicities(1) = multiplicities(2) = 2;
  const Handle(Geom_BSplineSurface) plane = new Geom_BSplineSurface(corners, knots, knots, multiplicities, multiplicities, 1, 1);
  BRep_Builder builder;
  TopoDS_Face collapsed;
  builder.MakeFace(collapsed, plane, Precision::Confusion());
  TopoDS_Wire wire;
  builder.MakeWire(wire);
  for (const TopoDS_Edge& edge : boundary) {
    const Handle(Geom2d_Curve) seen = seenFromAbove(edge, middle, kCollapsedWallShift);
    if (seen.IsNull()) return false;
    // The space curve stays where it was, so the tolerance must span the gap to the new face: half
    // the thickness in height and, for lower edges, the shift as well. With 3 and 4 the gap is 5
    // and the tolerance 5.05.
    builder.UpdateEdge(edge, seen, collapsed, std::hypot(middle, kCollapsedWallShift) * 1.01);
    builder.Add(wire, edge);
  }
  builder.Add(collapsed, wire);
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  // The kept faces still use the very edges that now also bound the collapsed face, so the shell
  // is joined without sewing.
  for (const TopoDS_Face& face : kept) builder.Add(shell, face);
  builder.Add(shell, collapsed);
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  return write(solid, path, false, kCollapsedWallUncertainty);
}

bool writeCrossedHoles(const std::string& path, double radius) {
  const double size[3] = {kCrossedHolesPlate[0], kCrossedHolesPlate[1], kCrossedHolesPlate[2]};
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(size[0], size[1], size[2]).Shape();
  BRep_Builder builder;
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  TopoDS_Face top;
  for (TopExp_Explorer f(box, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    const BRepAdaptor_Surface surface(face);
    // The plane's height alone is not enough, since an upright side's plane may have its origin at
    // that height too; the normal must also be vertical.
    if (surface.GetType() == GeomAbs_Plane && std::fabs(surface.Plane().Location().Z() - size[2]) < 1e-9 &&
        std::fabs(std::fabs(surface.Plane().Axis().Direction().Z()) - 1) < 1e-9)
      top = face;
    else
      builder.Add(shell, face);
  }
  if (top.IsNull()) return false;
  // The top face keeps its outer wire (shared with the sides) and gains the
  // two holes' circles, which overlap.
  TopoDS_Face holed = TopoDS::Face(top.EmptyCopied());
  for (TopExp_Explorer w(top, TopAbs_WIRE); w.More(); w.Next()) builder.Add(holed, w.Current());
  for (const double dx : {-kCrossedHolesApart / 2, kCrossedHolesApart / 2}) {
    // The centres lie kCrossedHolesApart apart about the middle of the plate, so the circles
    // overlap only when `radius` is more than half of that.
    const gp_Circ circle(gp_Ax2(gp_Pnt(size[0] / 2 + dx, size[1] / 2, size[2]), gp_Dir(0, 0, 1)), radius);
    BRepBuilderAPI_MakeWire wire(BRepBuilderAPI_MakeEdge(circle).Edge());
    if (!wire.IsDone()) return false;
    // The hole takes the circle reversed and the lid takes it as made. Both use the same edge, in
    // opposite directions, as neighbouring faces of a closed shell must.
    builder.Add(holed, wire.Wire().Reversed());
    // Each hole closed by a lid in the top's plane, so that the shell is
    // closed and read as a solid.
    BRepBuilderAPI_MakeFace lid(gp_Pln(circle.Location(), gp_Dir(0, 0, 1)), wire.Wire());
    if (!lid.IsDone()) return false;
    builder.Add(shell, lid.Face());
  }
  BRepLib::BuildCurves3d(holed);
  // Oriented() sets the direction outright, so the new face looks the same way as the one it
  // replaces.
  builder.Add(shell, holed.Oriented(top.Orientation()));
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  return write(solid, path);
}

bool writeTwoSolidsWithNestedPoint(const std::string& path, size_t depth) {
  // The depth counts the argument list itself, so 1 adds no parentheses and 3 gives two extra
  // pairs around the numbers. Ruling out 0 keeps depth - 1 from wrapping round to a huge count.
  if (depth < 1 || !writeTwoSolids(path)) return false;
  std::string text;
  {
    // The inner block closes the file before the same path is opened for writing. Binary mode
    // keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The header section ends with the same word, so the search runs from the back to find the end
  // of the data.
  const size_t dataEnd = text.rfind("ENDSEC;");
  if (dataEnd == std::string::npos) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The point goes in as the last entity of the data section, and nothing refers to it. Its number
  // must not be one the writer has used.
  out << text.substr(0, dataEnd) << "#99999 = CARTESIAN_POINT(''," << std::string(depth - 1, '(') << "0.,0.,0."
      << std::string(depth - 1, ')') << ");\n"
      << text.substr(dataEnd);
  // Flushing first lets a failed write show in the result instead of being lost when the stream
  // closes.
  return static_cast<bool>(out.flush());
}

std::vector<std::pair<std::string, std::string>> damagedCopies(const std::string& text) {
  // The text with the argument list of the first entity of `kind` replaced
  // by what `mend` makes of it.
  const auto damaged = [&](const std::string& kind, std::string (*mend)(const std::string&)) {
    // The leading "= " and the parenthesis make the whole keyword match: LINE is not found inside
    // a longer name that ends in it.
    const size_t at = text.find("= " + kind + "(");
    if (at == std::string::npos) return std::string();
    // Skipping "= " and the keyword lands on the opening parenthesis: for LINE found at 10, that
    // is 16. The range replaced runs up to and including the closing one, so `mend` gets and
    // returns both parentheses.
    const size_t open = at + kind.size() + 2, close = text.find(");", open);
    if (close == std::string::npos) return std::string();
    std::string copy = text;
    copy.replace(open, close + 1 - open, mend(text.substr(open, close + 1 - open)));
    return copy;
  };
  const auto blank = [](const std::string&) { return std::string("('')"); };
  const auto noVector = [](const std::string& arguments) {
    // Everything up to the last comma stays and the final argument becomes unset: ('',#5,#6) turns
    // into ('',#5,$).
    return arguments.substr(0, arguments.rfind(',') + 1) + "$)";
  };
  std::vector<std::pair<std::string, std::string>> copies = {
      {"damaged_vertex.step", damaged("VERTEX_POINT", blank)},
      {"damaged_direction.step", damaged("DIRECTION", blank)},
      {"damaged_bound.step", damaged("FACE_BOUND", blank)},
      {"damaged_line.step", damaged("LINE", noVector)}};
  // An empty text means that its entity was not found. Then no copies are returned at all, so a
  // caller never gets a partial set.
  for (const auto& copy : copies)
    if (copy.second.empty()) return {};
  return copies;
}

// The surface model #15 has a name but no list of shells. It is reached from #3 through the
// representation #10, whose item list also holds a bare 1 in front of it.
const char* const kDamagedShellModel =
    "ISO;HEADER;ENDSEC;DATA;#3=SHAPE_DEFINITION_REPRESENTATION(#4,#10)#4=PRODUCT_DEFINITION_SHAPE('',#5)"
    "#5=PRODUCT_DEFINITION('')#10=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(1,#15)9)"
    "#15=SHELL_BASED_SURFACE_MODEL('')";

}  // namespace stepfixture
