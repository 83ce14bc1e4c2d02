#pragma once
// Machining-time estimate: follows the tool through the replayed moves and sums
// the rapid length, the feed length and the time (length / rate in force,
// minutes when the rates are per minute). Rapids are timed at the rapid rate
// when one was set, else take no time. The first motion call only sets the
// position.

#include <cstdint>

#include "camlib/Output.h"

class CCalcTimeOutput : public COutput {
public:
  CCalcTimeOutput() = default;

  // The Dimension unit code (0 inch, 1 millimetre); stored, not used.
  void SetUnits(int32_t units) { m_units = units; }
  int32_t GetUnits() const { return m_units; }

  double GetMachiningTime() const { return m_time; }
  double GetFeedDistance() const { return m_feedDistance; }
  double GetRapidDistance() const { return m_rapidDistance; }

  void Retract() override;
  void Plunge(double z) override;
  void Rapid(const Point& p) override;
  void XYRapid(const Point& p) override;
  void RapidZ(double z) override;
  void LinearTo(const Point& p) override;
  // Timed as the feed moves of the arc broken within 0.001.
  void ArcXY(const Point& centre, const Point& start, const Point& end,
             bool counterClockwise) override;
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return true; }
  void SetPlungeRate(double rate) override { m_plungeRate = rate; }
  // The machine's rapid rate; rapids take no time until it is set.
  void SetRapidRate(double rate) override { m_rapidRate = rate; }
  void SetFeedrate(double rate) override { m_feedRate = rate; }
  void SetRetractHeight(double z) override { m_retractHeight = z; }
  double GetRetractHeight() const override { return m_retractHeight; }
  bool SetTool(std::shared_ptr<CTool>) override { return true; }
  using COutput::Comment;
  bool Comment(const char*) override { return true; }
  void SetBounds(const Point&, const Point&) override {}
  bool SetStock(RigidTransform, std::shared_ptr<CStock>) override { return true; }
  bool Begin() override { return true; }
  bool WantsHeader() const override { return false; }

  // Zeroes the totals and the move count (rates, retract height and position
  // stay), so the next move is not counted. The argument is ignored.
  virtual bool Reset(int);
  virtual bool Finish() { return true; }

private:
  enum class Kind { Rapid, Feed };
  void MoveTo(const Point& target, Kind kind, double rate);

  double m_retractHeight = 0;
  double m_feedRate = 0;
  double m_plungeRate = 0;
  double m_rapidRate = 0;
  int32_t m_units = 1;
  double m_rapidDistance = 0;
  double m_feedDistance = 0;
  double m_time = 0;
  int32_t m_moveCount = 0;
  Point m_current;
};
