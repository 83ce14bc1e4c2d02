#pragma once
// The cutout: frees the part from the stock along its silhouette.
//
// The silhouette is found as the concave bends of the cutter-location net
// where the cutter, coming off the floor of the machining box, starts to climb
// the model. Bends are chained into outlines; outlines with the part on one
// side and nothing on the other are kept, oriented for climb (or conventional)
// milling and cut from the top of the box down to its floor in equal
// stepdowns, entered by plunges or ramps along the outline. Outlines inside
// other outlines are cut first, so the part is released last. An open piece
// is left out only when a closed outline runs along all of it within the
// tolerance: its passes cut there already.
//
// Holding tabs (the target's marked facets) are no part of the silhouette:
// each outline climbs over the tabs it crosses, so every pass leaves them
// standing and cuts the stock above them, and comes down beyond a tab into
// the stock as it entered it: ramping, or at the plunge rate. No feed move
// goes down more steeply than 45 degrees faster than the plunge rate.
// Registered as "twod".

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "camlib/PocketSort.h"
#include "tv/Polyline.h"
#include "tv/dimension.h"

class CTool;
class PathLinker;

class tvOp2D : public CMachineOp3D {
public:
  tvOp2D();
  tvOp2D(const tvOp2D&) = default;
  tvOp2D& operator=(const tvOp2D&) = default;
  ~tvOp2D() override;

  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "twod" (linking this file does it too).
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  void Invalidate() override;
  // A missing or invalid tool is first replaced by the default tool 102.
  std::shared_ptr<CTool> GetTool() const override;
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override { m_rpm = rpm; }
  // A copy with a new uuid, no description and no region; moves are kept.
  std::shared_ptr<CMachineOp> Clone() const override;
  Dimension GetFeedrate() const override { return m_feedrate; }
  void SetFeedrate(Dimension feedrate) override { m_feedrate = feedrate; }
  Dimension GetPlungerate() const override { return m_plungerate; }
  void SetPlungerate(Dimension plungerate) override { m_plungerate = plungerate; }
  Dimension GetTolerance() const override { return m_tolerance; }
  void SetTolerance(Dimension tolerance) override;
  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  void SetOutputFlag(bool output) override { m_outputFlag = output; }
  bool GetOutputFlag() const override { return m_outputFlag; }
  bool GetFlag() const override { return true; }
  std::string GetDefaultsKey() const override { return "twoDFinishDefaults"; }
  json_value ToJSON() const override;
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "twod"; }

  // False without a tool or when the net build is cancelled (the operation
  // stays dirty). Throws tv::Exception for a stepdown or tolerance that is not
  // a positive number.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;

  Dimension GetStepdown() const { return m_stepdown; }
  // Values <= 0 are ignored.
  void SetStepdown(Dimension stepdown);
  double GetRampAngle() const { return m_rampAngle; }
  // Clamped to 1..89 degrees.
  void SetRampAngle(double degrees);
  bool GetRampEntry() const { return m_rampEntry; }
  void SetRampEntry(bool rampEntry);
  Dimension GetRampRate() const { return m_rampRate; }
  void SetRampRate(Dimension rampRate);
  bool GetClimb() const { return m_climb; }
  void SetClimb(bool climb);
  bool GetFullRetractsOnly() const { return m_fullRetractsOnly; }
  void SetFullRetractsOnly(bool fullRetractsOnly);
  bool GetEnableArcFit() const { return m_enableArcFit; }
  void SetEnableArcFit(bool enable);
  Dimension GetArcFitTolerance() const { return m_arcFitTolerance; }
  void SetArcFitTolerance(Dimension tolerance);
  const MoveList& GetMoves() const { return m_moves; }

private:
  void CutPocketNode(const pocket_sort::pocket_node& node, double top, double bottom);
  void CutOutline(const CPolyline& outline, double top, double bottom);
  void MakeRampedPasses(const CPolyline& outline, double top);
  void FlushLinker();

  Dimension m_feedrate;
  Dimension m_plungerate;
  Dimension m_rampRate;
  Dimension m_tolerance;
  Dimension m_stepdown;
  int m_rpm = 5000;
  double m_rampAngle = 3.0;
  bool m_rampEntry = false;
  bool m_climb = true;
  mutable std::shared_ptr<CTool> m_tool;
  bool m_enabled = true;
  bool m_outputFlag = true;
  MoveList m_moves;
  Dimension m_arcFitTolerance;
  bool m_enableArcFit = false;
  bool m_fullRetractsOnly = false;

  PathLinker* m_linker = nullptr;  // valid during Calculate
  tv::progress* m_progress = nullptr;  // the calculation's node, valid during Calculate
};
