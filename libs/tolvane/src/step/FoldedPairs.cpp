#include "FoldedPairs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace step_read {

namespace {

using Corner = std::array<float, 3>;

Corner cornerOf(const Pointf& p) {
  // -0 and 0 are one point.
  return {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
}

struct CornersHash {
  size_t operator()(const std::array<Corner, 3>& c) const {
    uint32_t b[9];
    std::memcpy(b, c.data(), sizeof b);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const uint32_t v : b) h = (h ^ v) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

std::vector<std::pair<size_t, size_t>> foldedPairs(const std::vector<CFace2>& faces, size_t first, size_t last) {
  std::vector<std::pair<size_t, size_t>> pairs;
  last = std::min(last, faces.size());
  if (first + 1 >= last) return pairs;
  // Each triangle's corners turned so that the least comes first (the same
  // way round), then its other two in order, and which way round they then
  // run: a triangle and its reverse share the corners and differ in the way.
  std::unordered_map<std::array<Corner, 3>, std::array<std::vector<size_t>, 2>, CornersHash> seen;
  seen.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    const CFace2& f = faces[i];
    std::array<Corner, 3> c = {cornerOf(f.p1), cornerOf(f.p2), cornerOf(f.p3)};
    // A triangle shrunk to a line or a point is the model's to drop.
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    const auto least = std::min_element(c.begin(), c.end()) - c.begin();
    std::rotate(c.begin(), c.begin() + least, c.end());
    size_t way = 0;
    if (c[2] < c[1]) {
      std::swap(c[1], c[2]);
      way = 1;
    }
    std::array<std::vector<size_t>, 2>& met = seen[c];
    std::vector<size_t>& reverse = met[1 - way];
    if (reverse.empty()) {
      met[way].push_back(i);
      continue;
    }
    // Its reverse met before: the two make a pair.
    pairs.emplace_back(reverse.back(), i);
    reverse.pop_back();
  }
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
