/*
 * Tests how the sharp edges of a mesh are found and how loose edge chains are joined into open and
 * closed polylines. The settings are process-wide, so the tests that change them hold a guard that
 * puts them back. Small hand-made cases pin down welding, reversal, loop closing and duplicates.
 * The joiner then runs on random chains beside a slow pairwise version, and both result lists must
 * agree in order and in exact point values.
 */
#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

#include "TestMeshes.h"
#include "tolvane/EdgeSettings.h"
#include "tv/PointHash.h"
#include "tv/Polyline.h"

namespace {

// Restores the process-wide edge settings when a test ends.
struct SettingsGuard {
  // The members read the settings as the guard is constructed, so it must be declared before the
  // first setter call. The destructor also runs when a failed REQUIRE throws out of the test.
  double angle = getEdgeAngle();
  bool find = getFindEdges();
  int limit = getEdgeMaxTriangles();
  ~SettingsGuard() {
    setEdgeAngle(angle);
    setFindEdges(find);
    setEdgeMaxTriangles(limit);
  }
};

using testmeshes::cube;
using testmeshes::tri;

CPolylinef line(std::initializer_list<Pointf> points) {
  CPolylinef p;
  for (const Pointf& q : points) p.Add(q);
  return p;
}

bool same(const CPolylinef& a, const CPolylinef& b) {
  if (a.Size() != b.Size()) return false;
  for (int i = 0; i < a.Size(); ++i)
    if (a[i].Distance(b[i]) > 1e-6) return false;
  return true;
}

}  // namespace

TEST_CASE("edge settings and the gate to the finder") {
  SettingsGuard guard;
  // doctest runs the case afresh for each subcase, so these defaults also show that the guard
  // undid the previous subcase's change.
  CHECK(getEdgeAngle() == 20.0);
  CHECK(getFindEdges());
  CHECK(getEdgeMaxTriangles() == 1500000);

  std::vector<Point> v;
  std::vector<IndexedFace> t;
  cube(v, t);
  // The lists start non-empty so that "untouched" can be told from "emptied".
  std::vector<CPolylinef> open{CPolylinef()}, closed{CPolylinef(), CPolylinef()};

  SUBCASE("switched off: lists untouched") {
    setFindEdges(false);
    CHECK_FALSE(findEdgesIfEnabled(v, t, open, closed));
    CHECK(open.size() == 1);
    CHECK(closed.size() == 2);
  }
  SUBCASE("limit one below the face count: lists untouched") {
    setEdgeMaxTriangles(11);
    CHECK_FALSE(findEdgesIfEnabled(v, t, open, closed));
    CHECK(open.size() == 1);
  }
  SUBCASE("limit equal to the face count: the finder runs on emptied lists") {
    setEdgeMaxTriangles(12);
    CHECK(findEdgesIfEnabled(v, t, open, closed));
    CHECK(open.size() == 12);
    CHECK(closed.empty());
  }
  SUBCASE("the edge angle is handed on") {
    // Neighbouring cube sides meet at 90 degrees, just under this threshold, so no edge counts as
    // sharp.
    setEdgeAngle(91);
    CHECK(findEdgesIfEnabled(v, t, open, closed));
    CHECK(open.empty());
    CHECK(closed.empty());
  }
}

TEST_CASE("degenerate faces are welded away in order") {
  std::vector<CFace2> faces = {
      CFace2(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)),
      CFace2(Point(0, 0, 0), Point(0.001, 0, 0), Point(0, 1, 0), Point(0, 0, 1)),
      CFace2(Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0), Point(0, 0, 1))};
  PointHash hash(kEdgeWeldTolerance, kEdgeWeldBuckets);
  std::vector<IndexedFace> indexed;
  // Corners are numbered as first seen: the first face gives 0, 1, 2. In the second, the corner at
  // 0.001 welds to 0, so two corners coincide and the face goes. The third gets 1, a new 3, then
  // 2.
  removeDegenerateFaces(faces, hash, &indexed);
  REQUIRE(faces.size() == 2);
  CHECK(faces[1].p1.IsExactlyEqual(Pointf(1, 0, 0)));
  REQUIRE(indexed.size() == 2);
  CHECK(indexed[1].i0 == 1);
  CHECK(indexed[1].i1 == 3);
  CHECK(indexed[1].i2 == 2);
  // Corners that round to different weld cells stay apart even when close.
  CHECK(hash.GetIndex(Point(0.00124, 0, 0)) != hash.GetIndex(Point(0.00126, 0, 0)));
}

