#pragma once
// Small meshes the model, document and job tests build their parts from.

#include <cstdint>
#include <vector>

#include "tv/Primitives.h"

namespace testmeshes {

// The 12 faces of the box lo..hi, two per side, normals outwards.
inline std::vector<CFace2> boxFaces(const Point& lo, const Point& hi) {
  const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                      {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<CFace2> faces;
  for (const auto& q : quads) {
    Point n = (c[q[1]] - c[q[0]]).Cross(c[q[2]] - c[q[0]]);
    n.MakeUnit();
    faces.emplace_back(c[q[0]], c[q[1]], c[q[2]], n);
    faces.emplace_back(c[q[0]], c[q[2]], c[q[3]], n);
  }
  return faces;
}

inline IndexedFace tri(int32_t a, int32_t b, int32_t c) {
  IndexedFace f;
  f.i0 = a;
  f.i1 = b;
  f.i2 = c;
  return f;
}

// Axis-aligned box of side 10 at the origin as 8 corners and 12 outward
// triangles.
inline void cube(std::vector<Point>& v, std::vector<IndexedFace>& t) {
  v = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
       {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  t = {tri(0, 2, 1), tri(0, 3, 2), tri(4, 5, 6), tri(4, 6, 7), tri(0, 1, 5), tri(0, 5, 4),
       tri(1, 2, 6), tri(1, 6, 5), tri(2, 3, 7), tri(2, 7, 6), tri(3, 0, 4), tri(3, 4, 7)};
}

}  // namespace testmeshes
