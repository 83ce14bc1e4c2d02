#pragma once
// The four cutter shapes the roughing tests run with, each 6 mm across.

#include <memory>
#include <vector>

#include "camlib/Tool.h"

namespace roughtest {

inline std::shared_ptr<CTool> bullNose(double diameter, double corner) {
  auto tool = makeEndMillMM(3, diameter, 20.0, diameter, 50.0, 2);
  tool->SetCornerRadiusMM(corner);
  return tool;
}

struct Shape {
  const char* name;
  std::shared_ptr<CTool> tool;
};

inline std::vector<Shape> everyShape() {
  return {{"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
          {"ball 6", makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2)},
          {"bull nose 6 r1", bullNose(6.0, 1.0)},
          {"V 6 30 degrees", makeToolFromDescription(6, 30, 4, 0, 16000)}};
}

}  // namespace roughtest
