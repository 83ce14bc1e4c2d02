/*
 * Holds the settings, contours and moves that a 2D stock operation works from, along with the
 * cutter's radius at a given height. Setters store lengths in mm and mark the operation dirty.
 * Tool, feeds and steps can be filled in from a machine and material, or settings and contours
 * read from JSON. For the toolpath, PassRange bounds the depth, and AppendPasses repeats a path at
 * each height it is given.
 */
#include "camlib/StockOp2D.h"

#include <algorithm>
#include <cmath>

#include "camlib/FeedsAndSpeeds.h"
#include "camlib/Tool.h"

// Adds the flat's radius to the reach of the corner round at that height. A ball mill of 6 mm
// diameter has no flat and a corner of 3, so at height 1 the radius is sqrt(9 - 4), about 2.24 mm.
// Negative heights count as the tip.
double cutterRadiusAtHeightMM(const CTool& tool, double height) {
  const double r = tool.GetDiameterMM() / 2.0;
  if (!(r > 0.0)) return 0.0;
  const double corner =
      tool.IsBallMill() ? r : std::min(std::max(tool.GetCornerRadiusMM(), 0.0), r);
  const double flat = r - corner;
  const double h = std::max(0.0, height);
  // The round of the corner, centred `corner` above the tip at the flat's edge.
  const auto alongRound = [&](double up) {
    if (up >= corner) return r;
    const double d = corner - up;
    return flat + std::sqrt(std::max(0.0, corner * corner - d * d));
  };
  // In degrees; outside 0 to 90, both excluded, the cutter is treated as straight-sided.
  const double angle = tool.GetTaperAngle();
  if (!(angle > 0.0 && angle < 90.0)) return alongRound(h);
  // A tapered cutter: the flank leaves the round where it runs at the taper
  // angle from the axis, and widens at that angle up to the shaft.
  const double tangentHeight = corner * (1.0 - std::sin(angle * 3.141592653589793 / 180.0));
  // Up to the tangent height the round alone decides; with a corner of 3 and a taper of 30 degrees
  // the flank takes over above 1.5 mm.
  double radius = alongRound(h);
  if (h > tangentHeight) radius = taperBullRadiusAtHeight(corner, r, angle, h);
  const double shaft = tool.GetShaftDiameterMM() / 2.0;
  // The shaft limits the flank only when it is wider than the cutter's nominal radius.
  if (shaft > r) radius = std::min(radius, shaft);
  return radius;
}

// Also replaces the spindle speed with the tool's own. A null tool leaves the current tool and
// speed in place.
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
  // An unchanged depth returns early, so it doesn't mark the operation dirty.
  if (maxDepth == Params().maxDepth) return;
  Params().maxDepth = maxDepth;
  SetDirty();
}

void CStockOp2D::SetEntryAngle(double degrees) {
  Params().entryAngle = degrees;
  SetDirty();
}

// Changes nothing and returns false without a tool or a valid result.
bool CStockOp2D::ApplyAutomaticFeeds(const CMachineDefinition& machine, const CMaterial& material,
                                     std::shared_ptr<CTool> tool) {
  if (!tool) return false;
  const FeedsAndSpeedsResult result = calculateToolFeeds(machine, material, tool, false);
  if (!result.IsValid()) return false;
  // Must come before SetRpm below, since SetTool would overwrite the calculated speed with the
  // tool's.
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

// Leaves the field as it was when the key can't be read, so current values serve as defaults.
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
  // Without a stepover key, the stepdown's value is used for both.
  ReadMM(object, object.HasMember("stepover") ? "stepover" : "stepdown", p.stepover);
  ReadMM(object, "maxDepth", p.maxDepth);
  int32_t rpm = p.rpm;
  if (object.Find("rpm").GetInt(rpm, true)) p.rpm = rpm;
  ReadIdentityJSON(object);
  object.Find("enabled").GetBool(m_enabled, true);
  object.Find("entryAngle").GetDouble(p.entryAngle, true);
  // Assigned directly rather than through SetTool, which would replace the rpm just read.
  if (std::shared_ptr<CTool> tool = ReadToolJSON(object)) p.tool = tool;
  const json_value& contours = object.Find("contours");
  if (contours.IsArray()) {
    for (int i = 0; i < contours.Size(); ++i) {
      CContourRef contour;
      contour.FromJSON(contours.At(i));
      // Contours are appended to those already held; nothing clears them first.
      AddContour(contour);
    }
  }
  SetDirty();
}

double CStockOp2D::FloorTolerance() const {
  const double minimum = GetMinimumTolerance();
  const double t = Params().tolerance;
  // Also falls back to the minimum when the tolerance is not a number.
  return t > minimum ? t : minimum;
}

void CStockOp2D::PassRange(const Box3& box, double& top, double& bottom) const {
  top = box.max.z;
  bottom = top - Params().maxDepth;
  // The box floor wins over a larger maximum depth: from 0 down to -5, a maximum of 8 stops at -5
  // and one of 3 at -3.
  if (bottom < box.min.z) bottom = box.min.z;
}

// Each height gets a flattened copy of the path and a full cycle of rapid, plunge, cut and
// retract, so every pass starts again from the path's first point.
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
