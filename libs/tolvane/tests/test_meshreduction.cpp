/*
 * These tests run ReduceMesh on height grids cut into known shapes and judge the triangles it
 * appends to a list. The grid is prepared first, by Block, shape or CutCell; the mesh is then
 * built, and classify parts its walls from its surface by height alone. The surface goes through
 * checks of winding, of area seen from above and of corners against the grid's samples, while
 * checkClosed takes walls and surface together. LogCapture has to exist before the reduction whose
 * log lines a test wants to read.
 */
#include <doctest/doctest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tolvane/CutsimGrid.h"
#include "tolvane/MeshReduction.h"

namespace {

// Lowers the cells of a rectangle (world XY, edges included) to z.
class Block : public cut_tool_pixel {
public:
  Block(double x0, double y0, double x1, double y1, double z) : m_b{x0, y0, x1, y1}, m_z(z) {}
  bool Cut(Point& p) const override {
    // A cell already at or below m_z is reported as unchanged, so applying the block twice cuts
    // nothing the second time.
    if (p.x < m_b[0] || p.x > m_b[2] || p.y < m_b[1] || p.y > m_b[3] || m_z >= p.z) return false;
    p.z = m_z;
    return true;
  }
  void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const override {
    xmin = m_b[0];
    ymin = m_b[1];
    xmax = m_b[2];
    ymax = m_b[3];
  }

private:
  double m_b[4];
  double m_z;
};

// Sets every cell to f(column, row) (only ever lowering: the grid starts high).
template <class F>
void shape(CCutsimGrid& g, F f) {
  // Cut never looks at the cell's position, so the zero-size bounds alone keep the tool to the one
  // cell being set.
  class One : public cut_tool_pixel {
  public:
    One(double x, double y, double z) : m_x(x), m_y(y), m_z(z) {}
    bool Cut(Point& p) const override {
      if (m_z >= p.z) return false;
      p.z = m_z;
      return true;
    }
    void GetBounds(double& a, double& b, double& c, double& d) const override {
      a = c = m_x;
      b = d = m_y;
    }

  private:
    double m_x, m_y, m_z;
  };
  for (int32_t j = 0; j < g.GetHeight(); ++j)
    for (int32_t i = 0; i < g.GetWidth(); ++i)
      g.ApplyTool(One(g.GetOriginX() + i * g.GetCellSize(), g.GetOriginY() + j * g.GetCellSize(),
                      f(i, j)),
                  -1);
}

// Captures the info lines logged while it lives.
struct LogCapture {
  // The ring keeps the last 64 messages and drops older ones, so a capture should span only a few
  // reductions.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink =
      std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  // Member initializers run before the constructor body, so this and the level below are read
  // before the default logger is replaced.
  std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
  spdlog::level::level_enum level = spdlog::get_level();
  LogCapture() {
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    // The pattern leaves just the message text, without time or level.
    logger->set_pattern("%v");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::info);
  }
  ~LogCapture() {
    // The old logger goes back first, so that the level set next applies to it.
    spdlog::set_default_logger(previous);
    spdlog::set_level(level);
  }
  // This is a substring search, because each formatted line also carries its line ending.
  bool Has(const std::string& line) const {
    for (const std::string& s : sink->last_formatted())
      if (s.find(line) != std::string::npos) return true;
    return false;
  }
};

