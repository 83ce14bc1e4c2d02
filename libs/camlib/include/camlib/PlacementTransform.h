#pragma once
// A pending placement of one polygon object: a unit scale about the origin, a
// uniform scale and three rotations about the object's centre, and a
// translation. A small value type that accumulates edits and builds the
// matrix that shows the placed object and bakes the placement into it.

#include <glm/mat4x4.hpp>

#include "tv/Box.h"
#include "tv/Primitives.h"

class CObjectTransform {
public:
  CObjectTransform() = default;

  void SetUnitScale(double s) { unitScale = s; }
  void SetScale(double s) { scale = s; }
  // Angles in degrees.
  void SetRotationX(double a) { rotationX = a; }
  void SetRotationY(double a) { rotationY = a; }
  void SetRotationZ(double a) { rotationZ = a; }
  void SetRotation(double x, double y, double z);
  void Rotate(double dx, double dy, double dz);
  void SetPosition(const Point& p) { position = p; }
  void Translate(const Point& offset) { position = position + offset; }
  void Translate(double x, double y, double z) { Translate(Point(x, y, z)); }

  double GetUnitScale() const { return unitScale; }
  double GetScale() const { return scale; }
  double GetRotationX() const { return rotationX; }
  double GetRotationY() const { return rotationY; }
  double GetRotationZ() const { return rotationZ; }
  Point GetPosition() const { return position; }

  // Column-vector matrix taking a point p of the object to
  // position + c + Rz Ry Rx (scale (unitScale p - c)), c the centre of bounds.
  glm::mat4 GetMatrix(const Box3& bounds) const;

private:
  double unitScale = 1.0;
  double scale = 1.0;
  double rotationX = 0.0;
  double rotationY = 0.0;
  double rotationZ = 0.0;
  Point position;
};
