#include "StepKernelMesh.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

KernelMeshResult kernelReadAndMesh(const std::string& path, double deflection, double angle) {
  KernelMeshResult result;
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return result;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) return result;
    result.read = true;
    BRepMesh_IncrementalMesh mesh(shape, deflection, Standard_False, angle, Standard_False);
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
      ++result.faces;
      TopLoc_Location location;
      const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(TopoDS::Face(f.Current()), location);
      if (triangulation.IsNull()) continue;
      ++result.meshedFaces;
      result.triangles += static_cast<size_t>(triangulation->NbTriangles());
    }
  } catch (const Standard_Failure&) {
  }
  return result;
}
