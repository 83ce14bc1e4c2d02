#pragma once
// Where in XY a setup's operations may cut: closed boundary loops and closed
// exclusion (keep-out) loops. Boundaries are kept counter-clockwise and
// exclusions clockwise, so a point is inside when the sum of its winding numbers
// over every loop is positive: inside one boundary and one exclusion sums to 0
// (outside), inside two overlapping boundaries and one exclusion to 1 (inside).
// A region without boundary loops stands for no region at all; callers ask
// HasBoundaries before Contains. Works in XY only; copies are deep.

#include <memory>
#include <string>
#include <vector>

#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

class MachineRegion {
public:
  // The region's loops; each loop is closed (its last point joins its first).
  struct Polylines {
    std::vector<CPolylinef> boundaries;  // counter-clockwise
    std::vector<CPolylinef> exclusions;  // clockwise
  };

  MachineRegion() = default;
  // Stores the loops and turns them: a boundary whose orientation is not
  // positive (clockwise or degenerate) is reversed, an exclusion whose
  // orientation is positive is reversed.
  MachineRegion(std::vector<CPolylinef> boundaries, std::vector<CPolylinef> exclusions);
  explicit MachineRegion(std::vector<CPolylinef> boundaries);
  MachineRegion(const MachineRegion&) = default;
  MachineRegion& operator=(const MachineRegion&) = default;
  ~MachineRegion() = default;

  // The normalised loops of a region, held by a shared record.
  static std::shared_ptr<Polylines> MakePolylines(std::vector<CPolylinef> boundaries,
                                                  std::vector<CPolylinef> exclusions);

  // Whether p's XY position lies in the region (summed winding numbers > 0).
  bool Contains(const Point& p) const;
  bool HasBoundaries() const { return !m_polylines.boundaries.empty(); }
  void Clear();
  // Moves every loop of both lists by the offset.
  void Translate(const Point& offset);
  // Union of the bounds of every loop; invalid for an empty region.
  Box3 GetBoundingBox() const;
  std::string GetName() const { return "Polyline Region"; }

  const Polylines& GetPolylines() const { return m_polylines; }
  const std::vector<CPolylinef>& GetBoundaries() const { return m_polylines.boundaries; }
  const std::vector<CPolylinef>& GetExclusions() const { return m_polylines.exclusions; }

private:
  static void Normalise(Polylines& polylines);

  Polylines m_polylines;
};
