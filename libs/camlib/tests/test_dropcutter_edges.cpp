// Edges in the drop-cutter set: nearly vertical edges (cliff corners of a
// relief, drafted corners of a mesh), gently rising ridges, short steep edges
// of a mesh, and the cutters that meet them (flat, ball, bull nose, V with and
// without a tip, tapered ball). Heights from the set are checked against a
// drop worked out independently over the model's own triangles: each edge
// searched along its length for the highest contact, each corner directly.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "camlib/HeightmapGeometry.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tool.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

constexpr double kLow = -1e6;
constexpr double kTolerance = 0.025;
constexpr double kDegree = 3.14159265358979323846 / 180;

using Facet = std::array<Point, 3>;

struct NamedCutter {
  std::string name;
  drop_cutter cutter;
};

// The shapes a setup offers, 6 mm across (the V 6 mm wide at its shank, 30
// degrees to its axis, with the tool library's 0.025 mm tip or a true point).
std::vector<NamedCutter> everyShape() {
  return {
      {"flat 6", makeEndMillMM(1, 6, 20, 6, 50, 2)->MakeCutter(1, 0)},
      {"ball 6", makeBallMillMM(2, 6, 20, 6, 50, 2)->MakeCutter(1, 0)},
      {"bull 6 R1", drop_cutter(3, 3, 1, 20, 3, 0)},
      {"V 30 tip 0.025", makeToolFromDescription(6, 30, 3, 0, 10000)->MakeCutter(1, 0)},
      {"V 30 pointed", drop_cutter(3, 0, 0, 3 / std::tan(30 * kDegree), 3, 0)},
      {"tapered ball tip 0.025", makeToolFromDescription(6, 30, 4, 1, 10000)->MakeCutter(1, 0)},
  };
}

// Height of the cutter's surface above its tip at distance d from its axis;
// NaN beyond the cutter.
double profile(const drop_cutter& c, double d) {
  const double flat = c.GetFlatRadius(), corner = c.GetCornerRadius();
  const double tR = c.GetTangentRadius(), top = c.GetTopRadius();
  if (d <= flat) return 0;
  if (d <= tR) return corner - std::sqrt(std::max(0.0, corner * corner - (d - flat) * (d - flat)));
  // The rim at the top of tapered flutes belongs to the flank.
  if (c.IsTapered() && d <= top) return c.GetTangentHeight() + c.GetFlankHeight() * (d - tR) / (top - tR);
  if (c.GetShaftRadius() > std::max(top, tR) && d <= c.GetShaftRadius()) return c.GetFluteLength();
  return std::numeric_limits<double>::quiet_NaN();
}

// Tip height at which the cutter standing at (x, y) touches q; kLow out of reach.
double touch(const drop_cutter& c, double x, double y, const Point& q) {
  const double h = profile(c, std::hypot(q.x - x, q.y - y));
  return std::isnan(h) ? kLow : q.z + c.GetRadialOffset() - h;
}

// The part [t0, t1] of [0, 1] where p + t (q - p) lies within rho of (x, y)
// seen from above; false when none.
bool withinReach(double x, double y, const Point& p, const Point& q, double rho, double& t0,
                 double& t1) {
  const double ax = p.x - x, ay = p.y - y, dx = q.x - p.x, dy = q.y - p.y;
  const double A = dx * dx + dy * dy, B = 2 * (ax * dx + ay * dy), C = ax * ax + ay * ay - rho * rho;
  if (A == 0) {
    if (C > 0) return false;
    t0 = 0, t1 = 1;
    return true;
  }
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return false;
  const double k = -0.5 * (B + std::copysign(std::sqrt(disc), B));
  double r0 = k / A, r1 = k != 0 ? C / k : -B / (2 * A);
  if (r0 > r1) std::swap(r0, r1);
  t0 = std::max(0.0, r0), t1 = std::min(1.0, r1);
  return t0 <= t1;
}

