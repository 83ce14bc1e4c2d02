#pragma once
// Welding the corners of a triangle soup into shared vertices by distance:
// a corner closer than the tolerance to a stored vertex takes that vertex's
// index (the nearest one; of equally near ones the lowest), otherwise it
// becomes a new vertex. Vertices are never moved or removed: an index, once
// returned, stays valid. A point with a NaN or infinite coordinate is never
// within the tolerance of anything, so it always becomes a vertex of its own.
//
// VertexKdTree is a plain 3-d tree for nearest-point questions. It is never
// rebalanced, so its shape follows the order in which points arrive; points in
// sorted order make it as deep as it is large.

#include <cstddef>
#include <cstdint>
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
  // A tolerance that is not above 0 (or NaN) never welds.
  explicit VertexLookup(float tolerance);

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
  // The vertices are filed in a hash of cubic cells of side a little over
  // four times the tolerance, so that whatever lies within the tolerance of a
  // point is in the point's own cell or in one of the (at most 7) cells next
  // to it on the sides the point is near to. Lookups cost the same for any order of
  // arrival; the distance test itself is the exact float test of the tree.
  struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
  };

  bool CellOf(const Pointf& p, CellKey& key, int offset[3]) const;
  int FindCell(const CellKey& key) const;
  void AddToCell(const CellKey& key, int vertex);
  void GrowSlots();

  float tolerance;
  std::vector<float> mVertices;
  double cellScale = 0;           // 1 / cell side (0 for an infinite tolerance)
  std::vector<CellKey> cellKeys;  // occupied cells, in order of first use
  std::vector<int> cellHead;      // per cell: its newest vertex
  std::vector<int> nextInCell;    // per vertex: the next older vertex of its cell, or -1
  std::vector<int> slots;         // open-addressed cell numbers, -1 free; size a power of 2
};

// A new, empty lookup owned by the caller; free it with destroyVertexLookup.
VertexLookup* createVertexLookup(float tolerance);
void destroyVertexLookup(VertexLookup* lookup);
