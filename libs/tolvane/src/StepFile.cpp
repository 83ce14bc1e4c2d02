// STEP reading through OpenCASCADE. This is the only file that includes its
// headers, which are heavy to compile.
#include "tolvane/StepFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <GL/glu.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_BoundaryParamsRangeSplitter.hxx>
#include <BRepMesh_Classifier.hxx>
#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_Context.hxx>
// The custom base algorithm's template uses these two in its body: clang
// wants them complete where the template is defined.
#include <BRepMesh_DataStructureOfDelaun.hxx>
#include <BRepMesh_Delaun.hxx>
#include <BRepMesh_CustomDelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_CylinderRangeSplitter.hxx>
#include <BRepMesh_DelabellaBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayDeflectionControlMeshAlgo.hxx>
#include <BRepMesh_NURBSRangeSplitter.hxx>
#include <BRepMesh_ShapeTool.hxx>
#include <BRepMesh_SphereRangeSplitter.hxx>
#include <BRepMesh_TorusRangeSplitter.hxx>
#include <BRepMesh_DefaultRangeSplitter.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayNodeInsertionMeshAlgo.hxx>
#include <BRepMesh_Edge.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_MeshAlgoFactory.hxx>
#include <BRepMesh_Triangle.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Extrema_ExtPS.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <IMeshTools_MeshAlgoFactory.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_IncAllocator.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <Standard_OutOfRange.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_HSequenceOfShape.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pnt.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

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
// Shares of the progress bar: reading the file, transferring its entities to
// shapes, and the rest for meshing the solids and building their objects
// (each solid by its faces; of its share, this much for the meshing).
constexpr double kReadShare = 0.2, kTransferShare = 0.3, kMeshingShare = 0.9;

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

// Whether this much memory could still be had (under a limit of the address
// space, where allocations fail): the address space is reserved and given
// back at once, past the allocator, so that asking costs the same whatever
// the allocator does with large blocks.
bool memoryRoom(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

// The room a reading keeps in memory: well above what one step of the mesher
// takes beside the meshes it builds. The kernel does not come through every
// failed allocation whole (a failure inside a growing triangulation leaves
// its arrays inconsistent, and their clean-up then corrupts the heap), so a
// reading stops, as out of memory, while there is still this much room.
constexpr size_t kMemoryRoom = size_t(64) << 20;

// Reports the reading's progress as a fraction of the whole, and hears
// Cancel: the stretch of the whole that the work under way stands for is set
// before it starts. OpenCASCADE reports through Show, from any thread.
class StepProgress : public Message_ProgressIndicator {
public:
  explicit StepProgress(const std::function<bool(double)>& report) : report_(report) {}

  // A range for OpenCASCADE's work over [from, to] of the whole.
  Message_ProgressRange Stretch(double from, double to) {
    from_ = from;
    to_ = to;
    return Start();
  }
  // Our own work: `fraction` of the whole done; false once cancelled.
  bool Report(double fraction) {
    if (report_ && !report_(std::clamp(fraction, 0.0, 1.0))) stopped_ = true;
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }
  // Called at each step shown, on the thread that made the step, while set.
  void WhileShowing(std::function<void()> step) { step_ = std::move(step); }

  // Whether memory ran short: looked at, by whichever thread asks, at most
  // every 20 ms (the mesher asks between nodes).
  bool RanShort() {
    if (short_.load()) return true;
    const long long now = std::chrono::steady_clock::now().time_since_epoch().count();
    long long last = lookedAt_.load();
    constexpr long long kEvery =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20)).count();
    if (now - last < kEvery || !lookedAt_.compare_exchange_strong(last, now)) return false;
    if (!memoryRoom(kMemoryRoom)) short_.store(true);
    return short_.load();
  }

  bool WasShort() const { return short_.load(); }

  Standard_Boolean UserBreak() override { return stopped_.load() || RanShort(); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {
    Report(from_ + (to_ - from_) * GetPosition());
    if (step_) step_();
  }

private:
  std::function<bool(double)> report_;
  std::function<void()> step_;
  std::atomic<bool> stopped_{false}, short_{false};
  std::atomic<long long> lookedAt_{0};
  double from_ = 0, to_ = 1;
};

// The default triangulation of a planar face with no inner node.
using PlaneMeshAlgoBase =
    BRepMesh_DelaunayNodeInsertionMeshAlgo<BRepMesh_DefaultRangeSplitter, BRepMesh_DelaunayBaseMeshAlgo>;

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
    const size_t flipLimit = 64 * triangles.size() + 1024;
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
    for (const std::array<int, 3>& t : triangles)
      if (!(doubleArea(t[0], t[1], t[2]) > 0)) return false;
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
    if (!(covered > 0) || std::fabs(covered - std::fabs(bounded)) > 1e-9 * covered) return false;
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
  bool crossed_ = false;
};

class PlaneFromBoundaryAlgo : public PlaneMeshAlgoBase {
protected:
  void generateMesh(const Message_ProgressRange& range) override {
    if (!BoundaryFill(getDFace(), getStructure()).Run()) PlaneMeshAlgoBase::generateMesh(range);
  }
};

// The base triangulation of a curved face: its boundary filled by the sweep
// where it can be, else by a sweep-hull Delaunay triangulation whose missing
// boundary links are then restored. The mesher's own incremental
// triangulation of the boundary nodes alone runs away on long thin faces:
// their nodes go in along the boundary, each one breaking most triangles made
// so far, and each triangle's circle is entered in every cell it covers, so
// a sliver face of 5,000 boundary nodes took minutes and gigabytes.
// The restoring of boundary links takes time growing with the square of
// the nodes, and cannot be stopped half way: a face whose boundary the sweep
// cannot fill (a wire crossing itself) and that has more boundary nodes than
// this is left out.
class SweepBaseMeshAlgo : public BRepMesh_DelabellaBaseMeshAlgo {
protected:
  void buildBaseTriangulation() override {
    BoundaryFill fill(getDFace(), getStructure());
    if (fill.Run()) return;
    if (fill.Crossed() && getStructure()->NbNodes() > kMaxRestoredBoundary) throw BoundaryNotFilled();
    BRepMesh_DelabellaBaseMeshAlgo::buildBaseTriangulation();
  }

public:
  static constexpr int kMaxRestoredBoundary = 1500;
  struct BoundaryNotFilled : Standard_Failure {
    BoundaryNotFilled() : Standard_Failure("the face's boundary crosses itself") {}
  };
};
using SweepBase = BRepMesh_CustomDelaunayBaseMeshAlgo<SweepBaseMeshAlgo>;

// The nodes one face may hold at most, when lowered for tests (0: not).
std::atomic<int> loweredFaceNodes{0};
int faceNodeLimit();

// The memory the calling thread has taken from the system so far (the pages
// it first touched, each once): what one face's meshing, which runs on one
// thread, takes, whatever other faces do meanwhile on other threads. Memory
// the thread's allocator hands out again is not counted again, and where the
// system backs memory with huge pages as it is first touched, 2 MB count as
// one page: the bound then holds later, and the time still bounds it.
size_t threadTouchedBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return static_cast<size_t>(usage.ru_minflt) * page;
}

// The limits of one face's meshing, and what it met. The mesher asks its
// progress whether to stop between inserted nodes; the budget answers yes
// once the face holds more nodes than allowed, has taken more memory than
// allowed, its time is up, or the whole reading is cancelled.
class FaceBudget : public Message_ProgressIndicator {
public:
  FaceBudget(const Message_ProgressRange& outer, double seconds, size_t maxBytes = kMaxFaceBytes)
      : maxBytes_(maxBytes),
        outer_(outer),
        deadline_(std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))),
        touchedAtStart_(threadTouchedBytes()) {}

  void Watch(const Handle(BRepMesh_DataStructureOfDelaun)& structure) { structure_ = structure; }
  int MaxNodes() const { return maxNodes_; }
  void Unfillable() { unfillable_ = true; }
  bool IsUnfillable() const { return unfillable_; }
  void Exceed() { exceeded_ = true; }
  void RanOutOfMemory() { outOfMemory_ = true; }
  bool Exceeded() const { return exceeded_; }
  bool OutOfMemory() const { return outOfMemory_; }
  bool Cancelled() const { return outer_.UserBreak(); }

  Standard_Boolean UserBreak() override {
    if (exceeded_ || outOfMemory_ || Cancelled()) return Standard_True;
    const auto now = std::chrono::steady_clock::now();
    if ((!structure_.IsNull() && structure_->NbNodes() > maxNodes_) || now > deadline_) exceeded_ = true;
    // The memory, every few milliseconds (the mesher asks once a node).
    if (!exceeded_ && now >= nextMemoryCheck_) {
      nextMemoryCheck_ = now + std::chrono::milliseconds(4);
      if (threadTouchedBytes() - touchedAtStart_ > maxBytes_) exceeded_ = true;
    }
    return exceeded_;
  }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

  // Nodes one face may hold at most. What they take depends on the face (on
  // a sphere more than 3 KB a node): the memory is bounded on its own below.
  static constexpr int kMaxFaceNodes = 250000;
  // Memory one try at a face may take. The nodes alone do not bound it: the
  // mesher keeps every triangle it ever made (and its circle) until the face
  // is done, and enters each circle in every cell of its grid the circle
  // covers. Where new nodes break many triangles at once (a sphere's rows by
  // its poles, fanned from the pole) or triangles reach far across the face
  // (a cone's nodes entered in one sweep across it), that took gigabytes for
  // 100,000 nodes: a cone of 5 m 5.3 GB in its minute, a sphere of 5 m 700
  // MB at 64 times the deflection. Three times what any face of the sample
  // parts took (170 MB).
  static constexpr size_t kMaxFaceBytes = size_t(512) << 20;

private:
  const int maxNodes_ = faceNodeLimit();
  const size_t maxBytes_;
  const Message_ProgressRange& outer_;
  const std::chrono::steady_clock::time_point deadline_;
  const size_t touchedAtStart_;
  std::chrono::steady_clock::time_point nextMemoryCheck_ = std::chrono::steady_clock::now();
  Handle(BRepMesh_DataStructureOfDelaun) structure_;
  bool exceeded_ = false, outOfMemory_ = false, unfillable_ = false;
};

int faceNodeLimit() {
  const int lowered = loweredFaceNodes.load();
  return lowered > 0 ? lowered : FaceBudget::kMaxFaceNodes;
}

// The budget of the face being meshed on this thread.
thread_local FaceBudget* currentFaceBudget = nullptr;

// Appends a row of nodes at parameter v, `count` steps across (u0, u1),
// shifted by half a step where asked; none on the range's ends or within a
// quarter step of them, where the boundary has its own nodes.
void appendRowNodes(IMeshData::ListOfPnt2d& nodes, double u0, double u1, int count, double v, bool shifted) {
  const double du = (u1 - u0) / count;
  const double shift = shifted ? 0.5 : 0.0;
  for (int i = 0; i <= count; ++i) {
    const double u = u0 + (i + shift) * du;
    if (u <= u0 + 0.25 * du || u >= u1 - 0.25 * du) continue;
    nodes.Append(gp_Pnt2d(u, v));
  }
}

class SphereRowsSplitter;
class TorusRowsSplitter;

// A surface's node grid, refused (the face's try given up) when larger than
// the budget allows, before its nodes are entered one by one. A sphere's,
// a torus's and a cone's grids have their size known from their steps:
// refused before they are made (a sphere of 5 m asked for 10 million nodes,
// a few hundred MB and seconds to make and throw away).
template <class Splitter>
class BudgetedSplitter : public Splitter {
public:
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const {
    if (currentFaceBudget != nullptr && expectedNodes(parameters) > currentFaceBudget->MaxNodes()) refuse();
    Handle(IMeshData::ListOfPnt2d) nodes = Splitter::GenerateSurfaceNodes(parameters);
    if (!nodes.IsNull() && currentFaceBudget != nullptr && nodes->Size() > currentFaceBudget->MaxNodes()) refuse();
    return nodes;
  }

private:
  [[noreturn]] static void refuse() {
    currentFaceBudget->Exceed();
    throw Standard_Failure("the face's node grid is over its budget");
  }

