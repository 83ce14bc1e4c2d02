// Pencil passes over real reliefs (mount_rush and a noisy scan) follow the
// cutter's own drop between the points of their traced bends: the drop is
// taken every 0.01 mm along every cutting move, and the pass stands nowhere
// above it by more than the tolerance and the simplification's share of it,
// for every cutter shape, in millimetres and in inches; so does the pencil
// part of unified finishing. Link moves, lifted over the part, cut nothing
// and are left out.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BinaryStlFixture.h"
#include "FinishingFixtures.h"
#include "OpTestModels.h"
#include "ToolShape.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpPencil.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

polygon_geometry reliefModel(const char* file) {
  std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/" + file);
  for (CFace2& f : faces) {
    Point n = (Point(f.p2) - Point(f.p1)).Cross(Point(f.p3) - Point(f.p1));
    n.TryMakeUnit();
    f.normal = Pointf(n);
  }
  polygon_geometry g;
  g.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  return g;
}

// The distance from (s, z) to the nearest point of a profile (place, height)
// within `reach` of it.
double toProfile(const std::vector<std::pair<double, double>>& profile, double s, double z, double reach) {
  double nearest = reach;
  for (std::size_t j = 0; j + 1 < profile.size(); ++j) {
    const double s0 = profile[j].first, z0 = profile[j].second;
    const double s1 = profile[j + 1].first, z1 = profile[j + 1].second;
    if (s1 < s - reach || s0 > s + reach) continue;
    const double ds = s1 - s0, dz = z1 - z0, l2 = ds * ds + dz * dz;
    const double t = l2 > 0 ? std::clamp(((s - s0) * ds + (z - z0) * dz) / l2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, std::hypot(s - s0 - t * ds, z - z0 - t * dz));
  }
  return nearest;
}

struct worst_t {
  double above = 0;
  Point where;
  int over = 0, moves = 0;
};

// How far the cutting moves stand above the cutter's own drop within
// `inside` (in XY), taken every 0.01 mm along each: where a sample stands
// higher than `bound` above the drop, its distance to the drop's profile
// along the move and across it counts (the points of a pass are kept and
// simplified square to the drop, and a pass along a wall's foot has the drop
// falling away beside it). A plunge or lift counts at its lower end.
worst_t aboveDrop(const MoveList& moves, const cam::DropCutterTarget& set, const drop_cutter& cutter,
                  const Box3& inside, double floorZ, double bound) {
  std::vector<std::pair<Point, Point>> feeds;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) { feeds.emplace_back(a, b); };
  walker.onLink = [](const Point&, const Point&) {};
  walker.Walk(moves);
  const auto drop = [&](double x, double y) {
    tv::cl_point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(floorZ));
    set.DropCutter(p, cutter, 0);
    return static_cast<double>(p.z);
  };
  std::vector<worst_t> each(feeds.size());
  parallelFor(static_cast<int>(feeds.size()), [&](int b, int e) {
    for (int k = b; k < e; ++k) {
      Point a = feeds[static_cast<std::size_t>(k)].first, c = feeds[static_cast<std::size_t>(k)].second;
      const double length = a.DistanceXY(c);
      if (length < 1e-9) a.z = c.z = std::min(a.z, c.z);
      const int n = std::max(1, static_cast<int>(std::ceil(length / 0.01)));
      std::vector<std::pair<double, double>> profile;
      for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        profile.emplace_back(u * length, drop(a.x + (c.x - a.x) * u, a.y + (c.y - a.y) * u));
      }
      worst_t& r = each[static_cast<std::size_t>(k)];
      for (int i = 0; i <= n; ++i) {
        const double u = static_cast<double>(i) / n;
        const Point q = a + (c - a) * u;
        if (q.x < inside.min.x || q.x > inside.max.x || q.y < inside.min.y || q.y > inside.max.y) continue;
        double above = q.z - profile[static_cast<std::size_t>(i)].second;
        if (!(above > bound)) continue;
        above = std::min(above, toProfile(profile, u * length, q.z, above));
        if (above > bound && length > 0) {
          const double nx = -(c.y - a.y) / length, ny = (c.x - a.x) / length;
          std::vector<std::pair<double, double>> side;
          const int m = static_cast<int>(std::ceil(above / 0.01));
          for (int j = -m; j <= m; ++j) side.emplace_back(j * 0.01, drop(q.x + nx * j * 0.01, q.y + ny * j * 0.01));
          above = std::min(above, toProfile(side, 0, q.z, above));
        }
        if (above > r.above) r.above = above, r.where = q;
      }
    }
  });
  worst_t all;
  all.moves = static_cast<int>(feeds.size());
  for (const worst_t& r : each) {
    if (r.above > bound) ++all.over;
    if (r.above > all.above) all.above = r.above, all.where = r.where;
  }
  return all;
}

}  // namespace

