#include "camlib/tvOpRough.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "camlib/FlutesFirstTarget.h"
#include "camlib/ModelClearance.h"
#include "camlib/OffsetPocket.h"
#include "camlib/ParallelPocket.h"
#include "camlib/PocketSort.h"
#include "camlib/RampEntry.h"
#include "camlib/StockHeightMap.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/clPoint.h"
#include "tv/Exception.h"
#include "tv/Polyline2d.h"
#include "tv/areamodel.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/progresslisten.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpRough> g_registrar("parallelrough");

// More levels than this means a stepdown no machine could run.
constexpr double kMaxLevels = 100000;

// A stepover, stepdown or tolerance must be a positive number.
void requirePositive(double value, const char* what) {
  if (!(value > 0) || !std::isfinite(value))
    throw tv::Exception(fmt::format("Parallel roughing: the {} ({}) must be a positive number.",
                                    what, value));
}

double dropHeight(const cam::DropCutterTarget& target, const drop_cutter& cutter, double x,
                  double y, double startZ) {
  tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(startZ));
  target.DropCutter(p, cutter, 0);
  return p.z;
}

// The pass resampled at about `step` in XY and dropped, on the calling thread
// (passes are shaped in parallel, one per work item). Left part dropped once
// `node` is cancelled.
void projectPass(const cam::DropCutterTarget& target, CPolyline& pass, const drop_cutter& cutter,
                 double startZ, double step, tv::progress* node) {
  CPolyline dense;
  const int n = pass.Size();
  for (int i = 0; i < n; ++i) {
    const Point& p = pass[i];
    dense.Add(p);
    if (i + 1 == n) break;
    const Point& q = pass[i + 1];
    const double d = p.DistanceXY(q);
    if (d > step) {
      Point u = q - p;
      if (!u.TryMakeUnit()) continue;
      const int k = static_cast<int>(std::floor(0.5 + d / step));
      const double piece = d / k;
      for (int j = 1; j < k; ++j) dense.Add(p + u * (piece * j));
    }
  }
  for (int i = 0; i < dense.Size(); ++i) {
    if (node && i % 16 == 0 && node->IsCancelled()) break;
    dense[i].z = dropHeight(target, cutter, dense[i].x, dense[i].y, startZ);
  }
  pass = dense;
}

bool isClosed(const CPolyline& path) { return path.Size() > 2 && path[0].IsExactlyEqual(path.Last()); }

// The vertex of a closed path nearest (in XY) to p, and its squared distance.
std::pair<int, double> nearestVertex(const CPolyline& path, const Point& p) {
  const int k = path.ClosestVertexXY(p);
  return {k, path[k].DistanceSquaredXY(p)};
}

// The same closed path, started at vertex k.
void restartClosedPath(CPolyline& path, int k) {
  if (k == 0) return;
  path.m_points.pop_back();
  path.SetStartIndex(k);
  path.Close();
}

// The order in which a level's units of passes are cut. A unit is a run of
// passes [first, last) cut one after the other; the next unit is the one
// that can be entered nearest (in XY) to where the last one ended, ties going
// to the earlier unit. A unit of one closed pass is entered at its vertex
// nearest that point and restarted there (its shape stays); with reversible,
// a unit of one open pass may also be entered at its end and cut backwards.
// Without a previous end the first unit leads as it is.
template <class Pass>
std::vector<std::pair<size_t, size_t>> travelOrder(std::vector<Pass>& passes,
                                                   std::vector<std::pair<size_t, size_t>> units,
                                                   const Point* start, bool reversible) {
  std::vector<std::pair<size_t, size_t>> order;
  order.reserve(units.size());
  if (units.empty()) return order;
  Point cursor;
  if (start) {
    cursor = *start;
  } else {
    order.push_back(units.front());
    units.erase(units.begin());
    cursor = passes[order.back().second - 1].path.Last();
  }
  while (!units.empty()) {
    size_t best = 0;
    int bestVertex = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t u = 0; u < units.size(); ++u) {
      const CPolyline& path = passes[units[u].first].path;
      std::pair<int, double> entry(0, path[0].DistanceSquaredXY(cursor));
      if (units[u].second - units[u].first == 1) {
        if (isClosed(path)) {
          entry = nearestVertex(path, cursor);
        } else if (reversible) {
          const double back = path.Last().DistanceSquaredXY(cursor);
          if (back < entry.second) entry = {-1, back};
        }
      }
      if (entry.second < bestDistance) {
        bestDistance = entry.second;
        best = u;
        bestVertex = entry.first;
      }
    }
    order.push_back(units[best]);
    units.erase(units.begin() + static_cast<std::ptrdiff_t>(best));
    CPolyline& chosen = passes[order.back().first].path;
    if (bestVertex < 0)
      chosen.Reverse();
    else
      restartClosedPath(chosen, bestVertex);
    cursor = passes[order.back().second - 1].path.Last();
  }
  return order;
}

// What roughing costs, in microseconds of one thread, so that its progress can
// move with the time it takes (rough figures from mount_rush): a net point; a
// net step of pass planned (dropped, probed and checked against the model);
// a cell of the stock map swept by the tool as a pass is laid into it.
constexpr double kNetPointCost = 90;
constexpr double kSampleCost = 20;
constexpr double kConformalSampleCost = 30;
constexpr double kStockCellCost = 0.008;
// Of a level's planning, the share of the pass shaping against that of the
// free region and its pocket trees.
constexpr double kShapingShare = 10;