  // No more nodes than the grid will hold (a row and a column fewer each
  // way, so that the grid's own count decides at the limit); 0 where not
  // known beforehand.
  double expectedNodes(const IMeshTools_Parameters& parameters) const {
    if constexpr (std::is_same_v<Splitter, SphereRowsSplitter> || std::is_same_v<Splitter, TorusRowsSplitter>) {
      return this->PlannedNodes(parameters);
    } else if constexpr (std::is_same_v<Splitter, BRepMesh_ConeRangeSplitter>) {
      std::pair<int, int> steps(0, 0);
      this->GetSplitSteps(parameters, steps);
      return std::max(0.0, steps.first - 1.0) * std::max(0.0, steps.second - 1.0);
    } else {
      (void)parameters;
      return 0;
    }
  }
};

// A sphere's nodes in rows of equal latitude, the mesher's step apart,
// each row's nodes that step apart along its own circle (every other row
// shifted by half a step), so that a row near a pole holds only as many
// nodes as its shorter circle needs. The mesher's own grid is even in the
// parameters, its rows as full at a pole as at the equator: half as many
// triangles again on a half sphere for the same deflection. A triangle that
// still lies too deep is split when read (refineSphereTriangles).
class SphereRowsSplitter : public BRepMesh_SphereRangeSplitter {
public:
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const override {
    Handle(IMeshData::ListOfPnt2d) nodes =
        new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
    const double step = rowStep(parameters);
    if (!(step > 0)) return nodes;
    const auto [u0, u1] = GetRangeU();
    const auto [v0, v1] = GetRangeV();
    const int rows = static_cast<int>(std::ceil((v1 - v0) / step));
    if (rows < 2) return nodes;
    const double dv = (v1 - v0) / rows;
    // The mesher joins the nodes by their parameters (scaled by its deltas):
    // there a row's nodes may lie no farther apart than 1.6 times the rows,
    // or it joins rows past the row between them.
    const auto [deltaU, deltaV] = GetDelta();
    const double widest = deltaU > 0 && deltaV > 0 ? 1.6 * dv * deltaU / deltaV : u1 - u0;
    const int fewest = static_cast<int>(std::ceil((u1 - u0) / widest));
    for (int j = 1; j < rows; ++j) {
      const double v = v0 + j * dv;
      const double across = (u1 - u0) * std::cos(v);
      if (!(across > 0)) continue;
      const int count = std::max({1, fewest, static_cast<int>(std::ceil(across / step))});
      appendRowNodes(*nodes, u0, u1, count, v, j % 2 == 1);
    }
    return nodes;
  }

  // About the nodes the rows will hold, before they are made: the band's
  // area over a step squared, less its two outer rows.
  double PlannedNodes(const IMeshTools_Parameters& parameters) const {
    const double du = GetRangeU().second - GetRangeU().first;
    const auto [v0, v1] = GetRangeV();
    const double step = rowStep(parameters);
    const double band = std::fabs(std::sin(v1) - std::sin(v0));
    return step > 0 ? std::max(0.0, du * (band - 2 * step) / (step * step)) : 0;
  }

private:
  double rowStep(const IMeshTools_Parameters& parameters) const {
    return 0.7 * GCPnts_TangentialDeflection::ArcAngularStep(GetDFace()->GetSurface()->Sphere().Radius(),
                                                             GetDFace()->GetDeflection(), parameters.Angle,
                                                             parameters.MinSize);
  }
};

// A cone's nodes in circles, each half as wide as the one before it towards
// the narrow end, each circle's nodes well within as far apart as the
// deflection allows at the wider circle before it: on a cone, which is
// straight along its side, a flat triangle between two circles lies off the
// cone by no more than the chord of its widest side, whatever their distance
// apart. The mesher's own grid fills the whole face with nodes the step of
// its widest circle apart both ways (a half cone of R 50 x 100 took 35,000
// triangles, where a few hundred hold the deflection). The face is meshed
// again on the mesher's grid where its mesh does not keep within the
// deflection.
class ConeRowsSplitter : public BRepMesh_ConeRangeSplitter {
protected:
  // The mesher joins nodes by their distances in the parameters scaled by
  // these deltas. Scaled as on the cone, the nodes of a boundary running
  // along the side (a seam, every few tenths of a millimetre) were joined to
  // the nodes of a circle far round it, across the empty band between
  // circles. Along the side, where the cone is straight, distances are
  // counted as many times shorter as a band is longer than the nodes on a
  // circle are apart, so that nodes are joined to those nearest round.
  void computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) override {
    const double across = GetRangeU().second - GetRangeU().first;
    const double radius = across > 0 ? lengthU / across : 0;
    const double apart = 0.6 * std::sqrt(8 * GetDFace()->GetDeflection() * radius);
    const double shorter = apart > 0 ? std::clamp(lengthV / (2 * apart), 32.0, 4096.0) : 32.0;
    BRepMesh_ConeRangeSplitter::computeDelta(lengthU, lengthV / shorter);
  }

public:
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const {
    Handle(IMeshData::ListOfPnt2d) nodes =
        new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
    const gp_Cone cone = GetDFace()->GetSurface()->Cone();
    const double sine = std::sin(cone.SemiAngle());
    const auto radius = [&](double v) { return std::fabs(cone.RefRadius() + v * sine); };
    const auto [u0, u1] = GetRangeU();
    const auto [v0, v1] = GetRangeV();
    const bool widerAtFirst = radius(v0) >= radius(v1);
    const double vWide = widerAtFirst ? v0 : v1, vNarrow = widerAtFirst ? v1 : v0;
    const double wide = radius(vWide), narrow = radius(vNarrow);
    if (!(wide > narrow) || !(u1 > u0)) return nodes;
    double before = wide;
    for (int row = 1; row < 64; ++row) {
      const double r = before / 2;
      if (r <= narrow) break;
      const double step = 0.6 * GCPnts_TangentialDeflection::ArcAngularStep(before, GetDFace()->GetDeflection(),
                                                                            parameters.Angle, parameters.MinSize);
      if (!(step > 0)) break;
      const double v = vWide + (vNarrow - vWide) * (wide - r) / (wide - narrow);
      appendRowNodes(*nodes, u0, u1, std::max(1, static_cast<int>(std::ceil((u1 - u0) / step))), v, row % 2 == 1);
      // At the angle's limit the circles nearer the point need no more.
      if (step >= 0.6 * parameters.Angle * (1 - 1e-9)) break;
      before = r;
    }
    return nodes;
  }
};

// A torus's nodes in rows round its axis, the deflection's step round its
// tube apart, each row's nodes as far apart along it as the surface bends
// that way allows: a side along a row cuts the row's circle by
// h = rho du^2 / 8, which lies off the surface by h |cos v| across it and,
// where the tube turns away from the row (its top and bottom), by
// (h sin v)^2 / (2 r); held to 0.45 of the deflection on the tube's outer
// half, so that a triangle's two sides together keep within it. The
// mesher's own grid is as fine along every row as its outermost needs, and
// as fine across as along: a quarter torus of R 37.5 x 12.5 took 64,000
// triangles; on a quarter of a tube rounding an edge it lay up to 0.0029 mm
// off at 0.0025.
class TorusRowsSplitter : public BRepMesh_TorusRangeSplitter {
public:
  void Reset(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) override {
    BRepMesh_TorusRangeSplitter::Reset(face, parameters);
    angle_ = parameters.Angle;
    minSize_ = parameters.MinSize;
  }

  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters&) const override {
    Handle(IMeshData::ListOfPnt2d) nodes =
        new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
    const Rows rows = plan();
    const auto [u0, u1] = GetRangeU();
    // Not shifted row by row: by a boundary across the rows every other
    // row's first node would stand half a step out, and the sides there
    // span two rows (0.0057 mm off on a torus of 1 x 0.25 in).
    for (size_t j = 0; j < rows.counts.size(); ++j)
      if (rows.counts[j] > 0) appendRowNodes(*nodes, u0, u1, rows.counts[j], rows.v(j), false);
    return nodes;
  }

  // The nodes the rows will hold, before they are made.
  double PlannedNodes(const IMeshTools_Parameters&) const {
    const Rows rows = plan();
    if (rows.tooMany) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (const int count : rows.counts) sum += std::max(0, count - 1);
    return sum;
  }

protected:
  // The mesher joins the nodes by their parameters scaled by these deltas.
  // Scaled as on the surface, a sparse row's nodes (by the tube's top, or on
  // a torus of large rings and thin tube, everywhere) lie farther apart than
  // its rows, and the mesher joins rows past the row between them; across
  // the tube the distances are stretched until the sparsest row's nodes are
  // no farther apart than its rows.
  void computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) override {
    BRepMesh_TorusRangeSplitter::computeDelta(lengthU, lengthV);
    const Rows rows = plan();
    if (rows.widest > 0 && rows.dv > 0 && myDelta.first > 0)
      myDelta.second = std::min(myDelta.second, rows.dv * myDelta.first / rows.widest);
  }

private:
  struct Rows {
    double v0 = 0, dv = 0, widest = 0;
    std::vector<int> counts;  // the rows' steps along u, 0 for no row
    bool tooMany = false;     // more nodes than any budget allows
    double v(size_t j) const { return v0 + static_cast<double>(j + 1) * dv; }
  };

  Rows plan() const {
    Rows rows;
    const gp_Torus torus = GetDFace()->GetSurface()->Torus();
    const double major = torus.MajorRadius(), minor = torus.MinorRadius();
    const double deflection = GetDFace()->GetDeflection();
    const double step = 0.7 * GCPnts_TangentialDeflection::ArcAngularStep(minor, deflection, angle_, minSize_);
    const auto [u0, u1] = GetRangeU();
    const auto [v0, v1] = GetRangeV();
    if (!(step > 0) || !(minor > 0) || !(u1 > u0) || !(v1 > v0)) return rows;
    const double count = std::ceil((v1 - v0) / step);
    if (count < 2) return rows;
    if (count > 1e6) {
      rows.tooMany = true;
      return rows;
    }
    rows.v0 = v0;
    rows.dv = (v1 - v0) / count;
    rows.counts.assign(static_cast<size_t>(count) - 1, 0);
    for (size_t j = 0; j < rows.counts.size(); ++j) {
      const double v = rows.v(j);
      const double around = major + minor * std::cos(v);
      if (!(around > 0)) continue;
      // On the tube's inner half the surface bends the other way along the
      // rows than across them, so that a triangle's slanting side lies off it
      // by the difference of what its two parts do, not their sum, and no
      // point inside lies farther off than its sides: there a side along a
      // row may take 0.8 of the deflection.
      const double c = (std::cos(v) < 0 ? 0.8 : 0.45) * deflection;
      const double a = std::pow(std::sin(v), 2) / (2 * minor), b = std::fabs(std::cos(v));
      const double h = 2 * c / (b + std::sqrt(b * b + 4 * a * c));
      const double du = std::min(0.7 * angle_, std::sqrt(8 * h / around));
      if (!(du > 0)) continue;
      const double steps = std::ceil((u1 - u0) / du);
      if (steps > 1e7) {
        rows.tooMany = true;
        rows.counts.clear();
        return rows;
      }
      rows.counts[j] = std::max(1, static_cast<int>(steps));
    }
    // No row more than twice as sparse as the densest: stretched farther
    // across, the densest rows' triangles stand so tall in the mesher's
    // parameters that it joins a boundary node between rows to nodes two
    // steps along (a whole torus of 12 x 3 mm came 0.0043 mm off with rows
    // up to four times as sparse, 0.0056 mm with no bound).
    int most = 0;
    for (const int n : rows.counts) most = std::max(most, n);
    const int least = (most + kSparsest - 1) / kSparsest;
    rows.widest = 0;
    for (int& n : rows.counts)
      if (n > 0) {
        n = std::max(n, least);
        rows.widest = std::max(rows.widest, (u1 - u0) / n);
      }
    return rows;
  }

  static constexpr int kSparsest = 2;
  double angle_ = 0.5, minSize_ = 0;
};

