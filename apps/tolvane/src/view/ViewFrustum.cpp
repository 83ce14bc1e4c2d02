/*
 * Derives six clipping planes from the model-view and projection matrices and intersects them to
 * find the eye point. Update stores the planes and sets the flag that each plane getter and
 * GetEyePoint test first, so it must run before them and again after a camera change.
 */
#include "view/ViewFrustum.h"

#include <GL/gl.h>

#include <string>

#include "tv/Exception.h"

namespace tvGL {

bool CViewFrustum::Update() {
  float p[16], m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  return Update(m, p);
}

bool CViewFrustum::Update(const float* m, const float* p) {
  // k = projection x model-view, in single precision.
  float k[16];
  // Both arrays are column-major, so r is the column and c the row of the product.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      k[4 * r + c] = m[4 * r] * p[c] + m[4 * r + 1] * p[4 + c] + m[4 * r + 2] * p[8 + c] +
                     m[4 * r + 3] * p[12 + c];
  auto plane = [&](int row, float sign) {
    // Row 3 of the combined matrix plus or minus the given row.
    return Plane(double(k[3] + sign * k[row]), double(k[7] + sign * k[4 + row]),
                 double(k[11] + sign * k[8 + row]), double(k[15] + sign * k[12 + row]));
  };
  // A visible point has clip x, y and z between -w and w, so each plane is w plus or minus one
  // coordinate, positive inside. With two identity matrices the right plane gets (-1, 0, 0, 1),
  // that is x <= 1.
  rightPlane = plane(0, -1);
  leftPlane = plane(0, 1);
  bottomPlane = plane(1, 1);
  topPlane = plane(1, -1);
  farPlane = plane(2, -1);
  nearPlane = plane(2, 1);
  initialized = true;
  return true;
}

void CViewFrustum::Check(const char* getter) const {
  if (!initialized)
    throw tv::Exception(std::string("tvGL::CViewFrustum::") + getter + "() - Frustum not initialized");
}

Plane CViewFrustum::GetNearPlane() const { Check("GetNearPlane"); return nearPlane; }
Plane CViewFrustum::GetFarPlane() const { Check("GetFarPlane"); return farPlane; }
Plane CViewFrustum::GetTopPlane() const { Check("GetTopPlane"); return topPlane; }
Plane CViewFrustum::GetBottomPlane() const { Check("GetBottomPlane"); return bottomPlane; }
Plane CViewFrustum::GetLeftPlane() const { Check("GetLeftPlane"); return leftPlane; }
Plane CViewFrustum::GetRightPlane() const { Check("GetRightPlane"); return rightPlane; }

// The top plane cut with left and right, at near and far, gives two side edges; their closest
// point is the apex.
bool CViewFrustum::GetEyePoint(Point& out) const {
  Check("GetEyePoint");
  Point ntl, ntr, ftl, ftr;
  threePlanesPoint(nearPlane, topPlane, leftPlane, ntl);
  threePlanesPoint(nearPlane, topPlane, rightPlane, ntr);
  threePlanesPoint(farPlane, topPlane, leftPlane, ftl);
  threePlanesPoint(farPlane, topPlane, rightPlane, ftr);
  return lineLineClosestPoint(ntl, ftl, ntr, ftr, out) != 0;
}

}  // namespace tvGL
