// Vertex welding over a hash of cells, the 3-d tree, and the OBJ text of the
// welded mesh.

#include "tv/VertexLookup.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "tv/Exception.h"

namespace {

float coord(const VertexKdNode& n, int axis) { return axis == 0 ? n.x : axis == 1 ? n.y : n.z; }
float coord(const Pointf& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

int VertexKdTree::Insert(float x, float y, float z) {
  const int index = static_cast<int>(nodes.size());
  VertexKdNode node;
  node.index = index;
  node.x = x;
  node.y = y;
  node.z = z;
  nodes.push_back(node);
  if (index == 0) return index;
  const Pointf p(x, y, z);
  int at = 0, axis = 0;
  for (;;) {
    VertexKdNode& n = nodes[static_cast<size_t>(at)];
    int& child = coord(p, axis) > coord(n, axis) ? n.right : n.left;
    if (child < 0) {
      child = index;
      return index;
    }
    at = child;
    axis = (axis + 1) % 3;
  }
}

int VertexKdTree::Search(const Pointf& q, float radius, int k, Found* result) const {
  if (nodes.empty() || k <= 0) return 0;
  const float radiusSquared = radius * radius;
  int count = 0;
  // Depth-first, node before its near side before its far side. An explicit
  // stack, since an unbalanced tree can be as deep as it has nodes.
  struct Pending {
    int node, axis;
  };
  std::vector<Pending> stack;
  stack.push_back({0, 0});
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const VertexKdNode& n = nodes[static_cast<size_t>(at.node)];
    const float dx = q.x - n.x, dy = q.y - n.y, dz = q.z - n.z;
    const float d = at.axis == 0 ? dx : at.axis == 1 ? dy : dz;
    int nearChild, farChild = -1;
    if (d <= 0) {
      nearChild = n.left;
      if (radius > -d) farChild = n.right;
    } else {
      nearChild = n.right;
      if (radius > d) farChild = n.left;
    }
    const float s = dx * dx + dy * dy + dz * dz;
    if (radiusSquared > s) {
      // Sorted by distance; an equal distance goes after those already there.
      int pos = count;
      while (pos > 0 && result[pos - 1].distanceSquared > s) --pos;
      if (pos < k) {
        const int last = count < k ? count : k - 1;
        for (int i = last; i > pos; --i) result[i] = result[i - 1];
        result[pos] = {n.index, s};
        if (count < k) ++count;
      }
    }
    const int next = (at.axis + 1) % 3;
    if (farChild >= 0) stack.push_back({farChild, next});
    if (nearChild >= 0) stack.push_back({nearChild, next});
  }
  return count;
}

bool VertexKdTree::FindNearest(const Pointf& p, float radius, int& index) const {
  Found found;
  if (Search(p, radius, 1, &found) == 0) return false;
  index = found.index;
  return true;
}

void VertexKdTree::Clear() { std::vector<VertexKdNode>().swap(nodes); }

// ---------------------------------------------------------------------------

namespace {

// The cell side is four times the tolerance, widened by a relative 2^-20 so
// that the rounding of v * cellScale can never move two points that are
// within the tolerance a quarter of a cell apart or more.
constexpr double kCellWidening = 1.0 + 1.0 / 1048576.0;

// Cell numbers are clamped far inside the int64 range, so that neither the
// conversion nor a neighbour's +-1 can overflow. Only coordinates more than
// 2^62 cells out are clamped; there a float's spacing is far beyond the
// tolerance, so only equal coordinates can weld, and they share the cell.
constexpr double kCellLimit = 4611686018427387904.0;  // 2^62

uint64_t hashCell(int64_t x, int64_t y, int64_t z) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// The first free slot on the probe run of the cell (x, y, z); the table is
// never full.
size_t freeSlot(const std::vector<int>& slots, int64_t x, int64_t y, int64_t z) {
  const size_t mask = slots.size() - 1;
  size_t i = static_cast<size_t>(hashCell(x, y, z)) & mask;
  while (slots[i] >= 0) i = (i + 1) & mask;
  return i;
}

}  // namespace

VertexLookup::VertexLookup(float tolerance) : tolerance(tolerance) {
  // tolerance * tolerance > s never holds for s >= 0 when the tolerance is 0
  // or NaN; a negative tolerance is no distance at all. An infinite one
  // leaves the scale 0: one cell for everything.
  if (tolerance > 0) cellScale = 1.0 / (4.0 * static_cast<double>(tolerance) * kCellWidening);
}

// The point's cell, and per axis the side (-1 or +1) of the neighbouring cell
// that can hold points within the tolerance, 0 when the point is a quarter of
// a cell or more inside its own. False for a point that cannot be within the
// tolerance of any point (a NaN or infinite coordinate).
bool VertexLookup::CellOf(const Pointf& p, CellKey& key, int offset[3]) const {
  const float c[3] = {p.x, p.y, p.z};
  int64_t k[3];
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(c[a])) return false;
    const double q = static_cast<double>(c[a]) * cellScale;
    double cell = std::floor(q);
    const double inside = q - cell;
    offset[a] = inside <= 0.25 ? -1 : inside >= 0.75 ? 1 : 0;
    if (cell > kCellLimit) cell = kCellLimit;
    if (cell < -kCellLimit) cell = -kCellLimit;
    k[a] = static_cast<int64_t>(cell);
  }
  key = {k[0], k[1], k[2]};
  return true;
}