// Which of a face's new nodes lie inside it, as the mesher's classifier says.
// The classifier walks the whole boundary for every node: on a torus of
// metres, whose seams hold thousands of nodes, that was 40 % of the face's
// time. Here it is asked only of nodes by the boundary, and once for each
// stretch of the face the boundary does not come near: the face's
// parameters are parted into cells, those within twice the classifier's
// tolerance of a side of the boundary's polygon marked, and every node in
// unmarked cells joined side to side takes the answer of one cell's centre
// (no side passes between them, so the classifier answers alike).
class FaceNodeClassifier {
public:
  FaceNodeClassifier(const IMeshData::IFaceHandle& face, const Handle(BRepMesh_Classifier)& classifier,
                     const std::pair<double, double>& rangeU, const std::pair<double, double>& rangeV,
                     const std::pair<double, double>& tolerance, double widthOverHeight, size_t nodes)
      : classifier_(classifier), u0_(rangeU.first), v0_(rangeV.first) {
    const double width = rangeU.second - rangeU.first, height = rangeV.second - rangeV.first;
    if (!(width > 0) || !(height > 0) || !(widthOverHeight > 0)) return;
    const double cells = std::clamp(static_cast<double>(nodes) / 2, 1.0, 4.0e6);
    columns_ = std::clamp(static_cast<int>(std::lround(std::sqrt(cells * widthOverHeight))), 1, 4096);
    rows_ = std::clamp(static_cast<int>(std::lround(std::sqrt(cells / widthOverHeight))), 1, 4096);
    cellU_ = width / columns_;
    cellV_ = height / rows_;
    marginU_ = 2 * tolerance.first + 1e-9 * width;
    marginV_ = 2 * tolerance.second + 1e-9 * height;
    cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), kUnknown);
    // The boundary's polygon as the mesher gives it to the classifier: each
    // wire's edges in turn, each edge's points but its last, closed.
    std::vector<gp_Pnt2d> polygon;
    for (int w = 0; w < face->WiresNb(); ++w) {
      const IMeshData::IWireHandle& wire = face->GetWire(w);
      polygon.clear();
      for (int e = 0; e < wire->EdgesNb(); ++e) {
        const IMeshData::IPCurveHandle& curve =
            wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
        const int count = curve->ParametersNb();
        if (curve->IsForward())
          for (int i = 0; i + 1 < count; ++i) polygon.push_back(curve->GetPoint(i));
        else
          for (int i = count - 1; i > 0; --i) polygon.push_back(curve->GetPoint(i));
      }
      for (size_t i = 0; i < polygon.size(); ++i) mark(polygon[i], polygon[(i + 1) % polygon.size()]);
    }
  }

  bool Inside(const gp_Pnt2d& p) {
    const double x = std::floor((p.X() - u0_) / cellU_), y = std::floor((p.Y() - v0_) / cellV_);
    if (cells_.empty() || !(x >= 0 && x < columns_ && y >= 0 && y < rows_)) return classify(p);
    const int i = static_cast<int>(x), j = static_cast<int>(y);
    const char state = cells_[index(i, j)];
    if (state == kNear) return classify(p);
    if (state == kUnknown) fill(i, j);
    return cells_[index(i, j)] == kIn;
  }

private:
  enum : char { kUnknown, kNear, kIn, kOut };

  bool classify(const gp_Pnt2d& p) const { return classifier_->Perform(p) == TopAbs_IN; }
  size_t index(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(columns_) + static_cast<size_t>(i); }

  // Marks the cells a side's box, widened by the margins, touches; a long
  // side in pieces of about a cell.
  void mark(const gp_Pnt2d& a, const gp_Pnt2d& b) {
    const double pieces = 1 + std::floor(std::max(std::fabs(b.X() - a.X()) / cellU_, std::fabs(b.Y() - a.Y()) / cellV_));
    if (!(pieces < 1e5)) {
      // A side of no sensible length: every cell asks the classifier.
      std::fill(cells_.begin(), cells_.end(), kNear);
      return;
    }
    const int n = static_cast<int>(pieces);
    for (int k = 0; k < n; ++k) {
      const double t0 = static_cast<double>(k) / n, t1 = static_cast<double>(k + 1) / n;
      const double x0 = a.X() + (b.X() - a.X()) * t0, x1 = a.X() + (b.X() - a.X()) * t1;
      const double y0 = a.Y() + (b.Y() - a.Y()) * t0, y1 = a.Y() + (b.Y() - a.Y()) * t1;
      const auto cell = [](double x, double origin, double size, int count) {
        return static_cast<int>(std::clamp(std::floor((x - origin) / size), -1.0, static_cast<double>(count)));
      };
      const int iLow = std::max(0, cell(std::min(x0, x1) - marginU_, u0_, cellU_, columns_));
      const int iHigh = std::min(columns_ - 1, cell(std::max(x0, x1) + marginU_, u0_, cellU_, columns_));
      const int jLow = std::max(0, cell(std::min(y0, y1) - marginV_, v0_, cellV_, rows_));
      const int jHigh = std::min(rows_ - 1, cell(std::max(y0, y1) + marginV_, v0_, cellV_, rows_));
      for (int j = jLow; j <= jHigh; ++j)
        for (int i = iLow; i <= iHigh; ++i) cells_[index(i, j)] = kNear;
    }
  }

  // Asks the classifier at the cell's centre and gives its answer to every
  // unmarked cell joined to it.
  void fill(int i, int j) {
    const char state = classify(gp_Pnt2d(u0_ + (i + 0.5) * cellU_, v0_ + (j + 0.5) * cellV_)) ? kIn : kOut;
    std::vector<std::pair<int, int>> pending{{i, j}};
    cells_[index(i, j)] = state;
    while (!pending.empty()) {
      const auto [x, y] = pending.back();
      pending.pop_back();
      for (const auto& [dx, dy] : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= columns_ || ny >= rows_ || cells_[index(nx, ny)] != kUnknown) continue;
        cells_[index(nx, ny)] = state;
        pending.emplace_back(nx, ny);
      }
    }
  }

  const Handle(BRepMesh_Classifier)& classifier_;
  double u0_, v0_, cellU_ = 1, cellV_ = 1, marginU_ = 0, marginV_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<char> cells_;
};

// The mesher enters a face's inner nodes in one sweep across its parameters,
// and finds the triangles whose circles hold each new node through a grid of
// cells sized when the boundary alone was triangulated: a few cells each way
// however many nodes follow, so on a finely meshed sphere or torus each node
// was tested against thousands of circles, most of the face's time. Here the
// same nodes go in in rounds, each as many as all before it, in a fixed
// shuffled order, so that the triangles stay about as large as the spacing of
// the nodes in so far; before each round the grid is made again for the nodes
// the round ends with. A finer grid than about 32 nodes a cell lost more in
// entering long triangles (a sphere keeps some at its poles) in every cell
// they cover than it saved in tests. Spheres and tori only at the deflection
// asked: on a half cone and a needle cone the shuffled order left their
// meshes up to 0.0063 mm off the surface (the mesher passes over some nodes
// by the boundary depending on the order), and cones and cylinders take
// little of the time anyway (meshed coarser, see curvedFaceAlgoOn).
template <class Splitter, class Base>
class RoundsInsertionAlgo : public BRepMesh_DelaunayNodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base> {
  using Inserting = BRepMesh_NodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base>;

protected:
  void postProcessMesh(BRepMesh_Delaun& mesher, const Message_ProgressRange& range) override {
    if (!range.More()) return;
    Inserting::postProcessMesh(mesher, Message_ProgressRange());
    const auto& splitter = this->getRangeSplitter();
    const Handle(IMeshData::ListOfPnt2d) nodes = splitter.GenerateSurfaceNodes(this->getParameters());
    if (nodes.IsNull() || nodes->IsEmpty()) return;
    // The nodes' extent in the mesher's scaled parameters, for the cells' shape.
    const double width = (splitter.GetRangeU().second - splitter.GetRangeU().first) / splitter.GetDelta().first;
    const double height = (splitter.GetRangeV().second - splitter.GetRangeV().first) / splitter.GetDelta().second;
    const bool regrid = width > 0 && height > 0;
    std::vector<int> inside;
    inside.reserve(static_cast<size_t>(nodes->Size()));
    FaceNodeClassifier classifier(this->getDFace(), this->getClassifier(), splitter.GetRangeU(), splitter.GetRangeV(),
                                  splitter.GetToleranceUV(), regrid ? width / height : 1.0,
                                  static_cast<size_t>(nodes->Size()));
    for (IMeshData::ListOfPnt2d::Iterator it(*nodes); it.More(); it.Next()) {
      const gp_Pnt2d& p = it.Value();
      if (classifier.Inside(p)) inside.push_back(this->registerNode(splitter.Point(p), p, BRepMesh_Free, Standard_False));
    }
    if (inside.empty()) return;
    std::mt19937 random(91);
    std::shuffle(inside.begin(), inside.end(), random);
    constexpr size_t kFirstRound = 64;
    std::vector<size_t> ends;
    for (size_t end = inside.size(); end > kFirstRound; end /= 2) ends.push_back(end);
    ends.push_back(std::min(kFirstRound, inside.size()));
    std::reverse(ends.begin(), ends.end());
    const double boundary = static_cast<double>(this->getStructure()->NbNodes()) - static_cast<double>(inside.size());
    Message_ProgressScope scope(range, "", static_cast<double>(ends.size()));
    size_t begin = 0;
    for (const size_t end : ends) {
      if (end <= begin) {
        scope.Next();
        continue;
      }
      IMeshData::VectorOfInteger round(static_cast<int>(end - begin), this->getAllocator());
      for (size_t k = begin; k < end; ++k) round.Append(inside[k]);
      begin = end;
      if (regrid) {
        constexpr double kNodesPerCell = 32;
        const double cells = (boundary + static_cast<double>(end)) / kNodesPerCell;
        const auto count = [&](double side) {
          return std::clamp(static_cast<int>(std::ceil(std::sqrt(cells * side))), 2, 2000);
        };
        mesher.InitCirclesTool(count(width / height), count(height / width));
      }
      mesher.AddVertices(round, scope.Next());
      if (!scope.More()) return;
    }
    // In this order the mesher now and then passes over a node it meets
    // (a whole torus of 9 by 3 mm kept a gap of one node, its mesh 0.005 mm
    // off the surface there): such nodes go in once more, among the small
    // triangles now round them.
    IMeshData::VectorOfInteger missed(16, this->getAllocator());
    for (const int node : inside)
      if (this->getStructure()->LinksConnectedTo(node).IsEmpty()) missed.Append(node);
    if (!missed.IsEmpty()) mesher.AddVertices(missed, Message_ProgressRange());
  }
};

