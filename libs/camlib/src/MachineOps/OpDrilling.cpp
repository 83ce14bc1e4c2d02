/*
 * Turns a list of hole centres and depths into drilling moves. Setters, AddLocation and FromJSON
 * fill the list and settings and call SetDirty, and Calculate then builds m_moves, which Output
 * passes on. Calculate shifts the locations by the origin, drops those outside a bounded region,
 * warns where the tool is wider than a hole, orders the points from neighbour to neighbour, and
 * adds a rapid, a drill and a retract for each.
 */
#include "camlib/OpDrilling.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>
#include <map>
#include <utility>

#include "camlib/MachineRegion.h"
#include "camlib/Tool.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpDrilling> g_registrar("drilling");

// Leaves z out, so holes of different depth are ordered by their XY travel alone.
double distanceXY(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::shared_ptr<CMachineOp> tvOpDrilling::Create() { return std::make_shared<tvOpDrilling>(); }

bool tvOpDrilling::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Drilling",
                     m_spotDrill ? "Spot Drilling" : "Drilling", m_moves);
}

std::wstring tvOpDrilling::GetDisplayName() const {
  // Tested before the tool, so a spot drill has its name even with no tool set.
  if (m_spotDrill) return translateMachineOpText(L"Spot Drill");
  if (!m_tool) return translateMachineOpText(L"Drill");
  // The pattern is known only at run time, so fmt checks it while formatting and throws on a bad
  // one, hence the catch.
  const std::wstring pattern = translateMachineOpText(L"{:.3f} Drill");
  try {
    return fmt::format(fmt::runtime(pattern), m_tool->GetShaftDiameter());
  } catch (const fmt::format_error&) {
    // A translation with a broken placeholder.
    return fmt::format(L"{:.3f} Drill", m_tool->GetShaftDiameter());
  }
}

void tvOpDrilling::SetTool(std::shared_ptr<CTool> tool) {
  m_tool = tool;
  // The tool's speed replaces the operation's; a null tool leaves the speed as it was.
  if (m_tool) SetRpm(m_tool->GetRpm());
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOpDrilling::Clone() const { return CloneAs<tvOpDrilling>(); }

void tvOpDrilling::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

// A diameter of 0 stands for a hole of unknown size: it is drilled like the others but left out of
// the width check.
void tvOpDrilling::AddLocation(double x, double y, double z) {
  AddLocation(x, y, z, 0, 0);
}

void tvOpDrilling::AddLocation(double x, double y, double z, double diameter, double top) {
  AddLocation(DrillLocation{Point2d(x, y), z, diameter, top});
}

void tvOpDrilling::AddLocation(const DrillLocation& location) {
  m_locations.push_back(location);
  SetDirty();
}

void tvOpDrilling::SetSpotDrill(bool spot) {
  m_spotDrill = spot;
  SetDirty();
}

json_value tvOpDrilling::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteCommonJSON(object, false);
  object["spotDrill"].SetBool(m_spotDrill);
  json_value& locations = object["locations"];
  locations.SetArray();
  for (const DrillLocation& location : m_locations) {
    json_value item = json_value::MakeObject();
    item["x"] = json_value::MakeDouble(location.centre.x);
    item["y"] = json_value::MakeDouble(location.centre.y);
    item["z"] = json_value::MakeDouble(location.z);
    // Size and top are written together or not at all, matching FromJSON, which takes a size only
    // when both can be read.
    if (location.diameter > 0) {
      item["diameter"] = json_value::MakeDouble(location.diameter);
      item["top"] = json_value::MakeDouble(location.top);
    }
    locations.Append(item);
  }
  return object;
}

bool tvOpDrilling::FromJSON(const json_value& value) {
  ReadLengthMM(value, "tolerance", m_tolerance, true);
  ReadLengthMM(value, "plungerate", m_rate, true);
  ReadIdentityJSON(value);
  // Read into a local first, so m_rpm changes only when the value could be read.
  int32_t rpm = m_rpm;
  if (value.Find("rpm").GetInt(rpm, true)) m_rpm = rpm;
  value.Find("enabled").GetBool(m_enabled, true);
  // Assigned directly rather than through SetTool, which would overwrite the speed just read with
  // the tool's own. When no tool is read, the present one stays.
  if (std::shared_ptr<CTool> tool = ReadToolJSON(value)) m_tool = tool;
  value.Find("spotDrill").GetBool(m_spotDrill, true);
  const json_value& locations = value.Find("locations");
  // Without an array the present locations stay; an empty array clears them.
  if (locations.IsArray()) {
    m_locations.clear();
    for (int i = 0; i < locations.Size(); ++i) {
      const json_value& item = locations.At(i);
      DrillLocation location;
      // A location missing a coordinate is dropped rather than drilled at 0.
      if (item.Find("x").GetDouble(location.centre.x, true) &&
          item.Find("y").GetDouble(location.centre.y, true) &&
          item.Find("z").GetDouble(location.z, true)) {
        // The hole's size only with its top, else it is not known.
        if (!item.Find("diameter").GetDouble(location.diameter, true) ||
            !item.Find("top").GetDouble(location.top, true) || !(location.diameter > 0))
          location.diameter = 0;
        m_locations.push_back(location);
      }
    }
  }
  SetDirty();
  return true;
}