// Highest tip height at which the cutter standing at (x, y) touches the
// segment p q. The profile is convex out to the top of the flutes, so the
// tip height along the segment is concave there and a ternary search finds
// its top; a wider shank's flat underside is met at the ends of its ring.
double refEdge(const drop_cutter& c, double x, double y, const Point& p, const Point& q) {
  const double inner = c.IsTapered() ? c.GetTopRadius() : c.GetTangentRadius();
  const auto at = [&](double t, double cap) {
    const Point s = p + (q - p) * t;
    const double d = std::min(std::hypot(s.x - x, s.y - y), cap);
    const double h = profile(c, d);
    return std::isnan(h) ? kLow : s.z + c.GetRadialOffset() - h;
  };
  double best = kLow, t0 = 0, t1 = 0;
  if (withinReach(x, y, p, q, inner, t0, t1)) {
    for (int i = 0; i < 200; ++i) {
      const double m0 = t0 + (t1 - t0) / 3, m1 = t1 - (t1 - t0) / 3;
      if (at(m0, inner) < at(m1, inner)) t0 = m0;
      else t1 = m1;
    }
    best = std::max(best, at((t0 + t1) / 2, inner));
  }
  const double shaft = c.GetShaftRadius();
  if (shaft > inner && withinReach(x, y, p, q, shaft, t0, t1)) {
    best = std::max({best, at(t0, shaft), at(t1, shaft)});
    double u0 = 0, u1 = 0;
    if (withinReach(x, y, p, q, inner, u0, u1)) {
      const auto ring = [&](double t) {
        const Point s = p + (q - p) * t;
        return s.z + c.GetRadialOffset() - c.GetFluteLength();
      };
      best = std::max({best, ring(u0), ring(u1)});
    }
  }
  return best;
}

// The drop over the facets as given (narrowed to floats, as stored): corners
// and edges searched here, the facets' insides by the facet test.
double refDrop(const drop_cutter& c, double x, double y, const std::vector<Facet>& facets) {
  double best = kLow;
  for (const Facet& f : facets) {
    Facet g;
    for (int k = 0; k < 3; ++k) g[k] = Point(Pointf(f[k]));
    for (int k = 0; k < 3; ++k) {
      best = std::max(best, touch(c, x, y, g[k]));
      best = std::max(best, refEdge(c, x, y, g[k], g[(k + 1) % 3]));
    }
    Point p(x, y, kLow);
    c.DropOnTrianglePoints(p, g[0], g[1], g[2]);
    best = std::max(best, p.z);
  }
  return best;
}

double setDrop(const tv::cl_geometry& set, const drop_cutter& c, double x, double y) {
  tv::cl_point p(Point(x, y, kLow));
  set.DropCutter(p, c, 0);
  return p.z;
}

std::vector<drop_cutter> cuttersOf(const std::vector<NamedCutter>& named) {
  std::vector<drop_cutter> out;
  for (const NamedCutter& n : named) out.push_back(n.cutter);
  return out;
}

// The set a setup builds from a mesh of these facets for these cutters: the
// smallest cutter's scallop step decides the size below which edges and
// facets may be left out.
std::shared_ptr<tv::cl_geometry> setupSet(const std::vector<Facet>& facets,
                                          const std::vector<drop_cutter>& cutters) {
  std::vector<CFace2> faces;
  for (const Facet& f : facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  // The first of the narrowest cutters is the smallest.
  const drop_cutter* smallest = nullptr;
  double reach = 0;
  for (const drop_cutter& c : cutters) {
    if (!smallest || c.GetRadius() < smallest->GetRadius()) smallest = &c;
    reach = std::max(reach, 2 * c.GetMaxRadius());
  }
  const double step = smallest->StepoverForScallop(kTolerance);
  return model.BuildCLGeometryForCutters(cutters, reach, step / 3, kTolerance,
                                         std::make_shared<tv::progress>());
}

// Worst shortfall of the set's heights below the reference (positive: the
// cutter goes into the part), and worst excess, over a grid of positions.
struct Comparison {
  double below = 0, above = 0;
  double atX = 0, atY = 0;
};

Comparison compare(const tv::cl_geometry& set, const drop_cutter& c, const std::vector<Facet>& facets,
                   double x0, double y0, double x1, double y1, double step) {
  Comparison r;
  for (double y = y0; y <= y1 + 1e-9; y += step)
    for (double x = x0; x <= x1 + 1e-9; x += step) {
      const double want = refDrop(c, x, y, facets);
      if (want <= kLow) continue;
      const double got = setDrop(set, c, x, y);
      if (want - got > r.below) r.below = want - got, r.atX = x, r.atY = y;
      r.above = std::max(r.above, got - want);
    }
  return r;
}

// The set's heights within 1e-4 mm of the reference either way.
void checkMatches(const Comparison& r) {
  CAPTURE(r.atX);
  CAPTURE(r.atY);
  CHECK(r.below < 1e-4);
  CHECK(r.above < 1e-4);
}

// Each cutter's heights from the set match the reference over the 0.2 mm
// square at the origin widened by the cutter's radius and a margin.
void checkMatchesAroundSquare(const tv::cl_geometry& set, const std::vector<NamedCutter>& cutters,
                              const std::vector<Facet>& facets, double step) {
  for (const NamedCutter& n : cutters) {
    CAPTURE(n.name);
    const double R = n.cutter.GetMaxRadius() + 0.1;
    checkMatches(compare(set, n.cutter, facets, -R, -R, 0.2 + R, 0.2 + R, step));
  }
}

}  // namespace

