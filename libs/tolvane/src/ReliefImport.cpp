// Heights of a relief from the brightness of its picture.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "camlib/ProgressBar.h"
#include "tolvane/ReliefModel.h"
#include "tv/Exception.h"

namespace {

bool isPositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

bool tvReliefModel::LoadImage(ReliefImage picture, double pixelSize, double height,
                              bool invert, tvProgressBar* progress) {
  if (!picture.IsOk()) throw tv::Exception("The picture is empty or damaged.");
  if (!isPositive(pixelSize)) throw tv::Exception("The relief's pixel size must be a positive number.");
  if (!isPositive(height)) throw tv::Exception("The relief's depth must be a positive number.");
  auto newGrid = std::make_shared<ReliefGrid>(picture.width, picture.height, 0.0f);

  IncrementChangeCount();
  dx = dy = pixelSize;
  grid = std::move(newGrid);
  ReliefImage former = std::move(image);
  image = std::move(picture);
  origin = Point(0, 0, 0);
  if (progress) progress->Show();
  if (!FillHeights(height, invert, progress, true)) {
    image = std::move(former);
    return false;
  }
  return true;
}

bool tvReliefModel::BuildHeightMap(double height, bool invert, tvProgressBar* progress) {
  return FillHeights(height, invert, progress, false);
}

bool tvReliefModel::FillHeights(double height, bool invert, tvProgressBar* progress, bool gridIsZero) {
  if (!isPositive(height)) throw tv::Exception("The relief's depth must be a positive number.");
  if (!grid) throw "Invalid Map Data";
  const double s = (invert ? -height : height) / 256.0;
  const auto start = std::chrono::steady_clock::now();
  const int32_t rows = image.height, columns = image.width;
  if (progress) {
    progress->SetRange(0, 2 * rows, L"Build Height Map");
    progress->Show();
  }
  // What a cancel puts back: a copy of the grid, unless it is known to be
  // all zeros (a new picture's grid, as large again as the picture).
  std::optional<ReliefGrid> kept;
  if (!gridIsZero) kept = *grid;
  auto cancel = [&] {
    if (kept) {
      *grid = std::move(*kept);
    } else {
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) grid->GetData(j, i) = 0.0f;
    }
    return false;
  };

  // The extremes are those of the stored floats, so that the lowest cell maps
  // to exactly 0 and the highest to the depth.
  std::optional<float> low, high;
  for (int32_t i = 0; i < rows; ++i) {
    if (progress && !progress->Update(i)) return cancel();
    for (int32_t j = 0; j < columns; ++j) {
      const float z = static_cast<float>(image.Brightness(j, i) * s);
      grid->SetData(j, rows - 1 - i, z);
      if (!high || z > *high) high = z;
      if (!low || z < *low) low = z;
    }
  }
  const double lo = low.value_or(0.0f), hi = high.value_or(0.0f);
  const double k = std::fabs(hi - lo) <= 1e-8 ? 0.0 : height / (hi - lo);
  // The depth as a float that does not exceed it.
  float top = static_cast<float>(height);
  if (top > height) top = std::nextafter(top, 0.0f);
  for (int32_t i = 0; i < rows; ++i) {
    if (progress && !progress->Update(rows + i)) return cancel();
    for (int32_t j = 0; j < columns; ++j) {
      float& cell = grid->GetData(j, i);
      if (k == 0.0) {
        cell = 0.0f;
      } else if (cell == *high) {
        cell = top;
      } else {
        // Rounding may not carry a height past either end.
        cell = std::clamp(static_cast<float>((cell - lo) * k), 0.0f, top);
      }
    }
  }
  IncrementChangeCount();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  spdlog::info("Time to build all points:{}", seconds);
  return true;
}
