#pragma once
// tvOpFinish: one-step 3-D finishing. A composite that owns a waterline, a
// parallel and a pencil finishing operation, keeps one set of parameters for
// the three, passes each parameter to the sub-operations that use it, computes
// them one after another and writes their moves one after another. It has no
// move list of its own; the sub-operations are never in a setup by themselves.
//
// Registered as "compositefinish".

#include <memory>
#include <string>

#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpWaterline.h"
#include "tv/dimension.h"

class tvOpFinish : public CMachineOp3D {
public:
  tvOpFinish();
  ~tvOpFinish() override;
  // Copies hold sub-operations of their own with the source's full state.
  tvOpFinish(const tvOpFinish& other);
  tvOpFinish& operator=(const tvOpFinish& other);

  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "compositefinish" (linking this file does it too).
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  // By finish type: 0 "3D Finish Operation", 2 "2.5D Finish Operation",
  // otherwise "2D Finish Operation".
  std::wstring GetDisplayName() const override;
  // Invalidates the waterline, parallel and pencil sub-operations.
  void Invalidate() override;
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  // Shares a non-empty tool with the three sub-operations; dirty in any case.
  // The composite's rpm is not changed.
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override;
  std::shared_ptr<CMachineOp> Clone() const override;
  Dimension GetFeedrate() const override { return m_feedrate; }
  void SetFeedrate(Dimension feedrate) override;
  Dimension GetPlungerate() const override { return m_plungerate; }
  void SetPlungerate(Dimension plungerate) override;
  Dimension GetTolerance() const override { return m_tolerance; }
  void SetTolerance(Dimension tolerance) override;
  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  void SetOutputFlag(bool output) override;
  bool GetOutputFlag() const override { return m_outputFlag; }
  bool GetFlag() const override { return true; }
  std::string GetDefaultsKey() const override { return "compositeFinishDefaults"; }
  json_value ToJSON() const override;
  // Values are applied through the setters so the sub-operations follow;
  // missing keys leave their parameter as it was. Always true.
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "compositefinish"; }

  // Waterline, then parallel (not for finish type 1), then pencil, each with
  // its own child of the progress, weighted by an estimate of its work made
  // from the box and the settings. False as soon as one fails or the progress
  // is cancelled; the composite then stays dirty.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;
  // SetRegion and ClearRegion change the composite's own region only, not the
  // sub-operations' regions.

  Dimension GetStepover() const { return m_stepover; }
  void SetStepover(Dimension stepover);
  Dimension GetStepdown() const { return m_stepdown; }
  void SetStepdown(Dimension stepdown);
  // Degrees: the waterline's minimum angle and the parallel finishing's maximum.
  double GetMaxAngle() const { return m_maxAngle; }
  void SetMaxAngle(double degrees);
  int GetDirection() const { return m_direction; }
  void SetDirection(int direction);
  int GetFinishType() const { return m_finishType; }
  // Dirty only when the value changes.
  void SetFinishType(int finishType);
  bool GetDontMachineTop() const { return m_dontMachineTop; }
  void SetDontMachineTop(bool on);

  tvOpWaterline& GetWaterline() { return *m_waterline; }
  tvOpParallelFinish& GetParallel() { return *m_parallel; }
  tvOpPencil& GetPencil() { return *m_pencil; }

private:
  void CopyFrom(const tvOpFinish& other);

  std::shared_ptr<tvOpWaterline> m_waterline;
  std::shared_ptr<tvOpParallelFinish> m_parallel;
  std::shared_ptr<tvOpPencil> m_pencil;
  Dimension m_feedrate{0, 10.0};
  Dimension m_plungerate{0, 10.0};
  Dimension m_tolerance{0, 0.001};
  Dimension m_stepover{0, 0.1};
  Dimension m_stepdown{0, 0.1};
  int m_rpm = 5000;
  int m_direction = 0;
  int m_finishType = 0;
  bool m_enabled = true;
  bool m_outputFlag = true;
  double m_maxAngle = -1.0;
  bool m_dontMachineTop = false;
  std::shared_ptr<CTool> m_tool;
};
