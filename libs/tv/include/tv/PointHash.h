#pragma once
// Vertex welding: hands out one index per grid cell of side `tolerance`, so
// points that fall into the same cell share an index. The first point to reach
// a cell is the one stored; indices are dense, in order of first appearance.
// Cells are compared exactly (never distances), so two close points on either
// side of a cell boundary get different indices. Cell numbers are 64-bit, so
// any coordinate a model may hold is welded at any tolerance the program uses
// (at 1e-4, 32-bit cells would end 214.7 m from the origin).

#include <cstdint>
#include <vector>

#include "tv/Primitives.h"

// CRC-32 of the cell's ints, 4 little-endian bytes each, in the order x, y, z.
// The tables hash the low 32 bits of each cell number with these; their keys
// compare all 64.
uint32_t hashCell3d(int32_t kx, int32_t ky, int32_t kz);
uint32_t hashCell2d(int32_t kx, int32_t ky);

class PointHash {
public:
  struct Key {
    int64_t kx, ky, kz;
  };

  std::vector<std::vector<int>> buckets;
  std::vector<Key> keys;
  std::vector<Point> points;  // the welded vertex list
  double scale;

  // The bucket count is fixed for the hash's life; it changes speed, not results.
  PointHash(double tolerance, int bucketCount);

  // Index of the point's cell, storing the point when the cell is new. Throws
  // tv::Exception for a NaN or a coordinate beyond the 64-bit cell range.
  int GetIndex(const Point& p);
  int GetIndex(double x, double y, double z) { return GetIndex(Point(x, y, z)); }
};

// The corners of the faces (p1, p2, p3 of each face, in face order) welded at
// `tolerance` exactly as GetIndex called on each corner in turn on a new
// PointHash: `corner[3 * f + k]` is the index of corner k of face f and
// `points` the welded vertex list. Large face lists are welded on all cores;
// the answer never depends on the number of threads. Throws what GetIndex
// throws for the first corner it would refuse.
struct WeldedCorners {
  std::vector<int> corner;
  std::vector<Point> points;
};
WeldedCorners weldFaceCorners(const std::vector<CFace2>& faces, double tolerance);

class PointHash2d {
public:
  struct Key {
    int64_t kx, ky;
  };

  std::vector<std::vector<int>> buckets;
  std::vector<Key> keys;
  std::vector<Point2d> points;
  double scale;

  PointHash2d(double tolerance, int bucketCount);

  int GetIndex(const Point2d& p);
  int GetIndex(double x, double y) { return GetIndex(Point2d(x, y)); }
};
