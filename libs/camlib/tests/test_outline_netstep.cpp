// The net that pencil finishing and the cutout trace from: its step follows
// the tolerance and the cutter's reach, not a tapered cutter's tiny scallop
// step; the traced paths stay clear of the part with every cutter shape and
// find the bends a much finer net finds.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "OpTestModels.h"
#include "camlib/ModelClearance.h"
#include "camlib/Move.h"
#include "camlib/OutlineAnalysis.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"
#include "tv/progress.h"

using optest::Triangle;

namespace {

constexpr double kTol = 0.025;
const Box3 kBox(Point(-4, -4, -12), Point(34, 34, 0));

MachineRegion wideRegion() {
  CPolylinef loop;
  for (const Point& p : {Point(-6, -6, 0), Point(36, -6, 0), Point(36, 36, 0), Point(-6, 36, 0),
                         Point(-6, -6, 0)})
    loop.Add(Pointf(p));
  return MachineRegion({loop});
}

void addPyramid(std::vector<Triangle>& out, Point lo, Point hi, double top) {
  const Point c[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                      {lo.x, hi.y, lo.z}};
  const Point apex((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, top);
  for (int i = 0; i < 4; ++i) out.push_back({c[i], c[(i + 1) % 4], apex});
  out.push_back({c[0], c[2], c[1]});
  out.push_back({c[0], c[3], c[2]});
}

void addCone(std::vector<Triangle>& out, Point base, double radius, double top, int sides) {
  const Point apex(base.x, base.y, top);
  for (int i = 0; i < sides; ++i) {
    const double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
    const Point p0(base.x + radius * std::cos(a0), base.y + radius * std::sin(a0), base.z);
    const Point p1(base.x + radius * std::cos(a1), base.y + radius * std::sin(a1), base.z);
    out.push_back({p0, p1, apex});
    out.push_back({p1, p0, base});
  }
}

// Built where a coarse net is weakest: a low boss with sharp corners (a V
// meets its top edge close to its tip, so the bend at its foot turns tightly),
// a pyramid whose sloping faces a V follows to its foot (sharp corners in the
// bends), a cone whose foot curves tightly, a narrow pocket a ball cannot
// enter, and a plate whose corners the
// cutout goes round.
std::vector<Triangle> trickyPart() {
  std::vector<Triangle> m;
  optest::addBlock(m, Point(0, 0, -12), Point(30, 30, -10));
  optest::addBlock(m, Point(3, 3, -10), Point(11, 9, -9));
  addPyramid(m, Point(16, 3, -10), Point(26, 13, -10), -5);
  // A pocket 2 x 8 mm, 1.5 deep, between walls.
  optest::addBlock(m, Point(4, 16, -10), Point(14, 18, -8.5));
  optest::addBlock(m, Point(4, 20, -10), Point(14, 22, -8.5));
  optest::addBlock(m, Point(4, 18, -10), Point(6, 20, -8.5));
  optest::addBlock(m, Point(12, 18, -10), Point(14, 20, -8.5));
  addCone(m, Point(23, 24, -10), 2.5, -6, 48);
  return m;
}

struct Shape {
  const char* name;
  std::shared_ptr<CTool> tool;
};

std::vector<Shape> shapes() {
  auto bull = makeEndMillMM(3, 6.0, 20.0, 6.0, 50.0, 2);
  bull->SetCornerRadiusMM(1.0);
  // A tapered ball: 1 mm tip, 10 degrees to its axis, 6 mm shank.
  auto taperedBall = makeToolFromDescription(6, 10, 5, 1, 10000);
  taperedBall->SetDiameter(1.0);
  taperedBall->SetCornerRadius(0.5);
  return {{"flat", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
          {"ball", makeBallMillMM(2, 6.0, 20.0, 6.0, 50.0, 2)},
          {"bull", bull},
          {"V", makeToolFromDescription(6, 30, 4, 0, 10000)},
          {"tapered ball", taperedBall}};
}

// Tapered balls a degree or a millimetre of flutes either side of the one
// above, and the same one in inches: where the strand climbing the pocket's
// inner corner fades out depends on them.
std::vector<Shape> taperedBallVariants() {
  struct Numbers {
    const char* name;
    double degrees, flutes;
    bool inch;
  };
  const Numbers numbers[] = {{"tapered ball 9 deg", 9, 10, false},
                             {"tapered ball 11 deg", 11, 10, false},
                             {"tapered ball 9 mm flutes", 10, 9, false},
                             {"tapered ball 11 mm flutes", 10, 11, false},
                             {"tapered ball in inches", 10, 10, true}};
  std::vector<Shape> out;
  for (const Numbers& n : numbers) {
    auto t = makeToolFromDescription(6, n.degrees, 5, 1, 10000);
    const double f = n.inch ? 1 / 25.4 : 1.0;
    t->SetMetric(!n.inch);
    t->SetDiameter(1.0 * f);
    t->SetCornerRadius(0.5 * f);
    t->SetTaperAngle(n.degrees);
    t->SetFluteLength(n.flutes * f);
    t->SetShaftDiameter(6 * f);
    t->SetOverallLength(60 * f);
    out.push_back({n.name, t});
  }
  return out;
}

// The shapes above with the tapered ball's variants.
std::vector<Shape> everyShape() {
  std::vector<Shape> all = shapes();
  for (const Shape& s : taperedBallVariants()) all.push_back(s);
  return all;
}

std::vector<std::vector<Point>> feedChains(const MoveList& moves) {
  std::vector<std::vector<Point>> out;
  for (const auto& move : moves) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(move);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    std::vector<Point> chain;
    for (int i = 0; i < pts.Size(); ++i) chain.push_back(Point(pts[i].x, pts[i].y, pts[i].z));
    out.push_back(chain);
  }
  return out;
}

// The feed moves of a pencil finish of the target with the tool.
template <class Target>
std::vector<std::vector<Point>> pencilFeedChains(const std::shared_ptr<CTool>& tool, const Target& target,
                                                 MachineRegion& region) {
  tvOpPencil pencil;
  pencil.SetTool(tool);
  pencil.SetTolerance(Dimension(1, kTol));
  REQUIRE(pencil.Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region, Point(0, 0, 0),
                           std::make_shared<tv::progress>()));
  return feedChains(pencil.GetMoves());
}

// How far (along the surface normal, less the tolerance) the cutter goes into
// the part anywhere along the feed moves: the cutter thinned by the tolerance
// on every side must not rest above a sample.
double deepestBeyondTolerance(const std::vector<std::vector<Point>>& chains,
                              const cam::DropCutterTarget& target, const drop_cutter& c) {
  const drop_cutter thin = thinnedCutter(c, kTol);
  double deepest = 0;
  for (const auto& chain : chains)
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const Point a = chain[i], b = chain[i + 1];
      const int n = std::max(1, static_cast<int>(std::ceil(a.DistanceXY(b) / 0.05)));
      for (int k = 0; k <= n; ++k) {
        const Point m = a + (b - a) * (static_cast<double>(k) / n);
        tv::cl_point p(Point(m.x, m.y, kBox.min.z - 1));
        target.DropCutter(p, thin, 0);
        deepest = std::max(deepest, static_cast<double>(p.z) - m.z);
      }
    }
  return deepest;
}

