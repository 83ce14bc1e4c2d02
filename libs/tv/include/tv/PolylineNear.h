#pragma once
// Whether one polyline runs within a distance of another.

#include "tv/Polyline.h"

// The same answer as a.MaxDistance(b, 0) < tolerance (MaxDistanceXY for the XY
// forms): every vertex of a lies closer than the tolerance to b. It stops at
// the first vertex beyond it, and looks each vertex up first near the segment
// the previous one was found at, so two polylines that run alongside each
// other cost about their length, not its square.
bool withinDistance(const CPolyline& a, const CPolyline& b, double tolerance);
bool withinDistanceXY(const CPolyline& a, const CPolyline& b, double tolerance);
bool withinDistance(const CPolylinef& a, const CPolylinef& b, double tolerance);
bool withinDistanceXY(const CPolylinef& a, const CPolylinef& b, double tolerance);
