#include "BoundaryFill.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include <BRepAdaptor_Surface.hxx>
#include <BRepMesh_Edge.hxx>
#include <BRepMesh_Triangle.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Extrema_ExtPS.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Wire.hxx>

#include "FlatTriangles.h"
#include "StepCommon.h"
#include "SurfaceDistance.h"

namespace step_read {

namespace {

// A plane needs no nodes inside its face: its boundary, cut within the
// deflection, bounds it exactly. The mesher's own triangulation of the
// boundary nodes costs time and memory far beyond their number where a face
// has many inner wires (a plate with many holes), so the boundary is filled
// by a sweep (GLU's tessellator), in time about linear in its nodes. The fill
// uses exactly the boundary nodes the neighbouring faces use; it is checked
// (every triangle turning the same way, every boundary link used once and
// every inner one twice, the area of the boundary covered), and a face that
// fails a check, has nodes inside, or a wire that is open or crosses itself,
// is left to the mesher's own way.
class BoundaryFill {
public:
  BoundaryFill(const IMeshData::IFaceHandle& face, const Handle(BRepMesh_DataStructureOfDelaun)& structure)
      : face_(face), structure_(structure) {}

  // Adds the fill's triangles to the structure; false (nothing added) when
  // the face cannot be filled so.
  bool Run() { return fillFromBoundary(); }
  // After a failed Run: whether the sweep met wires crossing each other or
  // themselves.
  bool Crossed() const { return crossed_; }
  // After a failed Run: whether the fill covered another area than the
  // boundary bounds (wires overlapping each other, where the sweep met no
  // crossing of its own).
  bool Overlapped() const { return overlapped_; }

private:
  const IMeshData::IFaceHandle& getDFace() const { return face_; }
  const Handle(BRepMesh_DataStructureOfDelaun)& getStructure() const { return structure_; }

  // The nodes of each wire, in order around it (no node repeated at the end).
  bool boundaryLoops(std::vector<std::vector<int>>& loops) const {
    const IMeshData::IFaceHandle& face = getDFace();
    const Handle(BRepMesh_DataStructureOfDelaun)& structure = getStructure();
    const int nodes = structure->NbNodes();
    std::vector<char> seen(static_cast<size_t>(nodes) + 1, 0);
    int boundaryNodes = 0;
    for (int w = 0; w < face->WiresNb(); ++w) {
      const IMeshData::IWireHandle& wire = face->GetWire(w);
      if (wire->IsSet(IMeshData_SelfIntersectingWire) || wire->IsSet(IMeshData_OpenWire)) return false;
      std::vector<int> loop;
      for (int e = 0; e < wire->EdgesNb(); ++e) {
        const IMeshData::IEdgeHandle edge = wire->GetEdge(e);
        const IMeshData::IPCurveHandle& curve = edge->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
        const int count = curve->ParametersNb();
        for (int k = 0; k < count; ++k) {
          const int id = curve->GetIndex(curve->IsForward() ? k : count - 1 - k);
          if (id < 1 || id > nodes) return false;
          if (loop.empty() || loop.back() != id) loop.push_back(id);
        }
      }
      if (loop.size() < 4 || loop.front() != loop.back()) return false;
      loop.pop_back();
      for (int id : loop)
        if (!seen[static_cast<size_t>(id)]) {
          seen[static_cast<size_t>(id)] = 1;
          ++boundaryNodes;
        }
      loops.push_back(std::move(loop));
    }
    // Nodes the boundary does not hold (inner vertices) need the mesher.
    return !loops.empty() && boundaryNodes == nodes;
  }

  static uint64_t linkKey(int a, int b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
  }
  static uint64_t reversedKey(uint64_t key) { return (key << 32) | (key >> 32); }

  // Twice the area of (a, b, c), positive counter-clockwise.
  double doubleArea(int a, int b, int c) const {
    const Handle(BRepMesh_DataStructureOfDelaun)& structure = getStructure();
    const gp_XY p = structure->GetNode(a).Coord();
    const gp_XY u = structure->GetNode(b).Coord() - p, v = structure->GetNode(c).Coord() - p;
    return u.X() * v.Y() - u.Y() * v.X();
  }

