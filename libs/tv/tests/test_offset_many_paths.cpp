// An offset of many short paths (the holes of a plate) is made a strip at a
// time; it must be the offset the engine makes in one go: the same area and
// the same number of outer paths and holes, whether the grown holes stay
// apart, meet, or shrink, and with holes cut by the strips' sides.

#include <doctest/doctest.h>

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tv/clipper_poly2.h"

namespace {

constexpr double kUnits = 100000.0;  // engine units per mm

// A square round side x side holes of radius r (32 sides) on the pitch, the
// square counter-clockwise and the holes clockwise, in engine units; every
// other row shifted by half a pitch, so that no line between the holes is
// free of them.
ClipPaths plate(int side, double pitch, double r) {
  ClipPaths out;
  const auto u = [](double mm) { return static_cast<int64_t>(std::llround(mm * kUnits)); };
  const double w = pitch * (side + 1);
  out.push_back({{0, 0}, {u(w), 0}, {u(w), u(w)}, {0, u(w)}});
  for (int row = 0; row < side; ++row)
    for (int col = 0; col < side; ++col) {
      const double cx = pitch * (col + 0.5 + (row % 2 ? 0.5 : 0)), cy = pitch * (row + 1);
      ClipPath hole;
      for (int i = 31; i >= 0; --i) {
        const double a = 2 * M_PI * i / 32 + 0.1;
        hole.emplace_back(u(cx + r * std::cos(a)), u(cy + r * std::sin(a)));
      }
      out.push_back(std::move(hole));
    }
  return out;
}

ClipperLib::Paths toEngine(const ClipPaths& paths) {
  ClipperLib::Paths out;
  for (const ClipPath& p : paths) {
    ClipperLib::Path q;
    for (const ClipPoint& v : p) q.emplace_back(v.X, v.Y);
    out.push_back(std::move(q));
  }
  return out;
}

double areaOf(const ClipperLib::Paths& paths) {
  double a = 0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a;
}

}  // namespace

TEST_CASE("an offset of many holes made in strips is the engine's offset in one go") {
  struct Case {
    const char* what;
    double pitch, radius, delta;  // mm; the delta grows the holes when below 0
  };
  const Case cases[] = {
      {"holes grown apart", 3.0, 1.0, -0.4},
      {"holes grown into each other", 3.0, 1.0, -1.2},
      {"holes shrunk, the square grown", 3.0, 1.0, 0.3},
      {"holes grown far into each other", 2.5, 0.8, -0.9},
  };
  const double arc = 0.001 * kUnits;
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // 60 x 60 holes of 32 vertices: several strips' worth.
    const ClipPaths input = plate(60, c.pitch, c.radius);
    REQUIRE_FALSE(offsetsInStrips(input));
    const ClipPaths strips = offsetRoundJoined(input, c.delta * kUnits, arc);

    ClipperLib::ClipperOffset engine(2, 0.25);
    engine.ArcTolerance = arc;
    engine.AddPaths(toEngine(input), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths whole;
    engine.Execute(whole, c.delta * kUnits);

    const ClipperLib::Paths got = toEngine(strips);
    // The same area, within the rounding of the strips' cuts.
    ClipperLib::Clipper x;
    x.AddPaths(got, ClipperLib::ptSubject, true);
    x.AddPaths(whole, ClipperLib::ptClip, true);
    ClipperLib::Paths differ;
    x.Execute(ClipperLib::ctXor, differ, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double apart = 0;
    for (const ClipperLib::Path& p : differ) apart += std::fabs(ClipperLib::Area(p));
    CHECK(areaOf(got) == doctest::Approx(areaOf(whole)).epsilon(1e-9));
    INFO("apart " << apart);
    CHECK(apart < 1e-7 * std::fabs(areaOf(whole)));
    // As many outer paths and holes, each once.
    size_t outerGot = 0, outerWhole = 0;
    for (const ClipperLib::Path& p : got) outerGot += ClipperLib::Orientation(p) ? 1 : 0;
    for (const ClipperLib::Path& p : whole) outerWhole += ClipperLib::Orientation(p) ? 1 : 0;
    CHECK(got.size() == whole.size());
    CHECK(outerGot == outerWhole);
  }
}
