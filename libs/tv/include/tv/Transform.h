#pragma once
// Rigid transforms: a 3x3 matrix and a translation that place one frame in another.
//
// Points are row vectors: Apply(p) = p.x*row0 + p.y*row1 + p.z*row2 + t, so the
// rows are the images of the X, Y and Z axes. A positive SetRotation angle
// therefore turns points clockwise seen from the positive end of the axis, the
// opposite sense to Point::RotateX/Y/Z. ToMatrix4 holds the matrix as stored,
// which a column-vector reader (OpenGL) applies as the transpose of Apply.

#include <array>

#include "tv/Primitives.h"

// Nine doubles, row by row: m[3r + c].
class Matrix3 {
public:
  double m[9];

  // The identity.
  Matrix3() : Matrix3(1.0) {}
  // `diagonal` on the diagonal, 0 elsewhere.
  explicit Matrix3(double diagonal);
  Matrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
          double m21, double m22);
  static Matrix3 Identity() { return Matrix3(1.0); }

  double& operator()(int r, int c) { return m[3 * r + c]; }
  double operator()(int r, int c) const { return m[3 * r + c]; }
  Point Row(int r) const { return Point(m[3 * r], m[3 * r + 1], m[3 * r + 2]); }

  // Exact element-wise equality.
  bool operator==(const Matrix3& o) const;
  Matrix3 operator/(double s) const;

  double Determinant() const;
  // Adjugate over the determinant. `determinant` is computed only when passed as
  // 0. A matrix with |determinant| <= machine epsilon inverts to the identity.
  Matrix3 Inverse(double determinant = 0) const;
};

// Sixteen doubles, row by row: m[4r + c].
class Matrix4 {
public:
  double m[16];

  // The identity.
  Matrix4() : Matrix4(1.0) {}
  explicit Matrix4(double diagonal);
  // Rows (m[r][0], m[r][1], m[r][2], 0), then (0, 0, 0, 1).
  explicit Matrix4(const Matrix3& r);
  // Identity with x, y, z in the last column.
  static Matrix4 Translation(double x, double y, double z);

  double& operator()(int r, int c) { return m[4 * r + c]; }
  double operator()(int r, int c) const { return m[4 * r + c]; }
  Matrix4 operator*(const Matrix4& o) const;
};

bool nearlyEqual(double a, double b, double tolerance);

// The matrix transposed and rounded to float: OpenGL's column-major order.
std::array<float, 16> toGLMatrix(const Matrix4& m);

class RigidTransform {
public:
  Point translation;
  Matrix3 matrix;

  RigidTransform() = default;
  RigidTransform(const RigidTransform&) = default;
  RigidTransform& operator=(const RigidTransform&) = default;
  ~RigidTransform() = default;

  void SetIdentity();
  // Rotation by `angle` radians about `axis` (normalised here; a zero axis throws
  // the C string of Point::MakeUnit). The translation is kept.
  void SetRotation(const Point& axis, double angle);
  void SetRotation(const Matrix3& m) { matrix = m; }
  Matrix3 GetRotation() const { return matrix; }
  void SetTranslation(const Point& t) { translation = t; }
  Point GetTranslation() const { return translation; }

  Point Apply(const Point& p) const;
  Pointf Apply(const Pointf& p) const;
  // (q - t) times the inverse matrix, recomputed on every call.
  Point ApplyInverse(const Point& q) const;
  Pointf ApplyInverse(const Pointf& q) const;

  // All nine entries exactly those of the identity; the translation is ignored.
  bool IsRotationIdentity() const;
  // Translation(t) * Matrix4(matrix).
  Matrix4 ToMatrix4() const;
};

// The frame of a machining side: its transform (rows = the setup's axes in model
// coordinates, translation = its origin) and the rotary-axis angle in degrees.
class SetupTransform {
public:
  RigidTransform transform;
  double indexAngle = 0;

  SetupTransform() = default;
  SetupTransform(const SetupTransform&) = default;
  SetupTransform& operator=(const SetupTransform&) = default;

  RigidTransform GetTransform() const { return transform; }
  Point GetOrigin() const { return transform.translation; }
  void SetOrigin(const Point& p) { transform.translation = p; }
  Point GetXAxis() const { return transform.matrix.Row(0); }
  // Z x X normalised (throws the C string of Point::MakeUnit when zero); not the
  // stored second row.
  Point GetYAxis() const;
  Point GetZAxis() const { return transform.matrix.Row(2); }
  bool HasRotation() const { return !transform.IsRotationIdentity(); }
  double GetIndexAngle() const { return indexAngle; }
};

SetupTransform makeTranslationSetup(const Point& origin);
// Rows X, Y, X x Y, each normalised (Y is not made perpendicular to X). Zero or
// parallel axes throw the C string of Point::MakeUnit.
SetupTransform makeSetupFromAxes(const Point& origin, const Point& xAxis, const Point& yAxis);
// Rotation about (1, 0, 0) by `degrees`, which is kept as the index angle.
SetupTransform makeIndexedSetup(double degrees, const Point& origin);
