#pragma once
// Depth passes and parameter checks shared by the 2-D operations (facing,
// stock edge preparation, contour, pocket).

#include <vector>

// Heights of flat passes from top down to bottom in equal steps no deeper than
// stepdown: ceil((top - bottom) / stepdown) passes, at least one, the last at
// bottom (no pass lies below it). A stepdown of +infinity gives one pass at
// bottom. Throws tv::Exception naming the operation and the stepdown when the
// count would exceed kMaxDepthPasses.
std::vector<double> equalPassHeights(const char* operation, double top, double bottom,
                                     double stepdown);

constexpr int kMaxDepthPasses = 100000;

// Throws tv::Exception naming the operation, the parameter and its value (in
// millimetres) unless the value is a finite number above 0 (at or above 0 when
// zeroAllowed). A job file can hold any number; a zero step would never end.
void requirePositiveLength(const char* operation, const char* parameter, double valueMM,
                           bool zeroAllowed = false);
// Throws tv::Exception naming the operation, the parameter and its value
// unless the value is a finite number.
void requireFiniteLength(const char* operation, const char* parameter, double valueMM);
