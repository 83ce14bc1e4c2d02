#pragma once
// Arc fitting: finds runs of consecutive polyline points that lie on a circular
// arc in a horizontal plane, so that a toolpath can write them as one arc move.
// All distances are measured in XY; the points of one fit may differ in z by no
// more than the z tolerance. Failures are false results; nothing throws, and no
// NaN is written into a result that is reported as found.

#include "tv/Primitives.h"

class CPolyline;

// One arc found on a polyline.
struct ArcFit {
  Point2d centre;
  Point2d start;        // XY of the first point of the arc
  Point2d end;          // XY of the last point of the arc
  double radius = 0;
  double sweep = 0;     // radians from start to end, positive counter-clockwise;
                        // a full circle is 2 pi or -2 pi
  double error = 0;     // root-mean-square deviation of the points from the radius
  int first = 0;        // index of the first point of the arc
  int last = 0;         // index of the last point of the arc
  bool counterClockwise = false;
};

// Limits an arc must meet to be reported.
struct ArcFitSettings {
  double tolerance = 0;    // largest deviation of a point from the circle; also the
                           // straightness and sagitta tolerance
  int window = 3;          // points of the first fit, at least 3
  double minRadius = 0;
  double maxRadius = 0;
  double minLength = 0;    // when > 0, arcs with a shorter path length are rejected
  double minSweep = 0;     // degrees
  double zTolerance = 0;   // largest z range of the points of a fit

  ArcFitSettings(double tolerance_, double zTolerance_, int window_, double minRadius_,
                 double maxRadius_, double minLength_, double minSweepDegrees);

  // Scans forward from `start` for the first window of points that fits a circle,
  // grows the arc as far as the points keep to it and checks it. False when no arc
  // starts at or after `start`; `arc` is then not meaningful.
  bool FindArc(const CPolyline& polyline, int start, ArcFit& arc) const;
};

// FindArc with maximum radius = 1000 x minimum radius and z tolerance 1e-8.
// `linearTolerance` and `cutterRadius` are accepted for the path linker's calls
// and not used.
bool fitArc(const CPolyline& polyline, int start, int window, double tolerance,
            double linearTolerance, double cutterRadius, ArcFit& arc, double minRadius,
            double minSweepDegrees, double minLength);

// The steps of a fit, usable on their own. Point ranges a..b are inclusive.

// Fits a circle to points a..b: three-point circle, segment-length check, centre
// refinement, then every point within `tolerance` of the mean radius. Writes
// centre and radius only on success.
bool fitWindowCircle(const CPolyline& polyline, int a, int b, double tolerance,
                     double zTolerance, Point& centre, double& radius);
// Circle through three points in XY, trying the point orders whose chords are
// neither horizontal nor vertical; the centre takes the z of that order's first point.
bool circleThrough3Points(const Point& p1, const Point& p2, const Point& p3, Point& centre,
                          double& radius);
// Largest minus smallest XY distance from the centre to points a..b.
double radialSpread(const CPolyline& polyline, int a, int b, const Point& centre);
// The same, also yielding the mean of the smallest and largest distance.
double radialSpread(const CPolyline& polyline, int a, int b, const Point& centre,
                    double& meanRadius);
// The z range of points a..b is at most zTolerance.
bool isFlatZ(const CPolyline& polyline, int a, int b, double zTolerance);
// Every point strictly between a and b lies within the tolerance of the chord a-b
// (the chord a-mid when a and b coincide).
bool isStraight(const CPolyline& polyline, int a, int b, double tolerance);
// Root-mean-square of (distance to centre - radius) over the arc's points.
double arcRmsError(const CPolyline& polyline, const ArcFit& arc);
// Grid search around `centre` (11 x 11 candidates, half-width h, halved per level)
// for the smallest radial spread over a..b, with the end points held at equal
// distance. The result has z 0.
void refineArcCentre(const CPolyline& polyline, int a, int b, double halfWidth, int levels,
                     Point& centre);

// Refits of an arc already found, with its end points held. Each returns false and
// leaves `arc` alone when no centre passes.
bool refitArcThroughEnds(const CPolyline& polyline, double tolerance, ArcFit& arc);
bool refitArcTangentAtBothEnds(const CPolyline& polyline, double tolerance, ArcFit& arc,
                               const Point& startDirection, const Point& endDirection);
bool refitArcTangentAtEnd(const CPolyline& polyline, double tolerance, ArcFit& arc,
                          const Point& endDirection);
bool refitArcTangentAtStart(const CPolyline& polyline, double tolerance, ArcFit& arc,
                            const Point& startDirection);
