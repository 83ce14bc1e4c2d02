// Relief pictures: any file either reads as a picture whose byte count matches
// its size, or is refused with a reason; a picture that reads makes a relief
// whose grid has the picture's size and finite heights within its depth.

#include <cmath>
#include <memory>
#include <string>

#include "FuzzCommon.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReliefImage image;
  std::wstring error;
  if (!readReliefImage(fuzz::writeScratch(data, size, ".png"), image, &error)) {
    fuzz::check(!error.empty(), "a refused picture gives no reason");
    return 0;
  }
  fuzz::check(image.IsOk(), "an accepted picture is empty or its bytes do not match its size");
  // Heights of large pictures cost time, not coverage.
  if (static_cast<int64_t>(image.width) * image.height > (int64_t(1) << 20)) return 0;
  const double depth = 2.5;
  auto relief = std::make_shared<tvReliefModel>();
  fuzz::check(relief->LoadImage(image, 0.1, depth, false, nullptr), "a relief from a picture was cancelled");
  fuzz::check(relief->GetWidth() == image.width && relief->GetHeight() == image.height,
              "the relief's size is not the picture's");
  for (int32_t y = 0; y < relief->GetHeight(); ++y)
    for (int32_t x = 0; x < relief->GetWidth(); ++x) {
      const double z = relief->GetZ(x, y);
      fuzz::check(std::isfinite(z) && z >= -1e-6 && z <= depth * (1 + 1e-6), "a relief height is outside its depth");
    }
  return 0;
}
