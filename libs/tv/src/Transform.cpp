/*
 * Provides the 3x3 and 4x4 matrices and the rigid transforms and setups built on them. Matrices
 * are stored row by row, and points are moved by multiplying them as row vectors with the 3x3
 * matrix and then adding the translation. The inverse path subtracts the translation first and
 * then applies a general matrix inverse. Setup builders fill a transform from an origin, a pair of
 * axes or an index angle.
 */
#include "tv/Transform.h"

#include <cmath>

#include "tv/utils.h"

// ---------------------------------------------------------------------------
// Matrices

Matrix3::Matrix3(double diagonal) {
  for (double& v : m) v = 0;
  m[0] = m[4] = m[8] = diagonal;
}

Matrix3::Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
                 double m20, double m21, double m22)
    : m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

// Compares exactly, without a tolerance, and a NaN element makes a matrix unequal even to itself.
bool Matrix3::operator==(const Matrix3& o) const {
  for (int i = 0; i < 9; ++i)
    if (!(m[i] == o.m[i])) return false;
  return true;
}

Matrix3 Matrix3::operator/(double s) const {
  Matrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] / s;
  return r;
}

double Matrix3::Determinant() const {
  const Matrix3& a = *this;
  return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) +
         a(1, 0) * (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) +
         a(2, 0) * (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1));
}

// Passing 0 asks for the determinant to be computed here; any other value is used as given and
// must belong to this matrix. The cutoff below is absolute, so a uniform scale of 1e-6, with
// determinant 1e-18, also comes back as the identity.
Matrix3 Matrix3::Inverse(double determinant) const {
  if (determinant == 0) determinant = Determinant();
  // Near-singular matrices are deliberately treated as the identity.
  if (std::fabs(determinant) <= 2.220446049250313e-16) return Identity();
  const Matrix3& a = *this;
  // inverse[r][c] = cofactor[c][r] / det
  const Matrix3 adj(a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1), a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2),
                    a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1), a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2),
                    a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0), a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2),
                    a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0), a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1),
                    a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0));
  return adj / determinant;
}

Matrix4::Matrix4(double diagonal) {
  for (double& v : m) v = 0;
  m[0] = m[5] = m[10] = m[15] = diagonal;
}

// Starting from the identity leaves the fourth row and column as 0,0,0,1.
Matrix4::Matrix4(const Matrix3& r) : Matrix4(1.0) {
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) (*this)(row, c) = r(row, c);
}

Matrix4 Matrix4::Translation(double x, double y, double z) {
  Matrix4 t(1.0);
  // Indices 3, 7 and 11 are the last column of the row-major array.
  t.m[3] = x;
  t.m[7] = y;
  t.m[11] = z;
  return t;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r(0.0);
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(row, k) * o(k, c);
      r(row, c) = s;
    }
  return r;
}

// The limit itself counts as equal. NaN never does, nor do two equal infinities, whose difference
// is NaN.
bool nearlyEqual(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::array<float, 16> toGLMatrix(const Matrix4& m) {
  std::array<float, 16> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * c + r] = static_cast<float>(m(r, c));
  return out;
}

// ---------------------------------------------------------------------------
// RigidTransform

namespace {
// Row vector times matrix.
Point rowTimes(const Point& p, const Matrix3& a) {
  return Point(p.x * a(0, 0) + p.y * a(1, 0) + p.z * a(2, 0),
               p.x * a(0, 1) + p.y * a(1, 1) + p.z * a(2, 1),
               p.x * a(0, 2) + p.y * a(1, 2) + p.z * a(2, 2));
}
}  // namespace

void RigidTransform::SetIdentity() {
  matrix = Matrix3::Identity();
  translation = Point();
}

void RigidTransform::SetRotation(const Point& axis, double angle) {
  Point u = axis;
  // A zero axis throws here, before the matrix is changed. The copy lets callers pass an axis of
  // any other length.
  u.MakeUnit();
  const double x = u.x, y = u.y, z = u.z;
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  matrix = Matrix3(x * x + (1 - x * x) * c, x * y * k - z * s, x * z * k + y * s,
                   x * y * k + z * s, y * y + (1 - y * y) * c, y * z * k - x * s,
                   x * z * k - y * s, y * z * k + x * s, z * z + (1 - z * z) * c);
}

// Each matrix row is the image of one coordinate axis, before translation. After SetRotation about
// X by 90 degrees, (0,1,0) goes to (0,0,-1).
Point RigidTransform::Apply(const Point& p) const { return rowTimes(p, matrix) + translation; }

Pointf RigidTransform::Apply(const Pointf& p) const { return Pointf(Apply(Point(p))); }

// The translation was added last, so it must come off first. For a near-singular matrix Inverse
// returns the identity, and only the translation is undone.
Point RigidTransform::ApplyInverse(const Point& q) const {
  return rowTimes(q - translation, matrix.Inverse(0));
}

Pointf RigidTransform::ApplyInverse(const Pointf& q) const {
  // Subtracts in float with a narrowed translation, so results can differ slightly from the double
  // overload.
  const Pointf d = q - Pointf(translation);
  return Pointf(rowTimes(Point(d), matrix.Inverse(0)));
}

// An exact test: a full turn computed from a rounded 2 pi leaves a tiny sine and is not recognised
// as the identity.
bool RigidTransform::IsRotationIdentity() const { return matrix == Matrix3::Identity(); }

Matrix4 RigidTransform::ToMatrix4() const {
  return Matrix4::Translation(translation.x, translation.y, translation.z) * Matrix4(matrix);
}

// ---------------------------------------------------------------------------
// SetupTransform

Point SetupTransform::GetYAxis() const {
  // Z cross X gives Y in a right-handed frame; parallel axes give a zero vector, and MakeUnit
  // throws.
  Point y = GetZAxis().Cross(GetXAxis());
  y.MakeUnit();
  return y;
}

SetupTransform makeTranslationSetup(const Point& origin) {
  SetupTransform s;
  s.transform.translation = origin;
  return s;
}

SetupTransform makeSetupFromAxes(const Point& origin, const Point& xAxis, const Point& yAxis) {
  Point z = xAxis.Cross(yAxis);
  Point x = xAxis, y = yAxis;
  z.MakeUnit();
  x.MakeUnit();
  y.MakeUnit();
  SetupTransform s;
  // The unit axes become the rows, so Apply takes (1,0,0) to origin plus x. Parallel input axes
  // have already thrown at z.MakeUnit, while a skewed pair is kept skewed.
  s.transform.matrix = Matrix3(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
  s.transform.translation = origin;
  return s;
}

SetupTransform makeIndexedSetup(double degrees, const Point& origin) {
  SetupTransform s;
  s.transform.SetRotation(Point(1, 0, 0), degToRad(degrees));
  s.transform.translation = origin;
  // The angle is kept in degrees beside the matrix built from radians, so a change to one must be
  // matched in the other.
  s.indexAngle = degrees;
  return s;
}
