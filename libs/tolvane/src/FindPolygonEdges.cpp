#include "tolvane/FindPolygonEdges.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "tv/Exception.h"
#include "tv/HugePages.h"
#include "tv/VertexLookup.h"

namespace {

// One use of an edge by one triangle; sorting these by (a, b, triangle) gives
// the edges in ascending index order with their normals in triangle order.
struct EdgeUse {
  int32_t a, b;
  uint32_t triangle;
};

// The feature edges of the triangles, in ascending (a, b) order. Triangles
// with a repeated index are skipped; a triangle whose `useNormal` is 0 adds
// nothing to its edges.
std::vector<MeshEdge> collectFeatureEdges(const std::vector<IndexedFace>& triangles,
                                          const std::vector<Pointf>& normals,
                                          const std::vector<char>& useNormal,
                                          double edgeAngleDeg) {
  std::vector<EdgeUse> uses;
  tv::reserveWithHugePages(uses, triangles.size() * 3);
  for (size_t t = 0; t < triangles.size(); ++t) {
    const IndexedFace& f = triangles[t];
    if (f.i0 == f.i1 || f.i1 == f.i2 || f.i0 == f.i2) continue;
    if (!useNormal[t]) continue;
    const uint32_t tri = static_cast<uint32_t>(t);
    const std::pair<int32_t, int32_t> sides[3] = {{f.i0, f.i1}, {f.i1, f.i2}, {f.i0, f.i2}};
    for (const auto& s : sides) {
      const MeshEdge key(s.first, s.second);
      uses.push_back(EdgeUse{key.a, key.b, tri});
    }
  }
  // Ordered by (a, b, triangle): a counting pass files the uses by their
  // first vertex, then each vertex's few uses are sorted by (b, triangle).
  // The order is total, so this is exactly what one comparison sort gives.
  int32_t minA = 0, maxA = 0;
  for (const EdgeUse& u : uses) {
    minA = std::min(minA, u.a);
    maxA = std::max(maxA, u.a);
  }
  if (minA < 0) {
    std::sort(uses.begin(), uses.end(), [](const EdgeUse& l, const EdgeUse& r) {
      if (l.a != r.a) return l.a < r.a;
      if (l.b != r.b) return l.b < r.b;
      return l.triangle < r.triangle;
    });
  } else if (!uses.empty()) {
    std::vector<size_t> start;
    tv::assignWithHugePages(start, static_cast<size_t>(maxA) + 2);
    for (const EdgeUse& u : uses) ++start[static_cast<size_t>(u.a) + 1];
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<size_t> next = tv::copyWithHugePages<size_t>(start.begin(), start.end() - 1);
    std::vector<EdgeUse> filed;
    tv::assignWithHugePages(filed, uses.size());
    for (const EdgeUse& u : uses) filed[next[static_cast<size_t>(u.a)]++] = u;
    for (size_t k = 0; k + 1 < start.size(); ++k)
      if (start[k + 1] - start[k] > 1)
        std::sort(filed.begin() + static_cast<std::ptrdiff_t>(start[k]),
                  filed.begin() + static_cast<std::ptrdiff_t>(start[k + 1]),
                  [](const EdgeUse& l, const EdgeUse& r) {
                    if (l.b != r.b) return l.b < r.b;
                    return l.triangle < r.triangle;
                  });
    uses.swap(filed);
  }

  const double cosLimit = std::cos(edgeAngleDeg * 0.017453292519943295);
  // At most one feature per use (every use one in a triangle soup); the
  // pages of a closed mesh's unused room are never touched.
  std::vector<MeshEdge> features;
  features.reserve(uses.size());
  size_t i = 0;
  while (i < uses.size()) {
    size_t j = i + 1;
    while (j < uses.size() && uses[j].a == uses[i].a && uses[j].b == uses[i].b) ++j;
    const size_t count = j - i;
    bool feature = false;
    if (count == 1) {
      feature = true;
    } else if (count == 2) {
      const Pointf& n1 = normals[uses[i].triangle];
      const Pointf& n2 = normals[uses[i + 1].triangle];
      const double dot = static_cast<double>(n1.x) * n2.x + static_cast<double>(n1.y) * n2.y +
                         static_cast<double>(n1.z) * n2.z;
      feature = std::fabs(dot) < cosLimit;
    }
    // Three or more uses: a non-manifold edge, never a feature.
    if (feature) features.emplace_back(uses[i].a, uses[i].b);
    i = j;
  }
  return features;
}

// Walks the feature edges into chains. The face form (`faceForm`) has no
// junctions, prefers flat start edges and continues along the flattest edge.
// Each vertex's edges are listed once, in edge order; an edge is taken out of
// the walk by marking it visited, and `remaining` counts each vertex's edges
// not yet taken.
void chainEdges(std::vector<MeshEdge>& edges, const std::vector<Pointf>& positions,
                bool faceForm, std::vector<CPolylinef>& closedChains,
                std::vector<CPolylinef>& openChains) {
  const size_t vertexCount = positions.size();
  std::vector<uint32_t> remaining(vertexCount, 0);
  for (MeshEdge& e : edges) {
    ++remaining[static_cast<size_t>(e.a)];
    ++remaining[static_cast<size_t>(e.b)];
    e.visited = false;
  }
  std::vector<size_t> first(vertexCount + 1, 0);
  for (size_t v = 0; v < vertexCount; ++v) first[v + 1] = first[v] + remaining[v];
  std::vector<int> incident;
  tv::assignWithHugePages(incident, first[vertexCount]);
  {
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < edges.size(); ++i) {
      incident[next[static_cast<size_t>(edges[i].a)]++] = static_cast<int>(i);
      incident[next[static_cast<size_t>(edges[i].b)]++] = static_cast<int>(i);
    }
  }
  auto takeEdge = [&](int index) {
    const MeshEdge& e = edges[static_cast<size_t>(index)];
    --remaining[static_cast<size_t>(e.a)];
    --remaining[static_cast<size_t>(e.b)];
  };

