#pragma once
// Parallel roughing: removes the stock above the model in horizontal slabs.
//
// Slabs run from the top of the machining box down to just above the lowest
// cutter-location height in the box. At each level the cutter's free region
// (where it may stand without touching the model plus the stock to leave) is
// intersected with the setup's machining region; each resulting pocket is
// filled with raster or offset passes. In conformal mode the passes of a level
// are dropped onto the model and kept inside the slab, never below the drop
// height. Every pass is entered by a helix, a ramp or a plunge and ends with a
// retract; where a conformal pass comes down a wall into stock the level above
// left, it goes down at the plunge rate or ramps. The feed descent to an entry
// stops above any material the cuts before it left standing under the tool;
// the entry starts there. Registered as "parallelrough".

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "camlib/cl.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/dimension.h"

class CTool;
class StockHeightMap;
namespace tv {
class cl_net;
class progress;
}  // namespace tv

// The area (mm²) where the cutter may stand at each height, read from the
// net's rows inside the box: the share of their points below the height (the
// whole box where none lies inside), what roughing weighs its levels by. The
// node is asked at every row: once it is cancelled the reading stops and no
// areas are returned.
std::vector<double> roughingFreeAreas(const tv::cl_net& net, const Box3& box, const std::vector<double>& heights,
                                      tv::progress& node);

class tvOpRough : public CMachineOp3D {
public:
  tvOpRough();
  tvOpRough(const tvOpRough&) = default;
  tvOpRough& operator=(const tvOpRough&) = default;
  ~tvOpRough() override;

  // A new default operation (the creator registered for "parallelrough").
  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "parallelrough". Linking this file registers it too;
  // callers that create operations only by name call this to keep the file.
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  void Invalidate() override;
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override { m_rpm = rpm; }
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
  bool GetFlag() const override { return false; }
  std::string GetDefaultsKey() const override { return "roughDefaults"; }
  json_value ToJSON() const override;
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "parallelrough"; }

  // Computes the slabs. Throws tv::Exception without a tool, without a target
  // or net, or for a stepover, stepdown, tolerance or stock to leave that is
  // not a usable number. False when cancelled (the operation stays dirty).
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;

  Dimension GetStepover() const { return m_stepover; }
  void SetStepover(Dimension stepover);
  Dimension GetStepdown() const { return m_stepdown; }
  void SetStepdown(Dimension stepdown);
  Dimension GetStockToLeave() const { return m_stockToLeave; }
  void SetStockToLeave(Dimension stockToLeave);
  int GetMillType() const { return m_millType; }
  void SetMillType(int millType);
  bool GetConformal() const { return m_conformal; }
  void SetConformal(bool conformal);
  bool GetContourPath() const { return m_contourPath; }
  void SetContourPath(bool contourPath);
  double GetEntryAngle() const { return m_entryAngle; }
  // Clamped to 1..89 degrees; dirty only when the stored value changes.
  void SetEntryAngle(double degrees);
  bool GetEnableRamping() const { return m_enableRamping; }
  // Dirty only when the value changes.
  void SetEnableRamping(bool enable);
  const MoveList& GetMoves() const { return m_moves; }

  // Every level from the top of the box down; true when cancelled.
  bool ComputeLevels(const std::shared_ptr<tv::progress>& progress);
  // One level at z with slab depth dz; false when cancelled.
  bool ComputeLevel(const cam::DropCutterTarget& target, const drop_cutter& cutter, double z,
                    const tv::cl_net& net, double dz, double lift, double tol,
                    const std::shared_ptr<tv::progress>& progress);

private:
  // What one level cuts, worked out apart from the moves: its passes (each
  // with the index of its pocket) and each pocket's loops.
  struct LevelPass {
    CPolyline path;
    size_t pocket = 0;
  };
  struct LevelPlan {
    double z = 0;
    std::vector<LevelPass> passes;
    std::vector<std::vector<CPolyline>> pocketLoops;
    // A pass met the model far inside the free region: the region does not
    // match the model.
    bool untrusted = false;
    // Nothing is cut, yet the tool standing just outside the machining region
    // would reach into it: stock in the region is left at this level.
    bool unreached = false;
  };
  // Works out one level (safe to run for several levels at once); false when
  // cancelled.
  bool PlanLevel(LevelPlan& plan, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                 double z, const tv::cl_net& net, double dz, double tol,
                 const std::shared_ptr<tv::progress>& progress) const;
  // Throws tv::Exception when the level's free region cannot be trusted.
  static void RefuseUntrusted(const LevelPlan& plan);
  // Warns of the levels that leave stock in the region because the tool
  // cannot stand there.
  void WarnUnreached(const std::vector<LevelPlan>& plans);
  // Appends a planned level's moves, its passes in travel order, stepping
  // the progress (when given) by passes.
  void EmitLevel(LevelPlan& plan, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                 double dz, double lift, double tol, const std::shared_ptr<tv::progress>& progress);
  // Drops a raster or offset pass into the slab [z, z + dz] and tidies it;
  // stops part way once `node` (when given) is cancelled.
  void ShapeConformal(CPolyline& pass, const cam::DropCutterTarget& target,
                      const drop_cutter& cutter, double z, double dz, double tol,
                      tv::progress* node = nullptr) const;
  // Appends the cutting moves of a pass from its first point, where the tool
  // stands. Below the slab top ztop lies stock the level above did not cut;
  // where the pass goes down into it more steeply than 45 degrees (down a wall
  // of the model) the tool goes down at the plunge rate, or, with ramping on,
  // moves level over the descent and ramps down along the pass beyond it
  // where there is room.
  void EmitCut(const CPolyline& pass, double ztop, double tol);
  // The ramp from `top` at the foot of a descent (pass[bottom]) down to it,
  // zig-zagging along the pass ahead; empty when there is no room.
  CPolyline RampBeyondDescent(const CPolyline& pass, int bottom, double top, double tol) const;
  // Appends the moves of one pass: approach, entry, cut, retract.
  void EmitPass(const CPolyline& pass, const std::vector<CPolyline>& loops,
                const cam::DropCutterTarget& target, const drop_cutter& cutter, double z,
                double dz, double lift, double tol);
  // Lowers the stock by the moves from m_moves[firstMove] on (one pass).
  void RecordCuts(size_t firstMove);

  Dimension m_stepover;
  Dimension m_stepdown;
  Dimension m_feedrate;
  Dimension m_plungerate;
  Dimension m_tolerance;
  Dimension m_stockToLeave;
  double m_entryAngle = 3.0;
  int m_rpm = 5000;
  bool m_enabled = true;
  bool m_outputFlag = true;
  std::shared_ptr<CTool> m_tool;
  int m_millType = 1;
  bool m_conformal = true;
  bool m_contourPath = false;
  bool m_enableRamping = false;
  MoveList m_moves;

  // Calculation state (valid during Calculate).
  double m_tol = 0;
  // Where the last emitted pass ended; the next level starts near it.
  Point m_travelEnd;
  bool m_hasTravelEnd = false;
  std::vector<CPolylinef> m_boundaries;
  std::vector<CPolylinef> m_exclusions;
  Box3 m_box;
  drop_cutter m_cutter;
  drop_cutter m_stockCutter;  // the tool grown by the stock to leave
  double m_netStep = 0;
  std::shared_ptr<tv::cl_net> m_net;
  std::shared_ptr<cam::DropCutterTarget> m_target;
  std::shared_ptr<StockHeightMap> m_stock;  // what the moves so far leave standing
};
