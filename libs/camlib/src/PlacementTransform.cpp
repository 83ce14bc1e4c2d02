/*
 * Keeps an object's rotation as per-axis degrees and, on request, combines it with position and
 * scales into one model matrix.
 */
#include "camlib/PlacementTransform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

float radians(double degrees) { return static_cast<float>(degrees * 3.141592653589793 / 180); }

glm::vec3 vec(const Point& p) {
  return glm::vec3(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

}  // namespace

void CObjectTransform::SetRotation(double x, double y, double z) {
  rotationX = x;
  rotationY = y;
  rotationZ = z;
}

// Sums are not wrapped: 350 plus 20 stores 370.
void CObjectTransform::Rotate(double dx, double dy, double dz) {
  rotationX += dx;
  rotationY += dy;
  rotationZ += dz;
}

glm::mat4 CObjectTransform::GetMatrix(const Box3& bounds) const {
  const Point c = bounds.GetCenter();
  const float s = static_cast<float>(scale), u = static_cast<float>(unitScale);
  glm::mat4 m(1.0f);
  // Each call multiplies on the right, so points meet these steps bottom up: unit scale first,
  // position last.
  m = glm::translate(m, vec(position));
  m = glm::translate(m, vec(c));
  m = glm::rotate(m, radians(rotationZ), glm::vec3(0, 0, 1));
  m = glm::rotate(m, radians(rotationY), glm::vec3(0, 1, 0));
  m = glm::rotate(m, radians(rotationX), glm::vec3(1, 0, 0));
  m = glm::scale(m, glm::vec3(s, s, s));
  // Moves the centre to the origin so scaling and rotation pivot there; it follows unitScale, so
  // bounds must already be in scaled units.
  m = glm::translate(m, vec(Point(-c.x, -c.y, -c.z)));
  m = glm::scale(m, glm::vec3(u, u, u));
  return m;
}
