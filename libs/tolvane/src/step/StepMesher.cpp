#include "StepMesher.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <BRepMesh_Context.hxx>
#include <BRepMesh_FaceDiscret.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <IMeshTools_MeshAlgoFactory.hxx>
#include <Standard_OutOfMemory.hxx>

#include "BoundaryFill.h"
#include "BudgetedFaceAlgo.h"
#include "FaceBudget.h"
#include "KernelFaults.h"
#include "StepProgress.h"
#include "tolvane/StepFile.h"

namespace step_read {

namespace {

// The mesher's own algorithms, but planes filled from their boundary and
// curved faces meshed within a budget (free-form faces and those of long
// boundaries on the sweep's base).
class StepMeshAlgoFactory : public IMeshTools_MeshAlgoFactory {
public:
  explicit StepMeshAlgoFactory(CoarseFaces* coarse) : coarse_(coarse) {}

  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    if (type == GeomAbs_Plane && !parameters.InternalVerticesMode)
      return new MemoryTellingAlgo<BRepMesh_DelaunayBaseMeshAlgo>;
    return new BudgetedFaceAlgo(type, coarse_);
  }

private:
  CoarseFaces* coarse_;
};

// The mesher's steps, each begun only with room in memory. The mesher takes
// a failed allocation for a failed step or face and goes on without it, and
// where it fails inside its own clean-up (its check of the faces' boundaries
// builds its search tree there) the program ends: so a step is not begun
// when memory runs short, and a step or face that failed for want of memory
// fails the reading instead.
//
// Between its steps the mesher looks at its progress only around the faces'
// meshing: the steps before and after it (its model of the shape, the
// edges' polylines, the check of the faces' boundaries, and the edges'
// polygons on the faces' triangles, seconds each on a large solid) are
// begun only while the reading goes on, and once it is stopped the mesher
// ends at the next step.
class RoomyMeshContext : public BRepMesh_Context {
public:
  explicit RoomyMeshContext(const Message_ProgressRange& range) : range_(range) {}

  Standard_Boolean BuildModel() override { return step([this] { return BRepMesh_Context::BuildModel(); }); }
  Standard_Boolean DiscretizeEdges() override {
    return step([this] { return BRepMesh_Context::DiscretizeEdges(); });
  }
  // The check of the faces' boundaries, which refines the edges of a face
  // whose boundary crosses itself and tries again, takes memory of its own
  // outside any face's budget: about 1 GB on one core for a motor of 35
  // solids tens of metres across, and on eight cores (eight faces checked at
  // once, and the solids meshed ahead each checked beside them) 6 GB within
  // seconds. So one face is checked at a time, in one reading at a time:
  // its memory stays that of one core whatever the cores, and each face's
  // check, which depends on that face alone, comes out the same.
  // A mesher waiting for its turn there goes on asking whether to stop: one
  // stopped (the reading cancelled, or its solids no longer meshed ahead)
  // ends without waiting for the check under way, which cannot be stopped.
  Standard_Boolean HealModel() override {
    static std::timed_mutex oneAtATime;
    std::unique_lock<std::timed_mutex> guard(oneAtATime, std::defer_lock);
    while (!guard.try_lock_for(std::chrono::milliseconds(20)))
      if (range_.UserBreak()) return Standard_False;
    IMeshTools_Parameters& parameters = ChangeParameters();
    const Standard_Boolean parallel = parameters.InParallel;
    parameters.InParallel = Standard_False;
    try {
      // A fault in the check jumps to the nearest of the kernel's error
      // handlers: this one, inside the lock's scope. Jumping past it to the
      // reading's own handler would leave the lock held, and the next
      // reading waiting for it for ever.
      OCC_CATCH_SIGNALS
      const Standard_Boolean done = step([this] { return BRepMesh_Context::HealModel(); });
      parameters.InParallel = parallel;
      return done;
    } catch (...) {
      parameters.InParallel = parallel;
      throw;
    }
  }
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

  const Message_ProgressRange& range_;

