/*
 * Builds display geometry from points and sizes: solids and a relief's surface as triangles,
 * outlines, wireframes and hatching as polylines. The round shapes share one scheme, in which a
 * basis perpendicular to the axis gives rim directions and each step joins the new rim points to
 * the previous ones. An arrow is two cones, and cones and cylinders close their ends with disks.
 * Results are appended to the caller's vectors, which are never cleared here, so several shapes
 * can be collected in one list; only the axis letters come back as a value.
 */
#include "tolvane/DisplayMeshes.h"

#include <cmath>

#include "tolvane/ReliefModel.h"
#include "tv/Box.h"
#include "tv/Transform.h"
#include "tv/spans.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Two unit vectors perpendicular to the axis a (and to each other). The helper
// w is never parallel to a non-zero a; a zero a throws from MakeUnit.
struct Basis {
  Point u, v;
  Point Dir(double t) const {
    Point d = u * std::cos(t) + v * std::sin(t);
    // Already of unit length but for rounding, as u and v are perpendicular unit vectors.
    d.MakeUnit();
    return d;
  }
};

// The angle t in Dir runs clockwise seen from the tip of a, which the callers' corner order relies
// on. For a = (0, 0, 2), w is (0, 1, 2), v becomes (-1, 0, 0) and u (0, -1, 0), so t = 0 points
// along -y and t = 90 degrees along -x.
Basis perpendicularBasis(const Point& a) {
  Point w = a;
  if (a.x == 0 && a.z == 0)
    w.x += 1;
  else
    w.y += 1;
  Basis b;
  b.v = a.Cross(w);
  b.u = a.Cross(b.v);
  b.u.MakeUnit();
  b.v.MakeUnit();
  return b;
}

}  // namespace

// The shaft takes the first 80 percent of the length and the head, twice as wide, the rest: from z
// = 0 to z = 10 they meet at z = 8. If both points coincide there is no axis, and the basis throws
// before a triangle is added.
void makeArrowMesh(const Point& from, const Point& to, double radius, std::vector<CFace2>& triangles) {
  const Point d = to - from;
  const Point s = from + d * 0.8;
  makeConeMesh(from, s, radius, radius, 60, 0, 360, triangles);
  makeConeMesh(s, to, 2 * radius, 0, 60, 0, 360, triangles);
}

// Angles are in degrees, and segments must be at least 1 because it divides the sweep. The call
// adds 4 * segments triangles whatever the radii: two per segment for the side and one for each
// end.
void makeConeMesh(const Point& p0, const Point& p1, double r0, double r1, int segments,
                  double startAngle, double endAngle, std::vector<CFace2>& triangles) {
  const Basis basis = perpendicularBasis(p0 - p1);
  const double a0 = startAngle * kPi / 180, a1 = endAngle * kPi / 180;
  Point prevT, prevM;
  // One more rim position than segments: the first pass only sets the previous points.
  for (int i = 0; i <= segments; ++i) {
    const double t = a0 + i * (a1 - a0) / segments;
    const Point dir = basis.Dir(t);
    const Point T = p0 + dir * r0;
    const Point M = p1 + dir * r1;
    if (i > 0) {
      // The quad is split from prevT to M, both halves counter-clockwise seen from outside. With
      // r1 = 0 the second half shrinks to the tip but is still appended.
      triangles.emplace_back(prevT, T, M, dir);
      triangles.emplace_back(M, prevM, prevT, dir);
    }
    prevT = T;
    prevM = M;
  }
  makeDiskMesh(p1, p1 - p0, r1, segments, startAngle, endAngle, triangles);
  makeDiskMesh(p0, p0 - p1, r0, segments, startAngle, endAngle, triangles);
}

void makeDiskMesh(const Point& centre, const Point& normal, double radius, int segments,
                  double startAngle, double endAngle, std::vector<CFace2>& triangles) {
  Point n = normal;
  n.MakeUnit();
  const Basis basis = perpendicularBasis(n);
  const double a0 = startAngle * kPi / 180, a1 = endAngle * kPi / 180;
  Point prev;
  for (int i = 0; i <= segments; ++i) {
    const double t = a0 + i * (a1 - a0) / segments;
    const Point P = centre + basis.Dir(t) * radius;
    // P comes before prev because the basis turns clockwise around n; this way the triangle runs
    // counter-clockwise seen from the side n points to.
    if (i > 0) triangles.emplace_back(centre, P, prev, n);
    prev = P;
  }
}

