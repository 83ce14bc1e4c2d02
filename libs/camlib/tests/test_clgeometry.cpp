/*
 * Checks the bucketed drop-cutter geometry by running cutters down onto small hand-made models and
 * onto larger generated or loaded meshes. The small models pin down grid sizes, stored objects,
 * bucket order, contact kinds and cancellation with exact expected values. For the meshes, facets
 * are added, the buckets are built, and random points are then dropped serially and in parallel.
 * Those results are held against two independent answers: a drop over the raw facets without a
 * grid, and a simple walk over the same buckets. Adding comes before Build and Build before a
 * query, because an unbuilt geometry raises nothing.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BinaryStlFixture.h"
#include "camlib/Tunables.h"
#include "camlib/clGeometry.h"
#include "tv/progress.h"

namespace {

using Facet = std::array<Point, 3>;

// The heights z(x, y) over size x size millimetres, two facets per square.
template <class Height>
std::vector<Facet> heightfield(int squares, double size, const Height& z) {
  // Both facets of a square run counter-clockwise seen from above and share the diagonal from (x0,
  // y0) to (x1, y1). The result holds 2 * squares * squares facets, row by row, so 120 squares
  // give 28,800.
  std::vector<Facet> out;
  const double step = size / squares;
  for (int j = 0; j < squares; ++j)
    for (int i = 0; i < squares; ++i) {
      const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
      // Floats from the start, as meshes read from files are.
      const auto p = [&](double x, double y) { return Point(Pointf(Point(x, y, z(x, y)))); };
      out.push_back({p(x0, y0), p(x1, y0), p(x1, y1)});
      out.push_back({p(x0, y0), p(x1, y1), p(x0, y1)});
    }
  return out;
}

// A rolling surface.
std::vector<Facet> wavySurface(int squares, double size) {
  return heightfield(squares, size, [](double x, double y) {
    // The long wave swings 3 mm either way and the short ripple 0.4 mm, with crests about 4.3 mm
    // apart, so heights stay within 3.4 mm of zero.
    return 3 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.4 * std::sin(x * 1.3 + y * 0.7);
  });
}

// Level terraces, as reliefs are exported: four steps of 1.5 mm, each rising
// over a ramp a fifth of its width, and a round boss standing on the lowest.
std::vector<Facet> fineTerraces(int squares, double size) {
  const double width = size / 4;
  return heightfield(squares, size, [&](double x, double y) {
    // t counts terraces from the left and is capped so that its whole part stays at most 3, even
    // at the far border; into is the distance in millimetres past the start of the current
    // terrace.
    const double t = std::min(x / width, 3.999), into = (t - std::floor(t)) * width;
    // The ramp runs from -1 to 0, so a terrace starts at the height of the one before it. With
    // size 30, width is 7.5 and a ramp 1.5 long: at x = 8.25, into is 0.75, ramp is -0.5 and the
    // height is 1.5 * (1 - 0.5) = 0.75. The first terrace has no ramp.
    const double ramp = std::floor(t) > 0 && into < width / 5 ? into / (width / 5) - 1 : 0;
    // The boss is centred in the lowest terrace with a radius of a third of its width, so it ends
    // before the first ramp begins.
    const double r = std::hypot(x - width / 2, y - size / 2);
    return 1.5 * (std::floor(t) + ramp) + (r < width / 3 ? 2.0 : 0.0);
  });
}

// A scanned relief: a swell on a grid with Gaussian noise of `noise` on every
// height, over an underside closed by a fan of long facets from its centre
// (as scans are closed), which reach into every bucket.
std::vector<Facet> noisyScan(int squares, double size, double noise, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, noise);
  // One height per grid corner is drawn beforehand, because heightfield asks for the same corner
  // once for each facet that meets there. Drawing noise inside the height function would give
  // those facets different heights and tear the surface open.
  std::vector<double> heights(static_cast<size_t>(squares + 1) * (squares + 1));
  for (double& h : heights) h = n(rng);
  const double step = size / squares;
  std::vector<Facet> out = heightfield(squares, size, [&](double x, double y) {
    // The coordinates are multiples of step with rounding error, so the index is rounded to the
    // nearest whole number; truncating could pick the neighbouring corner. Heights are stored row
    // by row, squares + 1 to a row.
    const long i = std::lround(x / step), j = std::lround(y / step);
    return 2 * std::sin(x * 0.3) * std::cos(y * 0.25) +
           heights[static_cast<size_t>(j * (squares + 1) + i)];
  });
  // The swell reaches down to -2 before noise, so at the small noise used here the underside at -4
  // lies well below the surface.
  const Point centre(size / 2, size / 2, -4);
  const auto border = [&](int k) {  // k = 0 .. 4 squares - 1, around the square
    // With 75 squares, k = 80 gives side 1 and at 5, which is the point five steps up the edge x =
    // size.
    const int side = k / squares, at = k % squares;
    const double t = at * step;
    const double x = side == 0 ? t : side == 1 ? size : side == 2 ? size - t : 0;
    const double y = side == 0 ? 0 : side == 1 ? t : side == 2 ? size : size - t;
    return Point(x, y, -4);
  };
  // The border runs counter-clockwise, so naming its next point before the current one turns these
  // facets downwards. The remainder joins the last border point back to the first.
  for (int k = 0; k < 4 * squares; ++k) out.push_back({centre, border((k + 1) % (4 * squares)), border(k)});
  return out;
}

Box3 boxOf(const std::vector<Facet>& facets) {
  // Extending by each corner in turn makes the box tight; an empty list leaves it as
  // default-constructed.
  Box3 b;
  for (const Facet& f : facets)
    for (const Point& p : f) b.Extend(p);
  return b;
}

std::shared_ptr<tv::cl_geometry> buildGeometry(const std::vector<Facet>& facets, double sizeLimit) {
  // The box and the facet count have to be known before the first Add, since the grid is sized
  // from them when the geometry is made.
  auto g = makeClGeometry(boxOf(facets), static_cast<int>(facets.size()), 0.001, sizeLimit, true);
  for (const Facet& f : facets) g->Add(f[0], f[1], f[2], false);
  // A failed build ends the test case here, as comparisons against an unbuilt geometry would mean
  // nothing.
  REQUIRE(g->Build(std::make_shared<tv::progress>()));
  return g;
}

// The drop over every facet, edge and corner of the model, no grid involved.
struct BruteForce {
  // Edges and corners shared by several facets are kept once per facet. The repeats cost time but
  // leave the highest contact the same, and this way the reference does not depend on the removal
  // of repeats being tested.
  std::vector<tv::cl_triangle> triangles;
  std::vector<tv::cl_line> lines;
  std::vector<Point> corners;

  explicit BruteForce(const std::vector<Facet>& facets) {
    for (const Facet& f : facets) {
      triangles.emplace_back(f[0], f[1], f[2]);
      for (int k = 0; k < 3; ++k) {
        corners.push_back(f[k]);
        const Point& a = f[k];
        const Point& b = f[(k + 1) % 3];
        // An edge with equal ends has no direction. Its corner is already in the list, so nothing
        // is lost by leaving the edge out.
        if (!a.IsExactlyEqual(b)) lines.emplace_back(a, b, Point(0, 0, 1), 0.001);
      }
    }
  }

  bool Drop(Point& p, const drop_cutter& c) const {
    // The small margin keeps rounding from discarding an object that just touches the cutter's
    // rim; the drop functions then make the exact decision.
    const double r = c.GetMaxRadius() + 1e-4;
    const auto near = [&](double x0, double y0, double x1, double y1) {
      // Distance from the point to the object's bounding rectangle in plan, zero inside it. For a
      // rectangle from x = 5 to 8 and a point at x = 4, dx is max(1, -4, 0) = 1.
      const double dx = std::max({x0 - p.x, p.x - x1, 0.0});
      const double dy = std::max({y0 - p.y, p.y - y1, 0.0});
      return dx * dx + dy * dy <= r * r;
    };
    // The |= below evaluates its right side even after a hit, so the remaining objects in reach
    // can still raise p further. p carries the height reached so far from one object to the next.
    bool raised = false;
    for (const auto& t : triangles)
      if (near(std::min({t.low_.x, t.mid_.x, t.high_.x}), std::min({t.low_.y, t.mid_.y, t.high_.y}),
               std::max({t.low_.x, t.mid_.x, t.high_.x}), std::max({t.low_.y, t.mid_.y, t.high_.y})))
        raised |= c.DropOnTriangle(p, t, nullptr);
    for (const auto& l : lines)
      if (near(std::min(l.low_.x, l.high_.x), std::min(l.low_.y, l.high_.y),
               std::max(l.low_.x, l.high_.x), std::max(l.low_.y, l.high_.y)))
        raised |= c.DropOnLine(p, l, nullptr);
    for (const auto& v : corners)
      if (near(v.x, v.y, v.x, v.y)) raised |= c.DropOnPoint(p, v, nullptr);
    return raised;
  }
};

// The plain query: every bucket in reach by rows and columns, each list in
// order from its top, every object tested. The geometry's own query must
// record the same height, contact kind, slope and flags.
bool referenceScan(const tv::cl_geometry& g, tv::cl_point& point, const drop_cutter& c) {
  const double R = c.GetMaxRadius();
  int i0, j0, i1, j1;
  g.NodeOf(point.x - R, point.y - R, i0, j0);
  g.NodeOf(point.x + R, point.y + R, i1, j1);
  // Buckets belong to grid nodes, so a node may lie up to about a cell outside the cutter's circle
  // and still hold objects that matter. Nodes beyond this distance, mostly in the corners of the
  // square block, are passed over.
  const double reach = R + std::max(g.GetCellWidth(), g.GetCellHeight());
  const float offset = static_cast<float>(c.GetRadialOffset());
  bool hit = false, lastMarked = false;
  const auto scan = [&](const std::vector<int>& list, const auto& objects) {
    // Each list starts from the float height left by the one before, while wp keeps double
    // precision within a list. Results are compared bit for bit, so moving this rounding could
    // make the scan disagree with the geometry's query.
    Point wp(point.x, point.y, point.z);
    float current = point.z;
    Pointf normal(0, 0, 0);
    for (int index : list) {
      const tv::cl_object& o = objects[static_cast<size_t>(index)];
      // Lists run from the highest top downwards, so once the point stands above this top plus the
      // offset, no later object in the list can raise it.
      if (current > o.GetZMax() + offset) break;
      const int kind = c.DropOnObject(wp, o, &normal);
      if (!kind) continue;
      point.z = static_cast<float>(wp.z);
      current = point.z;
      hit = true;
      // The mark comes from the last object that raised the point, across all lists and buckets,
      // because that is the one the cutter finally rests on.
      lastMarked = o.IsMarked();
      point.SetContactKind(kind);
      point.SetPackedValueFromNormal(normal);
    }
  };
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const double dx = g.GetX0() + i * g.GetCellWidth() - point.x;
      const double dy = g.GetY0() + j * g.GetCellHeight() - point.y;
      if (dx * dx + dy * dy > reach * reach + 1e-8) continue;
      const auto& b = g.GetBucket(i, j);
      scan(b.points, g.GetPoints());
      scan(b.lines, g.GetLines());
      scan(b.triangles, g.GetTriangles());
    }
  // Written once at the end and only after a hit, so a point that nothing raised keeps the flag it
  // came with.
  if (hit) point.SetFlag23(lastMarked);
  return hit;
}

// Random points over the model box and a little beyond; every bucketed drop,
// serial and parallel, matches the brute-force drop, and records what the
// plain query records.
const std::vector<drop_cutter> kRoundAndFlat = {
    drop_cutter(1.5, 1.5, 1.5, 10, 1.5, 0),    // 3 mm ball
    drop_cutter(2.0, 2.0, 0.5, 12, 2.0, 0.1),  // bull nose with an offset
    drop_cutter(3.0, 3.0, 0.0, 8, 4.0, 0),     // flat end mill, wider shank
};

// Drops start below the model, or with `startsAmong` at random heights from
// below the model to above it: a point may start above where objects would
// raise it, or between the drops of two lists.
void compareWithBruteForce(const std::vector<Facet>& facets, int samples, uint32_t seed,
                           const std::vector<drop_cutter>& cutters = kRoundAndFlat,
                           double sizeLimit = 3.0, bool startsAmong = false) {
  const Box3 box = boxOf(facets);
  const auto g = buildGeometry(facets, sizeLimit);
  CAPTURE(g->GetSearchParts());
  const BruteForce brute(facets);
  std::mt19937 rng(seed);
  // The 2 mm margin brings in points that overhang the border, touching only an edge or corner,
  // and some that miss the model altogether.
  std::uniform_real_distribution<double> ux(box.min.x - 2, box.max.x + 2);
  std::uniform_real_distribution<double> uy(box.min.y - 2, box.max.y + 2);
  std::uniform_real_distribution<double> uz(box.min.z - 1, box.max.z + 1);
  for (const drop_cutter& cutter : cutters) {
    CAPTURE(cutter.GetRadius());
    std::vector<tv::cl_point> serial;
    std::vector<float> starts;
    for (int s = 0; s < samples; ++s) {
      // The start height is kept apart because the drop overwrites z, and both reference queries
      // must later begin from the same value.
      starts.push_back(static_cast<float>(startsAmong ? uz(rng) : box.min.z - 20));
      serial.emplace_back(static_cast<float>(ux(rng)), static_cast<float>(uy(rng)), starts.back());
    }
    // Copied before the serial drops, so both sets start from identical points.
    std::vector<tv::cl_point> parallel = serial;
    std::vector<char> hits(serial.size());
    for (size_t s = 0; s < serial.size(); ++s) hits[s] = g->DropCutter(serial[s], cutter, 0);
    // Each worker writes only the points of its own range while all of them query the one shared
    // geometry; any result that depends on thread timing shows up as a difference from the serial
    // run.
    parallelFor(static_cast<int>(parallel.size()), [&](int a, int b) {
      for (int s = a; s < b; ++s) g->DropCutter(parallel[static_cast<size_t>(s)], cutter, 0);
    });
    int mismatches = 0;
    for (size_t s = 0; s < serial.size(); ++s) {
      Point p(serial[s].x, serial[s].y, starts[s]);
      const bool bruteHit = brute.Drop(p, cutter);
      tv::cl_point reference(serial[s].x, serial[s].y, starts[s]);
      const bool referenceHit = referenceScan(*g, reference, cutter);
      // The brute-force height may differ by 1e-5, since it is carried in double throughout. The
      // plain scan and the parallel run must match exactly, including the packed word with contact
      // kind, slope and flags.
      const bool ok = bruteHit == (hits[s] != 0) && std::fabs(p.z - serial[s].z) <= 1e-5 &&
                      referenceHit == (hits[s] != 0) && reference.z == serial[s].z &&
                      reference.GetWord() == serial[s].GetWord() &&
                      parallel[s].z == serial[s].z && parallel[s].GetWord() == serial[s].GetWord();
      // Details are printed for the first three mismatches only, so a broad failure stays
      // readable; the count goes on and is checked once per cutter.
      if (!ok && ++mismatches <= 3) {
        CAPTURE(p.x);
        CAPTURE(p.y);
        CAPTURE(p.z);
        CAPTURE(serial[s].z);
        CAPTURE(reference.z);
        CAPTURE(reference.GetWord());
        CAPTURE(serial[s].GetWord());
        CAPTURE(parallel[s].z);
        CHECK(ok);
      }
    }
    CHECK(mismatches == 0);
  }
}

}  // namespace

TEST_CASE("cl_geometry: grid sizing") {
  // The expected sizes in the table hold only for these two limits, so a changed tunable stops the
  // test here rather than as a row of puzzling mismatches.
  REQUIRE(getClGridMinCells() == 30);
  REQUIRE(getClGridMaxCells() == 500);
  struct Case {
    Box3 box;
    int count;
    double limit;
    int nx, ny;
  };
  // In the rows without a size limit, the longer side gets the square root of the facet count,
  // held between 30 and 500: 100 facets give 10, raised to 30, and 10,000,000 give over 3,000, cut
  // to 500. The shorter side follows in proportion, so 200 by 100 mm with 10,000 facets gives 100
  // by 50.
  const Case cases[] = {
      {Box3(Point(0, 0, 0), Point(10, 10, 1)), 100, 0, 30, 30},
      {Box3(Point(0, 0, 0), Point(10, 10, 1)), 10000000, 0, 500, 500},
      {Box3(Point(0, 0, 0), Point(200, 100, 1)), 10000, 0, 100, 50},
      {Box3(Point(0, 0, 0), Point(200, 5, 1)), 10000, 0, 100, 2},
      {Box3(Point(0, 0, 0), Point(20, 20, 1)), 10000, 10, 30, 30},  // limited to 10, raised to 30
      {Box3(Point(0, 0, 0), Point(200, 200, 1)), 10000, 10, 100, 100},
      {Box3(Point(0, 0, 0), Point(200, 200, 1)), 10000, 40, 30, 30},
      {Box3(), 0, 0, 2, 2},  // an empty model still gets a usable grid
  };
  for (const Case& c : cases) {
    const auto g = makeClGeometry(c.box, c.count, 0.001, c.limit, true);
    REQUIRE(g);
    CHECK(g->GetNx() == c.nx);
    CHECK(g->GetNy() == c.ny);
    CHECK(g->GetCellWidth() > 0);
    CHECK(g->GetCellHeight() > 0);
    CHECK_FALSE(g->IsBuilt());
  }
  CHECK_FALSE(makeClGeometry(Box3(Point(0, 0, 0), Point(1, 1, 1)), 1, 0.001, 0, false)->IsPolygonal());
  // A grid with no cells in one direction is refused by the constructor.
  CHECK_THROWS_AS(tv::cl_geometry(0, 3, 0, 0, 1, 1, 0.001), tv::Exception);
}

TEST_CASE("cl_geometry: adders") {
  // doctest runs the test case afresh for each subcase, so each one starts with an empty geometry,
  // and the AddPoint checks at the end follow each of them.
  auto g = makeClGeometry(Box3(Point(0, 0, 0), Point(10, 10, 5)), 10, 0.001, 0, true);

  SUBCASE("a facet brings its edges and corners") {
    g->Add(Point(0, 0, 0), Point(4, 0, 1), Point(0, 4, 2), true);
    REQUIRE(g->GetTriangles().size() == 1);
    CHECK(g->GetLines().size() == 3);
    CHECK(g->GetPoints().size() == 3);
    CHECK(g->GetSteepFacets().empty());
    for (const auto& l : g->GetLines()) CHECK(l.IsMarked());
    for (const auto& p : g->GetPoints()) {
      CHECK(p.IsMarked());
      CHECK_FALSE(p.IsWallGuard());
    }
  }
  SUBCASE("a vertical facet gives two edges from its top and three corners") {
    // All three corners have y = 1, so the facet has no area seen from above. Only the two edges
    // meeting at the apex are kept; the level edge at the foot is left out, and the facet itself
    // goes to the steep list.
    g->Add(Point(1, 1, 0), Point(5, 1, 0), Point(3, 1, 4), false);
    CHECK(g->GetTriangles().empty());
    REQUIRE(g->GetLines().size() == 2);
    for (const auto& l : g->GetLines()) CHECK(l.high_.z == doctest::Approx(4));
    CHECK(g->GetPoints().size() == 3);
    CHECK(g->GetSteepFacets().size() == 1);
  }
  SUBCASE("a zero-area facet behaves as a vertical one") {
    // The corners lie on one line, so the facet has no usable normal and cannot be stored as a
    // triangle.
    g->Add(Point(1, 1, 0), Point(2, 2, 1), Point(3, 3, 2), false);
    CHECK(g->GetTriangles().empty());
    CHECK(g->GetLines().size() == 2);
    CHECK(g->GetPoints().size() == 3);
  }
  SUBCASE("AddTriangle adds the facet alone") {
    g->AddTriangle(Point(0, 0, 0), Point(4, 0, 1), Point(0, 4, 2), false);
    CHECK(g->GetTriangles().size() == 1);
    CHECK(g->GetLines().empty());
    CHECK(g->GetPoints().empty());
    // With AddTriangle, a vertical facet goes to the steep list alone, so the triangle count stays
    // at 1.
    g->AddTriangle(Point(1, 1, 0), Point(5, 1, 0), Point(3, 1, 4), false);
    CHECK(g->GetTriangles().size() == 1);
    CHECK(g->GetSteepFacets().size() == 1);
  }
  SUBCASE("edges") {
    // Identical ends return false, whereas a vertical edge returns true although nothing is
    // stored, so the result does not tell whether the list grew.
    CHECK_FALSE(g->AddLine(Point(1, 1, 1), Point(1, 1, 1), Point(0, 0, 1), false, false));
    CHECK(g->AddLine(Point(1, 1, 0), Point(1, 1, 3), Point(0, 0, 1), false, false));  // vertical: not kept
    CHECK(g->GetLines().empty());
    CHECK(g->AddLine(Point(1, 1, 0), Point(3, 1, 3), Point(0, 0, 1), false, true));
    REQUIRE(g->GetLines().size() == 1);
    CHECK(g->GetLines()[0].IsWallGuard());
    // These ends differ, so they escape the test for equal points, but the edge is too short to
    // use and throws instead of returning false.
    CHECK_THROWS_AS(g->AddLine(Point(1, 1, 1), Point(1, 1, 1 + 1e-12), Point(0, 0, 1), false, false),
                    tv::Exception);
  }
  CHECK(g->AddPoint(Point(1, 2, 3), Point(0, 0, 1), true, true));
  CHECK(g->GetPoints().back().IsMarked());
  CHECK(g->GetPoints().back().IsWallGuard());
}

TEST_CASE("cl_geometry: build orders the buckets and drops repeats") {
  auto g = makeClGeometry(Box3(Point(0, 0, 0), Point(10, 10, 5)), 10, 0.001, 0, true);
  // Two facets sharing the edge (2,2,0)-(8,8,2), leaning differently; no other
  // edge has the same top.
  g->Add(Point(2, 2, 0), Point(8, 8, 2), Point(8, 2, 3), false);
  g->Add(Point(8, 8, 2), Point(2, 2, 0), Point(2, 8, 4), false);
  g->Add(Point(0, 0, 4), Point(10, 0, 4), Point(0, 10, 4), false);
  // Three facets bring three edges each: adding keeps both copies of the shared edge, and only the
  // buckets leave one out.
  REQUIRE(g->GetLines().size() == 9);
  REQUIRE(g->Build(nullptr));
  CHECK(g->IsBuilt());
  CHECK(g->GetBounds().IsValid());
  CHECK(g->GetBounds().max.z == doctest::Approx(4));

  int sharedEntries = 0;
  for (int j = 0; j <= g->GetNy(); ++j)
    for (int i = 0; i <= g->GetNx(); ++i) {
      const auto& b = g->GetBucket(i, j);
      const auto check = [](const std::vector<int>& list, const auto& objects) {
        // Starting at 1 compares each entry with the one before it, so empty and single-entry
        // lists pass.
        for (size_t k = 1; k < list.size(); ++k) {
          const auto& a = objects[static_cast<size_t>(list[k - 1])];
          const auto& c = objects[static_cast<size_t>(list[k])];
          CHECK(a.GetZMax() >= c.GetZMax());
          CHECK_FALSE(a.Equals(c));
        }
      };
      check(b.points, g->GetPoints());
      check(b.lines, g->GetLines());
      check(b.triangles, g->GetTriangles());
      int inThisBucket = 0;
      for (int l : b.lines) {
        const auto& line = g->GetLines()[static_cast<size_t>(l)];
        // Exact comparison works because 0 and 2 have exact float values, and no other edge here
        // runs between these two heights.
        if (line.high_.z == 2.0f && line.low_.z == 0.0f) ++inThisBucket;
      }
      CHECK(inThisBucket <= 1);
      sharedEntries += inThisBucket;
    }
  // Without this, the check for at most one copy per bucket would also pass if the shared edge had
  // been lost from the buckets entirely.
  CHECK(sharedEntries > 0);
  // The kept copy of the shared edge carries the more upward normal.
  float upmost = 0;
  // Both stored copies are looked at to find the larger value. Worked out from their corners, the
  // first facet's unit normal has a vertical part of about 0.885 and the second's about 0.802.
  for (const auto& l : g->GetLines())
    if (l.high_.z == 2.0f && l.low_.z == 0.0f) upmost = std::max(upmost, l.normal_.z);
  for (int j = 0; j <= g->GetNy(); ++j)
    for (int i = 0; i <= g->GetNx(); ++i)
      for (int l : g->GetBucket(i, j).lines) {
        const auto& line = g->GetLines()[static_cast<size_t>(l)];
        if (line.high_.z == 2.0f && line.low_.z == 0.0f) CHECK(line.normal_.z == upmost);
      }

  // A second Build changes nothing.
  const auto before = g->GetBucket(10, 10).lines;
  CHECK(g->Build(nullptr));
  CHECK(g->GetBucket(10, 10).lines == before);
}

TEST_CASE("cl_geometry: queries") {
  auto g = makeClGeometry(Box3(Point(0, 0, 0), Point(100, 100, 10)), 10, 0.001, 0, true);
  g->Add(Point(0, 0, 1), Point(40, 0, 1), Point(0, 40, 1), false);  // floor
  g->Add(Point(60, 60, 5), Point(90, 60, 5), Point(60, 90, 5), true);  // a support, marked
  // A ball of radius 2, and the heights checked below are those of its tip.
  const drop_cutter ball(2, 2, 2, 10, 2, 0);

  SUBCASE("an unbuilt geometry raises nothing") {
    tv::cl_point p(10, 10, -5);
    CHECK_FALSE(g->DropCutter(p, ball, 0));
    CHECK(p.z == -5);
  }
  REQUIRE(g->Build(std::make_shared<tv::progress>()));

  SUBCASE("a point with nothing in reach stays as it was") {
    // The floor ends at x + y = 40, about 21 mm away from here, and the support starts at x = 60,
    // so both are far outside the 2 mm radius.
    tv::cl_point p(50, 20, -5);
    p.SetFlag23(false);
    CHECK_FALSE(g->DropCutter(p, ball, 0));
    CHECK(p.z == -5);
    CHECK_FALSE(p.Flag23());
    CHECK(p.GetContactKind() == 0);
    // Coordinates far off the grid, or not a number at all, must end as an ordinary miss.
    tv::cl_point far(1e9f, -1e9f, 0);
    CHECK_FALSE(g->DropCutter(far, ball, 0));
    tv::cl_point nan(std::nanf(""), 3, 0);
    CHECK_FALSE(g->DropCutter(nan, ball, 0));
  }
  SUBCASE("a facet raises the point, with kind, slope and flag") {
    tv::cl_point p(10, 10, -5);
    CHECK(g->DropCutter(p, ball, 0));
    CHECK(p.z == doctest::Approx(1));
    CHECK(p.GetContactKind() == 3);
    // The floor is level, so its normal points straight up and the recorded slope value is 1.
    CHECK(p.GetPackedValue() == doctest::Approx(1));
    CHECK_FALSE(p.IsSlopeUnset());
    CHECK_FALSE(p.Flag23());
  }
  SUBCASE("points beside the floor rest on its edge or corner") {
    tv::cl_point p(31, 11, -5);  // sqrt(2) beyond the long edge x + y = 40
    CHECK(g->DropCutter(p, ball, 0));
    // At sqrt(2) from the edge, the ball's centre stands sqrt(4 - 2), about 1.414, above it and
    // the tip 2 below the centre: 1 + 1.414 - 2 = 0.414.
    CHECK(p.z == doctest::Approx(1 - (2 - std::sqrt(4.0 - 2))));
    CHECK(p.GetContactKind() == 2);
    tv::cl_point q(41, -1, -5);  // sqrt(2) from the corner (40, 0)
    CHECK(g->DropCutter(q, ball, 0));
    CHECK(q.z == doctest::Approx(1 - (2 - std::sqrt(4.0 - 2))));
    CHECK(q.GetContactKind() == 1);
  }
  SUBCASE("supports") {
    tv::cl_point p(65, 65, -5);
    CHECK(g->DropCutter(p, ball, 0));
    CHECK(p.z == doctest::Approx(5));
    CHECK(p.Flag23());
    tv::cl_point q(65, 65, -5);
    // A last argument of 1 passes over marked objects. The floor does not reach this far, so
    // nothing else can raise the point.
    CHECK_FALSE(g->DropCutter(q, ball, 1));
    CHECK(q.z == -5);
  }
  SUBCASE("the query never lowers a point") {
    tv::cl_point p(10, 10, 7);
    CHECK_FALSE(g->DropCutter(p, ball, 0));
    CHECK(p.z == 7);
  }
}

TEST_CASE("cl_geometry: cancelled build leaves the geometry unbuilt") {
  const auto facets = wavySurface(60, 60);
  auto g = makeClGeometry(boxOf(facets), static_cast<int>(facets.size()), 0.001, 0, true);
  for (const Facet& f : facets) g->Add(f[0], f[1], f[2], false);
  auto node = std::make_shared<tv::progress>();
  // Cancelled before Build starts, so the outcome does not depend on how fast the build runs.
  node->Cancel();
  CHECK_FALSE(g->Build(node));
  CHECK_FALSE(g->IsBuilt());
  for (const auto& cell : {g->GetBucket(0, 0), g->GetBucket(10, 10)}) {
    CHECK(cell.points.empty());
    CHECK(cell.lines.empty());
    CHECK(cell.triangles.empty());
  }
  tv::cl_point p(30, 30, -50);
  CHECK_FALSE(g->DropCutter(p, drop_cutter(1, 1, 1, 5, 1, 0), 0));
  // The added objects outlive a cancelled build, so Build can simply be called again. p is reused
  // because the failed drop left it at its start height.
  CHECK(g->Build(std::make_shared<tv::progress>()));
  CHECK(g->DropCutter(p, drop_cutter(1, 1, 1, 5, 1, 0), 0));
}

TEST_CASE("cl_geometry: wall guards and Rebuild") {
  auto g = makeClGeometry(Box3(Point(0, 0, 0), Point(20, 20, 10)), 10, 0.001, 0, true);
  g->Add(Point(0, 0, 0), Point(20, 0, 0), Point(0, 20, 0), false);
  g->Add(Point(5, 5, 0), Point(15, 5, 0), Point(10, 5, 8), false);  // vertical wall
  // Its counts are part of the baseline taken below, yet it has no direction in which guards could
  // be set off.
  g->Add(Point(1, 1, 1), Point(1, 1, 1), Point(2, 2, 2), false);   // zero area: steep, skipped
  REQUIRE(g->Build(nullptr));
  const size_t points = g->GetPoints().size(), lines = g->GetLines().size();
  const auto bucket = g->GetBucket(10, 10).lines;
  // 1 mm beside the wall the ball rests on the apex (10, 5, 8), with its tip at 8 + sqrt(4 - 1) -
  // 2, about 7.73.
  tv::cl_point before(10, 6, -5);
  REQUIRE(g->DropCutter(before, drop_cutter(2, 2, 2, 10, 2, 0), 0));

  CHECK(g->FindVerticalSurfaces(0.5, std::make_shared<tv::progress>()));
  CHECK(g->IsBuilt());
  // The wall's three corners and three edges are copied 0.5 mm to either side, at y = 4.5 and 5.5,
  // making six of each. The zero-area facet adds none.
  REQUIRE(g->GetPoints().size() == points + 6);
  REQUIRE(g->GetLines().size() == lines + 6);
  for (size_t k = points; k < g->GetPoints().size(); ++k) {
    const auto& p = g->GetPoints()[k];
    CHECK(p.IsWallGuard());
    CHECK_FALSE(p.IsMarked());
    CHECK(std::fabs(std::fabs(p.point_.y - 5) - 0.5) < 1e-6);
  }
  tv::cl_point during(10, 6, -5);
  g->DropCutter(during, drop_cutter(2, 2, 2, 10, 2, 0), 0);
  // A guard corner at (10, 5.5, 8) would lift the tip to about 7.94, so an unchanged height shows
  // that the guards take no part in this query.
  CHECK(during.z == before.z);

  auto cancelled = std::make_shared<tv::progress>();
  cancelled->Cancel();
  CHECK_FALSE(g->FindVerticalSurfaces(0.5, cancelled));

  // Follows both a finished and a cancelled guard search; the object counts and bucket order must
  // return to what they were after the first Build.
  g->Rebuild();
  CHECK(g->IsBuilt());
  CHECK(g->GetPoints().size() == points);
  CHECK(g->GetLines().size() == lines);
  CHECK(g->GetBucket(10, 10).lines == bucket);
  tv::cl_point after(10, 6, -5);
  g->DropCutter(after, drop_cutter(2, 2, 2, 10, 2, 0), 0);
  CHECK(after.z == before.z);
  CHECK(after.GetWord() == before.GetWord());
}

TEST_CASE("cl_geometry: drops equal a brute-force drop over every facet") {
  SUBCASE("generated surface of 28,800 facets") { compareWithBruteForce(wavySurface(120, 90), 600, 7); }
  SUBCASE("facets far smaller than the buckets, every cutter shape") {
    // Facets 0.15 mm across in buckets 1.2 mm wide: the buckets are searched
    // in parts, and most parts are passed over.
    const std::vector<drop_cutter> every = {
        drop_cutter(3.0, 3.0, 3.0, 10, 3.0, 0),     // 6 mm ball
        drop_cutter(3.0, 3.0, 1.0, 12, 3.0, 0),     // bull nose 6 R1
        drop_cutter(3.0, 3.0, 0.5, 12, 3.0, 0.1),   // bull nose with an offset
        drop_cutter(3.0, 3.0, 0.0, 8, 4.0, 0),      // flat end mill, wider shank
        // Under a wide shank so low that the shank meets the model, beside
        // and around the flutes: flat, ball and V.
        drop_cutter(1.0, 1.0, 0.0, 0.3, 3.0, 0),
        drop_cutter(1.0, 1.0, 1.0, 1.2, 3.5, 0.05),
        drop_cutter(1.0, 0.0, 0.0, 0.8, 3.0, 0),
        drop_cutter(3.0, 0.0125, 0.0, 2.9875, 3.0, 0),  // V 45 with a small flat tip
        drop_cutter(3.0, 0.0, 0.0, 3 / std::tan(30 * 3.14159265358979323846 / 180), 3.0, 0),  // pointed V 30
        drop_cutter(3.0, 0.5, 0.5, 6, 3.0, 0),      // tapered ball
        // Shallow flanks, where objects well off the axis are still in reach.
        drop_cutter(3.0, 0.0, 0.0, 3 / std::tan(60 * 3.14159265358979323846 / 180), 3.0, 0.05),  // V 120, offset
        drop_cutter(3.0, 1.0, 0.25, 1.5, 3.0, 0),   // tapered bull nose
    };
    const auto fine = wavySurface(200, 30);
    // Makes sure the buckets really are searched in parts; otherwise the comparison could pass
    // without exercising that path.
    CHECK(buildGeometry(fine, 6.0)->GetSearchParts() > 1);
    // Twelve cutters with 200 samples make 2,400 brute-force drops, each going through all 80,000
    // facets, which is why the samples are fewer than for the coarser surface.
    compareWithBruteForce(fine, 200, 5, every, 6.0);
    // Whole buckets of level facets, edges and corners at one height.
    const auto terraces = fineTerraces(200, 30);
    CHECK(buildGeometry(terraces, 6.0)->GetSearchParts() > 1);
    compareWithBruteForce(terraces, 100, 9, every, 6.0);
    // A noisy scan, where a tapered cutter rests near its axis among many
    // objects standing above it; and drops starting among the heights.
    const auto scan = noisyScan(75, 15, 0.1, 3);
    compareWithBruteForce(scan, 150, 13, every, 6.0);
    // Starting among the heights lets a point stand above the top of a list from the outset, which
    // tests the early stop as well as the climb.
    compareWithBruteForce(scan, 150, 17, every, 6.0, true);
    compareWithBruteForce(terraces, 100, 19, every, 6.0, true);
  }
  SUBCASE("mount_rush.stl") {
    const auto facets = teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
    // The reader's empty result is taken as a missing model, so the test is skipped with a message
    // and does not fail.
    if (facets.empty()) {
      MESSAGE("mount_rush.stl not found; skipped");
      return;
    }
    // An exact count catches a truncated or exchanged model before its drops are compared.
    REQUIRE(facets.size() == 15592);
    compareWithBruteForce(facets, 600, 11);
  }
}