  // Flips inner links until every triangle's circle holds no corner of its
  // neighbours (as the mesher's own fill would be): the sweep leaves long
  // thin triangles, and flat ones where corners line up. Links of the
  // boundary stay. False when the flips do not settle or a triangle stays
  // flat.
  bool makeDelaunay(std::vector<std::array<int, 3>>& triangles,
                    std::unordered_map<uint64_t, uint32_t>& sides) const {
    const Handle(BRepMesh_DataStructureOfDelaun)& structure = getStructure();
    const auto at = [&](int id) { return structure->GetNode(id).Coord(); };
    std::vector<uint64_t> pending;
    pending.reserve(sides.size() / 2);
    for (const auto& side : sides)
      if ((side.first >> 32) < (side.first & 0xffffffffu) && sides.count(reversedKey(side.first)))
        pending.push_back(side.first);
    size_t flips = 0;
    // A sweep's fill of a long thin face fans from its ends, and the flips
    // then grow with the square of its triangles (about 220 a triangle on
    // an ellipse of 3,900 nodes, 10 m long); each is a few lookups.
    const size_t count = triangles.size();
    const size_t flipLimit = 64 * count + 1024 + std::min(count * count / 4, size_t(16) << 20);
    while (!pending.empty()) {
      const uint64_t key = pending.back();
      pending.pop_back();
      const auto one = sides.find(key), other = sides.find(reversedKey(key));
      if (one == sides.end() || other == sides.end()) continue;
      // (a, b, c) and (b, a, d), both counter-clockwise.
      const uint32_t t1 = one->second / 3, t2 = other->second / 3;
      const int k1 = static_cast<int>(one->second % 3), k2 = static_cast<int>(other->second % 3);
      const int a = triangles[t1][k1], b = triangles[t1][(k1 + 1) % 3], c = triangles[t1][(k1 + 2) % 3];
      const int d = triangles[t2][(k2 + 2) % 3];
      // The new pair (a, d, c) and (d, b, c) must both turn the right way.
      const double left = doubleArea(a, d, c), right = doubleArea(d, b, c);
      const gp_XY pa = at(a) - at(d), pb = at(b) - at(d), pc = at(c) - at(d);
      const double la = pa.SquareModulus(), lb = pb.SquareModulus(), lc = pc.SquareModulus();
      const double scale = std::max({la, lb, lc});
      if (!(left > 1e-12 * scale) || !(right > 1e-12 * scale)) continue;
      const double inCircle = la * (pb.X() * pc.Y() - pb.Y() * pc.X()) -
                              lb * (pa.X() * pc.Y() - pa.Y() * pc.X()) +
                              lc * (pa.X() * pb.Y() - pa.Y() * pb.X());
      const bool flat = doubleArea(a, b, c) <= 1e-12 * scale || doubleArea(b, a, d) <= 1e-12 * scale;
      if (!flat && !(inCircle > 1e-10 * scale * scale)) continue;
      if (++flips > flipLimit) return false;
      sides.erase(one);
      sides.erase(reversedKey(key));
      triangles[t1] = {a, d, c};
      triangles[t2] = {d, b, c};
      for (uint32_t t : {t1, t2})
        for (int k = 0; k < 3; ++k) sides[linkKey(triangles[t][k], triangles[t][(k + 1) % 3])] = 3 * t + k;
      for (const auto& [p, q] : {std::pair{a, d}, std::pair{d, b}, std::pair{b, c}, std::pair{c, a}})
        pending.push_back(p < q ? linkKey(p, q) : linkKey(q, p));
    }
    // Flat as the flips weigh it: a triangle whose area is only the
    // rounding of its corners' parameters (four boundary nodes on one line,
    // two of them ends of one link and two of another, filled across that
    // line) would be dropped by the model and leave its neighbours' sides
    // unmet.
    for (const std::array<int, 3>& t : triangles) {
      const gp_XY p = at(t[0]), q = at(t[1]), r = at(t[2]);
      const double scale = std::max({(q - p).SquareModulus(), (r - q).SquareModulus(), (p - r).SquareModulus()});
      if (!(doubleArea(t[0], t[1], t[2]) > 1e-12 * scale)) return false;
    }
    return true;
  }