int VertexLookup::FindCell(const CellKey& key) const {
  if (slots.empty()) return -1;
  const size_t mask = slots.size() - 1;
  for (size_t i = static_cast<size_t>(hashCell(key.x, key.y, key.z)) & mask;; i = (i + 1) & mask) {
    const int cell = slots[i];
    if (cell < 0 || cellKeys[static_cast<size_t>(cell)] == key) return cell;
  }
}

void VertexLookup::GrowSlots() {
  std::vector<int> grown(slots.empty() ? 1024 : 2 * slots.size(), -1);
  for (size_t cell = 0; cell < cellKeys.size(); ++cell) {
    const CellKey& key = cellKeys[cell];
    grown[freeSlot(grown, key.x, key.y, key.z)] = static_cast<int>(cell);
  }
  slots.swap(grown);
}

void VertexLookup::AddToCell(const CellKey& key, int vertex) {
  const int cell = FindCell(key);
  if (cell >= 0) {
    nextInCell[static_cast<size_t>(vertex)] = cellHead[static_cast<size_t>(cell)];
    cellHead[static_cast<size_t>(cell)] = vertex;
    return;
  }
  // At most half full, so probe runs stay short and a free slot always exists.
  if (2 * (cellKeys.size() + 1) > slots.size()) GrowSlots();
  slots[freeSlot(slots, key.x, key.y, key.z)] = static_cast<int>(cellKeys.size());
  cellKeys.push_back(key);
  cellHead.push_back(vertex);
}

int VertexLookup::AddVertex(const Pointf& p) {
  CellKey key{0, 0, 0};
  int offset[3] = {0, 0, 0};
  const bool filed = tolerance > 0 && CellOf(p, key, offset);
  if (filed) {
    // The same float arithmetic as the tree's search: a vertex at exactly the
    // tolerance is not welded.
    const float radiusSquared = tolerance * tolerance;
    int best = -1;
    float bestDistance = 0;
    for (int n = 0; n < 8; ++n) {
      if (((n & 1) && !offset[0]) || ((n & 2) && !offset[1]) || ((n & 4) && !offset[2])) continue;
      const CellKey near{key.x + ((n & 1) ? offset[0] : 0), key.y + ((n & 2) ? offset[1] : 0),
                         key.z + ((n & 4) ? offset[2] : 0)};
      const int cell = FindCell(near);
      if (cell < 0) continue;
      for (int v = cellHead[static_cast<size_t>(cell)]; v >= 0;
           v = nextInCell[static_cast<size_t>(v)]) {
        const float* c = &mVertices[3 * static_cast<size_t>(v)];
        const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        const float s = dx * dx + dy * dy + dz * dz;
        if (radiusSquared > s && (best < 0 || s < bestDistance || (s == bestDistance && v < best))) {
          best = v;
          bestDistance = s;
        }
      }
    }
    if (best >= 0) return best;
  }
  const int ret = static_cast<int>(mVertices.size() / 3);
  mVertices.push_back(p.x);
  mVertices.push_back(p.y);
  mVertices.push_back(p.z);
  nextInCell.push_back(-1);
  if (filed) AddToCell(key, ret);
  return ret;
}

const float* VertexLookup::GetVertex(unsigned index) const {
  if (index >= mVertices.size() / 3)
    throw tv::Exception(tv::assertionMessage("index >= 0 && index < (mVertices.size()/3)",
                                             __FILE__, __LINE__));
  return &mVertices[3 * static_cast<size_t>(index)];
}

bool VertexLookup::WriteObj(const char* path, unsigned triangleCount, const int* indices) const {
  if (!path) return false;
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::string text;
  auto number = [&text](double v) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 9);
    text.append(buffer, r.ptr);
  };
  bool ok = true;
  auto flush = [&]() {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) ok = false;
    text.clear();
  };
  for (size_t v = 0; v + 2 < mVertices.size() && ok; v += 3) {
    text += "v ";
    number(mVertices[v]);
    text += ' ';
    number(mVertices[v + 1]);
    text += ' ';
    number(mVertices[v + 2]);
    text += "\r\n";
    if (text.size() > 60000) flush();
  }
  for (size_t t = 0; t < triangleCount && ok; ++t) {
    text += "f ";
    for (int j = 0; j < 3; ++j) {
      text += std::to_string(static_cast<long long>(indices[3 * t + j]) + 1);
      text += j < 2 ? " " : "\r\n";
    }
    if (text.size() > 60000) flush();
  }
  flush();
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

VertexLookup* createVertexLookup(float tolerance) { return new VertexLookup(tolerance); }

void destroyVertexLookup(VertexLookup* lookup) { delete lookup; }
