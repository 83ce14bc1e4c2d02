/*
 * Gives a setup calculation one triangle to machine and keeps the arguments of its queries for the
 * test to check afterwards. A test sets the outline and the failure switches first, then runs the
 * calculation and reads the records. Both build calls end in BuildCLGeometry, which uses the
 * corners where Transform last left them.
 */
#pragma once
// A small machinable geometry for tests of setup calculations: one triangle
// that follows Transform, a fixed outline, and a drop-cutter geometry built
// from the triangle. It records what the calculation asked of it and can be
// told to fail the build (throw std::bad_alloc, or build nothing).

#include <memory>
#include <new>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/Transform.h"
#include "tv/progress.h"

class SetupTestGeometry : public CAMGeometry {
public:
  // Untransformed, these span X 10 to 60, Y 10 to 40 and Z 15 to 18, which is the box
  // GetBoundingBox returns.
  Point corners[3] = {Point(10, 10, 15), Point(60, 10, 15), Point(35, 40, 18)};
  std::vector<CPolyline2d> outline;  // answered by GetOutline
  bool throwBadAlloc = false;
  bool buildNothing = false;

  // Records.
  mutable int buildCount = 0;
  // Mutable because the const queries write them; each holds the latest call only.
  mutable double lastToolSize = 0, lastMinSize = 0, lastTolerance = 0;
  mutable std::vector<drop_cutter> lastCutters;
  mutable double lastOutlineZ = 0;
  mutable int outlineCount = 0;

  bool Write(tv::archive_out&) const override { return false; }
  bool Read(tv::archive_in&) override { return false; }
  // The copy takes the moved corners, switches and records along, then counts on its own, so calls
  // on a clone don't show in the original.
  std::shared_ptr<CAMGeometry> Clone() const override {
    return std::make_shared<SetupTestGeometry>(*this);
  }
  void Transform(const RigidTransform& transform, bool forward) override {
    for (Point& p : corners) p = forward ? transform.Apply(p) : transform.ApplyInverse(p);
  }
  bool WriteExtra(tv::archive_out&) const override { return false; }
  bool ReadExtra(tv::archive_in&) override { return false; }
  Box3 GetBoundingBox(bool) const override {
    Box3 box;
    for (const Point& p : corners) box.Extend(p);
    return box;
  }
  // The height is only recorded: the same outline comes back for every z, and Transform doesn't
  // move it.
  std::vector<CPolyline2d> GetOutline(double z) const override {
    ++outlineCount;
    lastOutlineZ = z;
    return outline;
  }
  std::shared_ptr<tv::cl_geometry> BuildCLGeometryForCutters(const std::vector<drop_cutter>& cutters,
                                                             double toolSize, double minSize, double tolerance,
                                                             std::shared_ptr<tv::progress> node) const override {
    // A direct call to BuildCLGeometry leaves this list as it was.
    lastCutters = cutters;
    return BuildCLGeometry(toolSize, minSize, tolerance, node);
  }
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double toolSize, double minSize, double tolerance,
                                                   std::shared_ptr<tv::progress> node) const override {
    // Recorded before the failure switches act, so a failed build counts too.
    ++buildCount;
    lastToolSize = toolSize;
    lastMinSize = minSize;
    lastTolerance = tolerance;
    if (throwBadAlloc) throw std::bad_alloc();
    if (buildNothing) return nullptr;
    auto geometry = makeClGeometry(GetBoundingBox(false), 1, tolerance, toolSize, true);
    geometry->Add(corners[0], corners[1], corners[2], false);
    geometry->Build(node);
    return geometry;
  }
  json_value ToJson() const override { return json_value::MakeObject(); }
};