double distanceXYToChains(const Point& p, const std::vector<std::vector<Point>>& chains) {
  double best = 1e9;
  for (const auto& chain : chains)
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      Point a = chain[i], b = chain[i + 1];
      a.z = b.z = 0;
      Point q = p;
      q.z = 0;
      const Point d = b - a;
      const double l2 = d.Dot(d);
      const double u = l2 > 0 ? std::clamp((q - a).Dot(d) / l2, 0.0, 1.0) : 0.0;
      best = std::min(best, (a + d * u).DistanceXY(q));
    }
  return best;
}

}  // namespace

TEST_CASE("the outline net's step follows the cutter's reach, not a tapered tip") {
  for (const Shape& s : shapes()) {
    CAPTURE(s.name);
    const drop_cutter c = s.tool->MakeCutter(1, 0.0);
    const double step = outlineNetStep(c, kTol);
    if (!c.IsTapered())
      CHECK(step == doctest::Approx(c.StepoverForScallop(kTol) / std::sqrt(2.0)));
    else
      CHECK(step == doctest::Approx(scallopStep(kTol, c.GetTangentRadius() +
                                                           (c.GetTopRadius() - c.GetTangentRadius()) / 4) /
                                    std::sqrt(2.0)));
  }
  // A V traces on a net about twice as fine as a ball of its reach: a few times the
  // points, not hundreds.
  const drop_cutter ball = makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)->MakeCutter(1, 0.0);
  const drop_cutter vee = makeToolFromDescription(6, 30, 2, 0, 10000)->MakeCutter(1, 0.0);
  CHECK(outlineNetStep(vee, kTol) > 0.45 * outlineNetStep(ball, kTol));
  CHECK(outlineNetStep(vee, kTol) > 5 * vee.StepoverForScallop(kTol));
}

