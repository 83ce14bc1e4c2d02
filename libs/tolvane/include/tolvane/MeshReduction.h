#pragma once
// Reduced display mesh of a simulation stock grid: a right-triangle binary tree
// over the grid's samples, split at the midpoints of long edges while the surface
// is not flat enough (within a fixed node budget), without T-junctions. Triangles
// touching the stock's bottom are dropped and vertical walls close the mesh down
// to the bottom along holes and along the grid's border.

#include <vector>

#include "tolvane/CutsimGrid.h"

// Appends to out (without clearing it) all wall triangles, then the surface
// triangles wound clockwise seen from +Z, in world coordinates. Sample Z values
// are read from grid and multiplied by zScale. A leaf is split when its plane
// and its base neighbour's apex are more than distanceTolerance apart or when
// its normal and a neighbour's differ by more than angleLimitDeg degrees.
// Always true; exhausted memory raises the standard allocation failure, leaving
// out with what was appended before it.
bool ReduceMesh(std::vector<tri>& out, const CCutsimGrid& grid, double cellSize, double zScale,
                double distanceTolerance, double angleLimitDeg, double bottomZ);