TEST_CASE("a relief's cliff corner holds every cutter shape") {
  // 2 x 2 cells 0.2 mm apart, one of them 24 mm high: the edges down its
  // corners lean about half a degree from vertical.
  heightmap_geometry relief(2, 2, 0.2, 0.2, Point(0, 0, 0));
  relief.SetHeight(0, 0, 24);
  // The relief's own triangle export: each square split from (x, y) to (x + 1, y + 1).
  const Point p00 = relief.GetPosition(0, 0), p10 = relief.GetPosition(1, 0);
  const Point p11 = relief.GetPosition(1, 1), p01 = relief.GetPosition(0, 1);
  const std::vector<Facet> exported = {{p00, p10, p11}, {p00, p11, p01}};
  const auto shapes = everyShape();
  const auto set = relief.BuildCLGeometryForCutters(cuttersOf(shapes), 6, 0, kTolerance,
                                                    std::make_shared<tv::progress>());
  REQUIRE(static_cast<bool>(set));
  checkMatchesAroundSquare(*set, shapes, exported, 0.125);
}

TEST_CASE("a flat cutter beside a drafted block's convex corner rests on the corner edge") {
  // A 20 mm block, 24 mm tall, its walls drafted half a degree: the top is
  // 24 tan(0.5 deg) smaller on every side.
  const double in = 24 * std::tan(0.5 * kDegree);
  const Point b0(0, 0, 0), b1(20, 0, 0), b2(20, 20, 0), b3(0, 20, 0);
  const Point t0(in, in, 24), t1(20 - in, in, 24), t2(20 - in, 20 - in, 24), t3(in, 20 - in, 24);
  const std::vector<Facet> block = {{b0, b2, b1}, {b0, b3, b2}, {t0, t1, t2}, {t0, t2, t3},
                                    {b0, b1, t1}, {b0, t1, t0}, {b1, b2, t2}, {b1, t2, t1},
                                    {b2, b3, t3}, {b2, t3, t2}, {b3, b0, t0}, {b3, t0, t3}};
  const drop_cutter flat = makeEndMillMM(1, 6, 30, 6, 60, 2)->MakeCutter(1, 0);
  const auto set = setupSet(block, {flat});
  REQUIRE(static_cast<bool>(set));
  // Beside the corner at the origin, outside the block: against the corner
  // edge alone, and against the whole block.
  double worst = 0;
  for (double y = -3.2; y <= 0.3; y += 0.05)
    for (double x = -3.2; x <= 0.3; x += 0.05) {
      if (x > 0 && y > 0) continue;
      const double edge = refEdge(flat, x, y, Point(Pointf(b0)), Point(Pointf(t0)));
      if (edge <= kLow) continue;
      worst = std::max(worst, edge - setDrop(*set, flat, x, y));
    }
  CHECK(worst < 1e-4);
  // (Off the grid of tenths, so that no position stands exactly the
  // cutter's radius from a corner.)
  checkMatches(compare(*set, flat, block, -3.0877, -3.0877, 1, 1, 0.1));
}

