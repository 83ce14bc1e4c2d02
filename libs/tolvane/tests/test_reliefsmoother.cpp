/*
 * Tests the smoother, which works on its own grids and touches a relief only when loading and
 * storing. The full sequence is Load, Downsample to the working grid, Run on that grid, Upsample
 * to the fine grid and Store. Run returns the number of iterations done, and its callback can stop
 * it early.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "ReliefTestUtil.h"
#include "tolvane/ReliefSmoother.h"

using relief_test::makeRelief;

namespace {

// A sine wave with a jagged remainder pattern on top: rough, yet the same on every call, so
// reliefs built from it can be compared.
double bumps(int x, int y) { return std::sin(x * 0.7) * 3 + ((x * 7 + y * 13) % 5) * 0.4; }

}  // namespace

TEST_CASE("smoothness level") {
  CReliefSmoother s;
  CHECK(s.GetSmoothness() == 0.5);
  s.SetLevel(0);
  // Smoothness is the level over 100, held within 0.01 to 0.99. GetLevel reports the held value,
  // so 150 comes back as 99.
  CHECK(s.GetSmoothness() == 0.01);
  s.SetLevel(150);
  CHECK(s.GetSmoothness() == 0.99);
  CHECK(s.GetLevel() == 99);
  CHECK_FALSE(s.Load(nullptr));
}

TEST_CASE("a flat relief stays flat, and zero iterations change nothing") {
  for (int level : {1, 50, 99}) {
    CAPTURE(level);
    auto flat = makeRelief(7, 5, 1, 1, Point(0, 0, 4), [](int, int) { return 2.5; });
    CReliefSmoother s;
    s.SetLevel(level);
    REQUIRE(s.Load(flat.get()));
    s.Downsample(1);
    CHECK(s.Run(40, nullptr) == 40);
    s.Upsample();
    REQUIRE(s.Store(flat.get()));
    // Equality is exact because equal neighbours leave nothing to even out and 2.5 has an exact
    // binary form. The origin's z of 4 must not leak into the stored heights.
    CHECK(flat->GetGrid()->GetCells() == std::vector<float>(35, 2.5f));
  }
  auto r = makeRelief(6, 4, 1, 1, Point(0, 0, 17.3), bumps);
  const auto before = r->GetGrid()->GetCells();
  CReliefSmoother s;
  REQUIRE(s.Load(r.get()));
  s.Downsample(1);
  CHECK(s.Run(0, nullptr) == 0);
  s.Upsample();
  REQUIRE(s.Store(r.get()));
  const auto after = r->GetGrid()->GetCells();
  // The sine heights and the origin's 17.3 have no exact binary form, so the trip through the
  // smoother is compared with a tolerance.
  for (size_t i = 0; i < before.size(); ++i) CHECK(after[i] == doctest::Approx(before[i]).epsilon(1e-6));
}

TEST_CASE("smoothing evens out a rough relief") {
  // Sums the squared height steps between neighbours along x; steps along y do not count.
  auto roughness = [](const tvReliefModel& r) {
    double sum = 0;
    for (int y = 0; y < r.GetHeight(); ++y)
      for (int x = 0; x + 1 < r.GetWidth(); ++x) sum += std::pow(r.GetZ(x + 1, y) - r.GetZ(x, y), 2);
    return sum;
  };
  auto r = makeRelief(16, 16, 1, 1, Point(), bumps);
  const double before = roughness(*r);
  double previous = before;
  for (const int level : {10, 50, 90}) {
    // Starts from the rough heights at each level, so the results show the effect of the level and
    // do not build on one another.
    auto copy = makeRelief(16, 16, 1, 1, Point(), bumps);
    CReliefSmoother s;
    s.SetLevel(level);
    REQUIRE(s.Load(copy.get()));
    s.Downsample(1);
    s.Run(300, nullptr);
    s.Upsample();
    REQUIRE(s.Store(copy.get()));
    const double after = roughness(*copy);
    CAPTURE(level);
    CHECK(after < previous);
    previous = after;
  }
  CHECK(previous < before / 2);
}

TEST_CASE("coarsening and refining") {
  CReliefSmoother s;
  s.Init(5, 3);
  REQUIRE(s.GetFineGrid().GetWidth() == 5);
  // Fine z = 10 x + y, read back through a relief.
  auto r = makeRelief(5, 3, 1, 1, Point(), [](int x, int y) { return 10 * x + y; });
  REQUIRE(s.Load(r.get()));
  // The division rounds down, 5 x 3 to 2 x 1. A coarse cell takes the fine cell at twice its
  // index, not an average: cell (1, 0) is fine cell (2, 0), which is 20.
  s.Downsample(2);
  REQUIRE(s.GetWorkingGrid().GetWidth() == 2);
  REQUIRE(s.GetWorkingGrid().GetHeight() == 1);
  CHECK(s.GetZ(0, 0) == 0);
  CHECK(s.GetZ(1, 0) == 20);
  s.Upsample();
  for (int y = 0; y < 3; ++y) {
    // Refining interpolates between the coarse samples at fine x 0 and 2, so x = 1 gets 10, and
    // past the last sample its value is repeated. With a single coarse row the y part of the
    // heights is gone.
    CHECK(s.GetFineGrid().GetData(0, y).z == 0);
    CHECK(s.GetFineGrid().GetData(1, y).z == 10);
    for (int x = 2; x < 5; ++x) CHECK(s.GetFineGrid().GetData(x, y).z == 20);
  }
}

TEST_CASE("storing into a relief of other dimensions fails and leaves it alone") {
  auto r = makeRelief(4, 4, 1, 1, Point(), bumps);
  auto other = makeRelief(3, 4, 1, 1, Point(), [](int, int) { return 1; });
  CReliefSmoother s;
  REQUIRE(s.Load(r.get()));
  s.Downsample(1);
  const auto grid = other->GetGrid();
  // The pointer shows that no new grid was set, and the count that no change was announced.
  const int count = other->GetChangeCount().GetCount();
  CHECK_FALSE(s.Store(other.get()));
  CHECK(other->GetGrid() == grid);
  CHECK(other->GetChangeCount().GetCount() == count);
}

TEST_CASE("a run stopped at once changes nothing") {
  auto r = makeRelief(5, 5, 1, 1, Point(), bumps);
  CReliefSmoother s;
  REQUIRE(s.Load(r.get()));
  s.Downsample(1);
  const auto before = s.GetWorkingGrid().GetCells();
  std::vector<int> asked;
  // The callback is asked with the index before that iteration starts, so false at 0 means that
  // none was done.
  CHECK(s.Run(10, [&](int i) {
    asked.push_back(i);
    return false;
  }) == 0);
  CHECK(asked == std::vector<int>{0});
  const auto after = s.GetWorkingGrid().GetCells();
  for (size_t i = 0; i < before.size(); ++i) CHECK(after[i].z == before[i].z);
}

TEST_CASE("smoothing results do not depend on the number of threads") {
  auto r = makeRelief(37, 113, 1, 1, Point(), bumps);
  auto run = [&](int threads) {
    CReliefSmoother s;
    s.SetThreadCount(threads);
    s.SetLevel(70);
    REQUIRE(s.Load(r.get()));
    s.Downsample(1);
    s.Run(25, nullptr);
    // Reads the doubles of the working grid; a trip through a relief's float cells could round
    // small differences away.
    std::vector<double> z;
    for (const auto& c : s.GetWorkingGrid().GetCells()) z.push_back(c.z);
    return z;
  };
  // The comparison is exact, so the way work is shared out must not alter the arithmetic for a
  // cell, not even the order of its sums.
  CHECK(run(1) == run(0));
}

TEST_CASE("fixed cells do not move") {
  auto r = makeRelief(3, 3, 1, 1, Point(), [](int x, int) { return x * 4; });
  CReliefSmoother s;
  REQUIRE(s.Load(r.get()));
  s.Downsample(1);
  // The indices name a cell of the working grid, so this comes after Downsample.
  s.SetFixed(1, 1, true);
  CHECK(s.IsFixed(1, 1));
  CHECK(s.ComputeForce(1, 1) == 0);
  s.Run(5, nullptr);
  CHECK(s.GetZ(1, 1) == 4);
  // A free cell does move, which shows that the run had an effect and the fixed cell was really
  // held.
  CHECK(s.GetZ(0, 1) != 0);
  ReliefImage preview;
  s.MakePreviewImage(preview);
  CHECK(preview.width == 3);
  // The first colour byte follows the height, from 0 on the low side at x = 0 to 255 on the high
  // side at x = 2.
  CHECK(preview.Pixel(2, 0)[0] == 255);
  CHECK(preview.Pixel(0, 2)[0] == 0);
}
