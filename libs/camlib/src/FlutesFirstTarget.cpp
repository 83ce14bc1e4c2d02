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
  // length, plus the radial offset. Where that stays at or below the flutes'
  // height the highest is the flutes' and the shank raises nothing; at the
  // same height (the shank's underside level with the top of a wall as high
  // as the flutes are long, the tip on the floor beside it) the shank only
  // touches, and the point records what the flutes touch, as the same
  // flutes under a shank no wider would.
  const double top = inner_->HighestOver(point.x - shank, point.y - shank, point.x + shank, point.y + shank);
  const double shankBound = top + cutter.GetRadialOffset() - cutter.GetFluteLength();
  if (shankBound <= static_cast<double>(flutes.z)) {
    point = flutes;
    return raised;
  }
  // Just above it (with room for the rounding of the model's top) the whole
  // cutter rests no lower than its flutes, so where it rests no higher
  // either the flutes' drop is its drop. Asking that stops at the first
  // object above, where dropping the whole cutter searches the shank's reach.
  if (shankBound <= static_cast<double>(flutes.z) + 1e-4 &&
      inner_->RestsAtOrBelow(point, cutter, flag, static_cast<double>(flutes.z))) {
    point = flutes;
    return raised;
  }
  return inner_->DropCutter(point, cutter, flag);
}

// DropCutter above, answered from below: where the flutes rest above the
// shank's bound their height is the answer, else the whole cutter's.
bool FlutesFirstTarget::RestsAtOrBelow(const tv::cl_point& point, const drop_cutter& cutter, int flag,
                                       double z) const {
  const double shank = cutter.GetShaftRadius();
  if (!(shank > cutter.GetTopRadius())) return inner_->RestsAtOrBelow(point, cutter, flag, z);
  const drop_cutter flutes = cutter.Flutes();
  if (!inner_->RestsAtOrBelow(point, flutes, flag, z)) return DropCutterTarget::RestsAtOrBelow(point, cutter, flag, z);
  const double top = inner_->HighestOver(point.x - shank, point.y - shank, point.x + shank, point.y + shank);
  // Where the flutes rest at or above the shank's bound the drop is theirs
  // (they rest no lower than the point starts).
  const double bound = top + cutter.GetRadialOffset() - cutter.GetFluteLength();
  if (double(point.z) >= bound || !inner_->RestsAtOrBelow(point, flutes, flag, bound)) return true;
  return inner_->RestsAtOrBelow(point, cutter, flag, z);
}
