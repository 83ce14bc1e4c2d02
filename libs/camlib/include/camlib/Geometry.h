#pragma once
// CGeometry: the abstract model that a job machines (a triangle-mesh model or a
// height-map relief), always held by std::shared_ptr.
//
// The base keeps a change counter that every successful edit raises (observers
// hold a locked copy from GetChangeCount and compare later) and an id string
// made once at construction; a copy gets a new id and a new counter id. The
// ...AndNotify wrappers perform an edit and, when it succeeds, broadcast a
// geometry change; calling the virtual edits directly broadcasts nothing.

#include <memory>
#include <string>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"
#include "tv/changecount.h"
#include "tv/json.h"

namespace tv {
class progress;
class cl_geometry;
}  // namespace tv
class CAMGeometry;

class CGeometry {
public:
  // Count 0, a fresh "GEOM" id.
  CGeometry();
  // The count carries over; the counter id and the id are new.
  CGeometry(const CGeometry& other);
  CGeometry& operator=(const CGeometry&) = delete;
  virtual ~CGeometry();

  virtual bool Is2D() const = 0;
  // Moves the whole geometry by the transform (forward) or its inverse.
  virtual void Transform(const RigidTransform& transform, bool forward) = 0;
  // A deep copy of the same kind.
  virtual std::shared_ptr<CGeometry> Clone() const = 0;
  virtual bool IsPolygonal() const = 0;
  virtual Box3 GetBoundingBox(bool skipSupports) const = 0;
  // The bounds as seen in the frame the transform describes (points mapped by
  // its inverse).
  virtual Box3 GetTransformedBoundingBox(RigidTransform transform, bool skipSupports) const = 0;
  // The drop-cutter set; the three numbers go to its construction.
  virtual std::shared_ptr<tv::cl_geometry> BuildCLGeometry(
      double reach, double minSize, double tolerance, std::shared_ptr<tv::progress> progress) = 0;
  // The machinable form handed to the cutter-location machinery.
  virtual std::shared_ptr<CAMGeometry> GetCAMGeometry() = 0;
  virtual bool IsEmpty() const = 0;
  // Display description, every coordinate multiplied by scale.
  virtual json_value ToJson(double scale) const = 0;
  // The lower and upper corners; false when there are none. Not const: a kind
  // may cache them under its change count.
  virtual bool GetExtents(Point& min, Point& max) = 0;
  // The edits below refuse what they cannot do by returning false or throwing,
  // and raise the change count when they succeed.
  virtual bool Translate(const Point& offset) = 0;
  virtual bool RotateX(const Point& centre, double degrees) = 0;
  virtual bool RotateY(const Point& centre, double degrees) = 0;
  virtual bool RotateZ(const Point& centre, double degrees) = 0;
  virtual bool Scale(double sx, double sy, double sz) = 0;

  bool QueryExtents(Point& min, Point& max) { return GetExtents(min, max); }
  // Raises the change count, then asks for the extents once so that a cache
  // keyed on the count refreshes at once.
  void OnModified();
  void IncrementChangeCount() { changeCount.Increment(); }
  // A locked copy: same count and counter id.
  ChangeCount GetChangeCount() const { return ChangeCount(changeCount, true); }
  std::string GetId() const { return id; }

  // Edit, then broadcast a geometry change when the edit returned true. A false
  // result or an exception passes through and nothing is broadcast.
  bool TranslateAndNotify(const Point& offset);
  bool RotateXAndNotify(const Point& centre, double degrees);
  bool RotateYAndNotify(const Point& centre, double degrees);
  bool RotateZAndNotify(const Point& centre, double degrees);
  bool ScaleAndNotify(double sx, double sy, double sz);

private:
  ChangeCount changeCount;
  std::string id;
};