TEST_CASE("flat and bull-nose cutters crossing a gently rising ridge rest on it") {
  // A roof 40 mm long: its ridge and eaves rise along X at the angle.
  const std::vector<NamedCutter> cutters = {
      {"flat 12", makeEndMillMM(1, 12, 30, 12, 60, 2)->MakeCutter(1, 0)},
      {"flat 6", makeEndMillMM(2, 6, 30, 6, 60, 2)->MakeCutter(1, 0)},
      {"bull 12 R2", drop_cutter(6, 6, 2, 30, 6, 0)},
      {"ball 6", makeBallMillMM(3, 6, 30, 6, 60, 2)->MakeCutter(1, 0)},
      {"V 30 tip 0.025", makeToolFromDescription(6, 30, 4, 0, 10000)->MakeCutter(1, 0)},
  };
  for (const double degrees : {1.3, 1.0, 0.5}) {
    CAPTURE(degrees);
    const double rise = 40 * std::tan(degrees * kDegree);
    const Point r0(0, 0, 10), r1(40, 0, 10 + rise);
    const Point a0(0, 10, 6), a1(40, 10, 6 + rise), c0(0, -10, 6), c1(40, -10, 6 + rise);
    const std::vector<Facet> roof = {{r0, a1, r1}, {r0, a0, a1}, {r0, r1, c1}, {r0, c1, c0}};
    const auto set = setupSet(roof, cuttersOf(cutters));
    REQUIRE(static_cast<bool>(set));
    for (const NamedCutter& n : cutters) {
      CAPTURE(n.name);
      checkMatches(compare(*set, n.cutter, roof, 12, -4, 28, 4, 0.25));
    }
  }
}

TEST_CASE("flat and bull-nose cutters stay on a short steep edge between two facets") {
  // Two facets meeting at an edge 0.224 mm long, 63 degrees from horizontal:
  // a thin fin whose crest the edge is. The setup's smallest scallop step
  // would leave edges this short out.
  const double len = 0.224, angle = 63 * kDegree;
  const Point a(0, 0, 0), b(len * std::cos(angle), 0, len * std::sin(angle));
  const std::vector<Facet> fin = {{a, b, Point(0.05, 4, -8)}, {b, a, Point(0.05, -4, -8)}};
  const std::vector<NamedCutter> cutters = {
      {"flat 6", makeEndMillMM(1, 6, 30, 6, 60, 2)->MakeCutter(1, 0)},
      {"bull 6 R1", drop_cutter(3, 3, 1, 20, 3, 0)},
  };
  REQUIRE(cutters[0].cutter.StepoverForScallop(kTolerance) / 3 > len);
  const auto set = setupSet(fin, cuttersOf(cutters));
  REQUIRE(static_cast<bool>(set));
  for (const NamedCutter& n : cutters) {
    CAPTURE(n.name);
    const double R = n.cutter.GetMaxRadius() + 0.1;
    // (Off the grid of hundredths, so that no position stands exactly the
    // cutter's radius from the crest's low end: the fin falls away from the
    // cutter below it, so the rim only grazes it there and the cutter goes
    // down past it.)
    checkMatches(compare(*set, n.cutter, fin, -R + 0.0037, -1, 0.1 + R, 1, 0.02));
  }
}

TEST_CASE("flat and bull-nose rims stay on small tilted facets") {
  // A square 0.2 mm across seen from above, tilted 45 degrees, alone: its
  // facets and its level edges are smaller than the setup's scallop step's
  // third.
  const Point a(0, 0, 0), b(0.2, 0, 0), c(0.2, 0.2, 0.2), d(0, 0.2, 0.2);
  const std::vector<Facet> square = {{a, b, c}, {a, c, d}};
  const std::vector<NamedCutter> cutters = {
      {"flat 6", makeEndMillMM(1, 6, 30, 6, 60, 2)->MakeCutter(1, 0)},
      {"bull 6 R0.2", drop_cutter(3, 3, 0.2, 20, 3, 0)},
  };
  const auto set = setupSet(square, cuttersOf(cutters));
  REQUIRE(static_cast<bool>(set));
  checkMatchesAroundSquare(*set, cutters, square, 0.0731);
}

TEST_CASE("a ball alone still lets short edges go, and reaches no deeper past them than half the tolerance") {
  // The same fin at several steepnesses and lengths under the scallop step's
  // third; the ball's depth into the missing edge is measured along the
  // normal: its radius less the distance from its centre to the edge.
  const drop_cutter ball = makeBallMillMM(1, 6, 30, 6, 60, 2)->MakeCutter(1, 0);
  const double minSize = ball.StepoverForScallop(kTolerance) / 3;
  for (const double degrees : {10.0, 45.0, 63.0, 85.0, 89.9}) {
    const double len = 0.95 * minSize, angle = degrees * kDegree;
    CAPTURE(degrees);
    const Point a(0, 0, 0), b(len * std::cos(angle), 0, len * std::sin(angle));
    const std::vector<Facet> fin = {{a, b, Point(0.05, 4, -8)}, {b, a, Point(0.05, -4, -8)}};
    const auto set = setupSet(fin, {ball});
    REQUIRE(static_cast<bool>(set));
    CHECK(set->GetLines().size() == 4);  // the crest left out
    double deepest = 0;
    for (double y = -3.2; y <= 3.2; y += 0.05)
      for (double x = -3.2; x <= 3.4; x += 0.05) {
        const double tip = setDrop(*set, ball, x, y);
        if (tip <= kLow) continue;
        const Point centre(x, y, tip + 3);
        const Point d = b - a;
        const double t = std::clamp((centre - a).Dot(d) / d.Dot(d), 0.0, 1.0);
        deepest = std::max(deepest, 3 - centre.Distance(a + d * t));
      }
    CHECK(deepest <= 0.5 * kTolerance);
  }
}

