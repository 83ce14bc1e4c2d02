#pragma once
// The budget of one face's meshing (nodes and triangles made), and the
// mesher's pieces that keep to it and tell when memory runs out.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_DataStructureOfDelaun.hxx>
#include <BRepMesh_Vertex.hxx>
#include <BRepMesh_VertexTool.hxx>
#include <BRep_Tool.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <IMeshData_Types.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Message_ProgressScope.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>

#include "BoundaryFill.h"
#include "StepCommon.h"
#include "StepProgress.h"

namespace step_read {

class SphereRowsSplitter;
class TorusRowsSplitter;

// The nodes one face may hold at most: the default, or lower for tests.
int faceNodeLimit();
// The triangles one try at a face may make: the default, or lower for tests.
int faceTriangleLimit();
// Counts the triangles a try made (and whether it went over its budget),
// and the tries (for tests).
void countTrianglesMade(size_t triangles, bool over);
void countFaceTry();

// The memory the calling thread has taken from the system so far (the pages
// it first touched, each once): what one face's meshing, which runs on one
// thread, takes, whatever other faces do meanwhile on other threads. Memory
// the thread's allocator hands out again is not counted again, and where the
// system backs memory with huge pages as it is first touched, 2 MB count as
// one page.
size_t threadTouchedBytes();

// A try at a face more than this many times its deflection across is a
// large one: the default, or lower for tests.
double largeTryExtent();
// The triangles a large try may make: FaceBudget::kLargeTryShare of what
// another may (faceTriangleLimit).
int largeTryTriangleLimit();
// Counts the large tries under way (+1 as one begins, -1 as it ends), and
// the most at once (for tests).
void countLargeTry(int change);

// The memory one try at a face may take: the default, or lower for tests.
size_t faceByteLimit();
// The memory the tries under way in a reading may hold together: the
// default, or lower for tests.
size_t fileTriesByteLimit();
// For tests: the tries under way held this much together (what they
// touched, each when last looked at).
void noteTriesMemory(size_t bytes);
// The tries that may grow to a try's own memory at once (TryMemory's
// turns): FaceBudget::kTurns, or fewer where the file's bound holds fewer
// tries at their own bound whole.
int tryTurns();

// The limits of one try at a face's meshing, and what it met. The mesher
// asks its progress whether to stop between inserted nodes; the budget
// answers yes once the face holds more nodes, or the mesher has made more
// triangles, than allowed, or the try has taken more memory than allowed,
// or the whole reading is cancelled. Never the clock: a face comes out the
// same on a busy machine as on a quiet one. Where the reading's tries share
// its memory (TryMemory), a try holds its part as it grows, and waits there
// for room: the wait changes when the try goes on, never what it makes.
class FaceBudget : public Message_ProgressIndicator {
public:
  FaceBudget(const Message_ProgressRange& outer, TryMemory* tries, int maxTriangles = faceTriangleLimit(),
             size_t maxBytes = faceByteLimit(), bool large = false)
      : maxTriangles_(maxTriangles),
        maxBytes_(maxBytes),
        large_(large),
        outer_(outer),
        tries_(tries),
        touchedAtStart_(threadTouchedBytes()) {}
  ~FaceBudget() override {
    Leave();
    Watch(Handle(BRepMesh_DataStructureOfDelaun)());
  }

