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

// The closed rectangle of the cutter's centre `inX` inside the box's faces
// across X and `inY` inside those across Y (negative: outside them), from the
// near corner round.
CPolyline edgeLoop(const Box3& box, double inX, double inY) {
  const Point a(box.min.x + inX, box.min.y + inY, 0);
  const Point b(box.max.x - inX, box.max.y - inY, 0);
  CPolyline loop;
  loop.Add(a.x, a.y, 0);
  loop.Add(b.x, a.y, 0);
  loop.Add(b.x, b.y, 0);
  loop.Add(a.x, b.y, 0);
  loop.Add(a.x, a.y, 0);
  return loop;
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

// The gaps between loops spread evenly across strips `stripX` and `stripY`
// wide: no step wider than `spacing` on either axis, and the corners meet.
// Steps no wider than the reach always meet, so the corners at most double
// the count.
double loopGaps(double stripX, double stripY, double spacing, double reach) {
  double gaps = std::ceil(std::max(stripX, stripY) / spacing - 1e-9);
  while (gaps > 0 && gaps < kMaxEdgeLoops && !cornersMeet(stripX / gaps, stripY / gaps, reach))
    gaps += 1;
  return gaps;
}

struct OuterLoop {
  double x = 0, y = 0;  // inside the faces across X and Y
  double gaps = 0;      // between it and the innermost loop
};

// The outermost loop runs no more than `reach` inside any face, with its
// corner within reach of the stock's corner, so that the cutter takes the
// corners as well as the sides. Of the places on that quarter circle, the one
// that needs fewest loops is kept, and of those the one furthest in.
OuterLoop outermostLoop(double innerX, double innerY, double spacing, double reach) {
  constexpr int kTries = 32;
  OuterLoop best;
  bool found = false;
  const auto consider = [&](double x, double y) {
    const double px = std::max(0.0, x), py = std::max(0.0, y);
    if (px * px + py * py > reach * reach) return;
    OuterLoop c{x, y, loopGaps(innerX - x, innerY - y, spacing, reach)};
    if (!found || c.gaps < best.gaps || (c.gaps == best.gaps && c.x + c.y > best.x + best.y))
      best = c;
    found = true;
  };
  consider(std::min(innerX, reach), std::min(innerY, reach));
  for (int i = 0; i <= kTries; ++i) {
    const double a = 1.5707963267948966 * i / kTries;
    consider(std::min(innerX, reach * std::cos(a)), std::min(innerY, reach * std::sin(a)));
  }
  return best;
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
    // the box's sides and corners.
    const OuterLoop outer = outermostLoop(innerX, innerY, spacing, reach);
    const double outerX = outer.x, outerY = outer.y, gaps = outer.gaps;
    const double strip = std::max(innerX - outerX, innerY - outerY);
    if (!(gaps < kMaxEdgeLoops))
      throw tv::Exception(fmt::format("{}: loops {} mm apart across a strip of {} mm need more "
                                      "than {} loops.",
                                      kName, spacing, strip, kMaxEdgeLoops));
    const int loops = 1 + std::max(0, static_cast<int>(gaps));
    // Outermost first, each loop joined to the next at its start corner.
    CPolyline path;
    for (int k = 0; k < loops; ++k) {
      const double f = loops > 1 ? static_cast<double>(k) / (loops - 1) : 1.0;
      const CPolyline loop =
          edgeLoop(box, outerX + (innerX - outerX) * f, outerY + (innerY - outerY) * f);
      for (const Point& p : loop.m_points) path.Add(p);
      if (k == loops - 1) m_edgePath = loop;
    }
    AppendPasses(path, {z});
  }
  if (progress) progress->Finish();
  ClearDirty();
  return true;
}
