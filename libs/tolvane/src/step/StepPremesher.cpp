#include "StepPremesher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include <BRepAdaptor_Curve.hxx>
#include <BRepTools.hxx>
#include <Bnd_Box.hxx>
#include <BndLib_Add3dCurve.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>

#include "FaceBudget.h"
#include "tolvane/StepFile.h"
#include "StepMesher.h"

namespace step_read {

StepPremesher::StepPremesher(StepProgress& progress, CoarseFaces& coarse) : progress_(progress), coarse_(coarse) {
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

namespace {

// The solids handed over to be meshed ahead, for tests.
std::atomic<size_t> solidsOffered{0};

}  // namespace

bool StepPremesher::MeshedAfter(const TopoDS_Shape& solid) {
  // By its edges alone, which cost the transfer little to look at (a whole
  // torus's two seams span it); an edge whose curve cannot be bounded is
  // passed over.
  Bnd_Box box;
  for (TopExp_Explorer e(unplaced(solid), TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    if (!BRep_Tool::IsGeometric(edge)) continue;
    try {
      BndLib_Add3dCurve::Add(BRepAdaptor_Curve(edge), 0, box);
    } catch (const Standard_Failure&) {
    }
  }
  return !box.IsVoid() && std::sqrt(box.SquareExtent()) > largeTryExtent() * kLinearDeflection;
}

void StepPremesher::Offer(const TopoDS_Shape& solid) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || threads_.empty() || !offered_.insert(solid.TShape().get()).second) return;
  }
  if (MeshedAfter(solid)) return;
  size_t faces = 0;
  for (TopExp_Explorer f(solid, TopAbs_FACE); f.More(); f.Next()) ++faces;
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return;
  waiting_.push_back({solid, faces});
  solidsOffered.fetch_add(1);
  wake_.notify_one();
}

std::unordered_set<const void*> StepPremesher::Finish() {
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

void StepPremesher::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  stopping_ = true;
  wake_.notify_all();
}

void StepPremesher::join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void StepPremesher::run() {
  // At the reading's own priority: once the transfer is done the reading
  // waits for the step each thread is in (the check of a batch's
  // boundaries cannot be stopped), and a thread set below it kept the
  // reading of a motor waiting 270 s on a busy machine, at 7 % of a core;
  // without privileges its priority cannot be raised again.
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

}  // namespace step_read

size_t takeStepSolidsOfferedAhead() { return step_read::solidsOffered.exchange(0); }
