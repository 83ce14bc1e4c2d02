/*
 * Holds the settings, tool and picked outlines of a 2D contour operation and supplies the steps
 * for turning them into moves. The setters and JSON readers change that state and end up marking
 * the operation dirty. AppendPass adds passes to the shared move list, which WarnWhenNothingCut
 * then examines, so that check belongs after the passes are built. Restoring a saved operation
 * takes both readers, since the settings and the outlines are read separately.
 */
#include "camlib/ContourOp2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Box.h"

CContourOp2D::CContourOp2D(int rpm) : m_rpm(rpm), m_tool(makeDefaultTool102()) {}

// A null tool leaves the current tool and speed in place, though the operation is still marked
// dirty. A real one also brings its own speed, replacing an earlier SetRpm.
void CContourOp2D::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

void CContourOp2D::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void CContourOp2D::AddContour(const CContourRef& contour) {
  m_contours.push_back(contour);
  SetDirty();
}

void CContourOp2D::ClearContours() {
  m_contours.clear();
  SetDirty();
}

void CContourOp2D::SetStepdown(Dimension stepdown) {
  m_stepdown = stepdown;
  SetDirty();
}

void CContourOp2D::SetEntryAngle(double degrees) {
  m_entryAngle = degrees;
  SetDirty();
}

void CContourOp2D::WriteContourOpJSON(json_value& object) const {
  WriteCommonJSON(object);
  object["stepdown"] = json_value::MakeDouble(m_stepdown.ToMM());
  object["entryAngle"] = json_value::MakeDouble(m_entryAngle);
  json_value& contours = object["contours"];
  contours.SetArray();
  for (const CContourRef& contour : m_contours) contours.Append(contour.ToJSON());
}

void CContourOp2D::ReadContourOpJSON(const json_value& object) {
  ReadLengthMM(object, "tolerance", m_tolerance);
  ReadLengthMM(object, "feedrate", m_feedrate);
  ReadLengthMM(object, "plungerate", m_plungerate);
  ReadLengthMM(object, "stepdown", m_stepdown);
  int32_t rpm = m_rpm;
  if (object.Find("rpm").GetInt(rpm, true)) m_rpm = rpm;
  object.Find("enabled").GetBool(m_enabled, true);
  ReadIdentityJSON(object);
  object.Find("entryAngle").GetDouble(m_entryAngle, true);
  // Assigned directly, not through SetTool, which would overwrite the speed just read with the
  // tool's own.
  if (std::shared_ptr<CTool> tool = ReadToolJSON(object)) m_tool = tool;
  SetDirty();
}

// Replaces the list instead of adding to it: a missing or non-array entry leaves no contours.
void CContourOp2D::ReadContoursJSON(const json_value& object) {
  m_contours.clear();
  SetDirty();
  const json_value& contours = object.Find("contours");
  if (!contours.IsArray()) return;
  for (int i = 0; i < contours.Size(); ++i) {
    CContourRef contour;
    contour.FromJSON(contours.At(i));
    AddContour(contour);
  }
}

double CContourOp2D::StepdownForPasses(const char* operation) const {
  // Infinity stands for no limit, as no finite depth exceeds it; a stepdown that is set must pass
  // the positive length check.
  if (!m_stepdown.IsSet()) return std::numeric_limits<double>::infinity();
  const double mm = m_stepdown.ToMM();
  requirePositiveLength(operation, "stepdown", mm);
  return mm;
}

// The path needs at least one point. The retract comes last so that the next pass's rapid does not
// start at cutting depth.
void CContourOp2D::AppendPass(const CPolyline& path) {
  m_moves.push_back(std::make_shared<CXYRapidMove>(Pointf(path.First())));
  addPlungeMove(m_moves, path.First().z);
  m_moves.push_back(makeMultiLinearMove(path));
  m_moves.push_back(std::make_shared<CRetractMove>());
}

void CContourOp2D::WarnWhenNothingCut(double top, double outlineBottom) {
  // A pass less than the smallest tolerance below the top cuts nothing real.
  const double cutsBelow = top - GetMinimumTolerance();
  bool passes = false;
  for (const std::shared_ptr<CMove>& move : m_moves) {
    auto feed = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!feed || feed->GetPoints().Size() == 0) continue;
    // One pass that reaches deep enough settles it, so the warning needs every non-empty feed move
    // to stay shallow.
    if (feed->GetPoints().GetBounds().min.z < cutsBelow) return;
    passes = true;
  }
  if (!passes) return;
  // Outlines that lie deep enough themselves leave the depth limit as the cause; otherwise their
  // own height is.
  const char* why = outlineBottom < cutsBelow
                        ? "the setup's maximum depth ends at the top of the stock"
                        : "the picked outlines lie at the top of the stock or above it; pick the "
                          "outlines at the depth to cut (the bottom of the shape)";
  Warn(OpWarning(std::string("These toolpaths cut no material: every pass is at or above the top of the "
                             "stock (Z {}), because ") + why + ".",
                 {OpWarning::Coordinate(top)}));
}

// Gives one warning for all the parts, with one place each, moved by the shift before it is
// listed.
void CContourOp2D::WarnNarrowParts(const std::vector<std::vector<CPolyline2d>>& parts, const Point2d& shift,
                                   double radius) {
  if (parts.empty()) return;
  std::vector<Point2d> places;
  for (const std::vector<CPolyline2d>& part : parts) places.push_back(PointInside(part) + shift);
  Warn(OpWarning("The part near {} is narrower than the tool (cutting radius {}) and is not cut.",
                 {ListLocations(places), OpWarning::Length(radius)}));
}

// Scans horizontal rows and returns the middle of the widest inside span on the first row that has
// one. Without points it gives the origin, and without a usable row the box centre.
Point2d CContourOp2D::PointInside(const std::vector<CPolyline2d>& loops) {
  Box2d box;
  for (const CPolyline2d& loop : loops)
    for (const Point2d& p : loop.m_points) box.Extend(p);
  if (!box.IsValid()) return Point2d(0, 0);
  const double height = box.max.y - box.min.y;
  double bestWidth = 0;
  Point2d best = box.GetCenter();
  // Rows from the middle outwards; a row a little off the exact middle keeps
  // clear of vertices a symmetric drawing puts there.
  constexpr int kRows = 16;
  for (int k = 0; k < 2 * kRows && bestWidth == 0; ++k) {
    const int step = (k + 1) / 2;
    // The rows alternate about the middle: for a height of 33 the offsets run 0, 1, -1, 2, -2, up
    // to 16, so every row stays within the box.
    const double offset = (k % 2 ? 1 : -1) * step * height / (2 * kRows + 1);
    const double y = box.min.y + height * 0.5000123 + offset;
    std::vector<double> xs;
    for (const CPolyline2d& loop : loops) {
      const int n = loop.Size();
      for (int i = 0; i < n; ++i) {
        const Point2d& a = loop[i];
        const Point2d& b = loop[(i + 1) % n];
        // Counting an end level with the row as below it makes a shared vertex count once, and
        // skips horizontal edges, which would divide by zero.
        if ((a.y > y) != (b.y > y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings pair up as entry and exit, which leaves holes out: 0, 3, 6, 10 gives spans
    // 0 to 3 and 6 to 10, so x becomes 8.
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      if (xs[i + 1] - xs[i] > bestWidth) {
        bestWidth = xs[i + 1] - xs[i];
        best = Point2d((xs[i] + xs[i + 1]) / 2, y);
      }
    }
  }
  return best;
}
