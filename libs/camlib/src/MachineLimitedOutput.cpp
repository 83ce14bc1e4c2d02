#include "camlib/MachineLimitedOutput.h"

#include <cmath>

#include "camlib/MachineDefinition.h"
#include "camlib/Tool.h"

CMachineLimitedOutput::CMachineLimitedOutput(COutput& target, double maxFeedrateMM, int maxRPM)
    : m_target(target), m_maxFeedrate(maxFeedrateMM), m_maxRPM(maxRPM) {}

CMachineLimitedOutput::CMachineLimitedOutput(COutput& target, const CMachineDefinition& machine)
    : CMachineLimitedOutput(target, machine.maxFeedrate, machine.maxRPM) {}

double CMachineLimitedOutput::LimitRate(double rate) const {
  if (std::isfinite(m_maxFeedrate) && m_maxFeedrate > 0 && rate > m_maxFeedrate) return m_maxFeedrate;
  return rate;
}

int CMachineLimitedOutput::LimitRpm(int rpm) const {
  if (m_maxRPM > 0 && rpm > m_maxRPM) return m_maxRPM;
  return rpm;
}

bool CMachineLimitedOutput::SetTool(std::shared_ptr<CTool> tool) {
  if (tool && LimitRpm(tool->GetRpm()) != tool->GetRpm()) {
    tool = tool->Clone();
    tool->SetRpm(LimitRpm(tool->GetRpm()));
  }
  return m_target.SetTool(std::move(tool));
}
