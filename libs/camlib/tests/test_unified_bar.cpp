// Unified finishing's bar moves while its waterline part works: through each
// level's locating of its crossings on the part as through the rest.

#include <doctest/doctest.h>

#include <memory>
#include <utility>

#include "FinishingFixtures.h"
#include "camlib/tvOpFinish.h"
#include "tv/progress.h"

TEST_CASE("unified finishing moves its bar while its waterline locates each level's crossings") {
  // Five levels over the blocks: each level's crossings are located on the
  // part before its paths are conditioned, a tenth of the waterline's
  // questions at the lowest; the bar stood still while they were.
  tvOpFinish op;
  // While the waterline part (the first of the three) works.
  const finishtest::BarStand stand =
      finishtest::barStandOverBlocks(op, [](tv::progress& node) { return node.Child(0)->GetFraction() < 1.0; });
  CAPTURE(stand.calculated);
  CAPTURE(stand.end);
  CAPTURE(stand.longest);
  CAPTURE(stand.noted);
  CHECK(stand.SteadyWithin(40));
}
