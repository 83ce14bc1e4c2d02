#include "camlib/tvOpParallelFinish.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/Output.h"
#include "camlib/ParallelPocket.h"
#include "camlib/PathLinker.h"
#include "camlib/Tool.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "FinishingChecks.h"
#include "tv/Exception.h"
#include "tv/progress.h"
#include "tv/progressweight.h"

namespace {

const CMachineOpRegistrar<tvOpParallelFinish> g_registrar("parallelfinish");

constexpr double kDegreesToRadians = 0.017453292519943295;

// A stored slope limit: negative (or not a number) means none and stays -1,
// anything else is kept within [0, 90].
double readMaxAngle(double value) {
  if (!(value >= 0)) return -1.0;
  return value > 90 ? 90 : value;
}

// Two neighbouring points of a pass. Segments share only their end points,
// so each may be filled on its own thread.
struct pass_segment_t {
  tv::cl_path* pass;
  tv::cl_path::iterator from, to;
  // Whether the chord is still to be checked for cutting in (it is checked
  // for leaving more either way).
  bool above = true;
};

// The segments of every pass longer than `longerThan` in XY.
std::vector<pass_segment_t> passSegments(std::vector<tv::cl_path>& passes, double longerThan) {
  std::vector<pass_segment_t> segments;
  for (tv::cl_path& pass : passes)
    if (pass.size() >= 2)
      for (auto b = std::next(pass.begin()); b != pass.end(); ++b) {
        const auto a = std::prev(b);
        if ((*a)->ToPoint().DistanceXY((*b)->ToPoint()) > longerThan) segments.push_back({&pass, a, b});
      }
  return segments;
}

// The length below which the refinement halves no bend of the profile. A
// tapered cutter's height changes by no more than its flank's slope k per
// unit of travel (it rests on the cone from some point of the model), so
// between two points 2 tolerance / k apart it stands nowhere further than the
// tolerance off the chord: halving a bend there again would only move the
// path by less, at two drops a bend, and a rough surface bends everywhere.
double refineLength(const drop_cutter& cutter, double tolerance, double minLength) {
  const double k = cutter.GetFlankSlope();
  return k > 0 ? std::max(minLength, 2 * tolerance / k) : minLength;
}

// A tapered cutter's passes carry two marks the net's sampling uses
// elsewhere: every point the fill leaves (dropped before the refinement) is
// an anchor, and an anchor whose move to the next anchor the set vouched for
// within a quarter of the tolerance is marked as vouched onward, as is a
// point the fill put into a gap (or the gap's start) whose move to the next
// one the cutter stands nowhere above by more than the chord split's
// allowance, and which is too short for the refinement to halve. Points the
// refinement inserts carry neither, and lie within the span they split.
void markAnchor(tv::cl_point& p) { p.SetGridSample(true); }
bool isAnchor(const tv::cl_point& p) { return p.IsGridSample(); }
void markVouchedOnward(tv::cl_point& p) { p.SetBendMark(true); }
bool isVouchedOnward(const tv::cl_point& p) { return p.IsBendMarked(); }

// Whether a tapered cutter's height over the straight move from a to b (both
// dropped by this cutter, under the top the pass is clamped to) cannot stand
// above the move by more than `allowance`, by its profile's slope alone. The
// profile p rises no faster than a slope k out to the cutter's reach R (the
// flank, the corner's arc where it meets the flank, a shank's underside level
// with the flank's top); taken on beyond R at that slope, every point q of the
// model holds the tip at most at q.z - p(|x - q|) over each place x, which
// changes no faster than k along the move. Points within R of both ends lie
// within R of every place of the move, and at an end no other point stands
// higher than the end's height plus p(R), so none holds it higher than the
// drop did: the cones of slope k from the ends bound the cutter between them,
// which leaves it at most (k^2 d^2 - dz^2) / (2 k d) above the move (d its
// length in XY, dz its rise). Where that is within the allowance (less what
// the single-precision places and heights may add) no probe of the move
// could stand further off it.
bool flankBoundsChord(const cam::DropCutterTarget& target, const drop_cutter& cutter, const Point& a,
                      const Point& b, double allowance) {
  if (cutter.GetRadialOffset() != 0) return false;
  const double k = profileSlope(cutter);
  if (!(k > 0)) return false;
  const double d = a.DistanceXY(b), dz = std::fabs(b.z - a.z);
  if (!(d > 0) || !std::isfinite(d) || !std::isfinite(dz)) return false;
  const double margin = 1e-6 * (1 + std::fabs(a.z) + std::fabs(b.z) +
                                k * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y)));
  const double off = dz >= k * d ? 0 : (k * d - dz) * (k * d + dz) / (2 * k * d);
  if (!(off <= allowance - margin)) return false;
  return noneAboveRimBesideEnds(target, cutter, a, b, std::min(a.z, b.z));
}

