// Vertex welding over a 3-d tree, and the OBJ text of the welded mesh.

#include "tv/VertexLookup.h"

#include <charconv>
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

int VertexLookup::AddVertex(const Pointf& p) {
  int found = 0;
  if (tree.FindNearest(p, tolerance, found)) return found;
  const int ret = tree.Insert(p.x, p.y, p.z);
  TV_ASSERT(ret == static_cast<int>(mVertices.size() / 3));
  mVertices.push_back(p.x);
  mVertices.push_back(p.y);
  mVertices.push_back(p.z);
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
