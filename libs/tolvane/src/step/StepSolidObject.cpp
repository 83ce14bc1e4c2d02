#include "StepSolidObject.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <Extrema_ExtPS.hxx>
#include <BRep_Tool.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Sphere.hxx>

#include "BoundaryFill.h"
#include "FlatTriangles.h"
#include "FoldedPairs.h"
#include "OpenFaces.h"
#include "SurfaceDistance.h"
#include "tv/HugePages.h"
#include "tv/Polyline.h"

namespace step_read {

namespace {

// An edge polyline whose ends are closer than this is a closed loop.
constexpr double kClosedLoopGap = 1e-8;
// A face whose kept triangles lie farther than this (and the spacing of its
// points in single precision) from its surface is named.
constexpr double kNamedDeviation = kLinearDeflection * kNamedOver;
// The shortest triangle side the model keeps (it drops shorter ones): the
// two ends of a shorter side are one point.
constexpr double kOnePoint = 1e-5;

// Two faces meet on the nodes of the edges they share, but the mesher may
// give each face its own copy of an edge's nodes, placed apart by up to the
// edge's tolerance (a file whose edges lie micrometres off their faces'
// surfaces): the faces no longer meet there, and the triangles between such
// pairs are below what the model keeps. The first face read that holds an
// edge's nodes (or a vertex's) sets them; the other faces take them, node
// for node along the edge either way, where they hold as many and each lies
// within twice the edge's tolerance (or the model's least side) of its own.
// A seam, where a face meets itself, is left as it is.
class SharedEdgeNodes {
public:
  explicit SharedEdgeNodes(const TopoDS_Solid& solid) {
    TopExp::MapShapesAndAncestors(solid, TopAbs_EDGE, TopAbs_FACE, edgeFaces_);
    TopExp::MapShapes(solid, TopAbs_VERTEX, vertices_);
    edgeNodes_.resize(static_cast<size_t>(edgeFaces_.Extent()));
    vertexNodes_.resize(static_cast<size_t>(vertices_.Extent()));
  }

  // The edges and the faces each bounds.
  const TopTools_IndexedDataMapOfShapeListOfShape& EdgeFaces() const { return edgeFaces_; }