// Whether the cutter stands nowhere above the straight move from a to b by
// more than `allowance` (less what single-precision places and heights may
// add), where a and b lie in XY on the move from p to q, above which the
// cutter stands nowhere higher than `line`: the move from a to b lies no
// lower under it than the further below it of its ends. The cutter's height
// changes no faster than k (its profile's steepest slope) along a and b's
// hair's-breadth offset from that move.
bool staysWithin(const Point& p, const Point& q, const Point& a, const Point& b, double k, double line,
                 double allowance) {
  const double pq2 = p.DistanceSquaredXY(q);
  if (!(pq2 > 0) || !std::isfinite(pq2)) return false;
  const auto below = [&](const Point& x) {
    const double u = std::clamp(((x.x - p.x) * (q.x - p.x) + (x.y - p.y) * (q.y - p.y)) / pq2, 0.0, 1.0);
    return p.z + (q.z - p.z) * u - x.z;
  };
  const double margin = 1e-6 * (1 + std::fabs(p.z) + std::fabs(q.z)) +
                        1e-6 * (1 + k) * (1 + std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y));
  return line + std::max({0.0, below(a), below(b)}) <= allowance - margin;
}

// Points of a piece simplified at a time: long enough that each stretch is
// thinned as a whole piece is (the simplification's linear pre-pass starts at
// 100,000 points), short enough that a piece of millions of dropped points
// is never held twice more as double points.
constexpr int kSimplifyStretch = 1 << 18;

// Passes made at a time (see CalculatePasses).
constexpr int kBatchPasses = 16;
// Segments handed to the workers at a time by the chord check.
constexpr size_t kChordBlock = size_t(1) << 16;

// Chunks of a pass refined at a time (see refinePathsOnTarget).
constexpr std::size_t kRefineChunks = 256;

// Cuts the points of a direction's passes, taken in order, into pieces:
// marked points and runs of unmarked points not longer than twice the
// spacing (or of fewer than three points) are passed over; a run of more
// than three points after a gap that starts within the spacing of the last
// piece's end continues that piece; every other run starts a piece. The sink
// is told NewPiece(), Keep(point) (the point joins the newest piece) and
// Drop(point), in the order of the points.
template <class Sink>
class RunSplitter {
public:
  // `lastEnd`: the end of a piece made before, which a run may continue.
  RunSplitter(Sink& sink, double spacing, const Point* lastEnd = nullptr)
      : sink_(sink), spacing_(spacing), open_(lastEnd != nullptr), end_(lastEnd ? *lastEnd : Point()) {}

  // The next point of the pass.
  void Take(tv::cl_point* p) {
    if (p->GetFinishMark()) {
      EndRun();
      sink_.Drop(p);
    } else {
      if (!inRun_) {
        inRun_ = true;
        decided_ = false;
        afterGap_ = !passStart_;
        count_ = 0;
        length_ = 0;
        first_ = p->ToPoint();
      } else {
        length_ += last_.Distance(p->ToPoint());
      }
      last_ = p->ToPoint();
      ++count_;
      if (decided_) {
        Keep(p);
      } else {
        pending_.push_back(p);
        // Sure to be kept: whether it continues a piece is known from its
        // fourth point on.
        if (count_ > 3 && length_ > 2 * spacing_) Decide();
      }
    }
    passStart_ = false;
  }
  // The pass ends, and so does its last run.
  void EndPass() {
    EndRun();
    passStart_ = true;
  }

private:
  void EndRun() {
    if (!inRun_) return;
    inRun_ = false;
    if (!decided_ && count_ >= 3 && length_ > 2 * spacing_) Decide();
    for (tv::cl_point* p : pending_) sink_.Drop(p);
    pending_.clear();
  }
  void Decide() {
    decided_ = true;
    const bool continues = afterGap_ && count_ > 3 && open_ && end_.DistanceXY(first_) < spacing_;
    if (!continues) {
      sink_.NewPiece();
      open_ = true;
    }
    for (tv::cl_point* p : pending_) Keep(p);
    pending_.clear();
  }
  void Keep(tv::cl_point* p) {
    end_ = p->ToPoint();
    sink_.Keep(p);
  }

  Sink& sink_;
  const double spacing_;
  bool passStart_ = true;
  // The run being read.
  bool inRun_ = false, decided_ = false, afterGap_ = false;
  std::size_t count_ = 0;
  double length_ = 0;
  Point first_, last_;
  std::vector<tv::cl_point*> pending_;
  // Whether a piece was made, and its last point.
  bool open_;
  Point end_;
};

