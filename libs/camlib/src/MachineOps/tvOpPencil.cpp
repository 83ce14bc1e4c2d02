#include "camlib/tvOpPencil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "FadingBendFollower.h"
#include "camlib/FlutesFirstTarget.h"
#include "camlib/ModelClearance.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/PathArcFitter.h"
#include "camlib/PathLinker.h"
#include "camlib/PathProjection.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/WithoutTabs.h"
#include "camlib/clNet.h"
#include "camlib/clPoint.h"
#include "tv/Exception.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpPencil> g_registrar("pencil");

void requirePositive(double value, const char* what) {
  if (!(value > 0) || !std::isfinite(value))
    throw tv::Exception(
        fmt::format("Pencil finishing: the {} ({}) must be a positive number.", what, value));
}

// A pass runs straight between the points kept of its traced bend, and the
// cutter's own drop may dip under such a move between them (along the
// bend's floor, where neither end sees it): each move is split where the
// drop stands lower under it than the tolerance, at the drop there, and the
// moves so made are split again where they would cut in by more than half of
// it (splitLeavingChord). Each move is looked at from the same end whichever
// way the path runs, as the path was kept off the model. Points are only
// inserted. Once `cancel` is cancelled the path is left as it was.
void followDropBetween(CPolyline& path, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                       double startZ, double tolerance, double minLength, tv::progress* cancel) {
  if (path.Size() < 2 || !target.TellsChordHeld()) return;
  tv::cl_point_heap heap;
  CPolyline out;
  out.Reserve(path.Size());
  out.Add(path[0]);
  for (int i = 1; i < path.Size(); ++i) {
    if (cancel && cancel->IsCancelled()) return;
    const Point& a = path[i - 1];
    const Point& b = path[i];
    if (a.DistanceXY(b) > minLength) {
      const bool forwards = a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z <= b.z);
      tv::cl_path chord;
      chord.push_back(tv::copyHeapPoint(heap, tv::cl_point(forwards ? a : b)));
      chord.push_back(tv::copyHeapPoint(heap, tv::cl_point(forwards ? b : a)));
      splitLeavingChord(target, heap, chord, chord.begin(), std::next(chord.begin()), tolerance, 0.5 * tolerance,
                        minLength, cutter, startZ);
      std::vector<Point> between;
      for (auto p = std::next(chord.begin()); p != std::prev(chord.end()); ++p) between.push_back((*p)->ToPoint());
      if (!forwards) std::reverse(between.begin(), between.end());
      for (const Point& p : between) out.Add(p);
    }
    out.Add(b);
  }
  path = out;
}

// A move that still cuts in once bent round the part goes over it: straight
// up from its start to the highest the cutter rests at along it, across, and
// straight down to its end; the way across is then brought down into the
// cutter's own drop (followDropBetween), but never its ends. The top of such
// a climb (or descent) is a point put in where the drop may lie well below
// it: it is put down to the drop there, no lower than the point straight
// below it, where the move on to the next point still keeps off the model as
// `part` sees it. Whether any was put down.
bool lowerClimbTops(CPolyline& move, const cam::DropCutterTarget& target, const cam::DropCutterTarget& part,
                    const drop_cutter& cutter, double floorZ, double tolerance, double sampleStep) {
  bool lowered = false;
  for (int k = 1; k + 1 < move.Size(); ++k) {
    for (const int side : {-1, 1}) {
      const Point& below = move[k + side];
      const Point& on = move[k - side];
      Point& top = move[k];
      if (below.DistanceXY(top) > 0 || on.DistanceXY(top) == 0 || !(top.z > below.z)) continue;
      tv::cl_point p(static_cast<float>(top.x), static_cast<float>(top.y), static_cast<float>(floorZ));
      target.DropCutter(p, cutter, 0);
      const double z = std::max(static_cast<double>(p.z), below.z);
      if (!(top.z - z > tolerance)) continue;
      CPolyline way;
      way.Add(Point(top.x, top.y, z));
      way.Add(on);
      if (!pathClearsModel(way, part, cutter, floorZ, tolerance, sampleStep)) continue;
      top.z = z;
      lowered = true;
    }
  }
  return lowered;
}