  // Gives the nodes (from 1, in model coordinates) of the face's triangulation
  // on its edges the places set for them.
  void Share(const TopoDS_Face& face, const Handle(Poly_Triangulation)& mesh, const TopLoc_Location& location,
             std::vector<Point>& nodes) {
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      const int index = edgeFaces_.FindIndex(edge);
      if (index == 0 || BRep_Tool::IsClosed(edge, face) || BRep_Tool::Degenerated(edge)) continue;
      const Handle(Poly_PolygonOnTriangulation) polygon = BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
      if (polygon.IsNull() || !polygonReadable(*polygon, *mesh)) continue;
      const TColStd_Array1OfInteger& ids = polygon->Nodes();
      const int count = ids.Length();
      if (count < 2) continue;
      const auto node = [&](int k) -> Point& { return nodes[static_cast<size_t>(ids.Value(ids.Lower() + k))]; };
      const double near = std::max(kOnePoint, 2 * BRep_Tool::Tolerance(edge));
      // Its two ends, by the vertices nearer them.
      TopoDS_Vertex first, last;
      TopExp::Vertices(edge, first, last);
      for (const int k : {0, count - 1}) {
        int vertex = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (const TopoDS_Vertex& v : {first, last}) {
          if (v.IsNull()) continue;
          const gp_Pnt p = BRep_Tool::Pnt(v);
          const double d = (Point(p.X(), p.Y(), p.Z()) - node(k)).Length();
          if (d < nearest) nearest = d, vertex = vertices_.FindIndex(v);
        }
        if (vertex == 0) continue;
        std::vector<Point>& set = vertexNodes_[static_cast<size_t>(vertex - 1)];
        if (set.empty())
          set.push_back(node(k));
        else if ((set[0] - node(k)).Length() <= near)
          node(k) = set[0];
      }
      std::vector<Point>& set = edgeNodes_[static_cast<size_t>(index - 1)];
      if (set.empty()) {
        for (int k = 0; k < count; ++k) set.push_back(node(k));
        continue;
      }
      if (set.size() != static_cast<size_t>(count)) continue;
      bool forward = true, backward = true;
      for (int k = 1; k + 1 < count; ++k) {
        forward = forward && (set[static_cast<size_t>(k)] - node(k)).Length() <= near;
        backward = backward && (set[static_cast<size_t>(count - 1 - k)] - node(k)).Length() <= near;
      }
      if (!forward && !backward) continue;
      for (int k = 1; k + 1 < count; ++k) node(k) = set[static_cast<size_t>(forward ? k : count - 1 - k)];
    }
  }

private:
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces_;
  TopTools_IndexedMapOfShape vertices_;
  std::vector<std::vector<Point>> edgeNodes_, vertexNodes_;
};

bool readStepFaceTriangulation(const TopoDS_Face& face, std::vector<CFace2>& faces,
                               std::vector<Point>& nodes, bool meshedCoarser, SharedEdgeNodes& shared) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull()) return false;
  spdlog::info("CMDOpenStepFile Read Face.  Type: {}", surfaceKind(face));
  const int count = mesh->NbNodes();
  nodes.resize(static_cast<size_t>(count) + 1);
  for (int i = 1; i <= count; ++i) nodes[static_cast<size_t>(i)] = nodePoint(mesh, i, location);
  shared.Share(face, mesh, location, nodes);
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
  std::vector<Triangle> triangles;
  triangles.reserve(static_cast<size_t>(mesh->NbTriangles()));
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n[3];
    // Faces whose triangles name nodes they lack are left out before this.
    if (!triangleNodes(*mesh, i, n)) continue;
    if (reversed) std::swap(n[1], n[2]);
    triangles.push_back({n[0], n[1], n[2]});
  }
  const BRepAdaptor_Surface surface(face, Standard_True);
  // A sphere meshed coarser for its budget stays as coarse.
  if (surface.GetType() == GeomAbs_Sphere && !meshedCoarser) {
    const gp_Sphere sphere = surface.Sphere();
    const gp_Pnt c = sphere.Location();
    refineSphereTriangles(nodes, triangles, Point(c.X(), c.Y(), c.Z()), sphere.Radius(), kLinearDeflection);
  }
  flipFlatTriangles(nodes, triangles);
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
  if (!polygonReadable(*polygon, *mesh)) return line;
  const TColStd_Array1OfInteger& nodes = polygon->Nodes();
  line.Reserve(nodes.Length());
  for (int i = nodes.Lower(); i <= nodes.Upper(); ++i)
    line.Add(Pointf(nodePoint(mesh, nodes.Value(i), location)));
  return line;
}

// A single-precision point as a key; -0 and 0 are one point.
struct FloatPointHash {
  size_t operator()(const std::array<float, 3>& p) const {
    uint32_t b[3];
    const float q[3] = {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f};
    std::memcpy(b, q, sizeof b);
    return (static_cast<size_t>(b[0]) * 0x9E3779B97F4A7C15ull) ^ (static_cast<size_t>(b[1]) * 0xC2B2AE3D27D4EB4Full) ^
           (static_cast<size_t>(b[2]) * 0x165667B19E3779F9ull);
  }
};

// Whether the face's triangulation can be read whole: its triangles and
// the polygons of its edges name only nodes it holds. The mesher may leave a
// face whose triangles miss a node of its boundary with an edge naming node
// 0; such a face is left out and filled from its neighbours' nodes.
bool faceMeshReadable(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull()) return true;
  int n[3];
  for (int i = 1; i <= mesh->NbTriangles(); ++i)
    if (!triangleNodes(*mesh, i, n)) return false;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const Handle(Poly_PolygonOnTriangulation) polygon =
        BRep_Tool::PolygonOnTriangulation(TopoDS::Edge(e.Current()), mesh, location);
    if (!polygon.IsNull() && !polygonReadable(*polygon, *mesh)) return false;
  }
  return true;
}