// Half the cross product of the two edges leaving corner 0, with z ignored. Clockwise seen from
// above is negative: (0,0), (0,1), (1,0) gives 0.5 * (0 * 0 - 1 * 1) = -0.5. A vertical triangle
// gives 0.
double signedAreaXY(const tri& t) {
  const Pointf& a = t.p[0];
  const Pointf& b = t.p[1];
  const Pointf& c = t.p[2];
  return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

struct Split {
  std::vector<tri> walls, surface;
};

// Walls touch the bottom; the surface stands above it.
Split classify(const std::vector<tri>& out, double bottomZ) {
  Split s;
  for (const tri& t : out) {
    // One corner on the bottom is enough: of the two triangles that make up a wall panel, one has
    // two corners down there and the other just one.
    const bool wall = std::any_of(std::begin(t.p), std::end(t.p),
                                  [&](const Pointf& p) { return p.z <= bottomZ; });
    (wall ? s.walls : s.surface).push_back(t);
  }
  return s;
}

using Key = std::tuple<float, float, float, float, float, float>;

// The mesh is closed down to the open bottom and consistently wound: every
// directed edge that is not a bottom edge appears once, its reverse once.
void checkClosed(const std::vector<tri>& out, float bottomZ) {
  // Keys hold exact coordinates, so neighbouring triangles must give a shared corner identical
  // floats; the slightest difference counts as a crack.
  std::map<Key, int> edges;
  for (const tri& t : out)
    for (int k = 0; k < 3; ++k) {
      const Pointf& a = t.p[k];
      const Pointf& b = t.p[(k + 1) % 3];
      // Nothing closes the mesh underneath, so an edge lying on the bottom has no partner to look
      // for.
      if (a.z <= bottomZ && b.z <= bottomZ) continue;
      ++edges[Key(a.x, a.y, a.z, b.x, b.y, b.z)];
    }
  int bad = 0;
  for (const auto& [k, n] : edges) {
    const auto& [ax, ay, az, bx, by, bz] = k;
    const auto rev = edges.find(Key(bx, by, bz, ax, ay, az));
    // A count above 1 means overlapping or oppositely wound triangles; a missing reverse means a
    // gap, or a long edge facing two shorter ones.
    if (n != 1 || rev == edges.end() || rev->second != 1) ++bad;
  }
  CHECK(bad == 0);
}

// Every surface corner is a sample of the grid, at the sample's height.
void checkOnSamples(const std::vector<tri>& surface, const CCutsimGrid& g) {
  int bad = 0;
  for (const tri& t : surface)
    for (const Pointf& p : t.p) {
      const double fi = (p.x - g.GetOriginX()) / g.GetCellSize();
      const double fj = (p.y - g.GetOriginY()) / g.GetCellSize();
      const auto i = static_cast<int32_t>(std::lround(fi));
      const auto j = static_cast<int32_t>(std::lround(fj));
      // The index range is tested before GetZ is reached. Positions may be off by a thousandth of
      // a cell from float rounding, but heights must match exactly.
      if (std::fabs(fi - i) > 1e-3 || std::fabs(fj - j) > 1e-3 || i < 0 || j < 0 ||
          i >= g.GetWidth() || j >= g.GetHeight() || g.GetZ(i, j) != p.z)
        ++bad;
    }
  CHECK(bad == 0);
}

// Absolute values keep a flipped triangle from cancelling a good one; winding is left to
// allClockwise.
double totalArea(const std::vector<tri>& ts) {
  double a = 0;
  for (const tri& t : ts) a += std::fabs(signedAreaXY(t));
  return a;
}

// A triangle of zero area fails too, while an empty list passes.
bool allClockwise(const std::vector<tri>& ts) {
  return std::all_of(ts.begin(), ts.end(), [](const tri& t) { return signedAreaXY(t) < 0; });
}

// The last three numbers are the distance tolerance, the angle limit in degrees and the bottom. A
// failed CHECK does not stop the test, so the caller still gets whatever was written.
std::vector<tri> reduce(const CCutsimGrid& g) {
  std::vector<tri> out;
  CHECK(ReduceMesh(out, g, g.GetCellSize(), 1.0, 0.001, 10.0, g.GetBottomZ()));
  return out;
}

}  // namespace

TEST_CASE("an uncut stock reduces to the pre-split triangles closed by border walls") {
  for (const int32_t n : {2048, 1024, 256}) {
    CAPTURE(n);
    LogCapture log;
    // n samples span n - 1 cells, so each size covers the same 204.7 square; for 2048 the cell is
    // 204.7 / 2047 = 0.1.
    const double cell = 204.7 / (n - 1);
    CCutsimGrid g(n, n, cell, 10.0, -5.0, Point(-20, 30, 0));
    const std::vector<tri> out = reduce(g);
    CHECK(log.Has("ReduceMesh: First pass triangle count 32768"));
    const Split s = classify(out, -5.0);
    CHECK(s.surface.size() == 32768);
    // Walls come first, then the surface.
    CHECK(std::equal(s.walls.begin(), s.walls.end(), out.begin(), [](const tri& a, const tri& b) {
      // classify keeps the order of its input, so the walls match the start of out only if no
      // surface triangle comes before them.
      return std::memcmp(&a, &b, sizeof(tri)) == 0;
    }));
    CHECK(allClockwise(s.surface));
    const double side = 204.7;
    CHECK(totalArea(s.surface) == doctest::Approx(side * side).epsilon(1e-5));
    // Two wall triangles per border edge of a leaf, standing on the four sides.
    CHECK(s.walls.size() % 2 == 0);
    double wallArea = 0;
    int offBorder = 0;
    for (const tri& t : s.walls) {
      // Walls stand upright and have no area in XY, so theirs is measured in space.
      const Point u = Point(t.p[1]) - Point(t.p[0]), v = Point(t.p[2]) - Point(t.p[0]);
      wallArea += 0.5 * u.Cross(v).Length();
      for (const Pointf& p : t.p) {
        const bool onX = std::fabs(p.x + 20) < 1e-3 || std::fabs(p.x + 20 - side) < 1e-3;
        const bool onY = std::fabs(p.y - 30) < 1e-3 || std::fabs(p.y - 30 - side) < 1e-3;
        offBorder += !(onX || onY);
      }
    }
    CHECK(offBorder == 0);
    // The walls run from -5 up to 10, hence 15 high.
    CHECK(wallArea == doctest::Approx(4 * side * 15.0).epsilon(1e-5));
    checkClosed(out, -5.0f);
    checkOnSamples(s.surface, g);
  }
}