// A mesher's face algorithm that shows its structure to the face's budget and
// tells it of running out of memory (which the mesher itself would swallow).
template <class Algo>
class BudgetedAlgo : public Algo {
protected:
  void generateMesh(const Message_ProgressRange& range) override {
    if (currentFaceBudget != nullptr) currentFaceBudget->Watch(this->getStructure());
    try {
      Algo::generateMesh(range);
    } catch (const SweepBaseMeshAlgo::BoundaryNotFilled&) {
      if (currentFaceBudget != nullptr) currentFaceBudget->Unfillable();
      throw;
    } catch (const Standard_OutOfMemory&) {
      if (currentFaceBudget != nullptr) currentFaceBudget->RanOutOfMemory();
      throw;
    } catch (const std::bad_alloc&) {
      if (currentFaceBudget != nullptr) currentFaceBudget->RanOutOfMemory();
      throw Standard_OutOfMemory("out of memory");
    }
  }
};

template <class Splitter, class Base>
using NodeInsertion = BudgetedAlgo<BRepMesh_DelaunayNodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base>>;
template <class Splitter, class Base>
using RoundsInsertion = BudgetedAlgo<RoundsInsertionAlgo<Splitter, Base>>;
template <class Splitter, class Base>
using DeflectionControl = BudgetedAlgo<BRepMesh_DelaunayDeflectionControlMeshAlgo<BudgetedSplitter<Splitter>, Base>>;

// The mesher's algorithm for a curved surface kind, on the given base. A
// cone or cylinder meshed coarser than asked has its nodes entered in rounds
// as well: in one sweep, each node of a grid much coarser than the boundary
// (which keeps the deflection asked) broke the long triangles fanned across
// the face from the boundary's nodes, thousands at once, and a cone of 5 m
// took 512 MB within seconds even at 256 times the deflection. Its deviation
// is measured and named either way.
template <class Base>
Handle(IMeshTools_MeshAlgo) curvedFaceAlgoOn(GeomAbs_SurfaceType type, const IMeshTools_Parameters& parameters,
                                             bool coarser, bool ownRows) {
  switch (type) {
    case GeomAbs_Sphere: return new RoundsInsertion<SphereRowsSplitter, Base>;
    case GeomAbs_Cylinder:
      if (!parameters.InternalVerticesMode) return new BudgetedAlgo<Base>;
      if (coarser) return new RoundsInsertion<BRepMesh_CylinderRangeSplitter, Base>;
      return new NodeInsertion<BRepMesh_CylinderRangeSplitter, Base>;
    case GeomAbs_Cone:
      if (ownRows) return new NodeInsertion<ConeRowsSplitter, Base>;
      if (coarser) return new RoundsInsertion<BRepMesh_ConeRangeSplitter, Base>;
      return new NodeInsertion<BRepMesh_ConeRangeSplitter, Base>;
    case GeomAbs_Torus:
      if (ownRows) return new RoundsInsertion<TorusRowsSplitter, Base>;
      return new RoundsInsertion<BRepMesh_TorusRangeSplitter, Base>;
    case GeomAbs_SurfaceOfRevolution: return new DeflectionControl<BRepMesh_BoundaryParamsRangeSplitter, Base>;
    default: return new DeflectionControl<BRepMesh_NURBSRangeSplitter, Base>;
  }
}

// A sphere, cylinder, cone or torus of up to this many boundary nodes is
// meshed on the mesher's own base, which inserted their inner nodes in about
// two thirds of the time the sweep's base took (a part's half spheres and
// quarter tori, small whole ones); it kept within a fraction of a second on
// every face up to twice this, and the faces that ran away had five times as
// many. Free-form faces keep the sweep's base, on which a part's B-spline
// faces took half the time.
constexpr int kSweepBaseBoundaryNodes = 1000;

bool onSweepBase(GeomAbs_SurfaceType type, int boundary) {
  switch (type) {
    case GeomAbs_Sphere:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Torus: return boundary > kSweepBaseBoundaryNodes;
    default: return true;
  }
}

int boundaryNodes(const IMeshData::IFaceHandle& face) {
  int nodes = 0;
  for (int w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    for (int e = 0; e < wire->EdgesNb(); ++e)
      nodes += std::max(0, wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e))->ParametersNb() - 1);
  }
  return nodes;
}

Handle(IMeshTools_MeshAlgo) curvedFaceAlgo(GeomAbs_SurfaceType type, const IMeshTools_Parameters& parameters,
                                           bool onSweep, bool coarser, bool ownRows) {
  return onSweep ? curvedFaceAlgoOn<SweepBase>(type, parameters, coarser, ownRows)
                 : curvedFaceAlgoOn<BRepMesh_DelaunayBaseMeshAlgo>(type, parameters, coarser, ownRows);
}

// Faces meshed coarser than asked, by face, with the deviation they hold
// (kLeftOut for a face left out, and then whether for its size rather than
// for a boundary crossing itself) and, where the file's tolerance of the
// face's edges and vertices made it so, that tolerance (0 otherwise).
constexpr double kLeftOut = -1;
struct CoarseFace {
  double deviation = 0, tolerance = 0;
  bool tooLarge = false;
};
struct CoarseFaces {
  std::mutex lock;
  std::unordered_map<const void*, CoarseFace> faces;
};

Point nearestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c, int& edge);

// A point's height along a frame's axis and its distance from that axis.
std::pair<double, double> alongAndFromAxis(const gp_Ax3& frame, const gp_Pnt& p) {
  const gp_Vec d(frame.Location(), p);
  const double z = d.Dot(gp_Vec(frame.Direction()));
  return {z, (d - gp_Vec(frame.Direction()) * z).Magnitude()};
}

// The distance of a point from a surface of a kind given by a formula (the
// whole surface, not only the face on it), the surface's shape taken once;
// negative for other kinds.
class FormulaDistance {
public:
  explicit FormulaDistance(const BRepAdaptor_Surface& surface) : type_(surface.GetType()) {
    switch (type_) {
      case GeomAbs_Plane: plane_ = surface.Plane(); break;
      case GeomAbs_Sphere:
        frame_ = surface.Sphere().Position();
        radius_ = surface.Sphere().Radius();
        break;
      case GeomAbs_Cylinder:
        frame_ = surface.Cylinder().Position();
        radius_ = surface.Cylinder().Radius();
        break;
      case GeomAbs_Cone: {
        const gp_Cone cone = surface.Cone();
        frame_ = cone.Position();
        radius_ = cone.RefRadius();
        tan_ = std::tan(cone.SemiAngle());
        cos_ = std::cos(cone.SemiAngle());
        break;
      }
      case GeomAbs_Torus: {
        const gp_Torus torus = surface.Torus();
        frame_ = torus.Position();
        radius_ = torus.MajorRadius();
        minor_ = torus.MinorRadius();
        break;
      }
      default: break;
    }
  }

  bool Known() const { return (*this)(gp_Pnt(0, 0, 0)) >= 0; }

  double operator()(const gp_Pnt& p) const {
    switch (type_) {
      case GeomAbs_Plane: return plane_.Distance(p);
      case GeomAbs_Sphere: return std::fabs(frame_.Location().Distance(p) - radius_);
      case GeomAbs_Cylinder: return std::fabs(gp_Lin(frame_.Axis()).Distance(p) - radius_);
      case GeomAbs_Cone: {
        // In the plane of the axis: from the line of the cone's side.
        const auto [z, rho] = alongAndFromAxis(frame_, p);
        return std::fabs((rho - (radius_ + z * tan_)) * cos_);
      }
      case GeomAbs_Torus: {
        const auto [z, rho] = alongAndFromAxis(frame_, p);
        return std::fabs(std::hypot(rho - radius_, z) - minor_);
      }
      default: return -1;
    }
  }

private:
  GeomAbs_SurfaceType type_;
  gp_Pln plane_;
  gp_Ax3 frame_;
  double radius_ = 0, minor_ = 0, tan_ = 0, cos_ = 1;
};

// The largest distance between a face's triangles and its surface, corners
// included (the file may place a vertex off the surface, within its
// tolerance). On a surface given by a formula it is the distance from the
// surface itself: on a sphere at each triangle's deepest point, found
// exactly, and its corners; on the others at a lattice of points over each
// triangle. On any other, each triangle's corners, centre and the middles of
// its sides are held against the surface point at the same mean of the
// corners' parameters (no nearer than the surface itself, so never less than
// the true distance); where the parameters collapse (a pole) that mean says
// nothing, and a triangle with a corner there is left to its neighbours. 0
// without the nodes' surface parameters.
double triangulationDeviation(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull() || !mesh->HasUVNodes()) return 0;
  const BRepAdaptor_Surface surface(face, Standard_False);
  const FormulaDistance distance(surface);
  const bool analytic = distance.Known();
  // The nodes are kept without the face's placement, the surface has it.
  const auto placed = [&](const gp_XYZ& p) {
    gp_Pnt q(p);
    if (!location.IsIdentity()) q.Transform(location.Transformation());
    return q;
  };
  // The points of the face's collapsed edges.
  std::vector<gp_Pnt> collapsed;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next())
    if (BRep_Tool::Degenerated(TopoDS::Edge(e.Current())))
      for (TopExp_Explorer v(e.Current(), TopAbs_VERTEX); v.More(); v.Next())
        collapsed.push_back(BRep_Tool::Pnt(TopoDS::Vertex(v.Current())));
  std::vector<char> atCollapse(static_cast<size_t>(mesh->NbNodes()) + 1, 0);
  if (!analytic && !collapsed.empty())
    for (int i = 1; i <= mesh->NbNodes(); ++i) {
      const gp_Pnt p = placed(mesh->Node(i).XYZ());
      for (const gp_Pnt& c : collapsed)
        if (p.Distance(c) <= 1e-6 * (1 + c.XYZ().Modulus())) atCollapse[static_cast<size_t>(i)] = 1;
    }
  double worst = 0;
  constexpr double kThird = 1.0 / 3;
  const bool sphere = surface.GetType() == GeomAbs_Sphere;
  const gp_Pnt centre = sphere ? surface.Sphere().Location() : gp_Pnt();
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n[3];
    mesh->Triangle(i).Get(n[0], n[1], n[2]);
    if (!analytic && (atCollapse[static_cast<size_t>(n[0])] || atCollapse[static_cast<size_t>(n[1])] ||
                      atCollapse[static_cast<size_t>(n[2])]))
      continue;
    if (sphere) {
      const auto at = [&](int k) {
        const gp_Pnt p = placed(mesh->Node(n[k]).XYZ());
        return Point(p.X(), p.Y(), p.Z());
      };
      int edge = 0;
      const Point deepest = nearestOnTriangle(Point(centre.X(), centre.Y(), centre.Z()), at(0), at(1), at(2), edge);
      worst = std::max(worst, distance(gp_Pnt(deepest.x, deepest.y, deepest.z)));
      // Outside the sphere the farthest point is a corner.
      for (int k = 0; k < 3; ++k) {
        const Point p = at(k);
        worst = std::max(worst, distance(gp_Pnt(p.x, p.y, p.z)));
      }
      continue;
    }
    if (analytic) {
      // A lattice of points six steps a side: a large triangle of a face
      // meshed coarser lies deepest where the surface bends most beneath it,
      // not always at its centre (a quarter torus filled from its boundary
      // was named 2 % shallower than it lay).
      const gp_XYZ a = placed(mesh->Node(n[0]).XYZ()).XYZ(), b = placed(mesh->Node(n[1]).XYZ()).XYZ(),
                   c = placed(mesh->Node(n[2]).XYZ()).XYZ();
      constexpr int kSteps = 6;
      for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; i + j <= kSteps; ++j)
          worst = std::max(worst, distance(a + (b - a) * (double(i) / kSteps) + (c - a) * (double(j) / kSteps)));
      continue;
    }
    // Its corners, its centre and the middles of its sides.
    for (const auto& w : {std::array<double, 3>{1, 0, 0}, std::array<double, 3>{0, 1, 0}, std::array<double, 3>{0, 0, 1},
                          std::array<double, 3>{kThird, kThird, kThird}, std::array<double, 3>{0.5, 0.5, 0},
                          std::array<double, 3>{0, 0.5, 0.5}, std::array<double, 3>{0.5, 0, 0.5}}) {
      gp_XYZ point(0, 0, 0);
      gp_XY uv(0, 0);
      for (int k = 0; k < 3; ++k) {
        point += mesh->Node(n[k]).XYZ() * w[k];
        uv += mesh->UVNode(n[k]).XY() * w[k];
      }
      worst = std::max(worst, surface.Value(uv.X(), uv.Y()).Distance(placed(point)));
    }
  }
  return worst;
}