TEST_CASE("edges of every lean meet every cutter shape where it touches them") {
  // Edges from level to vertical within a hair, dropped on directly; the
  // cutter stands beside the edge at several distances.
  const auto shapes = everyShape();
  const double leans[] = {0, 1e-7, 1e-5, 1e-3, 0.02, 0.5, 1.4, 10, 45, 80, 88.6, 89.5, 89.99, 89.9999};
  for (const NamedCutter& n : shapes) {
    CAPTURE(n.name);
    for (const double lean : leans) {
      CAPTURE(lean);
      // Rising `lean` degrees from horizontal over 5 mm of length.
      const double t = lean * kDegree;
      const Point p(10.3, 20.1, 3), q = p + Point(5 * std::cos(t) * 0.6, 5 * std::cos(t) * 0.8, 5 * std::sin(t));
      const Point lp = Point(Pointf(p)), lq = Point(Pointf(q));
      if (lp.IsExactlyEqual(lq)) continue;
      const tv::cl_line line(p, q, Point(0, 0, 1), kTolerance);
      double worst = 0;
      for (int i = 0; i <= 40; ++i)
        for (int j = -4; j <= 4; ++j) {
          // Along the edge and across it, out to beyond the cutter's reach.
          const double along = -0.5 + i * 0.15, across = j * 0.8;
          const double x = p.x + 0.6 * along - 0.8 * across, y = p.y + 0.8 * along + 0.6 * across;
          const double want = std::max({refEdge(n.cutter, x, y, lp, lq), touch(n.cutter, x, y, lp),
                                        touch(n.cutter, x, y, lq)});
          Point got(x, y, kLow);
          n.cutter.DropOnLine(got, line, nullptr);
          n.cutter.DropOnPoint(got, lp, nullptr);
          n.cutter.DropOnPoint(got, lq, nullptr);
          if (want <= kLow && got.z <= kLow) continue;
          worst = std::max(worst, std::fabs(want - got.z));
        }
      CHECK(worst < 2e-5);
    }
  }
}

TEST_CASE("a pointed V standing right over a rising edge rests its point on it") {
  const drop_cutter v(3, 0, 0, 3 / std::tan(30 * kDegree), 3, 0);
  const tv::cl_line line(Point(-1, 0, 0), Point(1, 0, 0.5), Point(0, 0, 1), 0);
  Point p(0, 0, kLow);
  CHECK(v.DropOnLine(p, line, nullptr));
  CHECK(p.z == doctest::Approx(0.25));
}

TEST_CASE("edges are level or vertical only as stored") {
  const tv::cl_line rising(Point(0, 0, 1), Point(10, 0, 1.2), Point(0, 0, 1), kTolerance);
  CHECK_FALSE(rising.IsHorizontal());
  const tv::cl_line leaning(Point(0, 0, 0), Point(0.2, 0, 24), Point(0, 0, 1), kTolerance);
  CHECK_FALSE(leaning.IsVertical());
  CHECK(tv::cl_line(Point(1, 2, 0), Point(1, 2, 24), Point(0, 0, 1), kTolerance).IsVertical());
  CHECK(tv::cl_line(Point(1, 2, 5), Point(7, 3, 5), Point(0, 0, 1), kTolerance).IsHorizontal());
  // The set keeps the leaning edge and leaves out only the vertical one.
  auto set = makeClGeometry(Box3(Point(0, 0, 0), Point(2, 2, 24)), 2, kTolerance, 6, true);
  CHECK(set->AddLine(Point(0, 0, 0), Point(0.2, 0, 24), Point(1, 0, 0), false, false));
  CHECK(set->AddLine(Point(1, 1, 0), Point(1, 1, 24), Point(1, 0, 0), false, false));
  CHECK(set->GetLines().size() == 1);
}

