#include "camlib/OpPocket.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "camlib/OffsetPocket.h"
#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpPocket> g_registrar("pocket");

// The middles of the separate areas of the pocket (walls and islands taken by
// the even-odd rule) that hold no pocketing path: areas the tool does not fit.
std::vector<Point2d> uncutAreas(const std::vector<CPolyline2d>& boundaries,
                                const std::vector<std::vector<CPolyline2d>>& results) {
  clipper_poly2 area;
  for (const CPolyline2d& b : boundaries)
    if (b.Size() >= 3) area.paths.push_back(polyline2dToPath(b));
  area.Simplify();
  std::vector<CPolyline2d> outers;
  std::vector<double> sizes;
  for (int i = 0; i < static_cast<int>(area.Size()); ++i) {
    CPolyline2d loop;
    bool hole = false;
    if (!area.GetPolyline2d(i, loop, hole) || hole) continue;
    outers.push_back(loop);
    sizes.push_back(std::fabs(area.GetArea(i)));
  }
  std::vector<bool> cut(outers.size(), false);
  for (const std::vector<CPolyline2d>& entry : results) {
    for (const CPolyline2d& path : entry) {
      if (path.Size() == 0) continue;
      // A path lies in the smallest outline round it.
      int owner = -1;
      for (size_t k = 0; k < outers.size(); ++k)
        if (outers[k].WindingNumber(path.GetFirst()) != 0 &&
            (owner < 0 || sizes[k] < sizes[static_cast<size_t>(owner)]))
          owner = static_cast<int>(k);
      if (owner >= 0) cut[static_cast<size_t>(owner)] = true;
    }
  }
  std::vector<Point2d> uncut;
  for (size_t k = 0; k < outers.size(); ++k)
    if (!cut[k]) uncut.push_back(outers[k].GetBounds2d().GetCenter());
  return uncut;
}

}  // namespace

tvOpPocket::tvOpPocket() : CContourOp2D(1000) {}

std::shared_ptr<CMachineOp> tvOpPocket::Create() { return std::make_shared<tvOpPocket>(); }

bool tvOpPocket::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  // Stored programs carry the lower-case header.
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Pocket", "pocket", m_moves);
}

std::wstring tvOpPocket::GetDisplayName() const { return translateMachineOpText(L"Pocket"); }

std::shared_ptr<CMachineOp> tvOpPocket::Clone() const { return CloneAs<tvOpPocket>(); }

void tvOpPocket::SetStepover(Dimension stepover) {
  m_stepover = stepover;
  SetDirty();
}

json_value tvOpPocket::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteContourOpJSON(object);
  object["stepover"] = json_value::MakeDouble(m_stepover.ToMM());
  return object;
}

bool tvOpPocket::FromJSON(const json_value& value) {
  ReadContourOpJSON(value);
  // Older files hold the stepover under "stepdown" and no "stepover".
  ReadLengthMM(value, value.HasMember("stepover") ? "stepover" : "stepdown", m_stepover);
  ReadContoursJSON(value);
  return true;
}

bool tvOpPocket::Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  m_warnings.clear();
  if (!progress) progress = std::make_shared<tv::progress>();
  if (!m_tool) return false;
  const double stepdown = StepdownForPasses("Pocket");
  requirePositiveLength("Pocket", "stepover", m_stepover.ToMM());

  const double top = box.max.z;
  double bottom = top;
  const Point shift(-origin.x, -origin.y, -origin.z);
  std::vector<CPolyline2d> boundaries;
  for (const CContourRef& contour : m_contours) {
    CPolylinef path = contour.GetPath();
    path.Translate(shift);
    path.Simplify(0.004);
    for (const Pointf& p : path.m_points)
      if (p.z < bottom) bottom = p.z;
    boundaries.emplace_back(CPolyline(path));
  }
  if (box.min.z > bottom) bottom = box.min.z;

  // The walls are kept clear of the widest part of the cutter that reaches the
  // material (a tapered cutter's radius at the top of the cut).
  const double radius = m_tool->GetCuttingRadiusMM(top - bottom);
  OffsetPocket pocket(boundaries);
  pocket.progress = progress;
  pocket.toolRadius = radius;
  pocket.stepover = m_stepover.ToMM();
  pocket.tolerance = GetTolerance().ToMM();
  if (!pocket.Calculate() || progress->IsCancelled()) return false;

  std::vector<Point2d> uncut = uncutAreas(boundaries, pocket.results);
  if (!uncut.empty()) {
    for (Point2d& p : uncut) p = Point2d(p.x - shift.x, p.y - shift.y);
    Warn(fmt::format("Pocket: the area near {} is too small for the tool (cutting radius {:.3f} mm) "
                     "and is not cut.",
                     ListLocations(uncut), radius));
  }

  const std::vector<double> heights = equalPassHeights("Pocket", top, bottom, stepdown);
  for (const std::vector<CPolyline2d>& entry : pocket.results) {
    for (const CPolyline2d& piece : entry) {
      const CPolyline path(piece);
      if (path.Size() < 2) continue;
      for (double z : heights) {
        CPolyline pass = path;
        pass.SetZ(z);
        AppendPass(pass);
      }
    }
  }
  progress->Finish();
  ClearDirty();
  return true;
}
