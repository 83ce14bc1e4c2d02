/*
 * Repairs triangulations in place: two functions flip away triangles too flat for single
 * precision, and one adds nodes where a sphere's triangles cut too deep. flatHeight() sets the
 * limit for flatness, and keepsShape() tests triangles built on indexed nodes against it before
 * they replace old ones. flipFlatTriangles() works from a stack and finds neighbours by node
 * index; flipFlatTrianglesAcrossFaces() has no indices to go by, so it matches sides by
 * coordinates, in passes. Flips keep the number of triangles, while sphere splits append nodes and
 * triangles.
 */
#include "FlatTriangles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "SurfaceDistance.h"

namespace step_read {

double flatHeight(const Point& a, const Point& b, const Point& c) {
  const double largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y),
                                   std::fabs(b.z), std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  // The factor comes to about 9.5e-7, so the fixed 2e-5 holds until a coordinate passes about 21;
  // at 1000 the limit is about 9.5e-4.
  return std::max(2e-5, 8 * static_cast<double>(std::numeric_limits<float>::epsilon()) * largest);
}

bool keepsShape(const Point& a, const Point& b, const Point& c, const Point& towards) {
  const Point n = (b - a).Cross(c - a);
  const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
  const double shortest = std::min({(b - a).Length(), (c - b).Length(), (a - c).Length()});
  const double least = flatHeight(a, b, c);
  // The cross product's length is the longest side times the height over it, so heights are
  // compared without dividing: with a longest side of 10 and a limit of 2e-5 it must reach 2e-4.
  return n.Dot(towards) > 0 && shortest >= least && n.Length() >= least * longest;
}

void flipFlatTriangles(const std::vector<Point>& nodes, std::vector<Triangle>& triangles) {
  const auto isFlat = [&](const Triangle& t) {
    const Point &a = nodes[t[0]], &b = nodes[t[1]], &c = nodes[t[2]];
    const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
    return (b - a).Cross(c - a).Length() < flatHeight(a, b, c) * longest;
  };
  std::vector<uint32_t> pending;
  for (size_t t = 0; t < triangles.size(); ++t)
    if (isFlat(triangles[t])) pending.push_back(static_cast<uint32_t>(t));
  if (pending.empty()) return;
  // The key has a direction: where neighbours turn alike, the triangle beyond a -> b holds the
  // same side as b -> a.
  const auto sideKey = [](int i, int j) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
  };
  // Each side a -> b: 3 * its triangle + its place there.
  std::unordered_map<uint64_t, uint32_t> sides;
  sides.reserve(triangles.size() * 3);
  const auto enter = [&](uint32_t t) {
    // Triangle 5 at place 2 is stored as 17; 17 / 3 and 17 % 3 give both back.
    for (int k = 0; k < 3; ++k) sides[sideKey(triangles[t][k], triangles[t][(k + 1) % 3])] = 3 * t + k;
  };
  for (size_t t = 0; t < triangles.size(); ++t) enter(static_cast<uint32_t>(t));
  while (!pending.empty()) {
    const uint32_t t = pending.back();
    pending.pop_back();
    const Triangle tri = triangles[t];
    // It may have been flipped since it was pushed, or pushed twice.
    if (!isFlat(tri)) continue;
    // Its longest side a -> b, and the corner c opposite.
    int k = 0;
    double longest = -1;
    for (int j = 0; j < 3; ++j) {
      const double length = (nodes[tri[(j + 1) % 3]] - nodes[tri[j]]).Length();
      if (length > longest) longest = length, k = j;
    }
    const int a = tri[k], b = tri[(k + 1) % 3], c = tri[(k + 2) % 3];
    const auto across = sides.find(sideKey(b, a));
    if (across == sides.end()) continue;  // on the face's boundary
    const uint32_t u = across->second / 3;
    const int d = triangles[u][(across->second % 3 + 2) % 3];
    const Point &pa = nodes[a], &pb = nodes[b], &pc = nodes[c], &pd = nodes[d];
    // The flat triangle's own turn may be mere rounding, so the new ones are measured against the
    // triangle beyond, (b, a, d).
    const Point towards = (pa - pb).Cross(pd - pb);
    // With a (0, 0), b (10, 0) and d (5, -5), a corner c at (4, 0) gives cross products of 20 and
    // 30 and the flip is made; at (12, 0) the second is -10 and it is refused.
    if (!keepsShape(pa, pd, pc, towards) || !keepsShape(pd, pb, pc, towards)) continue;
    // The old sides must go while the triangles still hold their old corners, from which the keys
    // are made; a leftover a -> b would lead later lookups to a triangle without it.
    for (uint32_t v : {t, u})
      for (int j = 0; j < 3; ++j) sides.erase(sideKey(triangles[v][j], triangles[v][(j + 1) % 3]));
    triangles[t] = {a, d, c};
    triangles[u] = {d, b, c};
    enter(t);
    enter(u);
    // Flat triangles beyond the new ones may flip now.
    for (uint32_t v : {t, u})
      for (int j = 0; j < 3; ++j) {
        const auto beyond = sides.find(sideKey(triangles[v][(j + 1) % 3], triangles[v][j]));
        if (beyond != sides.end() && isFlat(triangles[beyond->second / 3])) pending.push_back(beyond->second / 3);
      }
  }
}

