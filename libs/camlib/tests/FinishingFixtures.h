#pragma once
// Small models and helpers for the finishing operation tests: drop-cutter
// geometries built from boxes and facets, rectangular regions, and the points
// of a computed move list.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "OpTestModels.h"
#include "RecordingOutput.h"
#include "camlib/MachineRegion.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "tv/Box.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/ThreadPool.h"
#include "tv/progress.h"

namespace finishtest {

using Facet = std::array<Point, 3>;

// The twelve facets of an axis-aligned box.
inline void appendBox(std::vector<Facet>& facets, const Box3& b) {
  const Point p[8] = {Point(b.min.x, b.min.y, b.min.z), Point(b.max.x, b.min.y, b.min.z),
                      Point(b.max.x, b.max.y, b.min.z), Point(b.min.x, b.max.y, b.min.z),
                      Point(b.min.x, b.min.y, b.max.z), Point(b.max.x, b.min.y, b.max.z),
                      Point(b.max.x, b.max.y, b.max.z), Point(b.min.x, b.max.y, b.max.z)};
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& f : q) {
    facets.push_back({p[f[0]], p[f[1]], p[f[2]]});
    facets.push_back({p[f[0]], p[f[2]], p[f[3]]});
  }
}

// A flat square plate at height z (two facets).
inline void appendPlate(std::vector<Facet>& facets, double x0, double y0, double x1, double y1,
                        double z) {
  facets.push_back({Point(x0, y0, z), Point(x1, y0, z), Point(x1, y1, z)});
  facets.push_back({Point(x0, y0, z), Point(x1, y1, z), Point(x0, y1, z)});
}

inline std::shared_ptr<tv::cl_geometry> makeGeometry(const std::vector<Facet>& facets,
                                                     double toolSize = 3.0) {
  Box3 box;
  for (const Facet& f : facets)
    for (const Point& p : f) box.Extend(p);
  auto geometry = makeClGeometry(box, static_cast<int>(facets.size()), 0.001, toolSize, true);
  for (const Facet& f : facets) geometry->Add(f[0], f[1], f[2], false);
  geometry->Build(std::make_shared<tv::progress>());
  return geometry;
}

// The facets as the model of a part (one mesh), each with its own normal.
inline polygon_geometry modelOf(const std::vector<Facet>& facets) {
  std::vector<CFace2> faces;
  for (const Facet& t : facets) {
    Point n = (t[1] - t[0]).Cross(t[2] - t[0]);
    n.TryMakeUnit();
    faces.emplace_back(t[0], t[1], t[2], n);
  }
  polygon_geometry g;
  g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}

inline MachineRegion rectangleRegion(double x0, double y0, double x1, double y1) {
  CPolylinef loop;
  loop.Add(Pointf(Point(x0, y0, 0)));
  loop.Add(Pointf(Point(x1, y0, 0)));
  loop.Add(Pointf(Point(x1, y1, 0)));
  loop.Add(Pointf(Point(x0, y1, 0)));
  loop.Add(Pointf(Point(x0, y0, 0)));
  return MachineRegion(std::vector<CPolylinef>{loop});
}

inline std::shared_ptr<CTool> ballMM(double diameter) {
  return makeBallMillMM(1, diameter, 4 * diameter, diameter, 50, 2);
}
inline std::shared_ptr<CTool> endMillMM(double diameter) {
  return makeEndMillMM(2, diameter, 4 * diameter, diameter, 50, 2);
}

// A target that passes drops on to another and cancels a progress node once
// it has answered `after` drops (each drop or question of where a drop rests),
// as a user pressing Cancel mid-way would. With no cancel (`after` at or
// below 0) the count is kept per thread, so that counting does not make
// threads wait on one shared counter.
class CancellingTarget : public cam::DropCutterTarget {
public:
  CancellingTarget(std::shared_ptr<cam::DropCutterTarget> inner, long after)
      : inner_(std::move(inner)), after_(after) {}
  std::shared_ptr<tv::progress> progress;

  long Drops() const {
    long n = drops_.load();
    for (const Shard& shard : shards_) n += shard.count.load(std::memory_order_relaxed);
    return n;
  }

  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const override {
    Count();
    return inner_->DropCutter(point, cutter, flag);
  }
  bool RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag, double z) const override {
    Count();
    return inner_->RestsAtOrBelow(point, cutter, flag, z);
  }
  bool ChordFollows(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                    double allowance) const override {
    return inner_->ChordFollows(cutter, a, b, floorZ, allowance);
  }
  bool ChordStaysUnder(const drop_cutter& cutter, const Point& a, const Point& b, double allowance,
                       const std::vector<Point>* places) const override {
    return inner_->ChordStaysUnder(cutter, a, b, allowance, places);
  }
  bool ChordHeld(const drop_cutter& cutter, const Point& a, const Point& b, double floorZ,
                 double allowance) const override {
    return inner_->ChordHeld(cutter, a, b, floorZ, allowance);
  }
  bool TellsChordHeld() const override { return inner_->TellsChordHeld(); }
  double HighestOver(double minX, double minY, double maxX, double maxY) const override {
    return inner_->HighestOver(minX, minY, maxX, maxY);
  }
  bool NoneAboveBesideEnds(const Point& a, const Point& b, double reach, double z) const override {
    return inner_->NoneAboveBesideEnds(a, b, reach, z);
  }

