#pragma once
// Drill holes read out of the model: the hole record, the fit that turns one
// closed profile into a hole, the merging of holes that describe the same
// feature, and the drill groups that the holes are sorted into by diameter.
// Nothing here looks at the mesh itself; lengths are in model units.

#include <cstdint>
#include <memory>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"

class json_value;

// One circular hole: its axis in XY, its z range (zmax is the rim), its
// diameter, and the profiles it was fitted to (one per merged hole).
struct hole {
  Point2d centre;
  double zmin = 0;
  double zmax = 0;
  double diameter = 0;
  bool enabled = true;
  int32_t type = 0;  // 0 not classified, 1 blind, 2 through, 3 countersink
  std::vector<CPolylinef> profiles;

  // Widens the z range over both of other's z values and appends its profiles.
  void Merge(const hole& other);
  // Members "p" {"x","y"}, "zmin", "zmax", "diameter", "emabled", "type" and
  // "profiles". Direction 1 reads, any other value writes; the result is the
  // AND of all members. Reading replaces the profiles and stops at the first
  // one that is not an array; a point missing a coordinate throws
  // json_archive_error.
  bool Serialize(json_value& value, int direction);
  int GetMemorySize() const;
};

// The name the model-side hole finders use.
using CHole = hole;

std::shared_ptr<std::vector<hole>> makeHoleList();

// Fits a hole to a closed profile: false (out untouched) for fewer than
// minPoints points, or when the profile's box is not nearly square (width
// and height differing by more than 20 x tolerance), or when the XY
// distances of its points from the box centre spread by more than the
// tolerance and by 2% or more of their sum. On success the hole takes the
// centre, diameter rmin + rmax, the z range of the box and the profile.
bool holeFromProfile(hole& out, const CPolylinef& profile, double tolerance, int minPoints);
// The same with the centre of the circle through points 1, n/2 and n-2 and
// no squareness test; needs at least 10 points.
bool holeFromProfileByCircle(hole& out, const CPolylinef& profile, double tolerance,
                             int minPoints);
// The circle through three points in XY; false for collinear points.
bool circleThroughPoints(Pointf a, Pointf b, Pointf c, Pointf& centre, double& radius);

// Merges into each hole every other hole whose centre lies within the
// tolerance and whose diameter differs by at most the tolerance (both
// inclusive); the survivor keeps its centre and diameter. Always true.
bool mergeSimilarHoles(std::vector<hole>& holes, double tolerance);
bool mergeSimilarHoles(const std::shared_ptr<std::vector<hole>>& holes, double tolerance);

// The holes drilled with one drill and that drill's parameters. Lengths are
// millimetres and the plunge rate millimetres per minute. A new group's drill
// is 0.1 in across and plunges at 10 in/min: the spot drill keeps that
// diameter until the user sets its own, so its first spot under a 118 degree
// point is 0.76 mm (0.030 in) deep, a mark that shows.
class CDrillGroup {
public:
  double diameter = 0.1 * 25.4;
  std::vector<hole> holes;
  int32_t toolNumber = 1;
  double breakThru = 0;
  double tipAngle = 0;  // degrees; 0 is a flat drill
  bool enabled = true;
  bool spotDrill = false;
  double spotDepth = 0;
  double plungeRate = 10.0 * 25.4;
  int32_t rpm = 5000;

  // Mean of the hole diameters; the group must not be empty.
  double GetMeanDiameter() const;
  // Largest |hole diameter - group diameter|; 0 for an empty group.
  double GetMaxDeviation() const;
  // Rounds the group diameter and gives it to every hole.
  void RoundDiameter(int decimals);
  // Merges holes whose centres lie within the distance into the earlier one
  // (z range widened; the erased hole's profiles are not kept).
  void MergeCoincident(double distance);
};

bool drillGroupDiameterLess(const CDrillGroup& a, const CDrillGroup& b);

class CDrillGroupList : public std::vector<CDrillGroup> {
public:
  // Smallest diameter first (equal diameters in no defined order).
  void Sort();
  // Largest diameter first.
  void SortDescending();
  void RoundDiameters(int decimals);
};

// One-dimensional k-means of the hole diameters into groupCount groups (empty
// groups are reseeded from rand()). Returns the largest deviation of a hole
// from its group's diameter at the start of the last pass; 0 with the groups
// untouched when there are no holes.
double clusterHoleDiameters(const std::vector<hole>& holes, int groupCount,
                            CDrillGroupList& groups, bool onlyEnabled, int maxPasses);
