/*
 * Checks that VertexLookup gives an added point the index of the nearest stored vertex within the
 * tolerance, or else stores it under the next free index. Small cases worked by hand fix the edge
 * rules; random clouds are then compared with a search over every stored vertex, and with
 * VertexKdTree as long as no tie has occurred. The remaining cases cover sorted input, extreme and
 * non-finite numbers, and OBJ output. A weld depends on the vertices stored before it, so the
 * order of the AddVertex calls is part of the expected indices.
 */
#include <doctest/doctest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tv/Exception.h"
#include "tv/VertexLookup.h"
#include "tv/utils.h"

namespace fs = std::filesystem;

TEST_CASE("VertexLookup welds points strictly closer than the tolerance") {
  SUBCASE("a point exactly at the tolerance is not welded") {
    // An object from createVertexLookup is handed back to destroyVertexLookup; the other cases use
    // local objects.
    VertexLookup* v = createVertexLookup(0.001f);
    CHECK(v->AddVertex(Pointf(0, 0, 0)) == 0);
    // A welded point is not stored and does not move its vertex, so the next point is still
    // measured from x = 0.
    CHECK(v->AddVertex(Pointf(0.0005f, 0, 0)) == 0);
    CHECK(v->AddVertex(Pointf(0.001f, 0, 0)) == 1);
    CHECK(v->AddVertex(Pointf(0.001f, 0, 0)) == 1);  // the same point twice
    CHECK(v->GetVertexCount() == 2);
    // Vertices lie packed as x, y, z, so element 3 is the x of vertex 1.
    const float* all = v->GetVertex(0);
    CHECK(all[3] == 0.001f);
    CHECK(v->GetVertex(1)[0] == 0.001f);
    CHECK_THROWS_AS(v->GetVertex(2), tv::Exception);
    destroyVertexLookup(v);
  }
  SUBCASE("the nearer of two vertices wins") {
    VertexLookup v(1.0f);
    CHECK(v.AddVertex(Pointf(0, 0, 0)) == 0);
    CHECK(v.AddVertex(Pointf(1.5f, 0, 0)) == 1);
    // Both vertices are in reach, at 0.9 and 0.6, and the second is nearer although it was stored
    // later.
    CHECK(v.AddVertex(Pointf(0.9f, 0, 0)) == 1);
    // About 0.71 from vertex 0 and 0.81 from vertex 1.
    CHECK(v.AddVertex(Pointf(0.7f, 0.1f, 0)) == 0);
    CHECK(v.GetVertexCount() == 2);
  }
  SUBCASE("tolerance 0 never welds") {
    VertexLookup v(0.0f);
    // Even a distance of 0 is not strictly less than a tolerance of 0.
    CHECK(v.AddVertex(Pointf(1, 2, 3)) == 0);
    CHECK(v.AddVertex(Pointf(1, 2, 3)) == 1);
    CHECK(v.GetVertexCount() == 2);
  }
  SUBCASE("equal coordinates on a split go left and are found there") {
    VertexKdTree t;
    CHECK(t.Insert(1, 0, 0) == 0);
    CHECK(t.Insert(1, 5, 0) == 1);   // x equal: left of the root
    CHECK(t.Insert(2, 0, 0) == 2);   // greater: right
    int found = -1;
    CHECK(t.FindNearest(Pointf(1, 5.1f, 0), 0.5f, found));
    CHECK(found == 1);
    VertexKdTree::Found r[3];
    // Search returns the number of hits and fills r from nearest to farthest; vertex 1 is about
    // 5.02 away, inside the radius of 10.
    CHECK(t.Search(Pointf(1.5f, 0, 0), 10, 3, r) == 3);
    CHECK(r[0].index == 0);  // ties (0 and 2 at 0.5) keep the order met: root first
    CHECK(r[1].index == 2);
    CHECK(r[2].index == 1);
    // With room for two, the farthest hit is dropped.
    CHECK(t.Search(Pointf(1.5f, 0, 0), 10, 2, r) == 2);
    CHECK(r[1].index == 2);
  }
}

