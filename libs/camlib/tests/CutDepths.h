#pragma once
// The lowest height a tool's tip has reached over each cell of a grid in XY,
// for tests that tell a descent into stock not cut yet from one into a cut
// already made.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "tv/Primitives.h"

class CutDepths {
public:
  explicit CutDepths(double cell) : cell_(cell) {}
  void Visit(const Point& p) {
    auto [it, added] = lowest_.emplace(Key(p.x, p.y), p.z);
    if (!added) it->second = std::min(it->second, p.z);
  }
  // The lowest height reached over the cells within one cell of p; `none`
  // when the tool has not been there.
  double Near(const Point& p, double none) const {
    double z = none;
    const auto [i, j] = Key(p.x, p.y);
    for (long di = -1; di <= 1; ++di)
      for (long dj = -1; dj <= 1; ++dj) {
        auto it = lowest_.find({i + di, j + dj});
        if (it != lowest_.end()) z = std::min(z, it->second);
      }
    return z;
  }

private:
  std::pair<long, long> Key(double x, double y) const {
    return {static_cast<long>(std::floor(x / cell_)), static_cast<long>(std::floor(y / cell_))};
  }
  double cell_;
  std::map<std::pair<long, long>, double> lowest_;
};
