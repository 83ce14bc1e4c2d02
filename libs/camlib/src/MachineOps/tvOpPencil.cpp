#include "camlib/tvOpPencil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "camlib/ModelClearance.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/PathArcFitter.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace {

const CMachineOpRegistrar<tvOpPencil> g_registrar("pencil");

void requirePositive(double value, const char* what) {
  if (!(value > 0) || !std::isfinite(value))
    throw tv::Exception(
        fmt::format("Pencil finishing: the {} ({}) must be a positive number.", what, value));
}

// A bend that fades out (a strand climbing into a pocket's inner corner, where
// the cutter comes to rest on both rims) stays a bend for a while after the
// net's lines last see it: its last stretch falls between them. The ends of
// the traced paths are followed on at a finer step: the cutter is dropped
// across the path's continuation, and the sharpest concave turn across it,
// when sharper than the net's bend angle, becomes the path's next point.
// Following stops where the turn fades below the angle, where the path would
// turn by more than 60 degrees, reach another path or itself, leave the
// regions or rise above the top, and after four steps of the net at most.
// An open path grows by what is followed; a closed one (and a piece too short
// to be cut on its own, when it reaches a longer corner path) gets it as a
// detour up the bend and back, so that it stays closed. The outlines round
// the part are not followed: they are no corners.
class FadingBendFollower {
 public:
  FadingBendFollower(const cam::DropCutterTarget& target, const drop_cutter& cutter, double floorZ,
                     double top, double step, double traceDistance, double minLength,
                     const MachineRegion* setupRegion, const MachineRegion& opRegion,
                     const Point& origin)
      : target_(target),
        cutter_(cutter),
        floorZ_(floorZ),
        top_(top),
        step_(step),
        traceDistance_(traceDistance),
        minLength_(minLength),
        setupRegion_(setupRegion),
        opRegion_(opRegion),
        origin_(origin),
        cosBend_(std::cos(getClNetBendAngle() * M_PI / 180.0)) {}