  std::vector<char> junction(vertexCount, 0);
  if (!faceForm) {
    for (size_t v = 0; v < vertexCount; ++v) junction[v] = remaining[v] > 2;
    for (size_t i = 0; i < edges.size(); ++i) {
      MeshEdge& e = edges[i];
      if (e.visited || !junction[static_cast<size_t>(e.a)] || !junction[static_cast<size_t>(e.b)])
        continue;
      openChains.push_back(CPolylinef(positions[static_cast<size_t>(e.a)],
                                      positions[static_cast<size_t>(e.b)]));
      takeEdge(static_cast<int>(i));
      e.visited = true;
    }
  }

  const double flatLimit = std::cos(1.5184364492350666);
  std::deque<std::pair<int32_t, int32_t>> chain;
  size_t firstOpen = 0;  // no edge before it can start a chain any more
  for (;;) {
    while (firstOpen < edges.size() && edges[firstOpen].visited) ++firstOpen;
    int start = -1;
    if (!faceForm) {
      // Being visited or lying between two junctions never changes back, so
      // the search resumes where the last one stopped.
      size_t i = firstOpen;
      while (i < edges.size() &&
             (edges[i].visited ||
              (junction[static_cast<size_t>(edges[i].a)] && junction[static_cast<size_t>(edges[i].b)])))
        ++i;
      firstOpen = i;
      if (i < edges.size()) start = static_cast<int>(i);
    } else {
      for (size_t i = firstOpen; i < edges.size() && start < 0; ++i) {
        const MeshEdge& e = edges[i];
        if (!e.visited && remaining[static_cast<size_t>(e.a)] <= 2 &&
            remaining[static_cast<size_t>(e.b)] <= 2 && e.slope <= flatLimit)
          start = static_cast<int>(i);
      }
      if (start < 0 && firstOpen < edges.size()) start = static_cast<int>(firstOpen);
    }
    if (start < 0) break;

    MeshEdge& startEdge = edges[static_cast<size_t>(start)];
    startEdge.visited = true;
    chain.clear();
    chain.emplace_back(startEdge.a, startEdge.b);
    takeEdge(start);

    for (;;) {
      const int32_t frontV = chain.front().first;
      const int32_t backV = chain.back().second;
      const bool front =
          remaining[static_cast<size_t>(frontV)] > 0 && !junction[static_cast<size_t>(frontV)];
      const bool back = !front && remaining[static_cast<size_t>(backV)] > 0 &&
                        !junction[static_cast<size_t>(backV)];
      if (!front && !back) break;
      const int32_t v = front ? frontV : backV;
      const int* listBegin = incident.data() + first[static_cast<size_t>(v)];
      const int* listEnd = incident.data() + first[static_cast<size_t>(v) + 1];
      // The last edge of the vertex not yet taken, or in the face form the
      // first of the flattest ones.
      int candidate = -1;
      for (const int* it = listEnd; it != listBegin;)
        if (!edges[static_cast<size_t>(*--it)].visited) {
          candidate = *it;
          break;
        }
      if (faceForm) {
        double best = 2.0;
        for (const int* it = listBegin; it != listEnd; ++it) {
          const MeshEdge& e = edges[static_cast<size_t>(*it)];
          if (!e.visited && e.slope < best) {
            best = e.slope;
            candidate = *it;
          }
        }
      }
      MeshEdge& e = edges[static_cast<size_t>(candidate)];
      TV_ASSERT(e.visited == 0);
      e.visited = true;
      std::pair<int32_t, int32_t> oriented(e.a, e.b);
      if (front) {
        if (oriented.first == v) std::swap(oriented.first, oriented.second);
        chain.push_front(oriented);
      } else {
        if (oriented.second == v) std::swap(oriented.first, oriented.second);
        chain.push_back(oriented);
      }
      takeEdge(candidate);
      if (chain.front().first == chain.back().second) break;
    }

    CPolylinef line;
    line.Reserve(static_cast<int>(chain.size()) + 1);
    for (const auto& edge : chain) line.Add(positions[static_cast<size_t>(edge.first)]);
    line.Add(positions[static_cast<size_t>(chain.back().second)]);
    if (chain.front().first == chain.back().second)
      closedChains.push_back(std::move(line));
    else
      openChains.push_back(std::move(line));
  }
}

}  // namespace

