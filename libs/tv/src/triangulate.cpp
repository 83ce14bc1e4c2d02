// Bowyer-Watson sweep: points sorted along x are inserted one by one into a
// triangulation that starts as one large super-triangle. Triangles whose
// circumcircle holds the new point are removed and their cavity is refilled with
// a fan from the point. A triangle whose circle lies wholly left of the current
// x can never be touched again and is moved out of the working list.

#include "tv/triangulate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tv/Exception.h"

bool sortPointsByX(const Point& a, const Point& b) { return a.x < b.x; }

bool BuildCircumCircle(const Point& p1, const Point& p2, const Point& p3, double& xc, double& yc,
                       double& r) {
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
  const bool level12 = std::fabs(y1 - y2) < 1e-8;
  const bool level23 = std::fabs(y2 - y3) < 1e-8;
  if (level12 && level23) return false;

  double cx, cy;
  if (level12) {
    const double m2 = -(x3 - x2) / (y3 - y2);
    cx = (x1 + x2) / 2;
    cy = m2 * (cx - (x2 + x3) / 2) + (y2 + y3) / 2;
  } else if (level23) {
    const double m1 = -(x2 - x1) / (y2 - y1);
    cx = (x2 + x3) / 2;
    cy = m1 * (cx - (x1 + x2) / 2) + (y1 + y2) / 2;
  } else {
    const double m1 = -(x2 - x1) / (y2 - y1);
    const double m2 = -(x3 - x2) / (y3 - y2);
    const double mx1 = (x1 + x2) / 2, mx2 = (x2 + x3) / 2;
    const double my1 = (y1 + y2) / 2, my2 = (y2 + y3) / 2;
    cx = (m1 * mx1 - m2 * mx2 + my2 - my1) / (m1 - m2);
    cy = m1 * (cx - mx1) + my1;
  }
  const double dx = x2 - cx, dy = y2 - cy;
  xc = cx;
  yc = cy;
  r = std::sqrt(dx * dx + dy * dy);
  return true;
}

namespace {

// True when two input points share x and y: the sweep cannot separate them.
bool hasCoincidentPoints(const std::vector<Point>& points) {
  std::vector<std::pair<double, double>> xy;
  xy.reserve(points.size());
  for (const Point& p : points) xy.emplace_back(p.x, p.y);
  std::sort(xy.begin(), xy.end());
  return std::adjacent_find(xy.begin(), xy.end()) != xy.end();
}

DelaunayTriangle makeTriangle(const std::vector<Point>& points, int p1, int p2, int p3) {
  DelaunayTriangle t;
  t.p1 = p1;
  t.p2 = p2;
  t.p3 = p3;
  const bool built = BuildCircumCircle(points[p1], points[p2], points[p3], t.xc, t.yc, t.r);
  TV_ASSERT(built && "BuildCircumCircle returned 0");
  return t;
}

}  // namespace

int triangulate(std::vector<Point>& points, std::vector<DelaunayTriangle>& triangles, int& count,
                std::vector<DelaunayEdge>* hullEdges) {
  // The extent is taken from point 0 and a single point (or a pile of equal
  // ones) collapses the super-triangle, so such input is refused up front.
  if (points.empty()) {
    count = 0;
    return kTriangulateEmptyInput;
  }
  if (points.size() == 1 || hasCoincidentPoints(points)) {
    count = 0;
    return kTriangulateCoincidentPoints;
  }

  const int n = static_cast<int>(points.size());
  std::sort(points.begin(), points.end(), sortPointsByX);
  triangles.reserve(3 * static_cast<size_t>(n));

  double xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin;
  for (const Point& p : points) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  const double dx = xmax - xmin, dy = ymax - ymin;
  const double dmax = dx > dy ? dx : dy;
  const double xmid = (xmax + xmin) / 2, ymid = (ymax + ymin) / 2;

  points.emplace_back(xmid - 20 * dmax, ymid - dmax, 0.0);
  points.emplace_back(xmid, ymid + 20 * dmax, 0.0);
  points.emplace_back(xmid + 20 * dmax, ymid - dmax, 0.0);
  triangles.push_back(makeTriangle(points, n, n + 1, n + 2));

  const size_t limit = 4 * static_cast<size_t>(n);
  std::vector<DelaunayTriangle> completed;
  std::vector<DelaunayEdge> edges;
  edges.reserve(200);

  for (int i = 0; i < n; ++i) {
    const double xp = points[i].x, yp = points[i].y;
    edges.clear();

    for (size_t j = 0; j < triangles.size();) {
      DelaunayTriangle& t = triangles[j];
      const double ddx = xp - t.xc, ddy = yp - t.yc;
      const bool inside = t.r * t.r > ddx * ddx + ddy * ddy;
      if (xp > t.xc + t.r) {
        t.complete = true;
        completed.push_back(t);
        triangles.erase(triangles.begin() + static_cast<std::ptrdiff_t>(j));
      } else if (inside) {
        edges.push_back({t.p1, t.p2});
        edges.push_back({t.p2, t.p3});
        edges.push_back({t.p3, t.p1});
        triangles.erase(triangles.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }

    // An edge shared by two removed triangles is inside the cavity.
    for (size_t j = 0; j + 1 < edges.size(); ++j) {
      for (size_t k = j + 1; k < edges.size(); ++k) {
        DelaunayEdge& a = edges[j];
        DelaunayEdge& b = edges[k];
        if ((a.p1 == b.p2 && a.p2 == b.p1) || (a.p1 == b.p1 && a.p2 == b.p2)) {
          a.p1 = a.p2 = b.p1 = b.p2 = -1;
        }
      }
    }

    for (const DelaunayEdge& e : edges) {
      if (e.p1 < 0 || e.p2 < 0) continue;
      if (triangles.size() >= limit) {
        count = static_cast<int>(triangles.size());
        return kTriangulateTooManyTriangles;
      }
      triangles.push_back(makeTriangle(points, e.p1, e.p2, i));
    }
  }

  triangles.insert(triangles.end(), completed.begin(), completed.end());

  if (hullEdges) hullEdges->clear();
  size_t kept = 0;
  for (size_t j = 0; j < triangles.size(); ++j) {
    const DelaunayTriangle& t = triangles[j];
    if (t.p1 >= n || t.p2 >= n || t.p3 >= n) {
      if (hullEdges) {
        if (t.p1 < n && t.p2 < n) hullEdges->push_back({t.p1, t.p2});
        if (t.p2 < n && t.p3 < n) hullEdges->push_back({t.p2, t.p3});
        if (t.p3 < n && t.p1 < n) hullEdges->push_back({t.p3, t.p1});
      }
      continue;
    }
    triangles[kept++] = t;
  }
  triangles.resize(kept);
  count = static_cast<int>(triangles.size());
  return kTriangulateOk;
}