// How many times faster the pool runs the net and the levels' plans than one
// thread: about half its threads (hardware threads share cores, and the drops
// share the memory bus).
double poolSpeedup() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

struct RoughingCosts {
  RoughingCosts(double stepover, double netStep, bool conformal, double toolRadius, double tol)
      : planPerArea((conformal ? kConformalSampleCost : kSampleCost) / (stepover * netStep)),
        emitPerArea(0) {
    // The stock map's cells are as StockHeightMap is made in Calculate.
    const double cell = std::max(tol, toolRadius / 64);
    emitPerArea = kStockCellCost * (2 * toolRadius / cell) / cell / stepover;
  }
  // A level whose free region covers `area` mm².
  double Plan(double area) const { return planPerArea * area + kLevelFloor; }
  double Emit(double area) const { return emitPerArea * area + kLevelFloor; }

  // Each level costs something even where nothing is free.
  static constexpr double kLevelFloor = 1000;
  double planPerArea;
  double emitPerArea;
};

}  // namespace

// Each point is counted once against the heights in order (no copy of the
// net's heights to sort).
std::vector<double> roughingFreeAreas(const tv::cl_net& net, const Box3& box, const std::vector<double>& heights,
                                      tv::progress& node) {
  std::vector<float> levels;
  levels.reserve(heights.size());
  for (double h : heights) levels.push_back(static_cast<float>(h));
  std::sort(levels.begin(), levels.end());
  // below[k]: the points under levels[k] but not under any lower level (the
  // last, those under none); then summed, the points under levels[k].
  std::vector<long long> below(levels.size() + 1, 0);
  long long total = 0;
  for (const tv::cl_net::line_t& row : net.GetRows()) {
    if (node.IsCancelled()) return {};
    for (const tv::cl_point& p : row)
      if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y) {
        ++total;
        ++below[static_cast<size_t>(std::upper_bound(levels.begin(), levels.end(), p.z) - levels.begin())];
      }
  }
  for (size_t k = 1; k < below.size(); ++k) below[k] += below[k - 1];
  const double area = (box.max.x - box.min.x) * (box.max.y - box.min.y);
  std::vector<double> areas;
  areas.reserve(heights.size());
  for (double h : heights) {
    const float f = static_cast<float>(h);
    const size_t k = static_cast<size_t>(std::lower_bound(levels.begin(), levels.end(), f) - levels.begin());
    areas.push_back(total == 0 ? area : area * static_cast<double>(below[k]) / static_cast<double>(total));
  }
  return areas;
}

namespace {

// The area a pocket tree covers: each pocket's region less its islands, with
// the pockets nested in them.
void addTreeArea(const pocket_sort::pocket_node& node, clipper_poly2& area) {
  if (node.contour.Size() > 2) {
    clipper_poly2 pocket = node.region;
    for (const CPolyline& island : node.islands)
      if (island.Size() > 2) pocket = pocket.Difference(clipper_poly2(island));
    area = area.Union(pocket);
  }
  for (const auto& child : node.children)
    if (child) addTreeArea(*child, area);
}

clipper_poly2 treeArea(const pocket_sort& tree) {
  clipper_poly2 area;
  for (size_t k = 0; k < tree.size(); ++k)
    if (tree[k]) addTreeArea(*tree[k], area);
  return area;
}

// "{}, {} and 3 more", with a height for each "{}": the first few heights of a
// list, read later in the unit the user shows lengths in.
std::string listHeights(const std::vector<double>& heights, std::vector<OpWarning::Value>& values) {
  constexpr size_t kNamed = 5;
  std::string text;
  const size_t named = std::min(heights.size(), kNamed);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += (i + 1 == named && heights.size() <= kNamed) ? " and " : ", ";
    text += "{}";
    values.push_back(OpWarning::Coordinate(heights[i]));
  }
  if (heights.size() > kNamed) text += fmt::format(" and {} more", heights.size() - kNamed);
  return text;
}

}  // namespace

tvOpRough::tvOpRough()
    : m_stepover(0, 0.1),
      m_stepdown(0, 0.01),
      m_feedrate(0, 1.0),
      m_plungerate(0, 1.0),
      m_tolerance(0, 0.001),
      m_stockToLeave(0, 0.01),
      m_tool(makeDefaultTool102()) {}

tvOpRough::~tvOpRough() = default;

std::shared_ptr<CMachineOp> tvOpRough::Create() { return std::make_shared<tvOpRough>(); }

void tvOpRough::Register() { CMachineOp::RegisterType("parallelrough", &tvOpRough::Create); }

bool tvOpRough::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Roughing Pass",
                     "Parallel Rough", m_moves);
}

std::wstring tvOpRough::GetDisplayName() const {
  return translateMachineOpText(L"Rough Operation");
}

void tvOpRough::Invalidate() {
  m_moves.clear();
  SetDirty();
}

void tvOpRough::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOpRough::Clone() const { return CloneAs<tvOpRough>(); }

void tvOpRough::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void tvOpRough::SetStepover(Dimension stepover) {
  m_stepover = stepover;
  SetDirty();
}

void tvOpRough::SetStepdown(Dimension stepdown) {
  m_stepdown = stepdown;
  SetDirty();
}

