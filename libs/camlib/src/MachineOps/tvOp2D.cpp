#include "camlib/tvOp2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "camlib/ModelClearance.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/PassDepths.h"
#include "camlib/PathArcFitter.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/WithoutTabs.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOp2D> g_registrar("twod");

constexpr double kNoCeiling = std::numeric_limits<double>::max();

// More passes than this means a stepdown no machine could run.
constexpr double kMaxPasses = 100000;

void requirePositive(double value, const char* what) {
  if (!(value > 0) || !std::isfinite(value))
    throw tv::Exception(
        fmt::format("Cutout: the {} ({}) must be a positive number.", what, value));
}

int passCount(double depth, double stepdown) {
  const double n = stepsToCover(std::fabs(depth), stepdown);
  if (n > kMaxPasses)
    throw tv::Exception(
        fmt::format("Cutout: the stepdown ({}) is too small for the depth to cut.", stepdown));
  return static_cast<int>(n);
}

// Steps over the point indices of an outline: round and round a closed one,
// back and forth along an open one.
class IndexWalker {
public:
  IndexWalker(int count, bool closed) : n_(count), closed_(closed) {}
  int Next() {
    if (closed_) {
      idx_ = (idx_ + 1) % n_;
    } else if (forward_) {
      if (idx_ >= n_ - 1) {
        forward_ = false;
        idx_ = n_ - 2;
      } else {
        ++idx_;
      }
    } else if (idx_ <= 0) {
      forward_ = true;
      idx_ = 1;
    } else {
      --idx_;
    }
    return idx_;
  }
  int Index() const { return idx_; }

private:
  int n_;
  bool closed_;
  int idx_ = 0;
  bool forward_ = true;
};

// The stretch [lo, hi] of the parameters u in [0, 1] at which a + u (b - a)
// lies within `reach` of the segment cd in XY; false when there is none. The
// points within reach of a segment form a convex capsule (two discs and the
// band between them), so the parameters within reach are one stretch: the
// union of the stretches within the discs and the band.
bool stretchWithinXY(const Point& a, const Point& b, const Point& c, const Point& d, double reach,
                     double& lo, double& hi) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double vv = vx * vx + vy * vy;
  lo = 2;
  hi = -1;
  auto add = [&](double l, double h) {
    l = std::max(l, 0.0);
    h = std::min(h, 1.0);
    if (l > h) return;
    lo = std::min(lo, l);
    hi = std::max(hi, h);
  };
  // Within a linear bound: s0 + u s1 <= limit.
  auto below = [](double s0, double s1, double limit, double& l, double& h) {
    if (s1 > 0)
      h = std::min(h, (limit - s0) / s1);
    else if (s1 < 0)
      l = std::max(l, (limit - s0) / s1);
    else if (s0 > limit)
      h = -1;
  };
  for (const Point* q : {&c, &d}) {
    const double wx = a.x - q->x, wy = a.y - q->y;
    const double cc = wx * wx + wy * wy - reach * reach;
    if (vv <= 0) {
      if (cc <= 0) add(0, 1);
      continue;
    }
    const double bb = vx * wx + vy * wy;
    const double disc = bb * bb - vv * cc;
    if (disc < 0) continue;
    const double root = std::sqrt(disc);
    add((-bb - root) / vv, (-bb + root) / vv);
  }
  const double ex = d.x - c.x, ey = d.y - c.y, length = std::hypot(ex, ey);
  if (length > 0) {
    const double ux = ex / length, uy = ey / length;
    const double wx = a.x - c.x, wy = a.y - c.y;
    double l = 0, h = 1;
    const double along0 = wx * ux + wy * uy, along1 = vx * ux + vy * uy;
    const double across0 = wx * uy - wy * ux, across1 = vx * uy - vy * ux;
    below(along0, along1, length, l, h);
    below(-along0, -along1, 0, l, h);
    below(across0, across1, reach, l, h);
    below(-across0, -across1, reach, l, h);
    add(l, h);
  }
  return lo <= hi;
}

