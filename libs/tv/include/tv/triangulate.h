#pragma once
// Delaunay triangulation of scattered points in one sweep along x (Bowyer-Watson).
// Only x and y take part; z rides along untouched.

#include <vector>

#include "tv/Primitives.h"

// One output triangle: corner indices into the (reordered) point vector and its
// circumcircle. `complete` marks a triangle the sweep has left behind for good.
struct DelaunayTriangle {
  int p1 = 0, p2 = 0, p3 = 0;
  double xc = 0, yc = 0;
  double r = -1;
  bool complete = false;
};

// An edge between two point indices.
struct DelaunayEdge {
  int p1 = 0, p2 = 0;
};

// Results of triangulate().
constexpr int kTriangulateOk = 0;
// No input point.
constexpr int kTriangulateEmptyInput = 1;
// Two input points share x and y (or there is only one point): no triangle can
// be built around them.
constexpr int kTriangulateCoincidentPoints = 2;
// The working list of triangles reached its limit of 4n.
constexpr int kTriangulateTooManyTriangles = 4;

// Triangulates `points` in XY. The vector is sorted by x in place and the three
// corners of the enclosing super-triangle are appended to it, so the triangle
// indices refer to it as it is on return (no triangle uses those three corners).
// `triangles` must be empty on entry. `count` receives the number of triangles.
// When `hullEdges` is given it is cleared and receives the outer edges of the
// triangulation (edges of the triangles removed with the super-triangle).
// Returns kTriangulateOk, or one of the codes above; on kTriangulateEmptyInput
// and kTriangulateCoincidentPoints nothing is changed and count is 0.
// Throws tv::Exception when a triangle without circumcircle would be made (input
// with three level points the sweep joins; outside what this routine handles).
int triangulate(std::vector<Point>& points, std::vector<DelaunayTriangle>& triangles, int& count,
                std::vector<DelaunayEdge>* hullEdges);

// Circumcircle of the triangle in XY; false, with nothing written, when all three
// y values are level (within 1e-8).
bool BuildCircumCircle(const Point& p1, const Point& p2, const Point& p3, double& xc, double& yc,
                       double& r);

// Ordering of the sweep: a.x < b.x.
bool sortPointsByX(const Point& a, const Point& b);
