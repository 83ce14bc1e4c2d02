#include "camlib/WithoutTabs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camlib/ModelClearance.h"
#include "camlib/clGeometry.h"

bool WithoutTabs::DropCutter(tv::cl_point& point, const drop_cutter& cutter, int) const {
  return target_->DropCutter(point, cutter, 1);
}

bool WithoutTabs::RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int, double z) const {
  return target_->RestsAtOrBelow(point, cutter, 1, z);
}

double WithoutTabs::HighestOver(double minX, double minY, double maxX, double maxY) const {
  return target_->HighestOver(minX, minY, maxX, maxY);
}

std::vector<Box3> holdingTabBoxes(const cam::DropCutterTarget& target) {
  std::vector<Box3> boxes;
  const auto* geometry = dynamic_cast<const tv::cl_geometry*>(&target);
  if (!geometry) return boxes;
  for (const tv::cl_triangle& t : geometry->GetTriangles())
    if (t.IsMarked()) {
      Box3 box(Point(t.low_), Point(t.mid_));
      box.Extend(Point(t.high_));
      boxes.push_back(box);
    }
  return boxes;
}

namespace {

// A point of the path or a sample along one of its moves, with the height a
// tab holds the cutter at there (its own height where no tab does).
struct TabSample {
  Point at;
  double held;
  bool vertex;
  bool Raised() const { return held > at.z; }
};

}  // namespace

void riseOverTabs(CPolyline& path, const cam::DropCutterTarget& target, const std::vector<Box3>& tabs,
                  const drop_cutter& cutter, double floorZ, double tolerance, double sampleStep) {
  if (tabs.empty() || path.Size() == 0) return;
  const double reach = cutter.GetMaxRadius() + tolerance;
  // Whether the XY box of a and b, grown by the cutter's reach, meets a tab.
  const auto nearTab = [&](const Point& a, const Point& b) {
    Box3 box(a, b);
    box.InflateXY(reach);
    return std::any_of(tabs.begin(), tabs.end(), [&](const Box3& tab) { return box.OverlapsXY(tab); });
  };
  // Within a tab's reach (its extent widened by the cutter's) the path is
  // held where the cutter rests over q with the tabs and the part together,
  // whichever holds it there: a crossing is decided by the tab's extent, not
  // by which of the two stands higher at one sample, so no sample of it drops
  // back into a tab because the part also stands above it. Where the cutter
  // thinned by half the tolerance (as the path is kept clear of the part)
  // stays at or below q, q keeps its height. Away from the tabs, q's own
  // height.
  const drop_cutter thinned = thinnedCutter(cutter, tolerance / 2);
  const auto held = [&](const Point& q) {
    if (!nearTab(q, q)) return q.z;
    const tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z));
    const double z = std::max(q.z, static_cast<double>(p.z));
    if (target.RestsAtOrBelow(p, thinned, 0, z)) return q.z;
    tv::cl_point rest = p;
    target.DropCutter(rest, cutter, 0);
    return std::max(q.z, static_cast<double>(rest.z));
  };
  std::vector<TabSample> samples;
  bool near = false;
  for (int i = 0; i < path.Size(); ++i) {
    const Point a = path[i];
    samples.push_back({a, held(a), true});
    if (i + 1 == path.Size()) {
      near = near || nearTab(a, a);
      break;
    }
    const Point b = path[i + 1];
    if (!nearTab(a, b)) continue;
    near = true;
    if (!(sampleStep > 0)) continue;
    const int n = static_cast<int>(std::min(1e6, std::ceil(a.DistanceXY(b) / sampleStep)));
    for (int k = 1; k < n; ++k) {
      const Point q = a + (b - a) * (static_cast<double>(k) / n);
      samples.push_back({q, held(q), false});
    }
  }
  // A path out of every tab's reach stays as it is.
  if (!near) return;
  // The path's own points, at the held heights where raised, with straight
  // climbs at the last sample that keeps its own height and straight descents
  // at the first one again.
  CPolyline out;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const TabSample& s = samples[i];
    if (i > 0) {
      const TabSample& prev = samples[i - 1];
      // Straight up from the lower end only: where the raised height lies
      // below the neighbour's own, going straight down to it beside the
      // neighbour would take the cutter into the part.
      if (!prev.Raised() && s.Raised()) {
        if (!prev.vertex) out.Add(prev.at);
        if (s.held > prev.at.z) out.Add(Point(prev.at.x, prev.at.y, s.held));
      } else if (prev.Raised() && !s.Raised()) {
        if (prev.held > s.at.z) out.Add(Point(s.at.x, s.at.y, prev.held));
        if (!s.vertex) out.Add(s.at);
      }
    }
    if (s.vertex) out.Add(Point(s.at.x, s.at.y, s.held));
  }
  path = out;
  keepPathAboveModel(path, target, cutter, floorZ, std::numeric_limits<double>::max(), tolerance, sampleStep, 0);
}