// Windows of mount_rush (its steepest flanks and the crests between them) and
// of a noisy scan, every cutter shape, at a tolerance of 0.025 mm: the pencil
// operation in one unit and unified finishing (waterline and pencil) in the
// other, taken in turn, its pencil part held alike.
TEST_CASE("pencil passes follow every cutter's own drop between their traced bends over mount_rush and a noisy "
          "scan, in the pencil operation and in unified finishing") {
  struct relief_t {
    const char* file;
    double x0, y0, x1, y1;
  };
  const relief_t reliefs[] = {{"mount_rush.stl", -14, 2, 6, 17}, {"scan_patch_noisy.stl", 55, 10, 70, 25}};
  const double tol = 0.025;
  const double bound = (1 + getPathSimplifyFraction()) * tol;
  for (const relief_t& relief : reliefs) {
    const polygon_geometry model = reliefModel(relief.file);
    const Box3 box = model.GetBoundingBox(false);
    REQUIRE(box.IsValid());
    const Box3 part(Point(std::max(box.min.x, relief.x0), std::max(box.min.y, relief.y0), box.min.z),
                    Point(std::min(box.max.x, relief.x1), std::min(box.max.y, relief.y1), box.max.z));
    MachineRegion region = finishtest::rectangleRegion(part.min.x, part.min.y, part.max.x, part.max.y);
    bool pencilInInches = false;
    for (const auto& [name, shape] : toolshape::kEveryShape) {
      pencilInInches = !pencilInInches;
      const auto tool = shape.Tool(false);
      const drop_cutter cutter = tool->MakeCutter(1, 0.0);
      const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                       cutter.StepoverForScallop(tol) / 3, tol,
                                                       std::make_shared<tv::progress>());
      REQUIRE(static_cast<bool>(set));
      for (const bool unified : {false, true}) {
        const bool inch = unified != pencilInInches;
        const int units = inch ? 0 : 1;
        const double f = inch ? 1 / 25.4 : 1.0;
        CAPTURE(std::string(relief.file));
        CAPTURE(std::string(name));
        CAPTURE(unified);
        CAPTURE(inch);
        tvOpPencil pencil;
        tvOpFinish composite;
        const MoveList* moves = nullptr;
        if (!unified) {
          pencil.SetTool(shape.Tool(inch));
          pencil.SetTolerance(Dimension(units, tol * f));
          REQUIRE(pencil.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                   std::make_shared<tv::progress>()));
          moves = &pencil.GetMoves();
        } else {
          // Waterline and pencil only: the parallel passes are held elsewhere.
          composite.SetFinishType(1);
          composite.SetTool(shape.Tool(inch));
          composite.SetTolerance(Dimension(units, tol * f));
          composite.SetStepover(Dimension(units, 0.5 * f));
          composite.SetStepdown(Dimension(units, 0.5 * f));
          REQUIRE(composite.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                                      std::make_shared<tv::progress>()));
          moves = &composite.GetPencil().GetMoves();
        }
        const worst_t r = aboveDrop(*moves, *set, cutter, part, box.min.z, bound);
        CHECK(r.moves > 20);
        CHECK_MESSAGE(r.over == 0, r.over << " of " << r.moves << " cutting moves stand above the drop; at worst "
                                          << r.above << " at (" << r.where.x << ", " << r.where.y << ", "
                                          << r.where.z << ")");
      }
    }
  }
}