  // Follows the ends of the paths, except those of the outlines round the
  // part (`outer`, the part on one side only): the follower is for corners,
  // and detours up the part from an outline would only lengthen its pass.
  // Returns which paths changed.
  std::vector<bool> Follow(std::vector<MatSideTracer::path_t>& paths, const std::vector<bool>& outer) {
    std::vector<bool> changed(paths.size());
    std::vector<bool> shortPath(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      double length = 0;
      const Point* last = nullptr;
      Point prev;
      for (const tv::cl_point& p : paths[k]) {
        const Point q = p.ToPoint();
        AddToGrid(q, static_cast<int>(k));
        if (last) length += (q - prev).Length();
        prev = q;
        last = &prev;
      }
      shortPath[k] = !(length >= minLength_);
    }
    // A short piece joins a corner path long enough to be cut on its own.
    std::vector<bool> hosts(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) hosts[k] = !shortPath[k] && !outer[k];
    std::vector<std::size_t> followedShort;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      MatSideTracer::path_t& path = paths[k];
      if (path.size() < 2 || outer[k]) continue;
      const int index = static_cast<int>(k);
      const double gap = path.front().ToPoint().DistanceXY(path.back().ToPoint());
      const bool closed = path.size() > 5 && gap < traceDistance_;
      const auto atBack = FollowEnd(path, index, true);
      const auto atFront = FollowEnd(path, index, false);
      changed[k] = !atBack.empty() || !atFront.empty();
      if (closed) {
        AddDetour(path, std::prev(path.end()), atBack);
        AddDetour(path, path.begin(), atFront);
        continue;
      }
      for (const Point& p : atBack) path.push_back(tv::cl_point(p));
      for (const Point& p : atFront) path.push_front(tv::cl_point(p));
      if (shortPath[k] && (!atBack.empty() || !atFront.empty())) followedShort.push_back(k);
    }
    // A short piece that follows a fading bend joins the longer path it
    // starts from, as a detour up the bend and back.
    for (const std::size_t k : followedShort) {
      MatSideTracer::path_t& piece = paths[k];
      for (const bool fromBack : {false, true}) {
        const Point end = fromBack ? piece.back().ToPoint() : piece.front().ToPoint();
        int host = -1;
        Point at;
        if (!NearestHost(end, hosts, host, at)) continue;
        MatSideTracer::path_t& target = paths[static_cast<std::size_t>(host)];
        auto it = target.begin();
        while (it != target.end() && !(it->ToPoint() == at)) ++it;
        if (it == target.end()) continue;
        std::vector<Point> detour;
        for (const tv::cl_point& p : piece) detour.push_back(p.ToPoint());
        if (fromBack) std::reverse(detour.begin(), detour.end());
        AddDetour(target, it, detour);
        piece.clear();
        changed[static_cast<std::size_t>(host)] = true;
        break;
      }
    }
    return changed;
  }

 private:
  using Cell = std::pair<long long, long long>;

  Cell CellOf(const Point& p) const {
    return {static_cast<long long>(std::floor(p.x / step_)),
            static_cast<long long>(std::floor(p.y / step_))};
  }

  void AddToGrid(const Point& p, int path) { grid_[CellOf(p)].push_back({p, path}); }

  // After `at`, out along `detour` and back to `at`.
  static void AddDetour(MatSideTracer::path_t& path, MatSideTracer::path_t::iterator at,
                        const std::vector<Point>& detour) {
    if (detour.empty()) return;
    const tv::cl_point back = *at;
    auto where = std::next(at);
    for (const Point& p : detour) path.insert(where, tv::cl_point(p));
    for (std::size_t i = detour.size() - 1; i-- > 0;) path.insert(where, tv::cl_point(detour[i]));
    path.insert(where, back);
  }

  // The nearest point of a path that `hosts` allows, within the trace
  // distance of `q`.
  bool NearestHost(const Point& q, const std::vector<bool>& hosts, int& host, Point& at) const {
    const Cell c = CellOf(q);
    const long long reach = static_cast<long long>(std::ceil(traceDistance_ / step_));
    double best = traceDistance_;
    for (long long dx = -reach; dx <= reach; ++dx)
      for (long long dy = -reach; dy <= reach; ++dy) {
        const auto it = grid_.find({c.first + dx, c.second + dy});
        if (it == grid_.end()) continue;
        for (const auto& [p, owner] : it->second) {
          if (!hosts[static_cast<std::size_t>(owner)]) continue;
          const double d = p.DistanceXY(q);
          if (d < best) best = d, host = owner, at = p;
        }
      }
    return host >= 0;
  }

  // Whether a point of another path, or of this one away from its end, lies
  // within half a step.
  bool NearOtherPoint(const Point& q, int path, const Point& end) const {
    const Cell c = CellOf(q);
    const double r = 0.5 * step_;
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy) {
        const auto it = grid_.find({c.first + dx, c.second + dy});
        if (it == grid_.end()) continue;
        for (const auto& [p, owner] : it->second) {
          if (p.DistanceXY(q) >= r) continue;
          if (owner != path || p.DistanceXY(end) > 1.5 * step_) return true;
        }
      }
    return false;
  }

  bool Keeps(const Point& p) const {
    if (p.z > top_) return false;
    if (setupRegion_ && !setupRegion_->Contains(p)) return false;
    if (opRegion_.HasBoundaries() && !opRegion_.Contains(p + origin_)) return false;
    return true;
  }

  // Dropped on the model as the net's points are, holding tabs included: a
  // followed point rests on a tab, never under it.
  double Drop(double x, double y) const {
    tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(floorZ_));
    if (!target_.DropCutter(p, cutter_, 0)) return floorZ_;
    return p.z;
  }

  // The lowest point of the sharpest concave turn across `dir` near `centre`,
  // if one turns by more than the bend angle.
  bool FindBendAcross(const Point& centre, const Point& dir, Point& found) const {
    constexpr int kHalf = 6;
    const double h = step_ / 8;
    const Point n(-dir.y, dir.x, 0);
    Point pts[2 * kHalf + 1];
    for (int i = 0; i <= 2 * kHalf; ++i) {
      const Point q = centre + n * ((i - kHalf) * h);
      pts[i] = Point(q.x, q.y, Drop(q.x, q.y));
    }
    double bestCos = cosBend_;
    bool any = false;
    for (int i = 2; i + 2 <= 2 * kHalf; ++i) {
      // Slopes on either side of the sample, one sample apart, so that a
      // sharp turn between two samples is measured whole.
      Point in = pts[i - 1] - pts[i - 2], out = pts[i + 2] - pts[i + 1];
      const double rise = out.z - in.z;
      if (!in.TryMakeUnit() || !out.TryMakeUnit()) continue;
      const double c = in.Dot(out);
      // Concave: the height rises faster after the turn than before it.
      if (!(c < bestCos) || !(rise > 0)) continue;
      bestCos = c;
      const int lo = pts[i - 1].z < pts[i].z ? (pts[i - 1].z < pts[i + 1].z ? i - 1 : i + 1)
                                             : (pts[i].z < pts[i + 1].z ? i : i + 1);
      found = pts[lo];
      any = true;
    }
    return any;
  }

  // The points followed on from one end of the path, outwards.
  std::vector<Point> FollowEnd(const MatSideTracer::path_t& path, int index, bool atBack) const {
    std::vector<Point> followedPoints;
    // The direction of travel at the end, taken over about a step of the path.
    const Point end = atBack ? path.back().ToPoint() : path.front().ToPoint();
    Point back = end;
    if (atBack) {
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        back = it->ToPoint();
        if (back.DistanceXY(end) >= step_) break;
      }
    } else {
      for (auto it = path.begin(); it != path.end(); ++it) {
        back = it->ToPoint();
        if (back.DistanceXY(end) >= step_) break;
      }
    }
    Point dir = end - back;
    dir.z = 0;
    if (!dir.TryMakeUnit()) return followedPoints;
    const double cosTurn = 0.5;
    const double advance = step_ / 2;
    Point current = end;
    double followed = 0;
    while (followed < 4 * step_) {
      // Where the way on reaches another path (or this one), the bend has
      // been traced beyond: nothing to look for there.
      const Point centre = current + dir * advance;
      if (NearOtherPoint(centre, index, end)) break;
      Point next;
      if (!FindBendAcross(centre, dir, next)) break;
      Point move = next - current;
      move.z = 0;
      const double length = move.Length();
      if (length < 0.25 * advance || !move.TryMakeUnit() || move.Dot(dir) < cosTurn) break;
      if (!Keeps(next) || NearOtherPoint(next, index, end)) break;
      followedPoints.push_back(next);
      followed += length;
      dir = move;
      current = next;
    }
    return followedPoints;
  }

  const cam::DropCutterTarget& target_;
  const drop_cutter& cutter_;
  double floorZ_, top_, step_, traceDistance_, minLength_;
  const MachineRegion* setupRegion_;
  const MachineRegion& opRegion_;
  Point origin_;
  double cosBend_;
  std::map<Cell, std::vector<std::pair<Point, int>>> grid_;
};

}  // namespace

