#pragma once
// The budget of one face's meshing (nodes, memory and time), and the
// mesher's pieces that keep to it.
#include <chrono>
#include <cstddef>
#include <new>
#include <type_traits>

#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_DataStructureOfDelaun.hxx>
#include <IMeshData_Types.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Message_ProgressScope.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>

#include "BoundaryFill.h"

namespace step_read {

class SphereRowsSplitter;
class TorusRowsSplitter;

// The nodes one face may hold at most: the default, or lower for tests.
int faceNodeLimit();

// The memory the calling thread has taken from the system so far (the pages
// it first touched, each once): what one face's meshing, which runs on one
// thread, takes, whatever other faces do meanwhile on other threads. Memory
// the thread's allocator hands out again is not counted again, and where the
// system backs memory with huge pages as it is first touched, 2 MB count as
// one page: the bound then holds later, and the time still bounds it.
size_t threadTouchedBytes();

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

}  // namespace step_read