TEST_CASE("pencil and cutout clear the part with every cutter shape and keep the fine net's bends") {
  const auto model = trickyPart();
  for (const Shape& s : everyShape()) {
    const std::string name = s.name;  // shown as text, not as a pointer
    CAPTURE(name);
    const drop_cutter c = s.tool->MakeCutter(1, 0.0);
    auto target = optest::makeTarget(model, kTol, 6.0);
    MachineRegion region = wideRegion();

    const auto pencilChains = pencilFeedChains(s.tool, target, region);
    REQUIRE(!pencilChains.empty());
    CHECK(deepestBeyondTolerance(pencilChains, *target, c) < 1e-3);

    tvOp2D cutout;
    cutout.SetTool(s.tool);
    cutout.SetTolerance(Dimension(1, kTol));
    cutout.SetStepdown(Dimension(1, 0.7));
    REQUIRE(cutout.Calculate(target, std::make_shared<tv::cl_net>(0.001), kBox, &region,
                             Point(0, 0, 0), std::make_shared<tv::progress>()));
    const auto cutoutChains = feedChains(cutout.GetMoves());
    REQUIRE(!cutoutChains.empty());
    CHECK(deepestBeyondTolerance(cutoutChains, *target, c) < 1e-3);

    // The bends a fine net (0.1 mm, finer than any shape's own step here)
    // finds, traced and classified as the pencil does, lie within the pencil's
    // own step of its passes: none is lost to the coarser net.
    const double fine = 0.1;
    tv::cl_net net(0.001);
    REQUIRE(net.Build(target, kBox, fine, kTol / 5, c, kBox.min.z, kTol,
                      std::make_shared<tv::progress>()));
    const auto paths = traceOutlineBends(net, kBox.max.z, &region, MachineRegion(), Point(0, 0, 0),
                                         fine * std::sqrt(2.0) * 1.1 + 1e-8);
    double farthest = 0;
    Point where;
    for (const auto& path : paths) {
      auto outline = classifyOutline(path, c, *target, kBox.min.z, kTol, c.GetMaxRadius(),
                                     fine * std::sqrt(2.0) * 1.1 + 1e-8);
      if (!outline) continue;
      const CPolyline& line = outline->outline;
      for (int i = 0; i < line.Size(); ++i) {
        const double d = distanceXYToChains(line[i], pencilChains);
        if (d > farthest) farthest = d, where = line[i];
      }
    }
    CAPTURE(where.x);
    CAPTURE(where.y);
    // Within the step the passes were traced at (a bend between two lines is
    // joined by a chord), for every shape alike; with a tapered ball too,
    // where the strand climbing the pocket's inner corner (the flank resting
    // on both rims) fades out between the coarse net's lines.
    CHECK(farthest < outlineNetStep(c, kTol));
  }
}

TEST_CASE("a followed bend rests on a holding tab as the traced ones do, with every cutter shape") {
  // A block on a plate, the foot of its walls a corner all round, and two
  // holding tabs (marked facets) standing on the plate against its walls,
  // lower than the block: the bends at the foot stop at a tab, and their way
  // on runs under it.
  std::vector<Triangle> part, tabs;
  optest::addBlock(part, Point(0, 0, -12), Point(30, 30, -10));
  optest::addBlock(part, Point(8, 8, -10), Point(22, 22, -6));
  optest::addBlock(tabs, Point(14, 3, -10), Point(16, 8, -8));
  optest::addBlock(tabs, Point(3, 13.3, -10), Point(8, 15.3, -7.5));
  Box3 box;
  for (const auto* list : {&part, &tabs})
    for (const Triangle& t : *list)
      for (const Point& p : t) box.Extend(p);
  for (const Shape& s : everyShape()) {
    const std::string name = s.name;
    CAPTURE(name);
    const drop_cutter c = s.tool->MakeCutter(1, 0.0);
    auto target = makeClGeometry(box, 1, kTol, 6.0, true);
    for (const Triangle& t : part) target->Add(t[0], t[1], t[2], false);
    for (const Triangle& t : tabs) target->Add(t[0], t[1], t[2], true);
    target->Build(std::make_shared<tv::progress>());
    MachineRegion region = wideRegion();
    const auto chains = pencilFeedChains(s.tool, target, region);
    REQUIRE(!chains.empty());
    CHECK(deepestBeyondTolerance(chains, *target, c) < 1e-3);
  }
}
