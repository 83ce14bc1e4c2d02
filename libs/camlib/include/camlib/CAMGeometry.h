#pragma once
// The machinable form of a model, as a setup computation sees it: it moves
// into the setup frame, reports its bounds and its outline seen from above,
// builds the drop-cutter geometry the 3-D operations cut on, and writes itself
// to an archive. Held by shared pointer; holds no data itself.

#include <memory>
#include <utility>
#include <vector>

#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/json.h"

class RigidTransform;
class drop_cutter;

namespace tv {
class archive_in;
class archive_out;
class cl_geometry;
class progress;
}  // namespace tv

class CAMGeometry {
public:
  virtual ~CAMGeometry() = default;

  virtual bool Write(tv::archive_out& out) const = 0;
  virtual bool Read(tv::archive_in& in) = 0;
  virtual std::shared_ptr<CAMGeometry> Clone() const = 0;
  // forward true applies the transform; false maps every point p to
  // R^-1 (p - t), from world to setup coordinates.
  virtual void Transform(const RigidTransform& transform, bool forward) = 0;
  virtual bool WriteExtra(tv::archive_out& out) const = 0;
  virtual bool ReadExtra(tv::archive_in& in) = 0;
  // skipFlagged leaves out parts that are not plain part geometry (supports).
  virtual Box3 GetBoundingBox(bool skipFlagged) const = 0;
  // Closed outlines of the geometry seen from above, z the machining floor
  // in millimetres. None by default.
  virtual std::vector<CPolyline2d> GetOutline(double z) const {
    (void)z;
    return {};
  }
  // As GetOutline; a geometry whose outline takes long steps the node as
  // it goes and gives up once it is cancelled (what it returns then is to be
  // thrown away).
  virtual std::vector<CPolyline2d> TraceOutline(double z, const std::shared_ptr<tv::progress>& node) const {
    (void)node;
    return GetOutline(z);
  }
  // The drop-cutter target; empty when nothing could be built (cancelled).
  // Lengths in millimetres. May throw std::bad_alloc.
  virtual std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double toolSize, double minSize,
                                                           double tolerance,
                                                           std::shared_ptr<tv::progress> node) const = 0;
  // The drop-cutter target for these cutters (millimetres), the ones that will
  // be dropped on it. A geometry that can enter in a lighter form where the
  // cutters allow it asks them; by default they are not consulted.
  virtual std::shared_ptr<tv::cl_geometry> BuildCLGeometryForCutters(
      const std::vector<drop_cutter>& cutters, double toolSize, double minSize, double tolerance,
      std::shared_ptr<tv::progress> node) const {
    (void)cutters;
    return BuildCLGeometry(toolSize, minSize, tolerance, std::move(node));
  }
  virtual json_value ToJson() const = 0;
};
