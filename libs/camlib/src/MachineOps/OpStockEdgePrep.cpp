#include "camlib/OpStockEdgePrep.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpStockEdgePrep> g_registrar("stockEdgePrep");
const char* const kName = "Stock Edge Prep";

// More loops than this round one box is a strip no stock preparation means.
constexpr double kMaxEdgeLoops = 100000;

// The cutter's centre at one corner of the box (0 the near one, then round),
// `inX` inside the faces across X and `inY` inside those across Y.
Point cornerPoint(const Box3& box, int corner, double inX, double inY) {
  const bool farX = corner == 1 || corner == 2, farY = corner >= 2;
  return Point(farX ? box.max.x - inX : box.min.x + inX, farY ? box.max.y - inY : box.min.y + inY, 0);
}

// A closed rectangle `inX` and `inY` inside the faces (negative: outside
// them), from the near corner round. With a spur, the cutter runs from each
// corner to `spurX`, `spurY` inside the faces and back.
void addLoop(CPolyline& path, const Box3& box, double inX, double inY, bool spur = false,
             double spurX = 0, double spurY = 0) {
  for (int corner = 0; corner < 4; ++corner) {
    const Point at = cornerPoint(box, corner, inX, inY);
    path.Add(at);
    if (spur) {
      path.Add(cornerPoint(box, corner, spurX, spurY));
      path.Add(at);
    }
  }
  path.Add(cornerPoint(box, 0, inX, inY));
}

// Whether loops stepping (dx, dy) inward leave nothing between their corners
// further than `reach` from both: a point inside the outer loop's corner is
// within reach of it unless it lies more than reach inside both its sides,
// and the farthest such point from the inner loop's corner is the one reach
// inside both.
bool cornersMeet(double dx, double dy, double reach) {
  if (dx <= reach || dy <= reach) return true;
  const double ex = dx - reach, ey = dy - reach;
  return ex * ex + ey * ey <= reach * reach * (1 + 1e-9);
}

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
  const CTool& tool = *m_params.tool;

  // What one loop brings to depth within the tolerance: the cutter's width
  // that far above its tip (all of it for a flat end). Neighbouring loops are
  // no further apart than that, nor than the stepover.
  const double reach = cutterRadiusAtHeightMM(tool, FloorTolerance());
  if (!(reach > 0))
    throw tv::Exception(fmt::format("{}: this cutter cannot cut a strip: it is not wider than 0 mm "
                                    "{} mm above its tip.",
                                    kName, FloorTolerance()));
  double spacing = 2 * reach;
  if (m_params.stepover > 0 && m_params.stepover < spacing) spacing = m_params.stepover;
  const bool tapered = tool.GetTaperAngle() > 0 && tool.GetTaperAngle() < 90;
  const double halfX = std::max(0.0, (box.max.x - box.min.x) / 2);
  const double halfY = std::max(0.0, (box.max.y - box.min.y) / 2);

  double top = 0, bottom = 0;
  PassRange(box, top, bottom);
  const double step = m_params.stepdown > 0 ? m_params.stepdown : 1.0;
  const std::vector<double> heights = equalPassHeights(kName, top, bottom, step);
  m_edgePath.Clear();
  for (double z : heights) {
    // The innermost loop: the widest part of the cutter in the stock (at the
    // top of the cut) runs at the margin, so the strip has its full width at
    // this depth and nothing inside the margin is cut. A margin beyond half the
    // box takes the whole box.
    const double depth = top - z;
    double widest = tool.GetDiameterMM() / 2;
    if (tapered)
      widest = tool.GetCuttingRadiusMM(depth);
    else if (depth > 0)
      widest = cutterRadiusAtHeightMM(tool, depth);
    const double innerX = std::min(m_params.xMargin - widest, halfX);
    const double innerY = std::min(m_params.yMargin - widest, halfY);
    // Loops step outward until the outermost brings the floor to depth out to
    // the box's sides.
    const double outerX = std::min(innerX, reach), outerY = std::min(innerY, reach);
    const double strip = std::max(innerX - outerX, innerY - outerY);
    const double gaps = std::ceil(strip / spacing - 1e-9);
    if (!(gaps < kMaxEdgeLoops))
      throw tv::Exception(fmt::format("{}: loops {} mm apart across a strip of {} mm need more "
                                      "than {} loops.",
                                      kName, spacing, strip, kMaxEdgeLoops));
    const int loops = 1 + std::max(0, static_cast<int>(gaps));
    // Outermost first, each loop joined to the next at its start corner.
    // Where ground at a corner lies beyond the cutter's reach of every loop, a
    // spur out from the loop's corners takes it: from the outermost loop to
    // the point on the line to the stock's corner the reach from that corner;
    // from an inner loop to the point the reach inside both sides of the loop
    // before it, which has all the ground between them within reach.
    CPolyline path;
    double lastX = 0, lastY = 0;
    for (int k = 0; k < loops; ++k) {
      const double f = loops > 1 ? static_cast<double>(k) / (loops - 1) : 1.0;
      const double x = outerX + (innerX - outerX) * f, y = outerY + (innerY - outerY) * f;
      bool spur = false;
      double spurX = 0, spurY = 0;
      if (k == 0) {
        const double fromCorner = std::hypot(x, y);
        if (x > 0 && y > 0 && fromCorner > reach) {
          spur = true;
          spurX = x * reach / fromCorner, spurY = y * reach / fromCorner;
        }
      } else if (!cornersMeet(x - lastX, y - lastY, reach)) {
        spur = true;
        spurX = lastX + reach, spurY = lastY + reach;
      }
      addLoop(path, box, x, y, spur, spurX, spurY);
      lastX = x, lastY = y;
    }
    m_edgePath.Clear();
    addLoop(m_edgePath, box, innerX, innerY);
    AppendPasses(path, {z});
  }
  if (progress) progress->Finish();
  return EndCalculation(progress);
}