// True when the outline's own passes run along the whole of the piece: every
// point of every segment of the piece (not only its vertices) lies within
// `reach` of the outline in XY, where the outline runs no higher than the
// piece (so its passes go as deep there). A piece that strays further
// anywhere holds a wall of its own and is cut.
bool runsAlongOutline(const CPolyline& piece, const CPolyline& outline, double reach) {
  if (piece.Size() == 0 || outline.Size() < 2) return false;
  Box3 near = piece.GetBounds();
  near.min = near.min - Point(reach, reach, 0);
  near.max = near.max + Point(reach, reach, 0);
  std::vector<std::pair<double, double>> covered;
  for (int i = 0; i + 1 < std::max(piece.Size(), 2); ++i) {
    const Point& a = piece[i];
    const Point& b = piece[std::min(i + 1, piece.Size() - 1)];
    const double lowest = std::min(a.z, b.z);
    covered.clear();
    for (int k = 0; k + 1 < outline.Size(); ++k) {
      const Point& c = outline[k];
      const Point& d = outline[k + 1];
      if (std::max(c.z, d.z) > lowest + reach) continue;
      if (std::max(c.x, d.x) < near.min.x || std::min(c.x, d.x) > near.max.x ||
          std::max(c.y, d.y) < near.min.y || std::min(c.y, d.y) > near.max.y)
        continue;
      double lo = 0, hi = 0;
      if (stretchWithinXY(a, b, c, d, reach, lo, hi)) covered.emplace_back(lo, hi);
    }
    std::sort(covered.begin(), covered.end());
    double reached = 0;
    for (const auto& [lo, hi] : covered) {
      if (lo > reached + 1e-9) break;
      reached = std::max(reached, hi);
    }
    if (reached < 1 - 1e-9) return false;
  }
  return true;
}

// How a feed step runs: at the cutting feed, at the ramp rate or at the
// plunge rate.
enum class Feed { Cut, Ramp, Plunge };

struct Step {
  Point to;
  Feed feed;
};

struct FeedRates {
  double cut, ramp, plunge;
};

// Feed moves through the steps from `from`, a feed set before each run of
// steps fed alike. A step that goes down more steeply than 45 degrees, by
// more than the tolerance, never runs faster than the plunge rate, whatever
// it is.
void addSteps(MoveList& moves, Point from, const std::vector<Step>& steps, const FeedRates& rates,
              double tolerance) {
  CPolyline run;
  double rate = -1;
  auto flush = [&] {
    if (run.Size() == 0) return;
    moves.push_back(std::make_shared<CSetFeedrate>(rate));
    moves.push_back(makeMultiLinearMove(run));
    run.Clear();
  };
  for (const Step& s : steps) {
    if (s.to.IsExactlyEqual(from)) continue;
    double r = s.feed == Feed::Ramp ? rates.ramp : s.feed == Feed::Plunge ? rates.plunge : rates.cut;
    if (from.z - s.to.z > std::max(tolerance, from.DistanceXY(s.to))) r = std::min(r, rates.plunge);
    if (r != rate) {
      flush();
      rate = r;
    }
    run.Add(s.to);
    from = s.to;
  }
  flush();
}

// The point of the move a -> b at height z (a above z, b below it).
Point crossingAt(const Point& a, const Point& b, double z) {
  Point x = a + (b - a) * ((a.z - z) / (a.z - b.z));
  x.z = z;
  return x;
}

// The outline with a point added wherever one of its moves crosses the
// height of a pass (top + h (i + 1), i < n). Raised to a pass's height, it then
// follows the outline itself above that height, so each pass runs exactly
// where the passes before it ran wherever the outline stands higher than
// they went (over a holding tab): there it moves through air.
CPolyline withPassCrossings(const CPolyline& P, double top, double h, int n) {
  CPolyline out;
  for (int k = 0; k < P.Size(); ++k) {
    if (k > 0) {
      const Point& a = P[k - 1];
      const Point& b = P[k];
      std::vector<Point> crossings;
      for (int i = 0; i < n; ++i) {
        const double z = top + h * (i + 1);
        if ((a.z - z) * (b.z - z) < 0) crossings.push_back(crossingAt(a.z > b.z ? a : b, a.z > b.z ? b : a, z));
      }
      // In order along the move.
      std::sort(crossings.begin(), crossings.end(),
                [&](const Point& p, const Point& q) { return a.DistanceSquared(p) < a.DistanceSquared(q); });
      for (const Point& c : crossings) out.Add(c);
    }
    out.Add(P[k]);
  }
  return out;
}

// A descent steeper than the ramp by more than rounding.
constexpr double kSteeper = 1 + 1e-9;

