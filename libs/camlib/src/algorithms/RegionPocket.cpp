/*
 * Turns contours into raster pocket paths: they are first sorted into regions, each an outer
 * boundary with islands, then each region is pocketed on its own and its paths join one list in
 * region order.
 */
#include "camlib/RegionPocket.h"

#include "camlib/ParallelPocket2.h"
#include "camlib/PocketSort2.h"
#include "tv/progress.h"

RegionPocket::RegionPocket(const std::vector<CPolyline>& contours_)
    : progress(std::make_shared<tv::progress>()), contours(contours_) {}

bool RegionPocket::Calculate() {
  paths.clear();
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Split(2);
  const std::vector<pocket_region> regions =
      pocketSort2Regions(contours, 0, tolerance, progress->Child(0));

  const std::shared_ptr<tv::progress> pocketing = progress->Child(1);
  std::vector<CPolyline> result;
  // With no regions the second half of the progress is never split; three regions give it three
  // children, one per pass.
  if (!regions.empty()) {
    pocketing->Split(static_cast<int>(regions.size()));
    for (size_t k = 0; k < regions.size(); ++k)
      pocketRegion(regions[k], stepover, angle, result, pocketing->Child(static_cast<int>(k)));
  }
  // Also reached after a cancel, so paths may be filled although the result is false.
  paths = std::move(result);
  progress->MarkComplete();
  return !progress->IsCancelled();
}

// Appends to out without clearing it, so results of earlier regions stay.
void pocketRegion(const pocket_region& region, double stepover, double angle,
                  std::vector<CPolyline>& out, const std::shared_ptr<tv::progress>& progress) {
  cam::raster_pocket pocket;
  pocket.AddOuter(CPolyline(region.outer));
  for (const CPolyline2d& island : region.islands) pocket.AddIsland(CPolyline(island));
  cam::ParallelPocket2(pocket, stepover, angle, false, progress);
  for (int i = 0; i < pocket.GetPathCount(); ++i) out.push_back(pocket.GetPath(i));
}
