#pragma once
// An exact check of a toolpath against a triangle mesh, independent of the
// drop-cutter code: every straight move sweeps the cutter's solid along the
// move, and no point of the mesh may come nearer to that swept solid than a
// given allowance (stock to leave less the tolerance). A negative allowance
// lets the mesh lie inside the solid by at most its size, measured from the
// point to the cutter's surface.
//
// The cutter's solid is a solid of revolution: a convex profile in (r, z)
// turned about the axis (z = 0 at the tip) and grown by a ball of radius rho
// (the corner radius). Growing it by an allowance grows rho; shrinking it
// takes first from rho, then from the profile itself (every side moved inward).
// The distance between the swept solid and a facet, both convex, is found by
// the Gilbert-Johnson-Keerthi iteration on their support points, so nothing
// is sampled along the moves.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "camlib/cl.h"
#include "tv/Primitives.h"

namespace clearance {

struct V3 {
  double x = 0, y = 0, z = 0;
  V3() = default;
  V3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit V3(const Point& p) : x(p.x), y(p.y), z(p.z) {}
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  V3 operator-() const { return {-x, -y, -z}; }
  double dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 cross(const V3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double norm2() const { return dot(*this); }
};

using Facet = std::array<V3, 3>;

// A convex solid of revolution: `profile` (r >= 0, counter-clockwise, its
// edges on the axis included) turned about the axis, grown by a ball of rho.
struct Body {
  std::vector<std::pair<double, double>> profile;
  double rho = 0;
  double MinZ() const {
    double z = std::numeric_limits<double>::infinity();
    for (const auto& v : profile) z = std::min(z, v.second);
    return z - rho;
  }
  double MaxR() const {
    double r = 0;
    for (const auto& v : profile) r = std::max(r, v.first);
    return r + rho;
  }
};

// A cutter: one convex body, or two where a shank wider than the flutes sits on top.
using Cutter = std::vector<Body>;

// The cutter's solid from the program's own description of it (a flat,
// ball, bull-nose or tapered tool with a sharp or flat tip), `height` tall.
inline Cutter cutterSolid(const drop_cutter& c, double height) {
  const double R = c.GetRadius(), C = c.GetCornerRadius(), T = c.GetTopRadius();
  const double L = c.GetFluteLength(), S = c.GetShaftRadius();
  Cutter out;
  Body b;
  if (c.IsTapered()) {
    // A cone from the tip radius at the tip to the top radius at the flute
    // length (the V tools the program makes have no corner).
    b.profile = {{0, 0}, {R, 0}, {T, L}, {T, height}, {0, height}};
  } else {
    b.profile = {{0, C}, {R - C, C}, {R - C, height}, {0, height}};
    b.rho = C;
  }
  out.push_back(b);
  if (S > T + 1e-9) {
    Body shank;
    shank.profile = {{0, L}, {S, L}, {S, height}, {0, height}};
    out.push_back(shank);
  }
  return out;
}

// The height of the program's cutter's surface above its tip at distance r
// from its axis (from a drop on one vertex), or infinity beyond its reach.
inline double surfaceAt(const drop_cutter& c, double r) {
  Point p(0, 0, -1e9);
  if (!c.DropOnPoint(p, Point(r, 0, 0), nullptr)) return std::numeric_limits<double>::infinity();
  return -p.z;
}

// The solid of a tool from its own numbers, without the program's cutter: a
// cutting radius R with a corner of radius C (R = C for a ball, C = 0 for a
// sharp or flat tip), a flank at `degrees` to the axis (0: upright) tangent
// to the corner, flutes L long and a shank of radius S, `height` tall. The
// flank ends where it meets the shank or at the top of the flutes, whichever
// is lower; the shank stands on that height.
inline Cutter toolSolid(double R, double C, double degrees, double L, double S, double height) {
  Cutter out;
  Body flutes;
  flutes.rho = C;
  const double F = R - C;
  double bottom = L;
  if (degrees > 0) {
    // The flank grown by the corner's ball stands C / cos off its core line,
    // which runs from the corner's centre at the taper angle.
    const double a = degrees * std::acos(-1.0) / 180;
    const double core = S - C / std::cos(a);
    const double meet = C + (core - F) / std::tan(a);
    flutes.profile = {{0, C}, {F, C}, {core, meet}, {core, height}, {0, height}};
    bottom = std::min(L, meet);
  } else {
    flutes.profile = {{0, C}, {F, C}, {F, height}, {0, height}};
  }
  out.push_back(flutes);
  if (S > R || degrees > 0) {
    Body shank;
    shank.profile = {{0, bottom}, {S, bottom}, {S, height}, {0, height}};
    out.push_back(shank);
  }
  return out;
}

// The profile moved inward by s on every side off the axis.
inline std::vector<std::pair<double, double>> shrinkProfile(
    const std::vector<std::pair<double, double>>& profile, double s) {
  const double big = 1e4;
  std::vector<std::pair<double, double>> poly = {{0, -big}, {big, -big}, {big, big}, {0, big}};
  const size_t n = profile.size();
  for (size_t i = 0; i < n && !poly.empty(); ++i) {
    const auto& p = profile[i];
    const auto& q = profile[(i + 1) % n];
    const double dx = q.first - p.first, dz = q.second - p.second;
    const double len = std::hypot(dx, dz);
    if (len < 1e-12) continue;
    if (p.first < 1e-12 && q.first < 1e-12) continue;  // the axis
    const double nx = dz / len, nz = -dx / len;          // outward for counter-clockwise
    const double c = nx * p.first + nz * p.second - s;
    std::vector<std::pair<double, double>> clipped;
    for (size_t k = 0; k < poly.size(); ++k) {
      const auto& a = poly[k];
      const auto& b = poly[(k + 1) % poly.size()];
      const double fa = nx * a.first + nz * a.second - c, fb = nx * b.first + nz * b.second - c;
      if (fa <= 0) clipped.push_back(a);
      if ((fa < 0 && fb > 0) || (fa > 0 && fb < 0)) {
        const double t = fa / (fa - fb);
        clipped.emplace_back(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
      }
    }
    poly.swap(clipped);
  }
  return poly;
}

// The body grown by a (shrunk for a negative a); empty when nothing is left.
inline Body offsetBody(const Body& b, double a) {
  Body out = b;
  if (a >= 0 || -a <= b.rho) {
    out.rho = b.rho + a;
    return out;
  }
  out.rho = 0;
  out.profile = shrinkProfile(b.profile, -a - b.rho);
  return out;
}

// The body with its tip at `a`, swept to `a + m`, against one facet.
struct SweptPair {
  const Body* body;
  V3 a, m;
  const Facet* facet;

  V3 BodySupport(const V3& d) const {
    const double h = std::hypot(d.x, d.y);
    double best = -std::numeric_limits<double>::infinity();
    V3 point;
    for (const auto& v : body->profile) {
      const double value = v.first * h + v.second * d.z;
      if (value > best) {
        best = value;
        point = h > 1e-300 ? V3(v.first * d.x / h, v.first * d.y / h, v.second) : V3(0, 0, v.second);
      }
    }
    point = point + a;
    if (d.dot(m) > 0) point = point + m;
    return point;
  }
  V3 FacetSupport(const V3& d) const {
    const Facet& f = *facet;
    int k = 0;
    double best = f[0].dot(d);
    for (int i = 1; i < 3; ++i) {
      const double v = f[i].dot(d);
      if (v > best) best = v, k = i;
    }
    return f[k];
  }
  // A support point of the body minus the facet.
  V3 Support(const V3& d) const { return BodySupport(d) - FacetSupport(-d); }
};

namespace detail {

// The point of segment ab nearest the origin; keeps in s the vertices needed.
inline V3 nearestOnSegment(std::vector<V3>& s) {
  const V3 a = s[0], b = s[1];
  const V3 ab = b - a;
  const double l2 = ab.norm2();
  const double t = l2 > 0 ? -a.dot(ab) / l2 : 0;
  if (t <= 0) {
    s = {a};
    return a;
  }
  if (t >= 1) {
    s = {b};
    return b;
  }
  return a + ab * t;
}

inline V3 nearestOnTriangle(std::vector<V3>& s) {
  const V3 a = s[0], b = s[1], c = s[2];
  const V3 ab = b - a, ac = c - a, ap = -a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return s = {a}, a;
  const V3 bp = -b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return s = {b}, b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const double v = d1 / (d1 - d3);
    s = {a, b};
    return a + ab * v;
  }
  const V3 cp = -c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return s = {c}, c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const double w = d2 / (d2 - d6);
    s = {a, c};
    return a + ac * w;
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    s = {b, c};
    return b + (c - b) * w;
  }
  const double sum = va + vb + vc;
  if (!(sum > 0)) {
    // Degenerate: the nearest of the three edges.
    V3 best;
    double bestD = std::numeric_limits<double>::infinity();
    std::vector<V3> keep;
    for (const auto& e : {std::array<V3, 2>{a, b}, std::array<V3, 2>{b, c}, std::array<V3, 2>{a, c}}) {
      std::vector<V3> t = {e[0], e[1]};
      const V3 p = nearestOnSegment(t);
      if (p.norm2() < bestD) bestD = p.norm2(), best = p, keep = t;
    }
    s = keep;
    return best;
  }
  const double v = vb / sum, w = vc / sum;
  return a + ab * v + ac * w;
}

// The nearest point of the tetrahedron; `inside` when it holds the origin.
inline V3 nearestOnTetrahedron(std::vector<V3>& s, bool& inside) {
  const V3 p[4] = {s[0], s[1], s[2], s[3]};
  const int faces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
  // A nearly flat tetrahedron holds nothing: the signs of its volumes are noise.
  double edge = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) edge = std::max(edge, (p[i] - p[j]).norm2());
  const double flat = 1e-9 * edge * std::sqrt(edge);
  inside = true;
  V3 best;
  double bestD = std::numeric_limits<double>::infinity();
  std::vector<V3> keep;
  for (const auto& f : faces) {
    const V3 a = p[f[0]], b = p[f[1]], c = p[f[2]], d = p[f[3]];
    const V3 n = (b - a).cross(c - a);
    const double so = n.dot(-a), sd = n.dot(d - a);
    // The origin's weight for d: inside needs every weight within 0..1.
    const bool outside = std::fabs(sd) <= flat || so * sd < 0 || std::fabs(so) > std::fabs(sd);
    if (!outside) continue;
    inside = false;
    std::vector<V3> t = {a, b, c};
    const V3 q = nearestOnTriangle(t);
    if (q.norm2() < bestD) bestD = q.norm2(), best = q, keep = t;
  }
  if (inside) return V3();
  s = keep;
  return best;
}

}  // namespace detail

