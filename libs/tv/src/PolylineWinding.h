#pragma once
// Winding number shared by the 3-D, float and 2-D polylines: the closing edge
// counts, only x and y are looked at.

#include <cstddef>
#include <vector>

namespace tv::detail {

template <class P>
int windingNumber(const std::vector<P>& points, const P& p) {
  const size_t n = points.size();
  if (n < 3) return 0;
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const P& a = points[i];
    const P& b = points[(i + 1) % n];
    if (a.y <= p.y) {
      if (b.y > p.y && a.IsLeft(b, p) > 0) ++count;
    } else {
      if (b.y <= p.y && a.IsLeft(b, p) < 0) --count;
    }
  }
  return count;
}

}  // namespace tv::detail
