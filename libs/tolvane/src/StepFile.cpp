// STEP reading through OpenCASCADE. This is the only file that includes its
// headers, which are heavy to compile.
#include "tolvane/StepFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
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
#include <gp_Sphere.hxx>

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

using Triangle = std::array<int, 3>;

// The point of triangle (a, b, c) nearest to p, and whether it lies on an
// edge (`edge` k runs from corner k to corner k + 1) or inside (-1), or at a
// corner (the edge that starts there).
Point nearestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c, int& edge) {
  const Point ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.Dot(ap), d2 = ac.Dot(ap);
  if (d1 <= 0 && d2 <= 0) return edge = 0, a;
  const Point bp = p - b;
  const double d3 = ab.Dot(bp), d4 = ac.Dot(bp);
  if (d3 >= 0 && d4 <= d3) return edge = 1, b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return edge = 0, a + ab * (d1 / (d1 - d3));
  const Point cp = p - c;
  const double d5 = ab.Dot(cp), d6 = ac.Dot(cp);
  if (d6 >= 0 && d5 <= d6) return edge = 2, c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return edge = 2, a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return edge = 1, b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double denominator = 1 / (va + vb + vc);
  edge = -1;
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// The mesher keeps each step of a sphere's node grid within the deflection,
// but a triangle spans a step both ways, and some triangles beside the face's
// edges lay up to twice the deflection inside the sphere (0.0052 mm at
// 0.0025). Each triangle's deepest point (its point nearest the centre) is
// found exactly; where it lies too deep, a node is added on the sphere there:
// inside, the triangle becomes three; on an edge between two triangles of the
// face, both are split at it. The face's boundary is left as it is: its edges
// keep within the deflection on their own, and its neighbours meet it there.
// The depth allowed leaves room for the single-precision rounding of the
// model's points.
void refineSphereTriangles(std::vector<Point>& nodes, std::vector<Triangle>& triangles,
                           const Point& centre, double radius, double deflection) {
  const double allowed = deflection * 0.99;
  const auto onSphere = [&](const Point& p) {
    const Point d = p - centre;
    const double length = d.Length();
    return length > 0 ? centre + d * (radius / length) : p;
  };
  const auto key = [](int i, int j) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(std::min(i, j))) << 32) |
           static_cast<uint32_t>(std::max(i, j));
  };
  struct Deep {
    size_t triangle;
    int edge;  // -1 inside
    Point at;
  };
  // Each split leaves the triangles it makes shallower; a few rounds do.
  for (int round = 0; round < 16; ++round) {
    std::vector<Deep> deep;
    for (size_t t = 0; t < triangles.size(); ++t) {
      const Triangle& tri = triangles[t];
      int edge = -1;
      const Point at = nearestOnTriangle(centre, nodes[tri[0]], nodes[tri[1]], nodes[tri[2]], edge);
      if (radius - (at - centre).Length() > allowed) deep.push_back({t, edge, at});
    }
    if (deep.empty()) return;
    // The triangles on each edge where a split may fall.
    std::unordered_map<uint64_t, std::vector<size_t>> sharing;
    for (const Deep& d : deep)
      if (d.edge >= 0) sharing[key(triangles[d.triangle][d.edge], triangles[d.triangle][(d.edge + 1) % 3])];
    for (size_t t = 0; t < triangles.size() && !sharing.empty(); ++t)
      for (int k = 0; k < 3; ++k) {
        const auto found = sharing.find(key(triangles[t][k], triangles[t][(k + 1) % 3]));
        if (found != sharing.end()) found->second.push_back(t);
      }
    std::vector<bool> touched(triangles.size(), false);
    for (const Deep& d : deep) {
      if (touched[d.triangle]) continue;
      const Triangle tri = triangles[d.triangle];
      const int m = static_cast<int>(nodes.size());
      if (d.edge < 0) {
        nodes.push_back(onSphere(d.at));
        triangles[d.triangle] = {tri[0], tri[1], m};
        triangles.push_back({tri[1], tri[2], m});
        triangles.push_back({tri[2], tri[0], m});
        touched[d.triangle] = true;
        continue;
      }
      const uint64_t split = key(tri[d.edge], tri[(d.edge + 1) % 3]);
      const std::vector<size_t>& pair = sharing[split];
      if (pair.size() != 2 || touched[pair[0]] || touched[pair[1]]) continue;
      nodes.push_back(onSphere(d.at));
      for (size_t s : pair) {
        const Triangle old = triangles[s];
        int k = 0;
        while (key(old[k], old[(k + 1) % 3]) != split) ++k;
        triangles[s] = {old[k], m, old[(k + 2) % 3]};
        triangles.push_back({m, old[(k + 1) % 3], old[(k + 2) % 3]});
        touched[s] = true;
      }
    }
  }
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
  std::vector<Triangle> triangles;
  triangles.reserve(static_cast<size_t>(mesh->NbTriangles()));
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n1 = 0, n2 = 0, n3 = 0;
    mesh->Triangle(i).Get(n1, n2, n3);
    if (reversed) std::swap(n2, n3);
    // A damaged triangulation read from the file fails the whole read.
    if (n1 < 1 || n1 > count || n2 < 1 || n2 > count || n3 < 1 || n3 > count)
      throw Standard_OutOfRange("STEP triangle names a node that does not exist");
    triangles.push_back({n1, n2, n3});
  }
  const BRepAdaptor_Surface surface(face, Standard_True);
  if (surface.GetType() == GeomAbs_Sphere) {
    const gp_Sphere sphere = surface.Sphere();
    const gp_Pnt c = sphere.Location();
    refineSphereTriangles(nodes, triangles, Point(c.X(), c.Y(), c.Z()), sphere.Radius(), kLinearDeflection);
  }
  for (const Triangle& t : triangles) {
    const Point& a = nodes[static_cast<size_t>(t[0])];
    const Point& b = nodes[static_cast<size_t>(t[1])];
    const Point& c = nodes[static_cast<size_t>(t[2])];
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
  mesher.Perform(Message_ProgressRange());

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