TEST_CASE("a tapered cutter's scallop step follows its flank past its small tip") {
  // On level ground the cusp between passes one step apart stands where the
  // cutter, half a step from its axis, is as high as the cusp.
  const std::vector<NamedCutter> tapered = {
      {"V 30 tip 0.025", makeToolFromDescription(6, 30, 1, 0, 10000)->MakeCutter(1, 0)},
      {"V 45 tip 0.025", makeToolFromDescription(6, 45, 1, 0, 10000)->MakeCutter(1, 0)},
      {"V 30 pointed", drop_cutter(3, 0, 0, 3 / std::tan(30 * kDegree), 3, 0)},
      {"tapered ball tip 0.025", makeToolFromDescription(6, 30, 1, 1, 10000)->MakeCutter(1, 0)},
  };
  for (const NamedCutter& n : tapered) {
    CAPTURE(n.name);
    for (const double h : {0.025, 0.1}) {
      CAPTURE(h);
      const double step = n.cutter.StepoverForScallop(h);
      CHECK(step > 2 * n.cutter.GetTangentRadius());
      CHECK(profile(n.cutter, step / 2) == doctest::Approx(h).epsilon(1e-6));
    }
  }
  // A tapered cutter with a flat tip wider than its passes, or a round tip
  // taller than the cusp, steps as before.
  CHECK(drop_cutter(5, 2, 0, 15, 5, 0).StepoverForScallop(0.01) == doctest::Approx(scallopStep(0.01, 2)));
  const drop_cutter roundTip(5, 3, 3, 20, 5, 0);
  CHECK(roundTip.StepoverForScallop(0.01) ==
        doctest::Approx(scallopStep(0.01, roundTip.GetTangentRadius())));
}

namespace {

// A plate 60 x 40, its top at z 10, with one pocket 6 deep whose opening
// runs from X 10 to 22 and Y 10 to 30 and whose walls are drafted by
// `degrees` (the floor smaller by 6 tan(degrees) on every side). Each face is
// split the way a mesh exporter splits it: the top around the opening in four
// rectangles, every quadrilateral in two facets.
std::vector<Facet> draftedPocketPlate(double degrees) {
  const double in = 6 * std::tan(degrees * kDegree);
  const double x0 = 10, x1 = 22, y0 = 10, y1 = 30, top = 10, floor = 4;
  std::vector<Facet> out;
  const auto quad = [&out](const Point& a, const Point& b, const Point& c, const Point& d) {
    out.push_back({a, b, c});
    out.push_back({a, c, d});
  };
  quad({0, 0, top}, {60, 0, top}, {60, y0, top}, {0, y0, top});
  quad({0, y1, top}, {60, y1, top}, {60, 40, top}, {0, 40, top});
  quad({0, y0, top}, {x0, y0, top}, {x0, y1, top}, {0, y1, top});
  quad({x1, y0, top}, {60, y0, top}, {60, y1, top}, {x1, y1, top});
  const Point o0(x0, y0, top), o1(x1, y0, top), o2(x1, y1, top), o3(x0, y1, top);
  const Point f0(x0 + in, y0 + in, floor), f1(x1 - in, y0 + in, floor), f2(x1 - in, y1 - in, floor),
      f3(x0 + in, y1 - in, floor);
  quad(o0, o1, f1, f0);
  quad(o1, o2, f2, f1);
  quad(o2, o3, f3, f2);
  quad(o3, o0, f0, f3);
  quad(f0, f1, f2, f3);
  return out;
}

}  // namespace

