/*
 * Implements the point, face and plane arithmetic on which triangle cutting rests. A face keeps
 * three float corners and a stored normal, and the corner order is judged against that normal, so
 * the face methods depend on the two agreeing. Cutting runs from signed corner distances, through
 * a case choice on their signs, to line and plane crossings on the edges. Distances are snapped to
 * zero near the plane before the cases are chosen, which lets the cutter compare with zero
 * exactly. Failures surface as thrown string literals, assertions or integer return codes,
 * depending on the routine.
 */
#include "tv/Primitives.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "tv/Box.h"
#include "tv/Exception.h"
#include "tv/Intersect.h"
#include "tv/Transform.h"

// ---------------------------------------------------------------------------
// Points

bool Point::MakeUnit() {
  // Throws a string literal, so a handler must catch const char*; one for std::exception will not
  // see it. TryMakeUnit is the variant that reports a zero vector by returning false and leaves it
  // unchanged.
  const double len = Length();
  if (len == 0) throw "ERROR: Point::MakeUnit(), Point=<0,0,0>";
  x /= len; y /= len; z /= len;
  return true;
}

bool Point::TryMakeUnit() {
  const double len = Length();
  if (len == 0) return false;
  x /= len; y /= len; z /= len;
  return true;
}

Point& Point::RotateX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  // Both new values are computed before either is stored, since each needs the old y and z. A
  // quarter turn takes (0,1,0) to (0,0,1).
  const double ny = y * c - z * s, nz = z * c + y * s;
  y = ny; z = nz;
  return *this;
}

Point& Point::RotateY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  const double nx = x * c + z * s, nz = -x * s + z * c;
  x = nx; z = nz;
  return *this;
}

Point& Point::RotateZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  const double nx = x * c - y * s, ny = x * s + y * c;
  x = nx; y = ny;
  return *this;
}

namespace {
bool normaliseFloat(Pointf& p) {
  // The squares are formed in float, so a tiny but nonzero vector can underflow to length 0 and be
  // refused like the zero vector. With components near 1e-30 the squares are far below the
  // smallest float.
  const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  if (len == 0) return false;
  p.x /= len; p.y /= len; p.z /= len;
  return true;
}
}  // namespace

bool Pointf::MakeUnit() {
  if (!normaliseFloat(*this)) throw "ERROR: Pointf::MakeUnit(), Point=<0,0,0>";
  return true;
}

bool Pointf::TryMakeUnit() { return normaliseFloat(*this); }

Pointf& Pointf::RotateX(double a) {
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const float ny = y * c - z * s, nz = z * c + y * s;
  y = ny; z = nz;
  return *this;
}

Pointf& Pointf::RotateY(double a) {
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const float nx = x * c + z * s, nz = -x * s + z * c;
  x = nx; z = nz;
  return *this;
}

Pointf& Pointf::RotateZ(double a) {
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const float nx = x * c - y * s, ny = x * s + y * c;
  x = nx; y = ny;
  return *this;
}

bool Point2d::MakeUnit() {
  const double len = Length();
  if (len == 0) throw "ERROR: Point2d::MakeUnit(), Point=<0,0>";
  x /= len; y /= len;
  return true;
}

bool Point2d::TryMakeUnit() {
  const double len = Length();
  if (len == 0) return false;
  x /= len; y /= len;
  return true;
}

Point2d& Point2d::Rotate(double a) {
  const double c = std::cos(a), s = std::sin(a);
  const double nx = x * c - y * s, ny = x * s + y * c;
  x = nx; y = ny;
  return *this;
}

