#pragma once
// The cutter as a solid of revolution, the model objects a cutter is dropped
// onto (vertex, edge, facet), and the drop-cutter tests between them.
//
// A drop-cutter test stands the cutter's axis vertically at a point's XY and
// asks how high the tip must stand so that the cutter just touches the object;
// the point's z is raised to that height when it is higher than the z already
// there. Everything here is a pure function of values: cutters and objects are
// read-only during tests, so any number of threads may test at once.
//
// Objects keep their coordinates in single precision (models are large); the
// tests widen them to double.

#include <cstdint>

#include "tv/Primitives.h"

namespace tv {

class cl_triangle;
class cl_line;
class cl_obj_point;

// Base of the drop-cutter objects. Keeps a flag word and the unit surface
// normal that goes with the object (a facet's own normal with z >= 0; for a
// vertex or edge the normal of the facet that produced it).
class cl_object {
public:
  // Flag bits.
  static constexpr uint32_t kMarker = 1u << 0;      // belongs to a flagged part (holding supports)
  static constexpr uint32_t kHorizontal = 1u << 1;  // flat facet or level edge
  static constexpr uint32_t kVertical = 1u << 2;    // vertical facet or edge
  static constexpr uint32_t kWallGuard = 1u << 3;   // added as a wall guard
  static constexpr uint32_t kCopiedBits = 0xFu;

  explicit cl_object(const Point& normal) : flags_(0), normal_(normal) {}
  cl_object(const cl_object& o) : flags_(o.flags_ & kCopiedBits), normal_(o.normal_) {}
  cl_object& operator=(const cl_object& o) {
    flags_ = o.flags_ & kCopiedBits;
    normal_ = o.normal_;
    return *this;
  }

  virtual float GetZMin() const = 0;
  virtual float GetZMax() const = 0;
  // Same kind and every vertex equal (within 1e-5, in stored order); the
  // normal and the flags are not compared.
  virtual bool Equals(const cl_object& other) const = 0;
  // Bytes one object of this kind counts for in memory reports.
  virtual int GetMemorySize() const = 0;
  virtual const cl_triangle* AsTriangle() const { return nullptr; }
  virtual const cl_line* AsLine() const { return nullptr; }
  virtual const cl_obj_point* AsPoint() const { return nullptr; }
  // True when the object comes within `distance` of p in XY.
  virtual bool IsNear(const Point& p, double distance) const = 0;
  // True when the object may reach into the XY box [min, max] (inclusive).
  virtual bool IntersectsBox(const Point2d& min, const Point2d& max) const = 0;
  virtual ~cl_object() = default;

  uint32_t GetFlags() const { return flags_; }
  bool IsMarked() const { return (flags_ & kMarker) != 0; }
  bool IsHorizontal() const { return (flags_ & kHorizontal) != 0; }
  bool IsVertical() const { return (flags_ & kVertical) != 0; }
  bool IsWallGuard() const { return (flags_ & kWallGuard) != 0; }
  void SetMarker(bool on) { SetBit(kMarker, on); }
  void SetWallGuard(bool on) { SetBit(kWallGuard, on); }
  const Pointf& GetNormal() const { return normal_; }
  void SetNormal(const Pointf& n) { normal_ = n; }

protected:
  void SetBit(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

public:
  uint32_t flags_;
  Pointf normal_;
};

// A vertex of the model.
class cl_obj_point : public cl_object {
public:
  cl_obj_point(const Point& position, const Point& normal) : cl_object(normal), point_(position) {}

  float GetZMin() const override { return point_.z; }
  float GetZMax() const override { return point_.z; }
  bool Equals(const cl_object& other) const override;
  int GetMemorySize() const override { return 48; }
  const cl_obj_point* AsPoint() const override { return this; }
  bool IsNear(const Point& p, double distance) const override;
  bool IntersectsBox(const Point2d& min, const Point2d& max) const override;