// The distance between the swept body (without its rho) and the facet; 0 when
// they meet.
inline double coreDistance(const SweptPair& pair) {
  const V3 centre = pair.a + pair.m * 0.5;
  const Facet& f = *pair.facet;
  V3 v = pair.Support(centre - (f[0] + f[1] + f[2]) * (1.0 / 3));
  std::vector<V3> simplex;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double vv = v.norm2();
    if (vv < 1e-24) return 0;
    const V3 w = pair.Support(-v);
    // No progress possible: v is the nearest point within rounding.
    if (vv - v.dot(w) <= 1e-12 * vv + 1e-18) return std::sqrt(vv);
    bool known = false;
    for (const V3& q : simplex) known = known || (q - w).norm2() < 1e-26;
    if (known) return std::sqrt(vv);
    simplex.push_back(w);
    bool inside = false;
    switch (simplex.size()) {
      case 1: v = w; break;
      case 2: v = detail::nearestOnSegment(simplex); break;
      case 3: v = detail::nearestOnTriangle(simplex); break;
      default: v = detail::nearestOnTetrahedron(simplex, inside); break;
    }
    if (inside) return 0;
  }
  return std::sqrt(v.norm2());
}

// The body with its tip swept from a to b keeps the facet out of its own
// grown or shrunk solid: distance to it above rho (0 counts as meeting).
inline bool clears(const Body& body, const V3& a, const V3& b, const Facet& facet) {
  if (body.profile.empty()) return true;
  const SweptPair pair{&body, a, b - a, &facet};
  const double d = coreDistance(pair);
  if (body.rho <= 0) return d > 0;
  return d >= body.rho;
}