// One ramp step: the tool at `at` goes on toward q, where it may go down to
// q.z. Above `air` everything was cut before, so the tool follows the path
// down to it; below it the tool comes down no more steeply than `slope`,
// keeping to the path where the path is higher than that.
void rampStep(std::vector<Step>& steps, Point& at, const Point& q, double air, double slope) {
  if (at.z > air && q.z < air) {
    const Point x = crossingAt(at, q, air);
    steps.push_back({x, Feed::Ramp});
    at = x;
  }
  Point to = q;
  to.z = std::max(q.z, std::min(at.z, air) - slope * at.DistanceXY(q));
  steps.push_back({to, Feed::Ramp});
  at = to;
}

// Legs ramping out along `stretch` (the path ahead, starting where the tool
// stands, the height it may go down to as each point's z) and back, until on
// the way back the tool comes down onto the path wherever the path drops more
// steeply than the ramp: from there the pass runs on along the path without
// going down into stock it has not cut. `covered` gets the length of the
// stretch so cut. False when the stretch gives no room to ramp.
bool zigZagEntry(std::vector<Step>& steps, Point& at, const CPolyline& stretch, double slope, double tolerance,
                 double& covered) {
  constexpr int kMaxLegs = 200;
  constexpr double kLeastLeg = 1e-3;
  const int n = stretch.Size();
  if (n < 2 || !(slope > 0)) return false;
  const double air = at.z;
  std::vector<double> position(static_cast<size_t>(n), 0.0);
  double lowest = stretch[0].z;
  for (int i = 1; i < n; ++i) {
    position[i] = position[i - 1] + stretch[i - 1].DistanceXY(stretch[i]);
    lowest = std::min(lowest, stretch[i].z);
  }
  // The travel a straight ramp takes down to the stretch's lowest point, and
  // the furthest place within it where the path drops more steeply than the
  // ramp.
  const double travel = (air - lowest) / slope;
  // A drop further on is entered again when the pass gets there.
  double steepTo = 0, nextSteep = position[n - 1];
  for (int i = 0; i + 1 < n; ++i) {
    if (!(stretch[i].z - stretch[i + 1].z > slope * (position[i + 1] - position[i]) * kSteeper)) continue;
    if (position[i] <= travel)
      steepTo = position[i + 1];
    else
      nextSteep = std::min(nextSteep, position[i]);
  }
  const double leg = std::min(position[n - 1], std::max(steepTo, (travel + steepTo) / 2));
  if (!(leg >= kLeastLeg)) return false;
  CPolyline legPath;
  std::vector<double> legPosition;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && position[i] > leg) {
      const double f = (leg - position[i - 1]) / (position[i] - position[i - 1]);
      legPath.Add(stretch[i - 1] + (stretch[i] - stretch[i - 1]) * f);
      legPosition.push_back(leg);
      break;
    }
    legPath.Add(stretch[i]);
    legPosition.push_back(position[i]);
  }
  // Out to the far end; then, until the way back to the start comes down
  // onto the path, back to where the path has dropped and out again.
  const int last = legPath.Size() - 1;
  int turn = 1;
  while (turn < last && legPosition[turn] < steepTo) ++turn;
  std::vector<Step> legs;
  Point tool = at;
  for (int i = 1; i <= last; ++i) rampStep(legs, tool, legPath[i], air, slope);
  for (int m = 1; m < kMaxLegs; m += 2) {
    std::vector<Step> back;
    Point t = tool;
    bool down = !(legPosition[last] <= steepTo + 1e-9 && t.z > legPath[last].z + tolerance);
    for (int i = last - 1; i >= 0; --i) {
      rampStep(back, t, legPath[i], air, slope);
      if (legPosition[i] <= steepTo + 1e-9 && t.z > legPath[i].z + tolerance) down = false;
    }
    if (down) {
      steps.insert(steps.end(), legs.begin(), legs.end());
      steps.insert(steps.end(), back.begin(), back.end());
      at = t;
      covered = std::min(leg, nextSteep);
      return true;
    }
    if (turn >= last) return false;
    for (int i = last - 1; i >= turn; --i) rampStep(legs, tool, legPath[i], air, slope);
    for (int i = turn + 1; i <= last; ++i) rampStep(legs, tool, legPath[i], air, slope);
  }
  return false;
}