void makeCylinderMesh(const Point& p0, const Point& p1, double radius, int segments,
                      std::vector<CFace2>& triangles) {
  const Basis basis = perpendicularBasis(p0 - p1);
  Point prevA, prevB;
  for (int i = 0; i <= segments; ++i) {
    const double t = i * 2 * kPi / segments;
    const Point dir = basis.Dir(t);
    const Point A = p0 + dir * radius;
    const Point B = p1 + dir * radius;
    if (i > 0) {
      triangles.emplace_back(prevA, A, prevB, dir);
      triangles.emplace_back(A, B, prevB, dir);
    }
    prevA = A;
    prevB = B;
  }
  makeDiskMesh(p1, p1 - p0, radius, segments, 0, 360, triangles);
  makeDiskMesh(p0, p0 - p1, radius, segments, 0, 360, triangles);
}

void makeCubeMesh(const Point& c, double edge, std::vector<CFace2>& triangles) {
  const double h = edge / 2;
  // Corners 0 to 3 go round the bottom, counter-clockwise from above; corner i + 4 lies directly
  // over corner i.
  const Point k[8] = {
      c + Point(-h, -h, -h), c + Point(h, -h, -h), c + Point(h, h, -h), c + Point(-h, h, -h),
      c + Point(-h, -h, h),  c + Point(h, -h, h),  c + Point(h, h, h),  c + Point(-h, h, h),
  };
  struct Face {
    int a, b, c;
    Point n;
  };
  static const Face faces[12] = {
      {0, 1, 2, {0, 0, 1}},  {2, 3, 0, {0, 0, 1}},  {1, 5, 6, {-1, 0, 0}}, {6, 2, 1, {-1, 0, 0}},
      {5, 4, 7, {0, 0, -1}}, {7, 6, 5, {0, 0, -1}}, {4, 0, 3, {1, 0, 0}},  {3, 7, 4, {1, 0, 0}},
      {3, 2, 6, {0, -1, 0}}, {6, 7, 3, {0, -1, 0}}, {4, 5, 1, {0, 1, 0}},  {1, 0, 4, {0, 1, 0}},
  };
  for (const Face& f : faces) triangles.emplace_back(k[f.a], k[f.b], k[f.c], f.n);
}

// The cross joins the middles of opposite sides, not the corners: for (0, 0) and (4, 2) the lines
// run from (2, 0) to (2, 2) and from (0, 1) to (4, 1).
void makeRectangleWithCross(const Point& p0, const Point& p1, std::vector<CPolylinef>& lines) {
  makeRectangleOutline(p0, p1, lines);
  const Point dx(p1.x - p0.x, 0, 0), dy(0, p1.y - p0.y, 0);
  lines.emplace_back(Pointf(p0 + dx / 2), Pointf(p1 - dx / 2));
  lines.emplace_back(Pointf(p0 + dy / 2), Pointf(p1 - dy / 2));
}

// Both side corners take their z from p0, so the outline is flat only if p0 and p1 have the same
// z.
void makeRectangleOutline(const Point& p0, const Point& p1, std::vector<CPolylinef>& lines) {
  const Point dx(p1.x - p0.x, 0, 0), dy(0, p1.y - p0.y, 0);
  lines.emplace_back(Pointf(p0), Pointf(p0 + dx), Pointf(p1), Pointf(p0 + dy), Pointf(p0));
}

void makeRectangleQuad(const Point& p0, const Point& p1, std::vector<CFace2>& triangles) {
  const Point dx(p1.x - p0.x, 0, 0), dy(0, p1.y - p0.y, 0);
  const Point up(0, 0, 1);
  // Both triangles run counter-clockwise from above when p1 - p0 has the same sign in x and y.
  triangles.emplace_back(p0, p0 + dx, p0 + dy, up);
  triangles.emplace_back(p1, p0 + dy, p0 + dx, up);
}

void makeBoxWireframe(const Point& min, const Point& max, std::vector<CPolylinef>& lines) {
  // Read together, xs[i] and ys[i] walk round the rectangle, so consecutive corners share a side.
  const double xs[4] = {min.x, min.x, max.x, max.x};
  const double ys[4] = {min.y, max.y, max.y, min.y};
  Pointf top[4], bottom[4];
  for (int i = 0; i < 4; ++i) {
    top[i] = Pointf(Point(xs[i], ys[i], max.z));
    bottom[i] = Pointf(Point(xs[i], ys[i], min.z));
  }
  lines.emplace_back(top[0], top[1], top[2], top[3], top[0]);
  lines.emplace_back(bottom[0], bottom[1], bottom[2], bottom[3], bottom[0]);
  for (int i = 0; i < 4; ++i) lines.emplace_back(top[i], bottom[i]);
}

