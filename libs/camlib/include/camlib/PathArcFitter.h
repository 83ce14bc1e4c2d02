#pragma once
// Cutting polylines to moves: runs of points on a flat circular arc become XY
// arc moves, the runs between them multi-point linear moves; the result goes to
// a path linker as one path with the polyline's own end points.

#include <memory>
#include <vector>

#include "camlib/Move.h"
#include "camlib/PathLinker.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

class PathArcFitter {
public:
  double simplifyTolerance;  // straight runs are simplified within 0.2 x this
  double arcTolerance;       // radial tolerance of the arc search; also the gap
                             // below which an arc is written as two halves
  double zTolerance;         // largest Z range of the points of one arc
  double cutterRadius;       // scale of the radius and length limits
  PathLinker* linker;        // not owned; outlives the fitter
  bool enabled = true;

  PathArcFitter(double simplifyTolerance, double arcTolerance, double zTolerance,
                double cutterRadius, PathLinker* linker);

  void SetEnabled(bool on) { enabled = on; }
  // Fitted when enabled; otherwise handed to the linker as it is.
  void AddPath(const CPolyline& polyline);
};

// Segments the polyline into arcs and straight runs and adds at most one path.
void addArcFittedPath(const CPolyline& polyline, double simplifyTolerance, double arcTolerance,
                      double zTolerance, double cutterRadius, PathLinker& linker);

std::shared_ptr<CMove> makeArcMoveXY(const Pointf& start, const Pointf& end, const Pointf& centre,
                                     bool counterClockwise);
