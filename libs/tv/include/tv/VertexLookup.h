#pragma once
// Welding the corners of a triangle soup into shared vertices by distance:
// a corner closer than the tolerance to a stored vertex takes that vertex's
// index (the nearest one), otherwise it becomes a new vertex. A 3-d tree over
// the vertices answers the nearest-vertex question; it is never rebalanced, so
// its shape follows the order in which points arrive. Vertices are never moved
// or removed: an index, once returned, stays valid.

#include <cstddef>
#include <vector>

#include "tv/Primitives.h"

// One tree node per vertex; node i stands for vertex i. The splitting axis
// follows from the depth: x at the root, then y, z, x...
struct VertexKdNode {
  int index = 0;
  float x = 0, y = 0, z = 0;
  int left = -1, right = -1;  // child node indices, -1 when absent
};

class VertexKdTree {
public:
  struct Found {
    int index;
    float distanceSquared;
  };

  // Adds a node; returns its index (the node count before the insertion).
  int Insert(float x, float y, float z);
  // The nearest node strictly within the radius; ties go to the node met first.
  bool FindNearest(const Pointf& p, float radius, int& index) const;
  // Up to k nearest nodes strictly within the radius, nearest first; returns
  // how many were found.
  int Search(const Pointf& p, float radius, int k, Found* result) const;
  void Clear();
  size_t GetNodeCount() const { return nodes.size(); }

private:
  std::vector<VertexKdNode> nodes;  // insertion order; nodes[0] is the root
};

class VertexLookup {
public:
  explicit VertexLookup(float tolerance) : tolerance(tolerance) {}

  // The index of the nearest stored vertex closer than the tolerance, or of a
  // new vertex at p.
  int AddVertex(const Pointf& p);
  // Start of vertex `index`'s three floats (index 0: the whole array, indexed
  // as 3 * vertex + axis). Valid until the next AddVertex. Throws tv::Exception
  // for an index not below the vertex count.
  const float* GetVertex(unsigned index) const;
  size_t GetVertexCount() const { return mVertices.size() / 3; }
  // OBJ text: "v x y z" with nine decimals per vertex, then "f a b c" with
  // indices counted from 1, each line ending in CR LF. False when the file
  // cannot be created or a write fails.
  bool WriteObj(const char* path, unsigned triangleCount, const int* indices) const;

private:
  float tolerance;
  std::vector<float> mVertices;
  VertexKdTree tree;
};

// A new, empty lookup owned by the caller; free it with destroyVertexLookup.
VertexLookup* createVertexLookup(float tolerance);
void destroyVertexLookup(VertexLookup* lookup);