TEST_CASE("a stock cut through everywhere gives no triangles and keeps what out held") {
  LogCapture log;
  CCutsimGrid g(256, 256, 0.5, 10.0, 0.0, Point());
  for (int32_t j = 0; j < 256; ++j)
    for (int32_t i = 0; i < 256; ++i) g.CutCell(i, j, -1);
  // A triangle put in beforehand shows that ReduceMesh adds to the list and does not clear it.
  std::vector<tri> out(1, tri(Pointf(1, 2, 3), Pointf(4, 5, 6), Pointf(7, 8, 9)));
  CHECK(ReduceMesh(out, g, 0.5, 1.0, 0.001, 10.0, 0.0));
  // The first pass still counts its full set of triangles, although none of them is output.
  CHECK(log.Has("ReduceMesh: First pass triangle count 32768"));
  REQUIRE(out.size() == 1);
  CHECK(out[0].p[2].z == 9.0f);
}

TEST_CASE("a flat pocket refines along its rim and leaves its floor and the top coarse") {
  CCutsimGrid g(2048, 2048, 0.1, 10.0, 0.0, Point(5, 5, 0));
  // Samples 600 to 1400 in both directions go down to 4.
  g.ApplyTool(Block(5 + 59.95, 5 + 59.95, 5 + 140.05, 5 + 140.05, 4.0), -1);
  // The block's edges fall half a cell outside samples 600 and 1400, so rounding cannot decide
  // which cells are cut: 599 lies at 64.9, the edge at 64.95 and 600 at 65.0.
  REQUIRE(g.GetZ(600, 600) == 4.0f);
  REQUIRE(g.GetZ(599, 600) == 10.0f);
  const std::vector<tri> out = reduce(g);
  const Split s = classify(out, 0.0);
  CHECK(s.surface.size() > 32768);
  // Two triangles for every cell would be 8380418; the mesh must stay under a twentieth of that,
  // 419020.
  CHECK(s.surface.size() < 2 * 2047 * 2047 / 20);
  CHECK(allClockwise(s.surface));
  CHECK(totalArea(s.surface) == doctest::Approx(204.7 * 204.7).epsilon(1e-5));
  checkClosed(out, 0.0f);
  checkOnSamples(s.surface, g);

  const double leaf = 204.7 * 204.7 / 32768;  // a pre-split triangle
  double floorArea = 0, topArea = 0, rimMax = 0, rimArea = 0;
  int rimCount = 0;
  for (const tri& t : s.surface) {
    const float lo = std::min({t.p[0].z, t.p[1].z, t.p[2].z});
    const float hi = std::max({t.p[0].z, t.p[1].z, t.p[2].z});
    const double a = std::fabs(signedAreaXY(t));
    // Samples are at 4 or 10 and nothing between, so a triangle with unequal corners spans the
    // rim.
    if (lo != hi) {
      rimMax = std::max(rimMax, a);
      rimArea += a;
      ++rimCount;
    }
    else if (hi == 4.0f)
      floorArea = std::max(floorArea, a);
    else
      topArea = std::max(topArea, a);
  }
  // The largest floor triangle is compared, since those next to the rim may be smaller; it must
  // still have the pre-split size.
  CHECK(floorArea == doctest::Approx(leaf).epsilon(0.01));
  CHECK(topArea == doctest::Approx(leaf).epsilon(0.01));
  // Breadth-first refinement within the budget: the rim's triangles are at
  // least two levels finer than the pre-split, and mostly of the finest size.
  CHECK(rimMax <= leaf / 4 * 1.01);
  REQUIRE(rimCount > 0);
  // leaf is about 1.28, so the average must stay below 0.026, roughly five times the 0.005 of half
  // a cell.
  CHECK(rimArea / rimCount < leaf / 50);
}