tvOpPencil::tvOpPencil()
    : m_feedrate(0, 5.0),
      m_plungerate(0, 2.0),
      m_tolerance(0, 0.001),
      m_tool(makeDefaultTool102()),
      m_arcFitTolerance(0, 0.001) {}

tvOpPencil::~tvOpPencil() = default;

std::shared_ptr<CMachineOp> tvOpPencil::Create() { return std::make_shared<tvOpPencil>(); }

void tvOpPencil::Register() { CMachineOp::RegisterType("pencil", &tvOpPencil::Create); }

bool tvOpPencil::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Pencil Toolpath",
                     "Pencil Finish", m_moves);
}

std::wstring tvOpPencil::GetDisplayName() const {
  return translateMachineOpText(L"Pencil Finish");
}

void tvOpPencil::Invalidate() { m_moves.clear(); }

void tvOpPencil::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOpPencil::Clone() const { return CloneAsNewOperation<tvOpPencil>(); }

void tvOpPencil::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void tvOpPencil::SetFullRetractsOnly(bool fullRetractsOnly) {
  m_fullRetractsOnly = fullRetractsOnly;
  SetDirty();
}

void tvOpPencil::SetEnableArcFit(bool enable) {
  m_enableArcFit = enable;
  SetDirty();
}

void tvOpPencil::SetArcFitTolerance(Dimension tolerance) {
  m_arcFitTolerance = tolerance;
  SetDirty();
}

void tvOpPencil::SetCutoutOnly(bool cutoutOnly) {
  m_cutoutOnly = cutoutOnly;
  SetDirty();
}