TEST_CASE("findFaceEdges empties its lists and finds the cube's edges") {
  SettingsGuard guard;
  std::vector<Point> v;
  std::vector<IndexedFace> t;
  cube(v, t);
  std::vector<CFace2> faces;
  for (const IndexedFace& f : t) faces.push_back(f.ToFace(v));
  std::vector<CPolylinef> open{CPolylinef()}, closed{CPolylinef()};

  findFaceEdges(faces, open, closed);
  CHECK(open.size() == 12);
  CHECK(closed.empty());

  // Unlike findEdgesIfEnabled, findFaceEdges clears the lists even when switched off; open still
  // holds 12 edges from the first call.
  setFindEdges(false);
  closed.push_back(CPolylinef());
  findFaceEdges(faces, open, closed);
  CHECK(open.empty());
  CHECK(closed.empty());
}

TEST_CASE("joining open chains end to end") {
  const Pointf A(0, 0, 0), B(10, 0, 0), C(10, 10, 0), D(30, 30, 0), E(40, 30, 0);
  std::vector<CPolylinef> closed;

  SUBCASE("three segments close a loop; joints stay doubled") {
    // By the plain rule below, the first pass makes A B B C, then the third segment takes that in
    // and becomes C A' A B B C, with A' 0.004 from A. It therefore starts and ends exactly on C.
    std::vector<CPolylinef> chains = {line({A, B}), line({B, C}), line({C, Pointf(0.004f, 0, 0)})};
    joinChains(chains, closed);
    CHECK(chains.empty());
    REQUIRE(closed.size() == 1);
    CHECK(closed[0].Size() == 6);
    // Closed chains are not simplified: the loop starts and ends on one
    // corner and passes the two other corners twice each.
    CHECK(closed[0].First().Distance(closed[0].Last()) < 1e-6);
    for (const Pointf& corner : {A, B, C}) {
      int hits = 0;
      for (const Pointf& p : closed[0].m_points) hits += p.Distance(corner) < 0.005;
      CHECK(hits == 2);
    }
  }
  SUBCASE("a chain running the other way is reversed") {
    std::vector<CPolylinef> chains = {line({A, B}), line({C, B})};
    joinChains(chains, closed);
    CHECK(closed.empty());
    REQUIRE(chains.size() == 1);
    CHECK(same(chains[0], line({A, B, C})));
  }
  SUBCASE("a lone chain is kept, simplified; a duplicate is dropped") {
    // Left in, the duplicate would share both ends with the first chain and the two would join
    // into a false loop.
    std::vector<CPolylinef> chains = {line({D, Pointf(35, 30, 0), E}), line({D, Pointf(35, 30, 0), E})};
    joinChains(chains, closed);
    REQUIRE(chains.size() == 1);
    CHECK(same(chains[0], line({D, E})));
  }
  SUBCASE("three chains meeting in one point: two join, one stays") {
    std::vector<CPolylinef> chains = {line({A, B}), line({B, C}), line({B, Pointf(20, 0, 0)})};
    joinChains(chains, closed);
    CHECK(closed.empty());
    REQUIRE(chains.size() == 2);
    // A-B-C keeps its corner and has 3 points, plus 2 for the chain left over. Joining A-B with
    // the collinear third chain would simplify to 2 points and give 4.
    CHECK(chains[0].Size() + chains[1].Size() == 5);
  }
}

