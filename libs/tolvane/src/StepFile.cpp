// STEP reading through OpenCASCADE. This is the only file that includes its
// headers, which are heavy to compile.
#include "tolvane/StepFile.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayDeflectionControlMeshAlgo.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_MeshAlgoFactory.hxx>
#include <BRepMesh_SphereRangeSplitter.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message_ProgressRange.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfRange.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_HSequenceOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Solid.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Pnt.hxx>

#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tv/HugePages.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

namespace {

// Absolute chord deviation (mm) and angle (radians) of the meshing.
constexpr double kLinearDeflection = 0.0025;
constexpr double kAngularDeflection = 0.5;
// An edge polyline whose ends are closer than this is a closed loop.
constexpr double kClosedLoopGap = 1e-8;
constexpr int kTransferTraceLevel = 2;

// A sphere's inner nodes lie on a grid whose every step keeps its chord within
// the deflection; but each triangle spans a step both ways, so its middle lay
// twice as far from the surface (0.0052 mm at 0.0025), and the check of
// triangle centres that free-form faces get still leaves the long, thin
// triangles beside its edges 1.6 times as far. A sphere's grid is therefore
// placed for this share of the deflection, and then checked.
constexpr double kSphereGridShare = 0.5;

// A sphere meshed by the checked algorithm on the finer grid. Its edges are
// meshed before, for the whole deflection, so its neighbours still meet it
// node for node.
class SphereMeshAlgo
    : public BRepMesh_DelaunayDeflectionControlMeshAlgo<BRepMesh_SphereRangeSplitter,
                                                        BRepMesh_DelaunayBaseMeshAlgo> {
public:
  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override {
    face->SetDeflection(face->GetDeflection() * kSphereGridShare);
    BRepMesh_DelaunayDeflectionControlMeshAlgo::Perform(face, parameters, range);
  }
};

// The mesher's own algorithms, but SphereMeshAlgo for spheres. (Cylinders,
// cones and tori were measured within the deflection with their own.)
class MeshAlgoFactory : public BRepMesh_MeshAlgoFactory {
public:
  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    if (type == GeomAbs_Sphere) return new SphereMeshAlgo();
    return BRepMesh_MeshAlgoFactory::GetAlgo(type, parameters);
  }
};

const char* surfaceKind(const TopoDS_Face& face) {
  BRepAdaptor_Surface surface(face, Standard_True);
  switch (surface.GetType()) {
    case GeomAbs_Plane: return "PLANE";
    case GeomAbs_Cylinder: return "CYL";
    case GeomAbs_Cone: return "CONE";
    case GeomAbs_Sphere: return "SHPERE";
    default: return "OTHER";
  }
}

// A triangulation node in model coordinates: the face's placement applied.
Point nodePoint(const Handle(Poly_Triangulation)& mesh, int index, const TopLoc_Location& location) {
  gp_Pnt p = mesh->Node(index);
  if (!location.IsIdentity()) p.Transform(location.Transformation());
  return Point(p.X(), p.Y(), p.Z());
}

IFSelect_ReturnStatus readStepShapes(const std::string& path, TopTools_HSequenceOfShape& shapes) {
  shapes.Clear();
  STEPControl_Reader reader;
  const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
  if (status != IFSelect_RetDone) return status;
  reader.WS()->MapReader()->SetTraceLevel(kTransferTraceLevel);
  reader.PrintCheckLoad(Standard_False, IFSelect_ItemsByEntity);
  reader.PrintCheckLoad(Standard_False, IFSelect_ListByItem);
  const int roots = reader.NbRootsForTransfer();
  reader.PrintCheckTransfer(Standard_False, IFSelect_ItemsByEntity);
  for (int i = 1; i <= roots; ++i) {
    spdlog::info("STEP Transferring Root: {}", i);
    reader.TransferRoot(i, Message_ProgressRange());
  }
  if (reader.NbShapes() == 0) {
    spdlog::info("STEP: No Shapes Found");
    return IFSelect_RetVoid;
  }
  for (int j = 1; j <= reader.NbShapes(); ++j) shapes.Append(reader.Shape(j));
  return IFSelect_RetDone;
}

// Appends the face's triangles in model coordinates, wound and with normals
// pointing out of the solid (a reversed face turns its triangles over). Each
// node is placed once; the triangles then copy their corners.
bool readStepFaceTriangulation(const TopoDS_Face& face, std::vector<CFace2>& faces,
                               std::vector<Point>& nodes) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull()) return false;
  spdlog::info("CMDOpenStepFile Read Face.  Type: {}", surfaceKind(face));
  const int count = mesh->NbNodes();
  nodes.resize(static_cast<size_t>(count) + 1);
  for (int i = 1; i <= count; ++i) nodes[static_cast<size_t>(i)] = nodePoint(mesh, i, location);
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n1 = 0, n2 = 0, n3 = 0;
    mesh->Triangle(i).Get(n1, n2, n3);
    if (reversed) std::swap(n2, n3);
    // A damaged triangulation read from the file fails the whole read.
    if (n1 < 1 || n1 > count || n2 < 1 || n2 > count || n3 < 1 || n3 > count)
      throw Standard_OutOfRange("STEP triangle names a node that does not exist");
    const Point& a = nodes[static_cast<size_t>(n1)];
    const Point& b = nodes[static_cast<size_t>(n2)];
    const Point& c = nodes[static_cast<size_t>(n3)];
    faces.emplace_back(a, b, c, (b - a).Cross(c - a));
  }
  return true;
}

