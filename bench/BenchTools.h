#pragma once
// The 6 mm cutters the scan, V and drop benchmarks compare.
#include <memory>

#include "camlib/Tool.h"

// 0 a flat end mill, 1 a ball, 2 a V at 30 degrees to its axis as the tool
// library describes it, 3 a bull nose of 1 mm corner radius.
inline std::shared_ptr<CTool> sixMillimetreCutter(int which) {
  switch (which) {
    case 0:
      return makeEndMillMM(1, 6, 20, 6, 50, 2);
    case 1:
      return makeBallMillMM(1, 6, 20, 6, 50, 2);
    case 2:
      return makeToolFromDescription(6, 30, 1, 0, 16000);
    default: {
      auto bull = makeEndMillMM(1, 6, 20, 6, 50, 2);
      bull->SetCornerRadiusMM(1);
      return bull;
    }
  }
}