// Whether triangles of this area (mm^2) stand for the face: a fill from the
// boundary alone may lie all along a line where the boundary runs there and
// back (a whole sphere's is one meridian between its poles), holding none
// of the face however near the surface its flat triangles lie.
bool coversFace(const TopoDS_Face& face, double area) {
  GProp_GProps properties;
  BRepGProp::SurfaceProperties(face, properties);
  return area >= 0.1 * std::fabs(properties.Mass());
}

double triangulationArea(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  double area = 0;
  if (mesh.IsNull()) return area;
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n[3];
    mesh->Triangle(i).Get(n[0], n[1], n[2]);
    const gp_XYZ a = mesh->Node(n[0]).XYZ(), b = mesh->Node(n[1]).XYZ(), c = mesh->Node(n[2]).XYZ();
    area += 0.5 * (b - a).Crossed(c - a).Modulus();
  }
  // A placement may scale.
  return area * location.Transformation().ScaleFactor() * location.Transformation().ScaleFactor();
}

// Meshes a curved face within a budget of nodes, memory and time. A face
// whose meshing runs over (or out of memory) is meshed again with 4 times the
// deflection inside it, four times at most (to 256 times: a sphere of 5 m
// was still over its memory at 64 times), and at last from its boundary
// nodes alone; its boundary stays as its neighbours have it, so the solid
// stays closed. Such a face is noted with the deviation its mesh holds.
class BudgetedFaceAlgo : public IMeshTools_MeshAlgo {
public:
  BudgetedFaceAlgo(GeomAbs_SurfaceType type, CoarseFaces* coarse) : type_(type), coarse_(coarse) {}

  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override {
    const double deflection = face->GetDeflection();
    // The mesher widens the deflection of a face to twice the tolerance the
    // file gives its edges and vertices (they lie no closer to the surface):
    // such a face is meshed as wide, and named where its mesh holds more
    // than the deflection asked.
    const double tolerance =
        deflection > parameters.Deflection * (1 + 1e-9) ? BRepMesh_ShapeTool::MaxFaceTolerance(face->GetFace()) : 0;
    const bool onSweep = onSweepBase(type_, boundaryNodes(face));
    constexpr int kTries = 6;
    bool outOfMemory = false;
    // A cone is tried in circles first (ConeRowsSplitter), once; a torus in
    // rows of its own (TorusRowsSplitter) at every deflection, unless at the
    // deflection asked its rows do not keep it. Where they do not do, the
    // face is meshed on the mesher's own grid instead.
    const bool cone = type_ == GeomAbs_Cone;
    bool ownRows = cone || type_ == GeomAbs_Torus, fellBack = false;
    // The mesher's deflection control does not always keep the deflection
    // on a surface of revolution (a rounding of R 37.5 x 12.5 turned round
    // its axis lay 0.0031 mm off at 0.0025): such a face is measured, and
    // meshed once more as much finer as it lay over.
    const bool measured = type_ == GeomAbs_SurfaceOfRevolution;
    double finer = 1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const double scale = std::pow(4.0, attempt) * finer;
      IMeshTools_Parameters tried = parameters;
      tried.Deflection *= scale;
      tried.DeflectionInterior *= scale;
      tried.MinSize *= scale;
      face->SetDeflection(deflection * scale);
      BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
      Handle(FaceBudget) budget = ownRows && cone ? new FaceBudget(range, kConeRowsSeconds, kConeRowsBytes)
                                                  : new FaceBudget(range, kFaceSeconds);
      currentFaceBudget = budget.get();
      const bool last = attempt + 1 == kTries;
      Handle(IMeshTools_MeshAlgo) algo =
          last ? new BudgetedAlgo<SweepBase> : curvedFaceAlgo(type_, tried, onSweep, attempt > 0, ownRows);
      try {
        algo->Perform(face, tried, budget->Start());
      } catch (...) {
        currentFaceBudget = nullptr;
        throw;
      }
      currentFaceBudget = nullptr;
      if (budget->Cancelled()) return;
      if (budget->IsUnfillable()) {
        // The boundary stays the same however coarse the inside: left out.
        note(face, kLeftOut);
        return;
      }
      outOfMemory = budget->OutOfMemory();
      TopLoc_Location location;
      const bool meshed = !BRep_Tool::Triangulation(face->GetFace(), location).IsNull();
      const bool within = meshed && !budget->Exceeded() && !outOfMemory;
      if (ownRows && attempt == 0 && (within || cone)) {
        const bool kept = within && triangulationDeviation(face->GetFace()) <= deflection * (1 + 1e-9);
        if (cone || !kept) ownRows = false;
        if (!kept) {
          --attempt;  // again, on the mesher's own grid
          fellBack = true;
          continue;
        }
      }
      if (within) {
        if (last && !coversFace(face->GetFace(), triangulationArea(face->GetFace()))) {
          BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
          noteTooLarge(face);
          return;
        }
        if (attempt > 0) {
          note(face, triangulationDeviation(face->GetFace()), tolerance);
        } else if (tolerance > 0 || fellBack || measured) {
          // The mesher's grid does not always keep the deflection either (on
          // a quarter torus rounding an edge it lay 0.0029 mm off): named
          // where it does not.
          const double deviation = triangulationDeviation(face->GetFace());
          if (measured && finer == 1 && deviation > deflection * (1 + 1e-9)) {
            finer = 0.9 * deflection / deviation;
            --attempt;
            continue;
          }
          if (deviation > parameters.Deflection * (1 + 1e-9)) note(face, deviation, tolerance);
        }
        return;
      }
      spdlog::info("STEP face over its meshing budget at deflection {}", deflection * scale);
    }
    // Even the boundary alone did not go: out of memory fails the reading,
    // anything else leaves the face out.
    if (outOfMemory) throw Standard_OutOfMemory("out of memory meshing a face");
    noteTooLarge(face);
  }

private:
  void note(const IMeshData::IFaceHandle& face, double deviation, double tolerance = 0, bool tooLarge = false) {
    if (coarse_ == nullptr) return;
    std::lock_guard<std::mutex> guard(coarse_->lock);
    coarse_->faces[face->GetFace().TShape().get()] = {deviation, tolerance, tooLarge};
  }
  // Left out for its size: no try within the budget, and its boundary alone
  // does not stand for it.
  void noteTooLarge(const IMeshData::IFaceHandle& face) { note(face, kLeftOut, 0, true); }

  // Seconds one try at a face may take: a last guard for what the node and
  // memory budgets do not bound (well above what a face within them takes
  // on a busy machine).
  static constexpr double kFaceSeconds = 60;
  // A cone in circles takes milliseconds and a few MB (a cone of R 50 x 100,
  // 2,000 triangles); one that takes more (a cone of metres, whose side the
  // mesher joins across thousands of nodes of its seam) goes on to the
  // mesher's grid at once rather than after its whole budget.
  static constexpr double kConeRowsSeconds = 2;
  static constexpr size_t kConeRowsBytes = size_t(64) << 20;
  GeomAbs_SurfaceType type_;
  CoarseFaces* coarse_;
};

// The mesher's own algorithms, but planes filled from their boundary and
// curved faces meshed within a budget (free-form faces and those of long
// boundaries on the sweep's base).
class StepMeshAlgoFactory : public IMeshTools_MeshAlgoFactory {
public:
  explicit StepMeshAlgoFactory(CoarseFaces* coarse) : coarse_(coarse) {}

  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    if (type == GeomAbs_Plane) {
      if (parameters.InternalVerticesMode) return new PlaneFromBoundaryAlgo;
      return standard_.GetAlgo(type, parameters);
    }
    return new BudgetedFaceAlgo(type, coarse_);
  }

private:
  BRepMesh_MeshAlgoFactory standard_;
  CoarseFaces* coarse_;
};

void meshStepSolids(const TopoDS_Shape& solids, bool parallel, CoarseFaces& coarse,
                    const Message_ProgressRange& range);

// A solid as its part defines it, without the placement an assembly gives
// it: the mesh is kept in the part's own frame either way, and every solid is
// meshed so, whether ahead of the rest or not, so that the triangles are the
// same.
TopoDS_Shape unplaced(const TopoDS_Shape& solid) { return solid.Located(TopLoc_Location()); }

// Meshes solids on the other cores while the reader is still transferring
// the rest of the file (the reader's transfer runs on one thread and cannot
// be shared; meshing separate solids can). The reader hands over each solid
// as soon as its transfer, repairs included, is finished; from then on the
// transfer only places it, so its faces are the mesher's alone. Each thread
// takes the next few solids that have come in and meshes them by itself.
// Once the transfer is done, Finish stops the solids still under way (a
// large solid handed over at the end is meshed face by face on every core
// afterwards, as before), takes their partial meshes back, and names the
// solids meshed; the rest are meshed afterwards as before. Meshing ahead
// stops once this many triangles are held, so that the triangulations
// waiting for their objects stay within a bound.
class StepPremesher {
public:
  StepPremesher(StepProgress& progress, CoarseFaces& coarse) : progress_(progress), coarse_(coarse) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < cores; ++i) {
      // Without threads (no memory left for their stacks) nothing is meshed
      // ahead.
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~StepPremesher() {
    stop();
    join();
  }
  StepPremesher(const StepPremesher&) = delete;
  StepPremesher& operator=(const StepPremesher&) = delete;

  // A solid the transfer has finished.
  void Offer(const TopoDS_Shape& solid) {
    size_t faces = 0;
    for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) ++faces;
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || threads_.empty() || !offered_.insert(solid.TShape().get()).second) return;
    waiting_.push_back({solid, faces});
    wake_.notify_one();
  }

  // Stops the meshing, and gives the solids meshed whole (by their shared
  // definition); rethrows what the meshing threw (running out of memory).
  std::unordered_set<const void*> Finish() {
    stop();
    join();
    if (failure_) std::rethrow_exception(failure_);
    // The solids stopped half way are meshed again from nothing.
    for (const TopoDS_Shape& solid : stopped_) {
      {
        std::lock_guard<std::mutex> guard(coarse_.lock);
        for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) coarse_.faces.erase(f.Current().TShape().get());
      }
      BRepTools::Clean(solid);
    }
    return std::move(meshed_);
  }

  static constexpr size_t kMaxTriangles = 2000000;
  // Faces a thread takes at a time (a solid of more alone).
  static constexpr size_t kBatchFaces = 16;

