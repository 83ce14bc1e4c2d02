#include "camlib/OpPocket.h"

#include "camlib/OffsetPocket.h"
#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Polyline2d.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpPocket> g_registrar("pocket");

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

  OffsetPocket pocket(boundaries);
  pocket.progress = progress;
  pocket.toolRadius = m_tool->GetDiameterMM() / 2;
  pocket.stepover = m_stepover.ToMM();
  pocket.tolerance = GetTolerance().ToMM();
  if (!pocket.Calculate() || progress->IsCancelled()) return false;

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