  void Watch(const Handle(BRepMesh_DataStructureOfDelaun)& structure) {
    if (!structure_.IsNull()) {
      lastMade_ = std::max(made_, structure_->NbElements());
      countTrianglesMade(static_cast<size_t>(lastMade_), exceeded_);
    }
    structure_ = structure;
    made_ = 0;
  }
  // The triangles the structure last watched made (those broken again
  // included), once it is no longer watched.
  int LastMade() const { return lastMade_; }
  int MaxNodes() const { return maxNodes_; }
  int MaxTriangles() const { return maxTriangles_; }
  void Unfillable() { unfillable_ = true; }
  bool IsUnfillable() const { return unfillable_; }
  void Exceed() { exceeded_ = true; }
  void RanOutOfMemory() { outOfMemory_ = true; }
  bool Exceeded() const { return exceeded_; }
  bool OutOfMemory() const { return outOfMemory_; }
  bool Cancelled() const { return outer_.UserBreak(); }
  // Holds the try's first part of the reading's memory, waiting for room
  // (a large try: for a turn, and then with the memory the allocators
  // hold free given back, so that what it takes is counted as it is
  // touched); false where the reading was cancelled first.
  bool Enter() {
    const auto stopped = [this] { return Cancelled(); };
    const bool in =
        tries_ == nullptr || ((!large_ || tries_->TakeTurn(part_, stopped)) && tries_->Enter(part_, stopped));
    if (in && large_) {
      countLargeTry(+1);
      counted_ = true;
      malloc_trim(0);
    }
    touchedAtStart_ = threadTouchedBytes();
    return in;
  }
  // Whether the try took one of the reading's turns, or more memory than a
  // small try: what it took goes back to the system once it is done.
  bool WasLarge() const { return part_.turn || part_.used > kSmallTryBytes; }
  // Gives back the try's part of the reading's memory, and its turn.
  void Leave() {
    if (counted_) countLargeTry(-1);
    counted_ = false;
    if (tries_ != nullptr) tries_->Leave(part_);
  }

  Standard_Boolean UserBreak() override {
    if (exceeded_ || outOfMemory_ || Cancelled()) return Standard_True;
    if (!structure_.IsNull()) {
      // The mesher drops the triangles it broke again now and then.
      made_ = std::max(made_, structure_->NbElements());
      if (structure_->NbNodes() > maxNodes_ || structure_->NbElements() > maxTriangles_) return exceeded_ = true;
      if (!part_.turn && tries_ != nullptr && structure_->NbElements() > kSmallTry) {
        if (!tries_->TakeTurn(part_, [this] { return Cancelled(); })) return Standard_True;
      }
    }
    // The memory, every few milliseconds (the mesher asks once a node).
    const auto now = readingNow();
    if (now >= nextMemoryCheck_) {
      nextMemoryCheck_ = now + std::chrono::milliseconds(4);
      const size_t used = threadTouchedBytes() - touchedAtStart_;
      if (used > maxBytes_) {
        exceeded_ = true;
      } else if (tries_ != nullptr && !tries_->Cover(part_, used, [this] { return Cancelled(); })) {
        return Standard_True;
      }
    }
    return exceeded_;
  }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

