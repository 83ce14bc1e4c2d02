/*
 * Keeps a region as two sets of loops wound opposite ways, so that one sum of winding numbers
 * decides whether a point is inside. The constructors and MakePolylines pass their loops through
 * Normalise, which sets that winding; Contains relies on it without checking.
 */
#include "camlib/MachineRegion.h"

#include <utility>

MachineRegion::MachineRegion(std::vector<CPolylinef> boundaries,
                             std::vector<CPolylinef> exclusions) {
  m_polylines.boundaries = std::move(boundaries);
  m_polylines.exclusions = std::move(exclusions);
  Normalise(m_polylines);
}

MachineRegion::MachineRegion(std::vector<CPolylinef> boundaries)
    : MachineRegion(std::move(boundaries), {}) {}

std::shared_ptr<MachineRegion::Polylines> MachineRegion::MakePolylines(
    std::vector<CPolylinef> boundaries, std::vector<CPolylinef> exclusions) {
  auto record = std::make_shared<Polylines>();
  record->boundaries = std::move(boundaries);
  record->exclusions = std::move(exclusions);
  Normalise(*record);
  return record;
}

void MachineRegion::Normalise(Polylines& polylines) {
  // Degenerate boundaries (orientation 0) are reversed as well; degenerate
  // exclusions keep their order. Either way they count 0 in Contains.
  for (CPolylinef& loop : polylines.boundaries)
    if (loop.Orientation() <= 0) loop.Reverse();
  for (CPolylinef& loop : polylines.exclusions)
    if (loop.Orientation() > 0) loop.Reverse();
}

// Inside one boundary and one exclusion the sum is 1 - 1 = 0, so the point is outside; a second
// overlapping boundary makes it 1, inside again.
bool MachineRegion::Contains(const Point& p) const {
  const Pointf q(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  int sum = 0;
  for (const CPolylinef& loop : m_polylines.boundaries) sum += loop.WindingNumber(q);
  for (const CPolylinef& loop : m_polylines.exclusions) sum += loop.WindingNumber(q);
  return sum > 0;
}

void MachineRegion::Clear() {
  m_polylines.boundaries.clear();
  m_polylines.exclusions.clear();
}

// A shift does not change how a loop winds, so Normalise need not run again.
void MachineRegion::Translate(const Point& offset) {
  for (CPolylinef& loop : m_polylines.boundaries) loop.Translate(offset);
  for (CPolylinef& loop : m_polylines.exclusions) loop.Translate(offset);
}

Box3 MachineRegion::GetBoundingBox() const {
  Box3 box;
  for (const CPolylinef& loop : m_polylines.boundaries) box.Extend(loop.GetBounds());
  // Exclusions count too: one that reaches past the boundaries enlarges the box.
  for (const CPolylinef& loop : m_polylines.exclusions) box.Extend(loop.GetBounds());
  return box;
}
