// Point-count changes of the polylines: Douglas-Peucker simplification (over an
// explicit stack, so long toolpaths never deepen the call stack), the linear
// pre-pass for very long polylines, densification, smoothing and the pruning of
// duplicate polylines.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <numeric>
#include <utility>
#include <vector>

#include "DouglasPeucker.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/PolylineNear.h"
#include "tv/progress.h"

namespace {

// Above this many points a linear pre-pass thins dense runs first.
constexpr size_t kPrePassThreshold = 100000;
// Distances to the chord of a range: to its start when the range is a loop
// (its ends equal within 1e-5) or the chord has no length, otherwise to the
// segment, projected with clamping as Point::ProjectOntoSegment does it, with
// the direction and squared length taken once.
class Chord {
public:
  Chord(const Point& s, const Point& e)
      : s_(s), dir_(e - s), len2_(dir_.Dot(dir_)), toStart_(s == e || len2_ == 0) {}

  double Distance(const Point& p) const {
    if (toStart_) return p.Distance(s_);
    double t = (p - s_).Dot(dir_) / len2_;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return p.Distance(s_ + dir_ * t);
  }

private:
  Point s_, dir_;
  double len2_;
  bool toStart_;
};

// Distances of float points to the chord of a range, in double precision: to
// its start (in float) when the ends, widened, are equal within 1e-5,
// otherwise to the segment.
class FloatChord {
public:
  FloatChord(const Pointf& s, const Pointf& e) : sf_(s), s_(s), e_(e), loop_(s_ == e_) {}

  double Distance(const Pointf& p) const {
    return loop_ ? p.Distance(sf_) : s_.ClosestPointOnSegment(e_, Point(p));
  }

private:
  Pointf sf_;
  Point s_, e_;
  bool loop_;
};

}  // namespace

// ---------------------------------------------------------------------------
// CPolyline::Simplify and friends

int CPolyline::Simplify(double tolerance) {
  return Simplify(tolerance, std::make_shared<tv::progress>());
}

int CPolyline::Simplify(double tolerance, const std::shared_ptr<tv::progress>& progress) {
  const int removed = SimplifyWithProgress(tolerance, progress);
  progress->MarkComplete();
  return removed;
}

int CPolyline::SimplifyWithProgress(double tolerance,
                                    const std::shared_ptr<tv::progress>& progress,
                                    SimplifyWork* work) {
  if (m_points.size() < 3) return 0;
  progress->Reset(Size());

  int prePassCount = 0;
  if (m_points.size() > kPrePassThreshold) {
    prePassCount = PreSimplify(tolerance / 2, progress->NewKillFlag());
    if (progress->IsCancelled()) return prePassCount;
  }

  // Exact consecutive duplicates go first; they are not counted.
  m_points.erase(std::unique(m_points.begin(), m_points.end(),
                             [](const Point& a, const Point& b) { return a.IsExactlyEqual(b); }),
                 m_points.end());

  const uint64_t n = m_points.size();
  std::vector<bool> removed(n, false);
  uint64_t flagged = 0;
  if (!tv::detail::markDouglasPeucker<Chord>(
          n, [this](uint64_t i) -> const Point& { return m_points[i]; }, tolerance, 0,
          [&progress] { return progress->IsCancelled(); }, removed, flagged, work))
    return 0;

  if (flagged > 0) tv::detail::eraseFlagged(m_points, removed);
  return prePassCount + static_cast<int>(flagged);
}

int CPolyline::PreSimplify(double tolerance, const std::shared_ptr<tv::kill_flag_t>& kill) {
  const size_t n = m_points.size();
  if (n <= 2) return 0;
  const double tolerance2 = tolerance * tolerance;
  std::vector<bool> removed(n, false);
  int flagged = 0;

  size_t i = 0;
  while (i < n - 3) {
    if (kill && kill->Poll()) return 0;
    size_t k = i + 2;
    while (k < n &&
           distanceSquaredToSegment3d(m_points[i], m_points[i + 1], m_points[k]) < tolerance2)
      ++k;
    const size_t m = k - 1;
    if (m >= i + 2) {
      for (size_t j = i + 1; j < m; ++j) removed[j] = true;
      flagged += static_cast<int>(m - i - 1);
      i = m + 1;
    } else {
      i = i + 1;
    }
  }

  if (flagged == 0) return 0;
  std::vector<Point> kept;
  kept.reserve(n - static_cast<size_t>(flagged));
  for (size_t j = 0; j < n; ++j)
    if (!removed[j]) kept.push_back(m_points[j]);
  m_points.swap(kept);
  return flagged;
}

