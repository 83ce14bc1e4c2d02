/*
 * Passes a program on to another output while holding feed rates and spindle speeds within a
 * machine's limits. The output and the message about a changed speed share limitSpindleSpeed, so
 * the text names the speed that is really written.
 */
#include "camlib/MachineLimitedOutput.h"

#include <cmath>

#include <fmt/format.h>

#include "camlib/MachineDefinition.h"
#include "camlib/Tool.h"

namespace {

int limitSpindleSpeed(int rpm, int maxRPM, int minRPM) {
  if (rpm <= 0) return rpm;  // a stopped spindle stays stopped
  // A limit of 0 or less is not applied. The minimum comes last, so it wins if the two conflict.
  if (maxRPM > 0 && rpm > maxRPM) rpm = maxRPM;
  if (minRPM > 0 && rpm < minRPM) rpm = minRPM;
  return rpm;
}

}  // namespace

CMachineLimitedOutput::CMachineLimitedOutput(COutput& target, double maxFeedrateMM, int maxRPM,
                                             int minRPM)
    : m_target(target), m_maxFeedrate(maxFeedrateMM), m_maxRPM(maxRPM), m_minRPM(minRPM) {}

CMachineLimitedOutput::CMachineLimitedOutput(COutput& target, const CMachineDefinition& machine)
    : CMachineLimitedOutput(target, machine.maxFeedrate, machine.maxRPM, machine.minRPM) {}

double CMachineLimitedOutput::LimitRate(double rate) const {
  // A limit that is zero, negative or not finite means no cap.
  if (std::isfinite(m_maxFeedrate) && m_maxFeedrate > 0 && rate > m_maxFeedrate) return m_maxFeedrate;
  return rate;
}

int CMachineLimitedOutput::LimitRpm(int rpm) const { return limitSpindleSpeed(rpm, m_maxRPM, m_minRPM); }

bool CMachineLimitedOutput::SetTool(std::shared_ptr<CTool> tool) {
  // A tool without a speed (0) is passed on as it is, like a spindle stop.
  if (tool && LimitRpm(tool->GetRpm()) != tool->GetRpm()) {
    // The tool is shared with its owner, so the changed speed goes into a clone.
    tool = tool->Clone();
    tool->SetRpm(LimitRpm(tool->GetRpm()));
  }
  return m_target.SetTool(std::move(tool));
}

// Empty when nothing changes. With a range of 3000 to 10000, 12000 is reported as above and run at
// 10000.
std::string spindleSpeedChangeText(const CMachineDefinition& machine, int rpm) {
  const int written = limitSpindleSpeed(rpm, machine.maxRPM, machine.minRPM);
  if (written == rpm) return std::string();
  const bool below = written > rpm;
  return fmt::format("The spindle speed {} rpm is {} the machine's range ({} to {} rpm); the "
                     "program runs the tool at {} rpm.",
                     rpm, below ? "below" : "above", machine.minRPM, machine.maxRPM, written);
}
