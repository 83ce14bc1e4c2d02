#include "camlib/OpFace.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpFace> g_registrar("face");

// More rows than this over one box is a stepover no facing means.
constexpr double kMaxFacingRows = 1000000;

// The facing path over the box: rows along X from one end of the box to the
// other, joined along the ends into one zig-zag. The first and last rows lie
// `edge` inside the box's sides in Y (a box narrower than that gets one row in
// its middle) and the others are spread evenly between them, no further apart
// than the stepover.
CPolyline facingZigZag(const Box3& box, double stepover, double edge) {
  std::vector<double> rows;
  const double span = (box.max.y - box.min.y) - 2 * edge;
  if (!(span > 0)) {
    rows.push_back((box.min.y + box.max.y) / 2);
  } else {
    const double count = std::ceil(span / stepover - 1e-9);
    if (!(count <= kMaxFacingRows))
      throw tv::Exception(fmt::format("Face: rows {} mm apart over a width of {} mm need more "
                                      "than {} passes.",
                                      stepover, box.max.y - box.min.y, kMaxFacingRows));
    const int n = std::max(1, static_cast<int>(count));
    for (int k = 0; k <= n; ++k) rows.push_back(box.min.y + edge + span * k / n);
  }
  CPolyline path;
  for (size_t k = 0; k < rows.size(); ++k) {
    const bool forward = k % 2 == 0;
    path.Add(forward ? box.min.x : box.max.x, rows[k], 0);
    path.Add(forward ? box.max.x : box.min.x, rows[k], 0);
  }
  return path;
}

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
  // The zig-zag, then its passes at every depth: each pass copies the whole
  // zig-zag, so a fine stepover over a deep box takes a while; the bar moves
  // and a cancel is heard pass by pass.
  progress->Split(2);
  if (!m_params.tool) return false;
  requirePositiveLength("Face", "stepover", m_params.stepover);
  requirePositiveLength("Face", "stepdown", m_params.stepdown);
  requirePositiveLength("Face", "maximum depth", m_params.maxDepth, true);

  if (progress->IsCancelled()) {
    Invalidate();
    m_paths.clear();
    return false;
  }
  // What a row brings to depth within the tolerance is the cutter's width that
  // far above its tip: all of it for a flat end, less for a ball, a bull nose's
  // corner or a taper. Rows are no further apart than that width, so the
  // ridges between them stay within the tolerance, and the rows at the sides
  // in Y keep within that half-width less the tolerance of them; every row
  // runs out to the ends in X.
  const double floorTolerance = FloorTolerance();
  const double reach = cutterRadiusAtHeightMM(*m_params.tool, floorTolerance);
  if (!(reach > 0))
    throw tv::Exception(fmt::format("Face: this cutter cannot face: it is not wider than 0 mm "
                                    "{} mm above its tip.",
                                    floorTolerance));
  const double tolerance = std::isfinite(m_params.tolerance) ? m_params.tolerance : 0.0;
  const double edge = std::max(0.0, reach - std::max(0.0, tolerance));
  const double spacing = std::min(m_params.stepover, 2 * reach);
  m_paths.clear();
  m_paths.push_back(facingZigZag(box, spacing, edge));

  double top = 0, bottom = 0;
  PassRange(box, top, bottom);
  const std::vector<double> heights = equalPassHeights("Face", top, bottom, m_params.stepdown);
  // The passes weigh as many zig-zags as there are depths.
  const auto passesNode = progress->Child(1);
  tv::setProgressWeight(passesNode, static_cast<double>(heights.size()));
  progress->Child(0)->MarkComplete();
  passesNode->Reset(static_cast<int>(heights.size() * m_paths.size()));
  for (const CPolyline& path : m_paths) {
    for (double z : heights) {
      if (path.Size() >= 2) AppendPasses(path, {z});
      if (!passesNode->Step()) {
        m_paths.clear();
        return AbandonCalculation();
      }
    }
  }
  progress->Finish();
  return EndCalculation(progress);
}