// A direct link runs straight across the short gap between one path's end
// and the next path's start, down at the part as they are: it cuts like
// them, so it is a cutting move and follows the cutter's own drop between
// its ends as their moves do (followDropBetween). The link check then sees
// the link so bent.
class DropFollowingDirectLinker : public link_method {
public:
  DropFollowingDirectLinker(double maxDistance, const cam::DropCutterTarget& target, const drop_cutter& cutter,
                            double startZ, double tolerance, double minLength)
      : direct_(maxDistance, -1.0), target_(target), cutter_(cutter), startZ_(startZ), tolerance_(tolerance),
        minLength_(minLength) {}
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override {
    if (!direct_.link(from, to, out)) return false;
    followDropBetween(out, target_, cutter_, startZ_, tolerance_, minLength_, nullptr);
    return true;
  }
  bool FollowsSurface() const override { return true; }

private:
  DirectLinker direct_;
  const cam::DropCutterTarget& target_;
  const drop_cutter& cutter_;
  double startZ_, tolerance_, minLength_;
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
  // After the net: tracing, classifying and following the corners, keeping
  // the paths off the part and linking them, about as long as the net.
  const auto pathsNode = progress->AddChild(translateMachineOpText(L"Pencil Toolpath"));
  pathsNode->Split(5);
  const auto traceNode = pathsNode->Child(0), classifyNode = pathsNode->Child(1),
             followNode = pathsNode->Child(2), keepNode = pathsNode->Child(3),
             linkNode = pathsNode->Child(4);
  tv::setProgressWeight(traceNode, 3);
  tv::setProgressWeight(followNode, 2);
  tv::setProgressWeight(keepNode, 10);
  tv::setProgressWeight(linkNode, 5);
  // A cancel leaves no moves behind.
  const auto cancelled = [&] {
    if (!progress->IsCancelled()) return false;
    Invalidate();
    return true;
  };

  const drop_cutter cutter = m_tool->MakeCutter(1, 0.0);
  const std::vector<Box3> tabs = holdingTabBoxes(*target);
  // Under a shank wider than the flutes the model is asked with the flutes
  // alone wherever it stands too low within the shank's reach for the shank
  // to come down on it: there every point, its height and what it touches,
  // is the one the same flutes under a shank no wider give, so the net, its
  // bends and the paths are theirs, at the cost of the flutes' reach. Where
  // the shank does come down the whole cutter is dropped.
  if (cutter.GetShaftRadius() > cutter.GetTopRadius()) target = std::make_shared<FlutesFirstTarget>(target);
  // The flutes' reach: a shank wider than them would make short paths (the
  // top of a corner's strand at a pocket's rim) too short to keep.
  const double R = cutter.Flutes().GetMaxRadius();
  const double divisor = getClToleranceDivisor();
  const double s = outlineNetStep(cutter, t);
  requirePositive(s, "net step");
  // The corners and the silhouette are the part's alone, traced as without
  // the holding tabs, so that a tab changes no path away from it (joined to
  // the part by a tab, the plate's foot and the corner at a boss's foot would
  // be one path, run and ordered as one); the paths rise over the tabs
  // afterwards.
  const std::shared_ptr<cam::DropCutterTarget> part = tabs.empty() ? target : std::make_shared<WithoutTabs>(target);
  const bool built = net->Build(part, box, s, t / divisor, cutter, box.min.z, t, netNode);
  if (!built) {
    progress->MarkComplete();
    return false;
  }
  if (cancelled()) return false;

