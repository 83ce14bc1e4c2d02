/*
 * Gives each geometry an id of its own and pairs transforms with a notification: the AndNotify
 * calls run the plain transform, then announce it only if it returned true.
 */
#include "camlib/Geometry.h"

#include "camlib/EventWatcher.h"
#include "tv/uniqueid.h"

CGeometry::CGeometry() : id(makeUniqueId("GEOM")) {}

// The copy takes its change count from the source but draws a fresh id, so the two stay
// distinguishable.
CGeometry::CGeometry(const CGeometry& other)
    : changeCount(other.changeCount, false), id(makeUniqueId("GEOM")) {}

CGeometry::~CGeometry() = default;

void CGeometry::OnModified() {
  IncrementChangeCount();
  Point min, max;
  GetExtents(min, max);
}

namespace {

// Passes the flag through, so callers still learn whether anything changed.
bool notifyIf(bool changed) {
  if (changed) notifyGeometryChanged();
  return changed;
}

}  // namespace

bool CGeometry::TranslateAndNotify(const Point& offset) { return notifyIf(Translate(offset)); }

bool CGeometry::RotateXAndNotify(const Point& centre, double degrees) {
  return notifyIf(RotateX(centre, degrees));
}

bool CGeometry::RotateYAndNotify(const Point& centre, double degrees) {
  return notifyIf(RotateY(centre, degrees));
}

bool CGeometry::RotateZAndNotify(const Point& centre, double degrees) {
  return notifyIf(RotateZ(centre, degrees));
}

bool CGeometry::ScaleAndNotify(double sx, double sy, double sz) {
  return notifyIf(Scale(sx, sy, sz));
}