void tvOpRough::SetStockToLeave(Dimension stockToLeave) {
  m_stockToLeave = stockToLeave;
  SetDirty();
}

void tvOpRough::SetMillType(int millType) {
  m_millType = millType;
  SetDirty();
}

void tvOpRough::SetConformal(bool conformal) {
  m_conformal = conformal;
  SetDirty();
}

void tvOpRough::SetContourPath(bool contourPath) {
  m_contourPath = contourPath;
  SetDirty();
}

void tvOpRough::SetEntryAngle(double degrees) {
  const double clamped = std::max(std::min(degrees, 89.0), 1.0);
  if (clamped != m_entryAngle) {
    m_entryAngle = clamped;
    SetDirty();
  }
}

void tvOpRough::SetEnableRamping(bool enable) {
  if (enable != m_enableRamping) {
    m_enableRamping = enable;
    SetDirty();
  }
}

json_value tvOpRough::ToJSON() const {
  json_value object = json_value::MakeObject();
  object["type"].SetString(GetTypeKey());
  object["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  object["stepover"] = json_value::MakeDouble(m_stepover.ToMM());
  object["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  object["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  object["stockToLeave"] = json_value::MakeDouble(m_stockToLeave.ToMM());
  object["stepdown"] = json_value::MakeDouble(m_stepdown.ToMM());
  object["entryAngle"] = json_value::MakeDouble(m_entryAngle);
  object["enableRamping"].SetBool(m_enableRamping);
  object["rpm"] = json_value::MakeInt(m_rpm);
  object["enabled"].SetBool(m_enabled);
  object["uuid"].SetString(GetUuid());
  object["description"].SetWString(GetDescription());
  if (m_tool) object["tool"] = m_tool->ToJSON();
  object["conformal"].SetBool(m_conformal);
  object["contourPath"].SetBool(m_contourPath);
  object["millType"] = json_value::MakeInt(m_millType != 0 ? 1 : 0);
  return object;
}

bool tvOpRough::FromJSON(const json_value& object) {
  bool ok = ReadLengthMM(object, "tolerance", m_tolerance, true);
  ok = ReadLengthMM(object, "stepover", m_stepover, true) && ok;
  ok = ReadLengthMM(object, "feedrate", m_feedrate, true) && ok;
  ok = ReadLengthMM(object, "plungerate", m_plungerate, true) && ok;
  ok = ReadLengthMM(object, "stockToLeave", m_stockToLeave, true) && ok;
  ok = ReadLengthMM(object, "stepdown", m_stepdown, true) && ok;
  ok = object.Find("enabled").GetBool(m_enabled, false) && ok;
  ok = object.Find("conformal").GetBool(m_conformal, false) && ok;
  ok = object.Find("contourPath").GetBool(m_contourPath, false) && ok;
  int32_t rpm = m_rpm;
  if (object.Find("rpm").GetInt(rpm, true))
    m_rpm = rpm;
  else
    ok = false;
  int32_t millType = 0;
  if (!object.Find("millType").GetInt(millType, true)) {
    millType = 0;
    ok = false;
  }
  m_millType = millType != 0 ? 1 : 0;
  double angle = 3.0;
  if (!object.Find("entryAngle").GetDouble(angle, true)) angle = 3.0;
  m_entryAngle = angle;
  bool ramping = false;
  if (!object.Find("enableRamping").GetBool(ramping, true)) ramping = false;
  m_enableRamping = ramping;
  ReadIdentityJSON(object);
  auto tool = std::make_shared<CTool>();
  const json_value& member = object.Find("tool");
  if (member.IsObject()) tool->FromJSON(member);
  m_tool = tool;
  return ok;
}

bool tvOpRough::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                          std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                          Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  StartWarnings(origin);
  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset();
  const auto netNode = progress->AddChild(translateMachineOpText(L"Offsetting Surface"));
  const auto levelsNode = progress->AddChild(translateMachineOpText(L"Roughing Toolpath"));

  m_tol = m_tolerance.ToMM();
  m_boundaries.clear();
  m_exclusions.clear();
  if (region) {
    m_boundaries = region->GetBoundaries();
    m_exclusions = region->GetExclusions();
  }
  m_box = box;
  if (!m_tool) throw tv::Exception("CParallelFinish3::Calculate() - Invalid tool");
  if (!target || !net) throw tv::Exception("Parallel roughing: no model to machine.");
  requirePositive(m_tol, "tolerance");
  requirePositive(m_stepover.ToMM(), "stepover");
  requirePositive(m_stepdown.ToMM(), "stepdown");
  const double stockToLeave = m_stockToLeave.ToMM();
  if (!std::isfinite(stockToLeave))
    throw tv::Exception(
        fmt::format("Parallel roughing: the stock to leave ({}) must be a number.", stockToLeave));

  m_cutter = m_tool->MakeCutter(1, stockToLeave);
  m_stockCutter = m_cutter;
  const double divisor = getClToleranceDivisor();
  // The net sets where the free region's edges run and how densely conformal
  // passes are dropped; every pass is then checked against the model itself.
  // It follows the cutter's reach, not a tapered cutter's tiny scallop step
  // (for other shapes the two are the same).
  m_netStep = std::max(outlineNetStep(m_cutter, m_tol), 2 * m_tol / divisor);
  requirePositive(m_netStep, "resample step");
  {
    // The net against the levels, each level taken as free all over.
    const double area = (box.max.x - box.min.x) * (box.max.y - box.min.y);
    const double levels = std::min(std::ceil((box.max.z - box.min.z) / m_stepdown.ToMM()), kMaxLevels);
    const RoughingCosts costs(m_stepover.ToMM(), m_netStep, m_conformal,
                              m_tool->MakeCutter(1, 0.0).GetMaxRadius(), m_tol);
    const double speedup = poolSpeedup();
    const double n = std::max(levels, 1.0);
    tv::setProgressWeight(netNode, area / (m_netStep * m_netStep) * kNetPointCost / speedup);
    tv::setProgressWeight(levelsNode, n * (costs.Plan(area) / std::min(speedup, n) + costs.Emit(area)));
  }

  if (!net->Build(target, box, m_netStep, m_tol / divisor, m_cutter, box.min.z, m_tol, netNode))
    return AbandonCalculation();
  if (m_conformal) m_cutter = m_tool->MakeCutter(1, 3 * m_tol + stockToLeave);

  m_net = net;
  // Passes, probes and entries read only the heights the cutter comes to
  // rest at (the net above also reads what it touches, so it drops on the
  // model itself).
  m_target = std::make_shared<FlutesFirstTarget>(target);
  m_moves.clear();
  m_hasTravelEnd = false;
  // The stock the passes leave, so that an entry comes down at the feed only
  // through material a cut before it has removed. Cells a tolerance wide, or
  // wider for a large tool, keep the reading of a footprint quick.
  // The map is made in one go (a large box takes a while): the levels' node
  // is listened to meanwhile, so that a cancel is heard.
  const drop_cutter tool = m_tool->MakeCutter(1, 0.0);
  const double cell = std::max(m_tol, tool.GetMaxRadius() / 64);
  const auto stock = std::make_shared<std::shared_ptr<StockHeightMap>>();
  bool cancelled = false;
  try {
    cancelled = !tv::runListening(levelsNode.get(), [stock, box, cell, tool] {
      *stock = std::make_shared<StockHeightMap>(box, cell, tool);
    });
    if (!cancelled) {
      m_stock = *stock;
      cancelled = ComputeLevels(levelsNode);
    }
  } catch (...) {
    m_net.reset();
    m_target.reset();
    m_stock.reset();
    throw;
  }
  m_net.reset();
  m_target.reset();
  m_stock.reset();
  progress->Finish();
  // A cancelled calculation stays dirty so the next one starts afresh.
  if (cancelled) return AbandonCalculation();
  return EndCalculation(progress);
}

bool tvOpRough::ComputeLevels(const std::shared_ptr<tv::progress>& progress) {
  const double tol = m_tol;
  double zmin = 0, zmax = 0;
  double bottom = m_box.min.z + tol;
  if (m_net->GetZRangeInBox(zmin, zmax, false, m_box))
    bottom = std::max(zmin, m_box.min.z) + 1.0 * tol;
  const double top = m_box.max.z;
  const double stepdown = m_stepdown.ToMM();
  const double levels = std::ceil((top - bottom) / stepdown);
  if (!(levels >= 1)) return false;
  if (levels > kMaxLevels)
    throw tv::Exception(fmt::format(
        "Parallel roughing: the stepdown ({}) is too small for the depth to machine.", stepdown));
  const int n = static_cast<int>(levels);
  const double dz = (top - bottom) / n;
  // Levels are independent until their moves are laid down: each is worked
  // out on its own thread, then emitted in order from the top. The progress
  // has a node per level for each of the two, weighted by what the level
  // costs: its free area, read from the net, in passes to drop and to lay
  // into the stock map.
  progress->Split(2);
  const auto planNode = progress->Child(0);
  const auto emitNode = progress->Child(1);
  planNode->Split(n);
  emitNode->Split(n);
  std::vector<double> slices(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    slices[static_cast<size_t>(i)] = std::max(top - (i + 1) * dz, bottom) + (m_conformal ? dz : 0);
  const std::vector<double> freeAreas = roughingFreeAreas(*m_net, m_box, slices, *progress);
  if (progress->IsCancelled()) return true;
  const RoughingCosts costs(m_stepover.ToMM(), m_netStep, m_conformal,
                            m_tool->MakeCutter(1, 0.0).GetMaxRadius(), tol);
  double planTotal = 0, emitTotal = 0;
  for (int i = 0; i < n; ++i) {
    const double area = freeAreas[static_cast<size_t>(i)];
    tv::setProgressWeight(planNode->Child(i), costs.Plan(area));
    tv::setProgressWeight(emitNode->Child(i), costs.Emit(area));
    planTotal += costs.Plan(area);
    emitTotal += costs.Emit(area);
  }
  tv::setProgressWeight(planNode, planTotal / std::min<double>(poolSpeedup(), n));
  tv::setProgressWeight(emitNode, emitTotal);
  std::vector<LevelPlan> plans(static_cast<size_t>(n));
  parallelFor(n, [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      if (progress->IsCancelled()) return;
      const double z = std::max(top - (i + 1) * dz, bottom);
      const auto child = planNode->Child(i);
      PlanLevel(plans[static_cast<size_t>(i)], *m_target, m_cutter, z, *m_net, dz, tol, child);
      child->Finish();
    }
  }, 1);
  if (progress->IsCancelled()) return true;
  for (const LevelPlan& plan : plans) RefuseUntrusted(plan);
  WarnUnreached(plans);
  for (size_t i = 0; i < plans.size(); ++i) {
    EmitLevel(plans[i], *m_target, m_cutter, dz, dz + 10 * tol, tol,
              emitNode->Child(static_cast<int>(i)));
    if (progress->IsCancelled()) return true;
  }
  return false;
}

void tvOpRough::RefuseUntrusted(const LevelPlan& plan) {
  // A level cut from a free region that does not match the model could not be
  // trusted anywhere: the operation stops with a message instead.
  if (!plan.untrusted) return;
  throw tv::Exception(fmt::format(
      "Parallel roughing: the free region of the level at {:.3f} does not match the model (a pass "
      "would cut deep into it), so the toolpath was not made. A different stepover, stepdown or "
      "tolerance may avoid this.",
      plan.z));
}

void tvOpRough::WarnUnreached(const std::vector<LevelPlan>& plans) {
  std::vector<double> heights;
  for (const LevelPlan& plan : plans)
    if (plan.unreached) heights.push_back(plan.z);
  if (heights.empty()) return;
  const double radius = m_tool->MakeCutter(1, 0.0).GetMaxRadius();
  const double stockToLeave = std::max(m_stockToLeave.ToMM(), 0.0);
  std::vector<OpWarning::Value> values;
  const std::string list = listHeights(heights, values);
  values.push_back(OpWarning::Length(radius));
  values.push_back(OpWarning::Length(radius + stockToLeave));
  Warn(OpWarning(std::string(heights.size() == 1 ? "The level" : "The levels") + " at " + list +
                     (heights.size() == 1 ? " is" : " are") +
                     " not cut: there the tool (radius {}) has no room to stand inside the machining "
                     "region beside the part, so the stock next to the part is left. A machining margin "
                     "wider than {} (the tool's radius and the stock to leave) lets the tool reach it.",
                 std::move(values)));
}

bool tvOpRough::ComputeLevel(const cam::DropCutterTarget& target, const drop_cutter& cutter,
                             double z, const tv::cl_net& net, double dz, double lift, double tol,
                             const std::shared_ptr<tv::progress>& progress) {
  LevelPlan plan;
  if (!PlanLevel(plan, target, cutter, z, net, dz, tol, progress)) return false;
  RefuseUntrusted(plan);
  EmitLevel(plan, target, cutter, dz, lift, tol, nullptr);
  return true;
}

bool tvOpRough::PlanLevel(LevelPlan& plan, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                          double z, const tv::cl_net& net, double dz, double tol,
                          const std::shared_ptr<tv::progress>& progress) const {
  plan.z = z;
  const double h = m_conformal ? z + dz : z;

  // Where the cutter may stand at h.
  area_model area;
  net.VisitLines(area, h);
  if (progress->IsCancelled()) return false;
  // The free loops and later the passes are each simplified within tol, which
  // can carry a pass up to 2 tol into the model; widening the model by that
  // much first keeps the cutter within tol of the model plus stock to leave.
  area.Offset(2 * tol);
  if (progress->IsCancelled()) return false;
  area.Invert();
  std::vector<CPolyline> ccw, others;
  area.ExtractContours(ccw, others);
  if (progress->IsCancelled()) return false;
  for (CPolyline& loop : ccw) loop.Simplify(tol);
  for (CPolyline& loop : others) loop.Simplify(tol);

  progress->Split(4);
  tv::setProgressWeight(progress->Child(3), kShapingShare);
  pocket_sort freeTree;
  freeTree.BuildPocketTree(others, ccw, progress->Child(0));
  if (progress->IsCancelled()) return false;

  std::vector<CPolyline> boundaries, exclusions;
  for (const CPolylinef& loop : m_boundaries) boundaries.emplace_back(loop);
  for (const CPolylinef& loop : m_exclusions) exclusions.emplace_back(loop);
  pocket_sort regionTree;
  regionTree.BuildPocketTree(boundaries, exclusions, progress->Child(1));
  if (progress->IsCancelled()) return false;

  pocket_sort merged;
  regionTree.Intersect(freeTree, merged, progress->Child(2));
  if (progress->IsCancelled()) return false;

  // The pockets' passes, then their shaping, which drops every pass onto the
  // model and takes most of a level's time.
  const auto passesNode = progress->Child(3);
  passesNode->Split(2);
  const auto pocketsNode = passesNode->Child(0);
  const auto shapingNode = passesNode->Child(1);
  tv::setProgressWeight(shapingNode, kShapingShare);
  pocketsNode->Split(static_cast<int>(merged.size()));

  // The passes of every pocket, in tree order, each with its pocket's loops.
  std::vector<LevelPass>& passes = plan.passes;
  std::vector<std::vector<CPolyline>>& pocketLoops = plan.pocketLoops;
  pocketLoops.assign(merged.size(), {});
  const double stepover = m_stepover.ToMM();
  for (size_t k = 0; k < merged.size(); ++k) {
    if (progress->IsCancelled()) return false;
    const pocket_sort::pocket_node& node = *merged[k];
    const auto pocketNode = pocketsNode->Child(static_cast<int>(k));
    if (node.contour.Size() == 0) {
      pocketNode->Finish();
      continue;
    }
    std::vector<CPolyline>& loops = pocketLoops[k];
    loops.push_back(node.contour);
    loops.back().Simplify(1e-8);
    for (const CPolyline& island : node.islands) {
      if (island.Size() == 0) continue;
      loops.push_back(island);
      loops.back().Simplify(1e-8);
    }

    if (!m_contourPath) {
      ParallelPocket pocket;
      pocket.AddLoop(loops[0], false);
      for (size_t i = 1; i < loops.size(); ++i) pocket.AddLoop(loops[i], true);
      pocket.Calculate(stepover, true, nullptr, true);
      for (const CPolyline& path : pocket.paths) passes.push_back({path, k});
      pocketNode->Finish();
    } else {
      std::vector<CPolyline2d> loops2d;
      for (const CPolyline& loop : loops) {
        CPolyline2d flat;
        for (int i = 0; i < loop.Size(); ++i) flat.Add(Point2d(loop[i].x, loop[i].y));
        loops2d.push_back(flat);
      }
      OffsetPocket pocket(loops2d);
      pocket.toolRadius = 0;
      pocket.stepover = stepover;
      pocket.tolerance = tol;
      pocket.directionFlag = m_millType == 1;
      // The pocket's own node, so that a Cancel reaches its offsets.
      pocket.progress = pocketNode;
      if (!pocket.Calculate() || progress->IsCancelled()) return false;
      for (const std::vector<CPolyline2d>& entry : pocket.results) {
        CPolyline path;
        for (const CPolyline2d& piece : entry)
          for (int i = 0; i < piece.Size(); ++i) path.Add(piece[i].x, piece[i].y, 0.0);
        passes.push_back({path, k});
      }
    }
  }

  // Shaping drops every pass onto the model; passes are independent, so they
  // are shaped in parallel and emitted in order afterwards.
  // The free region is traced from net samples, and its loops are straight
  // between them: a chord can pass a corner of the model just below the
  // level closer than the stock to leave. Every pass is therefore checked
  // against the model with the tool grown by the stock to leave, and cut back
  // where it would go into it.
  std::vector<std::vector<CPolyline>> pieces(passes.size());
  // The region's loops may err sideways by about a net step (a chord between
  // crossings on neighbouring grid lines) and their simplification; a pass
  // that meets the model with the tool thinned by twice that much shows a
  // region that does not match the model.
  const double deepMargin = 2 * (m_netStep + tol);
  // Samples half a net step apart hold a rounded cutter's stock within the
  // tolerance; a tapered cutter's lie closer where its flank needs it
  // (splitPathAtModel sees to that).
  const double guardStep = m_netStep / 2;
  std::vector<char> deep(passes.size(), 0);
  shapingNode->Reset(static_cast<int>(passes.size()));
  const auto shape = [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      CPolyline& path = passes[static_cast<size_t>(i)].path;
      if (!shapingNode->Step()) return;
      if (path.Size() == 0) continue;
      path.SetZ(z);
      if (m_conformal)
        ShapeConformal(path, target, cutter, z, dz, tol, shapingNode.get());
      else
        path.Simplify(tol);
      if (shapingNode->IsCancelled()) return;
      bool tooDeep = false;
      pieces[static_cast<size_t>(i)] =
          splitPathAtModel(path, target, m_stockCutter, m_box.min.z - 1, tol, guardStep, deepMargin, tooDeep,
                           shapingNode.get());
      deep[static_cast<size_t>(i)] = tooDeep ? 1 : 0;
    }
  };
  parallelFor(static_cast<int>(passes.size()), shape, 1);
  if (progress->IsCancelled()) return false;
  std::vector<LevelPass> kept;
  for (size_t i = 0; i < passes.size(); ++i) {
    if (deep[i]) plan.untrusted = true;
    for (CPolyline& piece : pieces[i])
      if (piece.Size() > 0) kept.push_back({std::move(piece), passes[i].pocket});
  }
  passes.swap(kept);
  if (passes.empty() && regionTree.size() > 0 && freeTree.size() > 0) {
    // Where the tool may stand reaches into the region, but it may stand
    // nowhere inside it: the region is narrower than the tool beside the part.
    const double reach = m_tool->MakeCutter(1, 0.0).GetMaxRadius();
    plan.unreached = treeArea(freeTree).Offset(reach).Intersects(treeArea(regionTree));
  }
  progress->MarkComplete();
  return true;
}

