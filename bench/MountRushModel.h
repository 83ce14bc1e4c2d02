#pragma once
// mount_rush.stl as a drop-cutter geometry, the model the 3-D benchmarks share.
#include <memory>
#include <string>

#include "../libs/camlib/tests/BinaryStlFixture.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

struct MountRushModel {
  Box3 box;
  std::shared_ptr<tv::cl_geometry> geometry;  // empty when the file is missing

  // The model's box grown by `margin` mm in X and Y.
  Box3 GrownBox(double margin) const {
    Box3 grown = box;
    grown.min.x -= margin, grown.min.y -= margin, grown.max.x += margin, grown.max.y += margin;
    return grown;
  }
};

// Reads the model, its coordinates times `scale`, and builds its geometry for
// a cutter of the given radius (mm).
inline MountRushModel loadMountRushModel(double cutterRadius, double scale = 1.0) {
  MountRushModel m;
  auto facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  if (facets.empty()) return m;
  if (scale != 1.0)
    for (auto& f : facets)
      for (Point& p : f) p = p * scale;
  for (const auto& f : facets)
    for (const Point& p : f) m.box.Extend(p);
  m.geometry = makeClGeometry(m.box, static_cast<int>(facets.size()), 0.001, cutterRadius, true);
  for (const auto& f : facets) m.geometry->Add(f[0], f[1], f[2], false);
  m.geometry->Build(std::make_shared<tv::progress>());
  return m;
}
