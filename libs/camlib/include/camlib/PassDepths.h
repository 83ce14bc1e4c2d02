#pragma once
// Depth passes and parameter checks shared by the 2-D operations (facing,
// stock edge preparation, contour, pocket).

#include <vector>

// How many equal steps no deeper than stepdown cover depth: ceil(depth /
// stepdown), at least one for any depth above 0. A depth that passes a whole
// number of steps by no more than a hair takes that number: a part's heights
// are single-precision, so a 9 mm box standing at z = 0.1 reads 9.00000038
// high. The hair is a thousandth of the stepdown and at most 0.001 mm, so a
// step is never more than 0.1 % deeper than asked.
double stepsToCover(double depth, double stepdown);

// Heights of flat passes from top down to bottom in equal steps no deeper than
// stepdown: stepsToCover(top - bottom, stepdown) passes, at least one, the last at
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