// One level of ramped passes after its first ramp: the tool at `at` runs
// along `loop` (each point's z the lowest it may go there). Above `air`
// everything was cut by the level before. Wherever the loop comes down into
// stock more steeply than the ramp (beside a holding tab it climbed over),
// the tool enters again as it entered the level: ramping, out along the
// loop and back. Where there is no room to ramp it goes down at the plunge
// rate.
void rampedLevel(std::vector<Step>& steps, Point& at, const CPolyline& loop, double air, double slope,
                 double tolerance) {
  double position = 0, coveredTo = -1;
  for (int k = 0; k < loop.Size();) {
    const Point& q = loop[k];
    const double d = at.DistanceXY(q);
    const double from = std::min(at.z, air);
    if (position + d <= coveredTo + 1e-9 || q.z >= from - tolerance || at.z - q.z <= slope * d * kSteeper) {
      steps.push_back({q, Feed::Cut});
      position += d;
      at = q;
      ++k;
      continue;
    }
    if (at.z > from) {
      const Point x = crossingAt(at, q, from);
      steps.push_back({x, Feed::Cut});
      position += at.DistanceXY(x);
      at = x;
    }
    CPolyline stretch;
    stretch.Add(at);
    double lowest = at.z;
    for (int j = k; j < loop.Size() && loop[j].z <= lowest + tolerance; ++j) {
      stretch.Add(loop[j]);
      lowest = std::min(lowest, loop[j].z);
    }
    double covered = 0;
    if (zigZagEntry(steps, at, stretch, slope, tolerance, covered)) {
      coveredTo = position + covered;
      continue;
    }
    steps.push_back({q, Feed::Plunge});
    position += at.DistanceXY(q);
    at = q;
    ++k;
  }
}

}  // namespace

tvOp2D::tvOp2D()
    : m_feedrate(0, 5.0),
      m_plungerate(0, 2.0),
      m_rampRate(0, 2.0),
      m_tolerance(0, 0.001),
      m_stepdown(0, 0.1),
      m_tool(makeDefaultCutoutTool()),
      m_arcFitTolerance(0, 0.001) {}

tvOp2D::~tvOp2D() = default;

std::shared_ptr<CMachineOp> tvOp2D::Create() { return std::make_shared<tvOp2D>(); }

void tvOp2D::Register() { CMachineOp::RegisterType("twod", &tvOp2D::Create); }

bool tvOp2D::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"2D Cutout", "2D Cutout",
                     m_moves);
}

std::wstring tvOp2D::GetDisplayName() const { return translateMachineOpText(L"2D Cutout"); }

void tvOp2D::Invalidate() {
  m_moves.clear();
  SetDirty();
}

std::shared_ptr<CTool> tvOp2D::GetTool() const {
  if (!m_tool || !m_tool->IsValid()) m_tool = makeDefaultTool102();
  return m_tool;
}

