#pragma once
// Helpers shared by the drawing readers for numbers written as decimal text.

// Roughly the power of ten of a decimal number in text (sign, digits with an
// optional point, optional exponent): positive for large magnitudes, zero or
// negative for small ones. Tells overflow from underflow where from_chars
// finds a number out of a double's range.
long decimalMagnitude(const char* p, const char* end);