  Pointf point_;
};

// An edge of the model, kept with its lower end first. Invariants: `direction_`
// is the unit vector from `low_` to `high_`; `slope_` is the rise per unit of
// XY length (100000 for a vertical edge).
class cl_line : public cl_object {
public:
  static constexpr float kVerticalSlope = 100000.0f;

  // Throws tv::Exception "tv::cl_line::cl_line() length is zero" when the ends
  // coincide (also when they only coincide once narrowed to floats). The edge
  // is level when its stored ends stand at the same height, vertical when they
  // coincide in X and Y; `tolerance` is no longer used for either (an edge
  // that leans or rises by less than any tolerance is still met where the
  // cutter touches it).
  cl_line(const Point& first, const Point& second, const Point& normal, double tolerance);

  float GetZMin() const override { return low_.z; }
  float GetZMax() const override { return high_.z; }
  bool Equals(const cl_object& other) const override;
  int GetMemorySize() const override { return 80; }
  const cl_line* AsLine() const override { return this; }
  bool IsNear(const Point& p, double distance) const override;
  bool IntersectsBox(const Point2d& min, const Point2d& max) const override;

  Pointf low_, high_;
  Pointf direction_;
  float length_;
  float slope_;
};

// A facet of the model, corners ordered by z (low_, mid_, high_). The normal is
// recomputed from the corners and points upwards (z >= 0); a zero-area facet
// has a zero normal and counts as vertical.
class cl_triangle : public cl_object {
public:
  cl_triangle(const Point& p0, const Point& p1, const Point& p2);

  float GetZMin() const override { return low_.z; }
  float GetZMax() const override { return high_.z; }
  bool Equals(const cl_object& other) const override;
  int GetMemorySize() const override { return 72; }
  const cl_triangle* AsTriangle() const override { return this; }
  bool IsNear(const Point& p, double distance) const override;
  bool IntersectsBox(const Point2d& min, const Point2d& max) const override;

  Pointf low_, mid_, high_;
};

}  // namespace tv

// The cutting part of a milling tool as a solid of revolution: a flat bottom of
// radius `flatRadius_`, a corner arc of radius `cornerRadius_` up to the tangent
// circle, a flank (vertical, or a cone on a tapered cutter) up to the top of
// the flutes, and possibly a wider shank above. Heights are measured from the
// tip; every tip height a test produces has `radialOffset_` added.
//
// Invariants after construction: shaftRadius_ >= topRadius_ >= radius,
// cornerRadius_ <= radius, flatRadius_ = max(0, radius - cornerRadius_).
// A default cutter has every field zero and stands in until a real one is
// assigned.
class drop_cutter {
public:
  drop_cutter() = default;
  drop_cutter(double topRadius, double radius, double cornerRadius, double fluteLength,
              double shaftRadius, double radialOffset);

  // Drops onto any object: 3 when a facet raised the point, 1 a vertex, 2 an
  // edge, 0 when nothing changed. `normal` (may be null) receives the contact
  // normal.
  int DropOnObject(Point& point, const tv::cl_object& object, Pointf* normal) const;
  bool DropOnPoint(Point& point, const Point& vertex, Pointf* normal) const;
  bool DropOnLine(Point& point, const tv::cl_line& line, Pointf* normal) const;
  // `spareLow` passes over the discs at the top of the flutes and under the
  // shank where the facet's top, less the flute length, stays below the
  // point: no contact there can raise it (the same answer, for less work).
  bool DropOnTriangle(Point& point, const tv::cl_triangle& triangle, Pointf* normal,
                      bool spareLow = false) const;
  // Conveniences over temporary objects with normal (0, 0, 1); a segment whose
  // ends coincide gives false.
  bool DropOnSegment(Point& point, const Point& p0, const Point& p1, double tolerance) const;
  bool DropOnTrianglePoints(Point& point, const Point& p0, const Point& p1,
                            const Point& p2) const;

