#pragma once
// Offset (contour-parallel) pocketing.
//
// The first ring lies toolRadius inside the pocket's walls (and outside every
// island), each further ring one stepover further in, until the material is
// used up. Where a part of the pocket is too narrow for a further stepover
// while the rest goes on, it gets a ring one radius in, so that with a stepover
// up to the tool's diameter every place the tool fits is cut. Rings of successive levels are chained into single paths, the
// innermost ring first, each ring entered near where the previous one ended;
// the chains are then put in a travel-saving order. Outer rings run clockwise,
// rings around islands counter-clockwise. Nesting of the contours is found
// here: a contour inside another is an island, one inside an island is a
// pocket again.

#include <memory>
#include <vector>

#include "tv/Polyline2d.h"
#include "tv/progress.h"

class OffsetPocket {
public:
  explicit OffsetPocket(const std::vector<CPolyline2d>& contours);
  ~OffsetPocket();

  // True when completed, false when cancelled. Appends to results (never
  // clears them). Throws tv::Exception for a stepover that is not a positive
  // number or a radius that is not a number.
  bool Calculate();

  double toolRadius = 3.0;   // mm, distance of the first ring from the walls
  double stepover = 6.0;     // mm, distance between successive rings
  // mm: no ring comes nearer to a wall or island than toolRadius less this, and
  // no material the tool could reach is left thicker than this
  double tolerance = 0.002;
  bool directionFlag = false;  // kept for callers; ring directions are fixed
  std::shared_ptr<tv::progress> progress;
  std::vector<CPolyline2d> contours;
  // One group per chain, each holding the chain as one closed-ring polyline.
  std::vector<std::vector<CPolyline2d>> results;
  // Places too narrow for the tool in parts of the pocket it does cut (a neck
  // or channel narrower than the tool by more than the tolerance), each as its
  // outline and holes in mm; appended to like results.
  std::vector<std::vector<CPolyline2d>> narrowParts;
  bool done = false;
};

// Every contour has area, and of any two whose boxes meet, the larger passes
// nowhere through the box of the other: no two overlap, cross or repeat. Such
// contours need no booleans to be cleaned or nested (a long, jagged wall makes
// the engine's booleans slow).
bool contoursPlainlyApartOrNested(const std::vector<CPolyline2d>& contours);

// Some edge of the closed loop (the last point joined back to the first) has a
// box that meets the given box: the loop may pass through it.
bool loopMeetsBox(const CPolyline2d& loop, const Box2d& box);
