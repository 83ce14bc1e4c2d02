#pragma once
// The stock a 2-D operation's flat passes leave, worked out from the cutter's
// shape alone: at a point in XY the cut reaches down to the lowest pass whose
// path comes near enough, raised by how far the cutter's underside rises
// at that distance from its axis.

#include <algorithm>
#include <cmath>
#include <vector>

#include "OpPasses.h"
#include "camlib/Tool.h"

namespace sweptfloor {

// The cutter's underside: flat out to `flat`, then a quarter round of radius
// `corner`, then (tapered) a flank at `taper` degrees from the axis up to the
// shaft.
struct Underside {
  double flat = 0, corner = 0, taperDegrees = 0, shaft = 0;

  explicit Underside(const CTool& tool) {
    const double r = tool.GetDiameterMM() / 2;
    corner = tool.IsBallMill() ? r : tool.GetCornerRadiusMM();
    flat = r - corner;
    taperDegrees = tool.GetTaperAngle();
    shaft = std::max(r, tool.GetShaftDiameterMM() / 2);
  }

  // Height of the underside above the tip at `rho` from the axis; a large
  // number where the cutter does not reach.
  double HeightAt(double rho) const {
    constexpr double kNever = 1e9;
    if (rho <= flat) return 0;
    const bool tapered = taperDegrees > 0 && taperDegrees < 90;
    const double a = taperDegrees * 3.141592653589793 / 180;
    // Where the round hands over to the flank (the whole round when untapered).
    const double roundEnd = flat + corner * (tapered ? std::cos(a) : 1.0);
    if (rho <= roundEnd) {
      const double d = rho - flat;
      return corner - std::sqrt(std::max(0.0, corner * corner - d * d));
    }
    if (!tapered || rho > shaft) return kNever;
    return corner * (1 - std::sin(a)) + (rho - roundEnd) / std::tan(a);
  }
};

inline double segmentDistance(double px, double py, const Pointf& a, const Pointf& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
  t = std::min(1.0, std::max(0.0, t));
  const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// The height of the stock at (x, y) after the passes, never above `top`.
inline double floorAt(const std::vector<oppasses::Pass>& passes, const Underside& cutter, double top,
                      double x, double y) {
  double z = top;
  for (const auto& pass : passes)
    for (int i = 1; i < pass.path.Size(); ++i) {
      const double rise = cutter.HeightAt(segmentDistance(x, y, pass.path[i - 1], pass.path[i]));
      z = std::min(z, pass.plungeZ + rise);
    }
  return z;
}

}  // namespace sweptfloor
