#pragma once
// The layer between our paths (X, Y and a carried Z per vertex) and the
// polygon engine's, shared by the polygon sets (clipper_poly2.cpp) and the
// offsets held to a tolerance (clipper_offsets.cpp). Private to the library:
// the engine's header stays out of the public ones.

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <utility>

#include "tv/clipper_poly2.h"

namespace clipper_layer {

constexpr double kScale = 1000.0;
// The engine's largest coordinate magnitude (its hiRange).
constexpr int64_t kEngineRange = 0x3FFFFFFFFFFFFFFFLL;

// Scaled value to Clipper units: truncated toward zero. NaN and values beyond
// the 64-bit range saturate (NaN high) instead of reaching an undefined
// conversion; saturated values lie outside the engine's range, so any boolean
// or offset that meets them throws the engine's range exception.
inline int64_t toUnits(double scaled) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (std::isnan(scaled)) return kMax;
  if (scaled >= 9.2233720368547758e18) return kMax;
  if (scaled <= -9.2233720368547758e18) return -kMax;
  return static_cast<int64_t>(scaled);
}

inline double pathArea(const ClipPath& poly) {
  const int size = static_cast<int>(poly.size());
  if (size < 3) return 0;
  double a = 0;
  for (int i = 0, j = size - 1; i < size; ++i) {
    a += (static_cast<double>(poly[j].X) + poly[i].X) * (static_cast<double>(poly[j].Y) - poly[i].Y);
    j = i;
  }
  return -a * 0.5;
}

inline bool pathOrientation(const ClipPath& poly) { return pathArea(poly) >= 0; }

inline void reversePath(ClipPath& poly) { std::reverse(poly.begin(), poly.end()); }

// --- The layer between our paths and the engine's -------------------------

inline ClipperLib::Path toEngine(const ClipPath& path) {
  ClipperLib::Path out;
  out.reserve(path.size());
  for (const ClipPoint& p : path) out.emplace_back(p.X, p.Y);
  return out;
}

inline ClipperLib::Paths toEngine(const ClipPaths& paths) {
  ClipperLib::Paths out;
  out.reserve(paths.size());
  for (const ClipPath& p : paths) out.push_back(toEngine(p));
  return out;
}

struct XYHash {
  size_t operator()(const std::pair<int64_t, int64_t>& k) const {
    const uint64_t h = static_cast<uint64_t>(k.first) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (static_cast<uint64_t>(k.second) + 0x7F4A7C159E3779B9ULL +
                                    (h << 6) + (h >> 2)));
  }
};

// Z of the input vertices by their X and Y; the first vertex added wins.
class ZLookup {
public:
  void Add(const ClipPaths& paths) {
    for (const ClipPath& p : paths) Add(p);
  }
  void Add(const ClipPath& path) {
    for (const ClipPoint& v : path) m_z.emplace(std::make_pair(v.X, v.Y), v.Z);
  }
  int64_t Get(int64_t x, int64_t y) const {
    const auto it = m_z.find(std::make_pair(x, y));
    return it == m_z.end() ? 0 : it->second;
  }

private:
  std::unordered_map<std::pair<int64_t, int64_t>, int64_t, XYHash> m_z;
};

inline ClipPath fromEngine(const ClipperLib::Path& path, const ZLookup* z) {
  ClipPath out;
  out.reserve(path.size());
  for (const ClipperLib::IntPoint& p : path) out.emplace_back(p.X, p.Y, z ? z->Get(p.X, p.Y) : 0);
  return out;
}

inline ClipPaths fromEngine(const ClipperLib::Paths& paths, const ZLookup* z) {
  ClipPaths out;
  out.reserve(paths.size());
  for (const ClipperLib::Path& p : paths) out.push_back(fromEngine(p, z));
  return out;
}

// The offset engine rounds every new coordinate to an integer without a range
// check, so inputs it cannot hold are refused here with the same exception its
// boolean stage would raise. The paths are ours or the engine's.
template <class Paths>
void checkOffsetRange(const Paths& paths, double delta) {
  const double range = static_cast<double>(kEngineRange);
  bool ok = std::isfinite(delta) && std::fabs(delta) <= range;
  for (const auto& p : paths) {
    for (const auto& v : p) {
      if (!ok) break;
      ok = std::llabs(v.X) <= kEngineRange && std::llabs(v.Y) <= kEngineRange &&
           std::fabs(static_cast<double>(v.X)) + std::fabs(delta) <= range &&
           std::fabs(static_cast<double>(v.Y)) + std::fabs(delta) <= range;
    }
  }
  if (!ok) throw ClipperLib::clipperException("Coordinate outside allowed range");
}

}  // namespace clipper_layer