namespace {
// Writes the coordinates in fixed notation with 3 decimals. The flags are put back
// afterwards; the precision deliberately stays at 3.
template <typename T>
std::ostream& writeCoords(std::ostream& os, const T* coords, int count) {
  const std::ios_base::fmtflags flags = os.flags();
  os.setf(std::ios_base::fixed, std::ios_base::floatfield);
  os.precision(3);
  os << '<';
  for (int i = 0; i < count; ++i) {
    if (i) os << ',';
    os << coords[i];
  }
  os << '>';
  os.flags(flags);
  return os;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const Point& p) {
  const double c[3] = {p.x, p.y, p.z};
  return writeCoords(os, c, 3);
}

std::ostream& operator<<(std::ostream& os, const Pointf& p) {
  const float c[3] = {p.x, p.y, p.z};
  return writeCoords(os, c, 3);
}

std::ostream& operator<<(std::ostream& os, const Point2d& p) {
  const double c[2] = {p.x, p.y};
  return writeCoords(os, c, 2);
}

// ---------------------------------------------------------------------------
// Segment distance

double Point::DistanceToSegment(const Point& b, const Point& q) const {
  const Point& a = *this;
  // Coinciding ends would make len2 zero and the division below meaningless, so the segment is
  // treated as a point.
  if (a == b) return q.Distance(a);
  const double len2 = std::pow(b.x - a.x, 2) + std::pow(b.y - a.y, 2) + std::pow(b.z - a.z, 2);
  // t is the position of q's projection along the segment, 0 at a and 1 at b; outside that range
  // the nearer end decides. For a=(0,0,0), b=(4,0,0), q=(1,3,0), t is 4/16 = 0.25, the foot is
  // (1,0,0) and the distance 3.
  const double t = (q - a).Dot(b - a) / len2;
  if (t >= 1) return q.Distance(b);
  if (t <= 0) return q.Distance(a);
  return q.Distance(a + (b - a) * t);
}

// ---------------------------------------------------------------------------
// CFace2

Pointf& CFace2::operator[](int i) {
  switch (i) {
    case 0: return p1;
    case 1: return p2;
    case 2: return p3;
    default: throw "Illegal Index";
  }
}

const Pointf& CFace2::operator[](int i) const { return const_cast<CFace2&>(*this)[i]; }

// True when the cross product of the corners points to the same side as the stored normal. Corners
// (0,0,0), (1,0,0), (0,1,0) give +z, so they pass with normal (0,0,1) and fail with (0,0,-1).
bool CFace2::CheckOrder() const {
  const Pointf q = (p1 - p3).Cross(p2 - p3);
  // A degenerate face or a zero normal gives 0/0 and fails.
  return q.Dot(normal) / (q.Length() * normal.Length()) > 0;
}

void CFace2::FixOrder() {
  // Exchanging two corners reverses the cross product while the normal stays, so the normal is the
  // authority here and the corner order gives way.
  if (!CheckOrder()) std::swap(p1, p2);
}

void CFace2::RecalcNormal() {
  const Pointf old = normal;
  const Point a(p1 - p3), b(p2 - p3);
  // The old normal picks the side, so the new one keeps facing that way even when the corners run
  // the other way round. It must therefore hold a meaningful direction before the call.
  const Pointf n = CheckOrder() ? Pointf(a.Cross(b)) : Pointf(b.Cross(a));
  if (n != Pointf()) {
    normal = n;
    normal.MakeUnit();
  } else {
    normal = old;
  }
}

bool CFace2::IsValid() const {
  // Edges shorter than 1e-5 are rejected first; the cross product then catches corners that are
  // apart but exactly in line.
  if (p1.Distance(p2) < 1e-5 || p2.Distance(p3) < 1e-5 || p3.Distance(p1) < 1e-5) return false;
  const Point q((p1 - p3).Cross(p2 - p3));
  return !(q.x == 0 && q.y == 0 && q.z == 0);
}

void CFace2::Transform(const RigidTransform& t, bool forward) {
  // The normal is rebuilt from the moved corners instead of being rotated, so a face in the wrong
  // order would come out with its normal flipped.
  TV_ASSERT(CheckOrder() && "Bad CFace order in CFace2::Transform");
  if (forward) {
    p1 = t.Apply(p1);
    p2 = t.Apply(p2);
    p3 = t.Apply(p3);
  } else {
    p1 = t.ApplyInverse(p1);
    p2 = t.ApplyInverse(p2);
    p3 = t.ApplyInverse(p3);
  }
  // Unlike RecalcNormal, a tiny cross product is kept as it is.
  normal = (p1 - p3).Cross(p2 - p3);
  if (normal != Pointf()) normal.MakeUnit();
}

// The normal needs no update: the corner cross product grows by the factor squared, so even -2
// multiplies it by 4 and keeps its direction.
void CFace2::Scale(double factor) {
  p1 *= factor;
  p2 *= factor;
  p3 *= factor;
}

void CFace2::GetBounds(Point& min, Point& max) const {
  min = Point(std::min({p1.x, p2.x, p3.x}), std::min({p1.y, p2.y, p3.y}),
              std::min({p1.z, p2.z, p3.z}));
  max = Point(std::max({p1.x, p2.x, p3.x}), std::max({p1.y, p2.y, p3.y}),
              std::max({p1.z, p2.z, p3.z}));
}

// An empty list returns the box just as its default constructor leaves it.
Box3 facesBounds(const std::vector<CFace2>& faces) {
  Box3 box;
  for (const CFace2& f : faces) {
    box.Extend(Point(f.p1));
    box.Extend(Point(f.p2));
    box.Extend(Point(f.p3));
  }
  return box;
}

// ---------------------------------------------------------------------------
// IndexedFace

Pointf IndexedFace::GetNormal(const std::vector<Point>& points) const {
  const Point& q0 = points[i0];
  const Point& q1 = points[i1];
  const Point& q2 = points[i2];
  Point n = (q0 - q2).Cross(q1 - q2);
  // A degenerate triangle keeps its zero cross product and yields a zero normal instead of
  // throwing. The three indices must lie inside points, as operator[] does not check them.
  n.TryMakeUnit();
  return Pointf(n);
}

CFace2 IndexedFace::ToFace(const std::vector<Point>& points) const {
  return CFace2(points[i0], points[i1], points[i2], Point(GetNormal(points)));
}

// ---------------------------------------------------------------------------
// Plane

Plane::Plane(double a, double b, double c, double d) {
  const Point n(a, b, c);
  const double len = n.Length();
  // Normal and offset are divided by the same length, so the plane stays put: (0,0,2,6) gives
  // N=(0,0,1) and P=(0,0,3). a, b and c must not all be zero, because their length is the divisor.
  N = n / len;
  P = N * (d / len);
}

double Plane::Distance(const Point& q) const { return std::fabs(N.Dot(q - P)) / N.Length(); }

namespace {
// Does not divide by the length of N, unlike Plane::Distance, so the result is a true distance
// only for a unit normal. Values up to 1e-8 become exactly 0.
double signedDistance(const Plane& plane, const Point& q) {
  const double s = plane.N.Dot(q - plane.P);
  return std::fabs(s) <= 1e-8 ? 0.0 : s;
}
}  // namespace

bool Plane::IsAbove(const Point& q) const {
  // Points within 1e-5 count as above and below at once, so the two tests do not exclude each
  // other. A point 5e-6 under the plane is above here, yet Side returns -1 for it.
  if (Distance(q) < 1e-5) return true;
  return signedDistance(*this, q) >= 0;
}

bool Plane::IsBelow(const Point& q) const {
  if (Distance(q) < 1e-5) return true;
  return signedDistance(*this, q) <= 0;
}

bool Plane::IsFaceAbove(const CFace2& f) const {
  return IsAbove(Point(f.p1)) && IsAbove(Point(f.p2)) && IsAbove(Point(f.p3));
}

bool Plane::IsFaceBelow(const CFace2& f) const {
  return IsBelow(Point(f.p1)) && IsBelow(Point(f.p2)) && IsBelow(Point(f.p3));
}

int Plane::Side(const Point& q) const {
  const double s = N.Dot(q - P);
  if (std::fabs(s) < 1e-8) return 0;
  return s > 0 ? 1 : -1;
}

std::ostream& operator<<(std::ostream& os, const Plane& p) {
  return os << "Plane: N:" << p.N << " P:" << p.P;
}

// ---------------------------------------------------------------------------
// Cuts

int consolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

int threePlanesPoint(const Plane& p1, const Plane& p2, const Plane& p3, Point& out) {
  const Point c23 = p2.N.Cross(p3.N);
  const double det = p1.N.Dot(c23);
  // The determinant is zero when the three normals lie in one plane, so no single point exists and
  // out is left untouched. The test is exact, so nearly dependent normals still go on to the
  // division.
  if (det == 0) return 0;
  out = (c23 * p1.GetD() + p3.N.Cross(p1.N) * p2.GetD() + p1.N.Cross(p2.N) * p3.GetD()) / det;
  return 1;
}

int linePlaneIntersection(const Plane& plane, const Point& a, const Point& b, Point& out) {
  const Point r = b - a;
  const double den = r.Dot(plane.N);
  const double num = a.Dot(plane.N) + plane.GetD();
  // den scales with the length of b - a, so two very close points can count as parallel. out is
  // written only when 1 is returned, and that crossing may lie beyond either point.
  if (std::fabs(den) < 1e-8) return std::fabs(num) < 1e-8 ? 2 : 0;
  out = a + r * (-num / den);
  return 1;
}

namespace {
// Crossing of an edge whose ends lie strictly on opposite sides.
Point edgeCrossing(const Plane& plane, const Point& a, const Point& b) {
  Point out;
  // Ends that are strictly opposite after snapping are each more than 1e-8 from the plane, so den
  // exceeds 2e-8 and the parallel branch is not expected.
  const int n1 = linePlaneIntersection(plane, a, b, out);
  TV_ASSERT(n1 == 1);
  return out;
}

bool oppositeStrict(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }
bool sameStrict(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }
}  // namespace

// Returns 0 for no contact, 1 for a touched corner in out1, 2 for a segment in out1 and out2, and
// 3 for a coplanar face. Outputs not named for a result keep their old values.
int planeTriangleIntersection(const Plane& plane, const CFace2& face, Point& out1, Point& out2) {
  const Point p1(face.p1), p2(face.p2), p3(face.p3);
  TV_ASSERT(p1!=p2);
  TV_ASSERT(p1!=p3);
  TV_ASSERT(p2!=p3);
  const double d1 = signedDistance(plane, p1);
  const double d2 = signedDistance(plane, p2);
  const double d3 = signedDistance(plane, p3);

  if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) return 0;
  if (std::fabs(d1) + std::fabs(d2) + std::fabs(d3) == 0) {
    consolePrintf("COPLANAR\n");
    return 3;
  }
  // One corner lies alone on its side, so the two edges meeting there are cut. Distances 2, 1, -1
  // single out p3 and cut p1-p3 and p2-p3.
  if (sameStrict(d1, d2) && oppositeStrict(d2, d3)) {
    out1 = edgeCrossing(plane, p1, p3);
    out2 = edgeCrossing(plane, p2, p3);
    return 2;
  }
  if (sameStrict(d2, d3) && oppositeStrict(d1, d2)) {
    out1 = edgeCrossing(plane, p2, p1);
    out2 = edgeCrossing(plane, p3, p1);
    return 2;
  }
  if (sameStrict(d1, d3) && oppositeStrict(d1, d2)) {
    out1 = edgeCrossing(plane, p1, p2);
    out2 = edgeCrossing(plane, p3, p2);
    return 2;
  }
  if (d1 == 0 && sameStrict(d2, d3)) { out1 = p1; return 1; }
  if (d2 == 0 && sameStrict(d1, d3)) { out1 = p2; return 1; }
  if (d3 == 0 && sameStrict(d1, d2)) { out1 = p3; return 1; }
  // The plane passes through one corner and cuts the opposite edge.
  if (d1 == 0 && oppositeStrict(d2, d3)) {
    consolePrintf("P");
    out1 = p1;
    out2 = edgeCrossing(plane, p3, p2);
    return 2;
  }
  if (d2 == 0 && oppositeStrict(d1, d3)) {
    consolePrintf("P");
    out1 = p2;
    out2 = edgeCrossing(plane, p1, p3);
    return 2;
  }
  if (d3 == 0 && oppositeStrict(d1, d2)) {
    consolePrintf("P");
    out1 = p3;
    out2 = edgeCrossing(plane, p1, p2);
    return 2;
  }
  // Two zero distances mean the plane runs along that edge; the third is nonzero, since the
  // coplanar case has already returned.
  if (d1 == 0 && d2 == 0) { consolePrintf("E"); out1 = p1; out2 = p2; return 2; }
  if (d2 == 0 && d3 == 0) { consolePrintf("E"); out1 = p2; out2 = p3; return 2; }
  if (d1 == 0 && d3 == 0) { consolePrintf("E"); out1 = p1; out2 = p3; return 2; }
  // The cases above cover every combination of positive, negative and zero, so only a NaN distance
  // gets here.
  consolePrintf("ERR");
  return 0;
}

int lineLineClosestPoint(const Point& a, const Point& b, const Point& c, const Point& d,
                         Point& out) {
  double ua = 0, ub = 0;
  return lineLineIntersection3d(a, b, c, d, ua, ub, out);
}