void tvOp2D::SetTool(std::shared_ptr<CTool> tool) {
  if (!tool || !tool->IsValid()) tool = makeDefaultTool102();
  m_tool = tool;
  SetRpm(tool->GetRpm());
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOp2D::Clone() const { return CloneAsNewOperation<tvOp2D>(); }

void tvOp2D::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void tvOp2D::SetStepdown(Dimension stepdown) {
  if (!(stepdown.Value() > 0)) return;
  m_stepdown = stepdown;
  SetDirty();
}

void tvOp2D::SetRampAngle(double degrees) {
  m_rampAngle = std::max(1.0, std::min(89.0, degrees));
  SetDirty();
}

void tvOp2D::SetRampEntry(bool rampEntry) {
  m_rampEntry = rampEntry;
  SetDirty();
}

void tvOp2D::SetRampRate(Dimension rampRate) {
  m_rampRate = rampRate;
  SetDirty();
}

void tvOp2D::SetClimb(bool climb) {
  m_climb = climb;
  SetDirty();
}

void tvOp2D::SetFullRetractsOnly(bool fullRetractsOnly) {
  m_fullRetractsOnly = fullRetractsOnly;
  SetDirty();
}

void tvOp2D::SetEnableArcFit(bool enable) {
  m_enableArcFit = enable;
  SetDirty();
}

void tvOp2D::SetArcFitTolerance(Dimension tolerance) {
  m_arcFitTolerance = tolerance;
  SetDirty();
}

json_value tvOp2D::ToJSON() const {
  json_value object = json_value::MakeObject();
  object["type"].SetString(GetTypeKey());
  object["displayMM"].SetBool(true);
  object["enabled"].SetBool(m_enabled);
  object["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  object["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  object["ramprate"] = json_value::MakeDouble(m_rampRate.ToMM());
  object["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  object["stepdown"] = json_value::MakeDouble(m_stepdown.ToMM());
  object["rampAngle"] = json_value::MakeDouble(m_rampAngle);
  object["rampEntry"].SetBool(m_rampEntry);
  object["climb"].SetBool(m_climb);
  object["rpm"] = json_value::MakeInt(m_rpm);
  if (m_tool) object["tool"] = m_tool->ToJSON();
  object["fullRetractsOnly"].SetBool(m_fullRetractsOnly);
  object["enableArcFit"].SetBool(m_enableArcFit);
  object["arcFitTolerance"] = json_value::MakeDouble(m_arcFitTolerance.ToMM());
  object["uuid"].SetString(GetUuid());
  object["description"].SetWString(GetDescription());
  return object;
}

bool tvOp2D::FromJSON(const json_value& object) {
  bool ok = object.Find("enabled").GetBool(m_enabled, true);
  ok = ReadLengthMM(object, "tolerance", m_tolerance, true) && ok;
  ok = ReadLengthMM(object, "plungerate", m_plungerate, true) && ok;
  ok = ReadLengthMM(object, "ramprate", m_rampRate, true) && ok;
  ok = ReadLengthMM(object, "feedrate", m_feedrate, true) && ok;
  ok = ReadLengthMM(object, "stepdown", m_stepdown, true) && ok;
  ok = object.Find("rampAngle").GetDouble(m_rampAngle, true) && ok;
  ok = object.Find("rampEntry").GetBool(m_rampEntry, true) && ok;
  ok = object.Find("climb").GetBool(m_climb, true) && ok;
  int32_t rpm = m_rpm;
  if (object.Find("rpm").GetInt(rpm, true))
    m_rpm = rpm;
  else
    ok = false;
  auto tool = std::make_shared<CTool>();
  const json_value& member = object.Find("tool");
  if (member.IsObject()) tool->FromJSON(member);
  m_tool = tool;
  ok = object.Find("fullRetractsOnly").GetBool(m_fullRetractsOnly, true) && ok;
  ok = object.Find("enableArcFit").GetBool(m_enableArcFit, true) && ok;
  const json_value& arcFit = object.Find("arcFitTolerance");
  if (arcFit.IsDouble()) {
    double value = 0;
    arcFit.GetDouble(value);
    m_arcFitTolerance = Dimension(1, value);
  } else {
    ok = false;
  }
  ReadIdentityJSON(object);
  return ok;
}

bool tvOp2D::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                       std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                       Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  m_moves.clear();
  if (!m_tool) return false;
  if (!target || !net) throw tv::Exception("Cutout: no model to machine.");
  const double t = m_tolerance.ToMM();
  requirePositive(t, "tolerance");
  requirePositive(m_stepdown.ToMM(), "stepdown");
  m_arcFitTolerance =
      Dimension(m_tolerance.GetUnits(), m_tolerance.Value() * getArcFitToleranceFactor());

  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(1);
  const auto netNode = progress->AddChild(translateMachineOpText(L"Cutout Toolpath"));
  // After the net: tracing its bends, classifying the traced paths, then
  // shaping and cutting the outlines, each heard for a cancel.
  const auto outlineNode = progress->AddChild(translateMachineOpText(L"Cutout Toolpath"));
  outlineNode->Split(3);
  const auto traceNode = outlineNode->Child(0), classifyNode = outlineNode->Child(1),
             shapeNode = outlineNode->Child(2);

  const drop_cutter cutter = m_tool->MakeCutter(1, 0.0);
  const double R = cutter.GetMaxRadius();
  const double divisor = getClToleranceDivisor();
  const double s = std::max(outlineNetStep(cutter, t), 2 * t / divisor);
  requirePositive(s, "net step");
  // The silhouette is the part's alone; the tabs are risen over afterwards.
  const std::vector<Box3> tabs = holdingTabBoxes(*target);
  const std::shared_ptr<cam::DropCutterTarget> part =
      tabs.empty() ? target : std::make_shared<WithoutTabs>(target);
  const bool built = net->Build(part, box, s, t / divisor, cutter, box.min.z, t, netNode);
  if (!built) {
    progress->MarkComplete();
    return false;
  }
  if (progress->IsCancelled()) return AbandonCalculation();

  const double top = box.max.z;
  const double bottom = box.min.z;
  const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
  const auto paths =
      splitAtWalls(traceOutlineBends(*net, top, region, m_region, origin, traceDistance, traceNode.get()), t);
  traceNode->MarkComplete();
  if (progress->IsCancelled()) return AbandonCalculation();

  MachiningContext context;
  context.target = target;
  context.region = region;
  context.origin = origin;
  context.floorZ = bottom;
  context.topZ = top;
  context.simplifyTolerance = getPathSimplifyFraction() * t;
  context.cutter = cutter;
  context.linkingTolerance = t;
  context.step = s;

  PathLinker linker;
  linker.AddLinker(makeDirectLinker(s * std::sqrt(2.0), -1.0));
  if (!m_fullRetractsOnly) linker.AddLinker(makeClearanceLinker(&context, getLinkClearance().ToMM()));
  // A link keeps off the part and its tabs as the passes do; one that would
  // cut in is made over the part instead (or the tool retracts).
  linker.SetLinkCheck([&](const CPolyline& move) {
    // Once cancelled, no link is looked at: the linking runs out at once.
    if (progress->IsCancelled()) return false;
    return pathClearsModel(move, *target, cutter, bottom, t, s / 4);
  });
  // Finished move lists go to the linker directly, so no arcs are fitted.
  PathArcFitter fitter(t, m_arcFitTolerance.ToMM(), 1e-8, R, &linker);
  fitter.SetEnabled(m_enableArcFit);
  m_linker = &linker;
  m_progress = progress.get();
  // Both point into this call only, however it ends.
  struct Release {
    tvOp2D& op;
    ~Release() {
      op.m_linker = nullptr;
      op.m_progress = nullptr;
    }
  } release{*this};

  const double traced = tracedFloor(bottom);
  // New outline points and moves keep to the regions the bends were kept in.
  const auto inRegions = [&](const Point& p) {
    return (!region || region->Contains(p)) && (!m_region.HasBoundaries() || m_region.Contains(p + origin));
  };
  std::vector<CPolyline> closed, open;
  classifyNode->Reset(static_cast<int>(paths.size()));
  for (const auto& path : paths) {
    if (!classifyNode->Step() || progress->IsCancelled()) return AbandonCalculation();
    const auto outline = classifyOutline(path, cutter, *part, traced, t, R, traceDistance);
    if (!outline || !outline->outer) continue;
    (outline->closed ? closed : open).push_back(outline->outline);
  }
  // Where the trace broke off in a notch, the pieces on its two sides join
  // across its floor. In a slot little wider than the cutter the trace may
  // run down one wall and not back up the other: the pieces then join along
  // the slot's floor, as far as a slot a few cutters deep.
  const double onFloor = traced + t / 10;
  joinOpenOutlines(open, closed, std::max(4 * traceDistance, 16 * R), [&](const Point& a, const Point& b) {
    if (a.z > onFloor || b.z > onFloor) return false;
    const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / (s / 4))));
    for (int i = 0; i <= n; ++i)
      if (!inRegions(a + (b - a) * (static_cast<double>(i) / n))) return false;
    CPolyline move;
    move.Add(a);
    move.Add(b);
    // Along the floor's edge where a straight join would graze a wall.
    settleOntoFloor(move, cutter, *part, traced, t, s, traceDistance, inRegions);
    return pathClearsModel(move, *part, cutter, traced, t, s / 4);
  });
  shapeNode->Reset(static_cast<int>(closed.size() + open.size()));
  for (std::vector<CPolyline>* outlines : {&closed, &open})
    for (CPolyline& outline : *outlines) {
      if (!shapeNode->Step() || progress->IsCancelled()) return AbandonCalculation();
      // Joins that would graze a wall follow the floor's edge.
      settleOntoFloor(outline, cutter, *part, traced, t, s, traceDistance, inRegions);
      // Out into the narrowing floor the net's lines passed over.
      reachFloorEdges(outline, cutter, *part, traced, t, s, 2 * R, inRegions);
      // Straight moves between traced points must not cut across the part.
      keepPathAboveModel(outline, *part, cutter, traced, kNoCeiling, t, s / 4, 1, progress.get());
      if (progress->IsCancelled()) return AbandonCalculation();
      // Down onto the floor wherever it lies beside the outline, so the
      // final pass runs all round the part.
      settleOntoFloor(outline, cutter, *part, traced, t, s, traceDistance, inRegions);
      // The moves to the points brought down must keep off the part too.
      keepPathAboveModel(outline, *part, cutter, traced, kNoCeiling, t, s / 4, 1, progress.get());
      if (progress->IsCancelled()) return AbandonCalculation();
      riseOverTabs(outline, *target, tabs, cutter, traced, t, s / 4);
    }
  // An open piece along which a closed outline runs within the tolerance, all
  // of its length, is a fringe of that silhouette (a bend on the wall just
  // above its foot): the outline's own passes cut there already, so it would
  // only add short passes. Any other piece is the foot of a wall of its own.
  open.erase(std::remove_if(open.begin(), open.end(),
                            [&](const CPolyline& piece) {
                              for (const CPolyline& outline : closed)
                                if (runsAlongOutline(piece, outline, t)) return true;
                              return false;
                            }),
             open.end());
  if (!m_climb) {
    for (CPolyline& p : closed) p.Reverse();
    for (CPolyline& p : open) p.Reverse();
  }

  pocket_sort tree;
  std::vector<CPolyline> loose;
  buildOutlineTree(closed, open, tree, loose);
  for (const auto& node : tree.nodes)
    if (!progress->IsCancelled()) CutPocketNode(*node, top, bottom);
  for (const CPolyline& outline : loose)
    if (!progress->IsCancelled()) CutOutline(outline, top, bottom);
  if (!progress->IsCancelled()) {
    linker.Link();
    FlushLinker();
  }
  progress->MarkComplete();
  return EndCalculation(progress);
}