int CPolyline::SimplifyInChunks(double tolerance, const std::shared_ptr<tv::progress>& progress,
                                int chunk) {
  const int64_t n = Size();
  int64_t size = chunk;
  if (size <= 0) size = std::max<int64_t>(n, 1);
  int64_t count = static_cast<int64_t>(std::ceil(static_cast<double>(n) / static_cast<double>(size)));
  if (size * count < n) ++count;
  progress->Split(static_cast<int>(count));

  CPolyline accumulated;
  accumulated.m_points.reserve(m_points.size());
  for (int64_t i = 0; i < count && !progress->IsCancelled(); ++i) {
    const int64_t begin = i * size;
    const int64_t end = std::min((i + 1) * size, n);
    if (begin >= end) break;
    CPolyline part;
    part.m_points.assign(m_points.begin() + begin, m_points.begin() + end);
    const std::shared_ptr<tv::progress> child = progress->Child(static_cast<int>(i));
    part.SimplifyWithProgress(tolerance, child);
    accumulated.Append(part);
    child->MarkComplete();
  }

  if (!progress->IsCancelled()) m_points.swap(accumulated.m_points);
  progress->MarkComplete();
  return static_cast<int>(n - Size());
}

// ---------------------------------------------------------------------------
// Float polylines: Douglas-Peucker over a linked list

int douglasPeuckerList(std::list<Pointf>& points, std::list<Pointf>::iterator first,
                       std::list<Pointf>::iterator last, double tolerance, SimplifyWork* work) {
  return tv::detail::douglasPeuckerListRange<FloatChord>(points, first, last, tolerance, 0, work);
}

int CPolylinef::Simplify(double tolerance) {
  if (m_points.size() < 3) return 0;
  return tv::detail::douglasPeuckerVector<FloatChord>(m_points, tolerance, 0, nullptr);
}

int CPolylinef::Simplify(double tolerance, uint64_t classicAllowance) {
  if (m_points.size() < 3) return 0;
  return tv::detail::douglasPeuckerVector<FloatChord>(m_points, tolerance, 0, nullptr, classicAllowance);
}

// ---------------------------------------------------------------------------
// Densification

namespace {

// Inserts evenly spaced points so that no segment is longer than step.
template <class P>
void densifyPoints(std::vector<P>& points, double step, bool closed) {
  // A step of 0 or less (or NaN) would ask for endless points.
  if (!(step > 0)) return;
  const size_t n = points.size();
  std::vector<P> result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const P& a = points[i];
    result.push_back(a);
    if (i + 1 < n || closed) {
      const P& b = points[(i + 1) % n];
      const double length = a.Distance(b);
      if (length > 0) {
        const int m = static_cast<int>(std::ceil(length / step));
        for (int j = 1; j < m; ++j) {
          const double f = static_cast<double>(j) / m;
          result.push_back(a * (1 - f) + b * f);
        }
      }
    }
  }
  points.swap(result);
}

}  // namespace

void CPolyline::Densify(double step, bool closed) { densifyPoints(m_points, step, closed); }

void CPolylinef::Densify(double step, bool closed) { densifyPoints(m_points, step, closed); }

// ---------------------------------------------------------------------------
// Smoothing