private:
  struct Waiting {
    TopoDS_Shape solid;
    size_t faces;
  };
  // Hears Cancel, and the stop.
  class Breaker : public Message_ProgressIndicator {
  public:
    explicit Breaker(StepPremesher& owner) : owner_(owner) {}
    Standard_Boolean UserBreak() override { return owner_.stopping_.load() || owner_.progress_.UserBreak(); }
    void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

  private:
    StepPremesher& owner_;
  };

  void stop() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    stopping_ = true;
    wake_.notify_all();
  }
  void join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  void run() {
    // Below the transfer, which everything after it waits for: on a busy
    // machine the meshing ahead gives way to it.
    const long tid = syscall(SYS_gettid);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (tid > 0 && !(nice == -1 && errno != 0))
      (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(nice + 5, 19));
    try {
      for (;;) {
        std::vector<Waiting> batch;
        {
          std::unique_lock<std::mutex> guard(lock_);
          wake_.wait(guard, [this] { return closed_ || !waiting_.empty(); });
          if (closed_) return;
          size_t faces = 0;
          while (!waiting_.empty() && (batch.empty() || faces < kBatchFaces)) {
            faces += waiting_.front().faces;
            batch.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
          }
        }
        BRep_Builder builder;
        TopoDS_Compound together;
        builder.MakeCompound(together);
        for (const Waiting& w : batch) builder.Add(together, unplaced(w.solid));
        Handle(Breaker) breaker = new Breaker(*this);
        meshStepSolids(batch.size() == 1 ? unplaced(batch.front().solid) : TopoDS_Shape(together), false, coarse_,
                       breaker->Start());
        size_t triangles = 0;
        for (const Waiting& w : batch)
          for (TopExp_Explorer f(w.solid, TopAbs_FACE); f.More(); f.Next()) {
            TopLoc_Location location;
            const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(f.Current()), location);
            if (!mesh.IsNull()) triangles += static_cast<size_t>(mesh->NbTriangles());
          }
        std::lock_guard<std::mutex> guard(lock_);
        if (breaker->UserBreak()) {
          for (const Waiting& w : batch) stopped_.push_back(w.solid);
          return;
        }
        for (const Waiting& w : batch) meshed_.insert(w.solid.TShape().get());
        triangles_ += triangles;
        if (triangles_ > kMaxTriangles) closed_ = true;
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock_);
      if (!failure_) failure_ = std::current_exception();
      closed_ = true;
      stopping_ = true;
      wake_.notify_all();
    }
  }

  StepProgress& progress_;
  CoarseFaces& coarse_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::unordered_set<const void*> offered_, meshed_;
  std::vector<TopoDS_Shape> stopped_;
  bool closed_ = false;
  std::atomic<bool> stopping_{false};
  size_t triangles_ = 0;
  std::exception_ptr failure_;
  // Last: started once the rest is set up.
  std::vector<std::thread> threads_;
};

// Hands each solid whose transfer has finished to the premesher: the solids
// the reader's transfer process has bound as results since the last look.
// A solid is bound once its repair is done; what it is bound to is placed,
// never changed, later in the transfer. The latest solid is held back until
// another one is done: the last solid of the file (a part of one solid) is
// meshed afterwards on every core, not begun alone and stopped.
class FinishedSolids {
public:
  FinishedSolids(STEPControl_Reader& reader, StepPremesher& premesher) : reader_(reader), premesher_(premesher) {}
  void Look() {
    const Handle(Transfer_TransientProcess) process = reader_.WS()->TransferReader()->TransientProcess();
    if (process.IsNull()) return;
    for (const int mapped = process->NbMapped(); seen_ < mapped;) {
      ++seen_;
      // Whole representations only: a solid is bound as soon as it is built
      // and repaired, but its neighbours in the same representation may share
      // its edges and still be repaired; the representation is bound once all
      // of them are done.
      const Handle(Standard_Transient) entity = process->Mapped(seen_);
      if (entity.IsNull() || !entity->DynamicType()->SubType("StepShape_ShapeRepresentation")) continue;
      const TopoDS_Shape shape = TransferBRep::ShapeResult(process->MapItem(seen_));
      if (shape.IsNull()) continue;
      for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
        if (s.Current().IsPartner(latest_)) continue;
        if (!latest_.IsNull()) premesher_.Offer(latest_);
        latest_ = s.Current();
      }
    }
  }

private:
  STEPControl_Reader& reader_;
  StepPremesher& premesher_;
  int seen_ = 0;
  TopoDS_Shape latest_;
};

IFSelect_ReturnStatus readStepShapes(const std::string& path, TopTools_HSequenceOfShape& shapes,
                                     StepProgress& progress, StepPremesher* premesher) {
  shapes.Clear();
  STEPControl_Reader reader;
  const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
  if (status != IFSelect_RetDone) return status;
  reader.WS()->MapReader()->SetTraceLevel(kTransferTraceLevel);
  reader.PrintCheckLoad(Standard_False, IFSelect_ItemsByEntity);
  reader.PrintCheckLoad(Standard_False, IFSelect_ListByItem);
  const int roots = reader.NbRootsForTransfer();
  reader.PrintCheckTransfer(Standard_False, IFSelect_ItemsByEntity);
  if (!progress.Report(kReadShare)) return IFSelect_RetVoid;
  Message_ProgressScope transfer(progress.Stretch(kReadShare, kReadShare + kTransferShare), "", std::max(roots, 1));
  std::unique_ptr<FinishedSolids> finished;
  struct Unhook {
    StepProgress& progress;
    ~Unhook() { progress.WhileShowing({}); }
  } unhook{progress};
  if (premesher != nullptr) {
    finished = std::make_unique<FinishedSolids>(reader, *premesher);
    progress.WhileShowing([&finished] { finished->Look(); });
  }
  for (int i = 1; i <= roots; ++i) {
    spdlog::info("STEP Transferring Root: {}", i);
    reader.TransferRoot(i, transfer.Next());
    if (finished) finished->Look();
    if (progress.Stopped()) return IFSelect_RetVoid;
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

// The model keeps its points in single precision, and a triangle whose
// height over its longest side is within the rounding of its corners may turn
// either way there (a whole fan of them lies on one line where the mesher
// joins a cone's apex to the nodes of one ruling). Below this height a
// triangle counts as flat; no side may be shorter than this either (the
// object drops triangles with a side under 1e-5).
double flatHeight(const Point& a, const Point& b, const Point& c) {
  const double largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y),
                                   std::fabs(b.z), std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  return std::max(2e-5, 8 * static_cast<double>(std::numeric_limits<float>::epsilon()) * largest);
}

// Whether (a, b, c) keeps its shape in single precision and turns to the
// side of `towards`.
bool keepsShape(const Point& a, const Point& b, const Point& c, const Point& towards) {
  const Point n = (b - a).Cross(c - a);
  const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
  const double shortest = std::min({(b - a).Length(), (c - b).Length(), (a - c).Length()});
  const double least = flatHeight(a, b, c);
  return n.Dot(towards) > 0 && shortest >= least && n.Length() >= least * longest;
}

// Takes the flat triangles out of a face's triangulation (see flatHeight):
// where the corner opposite a flat triangle's longest side lies within that
// side, the side is flipped with the triangle beyond it, which splits that
// triangle at the corner. The sides the face shares with its neighbours, and
// so the solid's closing, stay as they are. A flip is made only where both
// triangles it makes keep their shape and turn as the one they replace; each
// flip leaves one flat triangle fewer.
void flipFlatTriangles(const std::vector<Point>& nodes, std::vector<Triangle>& triangles) {
  const auto isFlat = [&](const Triangle& t) {
    const Point &a = nodes[t[0]], &b = nodes[t[1]], &c = nodes[t[2]];
    const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
    return (b - a).Cross(c - a).Length() < flatHeight(a, b, c) * longest;
  };
  std::vector<uint32_t> pending;
  for (size_t t = 0; t < triangles.size(); ++t)
    if (isFlat(triangles[t])) pending.push_back(static_cast<uint32_t>(t));
  if (pending.empty()) return;
  const auto sideKey = [](int i, int j) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
  };
  // Each side a -> b: 3 * its triangle + its place there.
  std::unordered_map<uint64_t, uint32_t> sides;
  sides.reserve(triangles.size() * 3);
  const auto enter = [&](uint32_t t) {
    for (int k = 0; k < 3; ++k) sides[sideKey(triangles[t][k], triangles[t][(k + 1) % 3])] = 3 * t + k;
  };
  for (size_t t = 0; t < triangles.size(); ++t) enter(static_cast<uint32_t>(t));
  while (!pending.empty()) {
    const uint32_t t = pending.back();
    pending.pop_back();
    const Triangle tri = triangles[t];
    if (!isFlat(tri)) continue;
    // Its longest side a -> b, and the corner c opposite.
    int k = 0;
    double longest = -1;
    for (int j = 0; j < 3; ++j) {
      const double length = (nodes[tri[(j + 1) % 3]] - nodes[tri[j]]).Length();
      if (length > longest) longest = length, k = j;
    }
    const int a = tri[k], b = tri[(k + 1) % 3], c = tri[(k + 2) % 3];
    const auto across = sides.find(sideKey(b, a));
    if (across == sides.end()) continue;  // on the face's boundary
    const uint32_t u = across->second / 3;
    const int d = triangles[u][(across->second % 3 + 2) % 3];
    const Point &pa = nodes[a], &pb = nodes[b], &pc = nodes[c], &pd = nodes[d];
    const Point towards = (pa - pb).Cross(pd - pb);
    if (!keepsShape(pa, pd, pc, towards) || !keepsShape(pd, pb, pc, towards)) continue;
    for (uint32_t v : {t, u})
      for (int j = 0; j < 3; ++j) sides.erase(sideKey(triangles[v][j], triangles[v][(j + 1) % 3]));
    triangles[t] = {a, d, c};
    triangles[u] = {d, b, c};
    enter(t);
    enter(u);
    // Flat triangles beyond the new ones may flip now.
    for (uint32_t v : {t, u})
      for (int j = 0; j < 3; ++j) {
        const auto beyond = sides.find(sideKey(triangles[v][(j + 1) % 3], triangles[v][j]));
        if (beyond != sides.end() && isFlat(triangles[beyond->second / 3])) pending.push_back(beyond->second / 3);
      }
  }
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
      const Point added = onSphere(d.at);
      if (d.edge < 0) {
        // Each of the three must keep its shape in single precision.
        const Point towards = (nodes[tri[1]] - nodes[tri[0]]).Cross(nodes[tri[2]] - nodes[tri[0]]);
        if (!keepsShape(nodes[tri[0]], nodes[tri[1]], added, towards) ||
            !keepsShape(nodes[tri[1]], nodes[tri[2]], added, towards) ||
            !keepsShape(nodes[tri[2]], nodes[tri[0]], added, towards))
          continue;
        nodes.push_back(added);
        triangles[d.triangle] = {tri[0], tri[1], m};
        triangles.push_back({tri[1], tri[2], m});
        triangles.push_back({tri[2], tri[0], m});
        touched[d.triangle] = true;
        continue;
      }
      const uint64_t split = key(tri[d.edge], tri[(d.edge + 1) % 3]);
      const std::vector<size_t>& pair = sharing[split];
      if (pair.size() != 2 || touched[pair[0]] || touched[pair[1]]) continue;
      bool keeps = true;
      for (size_t s : pair) {
        const Triangle old = triangles[s];
        int k = 0;
        while (key(old[k], old[(k + 1) % 3]) != split) ++k;
        const Point &p = nodes[old[k]], &q = nodes[old[(k + 1) % 3]], &r = nodes[old[(k + 2) % 3]];
        const Point towards = (q - p).Cross(r - p);
        keeps = keeps && keepsShape(p, added, r, towards) && keepsShape(added, q, r, towards);
      }
      if (!keeps) continue;
      nodes.push_back(added);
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
                               std::vector<Point>& nodes, bool meshedCoarser) {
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
  const TColStd_Array1OfInteger& nodes = polygon->Nodes();
  line.Reserve(nodes.Length());
  for (int i = nodes.Lower(); i <= nodes.Upper(); ++i)
    line.Add(Pointf(nodePoint(mesh, nodes.Value(i), location)));
  return line;
}

