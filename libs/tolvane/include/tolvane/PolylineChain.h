#pragma once
// Joining the open pieces of a drawing (lines, arcs, polyline pieces whose ends
// meet within a tolerance, in any direction) into longer polylines and closed
// outlines.

#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

// Joins the open polylines end to end wherever their XY ends lie closer than
// `tolerance`, and moves every polyline that has become closed into `closed`.
// Both lists are rewritten: duplicates within the tolerance are pruned, empty
// entries removed, and every polyline simplified within tolerance / 5.
// Polylines with coordinates that are not finite numbers cannot be outlines and
// are dropped.
void chainPolylines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed,
                    double tolerance);
// chainPolylines without the simplification: the polylines stay as joined.
void joinPolylines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed,
                   double tolerance);

// True when the polyline (6 points or more) lies on a circle within the
// tolerance; gives the circle's centre and radius.
bool fitCircle(const CPolyline& polyline, double tolerance, Point2d& centre, double& radius);