void tvOp2D::FlushLinker() {
  // Once cancelled nothing more is linked (the links drop the cutter).
  if (!(m_progress && m_progress->IsCancelled())) m_linker->GetMoves(m_moves);
  m_linker->Clear();
}

void tvOp2D::CutPocketNode(const pocket_sort::pocket_node& node, double top, double bottom) {
  for (const auto& child : node.children) CutPocketNode(*child, top, bottom);
  FlushLinker();
  for (const CPolyline& island : node.islands) CutOutline(island, top, bottom);
  for (const CPolyline& path : node.inner_paths) CutOutline(path, top, bottom);
  FlushLinker();
  CutOutline(node.contour, top, bottom);
  FlushLinker();
}

void tvOp2D::CutOutline(const CPolyline& P, double top, double bottom) {
  if (P.Size() < 2) return;
  if (m_rampEntry) {
    MakeRampedPasses(P, top);
    return;
  }
  const double sd = m_stepdown.ToMM();
  const bool closed = P[0] == P[P.Size() - 1];
  const int n = passCount(bottom - top, sd);
  if (n < 1) return;
  const double h = (bottom - top) / n;
  const double feed = m_feedrate.ToMM();
  const double plunge = m_plungerate.ToMM();
  const FeedRates rates{feed, m_rampRate.ToMM(), plunge};
  const double tolerance = m_tolerance.ToMM();
  const Point first = P[0];
  const CPolyline crossed = withPassCrossings(P, top, h, n);

  MoveList moves;
  for (int i = 0; i < n; ++i) {
    const double z = top + h * (i + 1);
    // The level the pass before cut down to: lower than it is stock.
    const double above = top + h * i;
    CPolyline Q = crossed;
    Q.LimitZMin(z);
    if (i == 0 || !closed) moves.push_back(std::make_shared<CXYRapidMove>(Pointf(Q[0])));
    if (i > 0 && !closed) {
      // Never below the start of the pass: the outline may lie above the level.
      // Straight down, so no faster than the plunge rate.
      const double a = std::max(std::min(top + h * (i - 1) - 0.2 * h, top), Q[0].z);
      moves.push_back(std::make_shared<CSetFeedrate>(std::min(feed, plunge)));
      moves.push_back(makeMultiLinearMove(Pointf(Point(first.x, first.y, a))));
    }
    moves.push_back(std::make_shared<CSetFeedrate>(plunge));
    addPlungeMove(moves, Q[0].z);
    // Along the pass; where it comes down into stock again (beside a holding
    // tab it climbed over) it goes at the plunge rate.
    std::vector<Step> steps;
    for (int k = 1; k < Q.Size(); ++k) {
      const Point& a = Q[k - 1];
      const Point& b = Q[k];
      // Only a descent into stock below both the pass's own height and the
      // level above by more than the tolerance is a plunge: a pass that
      // wavers within the tolerance along the floor is cutting.
      if (!(std::min(a.z, above) - b.z > tolerance)) {
        steps.push_back({b, Feed::Cut});
        continue;
      }
      if (a.z > above) steps.push_back({crossingAt(a, b, above), Feed::Cut});
      steps.push_back({b, Feed::Plunge});
    }
    addSteps(moves, Q[0], steps, rates, tolerance);
    if (!closed) moves.push_back(std::make_shared<CRetractMove>());
  }
  moves.push_back(std::make_shared<CRetractMove>());
  // The chain starts at the first pass level and leaves from the top of the
  // box: the linker's plunge must not go below the first pass, and no link may
  // run low through stock the next outline has not cut yet.
  const Point last = P[P.Size() - 1];
  const Point start(first.x, first.y, std::max(first.z, top + h));
  const Point end(last.x, last.y, top);
  m_linker->AddPath(moves, start, end);
}