// Triangle sides (between corners at the same single-precision point) not
// met once the other way by another triangle: none on a closed mesh without
// folds. A side used twice the same way (a fold) counts, as does one met by
// no other.
size_t openSides(const tvPolygonObject& object) {
  struct Hash {
    size_t operator()(const std::array<float, 3>& p) const {
      uint32_t b[3];
      // -0 and 0 are one point.
      const float q[3] = {p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f};
      std::memcpy(b, q, sizeof b);
      return (static_cast<size_t>(b[0]) * 0x9E3779B97F4A7C15ull) ^ (static_cast<size_t>(b[1]) * 0xC2B2AE3D27D4EB4Full) ^
             (static_cast<size_t>(b[2]) * 0x165667B19E3779F9ull);
    }
  };
  std::unordered_map<std::array<float, 3>, uint32_t, Hash> ids;
  const size_t count = static_cast<size_t>(object.GetTriangleCount());
  ids.reserve(count / 2 + 16);
  const auto id = [&](const Pointf& p) {
    return ids.emplace(std::array<float, 3>{p.x, p.y, p.z}, static_cast<uint32_t>(ids.size())).first->second;
  };
  // Each side's uses from its lower corner to its higher, and back.
  std::unordered_map<uint64_t, std::array<int, 2>> uses;
  uses.reserve(count * 2);
  for (int i = 0; i < object.GetTriangleCount(); ++i) {
    const CFace2& f = object.GetTriangle(i);
    const uint32_t v[3] = {id(f.p1), id(f.p2), id(f.p3)};
    // A triangle shrunk to a line (at a pole, or by the rounding) is
    // dropped from the object.
    if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = v[k], b = v[(k + 1) % 3];
      ++uses[(static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b)][a < b ? 0 : 1];
    }
  }
  // A side counts once for each way it is used that is not used exactly
  // once, with the way back used exactly once.
  size_t open = 0;
  for (const auto& side : uses) {
    const int there = side.second[0], back = side.second[1];
    const bool paired = there == 1 && back == 1;
    open += (there > 0 && !paired) + (back > 0 && !paired);
  }
  return open;
}

// What the building of the solids' objects gathers for the report.
struct SolidNotes {
  CoarseFaces* coarse = nullptr;
  StepReadReport* report = nullptr;
};

// What flipFlatTriangles leaves, where a flat triangle's longest side is
// one its face shares with a neighbour (and a filled face's flat triangles,
// whose every side but one is shared): the solid's triangles, corners told
// apart by their single-precision point, are flipped in the same way across
// faces. A few passes, each going over all the triangles once.
void flipFlatTrianglesAcrossFaces(std::vector<CFace2>& faces) {
  const auto isFlat = [](const CFace2& f) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
    return (b - a).Cross(c - a).Length() < flatHeight(a, b, c) * longest;
  };
  using Key = std::array<float, 6>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint32_t b[6];
      std::memcpy(b, k.data(), sizeof b);
      size_t h = 0;
      for (uint32_t v : b) h = h * 0x9E3779B97F4A7C15ull + v;
      return h;
    }
  };
  const auto key = [](const Pointf& a, const Pointf& b) { return Key{a.x, a.y, a.z, b.x, b.y, b.z}; };
  // The turn of a triangle as the object's order check sees it.
  const auto floatTurn = [](const CFace2& f) { return (f.p1 - f.p3).Cross(f.p2 - f.p3); };
  const auto isZero = [](const Pointf& n) { return n.x == 0 && n.y == 0 && n.z == 0; };
  for (int pass = 0; pass < 8; ++pass) {
    // Each flat triangle's longest side, sought the other way round.
    std::unordered_map<Key, std::pair<uint32_t, int>, KeyHash> wanted;  // -> the flat triangle, its side
    for (size_t t = 0; t < faces.size(); ++t) {
      const CFace2& f = faces[t];
      if (!isFlat(f)) continue;
      int k = 0;
      double longest = -1;
      for (int j = 0; j < 3; ++j) {
        const double length = Point(f[(j + 1) % 3] - f[j]).Length();
        if (length > longest) longest = length, k = j;
      }
      wanted.emplace(key(f[(k + 1) % 3], f[k]), std::pair<uint32_t, int>{static_cast<uint32_t>(t), k});
    }
    if (wanted.empty()) break;
    std::vector<bool> changed(faces.size(), false);
    bool flipped = false;
    for (size_t u = 0; u < faces.size(); ++u)
      for (int j = 0; j < 3 && !changed[u]; ++j) {
        const auto found = wanted.find(key(faces[u][j], faces[u][(j + 1) % 3]));
        if (found == wanted.end()) continue;
        const uint32_t t = found->second.first;
        if (t == u || changed[t]) continue;
        const int k = found->second.second;
        const Point a(faces[t][k]), b(faces[t][(k + 1) % 3]), c(faces[t][(k + 2) % 3]);
        const Point d(faces[u][(j + 2) % 3]);
        const Point towards = (a - b).Cross(d - b);
        const CFace2 first(a, d, c, (d - a).Cross(c - a)), second(d, b, c, (b - d).Cross(c - d));
        // A triangle with no turn at all in single precision is dropped by
        // the object, opening the solid: it is flipped wherever the two it
        // makes are kept and turn as the one beyond.
        const bool keeps = isZero(floatTurn(faces[t]))
                               ? first.IsValid() && second.IsValid() && !isZero(floatTurn(first)) &&
                                     !isZero(floatTurn(second)) && Point(first.normal).Dot(towards) > 0 &&
                                     Point(second.normal).Dot(towards) > 0
                               : keepsShape(a, d, c, towards) && keepsShape(d, b, c, towards);
        if (!keeps) continue;
        faces[t] = first;
        faces[u] = second;
        changed[t] = changed[u] = true;
        flipped = true;
      }
    if (!flipped) break;
  }
  // What stays flat keeps the turn the mesher gave it, which closes the
  // solid: its normal is taken from its single-precision corners as the
  // object's order check takes it (a normal from the exact corners may
  // point the other way, and the check would turn the triangle over).
  for (CFace2& f : faces)
    if (isFlat(f)) {
      const Pointf n = floatTurn(f);
      if (!isZero(n)) f.normal = n;
    }
}

// A face left out of the meshing (its boundary crosses itself in its
// surface's parameters) is filled from its boundary alone, in space: its
// neighbours have cut each of its edges, so the fill closes the solid. The
// boundary (one wire) is zipped from its two ends farthest apart, each
// triangle taking the shorter of the two next diagonals, which suits the
// long thin faces this happens to. Time and memory grow with its boundary
// nodes. Appends the fill to `faces`, turned to meet its neighbours there,
// and gives the largest distance of the triangles' centres from the surface;
// negative (nothing appended) where the face cannot be filled so.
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
      if (polygon.IsNull()) continue;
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
      const auto found = notes.coarse->faces.find(face.TShape().get());
      if (found != notes.coarse->faces.end())
        notes.report->coarseFaces.push_back({number, faceNumber, surfaceKind(face), found->second.deviation,
                                             found->second.tolerance, found->second.tooLarge});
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
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    ++faceNumber;
    bool coarser = false;
    if (notes.coarse != nullptr) {
      std::lock_guard<std::mutex> guard(notes.coarse->lock);
      const auto found = notes.coarse->faces.find(face.TShape().get());
      if (found != notes.coarse->faces.end()) {
        coarser = true;
        if (notes.report != nullptr) {
          if (found->second.deviation == kLeftOut) leftOut.emplace_back(face, notes.report->coarseFaces.size());
          notes.report->coarseFaces.push_back({number, faceNumber, surfaceKind(face), found->second.deviation,
                                               found->second.tolerance, found->second.tooLarge});
        }
      }
    }
    if (!readStepFaceTriangulation(face, faces, nodes, coarser)) continue;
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
  if (!leftOut.empty()) {
    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
    TopExp::MapShapesAndAncestors(solid, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
    const size_t meshed = faces.size();
    for (const auto& [face, place] : leftOut) {
      const double deviation = fillFromBoundary(face, edgeFaces, faces, meshed);
      if (deviation >= 0) notes.report->coarseFaces[place].deviation = deviation;
    }
  }
  flipFlatTrianglesAcrossFaces(faces);
  std::shared_ptr<tvPolygonObject> object =
      makePolygonObject(tvPolygonObject::kPlain, std::move(faces), openChains, closedLoops);
  object->CheckModel();
  if (notes.report != nullptr) {
    const size_t open = openSides(*object);
    if (open > 0) notes.report->openSolids.push_back({number, open});
  }
  object->BuildEdges(true);
  return object;
}

// The mesher's steps, each begun only with room in memory. The mesher takes
// a failed allocation for a failed step or face and goes on without it, and
// where it fails inside its own clean-up (its check of the faces' boundaries
// builds its search tree there) the program ends: so a step is not begun
// when memory runs short, and a step or face that failed for want of memory
// fails the reading instead.
class RoomyMeshContext : public BRepMesh_Context {
public:
  Standard_Boolean BuildModel() override { return step([this] { return BRepMesh_Context::BuildModel(); }); }
  Standard_Boolean DiscretizeEdges() override {
    return step([this] { return BRepMesh_Context::DiscretizeEdges(); });
  }
  Standard_Boolean HealModel() override { return step([this] { return BRepMesh_Context::HealModel(); }); }
  Standard_Boolean PreProcessModel() override {
    return step([this] { return BRepMesh_Context::PreProcessModel(); });
  }
  Standard_Boolean DiscretizeFaces(const Message_ProgressRange& range) override {
    const Standard_Boolean done = step([&] { return BRepMesh_Context::DiscretizeFaces(range); });
    if (faceRanOut_.load()) throw Standard_OutOfMemory("out of memory meshing a face");
    return done;
  }
  Standard_Boolean PostProcessModel() override {
    return step([this] { return BRepMesh_Context::PostProcessModel(); });
  }

  // Where a face's algorithm ran out of memory (told by TellingMeshAlgo).
  std::atomic<bool>& FaceRanOut() { return faceRanOut_; }

private:
  std::atomic<bool> faceRanOut_{false};

  template <class Step>
  Standard_Boolean step(const Step& run) {
    if (!memoryRoom(kMemoryRoom)) throw Standard_OutOfMemory("no room in memory for the mesher");
    const Standard_Boolean done = run();
    if (!done && !memoryRoom(kMemoryRoom)) throw Standard_OutOfMemory("the mesher ran out of memory");
    return done;
  }
};

// A face's algorithm that tells of running out of memory, which the mesher
// would take for a face that failed and go on without it.
class TellingMeshAlgo : public IMeshTools_MeshAlgo {
public:
  TellingMeshAlgo(const Handle(IMeshTools_MeshAlgo)& algo, std::atomic<bool>& ranOut) : algo_(algo), ranOut_(ranOut) {}
  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override {
    try {
      algo_->Perform(face, parameters, range);
    } catch (const Standard_OutOfMemory&) {
      ranOut_.store(true);
      throw;
    } catch (const std::bad_alloc&) {
      ranOut_.store(true);
      throw;
    }
  }

private:
  Handle(IMeshTools_MeshAlgo) algo_;
  std::atomic<bool>& ranOut_;
};

class TellingMeshAlgoFactory : public IMeshTools_MeshAlgoFactory {
public:
  TellingMeshAlgoFactory(const Handle(IMeshTools_MeshAlgoFactory)& factory, std::atomic<bool>& ranOut)
      : factory_(factory), ranOut_(ranOut) {}
  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    const Handle(IMeshTools_MeshAlgo) algo = factory_->GetAlgo(type, parameters);
    if (algo.IsNull()) return algo;
    return new TellingMeshAlgo(algo, ranOut_);
  }

private:
  Handle(IMeshTools_MeshAlgoFactory) factory_;
  std::atomic<bool>& ranOut_;
};