  // Nodes one face may hold at most.
  static constexpr int kMaxFaceNodes = 250000;
  // A try at a face more than this many times its deflection across is a
  // large one (see BudgetedFaceAlgo.cpp).
  static constexpr double kLargeTryExtent = 4e5;
  // Triangles a try may make, those it breaks again included: the mesher
  // keeps every triangle it ever made (and its circle) until the face is
  // done, so they bound its time and most of its memory where nodes do not:
  // where new nodes break many triangles at once (a sphere's rows by its
  // poles) or triangles reach far across the face (a cone's nodes entered in
  // one sweep across it). A try took 330 to 600 bytes a triangle made on a
  // torus, a cone and a surface of revolution (one meshed finer made
  // 565,000); on B-spline faces, whose deflection control keeps maps of its
  // own, up to 1.2 KB, and there the memory below decides first.
  static constexpr int kMaxFaceTriangles = 1000000;
  // The share of those a large try may make (largeTryTriangleLimit). The
  // large tries of a motor tens of metres across took 500 to 680 bytes a
  // triangle made where they made more than 400,000 (a torus in rounds on
  // its rows at four times the deflection 514 MB for 800,000, where its
  // memory stopped it; whole tori at the deflection 373 MB for 743,000;
  // B-spline faces 510 MB for 750,000): at 600,000 made they stop by their
  // counts, the same on any machine and on any number of cores, a fifth
  // below their memory's bound (at 750,000 two came within 3 MB of it, where
  // what another try gave back to the system meanwhile, touched again, may
  // tip it). A torus all at once took up to 720 bytes a triangle, but its
  // nodes bound it to about two triangles a node.
  static constexpr double kLargeTryShare = 0.6;
  // Up to this many triangles made a try is small, and runs beside others.
  static constexpr int kSmallTry = 100000;
  // Memory one try at a face may take, where the counts above do not bound
  // it: the mesher enters each circle in every cell of its grid the circle
  // covers, and a cone's side joined across the thousands of nodes of its
  // seam took a gigabyte for 150,000 triangles made. Three times what any
  // face of the sample parts took (170 MB). Pages the thread's allocator
  // hands out again count once only, so the counts decide first wherever
  // they can.
  static constexpr size_t kMaxFaceBytes = size_t(512) << 20;
  // Tries that may grow to their bound above at once (TryMemory's turns): on
  // a motor of 35 solids on eight cores, its large tries (each with a turn)
  // one at a time took 830 s one after another, the other cores waiting.
  static constexpr int kTurns = 2;
  // Memory the tries under way in a reading may hold together, on however
  // many cores: the turns' tries at their bound above, and the small ones
  // beside them.
  static constexpr size_t kMaxFileTriesBytes = kTurns * kMaxFaceBytes + (size_t(256) << 20);
  // A try that took more than this gives its memory back to the system once
  // it is done (each thread's allocator would keep it otherwise, and a
  // reading on many cores hold as much again on each).
  static constexpr size_t kSmallTryBytes = size_t(32) << 20;

private:
  const int maxNodes_ = faceNodeLimit();
  const int maxTriangles_;
  const size_t maxBytes_;
  const bool large_;
  bool counted_ = false;  // as a large try under way
  const Message_ProgressRange& outer_;
  TryMemory* tries_;
  TryMemory::Part part_;
  size_t touchedAtStart_;
  std::chrono::steady_clock::time_point nextMemoryCheck_ = readingNow();
  Handle(BRepMesh_DataStructureOfDelaun) structure_;
  int made_ = 0;  // the most triangles the structure was seen to hold
  int lastMade_ = 0;
  bool exceeded_ = false, outOfMemory_ = false, unfillable_ = false;
};

// For tests: throws out of memory (or another failure) where the try asked
// to fail has come.
void failIfAsked();

// Where the face meshed on this thread tells that memory ran out (set while
// the reading's face algorithm runs it).
extern thread_local std::atomic<bool>* faceRanOutHere;

inline void tellRanOut() {
  if (faceRanOutHere != nullptr) faceRanOutHere->store(true);
}

// A face algorithm of the mesher that tells when memory runs out in it. The
// mesher's Perform takes any failure inside it for a face that could not be
// meshed and goes on without the face. Before the face's structure is begun
// and after its triangles are made nothing but allocating can fail there, so
// a face left without triangles at either point ran out of memory too.
template <class Algo>
class MemoryTellingAlgo : public Algo {
public:
  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override {
    stage_ = Stage::NotBegun;
    cellsSized_ = false;
    told([&] {
      Algo::Perform(face, parameters, range);
      return Standard_True;
    });
    // A try stopped (over its budget, or cancelled) may end before it begins
    // its structure: the range then says so already.
    if (stage_ == Stage::Begun || (stage_ == Stage::NotBegun && range.UserBreak())) return;
    TopLoc_Location location;
    if (BRep_Tool::Triangulation(face->GetFace(), location).IsNull()) tellRanOut();
  }

protected:
  Standard_Boolean initDataStructure() override {
    stage_ = Stage::Begun;
    return told([this] { return Algo::initDataStructure(); });
  }
  void generateMesh(const Message_ProgressRange& range) override {
    told([&] {
      failIfAsked();
      Algo::generateMesh(range);
      return Standard_True;
    });
    if (this->getStructure()->ElementsOfDomain().Extent() > 0) stage_ = Stage::Made;
  }
  // The mesher finds a node entered again (within its tolerance) through a
  // grid of cells the tolerance's size, whose table it keys by a cell's row
  // alone: the nodes of one row (a cylinder's circle, a torus's row, a
  // plane's edge along it) fill one entry, and each node entered walked
  // every cell of its row before it (a cylinder of 15,900 boundary nodes
  // took 3 to 8 s, on nothing else). Cells along a row as wide as the
  // boundary's extent over the square root of its nodes keep a row's cells
  // and a cell's nodes both about that few. The node found is the same
  // either way: every node within the tolerance along the row of the one
  // entered is listed in the cell looked in, in the order entered, and the
  // rows are as before.
  Standard_Integer addNodeToStructure(const gp_Pnt2d& point, const Standard_Integer location3d,
                                      const BRepMesh_DegreeOfFreedom movability,
                                      const Standard_Boolean isForceAdd) override {
    if (!cellsSized_) {
      cellsSized_ = true;
      if (this->getStructure()->NbNodes() == 0) sizeNodeCells();
    }
    return Algo::addNodeToStructure(point, location3d, movability, isForceAdd);
  }

private:
  enum class Stage { NotBegun, Begun, Made };
  Stage stage_ = Stage::NotBegun;
  bool cellsSized_ = false;