void tvOp2D::MakeRampedPasses(const CPolyline& outline, double top) {
  if (outline.Size() < 2) return;
  const double low = outline.GetBounds().min.z;
  const double sd = m_stepdown.ToMM();
  const double angle = std::max(m_rampAngle, 1.0);
  const int n = passCount(low - top, sd);
  if (n < 1) return;
  const double h = (low - top) / n;
  const CPolyline P = withPassCrossings(outline, top, h, n);
  const int N = P.Size();
  const double run = std::fabs(h) / std::tan(angle * 3.141592653589793 / 180);
  const double slope = std::fabs(h) / run;
  const double limit = std::ceil(P.LengthXY() / run) * N;
  const bool closedLoop = P.IsClosed();
  const FeedRates rates{m_feedrate.ToMM(), m_rampRate.ToMM(), m_plungerate.ToMM()};
  const double tolerance = m_tolerance.ToMM();

  MoveList moves;
  moves.push_back(std::make_shared<CXYRapidMove>(Pointf(P[0])));
  moves.push_back(std::make_shared<CPlungeMove>(top));
  IndexWalker walker(N, closedLoop);
  int cur = 0;
  Point end = P[0];
  Point at(P[0].x, P[0].y, top);
  for (int i = 0; i < n; ++i) {
    const double zT = top + h * i;
    const double zB = top + h * (i + 1);
    const Point levelStart = at;
    std::vector<Step> steps;
    // The ramp: down along the outline from where the tool stands, no more
    // steeply than the ramp angle below the level above (it climbs over what
    // stands higher, a holding tab, and ramps down again beyond it), until it
    // reaches the level.
    at = P[cur];
    at.z = std::max(at.z, zT);
    for (double k = 0; k < limit; ++k) {
      const int idx = walker.Next();
      Point Q = P[idx];
      Q.z = std::max(Q.z, zB);
      rampStep(steps, at, Q, zT, slope);
      if (at.z <= zB) {
        cur = idx;
        break;
      }
    }

    CPolyline loop;
    if (closedLoop) {
      for (int k = 0; k < N; ++k) loop.Add(P[walker.Next()]);
    } else {
      bool reachedStart = false, reachedEnd = false;
      while (!(reachedStart && reachedEnd)) {
        const int idx = walker.Next();
        loop.Add(P[idx]);
        reachedStart = reachedStart || idx == 0;
        reachedEnd = reachedEnd || idx == N - 1;
      }
    }
    loop.LimitZMin(zB);
    // The next ramp starts where the tool stands.
    cur = walker.Index();
    rampedLevel(steps, at, loop, zT, slope, tolerance);
    addSteps(moves, levelStart, steps, rates, tolerance);
    end = loop[loop.Size() - 1];
  }
  moves.push_back(std::make_shared<CRetractMove>());
  m_linker->AddPath(moves, Point(P[0].x, P[0].y, top), Point(end.x, end.y, top));
}
