#pragma once
// The cutout operation the 2-D cutout tests run: a 6 mm flat end mill,
// 0.01 mm tolerance, 3 mm stepdown, feed 1000, plunge 300, ramp 500 mm/min.

#include <memory>

#include "camlib/Tool.h"
#include "camlib/tvOp2D.h"

namespace optest {

inline std::shared_ptr<tvOp2D> makeCutout() {
  auto op = std::make_shared<tvOp2D>();
  op->SetTool(makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2));
  op->SetTolerance(Dimension(1, 0.01));
  op->SetStepdown(Dimension(1, 3.0));
  op->SetFeedrate(Dimension(1, 1000));
  op->SetPlungerate(Dimension(1, 300));
  op->SetRampRate(Dimension(1, 500));
  return op;
}

}  // namespace optest