// The polyline of the edge on the face's triangulation; empty when there is none.
CPolylinef readStepFaceEdges(const TopoDS_Face& face, const TopoDS_Edge& edge) {
  CPolylinef line;
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull()) return line;
  // Stored against the triangulation and the face's placement.
  const Handle(Poly_PolygonOnTriangulation) polygon =
      BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
  if (polygon.IsNull()) {
    spdlog::info("CMDOpenStepFile GetEdge() -> edgeMesh isNull");
    return line;
  }
  const TColStd_Array1OfInteger& nodes = polygon->Nodes();
  line.Reserve(nodes.Length());
  for (int i = nodes.Lower(); i <= nodes.Upper(); ++i)
    line.Add(Pointf(nodePoint(mesh, nodes.Value(i), location)));
  return line;
}

std::shared_ptr<tvPolygonObject> makeStepSolidObject(const TopoDS_Solid& solid) {
  size_t triangles = 0;
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(f.Current()), location);
    if (!mesh.IsNull()) triangles += static_cast<size_t>(mesh->NbTriangles());
  }
  if (triangles == 0) return nullptr;
  // Sized once, and handed to the object rather than copied.
  std::vector<CFace2> faces;
  tv::reserveWithHugePages(faces, triangles);
  std::vector<Point> nodes;
  std::vector<CPolylinef> openChains, closedLoops;
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    if (!readStepFaceTriangulation(face, faces, nodes)) continue;
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      CPolylinef line = readStepFaceEdges(face, TopoDS::Edge(e.Current()));
      if (line.Size() <= 1) continue;
      const Point first(line.First()), last(line.Last());
      if ((last - first).Length() < kClosedLoopGap)
        closedLoops.push_back(std::move(line));
      else
        openChains.push_back(std::move(line));
    }
  }
  std::shared_ptr<tvPolygonObject> object =
      makePolygonObject(tvPolygonObject::kPlain, std::move(faces), openChains, closedLoops);
  object->CheckModel();
  object->BuildEdges(true);
  return object;
}

bool meshStepShapes(const TopTools_HSequenceOfShape& shapes, CPolygonModel2& model, bool parallel) {
  if (shapes.IsEmpty()) {
    spdlog::error("No Shape in the HSequence!!");
    return false;
  }
  // Every shape is meshed in one pass, its faces shared out over the cores;
  // each face's triangles are the same as when meshed alone.
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  for (int i = 1; i <= shapes.Length(); ++i)
    if (!shapes.Value(i).IsNull()) builder.Add(all, shapes.Value(i));
  BRepMesh_IncrementalMesh mesher;
  mesher.SetShape(all);
  IMeshTools_Parameters& parameters = mesher.ChangeParameters();
  parameters.Deflection = kLinearDeflection;
  parameters.Angle = kAngularDeflection;
  parameters.Relative = Standard_False;
  parameters.InParallel = parallel ? Standard_True : Standard_False;
  Handle(BRepMesh_Context) context = new BRepMesh_Context();
  context->SetFaceDiscret(new BRepMesh_FaceDiscret(new MeshAlgoFactory()));
  mesher.Perform(context, Message_ProgressRange());

  bool result = true;
  std::vector<TopoDS_Solid> solids;
  for (int i = 1; i <= shapes.Length(); ++i) {
    spdlog::info("Loading STEP Shape: {}", i - 1);
    const TopoDS_Shape& shape = shapes.Value(i);
    if (shape.IsNull()) {
      result = false;
      continue;
    }
    if (shape.ShapeType() == TopAbs_SOLID) {
      spdlog::info("TopoDS_Solid");
      const TopoDS_Solid& solid = TopoDS::Solid(shape);
      if (!solid.IsNull()) solids.push_back(solid);
    } else {
      for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
        spdlog::info("TopoDS_Solid");
        const TopoDS_Solid& solid = TopoDS::Solid(s.Current());
        if (!solid.IsNull()) solids.push_back(solid);
      }
    }
  }

  // The solids' objects are built in file order (welding and edge finding
  // share process-wide settings and identifiers, so not side by side).
  std::vector<std::shared_ptr<tvPolygonObject>> objects;
  objects.reserve(solids.size());
  for (const TopoDS_Solid& solid : solids) objects.push_back(makeStepSolidObject(solid));
  for (const auto& object : objects)
    if (object) model.AddObject(object);
  return result;
}

}  // namespace

bool loadStepFile(const std::string& path, CPolygonModel2& model, bool parallelMeshing) {
  // Built apart so that a reader or mesher failure half way adds nothing.
  CPolygonModel2 loaded;
  try {
    TopTools_HSequenceOfShape shapes;
    switch (readStepShapes(path, shapes)) {
      case IFSelect_RetVoid: spdlog::info("Nothing to transfer"); break;
      case IFSelect_RetError: spdlog::info("Not a valid Step file"); break;
      case IFSelect_RetFail: spdlog::info("Reading has failed"); break;
      default:
        spdlog::info("STEP ok");
        meshStepShapes(shapes, loaded, parallelMeshing);
        break;
    }
  } catch (const Standard_Failure& failure) {
    spdlog::error("STEP reading failed: {}", failure.GetMessageString());
    return true;
  } catch (const std::exception& failure) {
    spdlog::error("STEP reading failed: {}", failure.what());
    return true;
  }
  for (int i = 0; i < loaded.GetObjectCount(); ++i) model.AddObject(loaded.GetObject(i));
  return true;
}
