#pragma once
// Small models and helpers for the finishing operation tests: drop-cutter
// geometries built from boxes and facets, rectangular regions, and the points
// of a computed move list.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "RecordingOutput.h"
#include "camlib/MachineRegion.h"
#include "camlib/Move.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "tv/Box.h"
#include "tv/IndexedPolygonObject.h"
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

}  // namespace finishtest
