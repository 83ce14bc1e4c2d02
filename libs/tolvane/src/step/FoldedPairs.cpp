#include "FoldedPairs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace step_read {

namespace {

using Corner = std::array<float, 3>;
using Corners = std::array<Corner, 3>;

Corner cornerOf(const Pointf& p) {
  // -0 and 0 are one point.
  return {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
}

// A triangle's corners turned so that the least comes first (the same way
// round), then its other two in order, and which way round they then run
// (0 or 1): a triangle and its reverse share the corners and differ in the
// way. False for a triangle shrunk to a line or a point (the model's to
// drop), or with a corner not a number (equal to none).
bool cornersOf(const CFace2& f, Corners& c, int& way) {
  c = {cornerOf(f.p1), cornerOf(f.p2), cornerOf(f.p3)};
  for (const Corner& p : c)
    for (const float v : p)
      if (std::isnan(v)) return false;
  if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return false;
  const auto least = std::min_element(c.begin(), c.end()) - c.begin();
  std::rotate(c.begin(), c.begin() + least, c.end());
  way = 0;
  if (c[2] < c[1]) {
    std::swap(c[1], c[2]);
    way = 1;
  }
  return true;
}

uint64_t hashOf(const Corners& c) {
  uint32_t b[9];
  std::memcpy(b, c.data(), sizeof b);
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint32_t v : b) h = (h ^ v) * 0xC2B2AE3D27D4EB4Full;
  return h ^ (h >> 29);
}

}  // namespace

std::vector<std::pair<size_t, size_t>> foldedPairs(const std::vector<CFace2>& faces, size_t first, size_t last) {
  std::vector<std::pair<size_t, size_t>> pairs;
  last = std::min(last, faces.size());
  if (first + 1 >= last) return pairs;
  // Each triangle by a hash of its turned corners and its place, sixteen
  // bytes a triangle (a map of the corners themselves held about ten times
  // as much for a whole solid's triangles), sorted so that triangles that
  // may share their corners come together, in the order they come.
  struct Entry {
    uint64_t hash;
    uint32_t index;  // from `first`
    uint32_t way;
  };
  static_assert(sizeof(Entry) == 16);
  std::vector<Entry> entries;
  entries.reserve(last - first);
  Corners c;
  int way = 0;
  for (size_t i = first; i < last; ++i)
    if (cornersOf(faces[i], c, way))
      entries.push_back({hashOf(c), static_cast<uint32_t>(i - first), static_cast<uint32_t>(way)});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
  });
  // Within a run of one hash, the triangles of the same corners in the order
  // they come: each is paired with the latest of its reverse met before it
  // and not yet paired.
  struct Met {
    Corners corners;
    uint32_t index, way;
  };
  std::vector<Met> run;
  std::vector<uint32_t> waiting[2];
  for (size_t r = 0; r < entries.size();) {
    size_t end = r + 1;
    while (end < entries.size() && entries[end].hash == entries[r].hash) ++end;
    if (end - r > 1) {
      run.clear();
      for (size_t k = r; k < end; ++k) {
        Met m{};
        int w = 0;
        cornersOf(faces[first + entries[k].index], m.corners, w);
        m.index = entries[k].index;
        m.way = entries[k].way;
        run.push_back(m);
      }
      std::stable_sort(run.begin(), run.end(), [](const Met& a, const Met& b) { return a.corners < b.corners; });
      for (size_t g = 0; g < run.size();) {
        size_t gEnd = g + 1;
        while (gEnd < run.size() && run[gEnd].corners == run[g].corners) ++gEnd;
        waiting[0].clear();
        waiting[1].clear();
        for (size_t k = g; k < gEnd; ++k) {
          std::vector<uint32_t>& reverse = waiting[1 - run[k].way];
          if (reverse.empty()) {
            waiting[run[k].way].push_back(run[k].index);
            continue;
          }
          // Its reverse met before: the two make a pair.
          pairs.emplace_back(first + reverse.back(), first + run[k].index);
          reverse.pop_back();
        }
        g = gEnd;
      }
    }
    r = end;
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return pairs;
}

void dropFoldedPairs(std::vector<CFace2>& faces, size_t first, size_t last) {
  for (const auto& [a, b] : foldedPairs(faces, first, last))
    for (const size_t t : {a, b}) faces[t].p2 = faces[t].p3 = faces[t].p1;
}
void dropFoldedPairsAcrossFaces(std::vector<CFace2>& faces, const std::vector<int>& faceOf) {
  for (const auto& [a, b] : foldedPairs(faces, 0, std::min(faces.size(), faceOf.size()))) {
    if (faceOf[a] == 0 || faceOf[b] == 0 || faceOf[a] == faceOf[b]) continue;
    for (const size_t t : {a, b}) faces[t].p2 = faces[t].p3 = faces[t].p1;
  }
}

}  // namespace step_read