  bool fillFromBoundary() {
    std::vector<std::vector<int>> loops;
    if (!boundaryLoops(loops)) return false;
    const Handle(BRepMesh_DataStructureOfDelaun)& structure = getStructure();
    const auto at = [&](int id) { return structure->GetNode(id).Coord(); };

    struct Fill {
      std::vector<int> corners;
      std::vector<std::array<int, 3>> triangles;
      bool failed = false;
    } fill;
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr) return false;
    using Callback = _GLUfuncptr;
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(+[](void* vertex, void* data) {
                      auto* f = static_cast<Fill*>(data);
                      f->corners.push_back(*static_cast<const int*>(vertex));
                      if (f->corners.size() == 3) {
                        f->triangles.push_back({f->corners[0], f->corners[1], f->corners[2]});
                        f->corners.clear();
                      }
                    }));
    // With an edge flag callback the fill comes as separate triangles.
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(+[](GLboolean, void*) {}));
    // Only a node met twice (wires touching there) may merge; a new point
    // (wires crossing) fails the fill.
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA,
                    reinterpret_cast<Callback>(+[](GLdouble*, void* in[4], GLfloat weight[4], void** out, void* data) {
                      auto* f = static_cast<Fill*>(data);
                      *out = in[0];
                      for (int k = 1; k < 4; ++k)
                        if (in[k] != nullptr && weight[k] != 0 &&
                            *static_cast<const int*>(in[k]) != *static_cast<const int*>(in[0]))
                          f->failed = true;
                    }));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA,
                    reinterpret_cast<Callback>(+[](GLenum, void* data) { static_cast<Fill*>(data)->failed = true; }));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);
    gluTessBeginPolygon(tess, &fill);
    for (const std::vector<int>& loop : loops) {
      gluTessBeginContour(tess);
      for (const int& id : loop) {
        const gp_XY p = at(id);
        GLdouble xyz[3] = {p.X(), p.Y(), 0};
        gluTessVertex(tess, xyz, const_cast<int*>(&id));
      }
      gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (fill.failed || !fill.corners.empty() || fill.triangles.empty()) {
      crossed_ = fill.failed;
      return false;
    }

    // Every triangle counter-clockwise; the area they cover is the
    // boundary's own.
    double covered = 0, bounded = 0;
    for (std::array<int, 3>& t : fill.triangles) {
      double area = doubleArea(t[0], t[1], t[2]);
      if (area < 0) {
        std::swap(t[1], t[2]);
        area = -area;
      }
      covered += area;
    }
    for (const std::vector<int>& loop : loops) {
      double area = 0;
      for (size_t k = 1; k + 1 < loop.size(); ++k) area += doubleArea(loop[0], loop[k], loop[k + 1]);
      bounded += area;
    }
    if (!(covered > 0) || std::fabs(covered - std::fabs(bounded)) > 1e-9 * covered) {
      overlapped_ = covered > 0;
      return false;
    }
    // Each boundary link once, each inner link twice and once each way.
    std::unordered_map<uint64_t, uint32_t> sides;  // link a -> b: 3 * its triangle + its place there
    sides.reserve(fill.triangles.size() * 3);
    for (size_t t = 0; t < fill.triangles.size(); ++t)
      for (int k = 0; k < 3; ++k)
        if (!sides.emplace(linkKey(fill.triangles[t][k], fill.triangles[t][(k + 1) % 3]),
                           static_cast<uint32_t>(3 * t + k)).second)
          return false;
    size_t boundaryLinks = 0;
    for (const std::vector<int>& loop : loops) boundaryLinks += loop.size();
    size_t unpaired = 0;
    for (const auto& side : sides)
      if (sides.find(reversedKey(side.first)) == sides.end()) ++unpaired;
    if (unpaired != boundaryLinks) return false;
    if (!makeDelaunay(fill.triangles, sides)) return false;

    for (const std::array<int, 3>& t : fill.triangles) {
      int links[3];
      Standard_Boolean forward[3];
      for (int k = 0; k < 3; ++k) {
        const int link = structure->AddLink(BRepMesh_Edge(t[k], t[(k + 1) % 3], BRepMesh_Free));
        links[k] = std::abs(link);
        forward[k] = link > 0;
      }
      structure->AddElement(BRepMesh_Triangle(links, forward, BRepMesh_Free));
    }
    return true;
  }

  const IMeshData::IFaceHandle& face_;
  const Handle(BRepMesh_DataStructureOfDelaun)& structure_;
  bool crossed_ = false, overlapped_ = false;
};

}  // namespace

