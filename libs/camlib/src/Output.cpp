#include "camlib/Output.h"

#include <cmath>

#include <fmt/format.h>

std::string formatLength(double value, int unit) {
  return unit == 0 ? fmt::format("{:.4f}", value) : fmt::format("{:.3f}", value);
}

COutput::~COutput() = default;

void COutput::Drill(double z) { Plunge(z); }

bool COutput::SetTool(std::shared_ptr<CTool> /*tool*/) { return true; }

void COutput::Comment(std::string text) { (void)Comment(text.c_str()); }

bool COutput::Comment(const char* /*text*/) { return false; }

std::string COutput::LengthText(double length) const { return formatLength(length, 1); }

void COutput::SetBounds(const Point& /*min*/, const Point& /*max*/) {}

bool COutput::SetStock(RigidTransform /*frame*/, std::shared_ptr<CStock> /*stock*/) { return true; }

bool COutput::Begin() { return true; }

void COutput::Hook(int /*value*/) {}

void COutput::ArcToLines(const Point& centre, const Point& start, const Point& end,
                         bool counterClockwise, double tolerance) {
  constexpr double kTwoPi = 6.283185307179586;

  const double r = centre.DistanceXY(end);
  double step = r > tolerance ? std::acos((r - tolerance) / r) : 1.0;
  // A step of 0 (tolerance 0 or lost to rounding) or no number at all (a
  // negative tolerance puts the cosine above 1) would never finish the arc.
  if (!(step > 0)) step = 0.5;

  Point u = start - centre;
  Point w = end - centre;
  u.z = 0;
  w.z = 0;
  if (!u.TryMakeUnit() || !w.TryMakeUnit()) return;
  Point v = Point(0, 0, 1).Cross(u);

  double a0 = std::atan2(u.y, u.x);
  double a1 = std::atan2(w.y, w.x);
  if (a0 < 0) a0 += kTwoPi;
  if (a1 < 0) a1 += kTwoPi;

  double sweep;
  if (counterClockwise)
    sweep = a1 > a0 ? a1 - a0 : kTwoPi - a0 + a1;
  else
    sweep = a1 < a0 ? -(a0 - a1) : -(kTwoPi - a1 + a0);

  // Coordinates that are not numbers (or infinite) give no arc rather than
  // points that are not numbers.
  if (!std::isfinite(sweep) || !std::isfinite(r) || !std::isfinite(centre.z)) return;

  const long long n = static_cast<long long>(std::ceil(std::fabs(sweep) / step)) + 1;
  u *= r;
  v *= r;
  for (long long i = 0; i < n; ++i) {
    const double angle = sweep * static_cast<double>(i) / static_cast<double>(n - 1);
    LinearTo(centre + u * std::cos(angle) + v * std::sin(angle));
  }
}
