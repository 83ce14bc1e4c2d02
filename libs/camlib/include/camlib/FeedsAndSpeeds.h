#pragma once
// Automatic feeds and speeds: spindle speed, feed, plunge, stepover and
// step-down for a tool in a material on a machine. The calculation starts from
// the material's surface speed and chip load, keeps within the machine's speed,
// feed and power, then shrinks the depth of cut (and, for shallow cuts, the
// feed) until the estimated deflection and the power drawn are small enough.
//
// Inputs that would make the calculation loop forever or divide by zero
// (non-positive or non-finite diameter, flute length, flutes, engagement,
// spindle power, feed limit, material numbers or rounding step, or a spindle
// speed that is not positive) are refused: the result then stays zeroed and
// `error` says what was wrong.

#include <memory>
#include <string>

#include "tv/dimension.h"
#include "tv/json.h"

class CTool;
class CMachineDefinition;
class CMaterial;

struct FeedsAndSpeedsResult {
  double stepover = 0;    // mm
  double stepdown = 0;    // mm
  double rpm = 0;         // whole revolutions per minute
  double feedrate = 0;    // mm per minute
  double plungerate = 0;  // mm per minute
  double force = 0;       // hp x 33000 / surface feet per minute
  double deflection = 0;  // mm
  double mrr = 0;         // cubic mm per minute
  double power = 0;       // watts
  double chipload = 0;    // mm per tooth
  double torque = 0;      // hp x 5252 / rpm x 192
  std::string error;      // empty unless the inputs were refused

  bool IsValid() const { return error.empty(); }
  json_value ToJSON() const;
};

// Fills result; false (result zeroed, error set) for inputs it refuses.
bool calculateFeedsAndSpeeds(FeedsAndSpeedsResult& result, const CMachineDefinition& machine,
                             const CMaterial& material, const Dimension& diameter, const Dimension& fluteLength,
                             double flutes, const Dimension& width, const Dimension& depth);

// 3-D finishing and pencil finishing.
FeedsAndSpeedsResult calculateFinishToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                              const std::shared_ptr<CTool>& tool, bool force);
// Roughing, parallel finishing, waterline, facing and stock-edge preparation.
FeedsAndSpeedsResult calculateToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                        const std::shared_ptr<CTool>& tool, bool force);
// The 2-D cutout; the same as calculateToolFeeds.
FeedsAndSpeedsResult calculateCutoutToolFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                              const std::shared_ptr<CTool>& tool, bool force);

// value rounded to the nearest multiple of step (halves up), at least step.
// step must be positive.
int roundToMultiple(int value, int step);
double cantileverDeflection(double length, double diameter, double force);
double fluteDeflection(double fluteLength, double diameter, double force);
