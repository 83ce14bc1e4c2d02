#include "camlib/OpContour.h"

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpContour> g_registrar("contour");

}  // namespace

tvOpContour::tvOpContour() : CContourOp2D(5000) {}

std::shared_ptr<CMachineOp> tvOpContour::Create() { return std::make_shared<tvOpContour>(); }

bool tvOpContour::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Contour", "Contour", m_moves);
}

std::wstring tvOpContour::GetDisplayName() const { return translateMachineOpText(L"Contour"); }

std::shared_ptr<CMachineOp> tvOpContour::Clone() const { return CloneAs<tvOpContour>(); }

json_value tvOpContour::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteContourOpJSON(object);
  return object;
}

bool tvOpContour::FromJSON(const json_value& value) {
  ReadContourOpJSON(value);
  ReadContoursJSON(value);
  return true;
}

bool tvOpContour::Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(static_cast<int>(m_contours.size()),
                  translateMachineOpText(L"Offsetting Slot Locations"));
  if (!m_tool) return false;
  const double stepdown = StepdownForPasses("Contour");

  const double r = m_tool->GetDiameterMM() / 2;
  for (CContourRef& contour : m_contours) contour.Offset(r);

  const Point shift(-origin.x, -origin.y, -origin.z);
  std::vector<CPolylinef> loops;
  for (const CContourRef& contour : m_contours) {
    for (const CPolylinef& offset : contour.GetOffsetPath()) {
      CPolylinef loop = offset;
      loop.Translate(shift);
      loop.Simplify(0.004);
      progress->Step();
      loops.push_back(std::move(loop));
    }
    progress->Step();
  }

  const double top = box.max.z;
  for (const CPolylinef& loop : loops) {
    if (loop.Size() < 2) continue;
    const double bottom = loop.GetBounds().min.z;
    for (double z : equalPassHeights("Contour", top, bottom, stepdown)) {
      CPolylinef pass = loop;
      pass.LimitZMin(z);
      if (!(pass.First() == pass.Last())) pass.Add(pass.First());
      AppendPass(CPolyline(pass));
    }
  }
  progress->Finish();
  ClearDirty();
  return true;
}
