#pragma once
// mount_rush.stl (an open terrain sheet, 86 x 43 mm, 27 mm deep) in a box
// 10 mm larger in X and Y, with four level holding tabs 6 mm wide and 3 mm
// high at the model's mid-height, from 2 mm inside the box's sides toward the
// model's middle, each ending 3 mm past where it first meets the part at its
// height, as the supports command places them (the pencil benchmark with tabs
// has the same four). The tabs are the geometry's marked facets.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "camlib/Tool.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

namespace rushtabs {

using Facets = std::vector<std::array<Point, 3>>;

struct Model {
  Facets part, tabs;
  Box3 box;  // the part's box, 10 mm larger in X and Y
};

// The part and its tabs; an empty part when the file is missing.
inline const Model& model() {
  static const Model built = [] {
    Model m;
    m.part = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    if (m.part.empty()) return m;
    Box3 part;
    for (const auto& f : m.part)
      for (const Point& p : f) part.Extend(p);
    m.box = part;
    m.box.min.x -= 10, m.box.min.y -= 10, m.box.max.x += 10, m.box.max.y += 10;
    // Where the part first stands at the tabs' height: a fine flat dropped
    // every 0.25 mm along the tab's line.
    auto plain = makeClGeometry(m.box, static_cast<int>(m.part.size()), 0.001, 3.0, true);
    for (const auto& f : m.part) plain->Add(f[0], f[1], f[2], false);
    plain->Build(std::make_shared<tv::progress>());
    const drop_cutter fine = makeEndMillMM(9, 0.02, 1, 0.02, 10, 2)->MakeCutter(1, 0.0);
    const double z = (part.min.z + part.max.z) / 2, half = 3, high = 1.5;
    const Point middle((part.min.x + part.max.x) / 2, (part.min.y + part.max.y) / 2, z);
    const Point from[] = {Point(m.box.min.x + 2, middle.y, z), Point(m.box.max.x - 2, middle.y, z),
                          Point(middle.x, m.box.min.y + 2, z), Point(middle.x, m.box.max.y - 2, z)};
    for (const Point& start : from) {
      const Point along = (middle - start) * (1 / start.DistanceXY(middle));
      Point end = middle;
      for (double d = 0; d < start.DistanceXY(middle); d += 0.25) {
        tv::cl_point p(Point(start.x + along.x * d, start.y + along.y * d, part.min.z - 1));
        if (plain->DropCutter(p, fine, 1) && p.z >= z) {
          end = start + along * (d + half);
          break;
        }
      }
      const Point side(-along.y * half, along.x * half, 0);
      const Point c[8] = {start - side - Point(0, 0, high), end - side - Point(0, 0, high),
                          end + side - Point(0, 0, high),   start + side - Point(0, 0, high),
                          start - side + Point(0, 0, high), end - side + Point(0, 0, high),
                          end + side + Point(0, 0, high),   start + side + Point(0, 0, high)};
      const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
      for (const auto& t : f) m.tabs.push_back({c[t[0]], c[t[1]], c[t[2]]});
    }
    return m;
  }();
  return built;
}

// The drop-cutter geometry of the part with its tabs (marked), or of the
// part alone, over `box` (the model's box when empty).
inline std::shared_ptr<tv::cl_geometry> geometry(bool withTabs, double tolerance, const Box3& box = Box3()) {
  const Model& m = model();
  auto g = makeClGeometry(box.IsValid() ? box : m.box, static_cast<int>(m.part.size() + (withTabs ? m.tabs.size() : 0)),
                          tolerance, 3.0, true);
  for (const auto& f : m.part) g->Add(f[0], f[1], f[2], false);
  if (withTabs)
    for (const auto& f : m.tabs) g->Add(f[0], f[1], f[2], true);
  g->Build(std::make_shared<tv::progress>());
  return g;
}

}  // namespace rushtabs