bool CPolyline::Smooth(double minMove, double maxDrift, double keepFraction, int passes) {
  const size_t n = m_points.size();
  if (n < 3) return true;
  const std::vector<Point> start = m_points;
  std::vector<double> ratio(n, 0.0);
  std::vector<Point> candidate(n);
  std::vector<bool> frozen(n);

  for (int pass = 0; pass < passes; ++pass) {
    candidate.front() = m_points.front();
    candidate.back() = m_points.back();
    std::fill(frozen.begin(), frozen.end(), false);

    for (size_t j = 1; j + 1 < n; ++j) {
      const Point& p = m_points[j];
      const Point a(m_points[j - 1].x, m_points[j - 1].y, 0.0);
      const Point b(m_points[j + 1].x, m_points[j + 1].y, 0.0);
      const double la = p.DistanceXY(a);
      const double lb = p.DistanceXY(b);
      const double chord = a.DistanceXY(b);
      if (la + lb == 0 || chord == 0) {
        // No chord point or no relative movement: this vertex and its
        // neighbours stay where they are this pass.
        frozen[j - 1] = frozen[j] = frozen[j + 1] = true;
        ratio[j] = 0;
        candidate[j] = p;
        continue;
      }
      const double h = (la + lb) / 2;
      const Point mid = (b * (la / h) + a * (lb / h)) / 2;
      Point target = mid + (p - mid) * keepFraction;
      target.z = p.z;
      candidate[j] = p.Distance(target) < minMove ? p : target;
      ratio[j] = target.DistanceXY(p) / chord;
    }

    double moved = 0;
    for (size_t j = 1; j + 1 < n; ++j) {
      if (frozen[j]) continue;
      const double left = j - 1 == 0 ? 0.0 : ratio[j - 1];
      const double right = j + 1 == n - 1 ? 0.0 : ratio[j + 1];
      if (ratio[j] > left && ratio[j] > right && candidate[j].DistanceXY(start[j]) < maxDrift) {
        moved += candidate[j].Distance(m_points[j]);
        m_points[j] = candidate[j];
      }
    }
    if (moved < minMove / 10000) break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Duplicate pruning

namespace {

template <class Polyline>
void pruneDuplicates(std::vector<Polyline>& list, double tolerance, bool xy) {
  // Sort by the minimum x of each bounding box, computing every box once.
  std::vector<Box3> boxes;
  boxes.reserve(list.size());
  for (const Polyline& p : list) boxes.push_back(p.GetBounds());
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return boxes[a].GetMin().x < boxes[b].GetMin().x;
  });
  {
    std::vector<Polyline> sorted;
    std::vector<Box3> sortedBoxes;
    sorted.reserve(list.size());
    sortedBoxes.reserve(list.size());
    for (size_t i : order) {
      sorted.push_back(std::move(list[i]));
      sortedBoxes.push_back(boxes[i]);
    }
    list.swap(sorted);
    boxes.swap(sortedBoxes);
  }

  auto cornerDistance = [xy](const Point& a, const Point& b) {
    return xy ? a.DistanceXY(b) : a.Distance(b);
  };

  int cleared = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].Size() == 0) continue;
    const Point kMin = boxes[k].GetMin();
    const Point kMax = boxes[k].GetMax();
    for (size_t m = k + 1; m < list.size(); ++m) {
      if (list[m].Size() == 0) continue;
      const Point mMin = boxes[m].GetMin();
      const Point mMax = boxes[m].GetMax();
      if (std::fabs(mMin.x - kMin.x) > 2 * tolerance) break;
      if (cornerDistance(kMin, mMin) > tolerance || cornerDistance(kMax, mMax) > tolerance)
        continue;
      // Every later copy goes, however many times the piece was drawn.
      if (xy ? withinDistanceXY(list[m], list[k], tolerance)
             : withinDistance(list[m], list[k], tolerance)) {
        list[m].Clear();
        ++cleared;
      }
    }
  }

  if (cleared > 0) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Polyline& p) { return p.Size() == 0; }),
               list.end());
  }
}

}  // namespace

void pruneDuplicatePolylines(std::vector<CPolyline>& list, double tolerance, bool xy) {
  pruneDuplicates(list, tolerance, xy);
}

void pruneDuplicatePolylines(std::vector<CPolyline>& list, double tolerance) {
  pruneDuplicates(list, tolerance, true);
}

void pruneDuplicatePolylinesf(std::vector<CPolylinef>& list, double tolerance, bool xy) {
  pruneDuplicates(list, tolerance, xy);
}

void pruneDuplicatePolylinesf(std::vector<CPolylinef>& list, double tolerance) {
  pruneDuplicates(list, tolerance, true);
}