void refineSphereTriangles(std::vector<Point>& nodes, std::vector<Triangle>& triangles,
                           const Point& centre, double radius, double deflection) {
  const double allowed = deflection * 0.99;
  // A point at the centre has no direction to move in and is returned as it is.
  const auto onSphere = [&](const Point& p) {
    const Point d = p - centre;
    const double length = d.Length();
    return length > 0 ? centre + d * (radius / length) : p;
  };
  // No direction here, so both triangles on an edge reach the same entry.
  const auto key = [](int i, int j) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(std::min(i, j))) << 32) |
           static_cast<uint32_t>(std::max(i, j));
  };
  struct Deep {
    size_t triangle;
    int edge;  // -1 inside
    Point at;
  };
  // Each split leaves the triangles it makes shallower; a few rounds do.
  for (int round = 0; round < 16; ++round) {
    std::vector<Deep> deep;
    for (size_t t = 0; t < triangles.size(); ++t) {
      const Triangle& tri = triangles[t];
      int edge = -1;
      const Point at = nearestOnTriangle(centre, nodes[tri[0]], nodes[tri[1]], nodes[tri[2]], edge);
      // With a radius of 10 and a deflection of 0.0025 the limit is 0.002475, so a point 9.997
      // from the centre, 0.003 deep, is taken.
      if (radius - (at - centre).Length() > allowed) deep.push_back({t, edge, at});
    }
    if (deep.empty()) return;
    // The triangles on each edge where a split may fall.
    std::unordered_map<uint64_t, std::vector<size_t>> sharing;
    // Empty entries are made first and then filled from all the triangles, since the neighbour
    // across an edge need not be deep itself.
    for (const Deep& d : deep)
      if (d.edge >= 0) sharing[key(triangles[d.triangle][d.edge], triangles[d.triangle][(d.edge + 1) % 3])];
    for (size_t t = 0; t < triangles.size() && !sharing.empty(); ++t)
      for (int k = 0; k < 3; ++k) {
        const auto found = sharing.find(key(triangles[t][k], triangles[t][(k + 1) % 3]));
        if (found != sharing.end()) found->second.push_back(t);
      }
    // The depths and the lists in sharing describe the triangles as the round began, so one
    // already split is passed over and measured anew in the next round.
    std::vector<bool> touched(triangles.size(), false);
    for (const Deep& d : deep) {
      if (touched[d.triangle]) continue;
      const Triangle tri = triangles[d.triangle];
      const int m = static_cast<int>(nodes.size());
      const Point added = onSphere(d.at);
      if (d.edge < 0) {
        // Each of the three must keep its shape in single precision.
        const Point towards = (nodes[tri[1]] - nodes[tri[0]]).Cross(nodes[tri[2]] - nodes[tri[0]]);
        if (!keepsShape(nodes[tri[0]], nodes[tri[1]], added, towards) ||
            !keepsShape(nodes[tri[1]], nodes[tri[2]], added, towards) ||
            !keepsShape(nodes[tri[2]], nodes[tri[0]], added, towards))
          continue;
        nodes.push_back(added);
        triangles[d.triangle] = {tri[0], tri[1], m};
        triangles.push_back({tri[1], tri[2], m});
        triangles.push_back({tri[2], tri[0], m});
        touched[d.triangle] = true;
        continue;
      }
      const uint64_t split = key(tri[d.edge], tri[(d.edge + 1) % 3]);
      const std::vector<size_t>& pair = sharing[split];
      // A single triangle here means an edge on the face's boundary, which is not split.
      if (pair.size() != 2 || touched[pair[0]] || touched[pair[1]]) continue;
      bool keeps = true;
      // All four halves are tested before anything changes: splitting one triangle alone would
      // leave the new node in the middle of the other's edge.
      for (size_t s : pair) {
        const Triangle old = triangles[s];
        int k = 0;
        while (key(old[k], old[(k + 1) % 3]) != split) ++k;
        const Point &p = nodes[old[k]], &q = nodes[old[(k + 1) % 3]], &r = nodes[old[(k + 2) % 3]];
        const Point towards = (q - p).Cross(r - p);
        keeps = keeps && keepsShape(p, added, r, towards) && keepsShape(added, q, r, towards);
      }
      if (!keeps) continue;
      nodes.push_back(added);
      for (size_t s : pair) {
        const Triangle old = triangles[s];
        int k = 0;
        while (key(old[k], old[(k + 1) % 3]) != split) ++k;
        // (p, q, r) becomes (p, m, r) and (m, q, r), which keeps the order of the corners and so
        // the turn.
        triangles[s] = {old[k], m, old[(k + 2) % 3]};
        triangles.push_back({m, old[(k + 1) % 3], old[(k + 2) % 3]});
        touched[s] = true;
      }
    }
  }
}

