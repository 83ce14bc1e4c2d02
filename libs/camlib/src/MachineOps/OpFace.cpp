#include "camlib/OpFace.h"

#include "camlib/PassDepths.h"
#include "camlib/RegionPocket.h"
#include "camlib/Tool.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpFace> g_registrar("face");

}  // namespace

tvOpFace::tvOpFace() { m_params.tool = makeDefaultTool102(); }

std::shared_ptr<CMachineOp> tvOpFace::Create() { return std::make_shared<tvOpFace>(); }

bool tvOpFace::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputWithHeader(output, progress, L"Facing", "Facing");
}

std::wstring tvOpFace::GetDisplayName() const { return translateMachineOpText(L"Face"); }

std::shared_ptr<CMachineOp> tvOpFace::Clone() const { return CloneAs<tvOpFace>(); }

void tvOpFace::SetParameters(const FaceParams& params) {
  m_params = params;
  SetDirty();
}

json_value tvOpFace::ToJSON() const {
  json_value object = json_value::MakeObject();
  WriteStockOpJSON(object);
  object["extraDistance"] = json_value::MakeDouble(m_params.extraDistance);
  return object;
}

bool tvOpFace::FromJSON(const json_value& value) {
  ReadStockOpJSON(value);
  ReadMM(value, "extraDistance", m_params.extraDistance);
  return true;
}

bool tvOpFace::Calculate(Box3 box, Point, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Split(1);
  if (!m_params.tool) return false;
  requirePositiveLength("Face", "stepover", m_params.stepover);
  requirePositiveLength("Face", "stepdown", m_params.stepdown);
  requirePositiveLength("Face", "maximum depth", m_params.maxDepth, true);

  CPolyline boundary;
  boundary.Add(box.min.x, box.min.y, 0);
  boundary.Add(box.max.x, box.min.y, 0);
  boundary.Add(box.max.x, box.max.y, 0);
  boundary.Add(box.min.x, box.max.y, 0);
  RegionPocket driver({boundary});
  driver.stepover = m_params.stepover;
  driver.progress = progress->Child(0);
  if (!driver.Calculate()) {
    Invalidate();
    m_paths.clear();
    return false;
  }
  m_paths = std::move(driver.paths);

  double top = 0, bottom = 0;
  PassRange(box, top, bottom);
  const std::vector<double> heights = equalPassHeights("Face", top, bottom, m_params.stepdown);
  for (const CPolyline& path : m_paths)
    if (path.Size() >= 2) AppendPasses(path, heights);
  progress->Finish();
  ClearDirty();
  return true;
}