// The pieces of a direction's passes as they are cut: each is simplified a
// stretch of kSimplifyStretch points at a time, so that the path stays within
// the tolerance of the points throughout, and goes to the linker once it is
// whole. Points go back to the heap as they are copied or passed over.
class PieceStream {
public:
  PieceStream(tv::cl_point_heap& heap, PathLinker& linker, double tolerance)
      : heap_(heap), linker_(linker), tolerance_(tolerance) {}

  void NewPiece() {
    Close();
    open_ = true;
  }
  void Keep(tv::cl_point* p) {
    stretch_.Add(p->ToPoint());
    heap_.Release(p);
    if (stretch_.Size() == kSimplifyStretch) Simplify();
  }
  void Drop(tv::cl_point* p) { heap_.Release(p); }
  // The last piece goes to the linker.
  void Close() {
    if (!open_) return;
    if (stretch_.Size() > 0) Simplify();
    linker_.AddPath(kept_);
    kept_ = CPolyline();
    open_ = false;
  }

private:
  void Simplify() {
    stretch_.Simplify(tolerance_);
    kept_.Append(stretch_);
    stretch_ = CPolyline();
  }

  tv::cl_point_heap& heap_;
  PathLinker& linker_;
  const double tolerance_;
  bool open_ = false;
  CPolyline kept_, stretch_;
};

}  // namespace

tvOpParallelFinish::tvOpParallelFinish() : m_tool(makeDefaultTool102()) {}

tvOpParallelFinish::~tvOpParallelFinish() = default;

std::shared_ptr<CMachineOp> tvOpParallelFinish::Create() {
  return std::make_shared<tvOpParallelFinish>();
}

void tvOpParallelFinish::Register() {
  CMachineOp::RegisterType("parallelfinish", &tvOpParallelFinish::Create);
}

bool tvOpParallelFinish::Output(COutput* output, const std::shared_ptr<tv::progress>& progress) {
  return OutputMoves(output, progress, m_enabled, m_outputFlag, L"Finish Pass", "Parallel Finish",
                     m_moves);
}

std::wstring tvOpParallelFinish::GetDisplayName() const {
  return translateMachineOpText(L"Parallel Finish");
}

void tvOpParallelFinish::Invalidate() { m_moves.clear(); }

void tvOpParallelFinish::SetTool(std::shared_ptr<CTool> tool) {
  if (tool) {
    m_tool = tool;
    SetRpm(tool->GetRpm());
  }
  SetDirty();
}

std::shared_ptr<CMachineOp> tvOpParallelFinish::Clone() const {
  auto copy = CloneAs<tvOpParallelFinish>();
  copy->SetDirty();
  return copy;
}

void tvOpParallelFinish::SetTolerance(Dimension tolerance) {
  m_tolerance = ClampTolerance(tolerance);
  SetDirty();
}

void tvOpParallelFinish::SetStepover(Dimension stepover) {
  m_stepover = stepover;
  SetDirty();
}

void tvOpParallelFinish::SetMaxAngle(double degrees) {
  m_maxAngle = degrees;
  SetDirty();
}

void tvOpParallelFinish::SetLimitSurfaceAngle(bool on) {
  m_limitSurfaceAngle = on;
  SetDirty();
}

void tvOpParallelFinish::SetDirection(int direction) {
  m_direction = direction;
  SetDirty();
}

void tvOpParallelFinish::SetDontMachineTop(bool on) {
  m_dontMachineTop = on;
  SetDirty();
}

json_value tvOpParallelFinish::ToJSON() const {
  json_value o = json_value::MakeObject();
  o["type"].SetString(GetTypeKey());
  o["tolerance"] = json_value::MakeDouble(m_tolerance.ToMM());
  o["stepover"] = json_value::MakeDouble(m_stepover.ToMM());
  o["feedrate"] = json_value::MakeDouble(m_feedrate.ToMM());
  o["plungerate"] = json_value::MakeDouble(m_plungerate.ToMM());
  o["maxAngle"] = json_value::MakeDouble(m_maxAngle);
  o["enabled"].SetBool(m_enabled);
  o["dontMachineTop"].SetBool(m_dontMachineTop);
  o["limitSurfaceAngle"].SetBool(m_limitSurfaceAngle);
  o["rpm"] = json_value::MakeInt(m_rpm);
  o["uuid"].SetString(GetUuid());
  o["description"].SetWString(GetDescription());
  if (m_tool) o["tool"] = m_tool->ToJSON();
  o["direction"] = json_value::MakeInt(m_direction >= 0 && m_direction <= 2 ? m_direction : 0);
  return o;
}

