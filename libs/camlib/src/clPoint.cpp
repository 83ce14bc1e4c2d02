/*
 * Stores slopes in `word_` as whole hundred-thousandths, sets up the drop-cutter's bend limit in
 * radians, and runs index ranges on a thread pool.
 */
#include "camlib/clPoint.h"

#include <cmath>

#include "camlib/Tunables.h"
#include "tv/ThreadPool.h"

namespace tv {

void cl_point::SetPackedValue(double v) {
  v = std::fabs(v);
  if (v > 1) v = 1;
  // Rounds to nearest: -0.70711 gives 70711.
  const auto packed = static_cast<uint32_t>(std::floor(100000 * v + 0.5));
  word_ = (word_ & ~(kSlopeMask | kSlopeUnset)) | (packed & kSlopeMask);
}

// Unlike `SetPackedValue` this doesn't clamp, so `n.z` must lie within -1..1.
void cl_point::SetPackedValueFromNormal(const Pointf& n) {
  const auto packed = static_cast<uint32_t>(std::floor(100000 * std::fabs(double(n.z)) + 0.5));
  word_ = (word_ & ~(kSlopeMask | kSlopeUnset)) | (packed & kSlopeMask);
}

}  // namespace tv

namespace cam {

// `bendAngle_` must be declared before `bendCosine_`, which is computed from it.
DropCutterTarget::DropCutterTarget()
    : bendAngle_(getRefineBendAngle() * 3.141592653589793 / 180),
      bendCosine_(std::cos(bendAngle_)) {}

}  // namespace cam

void parallelFor(int count, const std::function<void(int, int)>& f, int chunk) {
  if (count <= 0) return;
  // The pool lives for this call alone.
  tv::ThreadPool pool;
  pool.ParallelFor(count, f, chunk);
  pool.Finish(true);
}
