#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <TopoDS_Shape.hxx>

#include "StepCommon.h"
#include "StepProgress.h"

namespace step_read {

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
  StepPremesher(StepProgress& progress, CoarseFaces& coarse);
  ~StepPremesher() {
    stop();
    join();
  }
  StepPremesher(const StepPremesher&) = delete;
  StepPremesher& operator=(const StepPremesher&) = delete;

  // A solid the transfer has finished.
  void Offer(const TopoDS_Shape& solid);

  // Whether a solid is left to be meshed after the transfer, on every core:
  // one whose edges span more than largeTryExtent() times the deflection,
  // whose faces may be large tries. Meshed ahead on one thread, such a
  // solid's steps that cannot be stopped (the check of its faces'
  // boundaries, 12 to 25 s of a core for a batch of a motor's solids tens
  // of metres across) held the reading up once the transfer was done, and
  // were then thrown away and made again. Decides where a solid is meshed,
  // never its triangles.
  static bool MeshedAfter(const TopoDS_Shape& solid);

  // Stops the meshing, and gives the solids meshed whole (by their shared
  // definition); rethrows what the meshing threw (running out of memory).
  std::unordered_set<const void*> Finish();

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

  void stop();
  void join();

  void run();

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

}  // namespace step_read