void PlaneFromBoundaryAlgo::generateMesh(const Message_ProgressRange& range) {
  BoundaryFill fill(getDFace(), getStructure());
  if (fill.Run()) return;
  // The mesher's triangulation of wires that cross or overlap cannot be
  // stopped half way, and its time and memory grow with the square of the
  // boundary's nodes (3,900 nodes of a thin ellipse made 1.6 million
  // triangles in 3 GB): as on a curved face, a longer boundary is left out.
  if ((fill.Crossed() || fill.Overlapped()) && getStructure()->NbNodes() > SweepBaseMeshAlgo::kMaxRestoredBoundary)
    throw SweepBaseMeshAlgo::BoundaryNotFilled();
  PlaneMeshAlgoBase::generateMesh(range);
}

void SweepBaseMeshAlgo::buildBaseTriangulation() {
  BoundaryFill fill(getDFace(), getStructure());
  if (fill.Run()) return;
  if (fill.Crossed() && getStructure()->NbNodes() > kMaxRestoredBoundary) throw BoundaryNotFilled();
  BRepMesh_DelabellaBaseMeshAlgo::buildBaseTriangulation();
}

bool boundaryRunsOverItself(const IMeshData::IFaceHandle& face) {
  // The nodes of each wire in order around it, in the surface's parameters
  // scaled to the unit square of the boundary's extent; next[i] is the
  // node after node i along its wire.
  std::vector<gp_XY> points;
  std::vector<size_t> next;
  for (int w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    const size_t first = points.size();
    for (int e = 0; e < wire->EdgesNb(); ++e) {
      const IMeshData::IPCurveHandle& curve = wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
      const int count = curve->ParametersNb();
      for (int k = 0; k < count; ++k) {
        const gp_XY p = curve->GetPoint(curve->IsForward() ? k : count - 1 - k).XY();
        if (points.size() == first || !(points.back() - p).IsEqual(gp_XY(), 0)) points.push_back(p);
      }
    }
    while (points.size() > first + 1 && (points.back() - points[first]).IsEqual(gp_XY(), 0)) points.pop_back();
    if (points.size() < first + 3) {
      points.resize(first);
      continue;
    }
    for (size_t i = first; i + 1 < points.size(); ++i) next.push_back(i + 1);
    next.push_back(first);
  }
  const size_t n = points.size();
  if (n < 3) return false;
  gp_XY low = points[0], high = points[0];
  for (const gp_XY& p : points) {
    low.SetCoord(std::min(low.X(), p.X()), std::min(low.Y(), p.Y()));
    high.SetCoord(std::max(high.X(), p.X()), std::max(high.Y(), p.Y()));
  }
  const gp_XY extent = high - low;
  if (!(extent.X() > 0) || !(extent.Y() > 0)) return false;
  for (gp_XY& p : points) p.SetCoord((p.X() - low.X()) / extent.X(), (p.Y() - low.Y()) / extent.Y());
  // Within this of a link (in the unit square) a node lies on it.
  constexpr double kOn = 1e-9;
  // The nodes in a grid of about one cell a node.
  const int cells = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n))), 1, 4096);
  const auto cellOf = [&](double x) { return std::clamp(static_cast<int>(x * cells), 0, cells - 1); };
  const auto cellAt = [&](int column, int row) {
    return static_cast<size_t>(row) * static_cast<size_t>(cells) + static_cast<size_t>(column);
  };
  std::vector<std::vector<uint32_t>> grid(static_cast<size_t>(cells) * static_cast<size_t>(cells));
  for (size_t i = 0; i < n; ++i)
    grid[cellAt(cellOf(points[i].X()), cellOf(points[i].Y()))].push_back(static_cast<uint32_t>(i));
  // Cells visited and nodes tried, bounded: a boundary crowded into a few
  // cells is not searched to its end.
  size_t work = 0;
  const size_t workLimit = 256 * n + (size_t(1) << 20);
  for (size_t a = 0; a < n; ++a) {
    const size_t b = next[a];
    const gp_XY pa = points[a], pb = points[b];
    const gp_XY along = pb - pa;
    const double length2 = along.SquareModulus();
    if (!(length2 > kOn * kOn)) continue;
    const auto onLink = [&](uint32_t i) {
      if (i == a || i == b) return false;
      const gp_XY d = points[i] - pa;
      const double t = d.Dot(along) / length2;
      if (!(t > 0 && t < 1)) return false;
      const double cross = along.Crossed(d);
      if (cross * cross > kOn * kOn * length2) return false;
      // Not where the link ends.
      return (points[i] - pa).SquareModulus() > kOn * kOn && (points[i] - pb).SquareModulus() > kOn * kOn;
    };
    // Each column of cells the link passes (rows where it is steep), with
    // the cells it reaches within kOn.
    const bool steep = std::fabs(along.Y()) > std::fabs(along.X());
    const double from = steep ? std::min(pa.Y(), pb.Y()) : std::min(pa.X(), pb.X());
    const double to = steep ? std::max(pa.Y(), pb.Y()) : std::max(pa.X(), pb.X());
    for (int c = cellOf(from - kOn); c <= cellOf(to + kOn); ++c) {
      const double s0 = std::max(from, static_cast<double>(c) / cells);
      const double s1 = std::min(to, static_cast<double>(c + 1) / cells);
      const auto across = [&](double s) {
        const double da = steep ? along.Y() : along.X(), ea = steep ? along.X() : along.Y();
        const double sa = steep ? pa.Y() : pa.X(), oa = steep ? pa.X() : pa.Y();
        return da == 0 ? oa : oa + (s - sa) / da * ea;
      };
      const double o0 = across(s0), o1 = across(s1);
      for (int r = cellOf(std::min(o0, o1) - kOn); r <= cellOf(std::max(o0, o1) + kOn); ++r) {
        const size_t cell = steep ? cellAt(r, c) : cellAt(c, r);
        work += 1 + grid[cell].size();
        if (work > workLimit) return false;
        for (uint32_t i : grid[cell])
          if (onLink(i)) return true;
      }
    }
  }
  return false;
}