bool tvOpParallelFinish::FromJSON(const json_value& o) {
  ReadLengthMM(o, "tolerance", m_tolerance, true);
  ReadLengthMM(o, "stepover", m_stepover, true);
  ReadLengthMM(o, "feedrate", m_feedrate, true);
  ReadLengthMM(o, "plungerate", m_plungerate, true);
  int32_t rpm = m_rpm;
  if (o.Find("rpm").GetInt(rpm, true)) m_rpm = rpm;
  double angle = m_maxAngle;
  o.Find("maxAngle").GetDouble(angle, true);
  m_maxAngle = readMaxAngle(angle);
  o.Find("enabled").GetBool(m_enabled, true);
  o.Find("dontMachineTop").GetBool(m_dontMachineTop, true);
  o.Find("limitSurfaceAngle").GetBool(m_limitSurfaceAngle, true);
  ReadIdentityJSON(o);
  m_tool = ReadToolJSON(o);
  if (!m_tool) m_tool = std::make_shared<CTool>();
  int32_t direction = 0;
  if (!o.Find("direction").GetInt(direction, true) || direction < 0 || direction > 2) direction = 0;
  m_direction = direction;
  return true;
}

bool tvOpParallelFinish::Calculate(std::shared_ptr<cam::DropCutterTarget> target,
                                   std::shared_ptr<tv::cl_net>, Box3 box, MachineRegion* region,
                                   Point origin, std::shared_ptr<tv::progress> progress) {
  SetDirty();
  if (!progress) progress = std::make_shared<tv::progress>();
  finishing::requirePositiveLength("The stepover", m_stepover.ToMM());
  finishing::requirePositiveLength("The tolerance", m_tolerance.ToMM());
  if (m_tool) finishing::requirePositiveLength("The tool diameter", m_tool->GetDiameterMM());
  m_moves.clear();
  m_box = box;

  // Guards beside the walls live only during this calculation; the geometry is
  // restored however the calculation ends.
  auto geometry = std::dynamic_pointer_cast<tv::cl_geometry>(target);
  struct RestoreGeometry {
    std::shared_ptr<tv::cl_geometry> geometry;
    ~RestoreGeometry() {
      if (geometry) geometry->Rebuild();
    }
  } restore;
  if (m_limitSurfaceAngle && geometry && m_tool) {
    restore.geometry = geometry;
    geometry->FindVerticalSurfaces(0.1 * m_tool->GetDiameterMM(), std::make_shared<tv::progress>());
  }

  if (m_direction == 0 || m_direction == 1) {
    CalculatePasses(target, box, region, origin, m_direction == 0, progress);
  } else {
    progress->Split(2);
    CalculatePasses(target, box, region, origin, true, progress->Child(0));
    if (progress->IsCancelled()) return AbandonCalculation();
    CalculatePasses(target, box, region, origin, false, progress->Child(1));
  }
  return EndCalculation(progress);
}

void tvOpParallelFinish::SamplePolyline(const CPolyline& polyline, double spacing,
                                        tv::cl_point_heap& heap, tv::cl_path& pass) {
  if (polyline.Size() < 2) return;
  const auto take = [&](const Point& p) { pass.push_back(tv::copyHeapPoint(heap, tv::cl_point(p))); };
  take(polyline[0]);
  for (int i = 1; i < polyline.Size(); ++i) {
    const Point& q = polyline[i - 1];
    const Point& p = polyline[i];
    const double d = q.DistanceXY(p);
    if (d > spacing) {
      const double count = d / spacing;
      const int n = count < 1e8 ? static_cast<int>(count) : 100000000;
      for (int k = 1; k <= n; ++k) take(q + (p - q) * (static_cast<double>(k) / (n + 1)));
    }
    take(p);
  }
}

double tvOpParallelFinish::CoarseSpacing(const drop_cutter& cutter, double tolerance,
                                         double spacing) {
  const double whole = scallopStep(tolerance > 0 ? tolerance : 0.001, cutter.GetTopRadius());
  return whole >= 2 * spacing ? whole : spacing;
}