// Facets bucketed on an XY grid for the moves to visit only those nearby.
class Mesh {
public:
  Mesh(std::vector<Facet> facets, double cell) : facets_(std::move(facets)), cell_(cell) {
    for (const Facet& f : facets_)
      for (const V3& p : f) {
        lo_.x = std::min(lo_.x, p.x), lo_.y = std::min(lo_.y, p.y);
        hi_.x = std::max(hi_.x, p.x), hi_.y = std::max(hi_.y, p.y);
      }
    nx_ = static_cast<int>((hi_.x - lo_.x) / cell_) + 1;
    ny_ = static_cast<int>((hi_.y - lo_.y) / cell_) + 1;
    cells_.resize(static_cast<size_t>(nx_) * ny_);
    zmax_.resize(facets_.size());
    for (size_t i = 0; i < facets_.size(); ++i) {
      const Facet& f = facets_[i];
      double x0 = f[0].x, x1 = f[0].x, y0 = f[0].y, y1 = f[0].y, z1 = f[0].z;
      for (const V3& p : f) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        z1 = std::max(z1, p.z);
      }
      zmax_[i] = z1;
      for (int y = CellY(y0); y <= CellY(y1); ++y)
        for (int x = CellX(x0); x <= CellX(x1); ++x) cells_[static_cast<size_t>(y) * nx_ + x].push_back(i);
    }
    stamp_.assign(facets_.size(), 0);
  }

  // Calls f(index) once for every facet whose cell lies within the box.
  template <class F>
  void ForNear(double x0, double y0, double x1, double y1, double zLow, F&& f) {
    ++visit_;
    for (int y = CellY(y0); y <= CellY(y1); ++y)
      for (int x = CellX(x0); x <= CellX(x1); ++x)
        for (size_t i : cells_[static_cast<size_t>(y) * nx_ + x]) {
          if (stamp_[i] == visit_) continue;
          stamp_[i] = visit_;
          if (zmax_[i] < zLow) continue;
          f(i);
        }
  }
  const Facet& operator[](size_t i) const { return facets_[i]; }