  const double top = box.max.z;
  const double traceDistance = s * std::sqrt(2.0) * 1.1 + 1e-8;
  const auto paths = traceOutlineBends(*net, top, region, m_region, origin, traceDistance, traceNode.get());
  traceNode->MarkComplete();
  if (cancelled()) return false;
  const double floor = tracedFloor(box.min.z);
  const auto classify = [&](const MatSideTracer::path_t& path) {
    return classifyOutline(path, cutter, *part, floor, t, R, traceDistance);
  };
  std::vector<std::shared_ptr<processed_points>> outlines;
  outlines.reserve(paths.size());
  classifyNode->Reset(static_cast<int>(paths.size()));
  for (const auto& path : paths) {
    if (cancelled()) return false;
    outlines.push_back(classify(path));
    classifyNode->Step();
  }
  if (cancelled()) return false;
  // The corners go on where their bend fades out between the net's lines
  // (only corners change: with cutout only, there is nothing to follow).
  if (!m_cutoutOnly)
    FadingBendFollower(*part, cutter, box.min.z, top, s, t, traceDistance,
                       getPathSimplifyFraction() * t, region, m_region, origin)
        .Follow(paths, outlines, classify, followNode.get());
  followNode->MarkComplete();
  if (cancelled()) return false;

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
  linker.AddLinker(
      std::make_shared<DropFollowingDirectLinker>(s * std::sqrt(2.0), *target, cutter, box.min.z, t, t / divisor));
  if (!m_fullRetractsOnly) {
    // A gap no wider than the cutter is crossed a tenth of the clearance over
    // the highest drop along it (and its ends): a full clearance above the
    // higher end is a long way up and down where the model between hardly
    // rises. Longer gaps, and those the short link cannot cross, go over at
    // the full clearance.
    const double clearance = getLinkClearance().ToMM();
    linker.AddLinker(std::make_shared<ShortGapLinker>(&context, 2 * cutter.GetTopRadius(), 0.1 * clearance));
    linker.AddLinker(makeClearanceLinker(&context, clearance));
  }
  // A link keeps off the model as the paths do; one that would cut in is made
  // over the part instead (or the tool retracts).
  linker.SetLinkCheck([&](const CPolyline& move) {
    // Once cancelled, no link is looked at: the linking runs out at once.
    if (linkNode->IsCancelled()) return false;
    return pathClearsModel(move, *target, cutter, box.min.z, t, s / 4);
  });
  // Arc fitting stays off whatever the stored switch says.
  PathArcFitter fitter(t, m_arcFitTolerance.ToMM(), 1e-8, R, &linker);
  fitter.SetEnabled(false);
  m_linker = &linker;
  m_fitter = &fitter;
  // All three point into this call only, however it ends.
  struct Release {
    tvOpPencil& op;
    ~Release() {
      op.m_linker = nullptr;
      op.m_fitter = nullptr;
      op.m_linkNode = nullptr;
    }
  } release{*this};

