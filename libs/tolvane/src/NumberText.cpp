/*
 * Scans a decimal number's text once and estimates its power of ten from digit positions and the
 * exponent, without computing its value.
 */
#include "NumberText.h"

#include <algorithm>

long decimalMagnitude(const char* p, const char* end) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (p < end && (*p == '+' || *p == '-')) ++p;
  long magnitude = 0;
  while (p < end && *p == '0') ++p;
  while (p < end && isDigit(*p)) {
    ++magnitude;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    // 0.001 gives -2, while 123.4e5 gives 3 + 5 = 8.
    if (magnitude == 0) {
      while (p < end && *p == '0') {
        --magnitude;
        ++p;
      }
    }
    while (p < end && isDigit(*p)) ++p;
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    while (p < end && isDigit(*p)) {
      // The cap keeps endless exponent digits from overflowing a 32-bit long.
      exponent = std::min(exponent * 10 + (*p - '0'), 100000000L);
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent;
}
