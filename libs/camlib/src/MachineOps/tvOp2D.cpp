#include "camlib/tvOp2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "camlib/ModelClearance.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/PathArcFitter.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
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
  const double n = std::ceil(std::fabs(depth) / stepdown);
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

// True when the target carries holding tabs (marked facets).
bool hasHoldingTabs(const cam::DropCutterTarget& target) {
  const auto* geometry = dynamic_cast<const tv::cl_geometry*>(&target);
  if (!geometry) return false;
  for (const tv::cl_triangle& t : geometry->GetTriangles())
    if (t.IsMarked()) return true;
  return false;
}

// The target seen without its holding tabs: the cutout follows the part's own
// silhouette and crosses the tabs instead of running round them.
class WithoutTabs : public cam::DropCutterTarget {
public:
  explicit WithoutTabs(std::shared_ptr<cam::DropCutterTarget> target) : target_(std::move(target)) {}
  bool DropCutter(tv::cl_point& point, const drop_cutter& cutter, int) const override {
    return target_->DropCutter(point, cutter, 1);
  }

private:
  std::shared_ptr<cam::DropCutterTarget> target_;
};

// Lifts an outline over the holding tabs it crosses: a point a tab stands
// under takes the tab's height, and a move between two points climbs over a
// tab between them. Passes limited to their level below keep these heights,
// so every pass leaves the tabs standing and cuts above them.
void riseOverTabs(CPolyline& outline, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                  double floorZ, double tolerance, double sampleStep) {
  for (int i = 0; i < outline.Size(); ++i) {
    Point& q = outline[i];
    tv::cl_point p(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z));
    if (target.DropCutter(p, cutter, 0) && p.Flag23()) q.z = std::max(q.z, static_cast<double>(p.z));
  }
  keepPathAboveModel(outline, target, cutter, floorZ, kNoCeiling, tolerance, sampleStep, 0);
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

  const drop_cutter cutter = m_tool->MakeCutter(1, 0.0);
  const double R = cutter.GetMaxRadius();
  const double divisor = getClToleranceDivisor();
  const double s = std::max(outlineNetStep(cutter, t), 2 * t / divisor);
  requirePositive(s, "net step");
  // The silhouette is the part's alone; the tabs are risen over afterwards.
  const bool tabs = hasHoldingTabs(*target);
  const std::shared_ptr<cam::DropCutterTarget> part =
      tabs ? std::make_shared<WithoutTabs>(target) : target;
  const bool built = net->Build(part, box, s, t / divisor, cutter, box.min.z, t, netNode);
  progress->MarkComplete();
  if (!built) return false;

  const double top = box.max.z;
  const double bottom = box.min.z;
  const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
  const auto paths = traceOutlineBends(*net, top, region, m_region, origin, traceDistance);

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
  // Finished move lists go to the linker directly, so no arcs are fitted.
  PathArcFitter fitter(t, m_arcFitTolerance.ToMM(), 1e-8, R, &linker);
  fitter.SetEnabled(m_enableArcFit);
  m_linker = &linker;

  std::vector<CPolyline> closed, open;
  for (const auto& path : paths) {
    const auto outline = classifyOutline(path, cutter, *part, bottom, t, R, traceDistance);
    if (!outline || !outline->outer) continue;
    // Straight moves between traced points must not cut across the part.
    keepPathAboveModel(outline->outline, *part, cutter, bottom, kNoCeiling, t, s / 4, 1);
    if (tabs) riseOverTabs(outline->outline, *target, cutter, bottom, t, s / 4);
    (outline->closed ? closed : open).push_back(outline->outline);
  }
  // An open piece that runs within the cutter's reach of a closed outline is
  // a fringe of that silhouette (a bend on the wall above its foot): the
  // outline's own passes already cut there, so it would only add short passes.
  open.erase(std::remove_if(open.begin(), open.end(),
                            [&](const CPolyline& piece) {
                              for (const CPolyline& outline : closed)
                                if (piece.MaxDistanceXY(outline, R) < R) return true;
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
  try {
    for (const auto& node : tree.nodes) CutPocketNode(*node, top, bottom);
    for (const CPolyline& outline : loose) CutOutline(outline, top, bottom);
  } catch (...) {
    m_linker = nullptr;
    throw;
  }
  linker.Link();
  FlushLinker();
  m_linker = nullptr;
  ClearDirty();
  return true;
}

void tvOp2D::FlushLinker() {
  m_linker->GetMoves(m_moves);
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
  const Point first = P[0];

  MoveList moves;
  for (int i = 0; i < n; ++i) {
    const double z = top + h * (i + 1);
    CPolyline Q = P;
    Q.LimitZMin(z);
    if (i == 0 || !closed) moves.push_back(std::make_shared<CXYRapidMove>(Pointf(Q[0])));
    if (i > 0 && !closed) {
      // Never below the start of the pass: the outline may lie above the level.
      const double a = std::max(std::min(top + h * (i - 1) - 0.2 * h, top), Q[0].z);
      moves.push_back(std::make_shared<CSetFeedrate>(feed));
      moves.push_back(makeMultiLinearMove(Pointf(Point(first.x, first.y, a))));
    }
    moves.push_back(std::make_shared<CSetFeedrate>(plunge));
    addPlungeMove(moves, Q[0].z);
    moves.push_back(std::make_shared<CSetFeedrate>(feed));
    moves.push_back(makeMultiLinearMove(Q));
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

void tvOp2D::MakeRampedPasses(const CPolyline& P, double top) {
  if (P.Size() < 2) return;
  const int N = P.Size();
  const double low = P.GetBounds().min.z;
  const double sd = m_stepdown.ToMM();
  const double angle = std::max(m_rampAngle, 1.0);
  const int n = passCount(low - top, sd);
  if (n < 1) return;
  const double h = (low - top) / n;
  const double run = std::fabs(h) / std::tan(angle * 3.141592653589793 / 180);
  const double slope = std::fabs(h) / run;
  const double limit = std::ceil(P.LengthXY() / run) * N;
  const bool closedLoop = P.IsClosed();
  const double rampRate = m_rampRate.ToMM();
  const double plunge = m_plungerate.ToMM();
  const double feed = m_feedrate.ToMM();

  MoveList moves;
  moves.push_back(std::make_shared<CXYRapidMove>(Pointf(P[0])));
  moves.push_back(std::make_shared<CPlungeMove>(top));
  IndexWalker walker(N, closedLoop);
  int cur = 0;
  Point end = P[0];
  for (int i = 0; i < n; ++i) {
    const double zT = top + h * i;
    const double zB = top + h * (i + 1);
    CPolyline ramp;
    Point prev = P[cur];
    prev.z = zT;
    double lastZ = zT, acc = 0;
    for (double k = 0; k < limit; ++k) {
      const int idx = walker.Next();
      Point Q = P[idx];
      acc += prev.DistanceXY(Q);
      const double zr = std::max(zT - slope * acc, zB);
      if (Q.z < zr) {
        if (prev.z > lastZ) {
          // The previous point stood above the ramp line: finish the ramp so
          // far and come down to the line.
          moves.push_back(std::make_shared<CSetFeedrate>(rampRate));
          moves.push_back(makeMultiLinearMove(ramp));
          ramp.Clear();
          moves.push_back(std::make_shared<CSetFeedrate>(plunge));
          Q.z = zr;
          moves.push_back(makeMultiLinearMove(Pointf(Q)));
        } else {
          Q.z = zr;
        }
      }
      if (zB >= Q.z) {
        Q.z = zB;
        ramp.Add(Q);
        cur = idx;
        break;
      }
      ramp.Add(Q);
      prev = Q;
      lastZ = zr;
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
    if (ramp.Size() > 0) {
      moves.push_back(std::make_shared<CSetFeedrate>(rampRate));
      moves.push_back(makeMultiLinearMove(ramp));
    }
    moves.push_back(std::make_shared<CSetFeedrate>(feed));
    moves.push_back(makeMultiLinearMove(loop));
    end = loop[loop.Size() - 1];
  }
  moves.push_back(std::make_shared<CRetractMove>());
  m_linker->AddPath(moves, Point(P[0].x, P[0].y, top), Point(end.x, end.y, top));
}