json_value tvOpPencil::ToJSON() const {
  json_value object = json_value::MakeObject();
  object["type"].SetString(GetTypeKey());
  object["enabled"].SetBool(m_enabled);
  object["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  object["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  object["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  object["rpm"] = json_value::MakeInt(m_rpm);
  if (m_tool) object["tool"] = m_tool->ToJSON();
  object["fullRetractsOnly"].SetBool(m_fullRetractsOnly);
  object["enableArcFit"].SetBool(m_enableArcFit);
  object["cutoutOnly"].SetBool(m_cutoutOnly);
  object["arcFitTolerance"] = json_value::MakeDouble(m_arcFitTolerance.ToMM());
  object["uuid"].SetString(GetUuid());
  object["description"].SetWString(GetDescription());
  return object;
}

bool tvOpPencil::FromJSON(const json_value& object) {
  bool ok = object.Find("enabled").GetBool(m_enabled, true);
  ok = ReadLengthMM(object, "tolerance", m_tolerance, true) && ok;
  ok = ReadLengthMM(object, "plungerate", m_plungerate, true) && ok;
  ok = ReadLengthMM(object, "feedrate", m_feedrate, true) && ok;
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
  ok = object.Find("cutoutOnly").GetBool(m_cutoutOnly, true) && ok;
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

bool tvOpPencil::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                           std::shared_ptr<tv::cl_net> net, Box3 box, MachineRegion* region,
                           Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  if (!m_tool) return false;
  Invalidate();
  if (!target || !net) throw tv::Exception("Pencil finishing: no model to machine.");
  const double t = m_tolerance.ToMM();
  requirePositive(t, "tolerance");
  m_arcFitTolerance =
      Dimension(m_tolerance.GetUnits(), m_tolerance.Value() * getArcFitToleranceFactor());

  if (!progress) progress = std::make_shared<tv::progress>();
  progress->Reset(1);
  const auto netNode = progress->AddChild(translateMachineOpText(L"Offsetting Surface"));

  const drop_cutter cutter = m_tool->MakeCutter(1, 0.0);
  const double R = cutter.GetMaxRadius();
  const double divisor = getClToleranceDivisor();
  const double s = outlineNetStep(cutter, t);
  requirePositive(s, "net step");
  const bool built = net->Build(target, box, s, t / divisor, cutter, box.min.z, t, netNode);
  progress->MarkComplete();
  if (!built) return false;

  const double top = box.max.z;
  const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
  auto paths = traceOutlineBends(*net, top, region, m_region, origin, traceDistance);
  const double floor = tracedFloor(box.min.z);
  std::vector<std::shared_ptr<processed_points>> classified(paths.size());
  std::vector<bool> outer(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    classified[k] = classifyOutline(paths[k], cutter, *target, floor, t, R, traceDistance);
    outer[k] = classified[k] && classified[k]->outer;
  }
  const std::vector<bool> followed =
      FadingBendFollower(*target, cutter, box.min.z, top, s, traceDistance,
                         getOutlineMinLengthFactor() * R, region, m_region, origin)
          .Follow(paths, outer);
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (followed[k])
      classified[k] = paths[k].empty()
                          ? nullptr
                          : classifyOutline(paths[k], cutter, *target, floor, t, R, traceDistance);

  MachiningContext context;
  context.target = target;
  context.region = region;
  context.origin = origin;
  context.floorZ = box.min.z;
  context.topZ = top;
  context.simplifyTolerance = getPathSimplifyFraction() * t;
  context.cutter = cutter;
  context.linkingTolerance = t;
  context.step = s;

  PathLinker linker;
  linker.AddLinker(makeDirectLinker(s * std::sqrt(2.0), -1.0));
  if (!m_fullRetractsOnly) linker.AddLinker(makeClearanceLinker(&context, getLinkClearance().ToMM()));
  // A link keeps off the model as the paths do; one that would cut in is made
  // over the part instead (or the tool retracts).
  linker.SetLinkCheck([&](const CPolyline& move) {
    return pathClearsModel(move, *target, cutter, box.min.z, t, s / 4);
  });
  // Arc fitting stays off whatever the stored switch says.
  PathArcFitter fitter(t, m_arcFitTolerance.ToMM(), 1e-8, R, &linker);
  fitter.SetEnabled(false);
  m_linker = &linker;
  m_fitter = &fitter;

  std::vector<CPolyline> corners, closed, open;
  for (const auto& outline : classified) {
    if (!outline) continue;
    // Straight moves between traced points must not cut across the model.
    keepPathAboveModel(outline->outline, *target, cutter, floor, std::numeric_limits<double>::max(), t,
                       s / 4, outline->outer ? 1 : 0);
    if (!outline->outer)
      corners.push_back(outline->outline);
    else
      (outline->closed ? closed : open).push_back(outline->outline);
  }
  if (m_cutoutOnly) corners.clear();

  for (const CPolyline& corner : corners) fitter.AddPath(corner);
  FlushLinker();

  pocket_sort tree;
  std::vector<CPolyline> loose;
  buildOutlineTree(closed, open, tree, loose);
  for (const auto& node : tree.nodes) AddPocketNode(*node);
  for (const CPolyline& outline : loose) fitter.AddPath(outline);
  linker.Link();
  FlushLinker();
  m_linker = nullptr;
  m_fitter = nullptr;
  ClearDirty();
  return true;
}

void tvOpPencil::FlushLinker() {
  m_linker->GetMoves(m_moves);
  m_linker->Clear();
}

void tvOpPencil::AddPocketNode(const pocket_sort::pocket_node& node) {
  for (const auto& child : node.children) AddPocketNode(*child);
  FlushLinker();
  // Open outlines filed under the node are cut with its islands.
  for (const CPolyline& island : node.islands) m_fitter->AddPath(island);
  for (const CPolyline& path : node.inner_paths) m_fitter->AddPath(path);
  FlushLinker();
  m_fitter->AddPath(node.contour);
  FlushLinker();
}