// Meshes the faces of the solids (at once, on every core where `parallel`);
// each face's triangles are the same either way.
void meshStepSolids(const TopoDS_Shape& solids, bool parallel, CoarseFaces& coarse,
                    const Message_ProgressRange& range) {
  BRepMesh_IncrementalMesh mesher;
  mesher.SetShape(solids);
  IMeshTools_Parameters& parameters = mesher.ChangeParameters();
  parameters.Deflection = kLinearDeflection;
  parameters.Angle = kAngularDeflection;
  parameters.Relative = Standard_False;
  parameters.InParallel = parallel ? Standard_True : Standard_False;
  Handle(RoomyMeshContext) context = new RoomyMeshContext;
  context->SetFaceDiscret(
      new BRepMesh_FaceDiscret(new TellingMeshAlgoFactory(new StepMeshAlgoFactory(&coarse), context->FaceRanOut())));
  mesher.Perform(context, range);
}

// The kernel meshes on every core through its thread library, whose worker
// threads are started only when work comes, each waking the next; where one
// cannot be had (no memory left for its stack) the library throws on its own
// thread, where nothing catches it, and the program ends. So the workers are
// all started before a reading meshes on every core, once as many threads
// have been had here at once (where failing is caught), each with its stack
// and its own heap of the allocator, which the workers then take over:
// started, they wait for work for as long as this thread lives. False when
// the threads cannot be had: the reading then meshes on this thread alone.
// Once started, the workers stay for the life of the program: later readings
// do not start them again.
bool startMeshingThreads() {
  static std::atomic<bool> started{false};
  if (started.load()) return true;
  const int threads = tbb::this_task_arena::max_concurrency();
  if (threads < 2) return true;
  {
    std::mutex lock;
    std::condition_variable change;
    int started = 0;
    bool done = false;
    std::vector<std::thread> tried;
    for (int i = 1; i < threads; ++i) {
      try {
        tried.emplace_back([&] {
          // A thread's first allocation gives it a heap of its own.
          void* block = std::malloc(64);
          std::unique_lock<std::mutex> guard(lock);
          ++started;
          change.notify_all();
          change.wait(guard, [&] { return done; });
          guard.unlock();
          std::free(block);
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    const bool had = static_cast<int>(tried.size()) + 1 == threads;
    {
      std::unique_lock<std::mutex> guard(lock);
      change.wait(guard, [&] { return started == static_cast<int>(tried.size()); });
      done = true;
      change.notify_all();
    }
    for (std::thread& t : tried) t.join();
    if (!had) return false;
  }
  // One item each, every item waiting for all to have come: every worker
  // starts (on a busy machine, as many as come within the wait).
  std::atomic<int> arrived{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  tbb::parallel_for(
      tbb::blocked_range<int>(0, threads, 1),
      [&](const tbb::blocked_range<int>&) {
        arrived.fetch_add(1);
        while (arrived.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      },
      tbb::simple_partitioner());
  // Where some did not come in time, the next reading tries again.
  if (arrived.load() >= threads) started.store(true);
  return true;
}

// Hears the reader's and the transfer's messages for a failed allocation:
// they catch it, tell it, and go on without what failed (the whole file, or
// an entity), which is then a reading that ran out of memory.
class OutOfMemoryListener : public Message_Printer {
public:
  OutOfMemoryListener() { SetTraceLevel(Message_Trace); }
  bool Heard() const { return heard_.load(); }

protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity) const override {
    // The exception's kind, or (where only its text is told) the kernel's
    // allocators' own words.
    if (text.Search("Standard_OutOfMemory") > 0 || text.Search("bad_alloc") > 0 || text.Search("alloc failed") > 0)
      heard_.store(true);
  }

private:
  mutable std::atomic<bool> heard_{false};
};

// Listens to the kernel's messages for as long as it lives.
class ListeningToKernel {
public:
  explicit ListeningToKernel(const Handle(Message_Printer)& printer) : printer_(printer) {
    Message::DefaultMessenger()->AddPrinter(printer_);
  }
  ~ListeningToKernel() { Message::DefaultMessenger()->RemovePrinter(printer_); }
  ListeningToKernel(const ListeningToKernel&) = delete;
  ListeningToKernel& operator=(const ListeningToKernel&) = delete;

private:
  Handle(Message_Printer) printer_;
};

// Thrown when the user cancels; nothing is added to the model.
struct StepCancelled {};

bool meshStepShapes(const TopTools_HSequenceOfShape& shapes, CPolygonModel2& model, bool parallel,
                    StepProgress& progress, StepReadReport& report, CoarseFaces& coarse,
                    StepPremesher* premesher) {
  if (shapes.IsEmpty()) {
    spdlog::error("No Shape in the HSequence!!");
    return false;
  }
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
      // What lies outside the solids is not read, but told.
      for (TopExp_Explorer h(shape, TopAbs_SHELL, TopAbs_SOLID); h.More(); h.Next()) ++report.looseShells;
      for (TopExp_Explorer f(shape, TopAbs_FACE, TopAbs_SOLID); f.More(); f.Next()) ++report.looseFaces;
    }
  }
  report.solids = static_cast<int>(solids.size());
  SolidNotes notes{&coarse, &report};
  // Solids meshed already (by their shared definition): those meshed while
  // the file was transferred, then each batch's.
  std::unordered_set<const void*> meshed;
  if (premesher != nullptr) meshed = premesher->Finish();

  // Each solid is meshed, becomes its object, and gives its triangulation
  // back before the next solids are meshed, so that only the triangulation
  // of the solids under way is held beside the objects built. A solid placed
  // again later (a part used twice in an assembly) keeps its triangulation
  // for that.
  std::vector<size_t> faces(solids.size(), 0), lastUse(solids.size(), 0);
  size_t totalFaces = 0;
  {
    std::unordered_map<const void*, size_t> last;
    for (size_t i = 0; i < solids.size(); ++i) {
      for (TopExp_Explorer f(solids[i], TopAbs_FACE); f.More(); f.Next()) ++faces[i];
      totalFaces += faces[i];
      last[solids[i].TShape().get()] = i;
    }
    for (size_t i = 0; i < solids.size(); ++i) lastUse[i] = last[solids[i].TShape().get()];
  }
  const double start = kReadShare + kTransferShare;
  const auto shareOf = [&](size_t i) {
    return totalFaces > 0 ? (1 - start) * static_cast<double>(faces[i]) / totalFaces : 0.0;
  };
  // Meshed on every core, small solids go in batches of about 16 faces per
  // core (a solid of more faces alone), so that one large face does not
  // leave the other cores idle; one by one otherwise.
  const size_t batchFaces = parallel ? 16 * std::max(1u, std::thread::hardware_concurrency()) : 1;
  double done = 0;
  std::vector<std::shared_ptr<tvPolygonObject>> objects;
  objects.reserve(solids.size());
  for (size_t first = 0; first < solids.size();) {
    size_t end = first, batch = 0;
    double share = 0;
    BRep_Builder builder;
    TopoDS_Compound together;
    builder.MakeCompound(together);
    size_t toMesh = 0;
    while (end < solids.size() && (end == first || batch < batchFaces)) {
      if (meshed.insert(solids[end].TShape().get()).second) {
        builder.Add(together, unplaced(solids[end]));
        ++toMesh;
      }
      batch += faces[end];
      share += shareOf(end);
      ++end;
    }
    double at = start + done;
    if (toMesh > 0)
      meshStepSolids(toMesh == 1 ? TopoDS_Iterator(together).Value() : TopoDS_Shape(together), parallel, coarse,
                     progress.Stretch(at, at + share * kMeshingShare));
    at += share * kMeshingShare;
    if (progress.RanShort()) throw Standard_OutOfMemory("memory ran short meshing");
    if (progress.Stopped() || !progress.Report(at)) throw StepCancelled();
    // The objects are built in file order (welding and edge finding share
    // process-wide settings and identifiers, so not side by side).
    for (size_t i = first; i < end; ++i) {
      objects.push_back(makeStepSolidObject(solids[i], static_cast<int>(i) + 1, notes));
      at += shareOf(i) * (1 - kMeshingShare);
      if (!progress.Report(at)) throw StepCancelled();
    }
    // Once the whole batch is built: solids of a batch may share faces.
    for (size_t i = first; i < end; ++i)
      if (lastUse[i] < end) BRepTools::Clean(solids[i]);
    done += share;
    first = end;
  }
  for (const auto& object : objects)
    if (object) model.AddObject(object);
  return result;
}

}  // namespace

void setStepFaceNodeBudget(int nodes) { loweredFaceNodes.store(std::max(nodes, 0)); }

bool loadStepFile(const std::string& path, CPolygonModel2& model, bool parallelMeshing,
                  const std::function<bool(double)>& progress, StepReadReport* report) {
  // Built apart so that a reader or mesher failure half way adds nothing.
  StepReadReport notes;
  bool outOfMemory = false;
  {
    CPolygonModel2 loaded;
    Handle(StepProgress) bar = new StepProgress(progress);
    CoarseFaces coarse;
    Handle(OutOfMemoryListener) memory = new OutOfMemoryListener;
    const ListeningToKernel listening(memory);
    try {
      TopTools_HSequenceOfShape shapes;
      // On every core, solids are meshed while the rest of the file is
      // transferred; given back before the shapes.
      std::unique_ptr<StepPremesher> premesher;
      const bool parallel = parallelMeshing && startMeshingThreads();
      if (parallel) premesher = std::make_unique<StepPremesher>(*bar, coarse);
      const IFSelect_ReturnStatus status = readStepShapes(path, shapes, *bar, premesher.get());
      if (bar->Stopped()) return false;
      switch (status) {
        case IFSelect_RetVoid: spdlog::info("Nothing to transfer"); break;
        case IFSelect_RetError: spdlog::info("Not a valid Step file"); break;
        case IFSelect_RetFail: spdlog::info("Reading has failed"); break;
        default:
          spdlog::info("STEP ok");
          meshStepShapes(shapes, loaded, parallel, *bar, notes, coarse, premesher.get());
          break;
      }
    } catch (const StepCancelled&) {
      spdlog::info("STEP reading cancelled");
      return false;
    } catch (const Standard_OutOfMemory&) {
      outOfMemory = true;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const Standard_Failure& failure) {
      // A failure on the mesher's threads comes back wrapped in another.
      const std::string text = failure.GetMessageString() ? failure.GetMessageString() : "";
      outOfMemory = text.find("Standard_OutOfMemory") != std::string::npos ||
                    text.find("bad_alloc") != std::string::npos || memory->Heard();
      if (!outOfMemory) {
        spdlog::error("STEP reading failed: {}", text);
        if (report) *report = StepReadReport{};
        return true;
      }
    } catch (const std::exception& failure) {
      outOfMemory = memory->Heard();
      if (!outOfMemory) {
        spdlog::error("STEP reading failed: {}", failure.what());
        if (report) *report = StepReadReport{};
        return true;
      }
    }
    if (bar->Stopped()) return false;
    if (memory->Heard() || bar->WasShort()) outOfMemory = true;
    if (!outOfMemory) {
      const int before = model.GetObjectCount();
      try {
        for (int i = 0; i < loaded.GetObjectCount(); ++i) model.AddObject(loaded.GetObject(i));
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        while (model.GetObjectCount() > before) model.RemoveObject(model.GetObjectCount() - 1);
      }
    }
  }  // the partial model and the shapes are given back here
  if (outOfMemory) {
    spdlog::error("STEP reading ran out of memory");
    if (report) {
      *report = StepReadReport{};
      report->outOfMemory = true;
    }
    return true;
  }
  if (report) *report = std::move(notes);
  return true;
}
