#pragma once
// The budget of one face's meshing (nodes and triangles made), and the
// mesher's pieces that keep to it and tell when memory runs out.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <type_traits>

#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_DataStructureOfDelaun.hxx>
#include <BRep_Tool.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_Types.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Message_ProgressScope.hxx>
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
// Counts the triangles a try made, and the tries (for tests).
void countTrianglesMade(size_t triangles);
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
    if (!structure_.IsNull()) countTrianglesMade(static_cast<size_t>(std::max(made_, structure_->NbElements())));
    structure_ = structure;
    made_ = 0;
  }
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
  // (a large try: for the turn, and then with the memory the allocators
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
  // Whether the try took the reading's turn, or more memory than a small
  // try: what it took goes back to the system once it is done.
  bool WasLarge() const { return part_.turn || part_.used > kSmallTryBytes; }
  // Gives back the try's part of the reading's memory, and the turn.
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
  // large tries of a motor tens of metres across took 500 to 640 bytes a
  // triangle made where they made more than 400,000 (a torus in rounds on
  // its rows at four times the deflection 514 MB for 800,000, where its
  // memory stopped it; whole tori at the deflection 373 MB for 743,000):
  // at 750,000 made they stop by their counts, the same on any machine and
  // on any number of cores, before their memory does. A torus all at once
  // took up to 720 bytes a triangle, but its nodes bound it to about two
  // triangles a node.
  static constexpr double kLargeTryShare = 0.75;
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
  // Memory the tries under way in a reading may hold together, on however
  // many cores: one try at its bound above, and the small ones beside it.
  static constexpr size_t kMaxFileTriesBytes = kMaxFaceBytes + (size_t(256) << 20);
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

private:
  enum class Stage { NotBegun, Begun, Made };
  Stage stage_ = Stage::NotBegun;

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
