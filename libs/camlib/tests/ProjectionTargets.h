#pragma once
// Drop-cutter targets over height functions for the projection and net tests:
// the cutter is ignored and a point comes to rest on the function's height.

#include <atomic>
#include <functional>

#include "camlib/clPoint.h"

namespace projtest {

class FunctionTarget : public cam::DropCutterTarget {
public:
  explicit FunctionTarget(std::function<double(double, double)> f) : f_(std::move(f)) {}

  bool DropCutter(tv::cl_point& p, const drop_cutter&, int) const override {
    drops.fetch_add(1, std::memory_order_relaxed);
    const double h = f_(p.x, p.y);
    if (!(h > p.z)) return false;
    p.z = static_cast<float>(h);
    p.SetFlag23(false);  // raised by an unmarked object
    p.SetPackedValue(1.0);
    return true;
  }

  mutable std::atomic<long> drops{0};

private:
  std::function<double(double, double)> f_;
};

}  // namespace projtest