  // Distance between neighbouring passes that leaves at most `cuspHeight`.
  double StepoverForScallop(double cuspHeight) const;

  double GetMaxRadius() const { return topRadius_ > shaftRadius_ ? topRadius_ : shaftRadius_; }
  double GetTopRadius() const { return topRadius_; }
  double GetRadius() const { return flatRadius_ + cornerRadius_; }
  double GetRadialOffset() const { return radialOffset_; }
  double GetCornerRadius() const { return cornerRadius_; }
  double GetFlatRadius() const { return flatRadius_; }
  double GetShaftRadius() const { return shaftRadius_; }
  double GetFluteLength() const { return fluteLength_; }
  double GetTangentRadius() const { return tangentRadius_; }
  double GetTangentHeight() const { return tangentHeight_; }
  double GetFlankHeight() const { return flankHeight_; }
  bool IsTapered() const { return tapered_; }
  bool HasCorner() const { return hasCorner_; }
  // Rise of a tapered cutter's flank per unit of radius; 0 without a flank.
  double GetFlankSlope() const {
    return tapered_ && topRadius_ > tangentRadius_ ? flankHeight_ / (topRadius_ - tangentRadius_) : 0;
  }

  // The same cutter without a shank wider than its flutes: a copy with only
  // the shank's radius brought in to the flutes' top, so that its flutes give
  // exactly the drops this cutter's flutes give.
  drop_cutter Flutes() const {
    drop_cutter flutes = *this;
    if (flutes.shaftRadius_ > flutes.topRadius_) flutes.shaftRadius_ = flutes.topRadius_;
    return flutes;
  }

  // Where an untapered cutter's side stands upright above its rim (the flat
  // bottom's edge or the corner's tangent circle at the flutes' radius, and the
  // underside's edge of a wider shank), an object exactly that far from the
  // axis touches the rim in the drop tests, though the cutter could pass down
  // beside it without cutting: it only grazes. The margin within which a rim
  // contact may be such a graze at a point of XY (x, y): a few single-
  // precision steps of the coordinates there, as the model's objects are
  // kept in single precision. Zero for a tapered cutter, whose flank leans in
  // below the rim, and for one too small to thin.
  double GrazeMargin(double x, double y) const;
  // The same cutter with its upright sides brought in by `margin`, the tip in
  // place: the flat bottom, the corner with it and a shank's underside
  // `margin` narrower; where the flat is narrower than that, the corner
  // shrinks about the same lowest point (a ball a `margin` smaller). It lies
  // inside this cutter, and this cutter lies within about 2 `margin` of it, so
  // wherever it rests this cutter reaches no further into the model than
  // that. Only for an untapered cutter (see GrazeMargin).
  drop_cutter Thinned(double margin) const;

  // Every field exactly equal.
  bool Equals(const drop_cutter& other) const;
  bool operator==(const drop_cutter& other) const { return Equals(other); }
  bool operator!=(const drop_cutter& other) const { return !Equals(other); }

private:
  // Height of the cutter's surface above its tip at XY distance d from its
  // axis; false beyond the cutter. The rim at the top of tapered flutes and
  // the edge of a flat bottom or a shank belong to the cutter.
  bool ProfileAt(double d, double& height) const;

  double shaftRadius_ = 0;
  double topRadius_ = 0;
  double cornerRadius_ = 0;
  double cornerRadiusSq_ = 0;
  double fluteLength_ = 0;
  double radialOffset_ = 0;
  double flatRadius_ = 0;
  double tangentRadius_ = 0;
  double flankHeight_ = 0;
  double tangentHeight_ = 0;
  bool tapered_ = false;
  bool hasCorner_ = false;
};

// Stepover between passes of a round cutter of radius r leaving cusps of height
// h: 2r when h > r, else sqrt(8hr - 4h^2) capped at 2r.
double scallopStep(double h, double r);
