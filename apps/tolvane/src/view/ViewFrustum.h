#pragma once
// The six bounding planes of the view volume in model coordinates, extracted
// from the combined projection x model-view matrix. Rebuilt by the render
// engine after every camera set-up; the pick ray is formed from its corners.
// Getters before the first Update throw tv::Exception.

#include "tv/Primitives.h"

namespace tvGL {

class CViewFrustum {
public:
  CViewFrustum() = default;

  // Reads both matrices from the current GL context (which must be current).
  bool Update();
  // The same from the two matrices given, column-major as OpenGL keeps them.
  bool Update(const float* modelview, const float* projection);

  Plane GetNearPlane() const;
  Plane GetFarPlane() const;
  Plane GetTopPlane() const;
  Plane GetBottomPlane() const;
  Plane GetLeftPlane() const;
  Plane GetRightPlane() const;
  bool IsInitialized() const { return initialized; }
  // The apex of the view volume, where the top side edges meet. The result is
  // that of the closest-point search: false only for degenerate edges; for
  // parallel edges (the program's orthographic view) out is left untouched.
  bool GetEyePoint(Point& out) const;

private:
  Plane nearPlane, farPlane, topPlane, bottomPlane, leftPlane, rightPlane;
  bool initialized = false;

  void Check(const char* getter) const;
};

}  // namespace tvGL
