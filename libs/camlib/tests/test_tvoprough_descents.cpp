// Parallel roughing over a part with steep walls: below the level above lies
// stock no pass has cut, and no feed move goes down into it more steeply than
// 45 degrees faster than the plunge rate, conformal or plain, with ramping on
// or off, for every cutter shape. The moves that replace a steep descent (a
// ramp, or the same descent at the plunge rate) keep the model clearance.
//
// The entries of the passes: where the level above left stock standing (a
// conformal pass that rode higher, ridges between passes of a round or
// tapered cutter), the straight descent to an entry runs at the feed only down
// to that stock, measured on a stock of our own sampled from the moves.

#include <doctest/doctest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CutterClearance.h"
#include "OpTestModels.h"
#include "RoughingShapes.h"
#include "camlib/Tool.h"
#include "camlib/tvOpRough.h"

using optest::Triangle;
using roughtest::Shape;
using roughtest::everyShape;

namespace {

constexpr double kFeed = 1000, kPlunge = 300, kTol = 0.025;

// The feed moves with the rate they run at, and the height below which the
// stock is still uncut: the depth of the level before (the box top for the
// first level).
struct DescentWalker : RecordingOutput {
  struct Move {
    Point from, to;
    double rate, stockTop;
  };
  std::vector<Move> moves;
  // Moves from the retract height are left out unless it is set below 1e8.
  double retract = 1e9;
  Point at{0, 0, 1e9};
  double rate = kFeed;  // the job sets the operation's feed before its moves
  double stockTop = 0, levelZ = 0;
  bool first = true;

  void Walk(const MoveList& list) {
    for (const auto& m : list) {
      if (auto comment = std::dynamic_pointer_cast<CCommentMove>(m)) {
        const std::string text = comment->GetText();
        const size_t colon = text.find(':');
        if (colon != std::string::npos) {
          if (!first) stockTop = levelZ;
          first = false;
          levelZ = std::strtod(text.c_str() + colon + 1, nullptr);
        }
        continue;
      }
      m->Emit(*this);
    }
  }
  void Retract() override { at.z = retract; }
  void XYRapid(const Point& p) override { at.x = p.x, at.y = p.y; }
  void Rapid(const Point& p) override { at = p; }
  void RapidZ(double z) override { at.z = z; }
  void SetFeedrate(double f) override { rate = f; }
  // A plunge runs at the plunge rate (the post's plunge word).
  void Plunge(double z) override { Feed(Point(at.x, at.y, z), kPlunge); }
  void LinearTo(const Point& p) override { Feed(p, rate); }
  void Feed(const Point& p, double r) {
    if (at.z < 1e8) moves.push_back({at, p, r, stockTop});
    at = p;
  }
};

bool steepIntoStock(const DescentWalker::Move& m) {
  // (A drop of a few micrometres is the rounding of a point to single precision.)
  const double drop = m.from.z - m.to.z;
  return m.to.z < m.stockTop - kTol && drop > 1e-4 && drop > m.from.DistanceXY(m.to);
}

// Roughing in 2.5 mm levels, 2.4 mm apart, 0.3 mm stock to leave, 5 degree
// entries, calculated over the box and region.
bool roughen(tvOpRough& op, const std::shared_ptr<CTool>& tool, bool conformal, bool ramping,
             const std::shared_ptr<tv::cl_geometry>& target, const Box3& box, MachineRegion& region) {
  op.SetTool(tool);
  op.SetTolerance(Dimension(1, kTol));
  op.SetStepdown(Dimension(1, 2.5));
  op.SetStepover(Dimension(1, 2.4));
  op.SetStockToLeave(Dimension(1, 0.3));
  op.SetConformal(conformal);
  op.SetEnableRamping(ramping);
  op.SetEntryAngle(5);
  op.SetFeedrate(Dimension(1, kFeed));
  op.SetPlungerate(Dimension(1, kPlunge));
  bool ok = false;
  CHECK_NOTHROW(ok = op.Calculate(target, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                  std::make_shared<tv::progress>()));
  return ok;
}

// A plate with a vertical-walled block, a ridge whose flanks stand at 70
// degrees and a narrow slot between two walls: a conformal pass runs over
// their tops at the slab top and comes down their walls into the slab.
std::vector<Triangle> steepPart() {
  std::vector<Triangle> m;
  optest::addPlate(m, -10, -10, 50, 40, -10 - kTol);
  optest::addBlock(m, Point(5, 5, -10 - kTol), Point(15, 14, -3.2));
  // The ridge along Y: 2 mm wide at its top (z -1.5), flanks at 70 degrees.
  const double run = 8.5 / std::tan(70 * std::acos(-1.0) / 180);
  const Point a(22 - run, 4, -10), b(22, 4, -1.5), c(24, 4, -1.5), d(24 + run, 4, -10);
  const Point e(22 - run, 26, -10), f(22, 26, -1.5), g(24, 26, -1.5), h(24 + run, 26, -10);
  m.push_back({a, b, f});
  m.push_back({a, f, e});
  m.push_back({b, c, g});
  m.push_back({b, g, f});
  m.push_back({c, d, h});
  m.push_back({c, h, g});
  // Two walls 8 mm apart make a slot a 6 mm tool just enters.
  optest::addBlock(m, Point(30, 4, -10 - kTol), Point(33, 26, -4.4));
  optest::addBlock(m, Point(41, 4, -10 - kTol), Point(44, 26, -4.4));
  return m;
}

}  // namespace