  // Sizes the cells of the structure's nodes (before any is entered) from
  // the extent of the face's boundary nodes in the structure's parameters.
  void sizeNodeCells() {
    const IMeshData::IFaceHandle& face = this->getDFace();
    constexpr double kFar = std::numeric_limits<double>::max();
    double u0 = kFar, u1 = -kFar, v0 = kFar, v1 = -kFar;
    double nodes = 0;
    for (int w = 0; w < face->WiresNb(); ++w) {
      const IMeshData::IWireHandle& wire = face->GetWire(w);
      for (int e = 0; e < wire->EdgesNb(); ++e) {
        const IMeshData::IPCurveHandle& curve = wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
        for (int k = 0; k < curve->ParametersNb(); ++k) {
          const gp_Pnt2d& p = curve->GetPoint(k);
          u0 = std::min(u0, p.X()), u1 = std::max(u1, p.X());
          v0 = std::min(v0, p.Y()), v1 = std::max(v1, p.Y());
          ++nodes;
        }
      }
    }
    if (!(nodes > 0)) return;
    // The algorithm's parameters are the face's scaled along each, or the
    // face's own: the scale found from two points.
    const gp_Pnt2d a = this->getNodePoint2d(BRepMesh_Vertex(gp_XY(0, 0), 0, BRepMesh_Free));
    const gp_Pnt2d b = this->getNodePoint2d(BRepMesh_Vertex(gp_XY(1, 1), 0, BRepMesh_Free));
    const double scaleU = std::fabs(b.X() - a.X()), scaleV = std::fabs(b.Y() - a.Y());
    if (!(scaleU > 0) || !(scaleV > 0)) return;
    const double side = std::clamp(std::ceil(std::sqrt(nodes)), 1.0, 1024.0);
    double toleranceU = 0, toleranceV = 0;
    this->getStructure()->Data()->GetTolerance(toleranceU, toleranceV);
    // The mesher's own cells: 14 tolerances where the algorithm set them,
    // else 1.05 of the default tolerance. The rows stay as they are: a node
    // within the tolerance across them (which the mesher measures by the
    // tolerance along them) is looked for in the same row as before.
    const bool byDefault = toleranceU == Precision::Confusion() && toleranceV == Precision::Confusion();
    const double own = byDefault ? 1.05 : 14;
    const double cellU = std::max((u1 - u0) / scaleU / side, own * toleranceU), cellV = own * toleranceV;
    if (!(cellU > 0) || !(cellV > 0) || !std::isfinite(cellU) || !std::isfinite(cellV)) return;
    this->getStructure()->Data()->SetCellSize(cellU, cellV);
  }

  template <class Step>
  static Standard_Boolean told(const Step& step) {
    try {
      return step();
    } catch (const Standard_OutOfMemory&) {
      tellRanOut();
      throw;
    } catch (const std::bad_alloc&) {
      tellRanOut();
      throw Standard_OutOfMemory("out of memory meshing a face");
    }
  }
};

// The budget of the face being meshed on this thread.
extern thread_local FaceBudget* currentFaceBudget;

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

// A mesher's face algorithm that shows its structure to the face's budget and
// tells it of running out of memory (which the mesher itself would swallow).
template <class Algo>
class BudgetedAlgo : public MemoryTellingAlgo<Algo> {
protected:
  void generateMesh(const Message_ProgressRange& range) override {
    if (currentFaceBudget != nullptr) currentFaceBudget->Watch(this->getStructure());
    try {
      MemoryTellingAlgo<Algo>::generateMesh(range);
    } catch (const SweepBaseMeshAlgo::BoundaryNotFilled&) {
      if (currentFaceBudget != nullptr) currentFaceBudget->Unfillable();
      throw;
    } catch (const Standard_OutOfMemory&) {
      // MemoryTellingAlgo has turned any std::bad_alloc into this already.
      if (currentFaceBudget != nullptr) currentFaceBudget->RanOutOfMemory();
      throw;
    }
  }
};

}  // namespace step_read
