/*
 * Splits a depth of cut into equal passes no deeper than the stepdown, and throws a tv::Exception
 * naming the operation when a length or pass count is unusable.
 */
#include "camlib/PassDepths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tv/Exception.h"

double stepsToCover(double depth, double stepdown) {
  if (!(depth > 0)) return 0;
  // Forgives a sliver of depth, so rounding adds no extra pass: 10.0005 over a stepdown of 5 gives
  // ceil(1.9999) = 2, not 3.
  const double hair = 1e-3 * std::min(stepdown, 1.0);
  return std::max(std::ceil((depth - hair) / stepdown), 1.0);
}

std::vector<double> equalPassHeights(const char* operation, double top, double bottom,
                                     double stepdown) {
  const double depth = top - bottom;
  const double count = stepsToCover(depth, stepdown);
  // Checked while still a double: a zero stepdown gives infinity, which must not reach the cast to
  // int.
  if (count > kMaxDepthPasses)
    throw tv::Exception(fmt::format("{}: a stepdown of {} mm over a depth of {} mm needs more than {} passes.",
                                    operation, stepdown, depth, kMaxDepthPasses));
  int passes = count > 0 ? static_cast<int>(count) : 0;
  // With no depth to cut, a single pass at bottom remains.
  if (passes == 0) passes = 1;
  std::vector<double> heights;
  heights.reserve(static_cast<size_t>(passes));
  for (int i = 1; i <= passes; ++i) {
    double z = top - i * (depth / passes);
    if (z < bottom) z = bottom;
    heights.push_back(z);
  }
  return heights;
}

void requirePositiveLength(const char* operation, const char* parameter, double valueMM,
                           bool zeroAllowed) {
  // The finite test is needed because infinity would pass as greater than 0.
  const bool ok = std::isfinite(valueMM) && (valueMM > 0 || (zeroAllowed && valueMM == 0));
  if (ok) return;
  throw tv::Exception(fmt::format("{}: the {} must be {} 0 mm, not {} mm.", operation, parameter,
                                  zeroAllowed ? "at least" : "greater than", valueMM));
}

void requireFiniteLength(const char* operation, const char* parameter, double valueMM) {
  if (std::isfinite(valueMM)) return;
  throw tv::Exception(
      fmt::format("{}: the {} must be a number of mm, not {}.", operation, parameter, valueMM));
}
