/*
 * Pins down the conventions of the rigid transforms and the setups built on them. Points are row
 * vectors, mapped as p * matrix + translation, and ApplyInverse undoes that; a setup's axes are
 * therefore the rows of its matrix. Values that rounding can touch are compared with a tolerance,
 * the others exactly.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <string>

#include "tv/Transform.h"

namespace {
const double kHalfPi = 3.141592653589793 / 2;

bool near(const Point& a, const Point& b, double tol = 1e-12) { return a.Distance(b) <= tol; }

// Returns the text of a thrown C string, or "" when nothing was thrown. An exception of another
// type passes through and fails the test.
template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}
}  // namespace

TEST_CASE("RigidTransform: identity and translation") {
  RigidTransform t;
  CHECK(t.IsRotationIdentity());
  CHECK(t.Apply(Point(1.5, -2, 3)).IsExactlyEqual(Point(1.5, -2, 3)));
  t.SetTranslation(Point(1, 2, 3));
  SetupTransform s;
  s.transform = t;
  CHECK_FALSE(s.HasRotation());
  CHECK(s.GetOrigin().IsExactlyEqual(Point(1, 2, 3)));

  RigidTransform m;
  m.SetTranslation(Point(10, 0, 0));
  CHECK(m.ApplyInverse(Point(10, 5, 0)).IsExactlyEqual(Point(0, 5, 0)));

  // Clears the translation as well as the rotation.
  m.SetIdentity();
  CHECK(m.GetTranslation().IsExactlyEqual(Point()));
}

TEST_CASE("RigidTransform: rotations turn clockwise about the positive axis") {
  RigidTransform t;
  t.SetRotation(Point(0, 0, 2), kHalfPi);  // the axis is normalised
  const Point r = t.Apply(Point(1, 0, 0));
  // The cosine of the double nearest to pi/2 is about 6.1e-17, not 0, and it is kept unrounded.
  CHECK(r.x == doctest::Approx(6.1e-17).epsilon(0.01));
  CHECK(r.y == -1);
  CHECK(near(t.ApplyInverse(r), Point(1, 0, 0)));

  // Opposite sense to Point::RotateZ.
  Point p(0.3, 0.7, 0.2);
  Point q = p;
  q.RotateZ(-0.4);
  t.SetRotation(Point(0, 0, 1), 0.4);
  CHECK(near(t.Apply(p), q));

  struct Case { Point axis; Point in; Point out; };
  // Quarter turns against the right-hand rule: about +x that rule would take +y to +z, here it
  // goes to -z.
  const Case cases[] = {
      {Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, -1)},
      {Point(0, 1, 0), Point(0, 0, 1), Point(-1, 0, 0)},
      {Point(0, 0, 1), Point(0, 1, 0), Point(1, 0, 0)},
  };
  for (const Case& c : cases) {
    RigidTransform rt;
    rt.SetRotation(c.axis, kHalfPi);
    CAPTURE(c.axis);
    CHECK(near(rt.Apply(c.in), c.out));
  }

  RigidTransform zero;
  zero.SetRotation(Point(1, 0, 0), 0);
  CHECK(zero.IsRotationIdentity());

  RigidTransform bad;
  bad.SetTranslation(Point(1, 1, 1));
  CHECK(thrownText([&] { bad.SetRotation(Point(), 1); }) ==
        "ERROR: Point::MakeUnit(), Point=<0,0,0>");
  // The axis fails to normalise before the matrix is touched, so the old rotation stays.
  CHECK(bad.IsRotationIdentity());
}

TEST_CASE("RigidTransform: composition and inverse") {
  RigidTransform t;
  t.SetRotation(Point(1, 2, 3), 0.7);
  t.SetTranslation(Point(5, -4, 2));
  const Point pts[] = {Point(0, 0, 0), Point(1, 2, 3), Point(-7.5, 0.25, 100)};
  for (const Point& p : pts) {
    CAPTURE(p);
    CHECK(near(t.ApplyInverse(t.Apply(p)), p, 1e-12));
    // Apply is p * m + t
    const Point rows = t.matrix.Row(0) * p.x + t.matrix.Row(1) * p.y + t.matrix.Row(2) * p.z;
    CHECK(near(t.Apply(p), rows + t.translation));
  }

  // Two turns about the same axis add up.
  RigidTransform a, b, ab;
  a.SetRotation(Point(0, 1, 1), 0.3);
  b.SetRotation(Point(0, 1, 1), 0.5);
  ab.SetRotation(Point(0, 1, 1), 0.8);
  // The inner Apply comes first. Angles add up like this only because both turns share one axis.
  CHECK(near(b.Apply(a.Apply(Point(1, 2, 3))), ab.Apply(Point(1, 2, 3))));

  // Float forms round back to float.
  const Pointf f = t.Apply(Pointf(1, 2, 3));
  CHECK(Point(f) == t.Apply(Point(1, 2, 3)));
  CHECK(Point(t.ApplyInverse(f)) == Point(1, 2, 3));

  // A singular matrix inverts to the identity: only the translation is removed.
  RigidTransform s;
  s.SetRotation(Matrix3(0.0));
  s.SetTranslation(Point(1, 1, 1));
  CHECK(s.ApplyInverse(Point(3, 4, 5)).IsExactlyEqual(Point(2, 3, 4)));
  // The second row is twice the first, so the determinant is 0. The result is the identity and no
  // exception, so callers cannot tell this case from the result alone.
  CHECK(Matrix3(1, 2, 3, 2, 4, 6, 0, 0, 1).Inverse() == Matrix3::Identity());

  const Matrix3 m(2, 0, 0, 0, 4, 0, 1, 0, 1);
  CHECK(m.Determinant() == 8);
  const Matrix3 inv = m.Inverse();
  // Determinant and inverse use only powers of two, so the values are exact.
  CHECK(inv == Matrix3(0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1));
  // NaN is unequal to itself, so a matrix holding it does not equal an identical one.
  CHECK_FALSE(Matrix3(std::nan("")) == Matrix3(std::nan("")));
}

TEST_CASE("RigidTransform: 4x4 and GL forms") {
  RigidTransform t;
  const Matrix4 id = t.ToMatrix4();
  // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 array.
  for (int i = 0; i < 16; ++i) CHECK(id.m[i] == (i % 5 == 0 ? 1 : 0));
  t.SetTranslation(Point(1, 2, 3));
  t.SetRotation(Point(0, 0, 1), kHalfPi);
  const Matrix4 m = t.ToMatrix4();
  // Translation sits in the last column of the row-major array, at 3, 7 and 11; the GL form below
  // moves it to 12, 13 and 14.
  CHECK(m.m[3] == 1);
  CHECK(m.m[7] == 2);
  CHECK(m.m[11] == 3);
  // The 4x4 form holds the stored matrix: row r, column c is matrix(r, c).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) CHECK(m(r, c) == t.matrix(r, c));
  const std::array<float, 16> gl = toGLMatrix(m);
  CHECK(gl[12] == 1);
  CHECK(gl[13] == 2);
  CHECK(gl[14] == 3);
  CHECK(gl[15] == 1);
  CHECK(gl[1] == static_cast<float>(t.matrix(1, 0)));  // column-major: transposed
  CHECK(gl[4] == static_cast<float>(t.matrix(0, 1)));

  // The tolerance itself still counts as equal.
  CHECK(nearlyEqual(1, 1.5, 0.5));
  CHECK_FALSE(nearlyEqual(1, 1.5000001, 0.5));
}

TEST_CASE("SetupTransform factories") {
  const SetupTransform tr = makeTranslationSetup(Point(1, 2, 3));
  CHECK_FALSE(tr.HasRotation());
  CHECK(tr.GetIndexAngle() == 0);
  CHECK(tr.GetOrigin().IsExactlyEqual(Point(1, 2, 3)));

  // The axes need not have unit length, since they are normalised. The z axis is their cross
  // product: (1,0,0) x (0,-1,0) = (0,0,-1).
  const SetupTransform bottom = makeSetupFromAxes(Point(), Point(2, 0, 0), Point(0, -3, 0));
  CHECK(bottom.GetXAxis().IsExactlyEqual(Point(1, 0, 0)));
  CHECK(bottom.transform.matrix.Row(1).IsExactlyEqual(Point(0, -1, 0)));
  CHECK(bottom.GetZAxis().IsExactlyEqual(Point(0, 0, -1)));
  CHECK(bottom.GetYAxis().IsExactlyEqual(Point(0, -1, 0)));
  CHECK(bottom.HasRotation());
  // Setup coordinates to model coordinates and back.
  const SetupTransform moved = makeSetupFromAxes(Point(10, 0, 5), Point(1, 0, 0), Point(0, -1, 0));
  // Origin plus one step along each axis: (10,0,5) + (1,0,0) + (0,-1,0) + (0,0,-1) = (11,-1,4).
  CHECK(moved.transform.Apply(Point(1, 1, 1)).IsExactlyEqual(Point(11, -1, 4)));
  CHECK(moved.transform.ApplyInverse(Point(11, -1, 4)).IsExactlyEqual(Point(1, 1, 1)));

  // Parallel axes have a zero cross product, which cannot be normalised.
  CHECK(thrownText([] { makeSetupFromAxes(Point(), Point(1, 1, 0), Point(1, 1, 0)); }) ==
        "ERROR: Point::MakeUnit(), Point=<0,0,0>");

  const SetupTransform idx = makeIndexedSetup(90, Point());
  const double c = std::cos(kHalfPi);
  CHECK(idx.GetIndexAngle() == 90);
  // The expected matrix uses the same tiny cosine as the code would compute, because a plain 0 is
  // not what comes out.
  CHECK(idx.transform.matrix == Matrix3(1, 0, 0, 0, c, -1, 0, 1, c));
  // The angle is kept as given, in degrees, and not reduced to a single turn.
  CHECK(makeIndexedSetup(-450, Point()).GetIndexAngle() == -450);
}
