/*
 * Plays a program's moves into a cutting simulation, so that the stock left over can be drawn. The
 * constructor sizes a square grid over the stock box, SetTool converts the cutter to the
 * simulation's units, and the straight moves all end in MoveTo, which cuts from the last position
 * to the target. Rapids therefore remove material just as feeds do. Until a tool is set, moves
 * change the position but cut nothing.
 */
#include "tolvane/CutsimOutput.h"

#include <cmath>
#include <string>

#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/dimension.h"

namespace {

// Cells a side of the largest grid, and the finest cell wanted (millimetres).
constexpr int32_t kMaxCells = 2048;
constexpr double kSmallestCellMM = 0.049;

bool isFinite(const Point& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

CCutsimOutput::CCutsimOutput(const Point& stockMin, const Point& stockMax, int32_t units)
    : m_current(0, 0, stockMax.z), m_units(units) {
  const double dx = stockMax.x - stockMin.x, dy = stockMax.y - stockMin.y;
  // One side may be zero but not both, since the longer side sets the cell size and a zero cell
  // could not be divided by.
  if (!isFinite(stockMin) || !isFinite(stockMax) || dx < 0 || dy < 0 || !(dx > 0 || dy > 0))
    throw tv::Exception("The stock box cannot be simulated: it is empty, inverted or not a number");

  // Twice the stock's height above its top: stock from -10 to 0 gives 20.
  m_retractHeight = stockMax.z + 2 * (stockMax.z - stockMin.z);

  int32_t n = kMaxCells;
  // The longer side is spread over the cells, which are then doubled up to three times until they
  // exceed the limit. A 100 mm side starts at 0.0488, so it ends with 1024 cells of 0.0977; a 10
  // mm side stops at 256 cells of 0.039.
  double cell = std::max(dx, dy) / n;
  const double smallest = units == 1 ? kSmallestCellMM : kSmallestCellMM / 25.4;
  // Coarser cells for small stock, but never fewer than 256 a side.
  for (int i = 0; i < 3 && !(cell > smallest); ++i) {
    n /= 2;
    cell *= 2;
  }
  m_sim.Init(n, n, cell, stockMax.z, stockMin.z, Point(stockMin.x, stockMin.y, 0));

  // The grid is square; the stock need not be. Cut away what lies beyond it.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t k = 0; k < n; ++k)
      if (k > dx / cell || j > dy / cell) m_sim.CutCell(k, j, -1);
}

bool CCutsimOutput::Render(std::vector<tri>& out) {
  m_sim.Render(out, true);
  return true;
}

void CCutsimOutput::MoveTo(const Point& target) {
  // Without a known position there is no segment to cut, so the target only becomes the start of
  // the next move.
  if (!m_noPosition) m_sim.CutSegment(m_current, target, -1);
  m_current = target;
  m_noPosition = false;
}

void CCutsimOutput::Retract() { MoveTo(Point(m_current.x, m_current.y, m_retractHeight)); }
void CCutsimOutput::Plunge(double z) { MoveTo(Point(m_current.x, m_current.y, z)); }
void CCutsimOutput::RapidZ(double z) { MoveTo(Point(m_current.x, m_current.y, z)); }
void CCutsimOutput::Rapid(const Point& p) { MoveTo(p); }
void CCutsimOutput::XYRapid(const Point& p) { MoveTo(Point(p.x, p.y, m_current.z)); }
void CCutsimOutput::LinearTo(const Point& p) { MoveTo(p); }

void CCutsimOutput::ArcXY(const Point& centre, const Point& start, const Point& end,
                          bool counterClockwise) {
  ArcToLines(centre, start, end, counterClockwise, 0.001);
}

void CCutsimOutput::RotaryMove(double /*angle*/) {
  const int steps = 100;
  RigidTransform step;
  step.SetRotation(Point(1, 0, 0), 2 * 3.141592653589793 / steps);
  Point q = m_current;
  for (int i = 0; i < steps; ++i) {
    // Each step turns the previous point by 3.6 degrees about the X axis, so the path is cut as
    // short chords.
    const Point next = step.Apply(q);
    if (!m_noPosition) m_sim.CutSegment(q, next, -1);
    q = next;
  }
  m_noPosition = false;
  m_current = q;
}

bool CCutsimOutput::SetTool(std::shared_ptr<CTool> tool) {
  if (!tool) return false;
  const int u = tool->GetUnits();
  const bool mm = m_units == 1;
  const double radius = Dimension(u, tool->GetDiameter()).ValueIn(mm) / 2;
  const double shaftRadius = Dimension(u, tool->GetShaftDiameter()).ValueIn(mm) / 2;
  const double corner = Dimension(u, tool->GetCornerRadius()).ValueIn(mm);
  const double flute = Dimension(u, tool->GetFluteLength()).ValueIn(mm);
  const double taper = tool->GetTaperAngle();

  CCutsim::tool_t cutter;
  if (tool->IsBallMill()) cutter = makeBallTool(radius, flute);
  else if (tool->IsEndMill()) cutter = makeEndTool(radius, flute);
  else cutter = makeBullTool(radius, corner, flute);
  // SetTaper works from the radius and corner radius, so it must follow the choice of cutter
  // above.
  if (taper > 0) cutter.SetTaper(taper, shaftRadius);
  m_sim.SetTool(cutter);
  return true;
}
