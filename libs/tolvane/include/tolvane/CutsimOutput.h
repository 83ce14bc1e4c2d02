#pragma once
// Cutting simulation output: replayed moves sweep the current cutter through a
// simulated stock, so the remaining material can be shown. Every move cuts,
// rapids included (a rapid through material shows as a gouge). The stock is a
// square height grid of 2048, 1024, 512 or 256 cells a side over the stock's
// XY box; cells beyond the stock along its shorter side start cut through.
// Used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "camlib/Output.h"
#include "tolvane/CutsimState.h"

class CCutsimOutput : public COutput {
public:
  // The stock box in the setup's frame, and the unit of the positions (0 inch,
  // 1 millimetre). Throws tv::Exception for a box that is not a number, inverted,
  // or without extent in X and Y.
  CCutsimOutput(const Point& stockMin, const Point& stockMax, int32_t units);

  // Appends the reduced mesh of the remaining stock. True.
  bool Render(std::vector<tri>& out);
  // The next motion call only sets the position.
  void ResetPosition() { m_noPosition = true; }

  const CCutsim& GetSimulation() const { return m_sim; }
  const Point& GetPosition() const { return m_current; }

  void Retract() override;
  void Plunge(double z) override;
  void Rapid(const Point& p) override;
  void XYRapid(const Point& p) override;
  void RapidZ(double z) override;
  void LinearTo(const Point& p) override;
  // Cut as its pieces within 0.001 of the arc.
  void ArcXY(const Point& centre, const Point& start, const Point& end,
             bool counterClockwise) override;
  // The angle is not used: the position is swept one full turn about the X axis.
  void RotaryMove(double angle) override;
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double) override {}
  void SetRetractHeight(double z) override { m_retractHeight = z; }
  double GetRetractHeight() const override { return m_retractHeight; }
  // The simulated cutter from the tool's sizes in this output's unit; false
  // (cutter unchanged) without a tool.
  bool SetTool(std::shared_ptr<CTool> tool) override;
  bool WantsHeader() const override { return false; }

private:
  void MoveTo(const Point& target);

  double m_retractHeight = 0;
  bool m_noPosition = true;
  Point m_current;
  int32_t m_units = 1;
  CCutsim m_sim;
};