void tvOpRough::EmitLevel(LevelPlan& plan, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                          double dz, double lift, double tol,
                          const std::shared_ptr<tv::progress>& progress) {
  if (progress) progress->Reset(static_cast<int>(plan.passes.size()));
  const double z = plan.z;
  std::vector<LevelPass>& passes = plan.passes;
  const std::vector<std::vector<CPolyline>>& pocketLoops = plan.pocketLoops;
  m_moves.push_back(std::make_shared<CCommentMove>("Roughing Level Depth: ", z));
  // Cut the passes in an order that keeps the travel between them short: raster
  // passes one by one (a zigzag may run either way), the rings of an offset
  // pocket together, in their own order and direction.
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t i = 0; i < passes.size(); ++i) {
    if (m_contourPath && !units.empty() && passes[units.back().first].pocket == passes[i].pocket)
      units.back().second = i + 1;
    else
      units.emplace_back(i, i + 1);
  }
  for (const auto& unit : travelOrder(passes, units, m_hasTravelEnd ? &m_travelEnd : nullptr, !m_contourPath)) {
    for (size_t i = unit.first; i < unit.second; ++i) {
      CPolyline& path = passes[i].path;
      // A closed ring after the first starts where the last pass ended.
      if (i > unit.first && isClosed(path)) restartClosedPath(path, nearestVertex(path, m_travelEnd).first);
      EmitPass(path, pocketLoops[passes[i].pocket], target, cutter, z, dz, lift, tol);
      m_travelEnd = path.Last();
      m_hasTravelEnd = true;
      // A cancelled level is dropped whole by the caller.
      if (progress && !progress->Step()) return;
    }
  }
  if (progress) progress->Finish();
}

