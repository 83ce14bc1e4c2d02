#pragma once
// tvOpDrilling: drills a list of holes with one tool. Every location inside
// the machining region gets an XY rapid over the hole, a straight feed down to
// the hole's bottom and a retract; no peck, dwell or canned cycle. The first
// hole is the one lowest in Y (smallest X among equals), the rest follow in
// nearest-neighbour order. One rate serves as feed and plunge rate. Locations
// are kept in model coordinates. JSON type key "drilling"; the locations and the
// spot-drill flag are stored with the other parameters.

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "tv/Primitives.h"

class CTool;

// One hole to drill: its centre and the z the drill goes down to (the hole's
// bottom), in model coordinates. The hole's diameter and the z of its top,
// when known (diameter above 0), let the calculation tell where the tool is
// wider than the hole.
struct DrillLocation {
  Point2d centre{0, 0};
  double z = 0;
  double diameter = 0;
  double top = 0;
};

class tvOpDrilling : public CMachineOp3D {
public:
  // No locations, rate 1 in/min, tolerance 0.001 in, rpm 5000, no tool, dirty.
  tvOpDrilling() = default;

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  // "Spot Drill" for a spot drill, else "<shaft diameter> Drill" with the
  // tool's shaft diameter in its own units and 3 decimals; "Drill" without a
  // tool.
  std::wstring GetDisplayName() const override;
  // Empties the move list and the warnings; the dirty flag is left as it is.
  void Invalidate() override {
    m_moves.clear();
    m_warnings.clear();
  }
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  // Stores the pointer, also an empty one; a tool's rpm is copied. Marks dirty.
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override { m_rpm = rpm; }
  std::shared_ptr<CMachineOp> Clone() const override;
  // Feed and plunge rate are the one rate.
  Dimension GetFeedrate() const override { return m_rate; }
  void SetFeedrate(Dimension rate) override { m_rate = rate; }
  Dimension GetPlungerate() const override { return m_rate; }
  void SetPlungerate(Dimension rate) override { m_rate = rate; }
  Dimension GetTolerance() const override { return m_tolerance; }
  void SetTolerance(Dimension tolerance) override;
  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  void SetOutputFlag(bool output) override { m_outputFlag = output; }
  bool GetOutputFlag() const override { return m_outputFlag; }
  bool GetFlag() const override { return true; }
  std::string GetDefaultsKey() const override { return "drillingDefaults"; }
  json_value ToJSON() const override;
  // Missing or mistyped members keep their values; stored locations replace
  // the list. Always true.
  bool FromJSON(const json_value& value) override;
  std::string GetTypeKey() const override { return "drilling"; }
  bool UsesModelGeometry() const override { return false; }

  // Builds the moves from the locations (moved by minus the setup origin)
  // that lie in the region; a missing region, or one without boundary loops,
  // keeps every location. The geometry, net and box are not used. False,
  // with no moves and the operation still dirty, when cancelled. Holes of
  // known diameter that the tool cuts wider than by more than the tolerance
  // are named in the warnings.
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* region, Point origin,
                 std::shared_ptr<tv::progress> progress) override;
  // The operation keeps no region of its own: nothing happens.
  bool SetRegion(const MachineRegion&) override { return true; }
  void ClearRegion() override {}

  // Appends a location; marks dirty.
  void AddLocation(double x, double y, double z);
  // A location of a hole of the given diameter whose top is at z top.
  void AddLocation(double x, double y, double z, double diameter, double top);
  void AddLocation(const DrillLocation& location);
  const std::vector<DrillLocation>& GetLocations() const { return m_locations; }
  void SetSpotDrill(bool spot);
  bool IsSpotDrill() const { return m_spotDrill; }
  const MoveList& GetMoves() const { return m_moves; }
  int GetMoveCount() const { return static_cast<int>(m_moves.size()); }

  static std::shared_ptr<CMachineOp> Create();

private:
  // Names the holes, of those drilled, that the tool is wider than.
  void WarnWhereWiderThanHoles(const std::vector<DrillLocation>& drilled);

  std::vector<DrillLocation> m_locations;
  Dimension m_rate{0, 1.0};
  Dimension m_tolerance{0, 0.001};
  int m_rpm = 5000;
  bool m_spotDrill = false;
  bool m_enabled = true;
  bool m_outputFlag = true;
  std::shared_ptr<CTool> m_tool;
  MoveList m_moves;
};

// The drilling order of Calculate, in place. First point: starting from the
// first given, a later point takes its place when its X is not greater and its
// Y is smaller. Then, position by position, the point in place is swapped with
// a later one that is strictly nearer in XY to the point before, until none
// is; equal distances never swap. The ordering moves `node` (when given) and
// stops once it is cancelled, leaving the points part ordered: false then.
bool orderDrillLocations(std::vector<Point>& points, tv::progress* node = nullptr);