TEST_CASE("VertexLookup agrees with a brute-force nearest search") {
  VertexLookup v(0.05f);
  std::vector<Pointf> stored;
  uint32_t s = 7;
  auto rnd = [&s]() {
    s = s * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 fit a float exactly and stay below 1.
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 3000; ++i) {
    const Pointf p(rnd(), rnd(), rnd() * 0.2f);
    int best = -1;
    double bestD = 0;
    for (size_t j = 0; j < stored.size(); ++j) {
      const float dx = p.x - stored[j].x, dy = p.y - stored[j].y, dz = p.z - stored[j].z;
      const float d = dx * dx + dy * dy + dz * dz;
      // The distance is computed in float, as rounding can decide a weld; the strict comparison
      // keeps the earlier of two equally near vertices.
      if (0.05f * 0.05f > d && (best < 0 || d < bestD)) best = static_cast<int>(j), bestD = d;
    }
    const int got = v.AddVertex(p);
    // With nothing in reach the point must get the old count as its index, and is stored here too
    // so that both sides stay in step.
    if (best < 0) {
      REQUIRE(got == static_cast<int>(stored.size()));
      stored.push_back(p);
    } else {
      REQUIRE(got == best);
    }
  }
  CHECK(v.GetVertexCount() == stored.size());

  // Points in sorted order make a chain as deep as the tree is large.
  VertexLookup chain(0.01f);
  for (int i = 0; i < 2000; ++i) chain.AddVertex(Pointf(static_cast<float>(i), 0, 0));
  CHECK(chain.AddVertex(Pointf(1999.005f, 0, 0)) == 1999);
  CHECK(chain.AddVertex(Pointf(0.005f, 0.005f, 0)) == 0);
  CHECK(chain.GetVertexCount() == 2000);
}

namespace {

// Welding by looking at every stored vertex, with the same float distance test
// (strictly closer than the tolerance) and ties to the lowest index. `tie` is
// set when two vertices are exactly equally near.
struct BruteWeld {
  float tolerance;
  std::vector<Pointf> stored;

  int Add(const Pointf& p, bool& tie) {
    // The tolerance must not be negative, since squaring loses its sign.
    const float rr = tolerance * tolerance;
    int best = -1;
    float bestD = 0;
    tie = false;
    for (size_t j = 0; j < stored.size(); ++j) {
      const float dx = p.x - stored[j].x, dy = p.y - stored[j].y, dz = p.z - stored[j].z;
      const float d = dx * dx + dy * dy + dz * dz;
      // Written as a negated test so that a NaN distance is skipped as well.
      if (!(rr > d)) continue;
      // This must come before the update of bestD, or every new best would count as a tie with
      // itself. A nearer vertex found later clears the flag.
      if (best >= 0 && d == bestD) tie = true;
      if (best < 0 || d < bestD) best = static_cast<int>(j), bestD = d, tie = false;
    }
    if (best >= 0) return best;
    stored.push_back(p);
    return static_cast<int>(stored.size()) - 1;
  }
};

struct Rng {
  uint32_t s;
  float Unit() {  // [0, 1)
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
  float Signed() { return 2 * Unit() - 1; }
};

}  // namespace

TEST_CASE("VertexLookup gives the indices and vertices of a brute-force weld") {
  // Clusters of points around random centres at about the tolerance from each
  // other, exact repeats, and coordinates far from the origin where float
  // rounding decides; at several tolerances and offsets. The 3-d tree, which
  // welded before, must agree as well wherever no two vertices tie.
  const float tolerances[] = {1e-4f, 0.003f, 0.5f, 20.0f};
  const float offsets[] = {0.0f, -37.25f, 1024.0f, 65536.5f};
  int clouds = 0, checked = 0;
  for (const float tol : tolerances)
    for (const float offset : offsets)
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        CAPTURE(tol);
        CAPTURE(offset);
        CAPTURE(seed);
        // The offset is not part of the seed, so the same random draws recur at every offset and
        // only the float rounding changes.
        Rng rng{seed * 2654435761u + static_cast<uint32_t>(tol * 1000)};
        VertexLookup lookup(tol);
        BruteWeld brute{tol, {}};
        VertexKdTree tree;
        bool treeComparable = true;
        std::vector<Pointf> centres;
        std::vector<Pointf> added;
        for (int i = 0; i < 1200; ++i) {
          Pointf p;
          // About a tenth of the points start a new centre, a tenth repeat an earlier point, and
          // the rest fall near a centre. The first point has to be a centre, as the last branch
          // picks from that list.
          const float kind = rng.Unit();
          if (centres.empty() || kind < 0.1f) {
            p = Pointf(offset + rng.Signed() * 30 * tol, offset + rng.Signed() * 30 * tol,
                       offset * 0.5f + rng.Signed() * 30 * tol);
            centres.push_back(p);
          } else if (kind < 0.2f && !added.empty()) {
            // Unit() is below 1, so the index stays below the size.
            p = added[static_cast<size_t>(rng.Unit() * static_cast<float>(added.size()))];
          } else {
            // Somewhere between half and one and a half tolerances from a centre.
            const Pointf& c = centres[static_cast<size_t>(rng.Unit() * static_cast<float>(centres.size()))];
            Pointf d(rng.Signed(), rng.Signed(), rng.Signed());
            // If no unit vector can be made, a fixed direction keeps r a true distance from the
            // centre.
            if (!d.TryMakeUnit()) d = Pointf(1, 0, 0);
            const float r = tol * (0.5f + rng.Unit());
            p = Pointf(c.x + d.x * r, c.y + d.y * r, c.z + d.z * r);
            if (rng.Unit() < 0.2f) p.z = c.z;  // on a plane with the centre
          }
          added.push_back(p);
          bool tie = false;
          const int expected = brute.Add(p, tie);
          REQUIRE(lookup.AddVertex(p) == expected);
          // On a tie the tree need not choose the lowest index, so it is left out for the rest of
          // this cloud.
          if (tie) treeComparable = false;
          if (treeComparable) {
            int found = -1;
            // The tree's Insert does not weld, so the test searches first and inserts only on a
            // miss.
            if (!tree.FindNearest(p, tol, found)) found = tree.Insert(p.x, p.y, p.z);
            REQUIRE(found == expected);
            ++checked;
          }
        }
        REQUIRE(lookup.GetVertexCount() == brute.stored.size());
        // Fetched after the last AddVertex. The exact comparison below shows that welding leaves
        // the first point's coordinates unchanged.
        const float* v = lookup.GetVertex(0);
        for (size_t j = 0; j < brute.stored.size(); ++j) {
          REQUIRE(v[3 * j] == brute.stored[j].x);
          REQUIRE(v[3 * j + 1] == brute.stored[j].y);
          REQUIRE(v[3 * j + 2] == brute.stored[j].z);
        }
        ++clouds;
      }
  // 4 tolerances, 4 offsets and 6 seeds make 96 clouds.
  CHECK(clouds == 96);
  // 96 clouds of 1200 points make 115200 possible comparisons, of which more than 96000 must take
  // place.
  CHECK(checked > 96 * 1000);  // ties are rare: the tree is compared almost everywhere
}

