/*
 * These tests check the calculation of cutting feeds, speeds and depths from a machine, a material
 * and a tool. Inputs are mostly in inches, as Dimension(0, x), while the results are in
 * millimetres, hence the factors of 25.4. A tool with automatic parameters gets calculated values;
 * otherwise its own are returned unless the last argument forces a calculation. The cases share
 * one aluminum and one quarter inch end mill, and change one limit at a time to show which one
 * governs.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <limits>

#include "camlib/FeedsAndSpeeds.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Material.h"
#include "camlib/Tool.h"

namespace {

// The worked numbers use a chip load of 0.0005 in for a 1/8 in cutter, 400 ft/min, 300 W per cubic
// inch a minute, and a maxdoc of 0.25, which gives a quarter inch cutter 0.0625 in of depth.
CMaterial aluminum() { return makeMaterial("Metal", "Aluminum", 0.0005, 400, 300, 0.25, 0.008, 3); }

// Returns a new tool on each call, so a test can change its copy without affecting the others.
std::shared_ptr<CTool> quarterInchEndMill() {
  auto t = makeEndMill(1, 0.25, 1.0, 0.25, 2.0, 2);
  t->SetAutomaticParameters(true);
  return t;
}

}  // namespace

TEST_CASE("feeds and speeds: helpers") {
  // Rounds to the nearest multiple but never down to zero: 7874 / 500 = 15.7 gives 16 steps, while
  // 100 / 500 = 0.2 still gives one whole step.
  CHECK(roundToMultiple(7874, 500) == 8000);
  CHECK(roundToMultiple(7749, 500) == 7500);
  CHECK(roundToMultiple(100, 500) == 500);
  CHECK(roundToMultiple(0, 500) == 500);
  CHECK(cantileverDeflection(1, 1, 2.25e8 * 3.14159 / 4) == doctest::Approx(1.0));
  // The fluted part bends like a plain rod of three quarters the diameter, here 0.1875 for 0.25.
  CHECK(fluteDeflection(1, 0.25, 10) == cantileverDeflection(1, 0.25 * 0.75, 10));
}

// The surface speed asks for 400 x 12 / (0.25 pi) = 6112 rpm, which the machine's minimum raises
// to 10000. Chip load scales with diameter, 0.0005 x 0.25 / 0.125 = 0.001 in, so two flutes feed
// 10000 x 2 x 0.001 = 20 in/min, or 508 mm/min.
TEST_CASE("feeds and speeds: worked example") {
  const CMachineDefinition machine = newMachineDefinition("");
  const FeedsAndSpeedsResult r = calculateToolFeeds(machine, aluminum(), quarterInchEndMill(), false);
  CHECK(r.IsValid());
  CHECK(r.stepover == doctest::Approx(3.175));
  CHECK(r.stepdown == doctest::Approx(1.5875));
  CHECK(r.feedrate == doctest::Approx(508));
  CHECK(r.plungerate == doctest::Approx(84.6667).epsilon(1e-5));
  CHECK(r.rpm == 10000);
  CHECK(r.chipload == doctest::Approx(0.0254));
  // Removal is figured on the full 0.25 in width, not the 0.125 in stepover: 0.25 x 0.0625 x 20 =
  // 0.3125 cubic inches a minute, which is 5120.96 cubic millimetres and, at 300 W each, 93.75 W.
  CHECK(r.mrr == doctest::Approx(5120.96).epsilon(1e-6));
  CHECK(r.power == doctest::Approx(93.75));
  CHECK(r.deflection == doctest::Approx(0.00077).epsilon(0.02));
  CHECK(r.deflection * 25.4 < 2e-4 * 25.4 * 25.4);

  // The cutout wrapper does the same; the finishing one engages less.
  const FeedsAndSpeedsResult cut = calculateCutoutToolFeeds(machine, aluminum(), quarterInchEndMill(), false);
  CHECK(cut.stepdown == r.stepdown);
  CHECK(cut.feedrate == r.feedrate);
  const FeedsAndSpeedsResult fin = calculateFinishToolFeeds(machine, aluminum(), quarterInchEndMill(), false);
  CHECK(fin.stepover == doctest::Approx(0.2 * 6.35));
  CHECK(fin.stepdown == doctest::Approx(0.2 * 6.35));  // the wanted depth is below maxdoc

  const json_value v = r.ToJSON();
  // Force and torque stay in the struct but are left out of the JSON.
  CHECK(v.MemberCount() == 9);
  CHECK_FALSE(v.HasMember("force"));
  CHECK_FALSE(v.HasMember("torque"));
  double rpm = 0;
  CHECK(v.Find("rpm").GetDouble(rpm));
  CHECK(rpm == 10000);
}

TEST_CASE("feeds and speeds: limits and rounding") {
  const auto tool = quarterInchEndMill();

  SUBCASE("power just enough still shrinks once") {
    // The first round draws exactly the spindle's power: not strictly below it.
    const double feed = 10000.0 * 2 * (0.0005 * (0.25 / 0.125));
    // 20 x 0.25 x 0.0625 x 300 = 93.75 W, built from the same factors as the calculation so that
    // the two are meant to meet exactly.
    const double watts = feed * 0.25 * 0.0625 * 300;
    CMachineDefinition machine = newMachineDefinition("");
    machine.SetSpindlePower(watts);
    FeedsAndSpeedsResult r;
    REQUIRE(calculateFeedsAndSpeeds(r, machine, aluminum(), Dimension(0, 0.25), Dimension(0, 1), 2,
                                    Dimension(0, 0.25), Dimension(0, 0.375)));
    // One shrink takes 5% off the depth: 0.0625 in becomes 0.059375 in, about 1.508 mm.
    CHECK(r.stepdown == doctest::Approx(0.0625 * 0.95 * 25.4));
    CHECK(r.power < watts);
  }
  SUBCASE("speed rounded only at the end") {
    CMachineDefinition machine = newMachineDefinition("");
    // Lowers the minimum below the 6112 rpm the material asks for, so that rounding shows in the
    // result.
    machine.minRPM = 1000;
    const FeedsAndSpeedsResult r = calculateToolFeeds(machine, aluminum(), tool, false);
    CHECK(r.rpm == 6000);  // 6111.6 asked
    CHECK(r.chipload == doctest::Approx(0.0254));
    // The feed follows the unrounded speed, about 310.5 mm/min; taken from the rounded 6000 rpm it
    // would be 304.8.
    CHECK(r.feedrate == doctest::Approx(400 * 12 / (0.25 * 3.14159) * 2 * 0.001 * 25.4));
  }
  SUBCASE("feed held to the machine's limit") {
    CMachineDefinition machine = newMachineDefinition("");
    machine.maxFeedrate = 254;  // 10 in/min against 20 asked
    const FeedsAndSpeedsResult r = calculateToolFeeds(machine, aluminum(), tool, false);
    CHECK(r.feedrate <= 254.0 + 1e-9);
    // Holding 0.001 in per tooth at 10 in/min would need 5000 rpm, which is below the minimum.
    CHECK(r.rpm == 10000);  // the minimum speed wins again
  }
  SUBCASE("no maxdoc: depth limited by the wanted depth and the diameter") {
    // The zero in the maxdoc place means that the material sets no depth limit.
    CMaterial soft = makeMaterial("Wood", "Soft", 0.006, 1000, 190, 0, 0.05, 2);
    CMachineDefinition machine = newMachineDefinition("");
    // Ample power, so that the spindle is not what limits the depth.
    machine.SetSpindlePower(100000);
    FeedsAndSpeedsResult r;
    REQUIRE(calculateFeedsAndSpeeds(r, machine, soft, Dimension(0, 0.25), Dimension(0, 1), 2, Dimension(0, 0.25),
                                    Dimension(0, 0.5)));
    // The wanted depth is 0.5 in, so the 0.25 in diameter is the tighter bound. Only an upper
    // bound is checked, as other limits may reduce the depth further.
    CHECK(r.stepdown <= 0.25 * 25.4 + 1e-9);
  }
}

TEST_CASE("feeds and speeds: a tool without automatic parameters keeps its own values") {
  auto tool = quarterInchEndMill();
  tool->SetAutomaticParameters(false);
  tool->SetFeedrate(Dimension(0, 20));
  tool->SetPlungerate(Dimension(0, 5));
  tool->SetStepover(Dimension(0, 0.1));
  tool->SetDepthPerPass(Dimension(0, 0.05));
  tool->SetRpm(12000);
  const CMachineDefinition machine = newMachineDefinition("");
  const FeedsAndSpeedsResult r = calculateToolFeeds(machine, aluminum(), tool, false);
  // The tool's inch values come back in millimetres, for example 20 x 25.4 = 508.
  CHECK(r.feedrate == doctest::Approx(508));
  CHECK(r.plungerate == doctest::Approx(127));
  CHECK(r.stepover == doctest::Approx(2.54));
  CHECK(r.stepdown == doctest::Approx(1.27));
  CHECK(r.rpm == 12000);
  // Nothing is calculated on this path, so the derived figures stay at zero.
  CHECK(r.force == 0);
  CHECK(r.torque == 0);
  CHECK(r.power == 0);
  CHECK(r.mrr == 0);
  CHECK(r.chipload == 0);
  CHECK(r.deflection == 0);

  const FeedsAndSpeedsResult forced = calculateToolFeeds(machine, aluminum(), tool, true);
  CHECK(forced.feedrate == doctest::Approx(508));
  // The feed is 508 either way; the depth of 1.5875 instead of the tool's 1.27 is what shows that
  // the values were recalculated.
  CHECK(forced.stepdown == doctest::Approx(1.5875));
}

// A loop that cuts the depth until the power falls strictly below the limit would never end
// against zero or NaN, so such inputs must be refused beforehand.
TEST_CASE("feeds and speeds: unusable inputs are refused, never looped on") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    // Each case spoils one input through these two functions or the two numbers; lambdas that
    // capture nothing convert to plain function pointers.
    void (*machine)(CMachineDefinition&);
    void (*material)(CMaterial&);
    double diameter, flutes;
  } cases[] = {
      {"zero spindle power", [](CMachineDefinition& m) { m.spindlePowerWatts = 0; }, [](CMaterial&) {}, 0.25, 2},
      {"NaN spindle power", [](CMachineDefinition& m) { m.spindlePowerWatts = std::nan(""); }, [](CMaterial&) {},
       0.25, 2},
      {"zero rounding step", [](CMachineDefinition& m) { m.roundRPM = 0; }, [](CMaterial&) {}, 0.25, 2},
      {"zero feed limit", [](CMachineDefinition& m) { m.maxFeedrate = 0; }, [](CMaterial&) {}, 0.25, 2},
      {"no spindle speed", [](CMachineDefinition& m) { m.minRPM = 0; m.maxRPM = 0; }, [](CMaterial&) {}, 0.25, 2},
      {"zero material power", [](CMachineDefinition&) {}, [](CMaterial& m) { m.power = 0; }, 0.25, 2},
      {"zero plunge constant", [](CMachineDefinition&) {}, [](CMaterial& m) { m.plungeConstant = 0; }, 0.25, 2},
      {"infinite chip load", [](CMachineDefinition&) {}, [](CMaterial& m) { m.chipload = HUGE_VAL; }, 0.25, 2},
      {"zero diameter", [](CMachineDefinition&) {}, [](CMaterial&) {}, 0.0, 2},
      {"negative diameter", [](CMachineDefinition&) {}, [](CMaterial&) {}, -0.25, 2},
      {"NaN diameter", [](CMachineDefinition&) {}, [](CMaterial&) {}, nan, 2},
      {"infinite diameter", [](CMachineDefinition&) {}, [](CMaterial&) {}, inf, 2},
      {"no flutes", [](CMachineDefinition&) {}, [](CMaterial&) {}, 0.25, 0},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    CMachineDefinition machine = newMachineDefinition("");
    CMaterial material = aluminum();
    c.machine(machine);
    c.material(material);
    FeedsAndSpeedsResult r;
    // A stale value, to show that a refusal clears the result rather than leaving old feeds in it.
    r.feedrate = 99;
    CHECK_FALSE(calculateFeedsAndSpeeds(r, machine, material, Dimension(0, c.diameter), Dimension(0, 1), c.flutes,
                                        Dimension(0, 0.25), Dimension(0, 0.375)));
    CHECK_FALSE(r.IsValid());
    CHECK_FALSE(r.error.empty());
    CHECK(r.feedrate == 0);
    CHECK(r.rpm == 0);
  }

  // Values from a machine file go through the same checks.
  json_value file = newMachineDefinition("").ToJSON();
  file["spindlePowerWatts"].SetDouble(0.0);
  CMachineDefinition loaded = newMachineDefinition("");
  // Loading accepts the zero power; the refusal comes only when feeds are calculated.
  REQUIRE(loaded.FromJSON(file));
  const FeedsAndSpeedsResult r = calculateToolFeeds(loaded, aluminum(), quarterInchEndMill(), false);
  CHECK_FALSE(r.IsValid());

  auto flat = quarterInchEndMill();
  // A tool with no flute length, and no tool at all, must give an invalid result rather than a
  // crash.
  flat->SetFluteLength(0);
  CHECK_FALSE(calculateToolFeeds(newMachineDefinition(""), aluminum(), flat, false).IsValid());
  CHECK_FALSE(calculateToolFeeds(newMachineDefinition(""), aluminum(), nullptr, false).IsValid());
}
