#include "camlib/OpStockEdgePrep.h"

#include <cmath>

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpStockEdgePrep> g_registrar("stockEdgePrep");
const char* const kName = "Stock Edge Prep";

}  // namespace

tvOpStockEdgePrep::tvOpStockEdgePrep() { m_params.tool = makeDefaultTool102(); }

std::shared_ptr<CMachineOp> tvOpStockEdgePrep::Create() {
  return std::make_shared<tvOpStockEdgePrep>();
}

bool tvOpStockEdgePrep::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputWithHeader(output, progress, L"Stock Edge Prep", kName);
}

std::wstring tvOpStockEdgePrep::GetDisplayName() const {
  return translateMachineOpText(L"Stock Edge Prep");
}

std::shared_ptr<CMachineOp> tvOpStockEdgePrep::Clone() const {
  return CloneAs<tvOpStockEdgePrep>();
}

void tvOpStockEdgePrep::SetParameters(const StockEdgePrepParams& params) {
  m_params = params;
  SetDirty();
}

void tvOpStockEdgePrep::SetMargins(double x, double y) {
  m_params.xMargin = x;
  m_params.yMargin = y;
  SetDirty();
}

json_value tvOpStockEdgePrep::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteStockOpJSON(object);
  object["xMargin"] = json_value::MakeDouble(m_params.xMargin);
  object["yMargin"] = json_value::MakeDouble(m_params.yMargin);
  return object;
}

bool tvOpStockEdgePrep::FromJSON(const json_value& value) {
  ReadStockOpJSON(value);
  ReadMM(value, "xMargin", m_params.xMargin);
  ReadMM(value, "yMargin", m_params.yMargin);
  return true;
}

bool tvOpStockEdgePrep::Calculate(Box3 box, Point, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  if (!m_params.tool) return false;
  requirePositiveLength(kName, "maximum depth", m_params.maxDepth, true);
  requireFiniteLength(kName, "stepdown", m_params.stepdown);
  requireFiniteLength(kName, "X margin", m_params.xMargin);
  requireFiniteLength(kName, "Y margin", m_params.yMargin);

  double top = 0, bottom = 0;
  PassRange(box, top, bottom);
  // The inner edge of the cut is where the widest part of the cutter that
  // reaches the stock runs (a tapered cutter's radius at the top of the cut).
  const double r = m_params.tool->GetCuttingRadiusMM(top - bottom);
  const double dx = m_params.xMargin - r, dy = m_params.yMargin - r;
  const Point a(box.min.x + dx, box.min.y + dy, 0);
  const Point b(box.max.x - dx, box.max.y - dy, 0);
  m_edgePath.Clear();
  m_edgePath.Add(a.x, a.y, 0);
  m_edgePath.Add(b.x, a.y, 0);
  m_edgePath.Add(b.x, b.y, 0);
  m_edgePath.Add(a.x, b.y, 0);
  m_edgePath.Add(a.x, a.y, 0);

  const double step = m_params.stepdown > 0 ? m_params.stepdown : 1.0;
  AppendPasses(m_edgePath, equalPassHeights(kName, top, bottom, step));
  if (progress) progress->Finish();
  ClearDirty();
  return true;
}