void findPolygonEdges(const std::vector<Point>& vertices, const std::vector<IndexedFace>& triangles,
                      std::vector<CPolylinef>& closedChains, std::vector<CPolylinef>& openChains,
                      double edgeAngleDeg) {
  if (triangles.empty() || vertices.empty()) return;
  std::vector<Pointf> normals;
  tv::reserveWithHugePages(normals, triangles.size());
  for (const IndexedFace& f : triangles) normals.push_back(f.GetNormal(vertices));
  const std::vector<char> useNormal(triangles.size(), 1);
  std::vector<MeshEdge> edges = collectFeatureEdges(triangles, normals, useNormal, edgeAngleDeg);

  std::vector<Pointf> positions;
  tv::reserveWithHugePages(positions, vertices.size());
  for (const Point& p : vertices) positions.emplace_back(p);
  chainEdges(edges, positions, false, closedChains, openChains);
}

void findPolygonEdgesFromFaces(const std::vector<CFace2>& faces,
                               std::vector<CPolylinef>& closedChains,
                               std::vector<CPolylinef>& openChains, double edgeAngleDeg,
                               double weldTolerance) {
  if (faces.empty()) return;
  VertexLookup lookup(static_cast<float>(weldTolerance));
  std::vector<IndexedFace> triangles;
  std::vector<Pointf> normals;
  std::vector<char> useNormal;
  triangles.reserve(faces.size());
  normals.reserve(faces.size());
  useNormal.reserve(faces.size());
  for (const CFace2& f : faces) {
    IndexedFace t;
    t.i0 = lookup.AddVertex(f.p1);
    t.i1 = lookup.AddVertex(f.p2);
    t.i2 = lookup.AddVertex(f.p3);
    triangles.push_back(t);
    Pointf n = f.normal;
    useNormal.push_back(n.TryMakeUnit() ? 1 : 0);
    normals.push_back(n);
  }
  std::vector<MeshEdge> edges = collectFeatureEdges(triangles, normals, useNormal, edgeAngleDeg);

  std::vector<Pointf> positions(lookup.GetVertexCount());
  for (size_t i = 0; i < positions.size(); ++i) {
    const float* v = lookup.GetVertex(static_cast<unsigned>(i));
    positions[i] = Pointf(v[0], v[1], v[2]);
  }
  for (MeshEdge& e : edges) {
    Pointf d = positions[static_cast<size_t>(e.a)] - positions[static_cast<size_t>(e.b)];
    if (d.TryMakeUnit()) e.slope = std::fabs(static_cast<double>(d.z));
  }
  chainEdges(edges, positions, true, closedChains, openChains);
}