void makeHatchLines(const CPolylinef& outline, double spacing, std::vector<CPolylinef>& lines) {
  if (outline.Size() == 0) return;
  CPolylinef closed = outline;
  closed.Close();
  lines.push_back(closed);
  // Written this way round to catch NaN too; the outline alone is then drawn.
  if (!(spacing > 0)) return;

  // Turn the outline counter-clockwise by 45 degrees (the library's positive
  // angle turns clockwise), hatch along the turned x axis, turn the lines back.
  RigidTransform r;
  r.SetRotation(Point(0, 0, 1), -kPi / 4);
  std::vector<CPolyline> turned(1);
  for (const Pointf& p : outline.m_points) turned[0].Add(r.Apply(Point(p)));
  const Box3 bounds = turned[0].GetBounds();
  // Turning about Z keeps heights, so the hatching lies at the height of the outline's first
  // point.
  const double z0 = turned[0].First().z;
  const tv::spans<CPolyline> finder(turned);
  // Lines sit on multiples of the spacing, not at an offset from the outline, so hatches of equal
  // spacing line up across outlines. Bounds from 2.3 to 7.1 with spacing 2 give y = 4 and 6.
  for (double y = spacing * std::ceil(bounds.min.y / spacing); bounds.max.y > y; y += spacing) {
    for (const tv::span& s : finder.GetSpans(y))
      lines.emplace_back(Pointf(r.ApplyInverse(Point(s.start, y, z0))),
                         Pointf(r.ApplyInverse(Point(s.end, y, z0))));
  }
}

void appendGridTriangles(int width, int height, const std::function<Point(int x, int y)>& point,
                         std::vector<CFace2>& triangles) {
  if (width < 2 || height < 2) return;
  // An upper bound: a 3 x 3 grid reserves 18 and adds 8. The cast comes first so that the product
  // is not computed in int.
  triangles.reserve(triangles.size() + static_cast<size_t>(width) * height * 2);
  for (int y = 0; y + 1 < height; ++y) {
    for (int x = 0; x + 1 < width; ++x) {
      // Inner points are requested once for each of the four cells around them, so the callback
      // must give the same answer every time or the cells would not meet.
      const Point p00 = point(x, y), p10 = point(x + 1, y), p11 = point(x + 1, y + 1),
                  p01 = point(x, y + 1);
      // The cross product is passed at its full length, twice the triangle's area.
      triangles.emplace_back(p00, p10, p01, (p10 - p00).Cross(p01 - p00));
      triangles.emplace_back(p11, p01, p10, (p01 - p11).Cross(p10 - p11));
    }
  }
}

// Adds nothing when the relief has no grid.
void buildReliefTriangles(const tvReliefModel& relief, std::vector<CFace2>& triangles) {
  if (!relief.GetGrid()) return;
  appendGridTriangles(relief.GetWidth(), relief.GetHeight(),
                      [&](int x, int y) { return relief.GetPoint(x, y); }, triangles);
}

AxisLetterStrokes makeAxisLetterStrokes(const Point& origin, const Point& xAxis, const Point& yAxis,
                                        const Point& zAxis, Point up, Point right, double h) {
  // Taken by value, so the caller's vectors keep their length. With both at unit length, h is half
  // the height of a letter.
  up.TryMakeUnit();
  right.TryMakeUnit();
  const Point UL = (up - right) * h, UR = (up + right) * h, LL = (up + right) * -h,
              LR = (right - up) * h, DN = up * -h;
  // Letters are centred an eighth of the axis length beyond its end: an axis of length 8 has its
  // letter at 9.
  const Point CX = origin + xAxis * 1.125, CY = origin + yAxis * 1.125, CZ = origin + zAxis * 1.125;
  auto line = [](const Point& a, const Point& b) { return CPolylinef(Pointf(a), Pointf(b)); };
  AxisLetterStrokes s;
  s.x = {line(CX + UL, CX + LR), line(CX + LL, CX + UR)};
  s.y = {line(CY, CY + UL), line(CY, CY + UR), line(CY, CY + DN)};
  s.z = {line(CZ + UL, CZ + UR), line(CZ + UR, CZ + LL), line(CZ + LL, CZ + LR)};
  return s;
}
