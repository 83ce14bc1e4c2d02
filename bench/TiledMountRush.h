#pragma once
// mount_rush.stl tiled 8 x 8 (998,000 facets), each tile's corners moved by a
// small smooth bump of their own position, so shared corners still weld and
// the tiles differ: a realistic million-facet part for the benchmarks.
#include <cmath>
#include <vector>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "tv/Box.h"
#include "tv/Primitives.h"

// Empty when mount_rush.stl cannot be read.
inline std::vector<CFace2> tiledMountRush() {
  const std::vector<CFace2> part = teststl::readBinaryStl(TV_MODELS_DIR "/mount_rush.stl");
  std::vector<CFace2> faces;
  if (part.empty()) return faces;
  Box3 box;
  for (const CFace2& f : part)
    for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) box.Extend(Point(*p));
  const double stepX = box.max.x - box.min.x + 1, stepY = box.max.y - box.min.y + 1;
  faces.reserve(part.size() * 64);
  for (int tx = 0; tx < 8; ++tx)
    for (int ty = 0; ty < 8; ++ty) {
      const int tile = tx * 8 + ty;
      // A function of the corner alone: corners that meet stay together.
      const auto move = [&](const Pointf& p) {
        const double bump = 0.05 * std::sin(0.7 * p.x + 0.3 * tile) * std::cos(0.9 * p.y - 0.2 * tile);
        return Pointf(static_cast<float>(p.x + tx * stepX), static_cast<float>(p.y + ty * stepY),
                      static_cast<float>(p.z + bump));
      };
      for (const CFace2& f : part) {
        CFace2 g = f;
        g.p1 = move(f.p1);
        g.p2 = move(f.p2);
        g.p3 = move(f.p3);
        faces.push_back(g);
      }
    }
  return faces;
}
