#include "camlib/ContourOp2D.h"

#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"

CContourOp2D::CContourOp2D(int rpm) : m_rpm(rpm), m_tool(makeDefaultTool102()) {}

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
  if (std::shared_ptr<CTool> tool = ReadToolJSON(object)) m_tool = tool;
  SetDirty();
}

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
  if (!m_stepdown.IsSet()) return std::numeric_limits<double>::infinity();
  const double mm = m_stepdown.ToMM();
  requirePositiveLength(operation, "stepdown", mm);
  return mm;
}

void CContourOp2D::AppendPass(const CPolyline& path) {
  m_moves.push_back(std::make_shared<CXYRapidMove>(Pointf(path.First())));
  addPlungeMove(m_moves, path.First().z);
  m_moves.push_back(makeMultiLinearMove(path));
  m_moves.push_back(std::make_shared<CRetractMove>());
}

std::string CContourOp2D::ListLocations(const std::vector<Point2d>& points) {
  constexpr size_t kNamed = 5;
  std::string text;
  for (size_t i = 0; i < points.size() && i < kNamed; ++i)
    text += fmt::format("{}({:.3f}, {:.3f})", i ? ", " : "", points[i].x, points[i].y);
  if (points.size() > kNamed) text += fmt::format(" and {} more", points.size() - kNamed);
  return text;
}

void CContourOp2D::Warn(const std::string& text) {
  spdlog::warn("{}", text);
  m_warnings.push_back(text);
}
