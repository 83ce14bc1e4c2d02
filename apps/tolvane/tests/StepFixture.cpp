#include "StepFixture.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Writer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

namespace stepfixture {

namespace {

bool write(const TopoDS_Shape& shape, const std::string& path) {
  STEPControl_Writer writer;
  if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
  return writer.Write(path.c_str()) == IFSelect_RetDone;
}

}  // namespace

bool writeTwoSolids(const std::string& path) {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), kBoxSize[0], kBoxSize[1], kBoxSize[2]).Shape();
  gp_Trsf move;
  move.SetTranslation(gp_Vec(kCylinderX, 0, 0));
  TopoDS_Shape cylinder =
      BRepPrimAPI_MakeCylinder(kCylinderRadius, kCylinderHeight).Shape().Moved(TopLoc_Location(move));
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
      switch ((i * rows + j) % 3) {
        case 0: solid = BRepPrimAPI_MakeSphere(8).Shape(); break;
        case 1: solid = BRepPrimAPI_MakeCylinder(7, 12).Shape(); break;
        default: solid = BRepPrimAPI_MakeTorus(9, 3).Shape(); break;
      }
      gp_Trsf move;
      move.SetTranslation(gp_Vec(30.0 * i, 30.0 * j, 0));
      builder.Add(all, solid.Moved(TopLoc_Location(move)));
    }
  return write(all, path);
}

bool writeFaceOnly(const std::string& path) {
  return write(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 10).Shape(), path);
}

}  // namespace stepfixture