  template <class Step>
  Standard_Boolean step(const Step& run) {
    if (range_.UserBreak()) return Standard_False;
    if (!memoryRoom(kMemoryRoom)) throw Standard_OutOfMemory("no room in memory for the mesher");
    const Standard_Boolean done = run();
    if (!done && !memoryRoom(kMemoryRoom)) throw Standard_OutOfMemory("the mesher ran out of memory");
    return done && !range_.UserBreak();
  }
};

// The triangles the model may hold from one file: a file that needs more is
// refused as too large for the memory, before it is all meshed.
constexpr size_t kMaxFileTriangles = 4000000;
std::atomic<size_t> loweredFileTriangles{0};

// A face's algorithm that tells of running out of memory, which the mesher
// would take for a face that failed and go on without it, and counts the
// face's triangles against the file's bound. Once memory has run out, the
// faces still to come are passed over.
class TellingMeshAlgo : public IMeshTools_MeshAlgo {
public:
  TellingMeshAlgo(const Handle(IMeshTools_MeshAlgo)& algo, std::atomic<bool>& ranOut, CoarseFaces& faces)
      : algo_(algo), ranOut_(ranOut), faces_(faces) {}
  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override {
    if (ranOut_.load()) return;
    faceRanOutHere = &ranOut_;
    try {
      algo_->Perform(face, parameters, range);
    } catch (const Standard_OutOfMemory&) {
      ranOut_.store(true);
    } catch (const std::bad_alloc&) {
      ranOut_.store(true);
    } catch (...) {
      faceRanOutHere = nullptr;
      throw;
    }
    faceRanOutHere = nullptr;
    if (ranOut_.load()) throw Standard_OutOfMemory("out of memory meshing a face");
    // A face stopped half way is meshed again, or not kept.
    if (range.UserBreak()) return;
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face->GetFace(), location);
    const size_t triangles = mesh.IsNull() ? 0 : static_cast<size_t>(mesh->NbTriangles());
    bool over = false;
    {
      std::lock_guard<std::mutex> guard(faces_.lock);
      const void* shape = face->GetFace().TShape().get();
      size_t& counted = faces_.faceTriangles[shape];
      const size_t uses = faces_.Uses(shape);
      faces_.triangles = faces_.triangles - counted * uses + triangles * uses;
      counted = triangles;
      over = faces_.triangles > fileTriangleLimit();
    }
    if (over) {
      ranOut_.store(true);
      throw Standard_OutOfMemory("the file's faces hold more triangles than a reading may");
    }
  }

private:
  Handle(IMeshTools_MeshAlgo) algo_;
  std::atomic<bool>& ranOut_;
  CoarseFaces& faces_;
};

class TellingMeshAlgoFactory : public IMeshTools_MeshAlgoFactory {
public:
  TellingMeshAlgoFactory(const Handle(IMeshTools_MeshAlgoFactory)& factory, std::atomic<bool>& ranOut,
                         CoarseFaces& faces)
      : factory_(factory), ranOut_(ranOut), faces_(faces) {}
  Handle(IMeshTools_MeshAlgo) GetAlgo(const GeomAbs_SurfaceType type,
                                      const IMeshTools_Parameters& parameters) const override {
    const Handle(IMeshTools_MeshAlgo) algo = factory_->GetAlgo(type, parameters);
    if (algo.IsNull()) return algo;
    return new TellingMeshAlgo(algo, ranOut_, faces_);
  }

private:
  Handle(IMeshTools_MeshAlgoFactory) factory_;
  std::atomic<bool>& ranOut_;
  CoarseFaces& faces_;
};

}  // namespace

size_t fileTriangleLimit() {
  const size_t lowered = loweredFileTriangles.load();
  return lowered > 0 ? lowered : kMaxFileTriangles;
}

void meshStepSolids(const TopoDS_Shape& solids, bool parallel, CoarseFaces& coarse,
                    const Message_ProgressRange& range) {
  BRepMesh_IncrementalMesh mesher;
  mesher.SetShape(solids);
  IMeshTools_Parameters& parameters = mesher.ChangeParameters();
  parameters.Deflection = kLinearDeflection;
  parameters.Angle = kAngularDeflection;
  parameters.Relative = Standard_False;
  parameters.InParallel = parallel ? Standard_True : Standard_False;
  Handle(RoomyMeshContext) context = new RoomyMeshContext(range);
  context->SetFaceDiscret(
      new BRepMesh_FaceDiscret(new TellingMeshAlgoFactory(new StepMeshAlgoFactory(&coarse), context->FaceRanOut(), coarse)));
  // A fault outside the mesher's own handlers fails the reading too.
  guardKernelFaults([&] { mesher.Perform(context, range); });
}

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

}  // namespace step_read

void setStepFileTriangleBudget(size_t triangles) { step_read::loweredFileTriangles.store(triangles); }