void flipFlatTrianglesAcrossFaces(std::vector<CFace2>& faces, std::vector<std::pair<uint32_t, uint32_t>>* flipped) {
  const auto isFlat = [](const CFace2& f) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
    return (b - a).Cross(c - a).Length() < flatHeight(a, b, c) * longest;
  };
  using Key = std::array<float, 6>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint32_t b[6];
      std::memcpy(b, k.data(), sizeof b);
      size_t h = 0;
      for (uint32_t v : b) h = h * 0x9E3779B97F4A7C15ull + v;
      return h;
    }
  };
  const auto key = [](const Pointf& a, const Pointf& b) { return Key{a.x, a.y, a.z, b.x, b.y, b.z}; };
  // The turn of a triangle as the object's order check sees it.
  const auto floatTurn = [](const CFace2& f) { return (f.p1 - f.p3).Cross(f.p2 - f.p3); };
  const auto isZero = [](const Pointf& n) { return n.x == 0 && n.y == 0 && n.z == 0; };
  for (int pass = 0; pass < 8; ++pass) {
    // Each flat triangle's longest side, sought the other way round.
    std::unordered_map<Key, std::pair<uint32_t, int>, KeyHash> wanted;  // -> the flat triangle, its side
    for (size_t t = 0; t < faces.size(); ++t) {
      const CFace2& f = faces[t];
      if (!isFlat(f) || !isZero(floatTurn(f))) continue;
      int k = 0;
      double longest = -1;
      for (int j = 0; j < 3; ++j) {
        const double length = Point(f[(j + 1) % 3] - f[j]).Length();
        if (length > longest) longest = length, k = j;
      }
      // Stored from end to start, the way a neighbour runs it, so the search below can use sides
      // as they stand. If two triangles ask for the same key, the first keeps it.
      wanted.emplace(key(f[(k + 1) % 3], f[k]), std::pair<uint32_t, int>{static_cast<uint32_t>(t), k});
    }
    if (wanted.empty()) break;
    // A triangle takes part in at most one flip a pass, as the side numbers in wanted hold only
    // for the corners it had when the pass began.
    std::vector<bool> changed(faces.size(), false);
    bool flippedAny = false;
    for (size_t u = 0; u < faces.size(); ++u)
      for (int j = 0; j < 3 && !changed[u]; ++j) {
        const auto found = wanted.find(key(faces[u][j], faces[u][(j + 1) % 3]));
        if (found == wanted.end()) continue;
        const uint32_t t = found->second.first;
        if (t == u || changed[t]) continue;
        const int k = found->second.second;
        const Point a(faces[t][k]), b(faces[t][(k + 1) % 3]), c(faces[t][(k + 2) % 3]);
        const Point d(faces[u][(j + 2) % 3]);
        const Point towards = (a - b).Cross(d - b);
        const CFace2 first(a, d, c, (d - a).Cross(c - a)), second(d, b, c, (b - d).Cross(c - d));
        // It is flipped wherever the two it makes are kept and turn as the
        // one beyond.
        const bool keeps = first.IsValid() && second.IsValid() && !isZero(floatTurn(first)) &&
                           !isZero(floatTurn(second)) && Point(first.normal).Dot(towards) > 0 &&
                           Point(second.normal).Dot(towards) > 0;
        // A refused flat triangle is sought again if another pass follows, when its neighbour may
        // have changed.
        if (!keeps) continue;
        faces[t] = first;
        faces[u] = second;
        changed[t] = changed[u] = true;
        flippedAny = true;
        // Flips replace entries where they stand, so these indices hold through later passes; a
        // triangle flipped in several passes appears in several pairs.
        if (flipped != nullptr) flipped->emplace_back(t, static_cast<uint32_t>(u));
      }
    // Another pass would find the same triangles. Leaving the loop, not the function, still lets
    // the normals below be set.
    if (!flippedAny) break;
  }
  // What stays flat keeps the turn the mesher gave it, which closes the
  // solid: its normal is taken from its single-precision corners as the
  // object's order check takes it (a normal from the exact corners may
  // point the other way, and the check would turn the triangle over).
  for (CFace2& f : faces)
    if (isFlat(f)) {
      const Pointf n = floatTurn(f);
      // A triangle with no turn at all keeps the normal it has.
      if (!isZero(n)) f.normal = n;
    }
}

}  // namespace step_read
