#pragma once
// Checks the finishing operations make before they compute.

#include <cmath>
#include <string>

#include "tv/Exception.h"
#include "tv/str.h"

namespace finishing {

// A step, tolerance or tool size that is zero, negative or not a number would
// make the computation loop or divide by zero: refuse it, naming the value.
inline void requirePositiveLength(const char* what, double mm) {
  if (!(mm > 0) || !std::isfinite(mm))
    throw tv::Exception(std::string(what) + " must be a positive length, not " +
                        (std::isnan(mm) ? std::string("NaN") : formatNumber(mm, 4)) + " mm.");
}

}  // namespace finishing