long tvOpParallelFinish::FillPasses(const cam::DropCutterTarget& target, tv::cl_point_heap& heap,
                                    std::vector<tv::cl_path>& passes, const drop_cutter& cutter,
                                    double z0, double spacing, double allowance, double slope,
                                    double within, double unrefined,
                                    const std::shared_ptr<tv::progress>& progress) {
  const std::vector<pass_segment_t> segments = passSegments(passes, spacing);
  if (progress) progress->Reset(static_cast<int>(segments.size()));
  std::atomic<long> inserted{0};
  parallelFor(
      static_cast<int>(segments.size()),
      [&](int b, int e) {
        if (progress && progress->IsCancelled()) return;
        long added = 0;
        // A gap the set cannot vouch for is halved at its dropped middle while
        // it is long, and filled at the spacing once it is short.
        const std::function<void(tv::cl_path&, tv::cl_path::iterator, tv::cl_path::iterator)> gap =
            [&](tv::cl_path& pass, tv::cl_path::iterator from, tv::cl_path::iterator to) {
              const Point p = (*from)->ToPoint(), q = (*to)->ToPoint();
              const double d = p.DistanceXY(q);
              if (!(d > spacing)) return;
              const double count = d / spacing;
              if (count > 4) {
                // The middle first: where it strays from the chord the set
                // need not be asked.
                tv::cl_point m((p + q) / 2);
                m.z = static_cast<float>(z0);
                target.DropCutter(m, cutter, 0);
                if (std::fabs(double(m.z) - (p.z + q.z) / 2) <= allowance &&
                    target.ChordFollows(cutter, p, q, z0, allowance)) {
                  markVouchedOnward(**from);
                  return;
                }
                const auto at = pass.insert(to, tv::copyHeapPoint(heap, m));
                ++added;
                gap(pass, from, at);
                gap(pass, at, to);
                return;
              }
              if (target.ChordFollows(cutter, p, q, z0, allowance)) {
                markVouchedOnward(**from);
                return;
              }
              const int n = static_cast<int>(count);
              for (int k = 1; k <= n; ++k) {
                tv::cl_point m(p + (q - p) * (static_cast<double>(k) / (n + 1)));
                m.z = static_cast<float>(z0);
                target.DropCutter(m, cutter, 0);
                pass.insert(to, tv::copyHeapPoint(heap, m));
              }
              added += n;
              // Where the set shows that the cutter stands nowhere above the
              // gap's move by more than half the chord split's allowance, a
              // chord the fill leaves across it whose ends lie no further
              // below that move than the other half stands under the cutter
              // by no more than the split's allowance: the split would keep
              // no probe of it. One question for the gap in place of the
              // split's own for each of its chords.
              if (within > 0 && slope > 0 && target.ChordStaysUnder(cutter, p, q, 0.5 * within, nullptr))
                for (auto x = from; x != to; ++x) {
                  const Point a = (*x)->ToPoint(), b = (*std::next(x))->ToPoint();
                  if (a.DistanceXY(b) < 0.999 * unrefined && staysWithin(p, q, a, b, slope, 0.5 * within, within))
                    markVouchedOnward(**x);
                }
            };
        for (int i = b; i < e; ++i) {
          // A gap may take many drops: a cancel is heard between gaps.
          if (progress && progress->IsCancelled()) return;
          const pass_segment_t& s = segments[static_cast<size_t>(i)];
          gap(*s.pass, s.from, s.to);
        }
        inserted += added;
        if (progress) progress->Step(e - b);
      },
      64);
  if (progress) progress->Finish();
  return inserted.load();
}