TEST_CASE("a cut-through sample leaves a hole walled down to the bottom") {
  CCutsimGrid g(256, 256, 0.5, 10.0, 0.0, Point());
  g.CutCell(100, 120, -1);
  g.CutCell(101, 120, -1);
  const std::vector<tri> out = reduce(g);
  const Split s = classify(out, 0.0);
  // Sample (100, 120) stands at x 50, y 60, and no surface triangle may use it as a corner.
  int touching = 0;
  for (const tri& t : s.surface)
    for (const Pointf& p : t.p) touching += std::fabs(p.x - 50.0f) < 1e-4 && std::fabs(p.y - 60.0f) < 1e-4;
  CHECK(touching == 0);
  // Border walls (4 sides x 10 high) and the walls around the hole.
  double wallArea = 0;
  for (const tri& t : s.walls) {
    const Point u = Point(t.p[1]) - Point(t.p[0]), v = Point(t.p[2]) - Point(t.p[0]);
    wallArea += 0.5 * u.Cross(v).Length();
  }
  // The outer walls alone give 4 * 127.5 * 10 = 5100, so anything clearly above that comes from
  // the hole.
  CHECK(wallArea > 4 * 127.5 * 10 + 1);
  CHECK(allClockwise(s.surface));
  checkClosed(out, 0.0f);
  checkOnSamples(s.surface, g);
}

TEST_CASE("the angle limit splits a crease of 10.5 degrees but not one of 9.5") {
  // Flat up to column 1024 (a pre-split vertex column), sloping beyond it;
  // the distance tolerance is out of reach, so only the angle tests split.
  struct Case {
    double degrees;
    bool refined;
  };
  for (const Case c : {Case{9.5, false}, Case{10.5, true}}) {
    CAPTURE(c.degrees);
    CCutsimGrid g(2048, 2048, 0.1, 100.0, -50.0, Point());
    const double slope = std::tan(c.degrees * 3.141592653589793 / 180);
    // The slope peaks near 19 at the last column for 10.5 degrees, well under the starting height
    // of 100, so shape can reach it by lowering.
    shape(g, [&](int32_t i, int32_t) { return i <= 1024 ? 0.0 : slope * (i - 1024) * 0.1; });
    std::vector<tri> out;
    ReduceMesh(out, g, 0.1, 1.0, 1e9, 10.0, -50.0);
    const Split s = classify(out, -50.0);
    // The limit passed is 10 degrees, so the gentler crease must add no triangles to the
    // pre-split.
    CHECK((s.surface.size() > 32768) == c.refined);
    checkClosed(out, -50.0f);
  }
}

TEST_CASE("grids too small for the full pre-split give no degenerate triangles") {
  struct Case {
    int32_t w, h;
    // For 2 x 2 and 3 x 3 this is two triangles for every cell, the whole grid.
    size_t minimum;
  };
  for (const Case c : {Case{2, 2, 2}, Case{3, 3, 8}, Case{2, 40, 2}, Case{17, 5, 8}}) {
    CAPTURE(c.w);
    CAPTURE(c.h);
    CCutsimGrid g(c.w, c.h, 1.0, 3.0, 0.0, Point(1, 1, 0));
    const std::vector<tri> out = reduce(g);
    const Split s = classify(out, 0.0);
    CHECK(s.surface.size() >= c.minimum);
    CHECK(std::all_of(s.surface.begin(), s.surface.end(),
                      [](const tri& t) { return signedAreaXY(t) < -1e-9; }));
    CHECK(totalArea(s.surface) == doctest::Approx((c.w - 1.0) * (c.h - 1.0)));
    checkClosed(out, 0.0f);
  }
  // With fewer than two samples in a direction there is no cell to cover; that counts as success
  // with nothing output.
  for (const auto& wh : {std::pair<int32_t, int32_t>{1, 50}, {50, 1}, {0, 0}}) {
    CCutsimGrid g(wh.first, wh.second, 1.0, 3.0, 0.0, Point());
    std::vector<tri> out;
    CHECK(ReduceMesh(out, g, 1.0, 1.0, 0.001, 10.0, 0.0));
    CHECK(out.empty());
  }
}