TEST_CASE("VertexLookup with points in sorted order") {
  // A flat grid arriving row by row, then every point again nudged by less
  // than the tolerance: each must find its own vertex.
  const int nx = 400, ny = 500;
  VertexLookup v(0.01f);
  // The spacing of 0.5 is 50 tolerances, so nothing welds in this pass and indices follow the
  // order of arrival: i = 2, j = 3 gives 2 * 500 + 3 = 1003.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      REQUIRE(v.AddVertex(Pointf(0.5f * static_cast<float>(i), 0.5f * static_cast<float>(j), 0)) ==
              i * ny + j);
  REQUIRE(v.GetVertexCount() == static_cast<size_t>(nx * ny));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      // The nudge is sqrt(0.006² + 0.004² + 0.003²), about 0.0078, and so below 0.01.
      const Pointf p(0.5f * static_cast<float>(i) + 0.006f, 0.5f * static_cast<float>(j) - 0.004f,
                     0.003f);
      REQUIRE(v.AddVertex(p) == i * ny + j);
    }
  CHECK(v.GetVertexCount() == static_cast<size_t>(nx * ny));
}

TEST_CASE("VertexLookup with NaN, infinite, huge and tiny numbers") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();

  SUBCASE("a point that is not finite never welds and hides nothing") {
    VertexLookup v(0.01f);
    CHECK(v.AddVertex(Pointf(nan, 0, 0)) == 0);
    CHECK(v.AddVertex(Pointf(1, 0, 0)) == 1);
    CHECK(v.AddVertex(Pointf(1.001f, 0, 0)) == 1);
    CHECK(v.AddVertex(Pointf(nan, 0, 0)) == 2);
    CHECK(v.AddVertex(Pointf(0, inf, 0)) == 3);
    // Infinity minus infinity is NaN, so even the same infinite point gets a new index.
    CHECK(v.AddVertex(Pointf(0, inf, 0)) == 4);
    CHECK(v.AddVertex(Pointf(0, 0, -inf)) == 5);
    // Vertex 1 must still be found among the non-finite ones.
    CHECK(v.AddVertex(Pointf(1, 0.005f, 0)) == 1);
    CHECK(v.GetVertexCount() == 6);
    CHECK(std::isnan(v.GetVertex(2)[0]));
  }
  SUBCASE("coordinates at the ends of the float range") {
    VertexLookup v(1e-4f);
    CHECK(v.AddVertex(Pointf(big, -big, big)) == 0);
    CHECK(v.AddVertex(Pointf(-big, big, -big)) == 1);
    CHECK(v.AddVertex(Pointf(big, -big, big)) == 0);
    // One float step at this size is about 2e31, far beyond the tolerance.
    CHECK(v.AddVertex(Pointf(std::nextafter(big, 0.0f), -big, big)) == 2);
    CHECK(v.AddVertex(Pointf(1e-40f, 0, 0)) == 3);
    // The difference of 1e-40 squares to 0 in float, so this welds to the tiny vertex.
    CHECK(v.AddVertex(Pointf(0, -0.0f, 0)) == 3);
    CHECK(v.GetVertexCount() == 4);
  }
  SUBCASE("a tolerance far below the spacing of the floats welds only equal points") {
    VertexLookup v(1e-15f);
    CHECK(v.AddVertex(Pointf(1000, -1000, 3)) == 0);
    // The next float above 1000 is about 0.00006 away, which is far more than 1e-15.
    CHECK(v.AddVertex(Pointf(std::nextafter(1000.0f, 2000.0f), -1000, 3)) == 1);
    CHECK(v.AddVertex(Pointf(1000, -1000, 3)) == 0);
  }
  SUBCASE("an infinite tolerance welds everything at a finite distance") {
    VertexLookup v(inf);
    CHECK(v.AddVertex(Pointf(5, 5, 5)) == 0);
    // The squared distance is about 9e20, large but finite.
    CHECK(v.AddVertex(Pointf(-1000, 3e10f, 7)) == 0);
    // 1e30 squared overflows to infinity, and infinity is not less than infinity.
    CHECK(v.AddVertex(Pointf(1e30f, 0, 0)) == 1);  // its squared distance is infinite
    CHECK(v.AddVertex(Pointf(1e30f, 1, 0)) == 1);
    CHECK(v.AddVertex(Pointf(nan, 1, 0)) == 2);
  }
  SUBCASE("a negative or NaN tolerance never welds") {
    // Squaring -1 would give 1 and weld all three points, so the sign has to count.
    for (const float tol : {-1.0f, nan}) {
      VertexLookup v(tol);
      CHECK(v.AddVertex(Pointf(0, 0, 0)) == 0);
      CHECK(v.AddVertex(Pointf(0, 0, 0)) == 1);
      CHECK(v.AddVertex(Pointf(0.1f, 0, 0)) == 2);
    }
  }
}