// The two ends of a triangle side shorter than the object keeps (it drops a
// triangle with a side under 1e-5 mm) become one point, the first met,
// wherever they are corners. Two faces meet on the nodes of their shared
// edges, but the mesher may give a face two nodes of one vertex nanometres
// apart (an edge of nanometres, a seam of a surface made periodic): the
// sliver triangle between them is dropped, and the faces beside it would no
// longer meet. Points merely close to each other are left apart: two layers
// of a thin wall a few nanometres apart stay two.
void joinShortSides(std::vector<CFace2>& faces) {
  std::unordered_map<std::array<float, 3>, uint32_t, FloatPointHash> ids;
  ids.reserve(faces.size() / 2 + 16);
  std::vector<Pointf> points;
  std::vector<uint32_t> parent;
  const auto id = [&](const Pointf& p) {
    const auto [at, added] = ids.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<uint32_t>(points.size()));
    if (added) {
      points.push_back(p);
      parent.push_back(at->second);
    }
    return at->second;
  };
  const auto root = [&](uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  bool joined = false;
  for (const CFace2& f : faces) {
    const uint32_t v[3] = {id(f.p1), id(f.p2), id(f.p3)};
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = v[k], b = v[(k + 1) % 3];
      if (a == b || (Point(points[a]) - Point(points[b])).Length() >= kOnePoint) continue;
      const uint32_t ra = root(a), rb = root(b);
      if (ra == rb) continue;
      // The point met first stands for both.
      parent[std::max(ra, rb)] = std::min(ra, rb);
      joined = true;
    }
  }
  if (!joined) return;
  for (CFace2& f : faces)
    for (Pointf* corner : {&f.p1, &f.p2, &f.p3}) *corner = points[root(ids.find({corner->x, corner->y, corner->z})->second)];
}

// The distance of points from a face's surface where it has no formula (a
// B-spline surface, ...): the nearest point of the surface within the face's
// parameter bounds is sought over all of it, a few milliseconds a point, so
// it is asked only of the points that need it. Negative where none is found.
class NearestOnSurface {
public:
  explicit NearestOnSurface(const TopoDS_Face& face) : surface_(face, Standard_True) {
    nearest_.Initialize(surface_, surface_.FirstUParameter(), surface_.LastUParameter(), surface_.FirstVParameter(),
                        surface_.LastVParameter(), 1e-9, 1e-9);
  }
  double Distance(const Point& p) {
    nearest_.Perform(gp_Pnt(p.x, p.y, p.z));
    if (!nearest_.IsDone() || nearest_.NbExt() == 0) return -1;
    double least = nearest_.SquareDistance(1);
    for (int k = 2; k <= nearest_.NbExt(); ++k) least = std::min(least, nearest_.SquareDistance(k));
    return std::sqrt(least);
  }

private:
  BRepAdaptor_Surface surface_;
  Extrema_ExtPS nearest_;  // holds on to surface_
};

// A triangle's corners as a key, whichever way round it runs: the object
// swaps two corners of a triangle out of order.
uint64_t cornersKey(const CFace2& f) {
  std::array<std::array<float, 3>, 3> corners = {{{f.p1.x + 0.0f, f.p1.y + 0.0f, f.p1.z + 0.0f},
                                                  {f.p2.x + 0.0f, f.p2.y + 0.0f, f.p2.z + 0.0f},
                                                  {f.p3.x + 0.0f, f.p3.y + 0.0f, f.p3.z + 0.0f}}};
  std::sort(corners.begin(), corners.end());
  const FloatPointHash hash;
  return hash(corners[0]) ^ (hash(corners[1]) * 31) ^ (hash(corners[2]) * 961);
}

}  // namespace

