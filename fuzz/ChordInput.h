#pragma once
// The input of the chord fuzz target, shared with the program that writes its
// seeds: a cutter and an allowance picked from short tables, a chord given by
// its ends in XY and how far each is raised off (or sunk under) the drop
// there, and the facets of a small model.
//
//   byte 0       the cutter (kChordCutters, modulo its size)
//   byte 1       the allowance (kChordAllowances, modulo its size)
//   bytes 2-9    the chord's ends: ax, ay, bx, by, int16 little-endian, in um
//   bytes 10-11  the lift of each end off its drop: int8, in um
//   then         up to kMostChordFacets facets of nine int16, in 2 um steps

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camlib/cl.h"
#include "tv/Primitives.h"

namespace chordfuzz {

// Tapered cutters of every make: Vs with a fine, a flat and a sharp tip,
// tapered balls and a bull nose, a V under a wide shank and one grown by an
// offset.
inline const std::array<drop_cutter, 8> kChordCutters = {
    drop_cutter(3, 0.0125, 0, 5.196, 3, 0), drop_cutter(3, 0.0125, 0, 3.0, 3, 0),  drop_cutter(3, 0, 0, 5.2, 3, 0),
    drop_cutter(3, 0.2, 0, 5.2, 3, 0),      drop_cutter(3, 1, 1, 8, 3, 0),          drop_cutter(3, 1, 0.3, 6, 3, 0),
    drop_cutter(1.5, 0, 0, 1.0, 4, 0),      drop_cutter(3, 0.01, 0, 5.2, 3, 0.2)};
inline constexpr std::array<double, 4> kChordAllowances = {0.0025, 0.005, 0.0127, 0.04};
inline constexpr size_t kMostChordFacets = 64;

struct chord_input_t {
  const drop_cutter* cutter = nullptr;
  double allowance = 0;
  double ax = 0, ay = 0, bx = 0, by = 0, liftA = 0, liftB = 0;
  std::vector<std::array<Point, 3>> facets;
};

inline int16_t int16At(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8); }

// False where the input is too short to hold a chord and a facet.
inline bool readChordInput(const uint8_t* data, size_t size, chord_input_t& in) {
  if (size < 12 + 18) return false;
  in.cutter = &kChordCutters[data[0] % kChordCutters.size()];
  in.allowance = kChordAllowances[data[1] % kChordAllowances.size()];
  in.ax = 1e-3 * int16At(data + 2), in.ay = 1e-3 * int16At(data + 4);
  in.bx = 1e-3 * int16At(data + 6), in.by = 1e-3 * int16At(data + 8);
  in.liftA = 1e-3 * static_cast<int8_t>(data[10]), in.liftB = 1e-3 * static_cast<int8_t>(data[11]);
  for (size_t at = 12; at + 18 <= size && in.facets.size() < kMostChordFacets; at += 18) {
    std::array<Point, 3> f;
    for (int k = 0; k < 3; ++k)
      f[k] = Point(2e-3 * int16At(data + at + 6 * k), 2e-3 * int16At(data + at + 6 * k + 2),
                   2e-3 * int16At(data + at + 6 * k + 4));
    in.facets.push_back(f);
  }
  return true;
}

// The bytes of an input (the inverse of readChordInput, for the seeds).
inline std::string chordInputBytes(int cutter, int allowance, double ax, double ay, double bx, double by, double liftA,
                                   double liftB, const std::vector<std::array<Point, 3>>& facets) {
  std::string bytes;
  const auto put16 = [&](double v) {
    const auto i = static_cast<int16_t>(v);
    bytes.push_back(static_cast<char>(uint16_t(i) & 0xff));
    bytes.push_back(static_cast<char>(uint16_t(i) >> 8));
  };
  bytes.push_back(static_cast<char>(cutter));
  bytes.push_back(static_cast<char>(allowance));
  for (const double v : {ax, ay, bx, by}) put16(v * 1e3);
  bytes.push_back(static_cast<char>(static_cast<int8_t>(liftA * 1e3)));
  bytes.push_back(static_cast<char>(static_cast<int8_t>(liftB * 1e3)));
  for (const auto& f : facets)
    for (const Point& p : f) put16(p.x / 2e-3), put16(p.y / 2e-3), put16(p.z / 2e-3);
  return bytes;
}

}  // namespace chordfuzz