private:
  int CellX(double x) const { return std::clamp(static_cast<int>(std::floor((x - lo_.x) / cell_)), 0, nx_ - 1); }
  int CellY(double y) const { return std::clamp(static_cast<int>(std::floor((y - lo_.y) / cell_)), 0, ny_ - 1); }

  std::vector<Facet> facets_;
  double cell_;
  V3 lo_{1e300, 1e300, 0}, hi_{-1e300, -1e300, 0};
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<size_t>> cells_;
  std::vector<double> zmax_;
  std::vector<unsigned> stamp_;
  unsigned visit_ = 0;
};

// A fault: a move whose swept cutter comes nearer to a facet than allowed.
struct Fault {
  V3 from, to;
  size_t facet = 0;
  double clearance = 0;  // the cutter's least distance to the facet; negative: depth inside
};

// Checks straight moves of a cutter against a mesh, keeping the allowance:
// every facet stays at least `allowance` away from the cutter's surface
// (inside it by at most -allowance when negative).
class Checker {
public:
  Checker(Mesh& mesh, const Cutter& cutter, double allowance) : mesh_(mesh), cutter_(cutter) {
    for (const Body& b : cutter) grown_.push_back(offsetBody(b, allowance));
    for (const Body& b : grown_) {
      reach_ = std::max(reach_, b.MaxR());
      lowest_ = std::min(lowest_, b.MinZ());
    }
  }

