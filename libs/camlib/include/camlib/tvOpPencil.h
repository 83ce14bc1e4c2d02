#pragma once
// Pencil finishing: runs the cutter once along the concave corners of the
// model (where it touches two surfaces at once) and then once along the
// silhouette outlines at their own height, inner outlines before those that
// surround them. With "cutout only" set only the silhouette is run.
// Registered as "pencil"; the unified finishing operation holds one.

#include <memory>
#include <string>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "camlib/PocketSort.h"
#include "tv/dimension.h"

class CTool;
class PathArcFitter;
class PathLinker;

class tvOpPencil : public CMachineOp3D {
public:
  tvOpPencil();
  tvOpPencil(const tvOpPencil&) = default;
  tvOpPencil& operator=(const tvOpPencil&) = default;
  ~tvOpPencil() override;

  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "pencil" (linking this file does it too).
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  // Empties the move list; does not set dirty.
  void Invalidate() override;
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  // A missing tool is ignored; sets dirty in every case.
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
  std::string GetDefaultsKey() const override { return "pencilFinishDefaults"; }
  json_value ToJSON() const override;
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "pencil"; }

  // False without a tool (moves kept) or when the net build is cancelled; the
  // operation then stays dirty. Throws tv::Exception for a tolerance that is
  // not a positive number.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;

  bool GetFullRetractsOnly() const { return m_fullRetractsOnly; }
  void SetFullRetractsOnly(bool fullRetractsOnly);
  bool GetEnableArcFit() const { return m_enableArcFit; }
  void SetEnableArcFit(bool enable);
  Dimension GetArcFitTolerance() const { return m_arcFitTolerance; }
  void SetArcFitTolerance(Dimension tolerance);
  bool GetCutoutOnly() const { return m_cutoutOnly; }
  void SetCutoutOnly(bool cutoutOnly);
  const MoveList& GetMoves() const { return m_moves; }

private:
  void AddPocketNode(const pocket_sort::pocket_node& node);
  void FlushLinker(std::size_t linked = 0);

  Dimension m_feedrate;
  Dimension m_plungerate;
  Dimension m_tolerance;
  int m_rpm = 5000;
  std::shared_ptr<CTool> m_tool;
  bool m_enabled = true;
  bool m_outputFlag = true;
  MoveList m_moves;
  Dimension m_arcFitTolerance;
  bool m_enableArcFit = false;
  bool m_fullRetractsOnly = false;
  bool m_cutoutOnly = false;

  PathLinker* m_linker = nullptr;     // valid during Calculate
  PathArcFitter* m_fitter = nullptr;  // valid during Calculate
  tv::progress* m_linkNode = nullptr;  // valid during Calculate
};
