#include "camlib/StockOp2D.h"

#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"

void CStockOp2D::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    Params().tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

void CStockOp2D::SetTolerance(Dimension tolerance) {
  Params().tolerance = ClampTolerance(tolerance).ToMM();
  SetDirty();
}

void CStockOp2D::AddContour(const CContourRef& contour) {
  m_contours.push_back(contour);
  SetDirty();
}

void CStockOp2D::ClearContours() {
  m_contours.clear();
  SetDirty();
}

void CStockOp2D::SetStepdown(Dimension stepdown) {
  Params().stepdown = stepdown.ToMM();
  SetDirty();
}

void CStockOp2D::SetStepover(Dimension stepover) {
  Params().stepover = stepover.ToMM();
  SetDirty();
}

void CStockOp2D::SetMaxDepth(double maxDepth) {
  if (maxDepth == Params().maxDepth) return;
  Params().maxDepth = maxDepth;
  SetDirty();
}

void CStockOp2D::SetEntryAngle(double degrees) {
  Params().entryAngle = degrees;
  SetDirty();
}

bool CStockOp2D::ApplyAutomaticFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                     std::shared_ptr<CTool> tool) {
  if (!tool) return false;
  const FeedsAndSpeedsResult result = calculateToolFeeds(machine, material, tool, false);
  if (!result.IsValid()) return false;
  SetTool(tool);
  SetFeedrate(Dimension(1, result.feedrate));
  SetPlungerate(Dimension(1, result.plungerate));
  SetRpm(static_cast<int>(result.rpm));
  SetStepoverMM(result.stepover);
  SetStepdownMM(result.stepdown);
  return true;
}

bool CStockOp2D::ApplyAutomaticFeeds(const CMachineDefinition& machine, const CMaterial& material) {
  return ApplyAutomaticFeeds(machine, material, Params().tool);
}

void CStockOp2D::WriteStockOpJSON(json_value& object) const {
  const StockOpParams& p = Params();
  WriteCommonJSON(object);
  object["stepdown"] = json_value::MakeDouble(p.stepdown);
  object["stepover"] = json_value::MakeDouble(p.stepover);
  object["entryAngle"] = json_value::MakeDouble(p.entryAngle);
  object["maxDepth"] = json_value::MakeDouble(p.maxDepth);
  json_value& contours = object["contours"];
  contours.SetArray();
  for (const CContourRef& contour : m_contours) contours.Append(contour.ToJSON());
}

bool CStockOp2D::ReadMM(const json_value& object, const char* key, double& field) {
  Dimension d;
  if (!ReadLengthMM(object, key, d)) return false;
  field = d.ToMM();
  return true;
}

void CStockOp2D::ReadStockOpJSON(const json_value& object) {
  StockOpParams& p = Params();
  ReadMM(object, "tolerance", p.tolerance);
  ReadMM(object, "feedrate", p.feedrate);
  ReadMM(object, "plungerate", p.plungerate);
  ReadMM(object, "stepdown", p.stepdown);
  ReadMM(object, object.HasMember("stepover") ? "stepover" : "stepdown", p.stepover);
  ReadMM(object, "maxDepth", p.maxDepth);
  int32_t rpm = p.rpm;
  if (object.Find("rpm").GetInt(rpm, true)) p.rpm = rpm;
  ReadIdentityJSON(object);
  object.Find("enabled").GetBool(m_enabled, true);
  object.Find("entryAngle").GetDouble(p.entryAngle, true);
  if (std::shared_ptr<CTool> tool = ReadToolJSON(object)) p.tool = tool;
  const json_value& contours = object.Find("contours");
  if (contours.IsArray()) {
    for (int i = 0; i < contours.Size(); ++i) {
      CContourRef contour;
      contour.FromJSON(contours.At(i));
      AddContour(contour);
    }
  }
  SetDirty();
}

void CStockOp2D::PassRange(const Box3& box, double& top, double& bottom) const {
  top = box.max.z;
  bottom = top - Params().maxDepth;
  if (bottom < box.min.z) bottom = box.min.z;
}

void CStockOp2D::AppendPasses(const CPolyline& path, const std::vector<double>& heights) {
  for (double z : heights) {
    CPolyline pass = path;
    pass.SetZ(z);
    m_moves.push_back(std::make_shared<CXYRapidMove>(Pointf(pass.First())));
    m_moves.push_back(std::make_shared<CPlungeMove>(z));
    m_moves.push_back(std::make_shared<CMultiLinearMove>(pass));
    m_moves.push_back(std::make_shared<CRetractMove>());
  }
}