private:
  struct alignas(64) Shard {
    std::atomic<long> count{0};
  };
  static constexpr size_t kShards = 64;

  void Count() const {
    if (after_ > 0) {
      if (drops_.fetch_add(1) + 1 == after_ && progress) progress->Cancel();
      return;
    }
    static std::atomic<size_t> threads{0};
    thread_local const size_t shard = threads.fetch_add(1) % kShards;
    shards_[shard].count.fetch_add(1, std::memory_order_relaxed);
  }

  std::shared_ptr<cam::DropCutterTarget> inner_;
  long after_;
  mutable std::atomic<long> drops_{0};
  mutable std::array<Shard, kShards> shards_;
};

// Every feed point of the moves, in order.
inline std::vector<Point> cutPoints(const MoveList& moves) {
  RecordingOutput out;
  for (const auto& m : moves) m->Emit(out);
  return out.linearPoints;
}

// The feed chains of the moves: one polyline per CMultiLinearMove.
inline std::vector<CPolyline> cutChains(const MoveList& moves) {
  std::vector<CPolyline> chains;
  for (const auto& m : moves)
    if (auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(m)) chains.emplace_back(multi->GetPoints());
  return chains;
}

// A target that calls Note() before it answers each question of where a
// drop rests, for tests that watch an operation as it runs.
class NotingTarget : public CancellingTarget {
public:
  using CancellingTarget::CancellingTarget;
  bool DropCutter(tv::cl_point& p, const drop_cutter& c, int flag) const override {
    Note();
    return CancellingTarget::DropCutter(p, c, flag);
  }
  bool RestsAtOrBelow(const tv::cl_point& p, const drop_cutter& c, int flag, double z) const override {
    Note();
    return CancellingTarget::RestsAtOrBelow(p, c, flag, z);
  }

protected:
  virtual void Note() const = 0;
};

// Notes the whole bar at every question put to the model while `noting` says
// so, cancelling nothing: how steadily an operation moves its bar.
class BarNotingTarget : public NotingTarget {
public:
  BarNotingTarget(std::shared_ptr<cam::DropCutterTarget> inner, std::shared_ptr<tv::progress> node,
                  std::function<bool(tv::progress&)> noting)
      : NotingTarget(std::move(inner), -1), noting_(std::move(noting)) {
    progress = std::move(node);
  }

  // The most questions put in a row while the bar stood still, and how many
  // were noted.
  std::pair<long, long> LongestStand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    long longest = 0, run = 0;
    for (std::size_t k = 0; k < bars_.size(); ++k) {
      run = k > 0 && bars_[k] == bars_[k - 1] ? run + 1 : 1;
      longest = std::max(longest, run);
    }
    return {longest, static_cast<long>(bars_.size())};
  }

private:
  void Note() const override {
    if (!noting_(*progress)) return;
    const double bar = progress->GetFraction();
    std::lock_guard<std::mutex> lock(mutex_);
    bars_.push_back(bar);
  }
  std::function<bool(tv::progress&)> noting_;
  mutable std::mutex mutex_;
  mutable std::vector<double> bars_;
};

// How an operation's bar moved: whether it calculated, where its bar ended,
// the most questions put to the model in a row while the bar stood still, and
// how many were noted.
struct BarStand {
  bool calculated = false;
  double end = 0;
  long longest = 0, noted = 0;

  // Calculated, the bar at its end, over a thousand questions noted and the
  // longest stand under the given share of them.
  bool SteadyWithin(long share) const {
    return calculated && std::fabs(end - 1.0) < 1e-9 && noted > 1000 && longest < noted / share;
  }
};

// Calculates `op` (a 3 mm ball at 0.01 mm) over six blocks on a plate,
// noting its bar while `noting` says so. On one worker: with several, how
// many questions one asks while another has yet to move the bar is the
// scheduler's to say, not the operation's.
template <class Op>
BarStand barStandOverBlocks(Op& op, std::function<bool(tv::progress&)> noting) {
  const tv::ThreadPool::FixedWorkerCount oneWorker(1);
  const auto geometry = optest::makeTarget(optest::blocksOnPlate(), 0.01, 6.0);
  op.SetTool(makeBallMillMM(2, 3.0, 12.0, 3.0, 50.0, 2));
  op.SetTolerance(Dimension(1, 0.01));
  auto node = std::make_shared<tv::progress>();
  auto target = std::make_shared<BarNotingTarget>(geometry, node, std::move(noting));
  MachineRegion region = optest::boxRegion();
  BarStand stand;
  stand.calculated = op.Calculate(target, std::make_shared<tv::cl_net>(0.001),
                                  Box3(Point(0, 0, -12), Point(40, 30, 0)), &region, Point(0, 0, 0), node);
  stand.end = node->GetFraction();
  const std::pair<long, long> run = target->LongestStand();
  stand.longest = run.first;
  stand.noted = run.second;
  return stand;
}

}  // namespace finishtest