TEST_CASE("a flat rim or a V's shank exactly on a drafted wall's top edge rests on the edge") {
  const std::vector<NamedCutter> cutters = {
      {"flat 6", makeEndMillMM(1, 6, 20, 6, 50, 2)->MakeCutter(1, 0)},
      {"V 45", makeToolFromDescription(6, 45, 2, 0, 10000)->MakeCutter(1, 0)},
      {"V 30", makeToolFromDescription(6, 30, 3, 0, 10000)->MakeCutter(1, 0)},
  };
  for (const double degrees : {2.9, 5.0, 10.0, 30.0}) {
    CAPTURE(degrees);
    const std::vector<Facet> plate = draftedPocketPlate(degrees);
    const auto set = setupSet(plate, cuttersOf(cutters));
    REQUIRE(static_cast<bool>(set));
    for (const NamedCutter& n : cutters) {
      CAPTURE(n.name);
      // The cutter's top (the flat's rim, the V's shank) 3 from its axis:
      // exactly on the right wall's top edge at X 19, on the left's at X 13,
      // on the near wall's at Y 13 and on the far wall's at Y 27.
      const double rim = n.cutter.GetTopRadius();
      REQUIRE(rim == 3);
      const double onTop = 10 - profile(n.cutter, rim);
      const Point positions[] = {{19, 20, 0}, {13, 20, 0}, {16, 13, 0}, {16, 27, 0}};
      for (const Point& at : positions) {
        CAPTURE(at.x);
        CAPTURE(at.y);
        const double want = refDrop(n.cutter, at.x, at.y, plate);
        CHECK(want == doctest::Approx(onTop).epsilon(1e-7));
        CHECK(setDrop(*set, n.cutter, at.x, at.y) == doctest::Approx(want).epsilon(1e-7));
        Point direct(at.x, at.y, kLow);
        for (const Facet& f : plate) {
          n.cutter.DropOnTrianglePoints(direct, f[0], f[1], f[2]);
          for (int k = 0; k < 3; ++k) n.cutter.DropOnSegment(direct, f[k], f[(k + 1) % 3], kTolerance);
        }
        CHECK(direct.z == doctest::Approx(want).epsilon(1e-7));
      }
      // A thousandth inside the opening the top goes into the wall.
      checkMatches(compare(*set, n.cutter, plate, 18.99, 19.9, 19.01, 20.1, 0.001));
    }
  }
}

TEST_CASE("an edge raises every cutter shape from any height below its contact and from none above") {
  // The same edges and positions as above, dropped onto from just below and
  // just above the height the cutter rests at.
  const auto shapes = everyShape();
  const double leans[] = {0.5, 10, 45, 80};
  for (const NamedCutter& n : shapes) {
    CAPTURE(n.name);
    for (const double lean : leans) {
      CAPTURE(lean);
      const double t = lean * kDegree;
      const Point p(10.3, 20.1, 3), q = p + Point(5 * std::cos(t) * 0.6, 5 * std::cos(t) * 0.8, 5 * std::sin(t));
      const tv::cl_line line(p, q, Point(0, 0, 1), kTolerance);
      int below = 0, above = 0;
      for (int i = 0; i <= 40; ++i)
        for (int j = -4; j <= 4; ++j) {
          const double along = -0.5 + i * 0.15, across = j * 0.8;
          const double x = p.x + 0.6 * along - 0.8 * across, y = p.y + 0.8 * along + 0.6 * across;
          Point rest(x, y, kLow);
          if (!n.cutter.DropOnLine(rest, line, nullptr)) continue;
          Point fromBelow(x, y, rest.z - 1e-6), fromAbove(x, y, rest.z + 1e-6);
          if (!n.cutter.DropOnLine(fromBelow, line, nullptr) || fromBelow.z != rest.z) ++below;
          if (n.cutter.DropOnLine(fromAbove, line, nullptr)) ++above;
        }
      CHECK(below == 0);
      CHECK(above == 0);
    }
  }
}

namespace {

// A floor plate at z 0 from (0, 0) to (40, 40) and one more part on it.
enum class rim_part_t { block, needle, ramp };

// block: a box from (10, 10) to (20, 20), 5 high, its sides upright.
// needle: a square pyramid 8 high on a foot 0.4 wide, its tip over (15, 15).
// ramp: a facet rising from the floor at X 13 to 5 high at X 15 (Y 12 to 18),
// and the upright face under its top edge, standing over the floor.
std::vector<Facet> rimPart(rim_part_t kind) {
  std::vector<Facet> out;
  const auto quad = [&out](const Point& a, const Point& b, const Point& c, const Point& d) {
    out.push_back({a, b, c});
    out.push_back({a, c, d});
  };
  quad({0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0});
  if (kind == rim_part_t::block) {
    const Point b0(10, 10, 0), b1(20, 10, 0), b2(20, 20, 0), b3(10, 20, 0);
    const Point t0(10, 10, 5), t1(20, 10, 5), t2(20, 20, 5), t3(10, 20, 5);
    quad(t0, t1, t2, t3);
    quad(b0, b1, t1, t0);
    quad(b1, b2, t2, t1);
    quad(b2, b3, t3, t2);
    quad(b3, b0, t0, t3);
  } else if (kind == rim_part_t::needle) {
    const Point tip(15, 15, 8);
    const Point f[4] = {{14.8, 14.8, 0}, {15.2, 14.8, 0}, {15.2, 15.2, 0}, {14.8, 15.2, 0}};
    for (int k = 0; k < 4; ++k) out.push_back({f[k], f[(k + 1) % 4], tip});
  } else {
    quad({13, 12, 0}, {15, 12, 5}, {15, 18, 5}, {13, 18, 0});
    quad({15, 12, 5}, {15, 12, 0}, {15, 18, 0}, {15, 18, 5});
  }
  return out;
}

}  // namespace

