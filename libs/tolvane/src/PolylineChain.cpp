#include "tolvane/PolylineChain.h"

#include <algorithm>
#include <cmath>

#include "tv/Box.h"

namespace {

bool isFinite(const CPolyline& polyline) {
  for (const Point& p : polyline.m_points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

void dropNonFinite(std::vector<CPolyline>& list) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CPolyline& p) { return !isFinite(p); }),
             list.end());
}

void removeEmpty(std::vector<CPolyline>& list) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CPolyline& p) { return p.Size() == 0; }),
             list.end());
}

// Tries to join q onto one end of p; q is emptied when it was joined.
bool joinPiece(CPolyline& p, CPolyline& q, double tol2) {
  if (p.Last().DistanceSquaredXY(q.First()) < tol2) {
  } else if (p.Last().DistanceSquaredXY(q.Last()) < tol2) {
    q.Reverse();
  } else if (p.First().DistanceSquaredXY(q.First()) < tol2) {
    p.Reverse();
  } else if (p.First().DistanceSquaredXY(q.Last()) < tol2) {
    p.Reverse();
    q.Reverse();
  } else {
    return false;
  }
  p.Append(q);
  q.Clear();
  return true;
}

}  // namespace

void chainPolylines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed,
                    double tolerance) {
  // Non-finite coordinates would break the ordering of the duplicate pruning.
  dropNonFinite(open);
  dropNonFinite(closed);
  pruneDuplicatePolylines(closed, tolerance, true);
  pruneDuplicatePolylines(open, tolerance, true);

  const double tol2 = tolerance * tolerance;
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < open.size(); ++i) {
      if (open[i].Size() == 0) continue;
      {
        CPolyline& p = open[i];
        if (p.First() == p.Last()) {
          closed.push_back(p);
          p.Clear();
          changed = true;
          continue;
        }
        if (p.Size() > 2 && p.First().DistanceSquaredXY(p.Last()) < tol2) {
          p.Close();
          closed.push_back(p);
          p.Clear();
          changed = true;
          continue;
        }
      }
      for (size_t j = 0; j < open.size(); ++j) {
        if (j == i || open[j].Size() == 0) continue;
        // Indexing each time: closed.push_back above never touches `open`, and
        // joining only changes the two entries.
        if (joinPiece(open[i], open[j], tol2)) changed = true;
      }
    }
  }

  removeEmpty(open);
  pruneDuplicatePolylines(closed, tolerance, true);
  pruneDuplicatePolylines(open, tolerance, true);
  for (CPolyline& p : closed) p.Simplify(tolerance / 5);
  for (CPolyline& p : open) p.Simplify(tolerance / 5);
}

bool fitCircle(const CPolyline& polyline, double tolerance, Point2d& centre, double& radius) {
  if (polyline.Size() < 6) return false;
  const Box3 bounds = polyline.GetBounds();
  const Point2d c0((bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2);
  const double step = tolerance * 0.25;
  const Point size = bounds.GetSize();
  if (!(std::fabs(size.x - size.y) <= 10 * step)) return false;

  const double count = polyline.Size();
  const auto meanRadius = [&](const Point2d& c) {
    double sum = 0;
    for (const Point& p : polyline.m_points) sum += c.Distance(p);
    return sum / count;
  };
  const auto meanError = [&](const Point2d& c, double r) {
    double sum = 0;
    for (const Point& p : polyline.m_points) sum += std::fabs(c.Distance(p) - r);
    return sum / count;
  };

  Point2d best = c0;
  double bestRadius = meanRadius(c0);
  double bestError = meanError(c0, bestRadius);
  for (int i = -10; i < 10; ++i) {
    for (int j = -10; j < 10; ++j) {
      const Point2d c(c0.x + step * j, c0.y + step * i);
      const double r = meanRadius(c);
      const double e = meanError(c, r);
      if (e < bestError) {
        best = c;
        bestRadius = r;
        bestError = e;
      }
    }
  }
  if (!(bestError <= tolerance)) return false;
  centre = best;
  radius = bestRadius;
  return true;
}