  // Whether the cutter swept from a to b is known to clear facet i (a cheap
  // test of the caller's, passing over facets without the exact check).
  using KnownClear = std::function<bool(const V3& a, const V3& b, size_t i)>;

  // Checks the move; false (and the fault appended, up to a few) when it comes too near.
  bool Move(const V3& from, const V3& to, const KnownClear& known = nullptr) {
    ++moves_;
    // Long moves in pieces, so each looks only at the facets near it.
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const int pieces = std::max(1, static_cast<int>(std::ceil(length / 4.0)));
    bool ok = true;
    for (int k = 0; k < pieces && ok; ++k) {
      const V3 a = from + (to - from) * (static_cast<double>(k) / pieces);
      const V3 b = from + (to - from) * (static_cast<double>(k + 1) / pieces);
      mesh_.ForNear(std::min(a.x, b.x) - reach_, std::min(a.y, b.y) - reach_, std::max(a.x, b.x) + reach_,
                    std::max(a.y, b.y) + reach_, std::min(a.z, b.z) + lowest_ - 1e-9, [&](size_t i) {
                      if (!ok || (known && known(a, b, i))) return;
                      for (const Body& body : grown_)
                        if (!clears(body, a, b, mesh_[i])) {
                          ok = false;
                          Record(from, to, i);
                          return;
                        }
                    });
    }
    if (!ok) ++faults_;
    return ok;
  }

  int Moves() const { return moves_; }
  int Faults() const { return faults_; }
  const std::vector<Fault>& Examples() const { return examples_; }
  // The least clearance among the recorded faults.
  double Worst() const {
    double w = std::numeric_limits<double>::infinity();
    for (const Fault& f : examples_) w = std::min(w, f.clearance);
    return w;
  }

  // The least distance between the cutter moved from a to b and the facet;
  // negative: the depth of the facet inside it, found by halving.
  double Clearance(const V3& a, const V3& b, const Facet& facet) const {
    double best = std::numeric_limits<double>::infinity();
    for (const Body& body : cutter_) {
      const SweptPair pair{&body, a, b - a, &facet};
      const double d = coreDistance(pair) - body.rho;
      if (d > 0) {
        best = std::min(best, d);
        continue;
      }
      double lo = 0, hi = body.MaxR();
      for (int k = 0; k < 40; ++k) {
        const double mid = (lo + hi) / 2;
        if (clears(offsetBody(body, -mid), a, b, facet))
          hi = mid;
        else
          lo = mid;
      }
      best = std::min(best, -lo);
    }
    return best;
  }

private:
  void Record(const V3& from, const V3& to, size_t i) {
    if (examples_.size() >= 20) return;
    examples_.push_back({from, to, i, Clearance(from, to, mesh_[i])});
  }

  Mesh& mesh_;
  Cutter cutter_;
  std::vector<Body> grown_;
  double reach_ = 0, lowest_ = 0;
  int moves_ = 0, faults_ = 0;
  std::vector<Fault> examples_;
};

// A mesh's triangles as the checker takes them.
inline std::vector<Facet> facetsOf(const std::vector<std::array<Point, 3>>& triangles) {
  std::vector<Facet> out;
  out.reserve(triangles.size());
  for (const auto& t : triangles) out.push_back({V3(t[0]), V3(t[1]), V3(t[2])});
  return out;
}

// The checker's recorded faults written out for a test's message:
// " (from) -> (to) clearance c;" each.
inline std::string describeFaults(const Checker& checker) {
  std::ostringstream s;
  for (const Fault& f : checker.Examples())
    s << " (" << f.from.x << ", " << f.from.y << ", " << f.from.z << ") -> (" << f.to.x << ", " << f.to.y << ", "
      << f.to.z << ") clearance " << f.clearance << ";";
  return s.str();
}

}  // namespace clearance