bool tvOpParallelFinish::CalculatePasses(const std::shared_ptr<cam::DropCutterTarget>& target,
                                         const Box3& box, const MachineRegion* region,
                                         const Point& origin, bool alongX,
                                         const std::shared_ptr<tv::progress>& progress) {
  if (!m_tool || !target) return false;
  const double s = m_stepover.ToMM();
  const double tol = m_tolerance.ToMM();
  const double z0 = m_box.min.z;
  const double top = box.max.z;
  const drop_cutter cutter = m_tool->MakeCutter(1, 0.0);
  const double spacing = cutter.StepoverForScallop(tol);
  if (!(spacing > 0)) return false;
  // A fine tip needs its close spacing only where the surface bends or a
  // feature could hide between points: the passes are dropped at the step of
  // the whole cutter first, and filled in where the model needs it. Where
  // points are to be removed (the top, steep ground) they keep the close
  // spacing, so that the runs left between them keep their points.
  const double coarse =
      (m_dontMachineTop || m_limitSurfaceAngle) ? spacing : CoarseSpacing(cutter, tol, spacing);
  const bool fill = coarse > spacing;
  // Along a pass, a gap the set cannot vouch for is filled until its points
  // stand no further apart than 2 tolerance / k, k the flank's slope: the
  // height changes no faster than that, so nothing can lie hidden between
  // them by more than the tolerance. A flat tip does not widen that: its rim
  // slides down a groove's wall as steeply as the wall, up to the flank's
  // slope, where the scallop step across the passes is the flat's width and
  // more. (A round tip is filled at its scallop step still.)
  const double k = cutter.GetCornerRadius() > 0 ? 0 : profileSlope(cutter);
  const double along = k > 0 ? std::min(spacing, 2 * tol / k) : spacing;
  // Where the set weighs the tip closely (a fine or flat tip, no corner, under
  // a shank no wider than the flutes), a filled gap is put to it once as a
  // whole, which spares most of the chords the fill leaves there the split's
  // own questions (see FillPasses).
  const bool closeSet = cutter.IsTapered() && !(cutter.GetCornerRadius() > 0) &&
                        !(cutter.GetShaftRadius() > cutter.GetTopRadius());

  progress->Split(4);
  const auto regionNode = progress->Child(0, translateMachineOpText(L"Calculating Region"));
  const auto projectNode = progress->Child(1, translateMachineOpText(L"Projecting Toolpaths"));
  const auto refineNode = progress->Child(2, translateMachineOpText(L"Refining Toolpaths"));
  const auto linkNode = progress->Child(3, translateMachineOpText(L"Linking Toolpaths"));
  // The parts' shares of the time, as measured on mount_rush: refining the
  // dropped passes (and splitting chords that would gouge) takes most of it;
  // linking the pieces takes well under a millisecond.
  tv::setProgressWeight(regionNode, 1);
  tv::setProgressWeight(projectNode, 10);
  tv::setProgressWeight(refineNode, 70);
  tv::setProgressWeight(linkNode, 1);

  // The cutting area: the setup's region cut down to the operation's own.
  MachineRegion own = m_region;
  own.Translate(Point(-origin.x, -origin.y, -origin.z));
  std::vector<CPolyline> boundaries, exclusions;
  combineMachineRegions(region ? *region : MachineRegion(), own, boundaries, exclusions, regionNode);

  ParallelPocket raster;
  for (const CPolyline& loop : boundaries)
    if (loop.Size() > 2) raster.AddLoop(loop, false);
  for (const CPolyline& loop : exclusions)
    if (loop.Size() > 2) raster.AddLoop(loop, true);
  raster.Calculate(s, alongX, nullptr, false);

  MachiningContext context;
  context.target = target;
  context.region = region;
  context.origin = origin;
  context.floorZ = z0;
  context.topZ = m_box.max.z;
  context.simplifyTolerance = getPathSimplifyFraction() * tol;
  context.cutter = cutter;
  context.linkingTolerance = tol;
  context.step = spacing;
  const double a = s + 2e-8;
  PathLinker linker;
  if (alongX)
    linker.AddLinker(makeParallelPathLinker(&context, 5 * a, a));
  else
    linker.AddLinker(makeParallelPathLinker(&context, a, 5 * a));
  linker.AddLinker(makeClearanceLinker(&context, s));

  const double minLength = tol / getClToleranceDivisor();
  const double bendLength = refineLength(cutter, tol, minLength);
  std::vector<size_t> sources;
  for (size_t i = 0; i < raster.GetPathCount(); ++i)
    if (raster.GetPath(i).Size() >= 2) sources.push_back(i);
  regionNode->Finish();
  const int passCount = static_cast<int>(sources.size());
  const int batchCount = (passCount + kBatchPasses - 1) / kBatchPasses;
  projectNode->Split(std::max(batchCount, 1));
  refineNode->Split(std::max(batchCount, 1));

  // The passes are made a batch at a time, and each piece goes on to the
  // linker as soon as it is whole: a fine job never holds every dropped
  // point of a direction at once. Each pass is made on its own, so the
  // batches give the same pieces as one pass over all of them would. Points
  // go back to the heap as their pieces are simplified.
  tv::cl_point_heap heap;
  PieceStream stream(heap, linker, getPathSimplifyFraction() * tol);
  RunSplitter<PieceStream> splitter(stream, spacing);
  for (int batch = 0; batch < batchCount; ++batch) {
    const int first = batch * kBatchPasses, last = std::min(passCount, first + kBatchPasses);
    std::vector<tv::cl_path> passes(static_cast<size_t>(last - first));
    for (int i = first; i < last; ++i)
      SamplePolyline(raster.GetPath(sources[static_cast<size_t>(i)]), coarse, heap, passes[i - first]);
    const int batchPasses = last - first;
    const auto projectBatch = projectNode->Child(batch);
    projectBatch->Split(batchPasses + (fill ? 1 : 0));
    for (int i = 0; i < batchPasses; ++i) {
      const auto node = projectBatch->Child(i);
      node->Reset(static_cast<int>(passes[i].size()));
      projectPathsParallel(*target, passes[i], cutter, z0, node);
    }
    if (fill && !progress->IsCancelled())
      FillPasses(*target, heap, passes, cutter, z0, along, 0.25 * tol, k, closeSet ? 0.5 * tol : 0, bendLength,
                 projectBatch->Child(batchPasses));
    for (tv::cl_path& pass : passes) {
      ClampToTop(pass, top);
      if (fill)
        for (tv::cl_point* p : pass) markAnchor(*p);
    }
    if (progress->IsCancelled()) return false;

    const auto refineBatch = refineNode->Child(batch);
    refineBatch->Split(batchPasses);
    for (int i = 0; i < batchPasses; ++i) {
      tv::cl_path& pass = passes[i];
      bool firstStretch = true;
      // Whether the span the next chord lies in was vouched for by the fill.
      bool vouchedSpan = false;
      Point previous;
      // The pass's refinement, then the chord checks of each stretch it
      // settles: with a fine tip these can take longer than the refinement,
      // so they move the bar too, by the chords checked against the chords
      // known to be left (the points not yet settled).
      const auto passNode = refineBatch->Child(i);
      passNode->Split(2);
      const auto chordNode = passNode->Child(1);
      std::atomic<std::size_t> checked{0};
      std::mutex shownMutex;
      double shown = 0;
      // Each stretch the refinement is done with is finished at once: the
      // chords that would cut in are split, the points clamped and marked,
      // and the runs kept go on to the pieces; its points then leave the pass.
      const auto settled = [&](tv::cl_path::iterator upTo) {
        const bool whole = upTo == pass.end();
        // The refinement follows bends of the profile; a chord across a
        // steep, gently curving flank can still cut in between its points.
        // A split only inserts between its own segment's ends.
        if (pass.size() >= 2) {
          // A chord within a span the fill vouched for stands off the model
          // by at most twice the quarter of the tolerance the span was
          // vouched for (its ends lie on the model, within a quarter of the
          // span's move), a chord of a filled gap the fill marked stands
          // under the cutter by at most half the tolerance (see FillPasses),
          // and a tapered cutter's chord whose flank's slope bounds it within
          // half the tolerance cannot cut in further either: none is put to
          // the set again. Either way a split would keep no probe, so the
          // program is the same.
          std::vector<pass_segment_t> segments;
          std::size_t spared = 0;
          const double under = top - 1e-6 * (1 + std::fabs(top));
          for (auto b = std::next(pass.begin()); b != pass.end(); ++b) {
            const tv::cl_point& from = **std::prev(b);
            if (fill && isAnchor(from)) vouchedSpan = isVouchedOnward(from);
            const Point pa = from.ToPoint(), pb = (*b)->ToPoint();
            // The fill vouched for its spans on both sides; the flank's slope
            // bounds only how far the cutter stands above a chord.
            if (std::max(pa.z, pb.z) < under && fill && vouchedSpan)
              ++spared;
            else if (std::max(pa.z, pb.z) < under && flankBoundsChord(*target, cutter, pa, pb, 0.5 * tol))
              segments.push_back({&pass, std::prev(b), b, false});
            else
              segments.push_back({&pass, std::prev(b), b});
            if (b == upTo) break;
          }
          checked += spared;
          const std::size_t chords = segments.size() + spared;
          const std::size_t unsettled = pass.size() > chords + 1 ? pass.size() - chords - 1 : 0;
          const double known = static_cast<double>(checked + segments.size() + unsettled);
          for (size_t at = 0; at < segments.size(); at += kChordBlock) {
            const size_t end = std::min(segments.size(), at + kChordBlock);
            parallelFor(static_cast<int>(end - at), [&](int b, int e) {
              if (progress->IsCancelled()) return;
              for (size_t k = at + static_cast<size_t>(b); k < at + static_cast<size_t>(e); ++k) {
                // One chord's checks can take tens of milliseconds on rough
                // ground: a cancel is heard between chords.
                if (progress->IsCancelled()) return;
                const pass_segment_t& s = segments[k];
                if (s.above) splitGougingChord(*target, heap, *s.pass, s.from, s.to, 0.5 * tol, minLength, cutter, z0, top);
                // Then each chord left between its ends, below: the drop may
                // dip between two points at neither of which the profile
                // bends, where the refinement does not look.
                for (auto x = s.from; x != s.to;) {
                  const auto y = std::next(x);
                  splitLeavingChord(*target, heap, *s.pass, x, y, tol, 0.5 * tol, minLength, cutter, z0, top);
                  x = y;
                }
              }
              // The bar is moved in 64ths of the chords known, by the thread
              // whose chords cross into the next one.
              const std::size_t n = static_cast<std::size_t>(e - b);
              const std::size_t done = checked.fetch_add(n) + n;
              if (static_cast<std::size_t>((done - n) * 64 / known) == static_cast<std::size_t>(done * 64 / known))
                return;
              std::lock_guard<std::mutex> lock(shownMutex);
              shown = std::max(shown, static_cast<double>(done) / known);
              chordNode->SetFraction(std::min(shown, 1.0));
            }, 256);
          }
        }
        if (progress->IsCancelled()) return false;
        for (auto p = pass.begin(); p != upTo; ++p) {
          if ((*p)->z > top) (*p)->z = static_cast<float>(top);
          if (m_dontMachineTop && (*p)->z >= top - getTopSkipMargin()) (*p)->SetFinishMark(true);
        }
        MarkSteepRange(pass.begin(), upTo, firstStretch ? nullptr : &previous);
        if (firstStretch) MarkSteepStart(pass);
        firstStretch = false;
        if (pass.begin() != upTo) previous = (*std::prev(upTo))->ToPoint();
        for (auto p = pass.begin(); p != upTo; p = pass.erase(p)) splitter.Take(*p);
        if (whole) splitter.EndPass();
        return true;
      };
      if (!refinePathsOnTarget(*target, heap, pass, bendLength, cutter, z0, passNode->Child(0),
                               kRefineChunks, settled))
        return false;
      chordNode->MarkComplete();
      if (progress->IsCancelled()) return false;
    }
    passes.clear();
  }
  stream.Close();
  if (progress->IsCancelled()) return false;
  // The pieces are linked once all are made; the link node moves with it.
  linker.Link(linkNode);
  if (progress->IsCancelled()) return false;
  linker.GetMoves(m_moves);
  linkNode->Finish();
  return true;
}

