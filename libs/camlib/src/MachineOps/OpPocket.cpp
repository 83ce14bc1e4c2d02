#include "camlib/OpPocket.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "camlib/OffsetPocket.h"
#include "camlib/PassDepths.h"
#include "camlib/Tool.h"
#include "tv/Box.h"
#include "tv/BoxGrid.h"
#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpPocket> g_registrar("pocket");

// How far the walls are thinned before the pocketing, as a share of the
// tolerance (the pocketing keeps to the rest).
constexpr double kWallThinning = 0.1;

// A place inside each of the separate areas of the pocket (walls and islands
// taken by the even-odd rule) that hold no pocketing path: areas the tool does
// not fit. The place lies in the area itself, not in an island it wraps round.
std::vector<Point2d> uncutAreas(const std::vector<CPolyline2d>& boundaries,
                                const std::vector<std::vector<CPolyline2d>>& results) {
  std::vector<CPolyline2d> outers, holes;
  std::vector<double> sizes;
  if (contoursPlainlyApartOrNested(boundaries)) {
    // Outlines inside an even number of others bound areas, the rest islands.
    std::vector<Box2d> boxes;
    boxes.reserve(boundaries.size());
    for (const CPolyline2d& b : boundaries) boxes.push_back(b.GetBounds2d());
    const BoxGrid grid(boxes);
    for (size_t i = 0; i < boundaries.size(); ++i) {
      int depth = 0;
      grid.ForEachHolding(boundaries[i].GetFirst(), [&](size_t j) {
        if (j != i && boundaries[j].WindingNumber(boundaries[i].GetFirst()) != 0) ++depth;
      });
      CPolyline2d loop = boundaries[i];
      loop.Close();
      if (depth % 2) {
        holes.push_back(std::move(loop));
        continue;
      }
      sizes.push_back(std::fabs(clipper_poly2(loop).TotalArea()));
      outers.push_back(std::move(loop));
    }
  } else {
    clipper_poly2 loops;
    for (const CPolyline2d& b : boundaries)
      if (b.Size() >= 3) loops.paths.push_back(polyline2dToPath(b));
    // The even-odd area as outer paths and holes. (A strictly simple result
    // is not needed here, and making one takes time growing with the square of
    // a long, jagged wall's points.)
    const clipper_poly2 area = clipper_poly2().Xor(loops);
    for (int i = 0; i < static_cast<int>(area.Size()); ++i) {
      CPolyline2d loop;
      bool hole = false;
      if (!area.GetPolyline2d(i, loop, hole)) continue;
      if (hole) {
        holes.push_back(loop);
        continue;
      }
      outers.push_back(loop);
      sizes.push_back(std::fabs(area.GetArea(i)));
    }
  }
  // The smallest outline round a point, -1 for none.
  std::vector<Box2d> outerBoxes;
  outerBoxes.reserve(outers.size());
  for (const CPolyline2d& o : outers) outerBoxes.push_back(o.GetBounds2d());
  const BoxGrid outerGrid(outerBoxes);
  auto owner = [&](const Point2d& p) {
    int found = -1;
    outerGrid.ForEachHolding(p, [&](size_t k) {
      if (outers[k].WindingNumber(p) != 0 && (found < 0 || sizes[k] < sizes[static_cast<size_t>(found)] ||
                                              (sizes[k] == sizes[static_cast<size_t>(found)] && static_cast<int>(k) < found)))
        found = static_cast<int>(k);
    });
    return found;
  };
  std::vector<bool> cut(outers.size(), false);
  for (const std::vector<CPolyline2d>& entry : results) {
    for (const CPolyline2d& path : entry) {
      if (path.Size() == 0) continue;
      // A path lies in the smallest outline round it.
      const int k = owner(path.GetFirst());
      if (k >= 0) cut[static_cast<size_t>(k)] = true;
    }
  }
  // The area of an outline is the outline less the islands whose smallest
  // outline it is.
  std::vector<std::vector<size_t>> islands(outers.size());
  if (std::find(cut.begin(), cut.end(), false) != cut.end())
    for (size_t h = 0; h < holes.size(); ++h) {
      if (holes[h].Size() == 0) continue;
      const int k = owner(holes[h].GetFirst());
      if (k >= 0 && !cut[static_cast<size_t>(k)]) islands[static_cast<size_t>(k)].push_back(h);
    }
  std::vector<Point2d> uncut;
  for (size_t k = 0; k < outers.size(); ++k) {
    if (cut[k]) continue;
    std::vector<CPolyline2d> loops{outers[k]};
    for (size_t h : islands[k]) loops.push_back(holes[h]);
    uncut.push_back(CContourOp2D::PointInside(loops));
  }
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
  StartWarnings(origin);
  if (!progress) progress = std::make_shared<tv::progress>();
  if (!m_tool) return false;
  const double stepdown = StepdownForPasses("Pocket");
  requirePositiveLength("Pocket", "stepover", m_stepover.ToMM());

  const double top = box.max.z;
  double bottom = top;
  const Point shift(-origin.x, -origin.y, -origin.z);
  std::vector<CPolyline2d> boundaries;
  for (const CContourRef& contour : m_contours) {
    // Asked at every outline: a plate's thousands of holes take a while.
    if (progress->IsCancelled()) return AbandonCalculation();
    CPolylinef path = contour.GetPath();
    path.Translate(shift);
    // Balanced splits from the start: the walls are the drawing's, and a
    // long one of many equal features (a comb) would otherwise be peeled one
    // feature at a time up to the classic splits' allowance.
    path.Simplify(kWallThinning * GetTolerance().ToMM(), 0);
    for (const Pointf& p : path.m_points)
      if (p.z < bottom) bottom = p.z;
    boundaries.emplace_back(CPolyline(path));
  }
  const double outlineBottom = bottom;
  if (box.min.z > bottom) bottom = box.min.z;

  // The walls are kept clear of the widest part of the cutter that reaches the
  // material (a tapered cutter's radius at the top of the cut).
  const double radius = m_tool->GetCuttingRadiusMM(top - bottom);
  OffsetPocket pocket(boundaries);
  pocket.progress = progress;
  pocket.toolRadius = radius;
  pocket.stepover = m_stepover.ToMM();
  pocket.tolerance = GetTolerance().ToMM();
  if (!pocket.Calculate() || progress->IsCancelled()) return AbandonCalculation();

  std::vector<Point2d> uncut = uncutAreas(boundaries, pocket.results);
  if (!uncut.empty()) {
    for (Point2d& p : uncut) p = Point2d(p.x - shift.x, p.y - shift.y);
    Warn(OpWarning("The area near {} is too small for the tool (cutting radius {}) and is not cut.",
                   {ListLocations(uncut), OpWarning::Length(radius)}));
  }

  WarnNarrowParts(pocket.narrowParts, Point2d(-shift.x, -shift.y), radius);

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
  WarnWhenNothingCut(top, outlineBottom);
  progress->Finish();
  return EndCalculation(progress);
}
