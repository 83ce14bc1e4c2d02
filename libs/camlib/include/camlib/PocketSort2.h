#pragma once
// Contour grouping by containment.
//
// pocketSort2 cleans a loose list of closed contours: contours without area
// and duplicates are dropped, partly overlapping contours are merged into their
// union. pocketSort2Regions groups contours into pocket regions with an
// even-odd rule: a contour inside one other is an island of it, a contour
// inside two is an outer boundary again, and so on. All area work is done at
// a resolution of 0.001 (Clipper units); results are divided back.

#include <memory>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/progress.h"

// One pocket region: an outer boundary and the islands directly inside it,
// every outline closed (last point repeats the first).
struct pocket_region {
  CPolyline2d outer;
  std::vector<CPolyline2d> islands;
};

// Cleans the list in place: what remains are closed, counter-clockwise
// outlines at 0.001 resolution, no two the same and none partly overlapping
// another so that their union is one outline. Returns the number of duplicates
// removed plus the number of merges, or 0 when cancelled (the list then holds
// what the interrupted step had written).
int pocketSort2(std::vector<CPolyline>& contours, const std::shared_ptr<tv::progress>& progress);
// How many pairs the merge step of pocketSort2 has settled with polygon
// booleans on this thread so far (pairs whose outlines keep apart need none).
long long pocketSort2MergeBooleans();

// Simplifies every contour within the tolerance, drops pieces smaller than
// tolerance squared, cleans the list unless skipClean is non-zero, and returns
// the regions depth first (a region, then the regions inside its islands).
// Empty when cancelled.
std::vector<pocket_region> pocketSort2Regions(const std::vector<CPolyline>& contours, int skipClean,
                                              double tolerance,
                                              const std::shared_ptr<tv::progress>& progress);
std::vector<pocket_region> pocketSort2Regions(const std::vector<CPolyline2d>& contours,
                                              int skipClean, double tolerance,
                                              const std::shared_ptr<tv::progress>& progress);