void tvOpRough::ShapeConformal(CPolyline& pass, const cam::DropCutterTarget& target,
                               const drop_cutter& cutter, double z, double dz, double tol,
                               tv::progress* node) const {
  const double ztop = z + dz;
  projectPass(target, pass, cutter, z, m_netStep, node);
  for (int i = 0; i < pass.Size(); ++i) pass[i].z = std::min(std::max(pass[i].z, z), ztop);
  if (node && node->IsCancelled()) return;

  // Straight moves between the dropped points must not pass through the model
  // where it rises between two samples (a wall whose top lies inside the slab).
  keepPathAboveModel(pass, target, cutter, z, ztop, tol, m_netStep / 2, 0, node);
  if (node && node->IsCancelled()) return;

  // Lift points whose neighbourhood rises above the slab to the slab top.
  const double q = getConformalProbeFactor() * tol;
  for (int i = 2; i < pass.Size(); ++i) {
    if (node && i % 16 == 0 && node->IsCancelled()) return;
    const Point& p0 = pass[i - 2];
    Point& p1 = pass[i - 1];
    const Point& p2 = pass[i];
    if (std::fabs(p1.z - ztop) < tol) continue;
    Point u1 = p1 - p0, u2 = p2 - p1;
    const double l1 = u1.Length(), l2 = u2.Length();
    if (l1 == 0 || l2 == 0) continue;
    u1 = u1 * (1.0 / l1);
    u2 = u2 * (1.0 / l2);
    Point b = u1 + u2;
    const double lb = b.Length();
    if (lb == 0) continue;
    b = b * (1.0 / lb);
    const Point o(b.y * q, -b.x * q, 0);
    const double left = dropHeight(target, cutter, p1.x + o.x, p1.y + o.y, p1.z);
    const double right = dropHeight(target, cutter, p1.x - o.x, p1.y - o.y, p1.z);
    if (left > ztop || right > ztop) p1.z = ztop;
  }

  pass.Simplify(tol);

  // Fill narrow dips between points at the slab top.
  const double dip = tol * getConformalDipFactor();
  for (int i = 2; i < pass.Size(); ++i) {
    const Point& p0 = pass[i - 2];
    Point& p1 = pass[i - 1];
    const Point& p2 = pass[i];
    if (std::fabs(p1.z - ztop) < tol) continue;
    if (std::fabs(p0.z - ztop) > tol || std::fabs(p2.z - ztop) > tol) continue;
    if (p0.z - p1.z > dip) p1.z = p0.z;
  }
}

