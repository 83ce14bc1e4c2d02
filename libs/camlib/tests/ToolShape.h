#pragma once
// A tool by its own numbers, independent of the program's cutter: its
// profile and its exact solid, for checks that hold the program's cutter and
// toolpaths against the tool itself.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "CutterClearance.h"
#include "camlib/Tool.h"

namespace toolshape {

constexpr double kDegree = 0.017453292519943295;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A tool by its numbers in millimetres: cutting radius, corner radius, taper
// angle to the axis, flute length and shank radius.
struct Shape {
  double R, C, degrees, L, S;

  // The height at which the flank, tangent to the corner, meets the shank.
  double Meet() const {
    const double a = degrees * kDegree;
    return (S - R + C - C / std::cos(a)) / std::tan(a) + C;
  }
  // The flank's radius at height h above the tip.
  double FlankRadius(double h) const {
    const double a = degrees * kDegree;
    return R - C + C / std::cos(a) + (h - C) * std::tan(a);
  }
  // The height of the tool's surface above its tip at distance d from its
  // axis; infinity beyond the shank.
  double Height(double d) const {
    const double a = degrees * kDegree, F = R - C;
    if (d <= F) return 0;
    const double tangent = F + C * std::cos(a);
    if (d <= tangent) return C - std::sqrt(C * C - (d - F) * (d - F));
    const double top = std::min(L, Meet());
    if (d <= FlankRadius(top)) return C * (1 - std::sin(a)) + (d - tangent) / std::tan(a);
    return d <= S ? top : kInfinity;
  }
  // The tool, in inches or millimetres.
  std::shared_ptr<CTool> Tool(bool inch) const {
    auto t = makeTool();
    t->SetMetric(!inch);
    const double f = inch ? 1 / 25.4 : 1.0;
    t->SetDiameter(2 * R * f);
    t->SetCornerRadius(C * f);
    t->SetTaperAngle(degrees);
    t->SetFluteLength(L * f);
    t->SetShaftDiameter(2 * S * f);
    t->SetOverallLength(60 * f);
    return t;
  }
  clearance::Cutter Solid() const { return clearance::toolSolid(R, C, degrees, L, S, 80.0); }
};

struct NamedShape {
  const char* name;
  Shape shape;
};

// Every cutter shape, all on a 6 mm shank.
inline const NamedShape kEveryShape[] = {
    {"ball 6", {3, 3, 0, 20, 3}},
    {"flat 6", {3, 0, 0, 20, 3}},
    {"bull 6, corner 1", {3, 1, 0, 20, 3}},
    {"V 60 degrees included, tip radius 0.3", {0.3, 0.3, 30, 10, 3}},
    {"V 30 degrees included, 0.2 flat tip", {0.1, 0, 15, 10, 3}},
    {"tapered ball 1, 5 degrees", {0.5, 0.5, 5, 20, 3}},
    {"tapered bull 2, corner 0.5, 10 degrees", {1, 0.5, 10, 10, 3}},
};

}  // namespace toolshape
