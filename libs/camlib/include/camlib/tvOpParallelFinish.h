#pragma once
// tvOpParallelFinish: raster finishing. Straight passes, evenly spaced as seen
// from above, are laid over the machining region along X, along Y or both one
// after the other, dropped onto the model, refined until they follow the
// surface within the tolerance, trimmed by the optional top and slope limits,
// cut into pieces and linked into one move list.
//
// Lengths are Dimension values (inch defaults) and the computation runs in
// millimetres. Registered as "parallelfinish".

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/Move.h"
#include "camlib/PathProjection.h"
#include "tv/Box.h"
#include "tv/dimension.h"

class tvOpParallelFinish : public CMachineOp3D {
public:
  tvOpParallelFinish();
  ~tvOpParallelFinish() override;
  tvOpParallelFinish(const tvOpParallelFinish&) = default;
  tvOpParallelFinish& operator=(const tvOpParallelFinish&) = default;

  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "parallelfinish" (linking this file does it too).
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  // Empties the move list; the dirty flag is left as it is.
  void Invalidate() override;
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override { m_rpm = rpm; }
  // A copy with every parameter, no moves, dirty.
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
  std::string GetDefaultsKey() const override { return "parallelFinishDefaults"; }
  json_value ToJSON() const override;
  // Missing keys leave their parameter as it was; always true.
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "parallelfinish"; }

  // True unless the progress was cancelled. The net is not used. Throws
  // tv::Exception when the stepover or the tolerance is not a positive number.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;

  Dimension GetStepover() const { return m_stepover; }
  void SetStepover(Dimension stepover);
  // Degrees; outside [0, 90) means no limit.
  double GetMaxAngle() const { return m_maxAngle; }
  void SetMaxAngle(double degrees);
  bool GetLimitSurfaceAngle() const { return m_limitSurfaceAngle; }
  void SetLimitSurfaceAngle(bool on);
  // 0 passes along X, 1 along Y, 2 (or anything else) X then Y.
  int GetDirection() const { return m_direction; }
  void SetDirection(int direction);
  bool GetDontMachineTop() const { return m_dontMachineTop; }
  void SetDontMachineTop(bool on);

  const MoveList& GetMoves() const { return m_moves; }

  // Steps of the calculation, public for tests.
  // One direction's passes: appended to the move list. False when cancelled
  // (or without a tool).
  bool CalculatePasses(const std::shared_ptr<cam::DropCutterTarget>& target, const Box3& box,
                       const MachineRegion* region, const Point& origin, bool alongX,
                       const std::shared_ptr<tv::progress>& progress);
  static void ClampToTop(tv::cl_path& pass, double top);
  // Marks every point at or above the level.
  static void MarkTopPoints(tv::cl_path& pass, double level);
  // The slope limit: marks points on steep surfaces, on steep segments, on
  // support objects and where the cutter touched nothing.
  void MarkSteepPoints(tv::cl_path& pass) const;
  // The same over part of a pass, `previous` the point before it (null at
  // the pass's start); and the pass's first point, judged by its segment.
  void MarkSteepRange(tv::cl_path::iterator first, tv::cl_path::iterator last,
                      const Point* previous) const;
  void MarkSteepStart(tv::cl_path& pass) const;
  // Cuts the unmarked runs of the pass into pieces (see the source); the
  // points of the runs kept move from the pass into the pieces.
  static void SplitAtMarks(std::vector<tv::cl_path>& pieces, tv::cl_path& pass, double spacing);
  // Points of the raster polyline, with points inserted where a segment is
  // longer than the spacing in XY.
  static void SamplePolyline(const CPolyline& polyline, double spacing, tv::cl_point_heap& heap,
                             tv::cl_path& pass);
  // The spacing a pass is first sampled and dropped at: the scallop step of a
  // ball as wide as the cutter's flutes, where that is at least twice
  // `spacing` (a tapered cutter with a fine tip); otherwise `spacing` itself.
  static double CoarseSpacing(const drop_cutter& cutter, double tolerance, double spacing);
  // Between dropped neighbours farther apart than `spacing` whose straight
  // move the target cannot show to follow the model within `allowance`,
  // inserts a dropped middle point and looks at both halves again; a gap of
  // at most four spacings is filled at `spacing` (as SamplePolyline spaces
  // points). The first point of each gap the target vouches for carries the
  // bend mark. With `within` (and `slope`, the cutter profile's steepest
  // slope) above 0, the target is asked whether the cutter stays within half
  // of `within` above a gap filled at `spacing`; where it does, each point
  // of the gap (its start too) whose move to the next is shorter than
  // `unrefined` and lies no lower than the other half under the gap's move
  // carries the bend mark as well: the cutter stands nowhere above that move
  // by more than `within`. Returns the number of points inserted.
  static long FillPasses(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                         std::vector<tv::cl_path>& passes, const drop_cutter& cutter, double z0,
                         double spacing, double allowance, double slope, double within,
                         double unrefined, const std::shared_ptr<tv::progress>& progress);

private:
  // Whether a slope limit is set.
  bool LimitsSlope() const;

  Dimension m_feedrate{0, 1.0};
  Dimension m_plungerate{0, 1.0};
  Dimension m_tolerance{0, 0.001};
  Dimension m_stepover{0, 0.1};
  int m_rpm = 5000;
  int m_direction = 0;
  bool m_enabled = true;
  bool m_outputFlag = true;
  double m_maxAngle = -1.0;
  bool m_limitSurfaceAngle = false;
  bool m_dontMachineTop = false;
  std::shared_ptr<CTool> m_tool;
  MoveList m_moves;
  Box3 m_box;
};