void tvOpParallelFinish::ClampToTop(tv::cl_path& pass, double top) {
  for (tv::cl_point* p : pass)
    if (p->z > top) p->z = static_cast<float>(top);
}

void tvOpParallelFinish::MarkTopPoints(tv::cl_path& pass, double level) {
  for (tv::cl_point* p : pass)
    if (p->z >= level) p->SetFinishMark(true);
}

void tvOpParallelFinish::MarkSteepPoints(tv::cl_path& pass) const {
  MarkSteepRange(pass.begin(), pass.end(), nullptr);
  MarkSteepStart(pass);
}

bool tvOpParallelFinish::LimitsSlope() const {
  return m_limitSurfaceAngle && m_maxAngle >= 0 && m_maxAngle < 90;
}

void tvOpParallelFinish::MarkSteepRange(tv::cl_path::iterator first, tv::cl_path::iterator last,
                                        const Point* previous) const {
  if (!LimitsSlope()) return;
  const double c = std::cos(m_maxAngle * kDegreesToRadians);
  const double n = std::sin(m_maxAngle * kDegreesToRadians);
  Point before = previous ? *previous : Point();
  bool havePrevious = previous != nullptr;
  for (auto it = first; it != last; ++it) {
    tv::cl_point* p = *it;
    if (p->Flag23()) {
      p->SetFinishMark(true);
    } else if (p->IsSlopeUnset() || p->GetPackedValue() < c) {
      p->SetFinishMark(true);
    } else if (havePrevious) {
      Point u = p->ToPoint() - before;
      if (u.TryMakeUnit() && std::fabs(u.z) > n) p->SetFinishMark(true);
    }
    before = p->ToPoint();
    havePrevious = true;
  }
}

