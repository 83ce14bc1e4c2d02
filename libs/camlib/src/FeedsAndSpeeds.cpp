/*
 * Works out spindle speed, feed, depth of cut and plunge rate for a tool in a material on a given
 * machine. The calculation checks its inputs, takes starting values from the material's surface
 * speed and chip load, then lowers depth and feed until tool deflection and spindle power are both
 * acceptable. It runs in inches and converts to millimetres only at the end. The per-tool
 * functions express cut width and depth as multiples of the tool diameter, or pass on the tool's
 * own stored values when automatic parameters are off.
 */
#include "camlib/FeedsAndSpeeds.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "camlib/MachineDefinition.h"
#include "camlib/Material.h"
#include "camlib/Tool.h"

// The error text, force and torque are not written.
json_value FeedsAndSpeedsResult::ToJSON() const {
  json_value v;
  v.SetObject();
  v["stepover"].SetDouble(stepover);
  v["stepdown"].SetDouble(stepdown);
  v["feedrate"].SetDouble(feedrate);
  v["plungerate"].SetDouble(plungerate);
  v["chipload"].SetDouble(chipload);
  v["mrr"].SetDouble(mrr);
  v["deflection"].SetDouble(deflection);
  v["power"].SetDouble(power);
  v["rpm"].SetDouble(rpm);
  return v;
}

// Rounds to the nearest multiple of b but never below b: with b = 100, 12340 gives 12300 and 30
// gives 100 rather than 0.
int roundToMultiple(int a, int b) {
  const int r = ((a + b / 2) / b) * b;
  return std::max(b, r);
}

// Bending grows with the cube of the length and falls with the fourth power of the diameter, so
// doubling L gives 8 times the deflection.
double cantileverDeflection(double L, double d, double F) {
  return F * (L * L * L) / (2.25e8 * (d * d * d * d * 3.14159 / 4));
}

// Treats the fluted part as a rod of three quarters the diameter, which bends about 3.2 times as
// much as a full one.
double fluteDeflection(double fluteLength, double diameter, double force) {
  return cantileverDeflection(fluteLength, diameter * 0.75, force);
}

namespace {

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// The first input that the calculation cannot work with, or empty.
std::string refusedInput(const CMachineDefinition& m, const CMaterial& mat, double D, double FL, double flutes,
                         double W, double Dmax) {
  if (!positive(D)) return "The tool diameter must be a positive number.";
  if (!positive(FL)) return "The flute length must be a positive number.";
  if (!positive(flutes)) return "The number of flutes must be positive.";
  if (!positive(W) || !positive(Dmax)) return "The cut width and depth must be positive numbers.";
  if (!positive(m.spindlePowerWatts)) return "The machine's spindle power must be a positive number.";
  if (!positive(m.maxFeedrate)) return "The machine's maximum feed rate must be a positive number.";
  if (m.roundRPM <= 0) return "The machine's spindle speed rounding step must be positive.";
  // A zero or negative surface speed is accepted when the machine has a minimum speed, since the
  // clamp then raises the speed to it.
  if (!positive(mat.sfm) && m.minRPM <= 0) return "The material's surface speed must be a positive number.";
  if (!std::isfinite(mat.sfm) || !positive(mat.chipload) || !positive(mat.power) ||
      !positive(mat.plungeConstant) || !std::isfinite(mat.maxdoc))
    return "The material's cutting data must be positive numbers.";
  return {};
}

}  // namespace

