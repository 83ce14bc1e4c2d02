#include "camlib/FlutesFirstTarget.h"

#include "camlib/cl.h"

bool FlutesFirstTarget::DropCutter(tv::cl_point& point, const drop_cutter& cutter, int flag) const {
  const double shank = cutter.GetShaftRadius();
  if (!(shank > cutter.GetTopRadius())) return inner_->DropCutter(point, cutter, flag);
  tv::cl_point flutes = point;
  const bool raised = inner_->DropCutter(flutes, cutter.Flutes(), flag);
  // The whole cutter comes to rest at the highest of the flutes' drop (or
  // the height it starts from) and the shank's, rounded to single precision;
  // the shank's underside stands the flute length above the tip, so it holds
  // the tip no higher than the model's top within its reach, less that
  // length, plus the radial offset. Where that stays below the flutes'
  // height (with room for the rounding of the model's top), the highest is
  // the flutes' and the shank raises nothing.
  const double top = inner_->HighestOver(point.x - shank, point.y - shank, point.x + shank, point.y + shank);
  const double shankBound = top + cutter.GetRadialOffset() - cutter.GetFluteLength();
  if (shankBound + 1e-4 < static_cast<double>(flutes.z)) {
    point = flutes;
    return raised;
  }
  return inner_->DropCutter(point, cutter, flag);
}
