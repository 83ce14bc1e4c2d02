/*
 * Drives the time and distance estimator with small tool paths whose totals can be worked out by
 * hand. Rates and the retract height go in first, then moves arrive either as direct calls or by
 * emitting a move list into the output. The estimator carries a current position from call to
 * call, so each expected length is measured from where the previous move ended. The first motion
 * only establishes that position and adds nothing to the totals.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "camlib/Move.h"
#include "tolvane/CalcTimeOutput.h"

TEST_CASE("time estimate of a small hand-computed cut") {
  CCalcTimeOutput out;
  out.SetUnits(1);
  out.SetFeedrate(100);
  out.SetPlungeRate(50);
  out.SetRetractHeight(5);
  out.Retract();  // first call: sets the position only
  // The z of -2 is ignored: the tool stays at 5, so this adds 10 of rapid and the plunge below
  // covers 5 to -2, which is 7.
  out.XYRapid(Point(10, 0, -2));
  out.Plunge(-2);
  out.LinearTo(Point(20, 0, -2));
  out.Retract();
  CHECK(out.GetRapidDistance() == doctest::Approx(10));
  CHECK(out.GetFeedDistance() == doctest::Approx(24));
  // Plunge at 50, cut at 100, then the 7 back up at the feed rate rather than as a rapid: 0.14 +
  // 0.1 + 0.07 = 0.31.
  CHECK(out.GetMachiningTime() == doctest::Approx(7.0 / 50 + 10.0 / 100 + 7.0 / 100));
  CHECK(out.GetUnits() == 1);

  SUBCASE("Reset zeroes the totals and the next move is not counted") {
    CHECK(out.Reset(0));
    out.LinearTo(Point(0, 0, 0));
    CHECK(out.GetFeedDistance() == 0);
    CHECK(out.GetMachiningTime() == 0);
    // Reset keeps the feed rate, so these 10 units still take 10 / 100 = 0.1.
    out.LinearTo(Point(0, 10, 0));
    CHECK(out.GetFeedDistance() == doctest::Approx(10));
    CHECK(out.GetMachiningTime() == doctest::Approx(0.1));
  }
}

TEST_CASE("time estimate of a replayed move list, rapids at the machine rate") {
  // Tool starts at the retract height 10 above (0, 0); feeds 200, plunge 100,
  // rapids 5000 mm/min.
  CPolyline square;
  square.Add(0, 0, -1);
  square.Add(30, 0, -1);
  square.Add(30, 40, -1);
  MoveList moves{std::make_shared<CRapidMove>(Pointf(0, 0, 2)),   // 8 rapid
                 std::make_shared<CPlungeMove>(-1),               // 3 at 100
                 makeMultiLinearMove(square),                     // 0 + 30 + 40 at 200
                 std::make_shared<CSetFeedrate>(400),
                 makeMultiLinearMove(Pointf(0, 0, -1)),            // 50 at 400
                 std::make_shared<CRetractMove>(),                 // 11 at 400
                 std::make_shared<CXYRapidMove>(Pointf(30, 40, -7)),  // 50 rapid
                 std::make_shared<CDrillMove>(-7)};                // 17 at 100
  // Each call builds a fresh output, so neither totals nor the 400 feed set inside the list leak
  // into the next replay.
  auto estimate = [&](double rapidRate) {
    CCalcTimeOutput out;
    out.SetRetractHeight(10);
    out.Retract();
    out.SetFeedrate(200);
    out.SetPlungeRate(100);
    if (rapidRate > 0) out.SetRapidRate(rapidRate);
    for (const auto& m : moves) m->Emit(out);
    return out;
  };
  const double feedTime = 3.0 / 100 + 70.0 / 200 + 50.0 / 400 + 11.0 / 400 + 17.0 / 100;
  const CCalcTimeOutput withRapids = estimate(5000);
  CHECK(withRapids.GetRapidDistance() == doctest::Approx(58));
  CHECK(withRapids.GetFeedDistance() == doctest::Approx(3 + 70 + 50 + 11 + 17));
  CHECK(withRapids.GetMachiningTime() == doctest::Approx(feedTime + 58.0 / 5000));
  // Without a rapid rate, rapids count their length but take no time.
  const CCalcTimeOutput noRapidRate = estimate(0);
  CHECK(noRapidRate.GetRapidDistance() == doctest::Approx(58));
  CHECK(noRapidRate.GetMachiningTime() == doctest::Approx(feedTime));
  // The same list replays to the same totals.
  CHECK(estimate(5000).GetMachiningTime() == withRapids.GetMachiningTime());
}

TEST_CASE("time estimate edge cases") {
  SUBCASE("a quarter arc is timed as its feed pieces") {
    CCalcTimeOutput out;
    out.SetFeedrate(100);
    out.Rapid(Point(10, 0, 0));
    out.ArcXY(Point(0, 0, 0), Point(10, 0, 0), Point(0, 10, 0), true);
    // The true arc length is 5 * pi = 15.70796; the sum of chords is slightly shorter, and the
    // tight epsilon tells the two apart.
    CHECK(out.GetFeedDistance() == doctest::Approx(15.70783).epsilon(1e-6));
    CHECK(out.GetMachiningTime() == doctest::Approx(0.1570783).epsilon(1e-6));
  }
  SUBCASE("no feed rate: lengths but no time") {
    CCalcTimeOutput out;
    out.LinearTo(Point(0, 0, 0));
    out.LinearTo(Point(3, 4, 0));
    CHECK(out.GetFeedDistance() == doctest::Approx(5));
    CHECK(out.GetMachiningTime() == 0);
  }
  SUBCASE("rapids only take no time") {
    CCalcTimeOutput out;
    out.Rapid(Point(0, 0, 5));
    out.XYRapid(Point(10, 0, 0));
    out.RapidZ(1);
    // The first rapid sets z to 5, then 10 across at that height and 4 down to 1 give 14.
    CHECK(out.GetRapidDistance() == doctest::Approx(14));
    CHECK(out.GetMachiningTime() == 0);
  }
  SUBCASE("a drill is a plunge") {
    CCalcTimeOutput out;
    out.SetPlungeRate(10);
    out.RapidZ(1);
    out.Drill(-4);
    // From 1 down to -4 is 5 at rate 10; the way back up is not counted.
    CHECK(out.GetMachiningTime() == doctest::Approx(0.5));
  }
  SUBCASE("targets that are not numbers are ignored") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CCalcTimeOutput out;
    out.SetFeedrate(100);
    out.LinearTo(Point(0, 0, 0));
    out.LinearTo(Point(nan, 0, 0));
    out.Plunge(nan);
    // Measured from (0, 0, 0), since the ignored targets must leave the position untouched; a
    // stored NaN would spoil every later length.
    out.LinearTo(Point(10, 0, 0));
    CHECK(out.GetFeedDistance() == doctest::Approx(10));
    CHECK(out.GetMachiningTime() == doctest::Approx(0.1));
  }
  SUBCASE("answers of the other calls") {
    CCalcTimeOutput out;
    CHECK(out.Comment("x"));
    CHECK(out.SetTool(nullptr));
    CHECK(out.SetStock(RigidTransform(), nullptr));
    CHECK(out.Begin());
    CHECK(out.IsRotaryAxisSigned());
    CHECK_FALSE(out.WantsHeader());
    CHECK(out.Finish());
  }
}
