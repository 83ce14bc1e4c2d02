/*
 * Exercises the joining of cutting paths into chains and moves, over small made-up models whose
 * heights are known in advance. Paths stay pending after AddPath until Link or GetMoves places
 * them: the nearest pending start is offered to the linkers in the order they were added, and a
 * path that none of them joins begins a chain. GetMoves also runs a second pass that joins whole
 * chains, then appends the moves to the caller's list. The link methods are called directly too,
 * where an accepted link fills the output and a refused one leaves it empty.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/ModelClearance.h"
#include "camlib/PathLinker.h"
#include "camlib/PathProjection.h"
#include "tv/progress.h"
#include "RecordingOutput.h"

namespace {

// Gives null when the move is of another type, which is why callers REQUIRE the result before
// using it. A move of a derived type passes as its base, so a CLinkMove is also found as a
// CMultiLinearMove.
template <class T>
const T* as(const std::shared_ptr<CMove>& m) {
  return dynamic_cast<const T*>(m.get());
}

CPolyline line(std::initializer_list<Point> pts) {
  CPolyline p;
  for (const Point& q : pts) p.Add(q);
  return p;
}

// A model given as a height field; where `height` answers false there is
// nothing to land on. A point is raised to the field's height when that is
// above where it starts, and is then marked as raised by the model.
class FieldTarget : public cam::DropCutterTarget {
public:
  explicit FieldTarget(std::function<bool(double, double, double&)> h) : height(std::move(h)) {}
  bool DropCutter(tv::cl_point& p, const drop_cutter&, int) const override {
    double h = 0;
    // A field exactly at the point's height still counts as a hit. With a field of 1, a point at 1
    // or 0 ends at 1 and answers true, while a point at 2 is left as it was and answers false.
    if (!height(p.x, p.y, h) || h < p.z) return false;
    p.z = static_cast<float>(h);
    p.SetFlag23(false);
    return true;
  }
  std::function<bool(double, double, double&)> height;
};

// Both edges of the bump belong to it, and the ground beside it is at 0. The field answers true
// everywhere, so a refused link over it is never due to missing ground.
std::shared_ptr<FieldTarget> flatWithBump(double x0, double x1, double bump) {
  return std::make_shared<FieldTarget>([=](double x, double, double& h) {
    h = (x >= x0 && x <= x1) ? bump : 0.0;
    return true;
  });
}

// The corners run counterclockwise when x0 < x1 and y0 < y1, and the first corner is not repeated
// at the end.
MachineRegion box(double x0, double y0, double x1, double y1) {
  CPolylinef loop;
  loop.Add(float(x0), float(y0), 0.f);
  loop.Add(float(x1), float(y0), 0.f);
  loop.Add(float(x1), float(y1), 0.f);
  loop.Add(float(x0), float(y1), 0.f);
  return MachineRegion(std::vector<CPolylinef>{loop});
}

// The limits are wide enough not to matter by default: the fields here lie between 0 and 3, well
// inside -10 to 20. A test that wants a limit to bite changes that one setting before it makes the
// linker.
MachiningContext context(std::shared_ptr<cam::DropCutterTarget> target) {
  MachiningContext c;
  c.target = std::move(target);
  c.floorZ = -10;
  c.topZ = 20;
  c.simplifyTolerance = 0.001;
  c.linkingTolerance = 0.05;
  c.step = 0.5;
  return c;
}

// A linker that answers with fixed points around the ends.
class ScriptLinker : public link_method {
public:
  explicit ScriptLinker(std::function<void(const Point&, const Point&, CPolyline&)> f)
      : f_(std::move(f)) {}
  // Accepts even when the script writes nothing, so an empty link counts as a join too.
  bool link(const Point& from, const PathLinker::path_t& to, CPolyline& out) const override {
    f_(from, to.start, out);
    return true;
  }

private:
  std::function<void(const Point&, const Point&, CPolyline&)> f_;
};

// The start doubles as the end and the path carries nothing else, which is enough for calling a
// link method directly.
PathLinker::path_t pathTo(const Point& start) { return PathLinker::path_t{start, start, {}}; }

}  // namespace

TEST_CASE("path linker without links orders paths by nearest start") {
  PathLinker linker;
  linker.AddPath(line({{0, 0, 0}, {1, 0, 0}}));
  linker.AddPath(line({{5, 0, -1}, {6, 0, -1}}));
  linker.AddPath(line({{2, 0, -2}, {3, 0, -2}}));
  // An empty path is dropped on entry, so four calls leave three pending paths.
  linker.AddPath(CPolyline());  // nothing to add
  CHECK(linker.GetPathCount() == 3);

  MoveList moves;
  // Linking happens inside this call. From the first chain's end at x 1, the start at x 2 is
  // nearer than the one at x 5, so the path added last comes second.
  linker.GetMoves(moves, -1);
  CHECK(linker.GetPathCount() == 0);
  REQUIRE(linker.GetChainCount() == 3);
  // Without a linker each path is its own chain of four moves: rapid, plunge, cut and retract.
  // Three chains make 12, and chain c begins at index 4c.
  REQUIRE(moves.size() == 12);
  const double startX[] = {0, 2, 5};
  const double startZ[] = {0, -2, -1};
  for (int c = 0; c < 3; ++c) {
    const auto* rapid = as<CXYRapidMove>(moves[c * 4]);
    const auto* plunge = as<CPlungeMove>(moves[c * 4 + 1]);
    const auto* cut = as<CMultiLinearMove>(moves[c * 4 + 2]);
    REQUIRE(rapid);
    REQUIRE(plunge);
    REQUIRE(cut);
    CHECK(as<CRetractMove>(moves[c * 4 + 3]));
    CHECK(rapid->GetTarget().x == doctest::Approx(startX[c]));
    CHECK(plunge->GetZ() == doctest::Approx(startZ[c]));
    CHECK(cut->GetPoints().Size() == 2);
  }

  SUBCASE("asking again gives the same moves again, appended") {
    // The list already holds the first 12 moves, so 24 shows that GetMoves appends and does not
    // clear. The two halves are compared by what they emit, not by their pointers.
    MoveList again = moves;
    linker.GetMoves(again);
    REQUIRE(again.size() == 24);
    RecordingOutput first, second;
    for (size_t i = 0; i < 12; ++i) {
      again[i]->Emit(first);
      again[12 + i]->Emit(second);
    }
    CHECK(first.calls == second.calls);
  }
  SUBCASE("paths added later are linked onto the existing chains") {
    // The reach is 1.5 in XY, and a height limit of 0 means no limit. The new start at x 7 is 1
    // from the last chain's end at x 6. Chain ends at x 1 and x 3 face starts at x 2 and x 5, so
    // only the first gap, 1 wide, is joined, and the one of 2 stays.
    linker.AddLinker(makeDirectLinker(1.5, 0));
    linker.AddPath(line({{7, 0, -1}, {8, 0, -1}}));
    MoveList more;
    linker.GetMoves(more);
    // The new path extends the last chain; the second pass now also joins
    // the first two chains, 1 apart in XY.
    REQUIRE(linker.GetChainCount() == 2);
    CHECK(linker.GetChain(0).end.IsExactlyEqual(Point(3, 0, -2)));
    CHECK(linker.GetChain(1).end.IsExactlyEqual(Point(8, 0, -1)));
  }
  SUBCASE("clear drops paths and chains but keeps the linkers") {
    // The gap from x 1 to x 3 is 2. Only a linker that survived Clear can join it, so a single
    // chain at the end proves that the linker was kept.
    linker.AddLinker(makeDirectLinker(10, 0));
    linker.Clear();
    CHECK(linker.GetChainCount() == 0);
    MoveList none;
    linker.GetMoves(none);
    CHECK(none.empty());
    linker.AddPath(line({{0, 0, 0}, {1, 0, 0}}));
    linker.AddPath(line({{3, 0, 0}, {4, 0, 0}}));
    linker.GetMoves(none);
    CHECK(linker.GetChainCount() == 1);
  }
}

TEST_CASE("path linker ties: earlier paths, then older chains") {
  SUBCASE("two paths equally near a chain end: the one added first") {
    // Both starts lie 1 from the chain's end at the origin, so only the order of adding can
    // decide. Running both orders rules out a preference for one side. With no linkers each path
    // gets its own chain, and chain 1 shows which was picked first.
    for (bool rightFirst : {true, false}) {
      PathLinker linker;
      linker.AddPath(line({{-5, 0, 0}, {0, 0, 0}}));
      const CPolyline right = line({{1, 0, 0}, {1, 5, 0}});
      const CPolyline left = line({{-1, 0, 0}, {-1, -5, 0}});
      linker.AddPath(rightFirst ? right : left);
      linker.AddPath(rightFirst ? left : right);
      linker.Link();
      REQUIRE(linker.GetChainCount() == 3);
      CHECK(linker.GetChain(1).start.x == (rightFirst ? 1 : -1));
    }
  }
  SUBCASE("a path equally near two chain ends extends the older chain") {
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(1.5, 0.1));
    linker.AddPath(line({{0, 0, 0}, {1, 0, 0}}));      // chain A, ends at x 1
    linker.AddPath(line({{1, 0, 0.5}, {3, 0, 0}}));    // too high to join A: chain B
    // Linking to A wins although B was made later and ends just as near. A then ends at y -5,
    // while B keeps its own end at x 3.
    linker.AddPath(line({{2, 0, 0}, {2, -5, 0}}));     // 1 from both ends
    linker.Link();
    REQUIRE(linker.GetChainCount() == 2);
    CHECK(linker.GetChain(0).end.IsExactlyEqual(Point(2, -5, 0)));
    CHECK(linker.GetChain(1).end.IsExactlyEqual(Point(3, 0, 0)));
  }
}

TEST_CASE("path linker looks back over the last 15 chains only") {
  // The first chain is the only one the last path can join. With 15 chains it is still within the
  // look-back and gets extended, so the count stays 15. With 16 it has dropped out, so the path
  // becomes chain 17, at index 16.
  for (int chainsBefore : {15, 16}) {
    CAPTURE(chainsBefore);
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(0.5, 0.05));
    // Each path starts 0.1 above the previous end: nearest, but refused.
    linker.AddPath(line({{-10, 0, 0}, {0, 0, 0}}));
    // The start is 0.1 above the previous end, over the height limit of 0.05, so each pass of the
    // loop adds one chain and the total before the last path is chainsBefore.
    for (int k = 1; k < chainsBefore; ++k)
      linker.AddPath(line({{10.0 * (k - 1), 0, 0.1}, {10.0 * k, 0, 0}}));
    // Linkable to the first chain's end, but farther than every refused start.
    linker.AddPath(line({{0.3, 0, 0}, {0.3, -5, 0}}));
    linker.Link();
    if (chainsBefore == 15) {
      CHECK(linker.GetChainCount() == 15);
      CHECK(linker.GetChain(0).end.IsExactlyEqual(Point(0.3, -5, 0)));
    } else {
      CHECK(linker.GetChainCount() == 17);
      CHECK(linker.GetChain(16).start.IsExactlyEqual(Point(0.3, 0, 0)));
    }
  }
}

TEST_CASE("path linker moves its node to the end, and a cancel of it leaves paths pending") {
  // Linking uses up the pending paths, so each block builds a fresh linker. Neighbouring paths are
  // 1 apart, inside the reach of 1.5, so an undisturbed run ends in one chain.
  const auto linkerOf = [] {
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(1.5, 0));
    for (int k = 0; k < 500; ++k) linker.AddPath(line({{2.0 * k, 0, 0}, {2.0 * k + 1, 0, 0}}));
    return linker;
  };
  {
    PathLinker linker = linkerOf();
    auto node = std::make_shared<tv::progress>();
    linker.Link(node);
    CHECK(linker.GetPathCount() == 0);
    CHECK(linker.GetChainCount() == 1);
    CHECK(node->GetFraction() == doctest::Approx(1.0));
  }
  {
    PathLinker linker = linkerOf();
    auto node = std::make_shared<tv::progress>();
    // The cancel comes before linking starts, yet the check asks for more than 400 of the 500
    // paths and not for all of them: up to 99 may be linked before the cancel is noticed.
    node->Cancel();
    linker.Link(node);
    CHECK(linker.GetPathCount() > 400);
  }
}

TEST_CASE("path linker second pass joins chains the first pass left apart") {
  PathLinker linker;
  linker.AddLinker(makeDirectLinker(1.5, 0.1));
  linker.AddPath(line({{0, 0, 0}, {1, 0, 0}}));
  linker.AddPath(line({{1, 0, 0.3}, {1, 10, 0.3}}));  // nearest, refused: own chain
  linker.AddPath(line({{1.5, 0, 0}, {2, 1, 0}, {1.2, 0, 0.3}}));  // extends the first
  // The third path ends at (1.2, 0, 0.3), level with the second chain's start at (1, 0, 0.3) and
  // 0.2 away from it. What was refused for a height difference of 0.3 can now be joined, but Link
  // alone leaves the two chains apart; GetMoves joins them.
  linker.Link();
  CHECK(linker.GetChainCount() == 2);
  MoveList moves;
  linker.GetMoves(moves);
  REQUIRE(linker.GetChainCount() == 1);
  CHECK(linker.GetChain(0).end.IsExactlyEqual(Point(1, 10, 0.3)));
  CHECK(moves.size() == 3 + 5);  // rapid, plunge, 3 paths and 2 links, retract
}

TEST_CASE("path linker joins: the link's own end points are left out") {
  struct Case {
    const char* name;
    std::function<void(const Point&, const Point&, CPolyline&)> script;
    // Points expected in the link move once those that repeat the neighbouring paths' ends are
    // taken out.
    int linkPoints;
  };
  const Case cases[] = {
      {"straight link: nothing between", [](const Point& a, const Point& b,
                                           CPolyline& o) { o.Add(a), o.Add(b); },
       0},
      {"one point between", [](const Point& a, const Point& b,
                               CPolyline& o) { o.Add(a), o.Add(Point(3, 3, 3)), o.Add(b); },
       1},
      {"ends not on the paths are kept", [](const Point&, const Point&,
                                            CPolyline& o) { o.Add(Point(7, 7, 7)), o.Add(Point(8, 8, 8)); },
       2},
      {"an empty link", [](const Point&, const Point&, CPolyline&) {}, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    PathLinker linker;
    // This linker refuses every link, so the scripted one is reached only if the search goes on to
    // the next linker.
    linker.AddLinker(makeNoLinker());
    linker.AddLinker(std::make_shared<ScriptLinker>(c.script));
    linker.AddPath(line({{0, 0, 0}, {1, 0, 0}}));
    linker.AddPath(line({{5, 0, 0}, {6, 0, 0}}));
    MoveList moves;
    linker.GetMoves(moves);
    // The link keeps its own move even when no points are left in it, so the count is 6 in all
    // four cases and index 3 is always the link.
    REQUIRE(moves.size() == 6);
    const auto* between = as<CMultiLinearMove>(moves[3]);
    REQUIRE(between);
    CHECK(between->GetPoints().Size() == c.linkPoints);
    const auto* second = as<CMultiLinearMove>(moves[4]);
    REQUIRE(second);
    // The second path still begins with its own start. Only the link's copy of that point is left
    // out.
    CHECK(second->GetPoints().First().x == 5.f);
  }
}

TEST_CASE("link methods: direct, none, weight") {
  CPolyline out;
  struct Case {
    double maxDistance, maxDZ;
    Point to;
    bool accepted;
  };
  // Distance is measured in XY alone: a target 100 higher is still accepted at a reach of 2. In
  // the fourth case the XY distance is about 1.41 and fits, so it is the height difference of 1.5
  // over the limit of 1 that refuses.
  const Case cases[] = {
      {2, 0, {2, 0, 100}, true},   // no height limit, distance inclusive
      {2, 0, {2.01, 0, 0}, false},
      {2, 1, {1, 1, 1}, true},     // height difference inclusive
      {2, 1, {1, 1, -1.5}, false},
      {2, -1, {0, 1, 50}, true},   // a negative limit is no limit
  };
  for (const Case& c : cases) {
    out.Clear();
    const bool ok = makeDirectLinker(c.maxDistance, c.maxDZ)->link(Point(0, 0, 0), pathTo(c.to), out);
    CHECK(ok == c.accepted);
    if (ok) {
      REQUIRE(out.Size() == 2);
      CHECK(out[1].IsExactlyEqual(c.to));
    } else {
      CHECK(out.Size() == 0);
    }
  }
  // A NaN distance compares false with any limit, so a test written as "farther than the reach"
  // would let it through. Refusal is required here.
  CHECK_FALSE(makeDirectLinker(1, 0)->link(Point(0, 0, 0), pathTo(Point(NAN, 0, 0)), out));
  CHECK_FALSE(makeNoLinker()->link(Point(0, 0, 0), pathTo(Point(0, 0, 0)), out));

  auto l = makeNoLinker();
  CHECK(l->GetWeight() == -1.0);
  l->SetWeight(2.5);
  CHECK(l->GetWeight() == 2.5);
}

TEST_CASE("clearance link: lift over the model inside the region") {
  // The count is compared at the end of the test. Doctest reruns the body for each subcase, so the
  // comparison covers the accepted links as well as the refusals.
  const size_t heapBefore = tv::cl_point_heap::Process().LiveCount();
  MachiningContext c = context(flatWithBump(4, 6, 1.0));
  const Point from(0, 0, 0), to(10, 0, 0.5);
  CPolyline out;

  SUBCASE("accepted: up, across at one height, down") {
    // The lift is measured from the higher end: 0.5 + 2 gives 2.5 for the whole crossing, although
    // the link starts at 0.
    REQUIRE(makeClearanceLinker(&c, 2)->link(from, pathTo(to), out));
    REQUIRE(out.Size() == 4);
    CHECK(out[0].IsExactlyEqual(from));
    CHECK(out[1] == Point(0, 0, 2.5));
    CHECK(out[2] == Point(10, 0, 2.5));
    CHECK(out[3].IsExactlyEqual(to));
  }
  SUBCASE("the model may reach the lift height") {
    c.target = flatWithBump(4, 6, 2.5);
    CHECK(makeClearanceLinker(&c, 2)->link(from, pathTo(to), out));
  }
  struct Refusal {
    const char* name;
    // Changes one setting of a fresh context before the linker is made. The region case uses a
    // static region because the context keeps only its address, which must stay valid after the
    // setup has returned.
    std::function<void(MachiningContext&)> setup;
  };
  const Refusal refusals[] = {
      {"model above the lift", [](MachiningContext& m) { m.target = flatWithBump(4, 6, 2.6); }},
      {"lift above the top", [](MachiningContext& m) { m.topZ = 2.4; }},
      {"nothing to land on part of the way",
       [](MachiningContext& m) {
         m.target = std::make_shared<FieldTarget>([](double x, double, double& h) {
           h = 0;
           return x < 5;
         });
       }},
      {"leaving the region", [](MachiningContext& m) { static MachineRegion r = box(-1, -1, 5, 1); m.region = &r; }},
  };
  for (const Refusal& r : refusals) {
    CAPTURE(r.name);
    MachiningContext m = context(flatWithBump(4, 6, 1.0));
    r.setup(m);
    out.Clear();
    CHECK_FALSE(makeClearanceLinker(&m, 2)->link(from, pathTo(to), out));
    CHECK(out.Size() == 0);
  }
  SUBCASE("inside the region is accepted") {
    static MachineRegion inside = box(-1, -1, 11, 1);
    c.region = &inside;
    CHECK(makeClearanceLinker(&c, 2)->link(from, pathTo(to), out));
  }
  CHECK(tv::cl_point_heap::Process().LiveCount() == heapBefore);  // link points returned
}

TEST_CASE("parallel-path link follows the surface between passes") {
  const size_t heapBefore = tv::cl_point_heap::Process().LiveCount();
  MachiningContext c = context(flatWithBump(0.4, 0.6, 3.0));
  const Point from(0, 0, 1), to(1, 0.2, 1);
  CPolyline out;

  SUBCASE("over the bump, never below the lower end") {
    // The link spans 1 in X and 0.2 in Y. Limits of 1 and 1 accept it, while the refusals below
    // lower the first to 0.5 or the second to 0.1.
    REQUIRE(makeParallelPathLinker(&c, 1, 1)->link(from, pathTo(to), out));
    REQUIRE(out.Size() >= 3);
    double top = -1e9;
    for (int i = 0; i < out.Size(); ++i) {
      CHECK(out[i].z >= 1.0);
      top = std::max(top, out[i].z);
    }
    CHECK(top == doctest::Approx(3.0));
    CHECK(out.First().x == doctest::Approx(0));
    CHECK(out.Last().x == doctest::Approx(1));
  }
  SUBCASE("kept under the top") {
    // The bump is 3 high and the top is 2. The link is still accepted, with its points held at 2
    // or lower.
    c.topZ = 2;
    REQUIRE(makeParallelPathLinker(&c, 1, 1)->link(from, pathTo(to), out));
    for (int i = 0; i < out.Size(); ++i) CHECK(out[i].z <= 2.0);
  }
  SUBCASE("over flat ground the link is the straight line at the lower end") {
    c.target = flatWithBump(5, 6, 3.0);
    // The ends are at 1 and 1.5 and the ground is at 0. The link neither sinks to the ground nor
    // climbs to the higher end: both its points are at 1.
    REQUIRE(makeParallelPathLinker(&c, 1, 1)->link(from, pathTo(Point(1, 0.2, 1.5)), out));
    REQUIRE(out.Size() == 2);
    CHECK(out[0].z == 1.0);
    CHECK(out[1].z == 1.0);
  }
  SUBCASE("refusals leave nothing") {
    CHECK_FALSE(makeParallelPathLinker(&c, 0.5, 1)->link(from, pathTo(to), out));
    CHECK_FALSE(makeParallelPathLinker(&c, 1, 0.1)->link(from, pathTo(to), out));
    // The region ends at x 0.5, halfway along, so the link would leave it. No refusal may write to
    // the shared output, so one check after all three is enough.
    static MachineRegion r = box(-1, -1, 0.5, 1);
    c.region = &r;
    CHECK_FALSE(makeParallelPathLinker(&c, 1, 1)->link(from, pathTo(to), out));
    CHECK(out.Size() == 0);
  }
  CHECK(tv::cl_point_heap::Process().LiveCount() == heapBefore);  // link points returned
}

TEST_CASE("path linker with a clearance link joins two passes over the model") {
  MachiningContext c = context(flatWithBump(4, 6, 1.0));
  PathLinker linker;
  // The gap is 10, so the direct linker with its reach of 1 refuses, and the clearance linker
  // behind it makes the join.
  linker.AddLinker(makeDirectLinker(1, 0));
  linker.AddLinker(makeClearanceLinker(&c, 2));
  linker.AddPath(line({{-5, 0, 0}, {0, 0, 0}}));
  linker.AddPath(line({{10, 0, 0}, {15, 0, 0}}));
  MoveList moves;
  linker.GetMoves(moves);
  REQUIRE(moves.size() == 6);
  const auto* lift = as<CMultiLinearMove>(moves[3]);
  REQUIRE(lift);
  // The lift has four points, but its first and last repeat the paths' ends and are left out,
  // leaving the two at height 2.
  REQUIRE(lift->GetPoints().Size() == 2);
  CHECK(lift->GetPoints()[0].z == doctest::Approx(2));
  CHECK(lift->GetPoints()[1].x == doctest::Approx(10));
}

TEST_CASE("a link the check turns down falls to the next linker, or the path starts its own chain") {
  // A ridge 1 high between x 0.4 and 0.6: the straight link from x 0 to x 1
  // at height 0 runs through it.
  MachiningContext c = context(flatWithBump(0.4, 0.6, 1.0));
  const auto addPaths = [](PathLinker& linker) {
    linker.AddPath(line({{-5, 0, 0}, {0, 0, 0}}));
    linker.AddPath(line({{1, 0, 0}, {5, 0, 0}}));
  };
  // Collects the candidate moves in the order the check sees them, whether it accepts them or not.
  std::vector<CPolyline> judged;
  const auto check = [&](const CPolyline& move) {
    judged.push_back(move);
    return pathClearsModel(move, *c.target, c.cutter, -1, 0.01, 0.05);
  };

  SUBCASE("without a check the straight link is taken") {
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(1.5, 0));
    addPaths(linker);
    MoveList moves;
    linker.GetMoves(moves);
    CHECK(moves.size() == 6);
  }
  SUBCASE("the check sees the whole move and the clearance link goes over the ridge") {
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(1.5, 0));
    linker.AddLinker(makeClearanceLinker(&c, 2));
    linker.SetLinkCheck(check);
    addPaths(linker);
    MoveList moves;
    linker.GetMoves(moves);
    REQUIRE(moves.size() == 6);
    const auto* lift = as<CMultiLinearMove>(moves[3]);
    REQUIRE(lift);
    REQUIRE(lift->GetPoints().Size() == 2);
    CHECK(lift->GetPoints()[0].z == doctest::Approx(2));
    // The straight link first, from the chain's end to the path's start.
    REQUIRE(judged.size() >= 2);
    REQUIRE(judged[0].Size() == 2);
    CHECK(judged[0][0].IsExactlyEqual(Point(0, 0, 0)));
    CHECK(judged[0][1].IsExactlyEqual(Point(1, 0, 0)));
    // The check gets the lift with both ends, four points, while the finished move above holds
    // only two. The descents to the paths are therefore judged as well.
    CHECK(judged[1].Size() == 4);
  }
  SUBCASE("with no linker left the path starts a chain of its own") {
    PathLinker linker;
    linker.AddLinker(makeDirectLinker(1.5, 0));
    linker.SetLinkCheck(check);
    addPaths(linker);
    MoveList moves;
    linker.GetMoves(moves);
    // Two chains of rapid, plunge, cut and retract make 8, against 6 when the paths are joined.
    CHECK(moves.size() == 8);
    CHECK(linker.GetChainCount() == 2);
  }
}

TEST_CASE("a link that does not follow the surface is a link move; one that does stays a cutting feed") {
  MachiningContext c = context(flatWithBump(0.4, 0.6, 0.5));
  struct Case {
    const char* name;
    std::shared_ptr<link_method> linker;
    bool link;
  };
  const Case cases[] = {
      {"straight across a short gap", makeDirectLinker(2, 0), true},
      {"lifted over the part", makeClearanceLinker(&c, 1), true},
      {"along the surface between passes", makeParallelPathLinker(&c, 2, 2), false},
  };
  for (const Case& k : cases) {
    CAPTURE(k.name);
    PathLinker linker;
    // Each case has a single linker, so the move between the paths can only come from the method
    // being tested.
    linker.AddLinker(k.linker);
    linker.AddPath(line({{-1, 0, 0}, {0, 0, 0}}));
    linker.AddPath(line({{1, 0, 0}, {2, 0, 0}}));
    MoveList moves;
    linker.GetMoves(moves);
    // Rapid, plunge, first path, link, second path, retract.
    REQUIRE(moves.size() == 6);
    REQUIRE(as<CMultiLinearMove>(moves[3]));
    // A link move is also a multi-linear move, so the check above holds for both kinds and only
    // this one tells them apart.
    CHECK((as<CLinkMove>(moves[3]) != nullptr) == k.link);
    CHECK_FALSE(as<CLinkMove>(moves[2]));
    CHECK_FALSE(as<CLinkMove>(moves[4]));
  }
}
