#pragma once
// The machining region of a box's outline, shared by the finishing benchmarks.
#include <memory>
#include <vector>

#include "../libs/camlib/tests/FinishingFixtures.h"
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

// What the scan benchmarks run an operation in: the model's box taken 1 mm
// below its bottom, that box's outline as the region, and the set wrapped so
// that its drops are counted (never cancelled).
struct CountedScanRun {
  Box3 box;
  MachineRegion region;
  std::shared_ptr<finishtest::CancellingTarget> counting;

  CountedScanRun(const Box3& bounds, const std::shared_ptr<tv::cl_geometry>& set)
      : box(Point(bounds.min.x, bounds.min.y, bounds.min.z - 1), bounds.max),
        region(boxRegion(box)),
        counting(std::make_shared<finishtest::CancellingTarget>(set, 0)) {}
};