SideCheck checkSides(const tvPolygonObject& object, const std::vector<int>& faceOf) {
  std::unordered_map<std::array<float, 3>, uint32_t, FloatPointHash> ids;
  const size_t count = static_cast<size_t>(object.GetTriangleCount());
  ids.reserve(count / 2 + 16);
  const auto id = [&](const Pointf& p) {
    return ids.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<uint32_t>(ids.size())).first->second;
  };
  // Calls `side` with each side's key and whether it runs from its lower
  // corner to its higher, and the triangle it belongs to.
  const auto forEachSide = [&](auto&& side) {
    for (int i = 0; i < object.GetTriangleCount(); ++i) {
      const CFace2& f = object.GetTriangle(i);
      const uint32_t v[3] = {id(f.p1), id(f.p2), id(f.p3)};
      // A triangle shrunk to a line (at a pole, or by the rounding) is
      // dropped from the object.
      if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = v[k], b = v[(k + 1) % 3];
        side((static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b), a < b, i);
      }
    }
  };
  // Each side's uses from its lower corner to its higher, and back.
  std::unordered_map<uint64_t, std::array<int, 2>> uses;
  uses.reserve(count * 2);
  forEachSide([&](uint64_t key, bool up, int) { ++uses[key][up ? 0 : 1]; });
  SideCheck check;
  // The faces of each side that is open or used by more than two triangles.
  std::unordered_map<uint64_t, std::vector<int>> named;
  for (const auto& [key, use] : uses) {
    const int there = use[0], back = use[1];
    if (there == back && there == 1) continue;
    if (there != back) check.open += (there > 0) + (back > 0);
    named.emplace(key, std::vector<int>());
  }
  if (named.empty()) return check;
  forEachSide([&](uint64_t key, bool, int triangle) {
    const auto found = named.find(key);
    const int face = static_cast<size_t>(triangle) < faceOf.size() ? faceOf[static_cast<size_t>(triangle)] : 0;
    if (found != named.end() && face > 0) found->second.push_back(face);
  });
  std::vector<std::pair<std::vector<int>, size_t>>& more = check.sharedByMore;
  for (auto& entry : named) {
    const uint64_t key = entry.first;
    std::vector<int>& faces = entry.second;
    std::sort(faces.begin(), faces.end());
    // A face that uses one side more than once has folded its own mesh over
    // itself there: that side is not an edge the file gives to more faces.
    const bool folded = std::adjacent_find(faces.begin(), faces.end()) != faces.end();
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    const std::array<int, 2>& use = uses[key];
    if (use[0] != use[1] || folded) {
      if (use[0] == use[1]) check.open += 2;
      check.openFaces.insert(check.openFaces.end(), faces.begin(), faces.end());
      continue;
    }
    const auto group = std::find_if(more.begin(), more.end(), [&](const auto& g) { return g.first == faces; });
    if (group == more.end())
      more.emplace_back(std::move(faces), 1);
    else
      ++group->second;
  }
  std::sort(check.openFaces.begin(), check.openFaces.end());
  check.openFaces.erase(std::unique(check.openFaces.begin(), check.openFaces.end()), check.openFaces.end());
  std::sort(more.begin(), more.end());
  return check;
}

namespace {

// Each of the object's triangles' face, from the face of each triangle
// handed to it (`keys` their corners' keys): the object keeps them in order
// and drops some. Should one not be found, it and those after it are left
// without a face.
std::vector<int> facesOfKept(const tvPolygonObject& object, const std::vector<uint64_t>& keys,
                             const std::vector<int>& faceOf) {
  std::vector<int> kept(static_cast<size_t>(object.GetTriangleCount()), 0);
  size_t at = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const uint64_t key = cornersKey(object.GetTriangle(static_cast<int>(i)));
    while (at < keys.size() && keys[at] != key) ++at;
    if (at == keys.size()) break;
    kept[i] = faceOf[at++];
  }
  return kept;
}

// A face's surface kind as the log names it, and in plain words.
struct SurfaceNames {
  const char* kind;
  const char* words;
};

SurfaceNames surfaceNames(const TopoDS_Face& face) {
  switch (BRepAdaptor_Surface(face, Standard_True).GetType()) {
    case GeomAbs_Plane: return {"PLANE", "plane"};
    case GeomAbs_Cylinder: return {"CYL", "cylinder"};
    case GeomAbs_Cone: return {"CONE", "cone"};
    case GeomAbs_Sphere: return {"SHPERE", "sphere"};
    case GeomAbs_Torus: return {"OTHER", "torus"};
    case GeomAbs_BezierSurface: return {"OTHER", "Bezier surface"};
    case GeomAbs_BSplineSurface: return {"OTHER", "B-spline surface"};
    case GeomAbs_SurfaceOfRevolution: return {"OTHER", "surface of revolution"};
    case GeomAbs_SurfaceOfExtrusion: return {"OTHER", "surface of extrusion"};
    case GeomAbs_OffsetSurface: return {"OTHER", "offset surface"};
    default: return {"OTHER", "surface"};
  }
}

// The report's note of a face: its solid and place (from 1), its surface
// named both ways, and what its meshing met.
StepReadReport::CoarseFace faceNote(int solid, int place, const TopoDS_Face& face, const CoarseFace& met) {
  const SurfaceNames names = surfaceNames(face);
  return {solid, place, names.kind, met.deviation, met.tolerance, met.tooLarge, names.words, met.failed};
}

