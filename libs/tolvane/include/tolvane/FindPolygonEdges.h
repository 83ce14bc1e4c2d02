#pragma once
// Feature edges of a triangle mesh: open boundary edges (used by exactly one
// triangle) and creases (shared by exactly two triangles whose normals differ
// by more than the edge angle and by less than 180 degrees minus it), joined
// into polylines and filed as closed chains (loops, the first point repeated
// at the end) or open chains. Both finders only append to their output lists.

#include <cstdint>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// An edge of the mesh while the finder works on it. Built with the smaller
// index first; inside a chain an edge may be flipped to its walking direction.
struct MeshEdge {
  int32_t a = 0;
  int32_t b = 0;
  bool visited = false;
  double slope = 1.0;  // |z| of the edge's unit direction (face form only)

  MeshEdge() = default;
  MeshEdge(int32_t i, int32_t j) : a(i < j ? i : j), b(i < j ? j : i) {}

  bool operator<(const MeshEdge& o) const { return a < o.a || (a == o.a && b < o.b); }
};

// Indexed form over welded vertices. Vertices where three or more feature
// edges meet are junctions: chains end there and never pass through; an edge
// between two junctions becomes a two-point open chain of its own, and these
// come first in openChains. Nothing is appended when either input is empty.
void findPolygonEdges(const std::vector<Point>& vertices, const std::vector<IndexedFace>& triangles,
                      std::vector<CPolylinef>& closedChains, std::vector<CPolylinef>& openChains,
                      double edgeAngleDeg);

// Face form: welds the corners itself (by distance, within weldTolerance) and
// takes each face's stored normal. Chains run through every vertex, start
// where they can on an edge within 3 degrees of horizontal away from branch
// points, and at a branch continue along the flattest edge.
void findPolygonEdgesFromFaces(const std::vector<CFace2>& faces,
                               std::vector<CPolylinef>& closedChains,
                               std::vector<CPolylinef>& openChains, double edgeAngleDeg,
                               double weldTolerance);