  // Straight moves between traced points must not cut across the part: a
  // move that cuts in is bent round the part at its own height where it can
  // (the foot of a block on a plate goes round the block's corners), to
  // whichever side clears, so the result does not hang on the way a path
  // runs; over it only where it cannot. Then down into the dips of the
  // cutter's own drop between them, dropped with the tabs (a point put in
  // rests on a tab, never under it), and over the tabs. Each path by
  // itself, so all of them at once, the longest first.
  //
  // Each move is kept and followed down by itself (its ends stay as they
  // are, points are only put in between), so a path is taken a move at a
  // time and the pieces joined at their shared ends: the same path. The bar
  // moves with the samples looked at along each move as it is kept (one long
  // move may be all that is left), and a step more as each is followed down.
  const auto keep = [&](CPolyline& path) {
    if (path.Size() < 2) return;
    CPolyline kept;
    kept.Reserve(path.Size());
    kept.Add(path[0]);
    for (int i = 1; i < path.Size(); ++i) {
      CPolyline move;
      move.Add(path[i - 1]);
      move.Add(path[i]);
      keepPathAboveModel(move, *part, cutter, floor, std::numeric_limits<double>::max(), t, s / 4, 1,
                         keepNode.get(), keepNode.get());
      followDropBetween(move, *target, cutter, box.min.z, t, t / divisor, keepNode.get());
      if (lowerClimbTops(move, *target, *part, cutter, box.min.z, t, s / 4))
        followDropBetween(move, *target, cutter, box.min.z, t, t / divisor, keepNode.get());
      for (int k = 1; k < move.Size(); ++k) kept.Add(move[k]);
      if (!keepNode->Step()) return;
    }
    path = kept;
    riseOverTabs(path, *target, tabs, cutter, floor, t, s / 4);
  };
  std::vector<std::size_t> order;
  long long steps = 0;
  for (std::size_t k = 0; k < outlines.size(); ++k)
    if (outlines[k] && outlines[k]->outline.Size() > 1) {
      order.push_back(k);
      steps += keepingSteps(outlines[k]->outline, cutter, t, s / 4) + outlines[k]->outline.Size() - 1;
    }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return outlines[a]->outline.Size() > outlines[b]->outline.Size();
  });
  keepNode->Reset(static_cast<int>(std::min<long long>(steps, INT_MAX)));
  parallelFor(
      static_cast<int>(order.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end && !keepNode->IsCancelled(); ++i)
          keep(outlines[order[static_cast<std::size_t>(i)]]->outline);
      },
      1);
  if (cancelled()) return false;
  std::vector<CPolyline> corners, closed, open;
  for (const auto& outline : outlines) {
    if (!outline) continue;
    if (!outline->outer)
      corners.push_back(outline->outline);
    else
      (outline->closed ? closed : open).push_back(outline->outline);
  }
  if (m_cutoutOnly) corners.clear();

  // The corners are linked in one go, the outlines a tree's node at a time;
  // each share of the bar weighs the paths it links.
  linkNode->Split(2);
  const auto cornerLinkNode = linkNode->Child(0), outlineLinkNode = linkNode->Child(1);
  const std::size_t outlinePaths = closed.size() + open.size();
  tv::setProgressWeight(cornerLinkNode, static_cast<double>(std::max<std::size_t>(1, corners.size())));
  tv::setProgressWeight(outlineLinkNode, static_cast<double>(std::max<std::size_t>(1, outlinePaths)));
  outlineLinkNode->Reset(static_cast<int>(std::max<std::size_t>(1, outlinePaths)));
  m_linkNode = outlineLinkNode.get();
  // The corners are placed, then their chains joined once more.
  cornerLinkNode->Split(2);
  tv::setProgressWeight(cornerLinkNode->Child(0), 2);
  for (const CPolyline& corner : corners) fitter.AddPath(corner);
  linker.Link(cornerLinkNode->Child(0));
  // A cancelled placing leaves the rest of the corners unplaced: joining
  // them would try their links one by one still.
  if (cancelled()) return false;
  linker.JoinChains(cornerLinkNode->Child(1));
  if (cancelled()) return false;
  FlushLinker();
  cornerLinkNode->MarkComplete();

  pocket_sort tree;
  std::vector<CPolyline> loose;
  buildOutlineTree(closed, open, tree, loose);
  for (const auto& node : tree.nodes) {
    if (cancelled()) return false;
    AddPocketNode(*node);
  }
  if (cancelled()) return false;
  for (const CPolyline& outline : loose) fitter.AddPath(outline);
  linker.Link();
  FlushLinker(loose.size());
  if (cancelled()) return false;
  progress->MarkComplete();
  return EndCalculation(progress);
}

void tvOpPencil::FlushLinker(std::size_t linked) {
  m_linker->GetMoves(m_moves);
  m_linker->Clear();
  // The linking (and the corners' fitting before it) is done path by path,
  // so the bar moves with the paths handed over.
  if (m_linkNode != nullptr && linked > 0) m_linkNode->Step(static_cast<int>(linked));
}

void tvOpPencil::AddPocketNode(const pocket_sort::pocket_node& node) {
  // Once cancelled nothing more is linked.
  for (const auto& child : node.children) {
    if (m_linkNode->IsCancelled()) return;
    AddPocketNode(*child);
  }
  if (m_linkNode->IsCancelled()) return;
  FlushLinker();
  // Open outlines filed under the node are cut with its islands.
  for (const CPolyline& island : node.islands) m_fitter->AddPath(island);
  for (const CPolyline& path : node.inner_paths) m_fitter->AddPath(path);
  FlushLinker(node.islands.size() + node.inner_paths.size());
  m_fitter->AddPath(node.contour);
  FlushLinker(1);
}
