#pragma once
// PolygonSupport: a holding tab of the polygon model, a bar of elliptical
// cross-section from a point at the stock side (`start`, the one capped end)
// to the part (`end`, left open against it). Build makes its triangle solid,
// 40 ring points a side: 120 triangles with outward normals.
//
// A fixed support has both ends given; one that is not fixed has a reference
// point and an axis (X when horizontal, else Y) and finds its part end with
// the model's line test when it is built.

#include <memory>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"

class CPolygonModel2;
class json_value;
class tvIndexedPolygonObject;
namespace tv {
class cl_geometry;
}

class PolygonSupport {
public:
  PolygonSupport() = default;

  // Makes the support fixed with both ends given.
  void SetEnds(const Point& startPoint, const Point& endPoint);
  // Makes the support not fixed, placed from a reference point.
  void SetReference(const Point& reference, bool towardsMax);
  void SetSize(double w, double h) {
    width = w;
    height = h;
  }
  void SetHorizontal(bool h) { horizontal = h; }

  double GetWidth() const { return width; }
  double GetHeight() const { return height; }
  bool IsHorizontal() const { return horizontal; }
  bool IsFixed() const { return fixed_; }
  Point GetStart() const { return start; }
  Point GetEnd() const { return end; }
  Point GetReference() const { return ref; }
  bool HasTriangles() const { return !triangles.empty(); }
  const std::vector<CFace2>& GetTriangles() const { return triangles; }

  // Rebuilds the solid. A fixed support always builds. One that is not fixed
  // fails (no triangles) unless the line through the reference along its axis
  // meets the model and the stock box holds both ends in X and Y.
  bool Build(const CPolygonModel2& model, Box3 stockBox);

  // Box of the solid's vertices; invalid when there are none.
  Box3 GetBounds() const;
  // Box of the vertices mapped by the inverse of the transform.
  Box3 GetTransformedBounds(const RigidTransform& transform) const;
  // Moves the solid (not the end points) by the transform or its inverse.
  void Transform(const RigidTransform& transform, bool forward);
  // Carries the whole support (ends, reference and solid) with the part by a
  // motion that keeps it level and whole: a move, or a turn about a vertical
  // axis. A support placed from a reference whose axis the turn takes off X
  // and Y keeps the ends it was built with and becomes fixed.
  void Move(const RigidTransform& motion);
  // Brings the stock-side end back along the support's line to the edge of
  // the box where it lies beyond it in X or Y; the solid is rebuilt. False
  // when nothing changed.
  bool CutStartTo(const Box3& box);
  // Adds every triangle of the solid with flag 1.
  void AddToCLGeometry(const std::shared_ptr<tv::cl_geometry>& geometry) const;

  // Direction 1 reads, any other value writes. True only when every key
  // succeeded; the other keys are still handled after one fails.
  bool Serialize(json_value& value, int direction);

private:
  std::vector<CFace2> triangles;
  bool maxDir = false;
  bool horizontal = true;
  bool fixed_ = false;
  double width = 0.1;
  double height = 0.1;
  Point start;
  Point end;
  Point ref;

  void BuildSolid();
};

// The ends of a level support whose middle runs at height z, for the support
// command: the start is `from` at z; the end lies on the level line from there
// through `toward` (in X and Y), `reach` past the place where the line first
// enters the part as the job machines it, but no further than half way to
// where it leaves the part again, so that it stays inside. The part at a
// height is what lies under the surface of the model's objects seen from
// above (support objects left out): a three-axis job cuts nothing beneath
// it. With `bothSides` (a job machined from the top and the bottom) it is
// only what also lies above the surface seen from below. False, with the
// ends untouched, when the line meets no part beyond the start, when the
// start itself lies in the part or on its surface at that height (such a tab
// would join nothing to the stock; `startsInPart` then tells so), or when
// `toward` lies on `from` in X and Y.
bool levelSupportEnds(const CPolygonModel2& model, const Point& from, const Point& toward, double z,
                      double reach, Point& start, Point& end, bool bothSides = false,
                      bool* startsInPart = nullptr);

// Whether the support's stock-side end lies clear of the part seen from
// above: over no face of the model's objects (support objects left out), a
// face's edge counting as over it. A support whose start lies over the part
// runs wholly in it and holds nothing to the stock.
bool supportStartsOffPart(const CPolygonModel2& model, const PolygonSupport& support);

// The support's solid as a flagged indexed mesh (a support object's mesh).
std::shared_ptr<tvIndexedPolygonObject> supportSolidMesh(const PolygonSupport& support);