TEST_CASE("an untapered cutter whose rim stands exactly on an upright side only grazes it") {
  // The upright side and what meets the rim exactly: the block's side (its
  // top edge and corner a radius off the axis), a needle's tip the shank's
  // radius off (its faces reaching in under the shank), and a ramp's top
  // edge (the ramp reaching in under the flutes). Where only an upright side
  // meets the rim, the cutter goes down beside it; where the part reaches in
  // under the rim, it rests on the rim; a tapered cutter's flank leans in
  // below its rim, so it rests there as well.
  const drop_cutter ball(1.5, 1.5, 1.5, 12, 1.5, 0), bull(3, 3, 0.5, 20, 3, 0), flat(3, 3, 0, 20, 3, 0);
  const drop_cutter shanked(0.75, 0.75, 0, 4, 3, 0), shankedBall(0.75, 0.75, 0.75, 4, 3, 0);
  const drop_cutter vee = makeToolFromDescription(6, 60, 3, 0, 10000)->MakeCutter(1, 0);
  const drop_cutter taperedBall = makeToolFromDescription(6, 60, 4, 1, 10000)->MakeCutter(1, 0);
  struct Row {
    const char* name;
    rim_part_t part;
    drop_cutter cutter;
    double x, y;  // the axis
    bool grazes;  // the cutter goes down to the floor
  };
  const Row rows[] = {
      {"ball beside the block's side", rim_part_t::block, ball, 8.5, 15, true},
      {"ball beside the block's corner", rim_part_t::block, ball, 8.5, 20, true},
      {"ball beside the block's far side", rim_part_t::block, ball, 15, 21.5, true},
      {"bull beside the block's side", rim_part_t::block, bull, 7, 12, true},
      {"bull beside the block's corner", rim_part_t::block, bull, 20, 7, true},
      {"flat beside the block's side", rim_part_t::block, flat, 23, 17, true},
      {"flat under a shank beside the block's side", rim_part_t::block, shanked, 7, 15, true},
      {"flat under a shank with the needle's tip at the shank's rim", rim_part_t::needle, shanked, 12, 15, false},
      {"ball under a shank with the needle's tip at the shank's rim", rim_part_t::needle, shankedBall, 15, 18, false},
      {"ball with the ramp's top edge at its rim", rim_part_t::ramp, ball, 13.5, 15, false},
      {"bull with the ramp's top corner at its rim", rim_part_t::ramp, bull, 12, 18, false},
      {"flat with the ramp's top edge at its rim", rim_part_t::ramp, flat, 12, 15, false},
      {"flat with the ramp's top corner at its rim", rim_part_t::ramp, flat, 12, 18, false},
      {"V with its rim on the block's side", rim_part_t::block, vee, 7, 15, false},
      {"tapered ball with its rim on the block's corner", rim_part_t::block, taperedBall, 7, 20, false},
  };
  for (const Row& r : rows) {
    const std::string name = r.name;
    CAPTURE(name);
    const std::vector<Facet> part = rimPart(r.part);
    const auto set = setupSet(part, {r.cutter});
    REQUIRE(static_cast<bool>(set));
    const double got = setDrop(*set, r.cutter, r.x, r.y);
    const double onRim = refDrop(r.cutter, r.x, r.y, part);
    // What meets the rim holds the cutter above the floor.
    REQUIRE(onRim > 0.5);
    if (r.grazes) {
      CHECK(std::fabs(got) < 1e-6);
    } else {
      CHECK(got == doctest::Approx(onRim).epsilon(1e-7));
    }
    // Nowhere does the cutter reach into the part: the same cutter a
    // thousandth thinner rests no higher.
    if (!r.cutter.IsTapered()) CHECK(refDrop(r.cutter.Thinned(1e-3), r.x, r.y, part) <= got + 1e-9);
  }
}