void tvOpDrilling::WarnWhereWiderThanHoles(const std::vector<DrillLocation>& drilled) {
  if (!m_tool) return;
  const double tolerance = m_tolerance.ToMM();
  // Holes of one size cut to one width are named together, in list order.
  struct Cut {
    double hole, width;
    std::vector<Point2d> places;
  };
  std::vector<Cut> cuts;
  std::map<std::pair<long long, long long>, size_t> byMicrons;  // (hole, width) -> index in cuts
  for (const DrillLocation& location : drilled) {
    // The negated test also turns away NaN, and the finite test keeps infinity from reaching
    // llround below.
    if (!(location.diameter > 0) || !std::isfinite(location.diameter)) continue;
    // The widest part of the tool that reaches below the hole's top.
    const double radius = m_tool->GetCuttingRadiusMM(location.top - location.z);
    // The excess is taken per side: with a tolerance of 0.01, a 6 mm hole and a radius of 4 give 4
    // - 3 = 1 and are reported, while a radius of 3.005 is passed over.
    if (!(radius - location.diameter / 2 > tolerance)) continue;
    const auto key = std::make_pair(std::llround(location.diameter * 1000), std::llround(2 * radius * 1000));
    // The size of cuts is the index a new entry will get, so the push must follow exactly when the
    // key was new; for a known key, emplace gives back the earlier index.
    const auto found = byMicrons.emplace(key, cuts.size());
    if (found.second) cuts.push_back(Cut{location.diameter, 2 * radius, {}});
    cuts[found.first->second].places.push_back(location.centre);
  }
  for (const Cut& c : cuts)
    Warn(OpWarning("The tool cuts {} wide in the {} holes at {}: {} past their walls.",
                   {OpWarning::Length(c.width), OpWarning::Length(c.hole), ListLocations(c.places),
                    OpWarning::Length((c.width - c.hole) / 2)}));
}

// Orders the points in place, greedily: each next one is the nearest still left, which need not
// give the shortest tour. Points at x = 0, 10, 1, 4 on one line become 0, 1, 4, 10. Returns false
// once the node is cancelled, with the points perhaps only partly ordered.
bool orderDrillLocations(std::vector<Point>& points, tv::progress* node) {
  const size_t n = points.size();
  if (n < 2) return !(node && node->IsCancelled());
  // The start moves to a later point only if that one is strictly lower in y and no further right:
  // from (2, 5), the point (1, 3) takes over but (3, 0) does not.
  size_t first = 0;
  for (size_t j = 1; j < n; ++j)
    if (points[first].x >= points[j].x && points[first].y > points[j].y) first = j;
  if (first != 0) std::swap(points[0], points[first]);
  // Points before k are settled: a swap further on never changes what lies
  // after them. A swap at l leaves nothing between k and l strictly nearer
  // than the new point at k, so the search goes on after l.
  for (size_t k = 1; k < n; ++k) {
    // Each search looks at the points left, fewer as it goes: the share of
    // the work done so far.
    if (node && k % 64 == 0) {
      // Halfway through the list left is 0.5, so 1 - 0.25 = 0.75 of the work is done.
      const double left = static_cast<double>(n - k) / static_cast<double>(n);
      if (!node->SetFraction(1.0 - left * left)) return false;
    }
    double d = distanceXY(points[k - 1], points[k]);
    for (size_t l = k + 1; l < n; ++l) {
      const double dl = distanceXY(points[k - 1], points[l]);
      // Strictly nearer, so of equally distant points the one already at k stays.
      if (dl < d) {
        std::swap(points[k], points[l]);
        d = dl;
      }
    }
  }
  // Asked once more, as the loop asks only at every 64th point and a short list never gets there.
  return !(node && node->IsCancelled());
}

bool tvOpDrilling::Calculate(std::shared_ptr<cam::DropCutterTarget>, std::shared_ptr<tv::cl_net>,
                             Box3, MachineRegion* region, Point origin,
                             std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  StartWarnings(origin);
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(1);
  // The locations taken, then put in order (the ordering's work grows with
  // the square of their number).
  const auto takeNode = progress->AddChild(translateMachineOpText(L"Offsetting Drill Locations"));
  const auto orderNode = progress->AddChild(translateMachineOpText(L"Offsetting Drill Locations"));
  tv::setProgressWeight(orderNode, 9);
  takeNode->Reset(static_cast<int>(m_locations.size()));

  // With no region, or one without boundaries, every location is taken.
  const bool restricted = region && region->HasBoundaries();
  std::vector<Point> points;
  points.reserve(m_locations.size());
  // Keeps the unshifted locations with their sizes and tops, which points lacks. The two lists
  // match by index only until points is reordered.
  std::vector<DrillLocation> drilled;
  for (const DrillLocation& location : m_locations) {
    const Point p(location.centre.x - origin.x, location.centre.y - origin.y,
                  location.z - origin.z);
    takeNode->Step();
    if (!restricted || region->Contains(p)) {
      points.push_back(p);
      drilled.push_back(location);
    }
  }
  WarnWhereWiderThanHoles(drilled);
  if (!orderDrillLocations(points, orderNode.get())) return AbandonCalculation();

  for (const Point& p : points) {
    // The rapid carries only the XY position and the drill move the depth. The retract has to
    // close each hole, since the next rapid crosses to another one.
    m_moves.push_back(std::make_shared<CXYRapidMove>(Pointf(Point(p.x, p.y, 0))));
    m_moves.push_back(std::make_shared<CDrillMove>(p.z));
    m_moves.push_back(std::make_shared<CRetractMove>());
  }
  progress->Finish();
  // A cancel that comes after the ordering still drops the finished moves, so a cancelled run
  // leaves none behind.
  if (progress->IsCancelled()) {
    m_moves.clear();
    return false;
  }
  return EndCalculation(progress);
}
