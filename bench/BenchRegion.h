#pragma once
// The machining region of a box's outline, shared by the finishing benchmarks.
#include <vector>

#include "camlib/MachineRegion.h"
#include "tv/Box.h"

inline MachineRegion boxRegion(const Box3& box) {
  CPolylinef loop;
  loop.Add(Pointf(Point(box.min.x, box.min.y, 0)));
  loop.Add(Pointf(Point(box.max.x, box.min.y, 0)));
  loop.Add(Pointf(Point(box.max.x, box.max.y, 0)));
  loop.Add(Pointf(Point(box.min.x, box.max.y, 0)));
  loop.Add(Pointf(Point(box.min.x, box.min.y, 0)));
  return MachineRegion(std::vector<CPolylinef>{loop});
}