TEST_CASE("Roughing never goes down steeply into uncut stock faster than the plunge rate") {
  const std::vector<Triangle> model = steepPart();
  const auto target = optest::makeTarget(model, kTol, 6.0);
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  MachineRegion region = optest::boxRegion();
  clearance::Mesh mesh(clearance::facetsOf(model), 2.0);
  for (const Shape& shape : everyShape()) {
    for (const bool conformal : {true, false}) {
      int straightDescents = 0;
      for (const bool ramping : {false, true}) {
        CAPTURE(std::string(shape.name));
        CAPTURE(conformal);
        CAPTURE(ramping);
        const double stock = 0.3;
        tvOpRough op;
        if (!roughen(op, shape.tool, conformal, ramping, target, box, region)) continue;
        DescentWalker walker;
        walker.Walk(op.GetMoves());
        REQUIRE(walker.moves.size() > 20);

        int fast = 0, slow = 0;
        std::ostringstream examples;
        for (const auto& m : walker.moves) {
          if (!steepIntoStock(m)) continue;
          if (m.rate > kPlunge) {
            if (fast++ < 4)
              examples << " (" << m.from.x << ", " << m.from.y << ", " << m.from.z << ") -> (" << m.to.x << ", "
                       << m.to.y << ", " << m.to.z << ") F" << m.rate << ";";
          } else {
            ++slow;
          }
        }
        CHECK_MESSAGE(fast == 0, fast << " steep descents into stock above the plunge rate:" << examples.str());
        // The entries at least go down into stock, at the plunge rate.
        if (!ramping) {
          CHECK(slow > 0);
          straightDescents = slow;
        } else if (conformal) {
          // Ramps take the place of most descents down the walls.
          CHECK(slow < straightDescents / 2);
        }

        // Whatever replaced a descent keeps off the part by the stock to leave.
        const clearance::Cutter solid = clearance::cutterSolid(shape.tool->MakeCutter(1, 0.0), 60.0);
        clearance::Checker checker(mesh, solid, stock - kTol);
        for (const auto& m : walker.moves) checker.Move(clearance::V3(m.from), clearance::V3(m.to));
        CHECK_MESSAGE(checker.Faults() == 0, checker.Faults() << " moves nearer than " << stock - kTol << ":"
                                                              << clearance::describeFaults(checker));
      }
    }
  }
}

namespace {

// The stock the moves leave, sampled on a grid: each sample holds the lowest
// the cutter's surface came over it, found for every move by a search along
// the move (independent of the operation's own stock map). The cutter is the
// bare tool: its flutes cut, a flat, round or tapered profile.
struct SampledStock {
  double x0, y0, cell, top;
  int nx, ny;
  std::vector<double> heights;
  double R, C, T, L;  // tip radius, corner radius, flute top radius and length
  bool tapered;

  SampledStock(const Box3& box, double cellSize, const drop_cutter& c)
      : x0(box.min.x), y0(box.min.y), cell(cellSize), top(box.max.z),
        nx(static_cast<int>((box.max.x - box.min.x) / cellSize) + 1),
        ny(static_cast<int>((box.max.y - box.min.y) / cellSize) + 1),
        heights(static_cast<size_t>(nx) * static_cast<size_t>(ny), box.max.z), R(c.GetRadius()),
        C(c.GetCornerRadius()), T(c.GetTopRadius()), L(c.GetFluteLength()), tapered(c.IsTapered()) {}

  // Height of the tool's surface above its tip at distance r from its axis.
  double Surface(double r) const {
    if (tapered) return r <= R ? 0 : (r - R) / (T - R) * L;
    if (r <= R - C) return 0;
    const double x = r - (R - C);
    return C - std::sqrt(std::max(0.0, C * C - x * x));
  }
  double& At(int i, int j) { return heights[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)]; }