void tvOpRough::EmitPass(const CPolyline& pass, const std::vector<CPolyline>& loops,
                         const cam::DropCutterTarget& target, const drop_cutter& cutter, double z,
                         double dz, double lift, double tol) {
  const Point P = pass[0];
  const size_t firstMove = m_moves.size();
  double e = z + dz;
  m_moves.push_back(std::make_shared<CXYRapidMove>(Pointf(P)));
  if (lift > 0) {
    // The feed descent ends just above the slab, or higher where material
    // that no cut has removed still stands under the tool: the entry (at the
    // plunge rate) starts there.
    double top = z + lift;
    if (m_stock) top = std::max(top, m_stock->ClearHeight(P.x, P.y, tol));
    m_moves.push_back(makeMultiLinearMove(Pointf(Point(P.x, P.y, top))));
    e = static_cast<float>(top);
  }
  const double feed = m_feedrate.ToMM();
  const double plunge = m_plungerate.ToMM();
  if (m_enableRamping) {
    const double D = std::max(m_tool->GetDiameterMM(), m_tool->GetShaftDiameterMM());
    const double d = 0.9 * D;
    bool helixOk = true;
    for (int m = 0; m < 100 && helixOk; ++m) {
      const double a = m * 6.28318 / 100;
      const double h = dropHeight(target, cutter, P.x + std::cos(a) * d / 2,
                                  P.y + std::sin(a) * d / 2, P.z);
      if (h > P.z + tol) helixOk = false;
    }
    for (size_t i = 0; i < loops.size() && helixOk; ++i)
      if (loops[i].DistanceXY(P) < 0.5 * (d + D)) helixOk = false;
    CPolyline helix;
    if (helixOk) makeHelixEntry(helix, P, e, d, m_entryAngle, m_millType == 0);
    if (helix.Size() > 0) {
      m_moves.push_back(std::make_shared<CSetFeedrate>(plunge));
      m_moves.push_back(makeMultiLinearMove(helix));
      m_moves.push_back(std::make_shared<CSetFeedrate>(feed));
      EmitCut(pass, z + dz, tol);
    } else {
      RampEntry ramp(pass);
      ramp.angle = m_entryAngle;
      ramp.zigZag = true;
      ramp.Calculate(e, P.z);
      if (ramp.ramp.Size() > 0) {
        m_moves.push_back(std::make_shared<CSetFeedrate>(plunge));
        m_moves.push_back(makeMultiLinearMove(ramp.ramp));
        m_moves.push_back(std::make_shared<CSetFeedrate>(feed));
        // A closed pass is restarted where the ramp reached its depth.
        EmitCut(ramp.path, z + dz, tol);
      } else {
        addPlungeMove(m_moves, P.z);
        EmitCut(pass, z + dz, tol);
      }
    }
  } else {
    addPlungeMove(m_moves, P.z);
    EmitCut(pass, z + dz, tol);
  }
  m_moves.push_back(std::make_shared<CRetractMove>());
  RecordCuts(firstMove);
}

