#pragma once
// An output placed in front of another one that holds what reaches it to the
// machine's limits: feed and plunge rates above the machine's maximum feed
// rate are sent as that maximum, spindle speeds outside its speed range (the
// speed of a tool change included) as the nearer end of the range; a stopped
// spindle (speed 0) stays stopped. Everything else passes through unchanged.
// Rates arrive in millimetres per minute, as the setup output sends them. A
// limit that is not positive limits nothing; where the two speed limits cross,
// the minimum wins, as in the automatic feeds and speeds.
//
// The G-code writer and the machining-time estimate both go through it, so the
// program and its time agree with what the machine can do.

#include <memory>
#include <string>

#include "camlib/Output.h"

class CMachineDefinition;

class CMachineLimitedOutput : public COutput {
public:
  // The target must outlive this object.
  CMachineLimitedOutput(COutput& target, double maxFeedrateMM, int maxRPM, int minRPM = 0);
  CMachineLimitedOutput(COutput& target, const CMachineDefinition& machine);

  double LimitRate(double rate) const;
  int LimitRpm(int rpm) const;

  void Retract() override { m_target.Retract(); }
  void Plunge(double z) override { m_target.Plunge(z); }
  void Rapid(const Point& p) override { m_target.Rapid(p); }
  void XYRapid(const Point& p) override { m_target.XYRapid(p); }
  void RapidZ(double z) override { m_target.RapidZ(z); }
  void LinearTo(const Point& p) override { m_target.LinearTo(p); }
  void ArcXY(const Point& centre, const Point& start, const Point& end,
             bool counterClockwise) override {
    m_target.ArcXY(centre, start, end, counterClockwise);
  }
  void Drill(double z) override { m_target.Drill(z); }
  void RotaryMove(double angle) override { m_target.RotaryMove(angle); }
  void SetSpindleSpeed(int rpm) override { m_target.SetSpindleSpeed(LimitRpm(rpm)); }
  bool IsRotaryAxisSigned() const override { return m_target.IsRotaryAxisSigned(); }
  void SetPlungeRate(double rate) override { m_target.SetPlungeRate(LimitRate(rate)); }
  // Rapids run at the machine's own speed; the rate passes unchanged.
  void SetRapidRate(double rate) override { m_target.SetRapidRate(rate); }
  void SetFeedrate(double rate) override { m_target.SetFeedrate(LimitRate(rate)); }
  void SetRetractHeight(double z) override { m_target.SetRetractHeight(z); }
  double GetRetractHeight() const override { return m_target.GetRetractHeight(); }
  // A tool faster than the machine is passed on as a copy at the machine's
  // speed; the caller's tool is never changed.
  bool SetTool(std::shared_ptr<CTool> tool) override;
  using COutput::Comment;
  bool Comment(const char* text) override { return m_target.Comment(text); }
  std::string LengthText(double length) const override { return m_target.LengthText(length); }
  void SetBounds(const Point& min, const Point& max) override { m_target.SetBounds(min, max); }
  bool SetStock(RigidTransform frame, std::shared_ptr<CStock> stock) override {
    return m_target.SetStock(frame, std::move(stock));
  }
  bool Begin() override { return m_target.Begin(); }
  bool WantsHeader() const override { return m_target.WantsHeader(); }
  void Hook(int value) override { m_target.Hook(value); }

private:
  COutput& m_target;
  double m_maxFeedrate;
  int m_maxRPM;
  int m_minRPM;
};

// What the user reads where a tool's spindle speed is changed to fit the
// machine's range, or an empty text when the speed is written as it is.
std::string spindleSpeedChangeText(const CMachineDefinition& machine, int rpm);