  void Cut(const Point& a, const Point& b) {
    const double lowZ = std::min(a.z, b.z);
    if (lowZ >= top) return;
    const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
    const int i0 = std::max(0, static_cast<int>(std::ceil((std::min(a.x, b.x) - T - x0) / cell)));
    const int i1 = std::min(nx - 1, static_cast<int>(std::floor((std::max(a.x, b.x) + T - x0) / cell)));
    const int j0 = std::max(0, static_cast<int>(std::ceil((std::min(a.y, b.y) - T - y0) / cell)));
    const int j1 = std::min(ny - 1, static_cast<int>(std::floor((std::max(a.y, b.y) + T - y0) / cell)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        double& h = At(i, j);
        if (h <= lowZ) continue;
        const double qx = x0 + i * cell, qy = y0 + j * cell;
        // The cutter at parameter t (0 at a, 1 at b) over the sample: z plus
        // the surface at the sample, convex in t where the sample lies under it.
        const auto at = [&](double t) {
          const double dx = qx - (a.x + ex * t), dy = qy - (a.y + ey * t);
          const double d = std::sqrt(dx * dx + dy * dy);
          return d > T ? std::numeric_limits<double>::infinity() : a.z + (b.z - a.z) * t + Surface(d);
        };
        double t0 = 0, t1 = 1, foot = 0, across = std::hypot(qx - a.x, qy - a.y);
        if (len > 1e-12) {
          foot = ((qx - a.x) * ex + (qy - a.y) * ey) / (len * len);
          across = std::fabs((qx - a.x) * ey - (qy - a.y) * ex) / len;
          if (across > T) continue;
          const double half = std::sqrt(T * T - across * across) / len;
          t0 = std::max(0.0, foot - half), t1 = std::min(1.0, foot + half);
          if (t0 > t1) continue;
        }
        // No place of the move brings the surface lower than this.
        if (h <= lowZ + Surface(across)) continue;
        double best = std::min(at(t0), at(t1));
        if (a.z != b.z && len > 1e-12) {
          // Golden-section search of the convex function on [t0, t1].
          const double g = 0.6180339887498949;
          double lo = t0, hi = t1, m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
          double f1 = at(m1), f2 = at(m2);
          for (int k = 0; k < 24; ++k) {
            if (f1 < f2) {
              hi = m2, m2 = m1, f2 = f1, m1 = hi - g * (hi - lo), f1 = at(m1);
            } else {
              lo = m1, m1 = m2, f1 = f2, m2 = lo + g * (hi - lo), f2 = at(m2);
            }
          }
          best = std::min({best, f1, f2});
        } else if (len > 1e-12) {
          best = std::min(best, at(std::min(std::max(foot, t0), t1)));
        }
        h = std::min(h, best);
      }
  }

  // How far the tool standing at p reaches into the stock, its outline and
  // surface thinned by `allowance` (at most 0 where it meets nothing).
  double Intrusion(const Point& p, double allowance) {
    double worst = 0;
    const double r = T - allowance;
    for (int j = std::max(0, static_cast<int>((p.y - r - y0) / cell)); j < ny && y0 + j * cell <= p.y + r; ++j)
      for (int i = std::max(0, static_cast<int>((p.x - r - x0) / cell)); i < nx && x0 + i * cell <= p.x + r; ++i) {
        const double dx = x0 + i * cell - p.x, dy = y0 + j * cell - p.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d <= r) worst = std::max(worst, At(i, j) - (p.z + Surface(d)) - allowance);
      }
    return worst;
  }
};

}  // namespace

TEST_CASE("Roughing entries come down at the feed only through stock that is cut") {
  const std::vector<Triangle> model = steepPart();
  const auto target = optest::makeTarget(model, kTol, 6.0);
  const Box3 box(Point(0, 0, -12), Point(40, 30, 0));
  MachineRegion region = optest::boxRegion();
  for (const Shape& shape : everyShape()) {
    for (const bool conformal : {true, false}) {
      for (const bool ramping : {false, true}) {
        CAPTURE(std::string(shape.name));
        CAPTURE(conformal);
        CAPTURE(ramping);
        tvOpRough op;
        REQUIRE(roughen(op, shape.tool, conformal, ramping, target, box, region));
        DescentWalker walker;
        walker.retract = box.max.z + 5;
        walker.Walk(op.GetMoves());
        SampledStock stock(box, 0.1, shape.tool->MakeCutter(1, 0.0));
        int fast = 0, slow = 0;
        std::ostringstream examples;
        for (const auto& m : walker.moves) {
          const bool straightDown = m.from.DistanceXY(m.to) < 1e-9 && m.to.z < m.from.z;
          if (straightDown) {
            const double depth = stock.Intrusion(m.to, kTol);
            if (depth > 0 && m.rate > kPlunge && fast++ < 4)
              examples << " (" << m.to.x << ", " << m.to.y << ") down to " << m.to.z << " through " << depth + kTol
                       << " mm at F" << m.rate << ";";
            if (depth > 0 && m.rate <= kPlunge) ++slow;
          }
          stock.Cut(m.from, m.to);
        }
        CHECK_MESSAGE(fast == 0, fast << " entries through stock above the plunge rate:" << examples.str());
        // Plunges still go down through the stock they are there for.
        if (!ramping) CHECK(slow > 0);
      }
    }
  }
}
