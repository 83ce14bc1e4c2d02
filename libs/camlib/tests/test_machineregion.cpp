/*
 * Checks that a region built from boundary and exclusion loops decides containment by summing
 * winding numbers. Boundaries are turned to count +1 and exclusions to count -1, and a point is
 * inside only when the sum is above zero. The first case walks through the orientation and sum
 * rules, the second checks that moving, copying and clearing a region keep its answers and bounds
 * in step with its loops.
 */
#include <doctest/doctest.h>

#include <ostream>

#include "camlib/MachineRegion.h"
#include "tv/Box.h"

namespace {

// An axis-aligned square loop, counter-clockwise unless clockwise is set.
CPolylinef square(float x0, float y0, float side, bool clockwise = false) {
  CPolylinef p(Pointf(x0, y0, 0), Pointf(x0 + side, y0, 0), Pointf(x0 + side, y0 + side, 0),
               Pointf(x0, y0 + side, 0));
  // Reversing keeps the same four corners, so the two variants differ in orientation alone.
  if (clockwise) p.Reverse();
  return p;
}

}  // namespace

TEST_CASE("machining region containment by summed winding numbers") {
  const Point centre(5, 5, 0), outside(50, 50, 0);

  SUBCASE("an empty region contains nothing") {
    MachineRegion region;
    CHECK_FALSE(region.HasBoundaries());
    CHECK_FALSE(region.Contains(centre));
    CHECK_FALSE(region.GetBoundingBox().IsValid());
  }
  SUBCASE("boundaries are made counter-clockwise, exclusions clockwise") {
    for (bool cw : {false, true}) {
      // With cw false both loops already run the right way; with cw true both arrive the wrong way
      // round and have to be turned.
      MachineRegion region({square(0, 0, 10, cw)}, {square(3, 3, 4, !cw)});
      CHECK(region.GetBoundaries()[0].Orientation() > 0);
      CHECK(region.GetExclusions()[0].Orientation() < 0);
      CHECK(region.Contains(Point(1, 1, 0)));
      CHECK_FALSE(region.Contains(centre));  // inside the exclusion
      CHECK_FALSE(region.Contains(outside));
    }
  }
  SUBCASE("a clockwise boundary alone contains its interior") {
    MachineRegion region(std::vector<CPolylinef>{square(0, 0, 10, true)});
    CHECK(region.HasBoundaries());
    CHECK(region.Contains(centre));
    CHECK_FALSE(region.Contains(outside));
  }
  SUBCASE("an exclusion outside every boundary makes nothing inside") {
    MachineRegion region({square(0, 0, 10)}, {square(40, 40, 20)});
    // (50, 50) lies in the exclusion only, so its sum is 0 - 1 = -1: the test has to be "above
    // zero", not "other than zero".
    CHECK_FALSE(region.Contains(outside));
    CHECK(region.Contains(centre));
  }
  SUBCASE("nested boundaries sum to two; an exclusion inside both leaves one") {
    MachineRegion nested({square(0, 0, 10), square(2, 2, 6)});
    CHECK(nested.Contains(centre));
    MachineRegion withHole({square(0, 0, 10), square(2, 2, 6)}, {square(4, 4, 2)});
    // The centre counts 1 + 1 - 1 = 1, so one exclusion cancels only one of the nested boundaries.
    CHECK(withHole.Contains(centre));
  }
  SUBCASE("overlapping boundaries with one exclusion stay inside where both overlap") {
    MachineRegion region({square(0, 0, 10), square(5, 0, 10)}, {square(0, 0, 15)});
    CHECK(region.Contains(Point(7, 5, 0)));       // 1 + 1 - 1
    CHECK_FALSE(region.Contains(Point(2, 5, 0)));  // 1 - 1
  }
  SUBCASE("degenerate loops count nothing") {
    CPolylinef line(Pointf(0, 0, 0), Pointf(10, 0, 0));
    MachineRegion region({line, square(0, 0, 10)}, {line});
    CHECK(region.Contains(centre));
  }
}

TEST_CASE("machining region translation, bounds, copies and clearing") {
  MachineRegion region({square(0, 0, 10)}, {square(3, 3, 4)});
  // In turn: inside, within the exclusion (3 to 7), outside the boundary, and inside near its far
  // corner.
  const Point probes[] = {Point(1, 1, 0), Point(5, 5, 0), Point(11, 1, 0), Point(9.5, 9.5, 0)};
  bool before[4];
  for (int i = 0; i < 4; ++i) before[i] = region.Contains(probes[i]);

  MachineRegion copy = region;
  region.Translate(Point(10, 0, 0));
  for (int i = 0; i < 4; ++i) {
    CHECK(region.Contains(probes[i] + Point(10, 0, 0)) == before[i]);
    CHECK(copy.Contains(probes[i]) == before[i]);  // the copy is deep
  }
  Box3 box = region.GetBoundingBox();
  // The bounds must follow the move: 0 to 10 becomes 10 to 20.
  CHECK(box.min.x == doctest::Approx(10));
  CHECK(box.max.x == doctest::Approx(20));
  CHECK(region.GetName() == "Polyline Region");

  // Both loops are passed the wrong way round, so each has to be turned.
  auto record = MachineRegion::MakePolylines({square(0, 0, 1, true)}, {square(0, 0, 1)});
  REQUIRE(record != nullptr);
  CHECK(record->boundaries[0].Orientation() > 0);
  CHECK(record->exclusions[0].Orientation() < 0);

  region.Clear();
  CHECK_FALSE(region.HasBoundaries());
  CHECK(region.GetExclusions().empty());
}
