#pragma once
// tvOpWaterline: constant-Z finishing of the steep walls. The setup's
// cutter-location net is sliced at evenly spaced levels, the crossings are
// chained into paths with the material on one side, the flat stretches of
// each path are cut away, and (depth first) the contours of consecutive
// levels that lie over each other are chained into stacks, so one wall is
// finished from top to bottom before the cutter moves on. Stacks are linked
// into moves, put in a fixed order within their level, and the levels follow
// each other from the top down.
//
// Lengths are Dimension values (inch defaults) and the computation runs in
// millimetres. Registered as "waterline".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/MatSideTracer.h"
#include "camlib/Move.h"
#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/clipper_poly2.h"
#include "tv/dimension.h"

class PathLinker;

class tvOpWaterline : public CMachineOp3D {
public:
  // One contour piece at a level.
  struct profile_t {
    CPolyline path;      // at the level height, mm
    CPolyline outline;   // path simplified with the tolerance (depth first)
    Box3 bounds;         // path bounds grown in XY by the tool radius (depth first)
    std::shared_ptr<profile_t> below;  // the continuation one level down
  };
  struct level_t {
    double z = 0;
    std::vector<std::shared_ptr<profile_t>> profiles;
    std::shared_ptr<tv::progress> progress;
    // Contours left out whole as flatter than the minimum angle, and the
    // steepest slope among them (the least slope value, 1 when none).
    int flatContours = 0;
    double steepestFlat = 1.0;
  };
  // One chain of profiles, linked.
  struct stack_t {
    MoveList moves;
    CPolyline outline;  // the head profile's path after linking's simplifications
    clipper_poly2 area;
    Box3 bounds;
    int level = 0;  // 0 = topmost
    double z = 0;
  };

  tvOpWaterline();
  ~tvOpWaterline() override;
  tvOpWaterline(const tvOpWaterline&) = default;
  tvOpWaterline& operator=(const tvOpWaterline&) = default;

  static std::shared_ptr<CMachineOp> Create();
  // Registers Create under "waterline" (linking this file does it too).
  static void Register();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  // Empties the moves and the calculation state; marks dirty.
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
  bool GetFlag() const override { return true; }
  std::string GetDefaultsKey() const override { return "waterlineFinishDefaults"; }
  json_value ToJSON() const override;
  // False when a required key is missing or unreadable (see the source).
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "waterline"; }

  // False without a tool or when cancelled (moves empty, dirty). Throws
  // tv::Exception when the stepdown, the tolerance or the tool diameter is not
  // a positive number.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;

  Dimension GetStepdown() const { return m_stepdown; }
  void SetStepdown(Dimension stepdown);
  // Degrees: surfaces inclined less than this count as flat.
  double GetMinAngle() const { return m_minAngle; }
  void SetMinAngle(double degrees);
  bool GetDepthFirst() const { return m_depthFirst; }
  void SetDepthFirst(bool on);
  double GetHelixAngle() const { return m_helixAngle; }
  void SetHelixAngle(double degrees);
  bool GetFullRetractsOnly() const { return m_fullRetractsOnly; }
  void SetFullRetractsOnly(bool on);
  int GetAdaptiveStep() const { return m_adaptiveStep; }
  // Clamped to 0..3.
  void SetAdaptiveStep(int step);
  bool GetEnableArcFit() const { return m_enableArcFit; }
  void SetEnableArcFit(bool on);
  Dimension GetArcFitTolerance() const { return m_arcFitTolerance; }
  void SetArcFitTolerance(Dimension tolerance);

  const MoveList& GetMoves() const { return m_moves; }
  // Where the last calculation found contours round the part but every one
  // was flatter than the minimum angle, so that none is kept: says so.
  bool WhyNothingCut(std::string& why, std::vector<OpWarning::Value>& values) const override;

  // Steps of the calculation, public for tests.
  // Heights of the levels below the top of the box, d apart, none below its bottom.
  static std::vector<double> LevelHeights(double zTop, double zBottom, double stepdown);
  // Cuts a traced path into the pieces worth finishing; `radius` is the
  // cutter's largest radius, `context` supplies the side probes. Nothing
  // once `node` (when given) is cancelled, which it looks for between drops.
  // `conditioned` (when given) is told, as it goes, how many of the path's
  // crossings have been worked through.
  std::vector<CPolyline> ConditionPath(MatSideTracer::path_t& path, double radius,
                                       const MachiningContext& context,
                                       tv::progress* node = nullptr,
                                       const std::function<void(size_t)>& conditioned = nullptr) const;
  // Moves the start of a closed path (first point exactly equal to the last)
  // to its point nearest the lower-left corner of its bounds.
  static void MoveStartOfClosedPath(std::vector<tv::cl_point>& path);
  // Sorts the stacks of one level: higher first, open before closed, an
  // enclosed contour before the one around it, smaller before larger.
  static void OrderStacks(std::vector<std::shared_ptr<stack_t>>& stacks,
                          const std::shared_ptr<tv::progress>& progress);
  static bool Before(const stack_t& a, const stack_t& b, bool containment);
  // Chains profiles of the upper level onto the lower level's profiles they
  // lie over (within r).
  static void DepthLink(level_t& lower, level_t& upper, double r);

private:
  void SliceLevel(level_t& level, const tv::cl_net& net, const MachiningContext& context,
                  const MachineRegion* region, const Point& origin) const;
  // Runs the path with the part mostly on its right; leaves it as it is once
  // `node` (when given) is cancelled.
  void OrientPath(std::vector<tv::cl_point>& path, const MachiningContext& context,
                  tv::progress* node) const;
  // Marks the flat stretches of one oriented path and appends its pieces.
  void ConditionPiece(std::vector<tv::cl_point>& path, double radius, std::vector<CPolyline>& pieces) const;
  void AddProfile(profile_t& profile, PathLinker& linker) const;

  Dimension m_tolerance{0, 0.001};
  Dimension m_stepdown{0, 0.1};
  Dimension m_feedrate{0, 1.0};
  Dimension m_plungerate{0, 1.0};
  int m_rpm = 5000;
  bool m_enabled = true;
  bool m_outputFlag = true;
  std::shared_ptr<CTool> m_tool;
  double m_minAngle = 45.0;
  bool m_fullRetractsOnly = false;
  int m_adaptiveStep = 0;
  bool m_enableArcFit = false;
  Dimension m_arcFitTolerance{0, 0.0005};
  bool m_depthFirst = true;
  double m_helixAngle = 0.0;

  // State of one calculation.
  std::vector<level_t> m_levels;
  std::shared_ptr<tv::cl_net> m_net;
  Box3 m_box;
  MoveList m_moves;
  // Of the last calculation: contours left out as too flat while none was
  // kept, and the steepest slope among them in degrees.
  int m_flatOnlyContours = 0;
  double m_steepestFlatDegrees = 0;
};