bool calculateFeedsAndSpeeds(FeedsAndSpeedsResult& r, const CMachineDefinition& machine, const CMaterial& material,
                             const Dimension& diameter, const Dimension& fluteLength, double flutes,
                             const Dimension& width, const Dimension& depth) {
  const double D = diameter.ToInch();
  const double FL = fluteLength.ToInch();
  const double W = width.ToInch();
  const double Dmax = depth.ToInch();
  const std::string refused = refusedInput(machine, material, D, FL, flutes, W, Dmax);
  if (!refused.empty()) {
    r = FeedsAndSpeedsResult();
    r.error = refused;
    return false;
  }

  const double lim = std::min(Dmax, FL);
  const double fmax = machine.maxFeedrate / 25.4;
  const double watts = machine.spindlePowerWatts;

  r.stepover = W;
  // Surface feet per minute to revolutions: 600 with a 0.25 inch tool gives about 9167 rpm.
  r.rpm = material.sfm * 12 / (D * 3.14159);
  r.rpm = std::min(r.rpm, static_cast<double>(machine.maxRPM));
  r.rpm = std::max(r.rpm, static_cast<double>(machine.minRPM));
  // The material's chip load applies to a 1/8 inch tool and scales with diameter, so a 1/4 inch
  // tool gets twice as much.
  const double c = material.chipload * (D / 0.125);
  r.feedrate = r.rpm * flutes * c;
  if (r.feedrate > fmax) {
    // Speed drops in the same ratio as the feed, which keeps the chip load; the minimum speed
    // applied below may still thin the chip.
    r.rpm = r.rpm * (fmax / r.feedrate);
    r.feedrate = fmax;
  }
  r.rpm = std::max(r.rpm, static_cast<double>(machine.minRPM));
  if (!positive(r.rpm) || !positive(r.feedrate)) {
    r = FeedsAndSpeedsResult();
    r.error = "No positive spindle speed and feed rate fit the machine's limits.";
    return false;
  }

  // Depth at which a full-width slot would draw all the spindle power; the limits that follow can
  // only reduce it.
  r.stepdown = watts / (r.feedrate * D * material.power);
  r.stepdown = std::min(r.stepdown, lim);
  if (material.maxdoc > 0) r.stepdown = std::min(r.stepdown, material.maxdoc * D);
  r.stepdown = std::min(r.stepdown, D);

  // Each round lowers the power drawn (and, for shallow cuts, the feed), so
  // with positive inputs the deflection and power tests are met eventually.
  for (;;) {
    r.mrr = r.feedrate * r.stepover * r.stepdown;
    r.power = r.mrr * material.power;
    const double hp = r.power / 745;
    // Surface speed in feet per minute (the factor is pi / 12), so horsepower times 33000 over it
    // gives the cutting force in pounds.
    const double s = 0.26179916666666664 * r.rpm * D;
    r.force = hp * 33000 / s;
    r.torque = hp * 5252 / r.rpm;
    r.torque = r.torque * 192;
    r.deflection = fluteDeflection(FL, D, r.force) + cantileverDeflection(0.5, std::max(0.125, D), r.force);
    r.chipload = r.feedrate / (r.rpm * flutes);
    // NaN fails every comparison, so without this exit the loop would never end.
    if (std::isnan(r.power) || std::isnan(r.deflection)) {
      // Only inputs far outside any machining range overflow to this.
      r = FeedsAndSpeedsResult();
      r.error = "The cutting data are out of range.";
      return false;
    }
    if (r.deflection < 2e-4 && watts > r.power) break;
    if (r.power > watts) {
      r.stepdown = r.stepdown * 0.95;
    } else {
      r.stepdown = r.stepdown * 0.95;
      // Depth is given up first; the feed falls too only once the depth is at most half the
      // diameter, and as the speed stays put the chip load falls with it.
      if (!(r.stepdown > D / 2)) r.feedrate = r.feedrate * 0.98;
    }
  }

  r.plungerate = r.feedrate / (flutes * material.plungeConstant);
  r.stepover *= 25.4;
  r.stepdown *= 25.4;
  r.feedrate *= 25.4;
  r.plungerate *= 25.4;
  r.deflection *= 25.4;
  r.chipload *= 25.4;
  r.mrr = r.mrr * 25.4 * 25.4 * 25.4;
  // The cap keeps the half step added in roundToMultiple from overflowing int. Feed and chip load
  // are not recomputed for the rounded speed.
  const double whole = std::min(std::trunc(r.rpm), static_cast<double>(INT_MAX - machine.roundRPM));
  r.rpm = roundToMultiple(static_cast<int>(whole), machine.roundRPM);
  return true;
}

namespace {

FeedsAndSpeedsResult toolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                               const std::shared_ptr<CTool>& tool, bool force, double width, double depth,
                               double stepover) {
  FeedsAndSpeedsResult r;
  if (!tool) {
    r.error = "No tool was given.";
    return r;
  }
  const double D = tool->GetDiameterMM();
  if (tool->GetAutomaticParameters() || force) {
    // Feeds are worked out for the cut width, then the stepover is replaced by the one asked for:
    // a 6 mm finishing tool is calculated at 4.5 mm wide but returns 1.2 mm. Power and removal
    // rate still describe the wider cut.
    if (calculateFeedsAndSpeeds(r, machine, material, Dimension(1, D), Dimension(1, tool->GetFluteLengthMM()),
                                tool->GetNumFlutes(), Dimension(1, width * D), Dimension(1, depth * D)))
      r.stepover = stepover * D;
    return r;
  }
  r.stepover = tool->GetStepover().ToMM();
  r.stepdown = tool->GetDepthPerPass().ToMM();
  r.feedrate = tool->GetFeedrate().ToMM();
  r.plungerate = tool->GetPlungerate().ToMM();
  r.rpm = tool->GetRpm();
  return r;
}

}  // namespace

FeedsAndSpeedsResult calculateFinishToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                              const std::shared_ptr<CTool>& tool, bool force) {
  return toolFeeds(machine, material, tool, force, 0.75, 0.2, 0.2);
}

FeedsAndSpeedsResult calculateToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                        const std::shared_ptr<CTool>& tool, bool force) {
  return toolFeeds(machine, material, tool, force, 1.0, 1.5, 0.5);
}

FeedsAndSpeedsResult calculateCutoutToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                              const std::shared_ptr<CTool>& tool, bool force) {
  return calculateToolFeeds(machine, material, tool, force);
}