double fillFromBoundary(const TopoDS_Face& face, const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                        std::vector<CFace2>& faces, size_t neighbourFaces) {
  TopExp_Explorer wires(face, TopAbs_WIRE);
  if (!wires.More()) return -1;
  const TopoDS_Wire wire = TopoDS::Wire(wires.Current());
  wires.Next();
  if (wires.More()) return -1;
  // Points are one where the model's single precision makes them one.
  const auto same = [](const Pointf& p, const Pointf& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  std::vector<Point> loop;
  for (BRepTools_WireExplorer e(wire, face); e.More(); e.Next()) {
    const TopoDS_Edge& edge = e.Current();
    if (BRep_Tool::Degenerated(edge)) continue;
    const int index = edgeFaces.FindIndex(edge);
    if (index == 0) return -1;
    // The edge's nodes as a neighbour's triangulation holds them.
    std::vector<Point> points;
    for (const TopoDS_Shape& other : edgeFaces(index)) {
      if (other.IsSame(face)) continue;
      TopLoc_Location location;
      const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(other), location);
      if (mesh.IsNull()) continue;
      const Handle(Poly_PolygonOnTriangulation) polygon = BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
      if (polygon.IsNull() || !polygonReadable(*polygon, *mesh)) continue;
      const TColStd_Array1OfInteger& nodes = polygon->Nodes();
      for (int i = nodes.Lower(); i <= nodes.Upper(); ++i) points.push_back(nodePoint(mesh, nodes.Value(i), location));
      break;
    }
    if (points.size() < 2) return -1;
    if (e.Orientation() == TopAbs_REVERSED) std::reverse(points.begin(), points.end());
    for (const Point& p : points)
      if (loop.empty() || !same(Pointf(loop.back()), Pointf(p))) loop.push_back(p);
  }
  if (loop.size() < 4 || !same(Pointf(loop.front()), Pointf(loop.back()))) return -1;
  loop.pop_back();
  const size_t n = loop.size();
  const auto farthestFrom = [&](size_t from) {
    size_t best = from;
    double distance = -1;
    for (size_t i = 0; i < n; ++i)
      if ((loop[i] - loop[from]).Length() > distance) distance = (loop[i] - loop[from]).Length(), best = i;
    return best;
  };
  const size_t start = farthestFrom(farthestFrom(0));
  // The zip: after the first triangle at `start`, the part left is the loop
  // from a forward to b; each triangle takes a node off one end of it.
  std::vector<Triangle> triangles;
  triangles.reserve(n - 2);
  const auto corner = [](size_t i) { return static_cast<int>(i); };
  size_t a = (start + 1) % n, b = (start + n - 1) % n;
  triangles.push_back({corner(start), corner(a), corner(b)});
  for (size_t left = n - 1; left > 2; --left) {
    const size_t nextA = (a + 1) % n, nextB = (b + n - 1) % n;
    if ((loop[nextA] - loop[b]).Length() <= (loop[a] - loop[nextB]).Length()) {
      triangles.push_back({corner(a), corner(nextA), corner(b)});
      a = nextA;
    } else {
      triangles.push_back({corner(a), corner(nextB), corner(b)});
      b = nextB;
    }
  }
  // Turned so that the first boundary side runs the other way to the
  // neighbour's side there.
  const Pointf p0(loop[0]), p1(loop[1]);
  int turn = 0;
  for (size_t i = 0; i < neighbourFaces && turn == 0; ++i) {
    const CFace2& f = faces[i];
    for (int k = 0; k < 3 && turn == 0; ++k) {
      if (same(f[k], p0) && same(f[(k + 1) % 3], p1)) turn = -1;
      if (same(f[k], p1) && same(f[(k + 1) % 3], p0)) turn = 1;
    }
  }
  if (turn == 0) return -1;
  flipFlatTriangles(loop, triangles);
  std::vector<CFace2> fill;
  fill.reserve(triangles.size());
  double area = 0;
  for (const Triangle& t : triangles) {
    const Point& p = loop[t[0]];
    const Point& q = turn > 0 ? loop[t[1]] : loop[t[2]];
    const Point& r = turn > 0 ? loop[t[2]] : loop[t[1]];
    fill.emplace_back(p, q, r, (q - p).Cross(r - p));
    area += 0.5 * (q - p).Cross(r - p).Length();
  }
  if (!coversFace(face, area)) return -1;
  // Its distance from the surface, at the centres of up to kSamples of its
  // triangles spread along it (the nearest point of the surface is sought
  // over all of it, a few milliseconds a point).
  constexpr size_t kSamples = 128;
  const BRepAdaptor_Surface surface(face, Standard_True);
  Extrema_ExtPS nearest;
  nearest.Initialize(surface, surface.FirstUParameter(), surface.LastUParameter(), surface.FirstVParameter(),
                     surface.LastVParameter(), 1e-9, 1e-9);
  double deviation = 0;
  const size_t stride = std::max<size_t>(1, fill.size() / kSamples);
  for (size_t i = stride / 2; i < fill.size(); i += stride) {
    const Point centre = (Point(fill[i].p1) + Point(fill[i].p2) + Point(fill[i].p3)) * (1.0 / 3);
    nearest.Perform(gp_Pnt(centre.x, centre.y, centre.z));
    if (!nearest.IsDone() || nearest.NbExt() == 0) return -1;
    double least = nearest.SquareDistance(1);
    for (int k = 2; k <= nearest.NbExt(); ++k) least = std::min(least, nearest.SquareDistance(k));
    deviation = std::max(deviation, std::sqrt(least));
  }
  faces.insert(faces.end(), fill.begin(), fill.end());
  return deviation;
}

}  // namespace step_read