void tvOpParallelFinish::MarkSteepStart(tv::cl_path& pass) const {
  if (!LimitsSlope() || pass.size() < 2) return;
  const double c = std::cos(m_maxAngle * kDegreesToRadians);
  tv::cl_point* first = pass.front();
  const tv::cl_point* second = *std::next(pass.begin());
  const double d = first->ToPoint().DistanceXY(second->ToPoint());
  const double h = std::fabs(static_cast<double>(first->z) - second->z);
  const double len = std::sqrt(d * d + h * h);
  if (len > 0 && d / len < c) first->SetFinishMark(true);
}

void tvOpParallelFinish::SplitAtMarks(std::vector<tv::cl_path>& pieces, tv::cl_path& pass,
                                      double spacing) {
  // A run's points leave the pass as they go into their piece.
  struct Sink {
    std::vector<tv::cl_path>& pieces;
    tv::cl_path rest;
    void NewPiece() { pieces.emplace_back(); }
    void Keep(tv::cl_point* p) { pieces.back().push_back(p); }
    void Drop(tv::cl_point* p) { rest.push_back(p); }
  } sink{pieces, {}};
  const bool continuable = !pieces.empty() && !pieces.back().empty();
  const Point lastEnd = continuable ? pieces.back().back()->ToPoint() : Point();
  RunSplitter<Sink> splitter(sink, spacing, continuable ? &lastEnd : nullptr);
  for (auto p = pass.begin(); p != pass.end(); p = pass.erase(p)) splitter.Take(*p);
  splitter.EndPass();
  pass = std::move(sink.rest);
}