// What the meshing met on a face, under the notes' lock: its note, or where
// the face came out without triangles and without one, a failure of the
// mesher's (on the face itself, or on its edges before it), told in the log.
// False where the face came out as asked.
bool faceMet(const SolidNotes& notes, int solid, int place, const TopoDS_Face& face, CoarseFace& met) {
  const auto found = notes.coarse->faces.find(face.TShape().get());
  if (found != notes.coarse->faces.end()) {
    met = found->second;
    return true;
  }
  TopLoc_Location location;
  if (!BRep_Tool::Triangulation(face, location).IsNull()) return false;
  met = CoarseFace{kLeftOut, 0, false, true};
  spdlog::warn("STEP solid {}, face {} ({}): the mesher failed on it", solid, place, surfaceKind(face));
  return true;
}

}  // namespace

const char* surfaceKind(const TopoDS_Face& face) { return surfaceNames(face).kind; }

std::shared_ptr<tvPolygonObject> makeStepSolidObject(const TopoDS_Solid& solid, int number, SolidNotes& notes) {
  size_t triangles = 0;
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(f.Current()), location);
    if (!mesh.IsNull()) triangles += static_cast<size_t>(mesh->NbTriangles());
  }
  if (triangles == 0) {
    // Its faces may all have been left out: they are still named.
    if (notes.coarse == nullptr || notes.report == nullptr) return nullptr;
    int faceNumber = 0;
    std::lock_guard<std::mutex> guard(notes.coarse->lock);
    for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
      ++faceNumber;
      const TopoDS_Face& face = TopoDS::Face(f.Current());
      CoarseFace met;
      if (faceMet(notes, number, faceNumber, face, met))
        notes.report->coarseFaces.push_back(faceNote(number, faceNumber, face, met));
    }
    return nullptr;
  }
  // Sized once, and handed to the object rather than copied.
  std::vector<CFace2> faces;
  tv::reserveWithHugePages(faces, triangles);
  std::vector<Point> nodes;
  std::vector<CPolylinef> openChains, closedLoops;
  int faceNumber = 0;
  // Faces left out of the meshing, with their place in the report.
  std::vector<std::pair<TopoDS_Face, size_t>> leftOut;
  const size_t firstNote = notes.report != nullptr ? notes.report->coarseFaces.size() : 0;
  // Each face's triangles in `faces`, and its place in the report (or none).
  struct Kept {
    TopoDS_Face face;
    int number;
    size_t first, last, named;
  };
  constexpr size_t kNotNamed = ~size_t(0);
  std::vector<Kept> kept;
  SharedEdgeNodes shared(solid);
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    if (!notes.GoOn()) return nullptr;
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    ++faceNumber;
    bool coarser = false;
    size_t named = kNotNamed;
    if (!faceMeshReadable(face)) {
      spdlog::warn("STEP solid {}, face {} ({}): its mesh names nodes it does not hold; left out", number,
                   faceNumber, surfaceKind(face));
      if (notes.report != nullptr) {
        leftOut.emplace_back(face, notes.report->coarseFaces.size());
        notes.report->coarseFaces.push_back(faceNote(number, faceNumber, face, CoarseFace{kLeftOut, 0, false, true}));
      }
      continue;
    }
    if (notes.coarse != nullptr) {
      std::lock_guard<std::mutex> guard(notes.coarse->lock);
      CoarseFace met;
      if (faceMet(notes, number, faceNumber, face, met)) {
        coarser = true;
        if (notes.report != nullptr) {
          if (met.deviation == kLeftOut) leftOut.emplace_back(face, notes.report->coarseFaces.size());
          named = notes.report->coarseFaces.size();
          notes.report->coarseFaces.push_back(faceNote(number, faceNumber, face, met));
        }
      }
    }
    const size_t before = faces.size();
    if (!readStepFaceTriangulation(face, faces, nodes, coarser, shared)) continue;
    kept.push_back({face, faceNumber, before, faces.size(), named});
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
  // Each triangle's face (its place in the solid), to name the faces of
  // open sides.
  std::vector<int> faceOf;
  if (notes.report != nullptr) {
    faceOf.assign(faces.size(), 0);
    for (const Kept& k : kept) std::fill(faceOf.begin() + k.first, faceOf.begin() + k.last, k.number);
  }
  if (!leftOut.empty()) {
    const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces = shared.EdgeFaces();
    const size_t meshed = faces.size();
    for (const auto& [face, place] : leftOut) {
      const double deviation = fillFromBoundary(face, edgeFaces, faces, meshed);
      if (deviation >= 0) notes.report->coarseFaces[place].deviation = deviation;
      faceOf.resize(faces.size(), notes.report->coarseFaces[place].face);
    }
  }
  if (!notes.GoOn()) return nullptr;
  joinShortSides(faces);
  if (!notes.GoOn()) return nullptr;
  for (const Kept& k : kept) dropFoldedPairs(faces, k.first, k.last);
  if (!notes.GoOn()) return nullptr;
  {
    // Across two faces meshed as asked, as well: where two faces meet along
    // an edge each face's parameters see bending into it, each face may
    // close its side of the edge with a triangle of three of the edge's
    // nodes, and the two lie on each other.
    std::vector<int> faceOfMeshed(faces.size(), 0);
    for (const Kept& k : kept)
      if (k.named == kNotNamed) std::fill(faceOfMeshed.begin() + k.first, faceOfMeshed.begin() + k.last, k.number);
    dropFoldedPairsAcrossFaces(faces, faceOfMeshed);
  }
  if (!notes.GoOn()) return nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> flipped;
  flipFlatTrianglesAcrossFaces(faces, &flipped);
  if (!notes.GoOn()) return nullptr;
  // What the model keeps of a face (in single precision, its flat
  // triangles flipped) may lie farther from its surface than the mesher's
  // triangles did: far from the origin its points are kept coarsely and the
  // triangles counted as flat are taller. Named where it passes the
  // deflection by more than the rounding of its points (their spacing in
  // single precision where the face reaches farthest from the origin, and a
  // small margin): what rounding alone makes is told with where the part
  // lies. A triangle flipped with one of a neighbouring face spans both:
  // each of its points is held against the nearer of their surfaces.
  if (notes.report != nullptr) {
    constexpr size_t kNone = ~size_t(0);
    std::vector<size_t> owner(faces.size(), kNone), partner(faces.size(), kNone);
    for (size_t k = 0; k < kept.size(); ++k)
      for (size_t i = kept[k].first; i < kept[k].last; ++i) owner[i] = k;
    for (const auto& [t, u] : flipped)
      if (owner[t] != owner[u]) {
        partner[t] = owner[u];
        partner[u] = owner[t];
      }
    std::vector<char> across(faces.size(), 0);
    for (size_t i = 0; i < faces.size(); ++i) across[i] = owner[i] != kNone && partner[i] != kNone;
    std::vector<double> worst(kept.size(), 0);
    for (size_t k = 0; k < kept.size(); ++k)
      worst[k] = keptTrianglesDeviation(kept[k].face, faces.data() + kept[k].first, faces.data() + kept[k].last,
                                        across.data() + kept[k].first);
    // A partner without a formula is held against its surface itself, only
    // where the triangle's own surface leaves a point too far: a flat
    // triangle of a sliver flipped with its neighbour's lies along that
    // neighbour, as far from the sliver's plane as the neighbour reaches.
    std::unordered_map<size_t, std::unique_ptr<NearestOnSurface>> nearest;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (!across[i] || worst[owner[i]] < 0) continue;
      const Point a(faces[i].p1), b(faces[i].p2), c(faces[i].p3);
      for (const Point& p : cornersCentreAndMiddlesOf(a, b, c)) {
        double d = keptPointDeviation(kept[owner[i]].face, p);
        // Across: both the triangle's face and its partner's are kept.
        double other = keptPointDeviation(kept[partner[i]].face, p);
        if (other < 0 && d > kNamedDeviation) {
          std::unique_ptr<NearestOnSurface>& partnerSurface = nearest[partner[i]];
          if (partnerSurface == nullptr) partnerSurface = std::make_unique<NearestOnSurface>(kept[partner[i]].face);
          other = partnerSurface->Distance(p);
        }
        if (other >= 0) d = std::min(d, other);
        worst[owner[i]] = std::max(worst[owner[i]], d);
      }
    }
    // A surface without a formula is measured on the mesher's triangles,
    // through the surface parameters of their nodes: as measured while it
    // was meshed, where that was this triangulation at the same scale.
    for (size_t k = 0; k < kept.size(); ++k)
      if (worst[k] < 0) {
        const TopoDS_Face& face = kept[k].face;
        if (notes.coarse != nullptr) {
          TopLoc_Location location;
          const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
          std::lock_guard<std::mutex> guard(notes.coarse->lock);
          const auto found = notes.coarse->measured.find(face.TShape().get());
          if (found != notes.coarse->measured.end() && found->second.triangulation == mesh.get() &&
              found->second.scale == location.Transformation().ScaleFactor())
            worst[k] = found->second.deviation;
        }
        if (worst[k] < 0) worst[k] = parametricDeviation(face);
      }
    std::vector<StepReadReport::CoarseFace>& named = notes.report->coarseFaces;
    for (size_t k = 0; k < kept.size(); ++k) {
      const double deviation = worst[k];
      float reach = 0;
      for (size_t i = kept[k].first; i < kept[k].last; ++i)
        for (const Pointf& p : {faces[i].p1, faces[i].p2, faces[i].p3})
          reach = std::max({reach, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
      const double spacing =
          static_cast<double>(std::nextafter(reach, std::numeric_limits<float>::infinity()) - reach);
      if (!(deviation > kNamedDeviation + spacing)) continue;
      if (kept[k].named == kNotNamed)
        named.push_back(faceNote(number, kept[k].number, kept[k].face, CoarseFace{deviation, 0, false, false}));
      else if (named[kept[k].named].deviation >= 0)
        named[kept[k].named].deviation = std::max(named[kept[k].named].deviation, deviation);
    }
    std::stable_sort(named.begin() + static_cast<std::ptrdiff_t>(firstNote), named.end(),
                     [](const StepReadReport::CoarseFace& x, const StepReadReport::CoarseFace& y) {
                       return x.face < y.face;
                     });
  }
  // Every face may have been left out.
  if (faces.empty() || !notes.GoOn()) return nullptr;
  std::vector<uint64_t> cornerKeys;
  if (notes.report != nullptr) {
    cornerKeys.reserve(faces.size());
    for (const CFace2& f : faces) cornerKeys.push_back(cornersKey(f));
  }
  std::shared_ptr<tvPolygonObject> object =
      makePolygonObject(tvPolygonObject::kPlain, std::move(faces), openChains, closedLoops);
  if (!notes.GoOn()) return nullptr;
  object->CheckModel();
  if (!notes.GoOn()) return nullptr;
  if (notes.report != nullptr) {
    const SideCheck sides = checkSides(*object, facesOfKept(*object, cornerKeys, faceOf));
    std::vector<uint64_t>().swap(cornerKeys);
    std::vector<int>().swap(faceOf);
    // The solid's faces by place, for their surfaces.
    std::vector<TopoDS_Face> byPlace(static_cast<size_t>(faceNumber) + 1);
    int place = 0;
    for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next())
      byPlace[static_cast<size_t>(++place)] = TopoDS::Face(f.Current());
    // Sides more than two triangles use, as often each way (where the file
    // gives one edge to four faces): told in the log, not counted open.
    for (const auto& [meeting, count] : sides.sharedByMore) {
      std::string named;
      for (const int face : meeting)
        named += fmt::format("{}{} ({})", named.empty() ? "" : ", ", face,
                             surfaceKind(byPlace[static_cast<size_t>(face)]));
      spdlog::info("STEP solid {}, faces {} meet on {} triangle side(s), each used by more than two triangles and as "
                   "often each way: not open",
                   number, named, count);
    }
    if (sides.open > 0) {
      // Each face holding an open side is named with the solid's open sides,
      // unless named already with the faces not meshed as asked; told apart
      // where it lies beside a face left out (named for the hole its
      // neighbours' open sides border).
      const std::vector<StepReadReport::CoarseFace>& named = notes.report->coarseFaces;
      std::vector<int> namedPlaces, leftOutPlaces;
      for (size_t i = firstNote; i < named.size(); ++i) {
        namedPlaces.push_back(named[i].face);
        if (named[i].deviation < 0 || named[i].failed) leftOutPlaces.push_back(named[i].face);
      }
      const std::vector<int> toName =
          openFacesToName(sides.openFaces, namedPlaces, leftOutPlaces, byPlace, shared.EdgeFaces());
      StepReadReport::OpenSolid open{number, sides.open, {}};
      for (const int face : sides.openFaces) {
        if (std::find(namedPlaces.begin(), namedPlaces.end(), face) != namedPlaces.end()) continue;
        const bool beside = !std::binary_search(toName.begin(), toName.end(), face);
        open.faces.push_back({face, surfaceNames(byPlace[static_cast<size_t>(face)]).words, beside});
      }
      notes.report->openSolids.push_back(std::move(open));
    }
  }
  if (!notes.GoOn()) return nullptr;
  object->BuildEdges(true);
  return object;
}

}  // namespace step_read
