#pragma once
// Slanted entries into material: a ramp along a pass's own path, and a helix
// about a point. Both give plain polylines; the caller turns them into feed
// moves. Distances along paths are XY lengths, heights are Z values.

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// A ramp down along a pass path. After Calculate, `ramp` descends from the top
// height to the depth and `pathAtDepth` is the pass to cut after it (a closed
// pass restarted where the ramp reached the depth). An empty ramp means the
// caller plunges straight.
class RampEntry {
public:
  double angle = 3.0;          // degrees above the horizontal; raised to 0.25 at least
  double zigZagLength = 25.0;  // longest leg of a zig-zag ramp on a closed path
  bool zigZag = false;         // closed: zig-zag on a leg; open: ramp out and back
  CPolyline path;
  CPolyline ramp;
  CPolyline pathAtDepth;

  explicit RampEntry(const CPolyline& path);

  // Fills ramp and pathAtDepth; false (both empty) when the path has fewer than
  // 2 points.
  bool Calculate(double top, double bottom);
};

void rampOpenPath(const CPolyline& path, CPolyline& pathAtDepth, CPolyline& ramp, double top,
                  double bottom, double angle, double zigZagLength, bool zigZag);
// The pass loop may be restarted where the ramp ends, so it is taken by reference.
void rampClosedPath(CPolyline& path, CPolyline& pathAtDepth, CPolyline& ramp, double top,
                    double bottom, double angle, double zigZagLength, bool zigZag);

// The same closed loop restarted at the point `distance` along it (XY length).
CPolyline restartClosedPolyline(const CPolyline& points, double distance);

// A helix of the given diameter about `centre`, descending at `angle` degrees from
// `top` to the centre's Z and ending at the centre. Empty when top is not above
// the centre, when the radius is too small for the angular step (below 0.0375),
// or when the angle gives no upward slope.
void makeHelixEntry(CPolyline& out, const Point& centre, double top, double diameter,
                    double angle, bool counterClockwise);
