#include "tv/Primitives.h"

#include <ostream>

// ---------------------------------------------------------------------------
// Points

bool Point::MakeUnit() {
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
