/*
 * Checks that CObjectTransform accumulates its edits and turns them into one matrix in a fixed
 * order: unit scale about the origin, scale and rotation about the centre of the given bounds,
 * then translation. The matrix is judged by where it sends single points.
 */
#include <doctest/doctest.h>

#include <glm/vec4.hpp>

#include "camlib/PlacementTransform.h"

namespace {

Point apply(const glm::mat4& m, const Point& p) {
  const glm::vec4 v = m * glm::vec4(float(p.x), float(p.y), float(p.z), 1.0f);
  return Point(v.x, v.y, v.z);
}

// The matrix holds floats, in which the cosine of a quarter turn is not exactly 0, so exact
// equality would be too strict.
void checkNear(const Point& a, const Point& b) {
  CAPTURE(a.x);
  CAPTURE(a.y);
  CAPTURE(a.z);
  CHECK(a.Distance(b) < 1e-5);
}

}  // namespace

TEST_CASE("CObjectTransform: defaults and accumulated edits") {
  CObjectTransform t;
  CHECK(t.GetUnitScale() == 1.0);
  CHECK(t.GetScale() == 1.0);
  CHECK(t.GetRotationX() == 0.0);
  CHECK(t.GetPosition().IsExactlyEqual(Point(0, 0, 0)));
  for (const Box3& b : {Box3(), Box3(Point(-3, 4, 1), Point(7, 9, 2))})
    CHECK(t.GetMatrix(b) == glm::mat4(1.0f));

  // Rotate and Translate add to what is held, here 10 + 10 = 20, while SetRotation and SetPosition
  // replace it.
  t.Rotate(10, 0, 0);
  t.Rotate(10, 0, 0);
  CHECK(t.GetRotationX() == 20);
  t.Translate(Point(1, 2, 3));
  t.Translate(1, 2, 3);
  CHECK(t.GetPosition().IsExactlyEqual(Point(2, 4, 6)));
  t.SetRotation(1, 2, 3);
  CHECK(t.GetRotationX() == 1);
  CHECK(t.GetRotationY() == 2);
  CHECK(t.GetRotationZ() == 3);
  t.SetPosition(Point(5, 5, 5));
  CHECK(t.GetPosition().IsExactlyEqual(Point(5, 5, 5)));
}

TEST_CASE("CObjectTransform: matrix") {
  const Box3 bounds(Point(0, 0, -1), Point(2, 2, 1));  // centre (1, 1, 0)
  CObjectTransform t;
  SUBCASE("rotation about the centre") {
    t.SetRotationZ(90);
    checkNear(apply(t.GetMatrix(bounds), Point(2, 1, 0)), Point(1, 2, 0));
    checkNear(apply(t.GetMatrix(bounds), Point(1, 1, 0)), Point(1, 1, 0));
  }
  SUBCASE("rotations apply X first, then Y, then Z") {
    // The point tells the orders apart: with Y first, the offset (0,1,0) would stay put and X
    // would then take it to (0,0,1), giving (1,1,1).
    t.SetRotation(90, 90, 0);
    // X takes (2,1,0) - c = (1,0,0) to itself; with offset (0,1,0): X gives (0,0,1), Y then (1,0,0).
    checkNear(apply(t.GetMatrix(bounds), Point(1, 2, 0)), Point(2, 1, 0));
  }
  SUBCASE("scale about the centre, unit scale about the origin, translation last") {
    t.SetScale(2);
    checkNear(apply(t.GetMatrix(bounds), Point(2, 1, 0)), Point(3, 1, 0));
    t.SetUnitScale(10);
    // 10 * (0.2, 0.1, 0) = (2, 1, 0), then as before.
    checkNear(apply(t.GetMatrix(bounds), Point(0.2, 0.1, 0)), Point(3, 1, 0));
    // The position is added unscaled: (3,1,0) + (1,-1,4) = (4,0,4).
    t.SetPosition(Point(1, -1, 4));
    checkNear(apply(t.GetMatrix(bounds), Point(0.2, 0.1, 0)), Point(4, 0, 4));
  }
}