void tvOpRough::RecordCuts(size_t firstMove) {
  if (!m_stock) return;
  // The tool's runs between retracts; each starts where it came down.
  std::vector<Point> run;
  Point at;
  const auto flush = [&] {
    m_stock->CutPath(run);
    run.clear();
  };
  for (size_t i = firstMove; i < m_moves.size(); ++i) {
    CMove* move = m_moves[i].get();
    if (auto* rapid = dynamic_cast<CXYRapidMove*>(move)) {
      flush();
      at = Point(rapid->GetTarget());
    } else if (auto* chain = dynamic_cast<CMultiLinearMove*>(move)) {
      const CPolylinef& points = chain->GetPoints();
      for (int k = 0; k < points.Size(); ++k) run.push_back(at = Point(points[k]));
    } else if (auto* plunge = dynamic_cast<CPlungeMove*>(move)) {
      run.push_back(at = Point(at.x, at.y, plunge->GetZ()));
    } else if (dynamic_cast<CRetractMove*>(move)) {
      flush();
    }
  }
  flush();
}

void tvOpRough::EmitCut(const CPolyline& pass, double ztop, double tol) {
  const int n = pass.Size();
  if (n == 0) return;
  const double feed = m_feedrate.ToMM();
  const double plunge = m_plungerate.ToMM();
  // The move into pass[i] goes down into stock more steeply than 45 degrees.
  const auto steepIntoStock = [&](int i) {
    const Point& a = pass[i - 1];
    const Point& b = pass[i];
    return b.z < ztop - tol && a.z - b.z > a.DistanceXY(b);
  };
  CPolyline run;
  run.Add(pass[0]);
  const auto flush = [&] {
    if (run.Size() > 0) m_moves.push_back(makeMultiLinearMove(run));
    run.Clear();
  };
  for (int i = 1; i < n;) {
    if (!steepIntoStock(i)) {
      run.Add(pass[i]);
      ++i;
      continue;
    }
    // A descent from pass[i - 1] (where the tool stands) down to pass[last].
    int last = i;
    while (last + 1 < n && steepIntoStock(last + 1)) ++last;
    Point from = pass[i - 1];
    if (from.z > ztop) {
      // Down to the slab top it moves through what the level above cut.
      const Point& b = pass[i];
      from = from + (b - from) * ((from.z - ztop) / (from.z - b.z));
      from.z = ztop;
      run.Add(from);
    }
    CPolyline ramp;
    if (m_enableRamping) ramp = RampBeyondDescent(pass, last, from.z, tol);
    if (ramp.Size() > 0) {
      // Level over the descent (above it all the way), then down the ramp.
      for (int k = i; k <= last; ++k) run.Add(Point(pass[k].x, pass[k].y, from.z));
      flush();
      m_moves.push_back(std::make_shared<CSetFeedrate>(plunge));
      m_moves.push_back(makeMultiLinearMove(ramp));
      m_moves.push_back(std::make_shared<CSetFeedrate>(feed));
    } else {
      flush();
      for (int k = i; k <= last; ++k) run.Add(pass[k]);
      m_moves.push_back(std::make_shared<CSetFeedrate>(plunge));
      flush();
      m_moves.push_back(std::make_shared<CSetFeedrate>(feed));
    }
    i = last + 1;
  }
  flush();
}

CPolyline tvOpRough::RampBeyondDescent(const CPolyline& pass, int bottom, double top, double tol) const {
  // Most legs a ramp may take over a short stretch; with fewer room it goes
  // straight down instead.
  constexpr double kMaxLegs = 200;
  const Point& b = pass[bottom];
  // The pass ahead at the foot of the descent, as long as it stays there.
  CPolyline stretch;
  for (int k = bottom; k < pass.Size() && pass[k].z <= b.z + tol; ++k) stretch.Add(pass[k]);
  const double slope = std::tan(m_entryAngle * 3.14159 / 180);
  const double length = stretch.LengthXY();
  if (!(slope > 0) || !std::isfinite(slope) || !(length > 0) || length * kMaxLegs < (top - b.z) / slope)
    return CPolyline();
  // Out along the stretch and back to its start, never below the stretch: the
  // pass's own moves there clear the model, so moves above them do too.
  RampEntry ramp(stretch);
  ramp.angle = m_entryAngle;
  ramp.zigZag = true;
  ramp.Calculate(top, b.z);
  if (ramp.ramp.Size() < 2) return CPolyline();
  return ramp.ramp;
}