TEST_CASE("WriteObj writes vertices and 1-based faces in CR LF lines") {
  const fs::path dir = fs::temp_directory_path() / ("tv-vertexlookup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "m.obj").string();

  VertexLookup v(0.001f);
  v.AddVertex(Pointf(0, 0.5f, -1));
  v.AddVertex(Pointf(1.1f, 2, 3));
  // Indices are 0-based here and 1-based in the file; the repeated corner is written out, not
  // dropped.
  const int tri[3] = {0, 1, 1};
  REQUIRE(v.WriteObj(path.c_str(), 1, tri));
  std::string text;
  REQUIRE(readFileToString(path, text));
  // Nine decimals show the stored float, so 1.1f appears as 1.100000024.
  CHECK(text ==
        "v 0.000000000 0.500000000 -1.000000000\r\n"
        "v 1.100000024 2.000000000 3.000000000\r\n"
        "f 1 2 2\r\n");

  // The folder does not exist, so the file cannot be created.
  CHECK_FALSE(v.WriteObj((dir / "none" / "m.obj").string().c_str(), 1, tri));
  // This Linux device can be opened but refuses written data as if the disk were full, so the
  // failure has to be noticed when writing or closing.
  if (fileExists("/dev/full")) CHECK_FALSE(v.WriteObj("/dev/full", 1, tri));
  fs::remove_all(dir);
}