namespace {

// The joining rule written plainly: every pass compares each open chain with
// every other, in list order. joinChains must give exactly this.
void joinChainsPlainly(std::vector<CPolylinef>& chains, std::vector<CPolylinef>& closed) {
  pruneDuplicatePolylinesf(chains, 0.01, false);
  struct Record {
    int start = 0, end = 0;
    bool used = false, finished = false;
    CPolylinef line;
  };
  PointHash hash(0.01, 5000);
  // Counts the open chain ends at each welded point. A chain adds at most two new points, so twice
  // the chain count is enough.
  std::vector<int> ends(chains.size() * 2, 0);
  std::vector<Record> records;
  for (CPolylinef& chain : chains) {
    if (chain.Size() == 0) continue;
    Record r;
    r.start = hash.GetIndex(Point(chain.First()));
    r.end = hash.GetIndex(Point(chain.Last()));
    r.line = chain;
    ++ends[static_cast<size_t>(r.start)];
    ++ends[static_cast<size_t>(r.end)];
    records.push_back(r);
  }
  const auto reversed = [](CPolylinef l) {
    l.Reverse();
    return l;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < records.size(); ++i) {
      Record& e = records[i];
      if (e.used || e.finished) continue;
      // A loop found here leaves at once, but one later in the list can still be absorbed by an
      // open chain that touches it.
      if (e.start == e.end) {
        closed.push_back(e.line);
        e.used = true;
        ends[static_cast<size_t>(e.start)] -= 2;
        continue;
      }
      // Nothing else ends at either point, so no join is possible; the chain stays unused and is
      // output as open.
      if (ends[static_cast<size_t>(e.start)] == 1 && ends[static_cast<size_t>(e.end)] == 1) {
        e.finished = true;
        --ends[static_cast<size_t>(e.start)];
        --ends[static_cast<size_t>(e.end)];
        changed = true;
        continue;
      }
      for (size_t j = 0; j < records.size(); ++j) {
        Record& f = records[j];
        if (j == i || f.used || f.finished) continue;
        int meet = -1;
        // The tail of e is tried before its head, and e keeps its own direction while f is
        // reversed if needed. This order decides the exact output.
        if (f.start == e.end) {
          meet = e.end;
          e.line.Append(f.line);
          e.end = f.end;
        } else if (f.end == e.end) {
          meet = e.end;
          e.line.Append(reversed(f.line));
          e.end = f.start;
        } else if (f.end == e.start) {
          meet = e.start;
          e.line = CPolylinef(f.line).Append(e.line);
          e.start = f.start;
        } else if (f.start == e.start) {
          meet = e.start;
          e.line = reversed(f.line).Append(e.line);
          e.start = f.end;
        }
        if (meet < 0) continue;
        f.used = true;
        // A join uses up two ends: three chains at a point leave a count of 1, so the third cannot
        // join there.
        ends[static_cast<size_t>(meet)] -= 2;
        changed = true;
        // One join per turn; the change forces another pass, which may extend the chain or find it
        // closed.
        break;
      }
    }
  }
  chains.clear();
  for (Record& r : records)
    if (!r.used) {
      r.line.Simplify(1e-8);
      chains.push_back(r.line);
    }
}

bool identical(const std::vector<CPolylinef>& a, const std::vector<CPolylinef>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].m_points.size() != b[i].m_points.size()) return false;
    for (size_t k = 0; k < a[i].m_points.size(); ++k)
      if (!a[i].m_points[k].IsExactlyEqual(b[i].m_points[k])) return false;
  }
  return true;
}

}  // namespace

TEST_CASE("joining chains through the end-point table gives what comparing every pair gives") {
  // Short random walks on a small grid: many chains share ends, some meet
  // three or more at a point, some close on themselves, some repeat.
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    CAPTURE(seed);
    uint64_t state = seed;
    const auto next = [&state](int n) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The high bits are used because the low bits of such a generator repeat quickly; 31 bits
      // also keep the result non-negative.
      return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
    };
    std::vector<CPolylinef> chains;
    const int count = 50 + next(400), side = 3 + next(15);
    for (int i = 0; i < count; ++i) {
      CPolylinef l;
      int x = next(side), y = next(side);
      l.Add(Pointf(static_cast<float>(x), static_cast<float>(y), 0));
      // Takes one to four steps. The x offset shrinks to zero at k = 0, so the last point lies on
      // the grid in x and y and can meet other ends.
      for (int k = next(4); k >= 0; --k) {
        x += next(3) - 1;
        y += next(3) - 1;
        l.Add(Pointf(static_cast<float>(x) + 0.001f * static_cast<float>(k), static_cast<float>(y),
                     0.5f * static_cast<float>(next(2))));
      }
      if (next(8) == 0) l.Add(l.First());
      chains.push_back(l);
    }
    // Both joiners rewrite their list in place, so the reference needs its own copy.
    std::vector<CPolylinef> expectedOpen = chains, expectedClosed, closed;
    joinChainsPlainly(expectedOpen, expectedClosed);
    joinChains(chains, closed);
    CHECK(identical(chains, expectedOpen));
    CHECK(identical(closed, expectedClosed));
  }
}
