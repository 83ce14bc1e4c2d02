#pragma once
// Small meshes as drop-cutter geometry for the tests of the 3-D operations,
// with a brute-force drop over every facet to check toolpaths against, and a
// walk over a move list that yields the tool's straight cutting segments.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "camlib/MachineRegion.h"
#include "camlib/ModelClearance.h"
#include "camlib/Move.h"
#include "RecordingOutput.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "tv/Box.h"
#include "tv/progress.h"

namespace optest {

using Triangle = std::array<Point, 3>;

// The region the operation tests machine: 5 mm all round the 40 x 30 mm
// area at the origin.
inline MachineRegion boxRegion() {
  CPolylinef loop;
  for (const Point& p : {Point(-5, -5, 0), Point(45, -5, 0), Point(45, 35, 0), Point(-5, 35, 0),
                         Point(-5, -5, 0)})
    loop.Add(Pointf(p));
  return MachineRegion({loop});
}

// The closed surface of an axis-aligned block.
inline void addBlock(std::vector<Triangle>& out, Point lo, Point hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& t : f) out.push_back({c[t[0]], c[t[1]], c[t[2]]});
}

// A plate 40 x 30 mm from -12 to -10 with six blocks standing on it, three
// up to -4 and three up to -6: corners at every foot and along the plate.
inline std::vector<Triangle> blocksOnPlate() {
  std::vector<Triangle> model;
  addBlock(model, Point(0, 0, -12), Point(40, 30, -10));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      addBlock(model, Point(4 + 12 * i, 4 + 12 * j, -10), Point(12 + 12 * i, 12 + 12 * j, j ? -6 : -4));
  return model;
}

// A flat square at height z.
inline void addPlate(std::vector<Triangle>& out, double x0, double y0, double x1, double y1,
                     double z) {
  out.push_back({Point(x0, y0, z), Point(x1, y0, z), Point(x1, y1, z)});
  out.push_back({Point(x0, y0, z), Point(x1, y1, z), Point(x0, y1, z)});
}

inline std::shared_ptr<tv::cl_geometry> makeTarget(const std::vector<Triangle>& triangles,
                                                   double tolerance, double toolSize) {
  Box3 box;
  for (const Triangle& t : triangles)
    for (const Point& p : t) box.Extend(p);
  auto geometry = makeClGeometry(box, 1, tolerance, toolSize, true);
  for (const Triangle& t : triangles) geometry->Add(t[0], t[1], t[2], false);
  geometry->Build(std::make_shared<tv::progress>());
  return geometry;
}

// Drops the cutter on one facet: its inside, its three edges and corners.
inline void dropOnFacet(Point& p, const drop_cutter& cutter, const Triangle& t) {
  cutter.DropOnTriangle(p, tv::cl_triangle(t[0], t[1], t[2]), nullptr);
  for (int k = 0; k < 3; ++k) {
    const Point& a = t[k];
    const Point& b = t[(k + 1) % 3];
    if (!a.IsExactlyEqual(b)) cutter.DropOnLine(p, tv::cl_line(a, b, Point(0, 0, 1), 0.001), nullptr);
    cutter.DropOnPoint(p, a, nullptr);
  }
}

// The cutter whose drop height is the lowest tip height at which the tool cuts
// no deeper than `depth` into the model grown by `stockToLeave` (measured
// along the surface normal): the tool grown by stockToLeave - depth, or
// thinned when that is negative (its drop height then the tool's own, and
// `lift`, to add to the drop height, 0).
inline drop_cutter allowanceCutter(const drop_cutter& c, double stockToLeave, double depth,
                                   double& lift) {
  const double o = stockToLeave - depth;
  lift = 0;
  if (o >= 0)
    return drop_cutter(c.GetTopRadius() + o, c.GetRadius() + o, c.GetCornerRadius() + o,
                       c.GetFluteLength(), c.GetShaftRadius() + o, o);
  return thinnedCutter(c, -o);
}

// Height at which the cutter at (x, y) first touches any facet, or `floor`.
inline double bruteDrop(const std::vector<Triangle>& triangles, const drop_cutter& cutter,
                        double x, double y, double floor) {
  Point p(x, y, floor);
  for (const Triangle& t : triangles) dropOnFacet(p, cutter, t);
  return p.z;
}

// Follows the tool through a move list; reports every straight feed segment.
class SegmentWalker : public RecordingOutput {
public:
  std::function<void(const Point& from, const Point& to)> onFeed;
  // With it, the segments of link moves (CLinkMove) go here, not to onFeed.
  std::function<void(const Point& from, const Point& to)> onLink;
  Point at{0, 0, 1e9};
  double retractZ = 1e9;

  void Walk(const MoveList& moves) {
    for (const auto& m : moves) {
      linking = onLink && dynamic_cast<const CLinkMove*>(m.get());
      m->Emit(*this);
    }
    linking = false;
  }
  void Retract() override { at.z = retractZ; }
  void XYRapid(const Point& p) override { at.x = p.x, at.y = p.y; }
  void Rapid(const Point& p) override { at = p; }
  void RapidZ(double z) override { at.z = z; }
  void Plunge(double z) override { Feed(Point(at.x, at.y, z)); }
  void LinearTo(const Point& p) override { Feed(p); }

private:
  void Feed(const Point& p) {
    const auto& to = linking ? onLink : onFeed;
    if (to && at.z < 1e8) to(at, p);
    at = p;
  }
  bool linking = false;
};

// Cancels a progress node at the n-th drop it answers; counts every drop.
class CancellingTarget : public cam::DropCutterTarget {
public:
  CancellingTarget(std::shared_ptr<tv::cl_geometry> inner, std::shared_ptr<tv::progress> node,
                   long cancelAt)
      : inner_(std::move(inner)), node_(std::move(node)), cancelAt_(cancelAt) {}
  bool DropCutter(tv::cl_point& p, const drop_cutter& c, int flag) const override {
    if (++drops == cancelAt_) node_->Cancel();
    return inner_->DropCutter(p, c, flag);
  }
  mutable std::atomic<long> drops{0};

private:
  std::shared_ptr<tv::cl_geometry> inner_;
  std::shared_ptr<tv::progress> node_;
  long cancelAt_;
};

}  // namespace optest
