/*
 * Checks how cam_setup keeps its operation list, stock, frame and boundary loops, and what its
 * Calculate derives from them and hands to the operations. Data flows one way: a test changes the
 * setup, Calculate works out a tolerance, tool sizes, a box and a region, and the test operations
 * and SetupTestGeometry record what reached them for the checks to read. Calculate reports through
 * both its bool and the status reference, and the two have to be read together. doctest runs a
 * test case again from its top for each leaf SUBCASE, so objects built above the subcases are new
 * every time. Arc points, loop clipping and the thread priority guard are checked on their own.
 */
#include <doctest/doctest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <atomic>
#include <new>
#include <thread>

#include "SetupTestGeometry.h"
#include "TestOperation.h"
#include "camlib/MachineRegion.h"
#include "camlib/OpDrilling.h"
#include "camlib/OpFace.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/cl.h"
#include "tv/Exception.h"
#include "tv/clipper_poly2.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

// A test operation that keeps the region it was handed.
class RegionOperation : public TestOperation {
public:
  // Holds a copy rather than the pointer, so the tests can read the region after Calculate has
  // returned, whatever became of the object it pointed to.
  MachineRegion seenRegion;
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* setupRegion, Point origin,
                 std::shared_ptr<tv::progress> progress) override {
    // A null region leaves the previous value in place, so an empty seenRegion can also mean that
    // no region was handed over.
    if (setupRegion) seenRegion = *setupRegion;
    return TestOperation::Calculate(target, net, box, setupRegion, origin, progress);
  }
};

// Builds an operation that is ready to calculate. The tool and tolerance are written straight to
// the fields, and Op lets a test put in its own subclass with the same defaults.
template <class Op = TestOperation>
std::shared_ptr<Op> toolOp(double diameterMM = 6.0, double toleranceMM = 0.01) {
  auto op = std::make_shared<Op>();
  op->tool = makeEndMillMM(1, diameterMM, 20, diameterMM, 50, 2);
  op->tolerance = Dimension(1, toleranceMM);
  return op;
}

// The corner order matters to callers: index 0 is (x0, y0) and index 2 is (x1, y1), and the
// boundary checks read those two by index. With x0 < x1 and y0 < y1 the loop runs counterclockwise
// at z = 0.
CPolyline rectLoop(double x0, double y0, double x1, double y1) {
  CPolyline loop;
  loop.Add(x0, y0, 0);
  loop.Add(x1, y0, 0);
  loop.Add(x1, y1, 0);
  loop.Add(x0, y1, 0);
  loop.Close();
  return loop;
}

CPolyline2d rectLoop2d(double x0, double y0, double x1, double y1) {
  CPolyline2d loop;
  loop.Add(x0, y0);
  loop.Add(x1, y0);
  loop.Add(x1, y1);
  loop.Add(x0, y1);
  loop.Close();
  return loop;
}

// Shoelace formula: half the absolute sum of the cross products of neighbouring corners, so the
// direction of the loop does not matter. For corners (80,10), (100,10), (100,20), (80,20) the
// terms are -200, 1000, 400 and -800; they sum to 400, which gives an area of 200. An empty loop
// gives 0.
double loopArea(const CPolylinef& loop) {
  double a = 0;
  for (int i = 0; i < loop.Size(); ++i) {
    const Pointf& p = loop[i];
    // The modulo joins the last point back to the first. If the loop already repeats its first
    // point at the end, that extra pair adds a zero term and the area stays the same.
    const Pointf& q = loop[(i + 1) % loop.Size()];
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  return std::fabs(a) / 2;
}

Box3 boundsOf(const CPolylinef& loop) { return loop.GetBounds(); }

// Lists the descriptions in setup order as UTF-8, so a whole ordering can be compared with a plain
// list of strings in one check.
std::vector<std::string> order(const cam_setup& setup) {
  std::vector<std::string> names;
  for (const auto& op : setup.GetOperations()) names.push_back(toUtf8(op->GetDescription()));
  return names;
}

}  // namespace

TEST_CASE("a new setup holds its defaults and writes them as JSON") {
  cam_setup setup(L"Top Setup");
  CHECK(setup.GetDescription() == L"Top Setup");
  CHECK(setup.GetOperationCount() == 0u);
  CHECK(setup.GetMachineMargin() == 0.0);
  CHECK(setup.GetMachineEntireStock());
  CHECK(setup.GetFrame().GetOrigin() == Point(0, 0, 0));
  CHECK_FALSE(setup.GetFrame().HasRotation());
  const Box3 stock = setup.GetStock()->GetBounds();
  CHECK(stock.min == Point(0, 0, 0));
  CHECK(stock.max == Point(20, 20, 20));

  json_value json = setup.ToJSON();
  // The starting values differ from the expected ones, so the margin, flag and description checks
  // pass only if the getters really wrote to these variables. For maxDepth only its presence as a
  // number is checked, not its value.
  double maxDepth = -1, margin = -1;
  bool entire = false;
  std::string description;
  CHECK(json.Find("maxDepth").GetDouble(maxDepth));
  CHECK(json.Find("machineMargin").GetDouble(margin));
  CHECK(margin == 0.0);
  CHECK(json.Find("machineEntireStock").GetBool(entire));
  CHECK(entire);
  CHECK(json.Find("description").GetString(description));
  CHECK(description == "Top Setup");
  REQUIRE(json.Find("toolpaths").IsArray());
  CHECK(json.Find("toolpaths").Size() == 0);
  // The five members are the ones looked up above: maxDepth, machineMargin, machineEntireStock,
  // description and toolpaths. A key added to ToJSON makes this fail until the count is raised.
  CHECK(json.MemberCount() == 5);

  SUBCASE("operations are written in list order with their type key") {
    auto a = toolOp(), b = toolOp<TestOperation>(3.0);
    a->SetDescription(L"first");
    b->SetDescription(L"second");
    setup.AddOperation(a);
    setup.AddOperation(b);
    setup.SetDescription(L"Bottom Setup \u00e9");
    json = setup.ToJSON();
    const json_value& paths = json.Find("toolpaths");
    REQUIRE(paths.Size() == 2);
    std::string type, name;
    CHECK(paths.At(0).Find("type").GetString(type));
    CHECK(type == "testop");
    CHECK(paths.At(1).Find("description").GetString(name));
    CHECK(name == "second");
    CHECK(json.Find("description").GetString(description));
    // The wide string is written as UTF-8: U+00E9 becomes the two bytes C3 A9.
    CHECK(description == "Bottom Setup \xc3\xa9");
  }
}

TEST_CASE("setup operation list: identity, lookup, removal and moves") {
  cam_setup setup(L"Top Setup");
  auto a = toolOp(), b = toolOp(), c = toolOp();
  a->SetDescription(L"A");
  b->SetDescription(L"B");
  c->SetDescription(L"C");

  CHECK(setup.AddOperation(a));
  // Duplicates are told apart by object, not by content: the same pointer is refused, while the
  // clone added below is accepted although its parameters are equal.
  CHECK_FALSE(setup.AddOperation(a));
  CHECK(setup.GetOperationCount() == 1u);
  auto clone = a->Clone();
  CHECK(setup.AddOperation(clone));  // equal parameters, another object
  CHECK(setup.RemoveOperation(clone));
  CHECK_FALSE(setup.RemoveOperation(clone));
  CHECK_FALSE(setup.AddOperation(nullptr));

  setup.AddOperation(b);
  setup.AddOperation(c);
  // The extra parentheses give doctest a finished bool, so it does not have to take the comparison
  // apart and print two shared_ptrs.
  CHECK((setup.GetOperation(0) == a));
  CHECK((setup.GetOperation(2) == c));
  CHECK((setup.GetOperation(3) == nullptr));
  // The largest unsigned index must give null just as the first one past the end does; it would
  // reach a wrong element if the bound were checked after adding to it or after a cast to int.
  CHECK((setup.GetOperation(~0u) == nullptr));

  // The copy is a new vector: changing the setup leaves it alone.
  auto copy = setup.GetOperations();
  setup.ClearOperations();
  CHECK(copy.size() == 3);
  CHECK(setup.GetOperationCount() == 0u);

  // `to` is a gap in the list as it stands before the move, not the final index. Moving 0 to gap 2
  // of A, B, C puts A in front of C and gives B, A, C; gap 3 is the end of the list and gives B,
  // C, A.
  struct MoveCase {
    int from, to;
    bool moved;
    std::vector<std::string> result;
  };
  // For three operations `from` runs from 0 to 2 and `to` from 0 to 3. The gaps on either side of
  // an operation, such as 0 to 1 or 1 to 1, leave it where it is and return false, as do values
  // out of range, and the order is then unchanged.
  const MoveCase cases[] = {
      {0, 2, true, {"B", "A", "C"}},   {0, 3, true, {"B", "C", "A"}},
      {2, 0, true, {"C", "A", "B"}},   {1, 0, true, {"B", "A", "C"}},
      {0, 1, false, {"A", "B", "C"}},  {1, 1, false, {"A", "B", "C"}},
      {-1, 1, false, {"A", "B", "C"}}, {1, -1, false, {"A", "B", "C"}},
      {3, 0, false, {"A", "B", "C"}},  {0, 4, false, {"A", "B", "C"}},
  };
  for (const MoveCase& mc : cases) {
    CAPTURE(mc.from);
    CAPTURE(mc.to);
    // Each case needs a new setup because a move changes the list. The operations themselves can
    // be shared, since the order belongs to the setup.
    cam_setup s(L"s");
    s.AddOperation(a);
    s.AddOperation(b);
    s.AddOperation(c);
    CHECK(s.MoveOperation(mc.from, mc.to) == mc.moved);
    CHECK(order(s) == mc.result);
  }
}

TEST_CASE("setup changes mark operations dirty only when something changes") {
  cam_setup setup(L"Top Setup");
  auto a = toolOp(), b = toolOp();
  setup.AddOperation(a);
  setup.AddOperation(b);
  // Brings both operations back to a known state between steps. Without it a flag left by an
  // earlier change would make the next allDirty check pass for the wrong reason.
  auto clean = [&] {
    a->ClearDirty();
    b->ClearDirty();
    REQUIRE_FALSE(setup.AnyOperationDirty());
  };
  auto allDirty = [&] { return a->IsDirty() && b->IsDirty(); };

  clean();
  setup.SetMaxDepth(setup.GetMaxDepth());
  setup.SetMachineMargin(0.0);
  setup.SetMachineEntireStock(true);
  setup.SetStock(makeRectStock(Point(20, 20, 20), Point(0, 0, 0)));  // the same box
  setup.SetDescription(L"renamed");
  setup.SetBoundaries({}, {});  // the job hands its loops over before computing
  clean();
  CHECK_FALSE(setup.AnyOperationDirty());

  SUBCASE("max depth") {
    setup.SetMaxDepth(5.0);
    CHECK(setup.GetMaxDepth() == 5.0);
    CHECK(allDirty());
  }
  SUBCASE("margin") {
    setup.SetMachineMargin(2.0);
    CHECK(allDirty());
  }
  SUBCASE("whole-stock flag") {
    setup.SetMachineEntireStock(false);
    CHECK(allDirty());
  }
  SUBCASE("frame, even the same one") {
    // SetFrame does not compare with the current frame, so a caller that sets it again without
    // need forces every operation to be computed again.
    setup.SetFrame(setup.GetFrame());
    CHECK(allDirty());
  }
  SUBCASE("stock") {
    auto old = setup.GetStock();
    auto same = makeRectStock(Point(0, 0, 0), Point(20, 20, 20));
    // The return value says that the stock is acceptable, not that it was replaced: an equal box
    // gives true while the old object stays in use. Only null gives false, and the current stock
    // then survives.
    CHECK(setup.SetStock(same));
    CHECK((setup.GetStock() == old));  // the equal stock is not taken
    CHECK_FALSE(setup.AnyOperationDirty());
    auto bigger = makeRectStock(Point(0, 0, 0), Point(30, 20, 20));
    CHECK(setup.SetStock(bigger));
    CHECK((setup.GetStock() == bigger));
    CHECK(allDirty());
    clean();
    CHECK_FALSE(setup.SetStock(nullptr));
    CHECK((setup.GetStock() == bigger));
    CHECK_FALSE(setup.AnyOperationDirty());
  }
  SUBCASE("boundaries") {
    setup.SetBoundary({rectLoop(0, 0, 5, 5), rectLoop(6, 6, 9, 9)});
    CHECK(allDirty());
    CHECK(setup.GetBoundaries().size() == 2);
    clean();
    setup.SetBoundaries({rectLoop(0, 0, 5, 5)}, {rectLoop(1, 1, 2, 2), rectLoop(3, 3, 4, 4)});
    CHECK(setup.GetBoundaries().size() == 1);
    CHECK(setup.GetExclusions().size() == 2);
    CHECK(setup.GetExclusions()[1].GetLoop()[0] == Point(3, 3, 0));
    CHECK(allDirty());
    clean();
    // handing over the same loops again keeps the computed toolpaths
    setup.SetBoundaries({rectLoop(0, 0, 5, 5)}, {rectLoop(1, 1, 2, 2), rectLoop(3, 3, 4, 4)});
    CHECK_FALSE(setup.AnyOperationDirty());
    // Only one corner of the second exclusion differs, with y at 5 instead of 4. That is enough to
    // mark the operations, so the comparison goes down to the points and not just to the number of
    // loops.
    setup.SetBoundaries({rectLoop(0, 0, 5, 5)}, {rectLoop(1, 1, 2, 2), rectLoop(3, 3, 4, 5)});
    CHECK(allDirty());
    CHECK(setup.GetExclusions()[1].GetLoop()[2] == Point(4, 5, 0));
    setup.SetBoundary({rectLoop(7, 7, 8, 8)});  // appends, drops the exclusions
    CHECK(setup.GetBoundaries().size() == 2);
    CHECK(setup.GetExclusions().empty());
    clean();
    setup.ClearBoundaries();
    CHECK(setup.GetBoundaries().empty());
    CHECK(allDirty());
  }
  SUBCASE("tolerance and toolpaths") {
    // A value below the allowed minimum is raised to it rather than refused, and the new tolerance
    // is written into the operations.
    setup.SetTolerance(0.0001);
    CHECK(a->GetTolerance().ToMM() == doctest::Approx(GetMinimumTolerance()));
    CHECK(allDirty());
    clean();
    // Plants one move so that there is something to lose: clearing the toolpaths has to empty the
    // list and mark the operations for a new calculation.
    a->moves.push_back(std::make_shared<CRetractMove>());
    setup.ClearToolpaths();
    CHECK(a->moves.empty());
    CHECK(allDirty());
  }
}

TEST_CASE("machining box from stock, margin and maximum depth in the setup frame") {
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  setup.SetMaxDepth(12.7);
  setup.SetMachineMargin(5);
  // The margin widens the box in x and y only: 0 - 5 = -5, 100 + 5 = 105 and 50 + 5 = 55. In z the
  // top stays at the stock top and the bottom is the top less the maximum depth, 20 - 12.7 = 7.3.
  Box3 box = setup.GetMachiningBox();
  CHECK(box.min.x == doctest::Approx(-5));
  CHECK(box.min.y == doctest::Approx(-5));
  CHECK(box.min.z == doctest::Approx(7.3));
  CHECK(box.max.x == doctest::Approx(105));
  CHECK(box.max.y == doctest::Approx(55));
  CHECK(box.max.z == doctest::Approx(20));

  // Program zero on the stock top: the box is seen from that origin.
  setup.SetFrame(makeTranslationSetup(Point(0, 0, 20)));
  box = setup.GetMachiningBox();
  // Subtracting the origin's z of 20 takes the bottom from 7.3 to -12.7 and the top from 20 to 0.
  // The thickness of the box does not change.
  CHECK(box.min.z == doctest::Approx(-12.7));
  CHECK(box.max.z == doctest::Approx(0));

  // The calculation hands the operation that box and the frame origin.
  auto op = toolOp();
  setup.AddOperation(op);
  int status = -1;
  CHECK(setup.Calculate(std::make_shared<SetupTestGeometry>(), std::make_shared<tv::progress>(), status));
  CHECK(status == kSetupStatusDone);
  CHECK(op->lastBox.min.x == doctest::Approx(-5));
  CHECK(op->lastBox.max.y == doctest::Approx(55));
  CHECK(op->lastBox.min.z == doctest::Approx(-12.7));
  CHECK(op->lastOrigin == Point(0, 0, 20));
}

TEST_CASE("arc points and clipping loops to a region") {
  CPolyline arc;
  // With radius 0 every point of the arc would fall on the centre, so a single point is added
  // instead of 26 equal ones.
  appendArcPoints(Point(1, 2, 3), 0, 0, 90, 25, arc);
  CHECK(arc.Size() == 1);
  CHECK(arc[0] == Point(1, 2, 3));
  arc.Clear();
  appendArcPoints(Point(0, 0, 3), 2, 180, 270, 25, arc);
  // 25 segments need 26 points, both ends included. From 180 to 270 degrees the step is 3.6
  // degrees, starting at (-2, 0) and ending at (0, -2), with z taken from the centre.
  REQUIRE(arc.Size() == 26);
  CHECK(arc[0].x == doctest::Approx(-2));
  // Sine and cosine leave tiny remainders here instead of an exact 0. doctest adds a scale of 1 to
  // its relative margin, so against 0 the epsilon works as an absolute limit.
  CHECK(arc[0].y == doctest::Approx(0).epsilon(1e-12));
  CHECK(arc[25].x == doctest::Approx(0).epsilon(1e-12));
  CHECK(arc[25].y == doctest::Approx(-2));
  for (int i = 0; i < arc.Size(); ++i) {
    CHECK(std::hypot(arc[i].x, arc[i].y) == doctest::Approx(2));
    CHECK(arc[i].z == 3);
  }

  const clipper_poly2 allowed(rectLoop(0, 0, 100, 50));
  std::vector<CPolylinef> loops = {CPolylinef(rectLoop(80, 10, 120, 20)),  // half outside
                                   CPolylinef(rectLoop(10, 10, 30, 30)),   // in, around the hole
                                   CPolylinef(Pointf(1, 1, 0), Pointf(2, 2, 0))};  // too short
  const clipper_poly2 removed(rectLoop(15, 15, 20, 20));
  // The loops are replaced in place by what is left of them, so a caller that still needs the
  // originals has to copy them first.
  clipLoopsToRegion(loops, allowed, removed);
  REQUIRE(loops.size() == 2);  // holes are not kept, the short loop is dropped
  CHECK(boundsOf(loops[0]).max.x == doctest::Approx(100));
  // The first loop is cut at x = 100, which leaves 20 x 10 = 200. The second keeps its full 20 x
  // 20 = 400 although the removed square of 25 lies inside it, because only outer loops are
  // returned.
  CHECK(loopArea(loops[0]) == doctest::Approx(200));
  CHECK(loopArea(loops[1]) == doctest::Approx(400));
}

TEST_CASE("setup calculation status and shared inputs") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  int status = -1;

  // An empty list has a status of its own and ends before the geometry is asked to build anything.
  SUBCASE("no operations") {
    CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusNoOperations);
    CHECK(geometry->buildCount == 0);
  }
  SUBCASE("nothing dirty: nothing computed, moves kept") {
    auto op = toolOp();
    op->moves.push_back(std::make_shared<CRetractMove>());
    op->ClearDirty();
    auto disabled = toolOp();
    // Unlike `op`, this one never has its dirty flag cleared, so it is the enabled flag that keeps
    // it out of the calculation.
    disabled->enabled = false;
    setup.AddOperation(op);
    setup.AddOperation(disabled);
    auto progress = std::make_shared<tv::progress>();
    CHECK(setup.Calculate(geometry, progress, status));
    // With nothing to compute the call returns true but the status is not Done. A caller that
    // looks at only one of the two will misread this case. The progress is still brought to its
    // end.
    CHECK(status == kSetupStatusNotCompleted);
    CHECK(op->moves.size() == 1);
    CHECK(op->calculateCount == 0);
    CHECK(disabled->calculateCount == 0);
    CHECK(geometry->buildCount == 0);
    CHECK(progress->GetFraction() == 1.0);
  }
  SUBCASE("tolerances: the finest, held between 0.0025 and 0.25") {
    struct Case {
      std::vector<double> tolerances;
      double expected;
    };
    // The finest tolerance is picked first and then held to the range: 0.001 is raised to 0.0025,
    // 0.5 is lowered to 0.25, and 0.02, the smaller of the last pair, is already inside.
    const Case cases[] = {{{0.001, 0.01}, 0.0025}, {{0.5}, 0.25}, {{0.05, 0.02}, 0.02}};
    for (const Case& c : cases) {
      cam_setup s(L"s");
      for (double t : c.tolerances) s.AddOperation(toolOp(6.0, t));
      auto g = std::make_shared<SetupTestGeometry>();
      CHECK(s.Calculate(g, std::make_shared<tv::progress>(), status));
      CHECK(g->lastTolerance == doctest::Approx(c.expected));
    }
  }
  SUBCASE("smallest tool sets the step, largest the reach, compared as lengths") {
    auto inch = std::make_shared<TestOperation>();
    inch->tool = makeEndMill(1, 0.25, 1, 0.125, 2, 2);  // 6.35 mm, a thinner shaft
    auto mm = toolOp(3.0, 0.01);
    setup.AddOperation(inch);
    setup.AddOperation(mm);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    // Compared as bare numbers 0.25 would be the smaller tool, but as lengths it is 6.35 mm
    // against 3 mm. So the inch tool gives the reach here and the 3 mm tool gives the step below.
    CHECK(geometry->lastToolSize == doctest::Approx(6.35));
    const double step = mm->tool->MakeCutter(1, 0).StepoverForScallop(0.01);
    // The smallest size asked of the geometry is a third of the stepover at which the 3 mm cutter
    // leaves a scallop of 0.01.
    CHECK(geometry->lastMinSize == doctest::Approx(step / 3));
    // Each tool's own cutter goes with them.
    CHECK(geometry->lastCutters ==
          std::vector<drop_cutter>{inch->tool->MakeCutter(1, 0), mm->tool->MakeCutter(1, 0)});
    CHECK(inch->calculateCount == 1);
    CHECK(mm->calculateCount == 1);
    // The shared net and drop-cutter geometry reach every 3-D operation.
    CHECK((inch->lastNet != nullptr));
    // Comparing pointers shows that both operations got the same objects, so what one does to the
    // net is visible to the next.
    CHECK((inch->lastNet == mm->lastNet));
    CHECK((inch->lastTarget == mm->lastTarget));
  }
  SUBCASE("a toolless dirty operation is computed without sizing the inputs") {
    auto sized = toolOp(6.0, 0.1);
    auto toolless = std::make_shared<TestOperation>();
    toolless->tool = nullptr;
    toolless->tolerance = Dimension(1, 0.001);
    setup.AddOperation(sized);
    setup.AddOperation(toolless);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    // The toolless operation has the finer tolerance, 0.001, which would have given 0.0025 after
    // the limits. Getting 0.1 shows that it was left out of the sizing, while Calculate was still
    // called on it.
    CHECK(geometry->lastTolerance == doctest::Approx(0.1));
    CHECK(toolless->calculateCount == 1);
  }
  SUBCASE("2-D operations get the box and the origin") {
    auto op2d = std::make_shared<TestOperation2D>();
    op2d->tool = makeEndMillMM(1, 6, 20, 6, 50, 2);
    setup.AddOperation(op2d);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    CHECK(op2d->calculateCount == 1);
    CHECK_FALSE(op2d->IsDirty());
  }
  SUBCASE("the geometry is moved into the frame") {
    setup.SetFrame(makeTranslationSetup(Point(10, 10, 20)));
    setup.AddOperation(toolOp());
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    // The corner is read from the object the test passed in, so the move into the frame shows on
    // the caller's geometry. The origin (10, 10, 20) has been subtracted from it.
    CHECK(geometry->corners[0] == Point(0, 0, -5));
  }
  SUBCASE("failures") {
    // Three operations make it possible to see what happens before, at and after the one that
    // fails.
    auto first = toolOp(), second = toolOp(), third = toolOp();
    setup.AddOperation(first);
    setup.AddOperation(second);
    setup.AddOperation(third);
    SUBCASE("no drop-cutter geometry") {
      geometry->buildNothing = true;
      CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
      CHECK(status == kSetupStatusNotCompleted);
      CHECK(first->calculateCount == 0);
      CHECK(first->IsDirty());
    }
    SUBCASE("no geometry at all") {
      // Null geometry is a failure here because these operations cut on the model; a job of 2-D
      // operations alone accepts it.
      CHECK_FALSE(setup.Calculate(nullptr, std::make_shared<tv::progress>(), status));
      CHECK(status == kSetupStatusNotCompleted);
    }
    SUBCASE("memory runs out building the geometry") {
      geometry->throwBadAlloc = true;
      // std::bad_alloc does not leave Calculate but is turned into a status, so callers learn of
      // it without a try block.
      CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
      CHECK(status == kSetupStatusOutOfMemory);
      CHECK(first->calculateCount == 0);
    }
    SUBCASE("an operation fails") {
      second->failCalculate = true;
      CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
      CHECK(status == kSetupStatusNotCompleted);
      // Finished work is kept when a later operation fails. The failed one and those behind it
      // stay dirty, so a new run has only these to compute.
      CHECK_FALSE(first->IsDirty());
      CHECK(second->IsDirty());
      CHECK(third->calculateCount == 0);
      CHECK(third->IsDirty());
    }
    SUBCASE("memory runs out in an operation") {
      struct ThrowingOp : TestOperation {
        bool Calculate(std::shared_ptr<cam::DropCutterTarget>, std::shared_ptr<tv::cl_net>, Box3,
                       MachineRegion*, Point, std::shared_ptr<tv::progress>) override {
          // The base Calculate is never reached, so the operation marks itself dirty before it
          // throws.
          SetDirty();
          throw std::bad_alloc();
        }
      };
      auto thrower = toolOp<ThrowingOp>();
      setup.RemoveOperation(second);
      setup.AddOperation(thrower);
      // After the removal and the append the order is first, third, thrower. Moving index 2 to gap
      // 1 puts the thrower in the middle, with one operation to finish before it and one that must
      // not start.
      REQUIRE(setup.MoveOperation(2, 1));  // first, thrower, third
      CHECK_FALSE(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
      CHECK(status == kSetupStatusOutOfMemory);
      CHECK_FALSE(first->IsDirty());
      CHECK(thrower->IsDirty());
      CHECK(third->calculateCount == 0);
      CHECK(third->IsDirty());
    }
    SUBCASE("other exceptions reach the caller") {
      second->throwOnCalculate = true;
      CHECK_THROWS_AS(setup.Calculate(geometry, std::make_shared<tv::progress>(), status),
                      tv::Exception);
      // Status is already written when the exception leaves. It began at -1, so a caller that
      // catches the exception can still rely on the value.
      CHECK(status == kSetupStatusNotCompleted);
      CHECK(third->IsDirty());
    }
  }
}

TEST_CASE("a setup builds the drop-cutter set only when an operation cuts on the model") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  int status = -1;
  auto face = std::make_shared<tvOpFace>();
  face->SetTool(makeEndMillMM(1, 6, 20, 6, 50, 2));
  auto drill = std::make_shared<tvOpDrilling>();
  drill->SetTool(makeEndMillMM(2, 3, 20, 3, 50, 2));
  drill->AddLocation(50, 25, 10);

  SUBCASE("facing and drilling: no set, and every operation computed") {
    setup.AddOperation(face);
    setup.AddOperation(drill);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    // Facing and drilling work without the drop-cutter set, so its cost is not paid when no
    // operation in the list needs it.
    CHECK(geometry->buildCount == 0);
    CHECK_FALSE(face->IsDirty());
    CHECK_FALSE(face->GetMoves().empty());
    CHECK_FALSE(drill->IsDirty());
  }
  SUBCASE("a 2-D job needs no model at all") {
    setup.AddOperation(face);
    // With only a facing operation the geometry pointer is not needed, so null must be accepted
    // here and not taken for a failure.
    CHECK(setup.Calculate(nullptr, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    CHECK_FALSE(face->GetMoves().empty());
  }
  SUBCASE("with an operation on the model beside them the set is built and handed to it") {
    auto onModel = toolOp();
    setup.AddOperation(face);
    setup.AddOperation(onModel);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    // One operation on the model is enough to have the set built, and it is built once for the
    // whole run.
    CHECK(geometry->buildCount == 1);
    CHECK((onModel->lastTarget != nullptr));
  }
}

TEST_CASE("setup calculation region: whole stock or around the part") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  geometry->outline = {rectLoop2d(20, 10, 60, 30)};
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  setup.SetMaxDepth(12.7);
  auto op = toolOp<RegionOperation>();
  setup.AddOperation(op);
  int status = -1;

  SUBCASE("whole stock, margin 0: the stock rectangle; exclusions are not used") {
    setup.SetBoundaries({}, {rectLoop(40, 20, 45, 25)});
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    REQUIRE(op->seenRegion.GetBoundaries().size() == 1);
    CHECK(op->seenRegion.GetExclusions().empty());
    const CPolylinef& loop = op->seenRegion.GetBoundaries()[0];
    CHECK(loopArea(loop) == doctest::Approx(5000));
    CHECK(geometry->outlineCount == 0);
    // The point lies inside the exclusion from (40, 20) to (45, 25) and still belongs to the
    // region, because exclusions play no part while the whole stock is machined.
    CHECK(op->seenRegion.Contains(Point(42, 22, 0)));
  }
  SUBCASE("whole stock, margin 2: rounded corners 2 mm outside the stock") {
    setup.SetMachineMargin(2);
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    REQUIRE(op->seenRegion.GetBoundaries().size() == 1);
    const CPolylinef& loop = op->seenRegion.GetBoundaries()[0];
    const Box3 b = boundsOf(loop);
    CHECK(b.min.x == doctest::Approx(-2));
    CHECK(b.max.y == doctest::Approx(52));
    // The grown rectangle is 104 x 54 = 5616. Each corner loses a 2 x 2 square less a quarter
    // circle of radius 2, which is 4 - pi, so four corners take off about 3.43. The wider epsilon
    // allows for arcs made of straight segments.
    const double area = 104 * 54 - (4 - M_PI) * 4;
    CHECK(loopArea(loop) == doctest::Approx(area).epsilon(1e-3));
  }
  SUBCASE("a boundary partly outside the stock is cut back to it") {
    CPolyline boundary = rectLoop(80, 10, 130, 40);
    setup.SetBoundaries({boundary}, {});
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    REQUIRE(op->seenRegion.GetBoundaries().size() == 1);
    // Only x from 80 to 100 lies on the stock, so 20 x 30 = 600 of the boundary remains.
    CHECK(loopArea(op->seenRegion.GetBoundaries()[0]) == doctest::Approx(600));
    CHECK_FALSE(op->seenRegion.Contains(Point(110, 20, 0)));
  }
  SUBCASE("boundary loops are moved by the frame origin") {
    setup.SetFrame(makeTranslationSetup(Point(0, 0, 20)));
    setup.SetBoundaries({rectLoop(10, 10, 20, 20)}, {});
    // The frame changes after the boundary was given, and the loop follows: x from 10 to 20 is
    // seen as 5 to 15 from the new origin.
    setup.SetFrame(makeTranslationSetup(Point(5, 0, 20)));
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    REQUIRE(op->seenRegion.GetBoundaries().size() == 1);
    const Box3 b = boundsOf(op->seenRegion.GetBoundaries()[0]);
    CHECK(b.min.x == doctest::Approx(5));
    CHECK(b.max.x == doctest::Approx(15));
  }
  SUBCASE("around the part: the outline grown by the margin, minus the exclusions") {
    setup.SetMachineEntireStock(false);
    setup.SetMachineMargin(2);
    setup.SetBoundaries({}, {rectLoop(40, 0, 45, 50)});
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(geometry->outlineCount == 1);
    // The outline is asked for at the deepest level the setup may cut, the stock top less the
    // maximum depth, which is 7.3.
    CHECK(geometry->lastOutlineZ == doctest::Approx(20 - 12.7));
    const MachineRegion& r = op->seenRegion;
    // The outline from (20, 10) to (60, 30) grows by 2 to (18, 8) to (62, 32), so x = 19 is inside
    // and x = 17 is not. The exclusion strip from x = 40 to 45 crosses the part and splits it,
    // which leaves x = 50 allowed on the far side.
    CHECK(r.Contains(Point(19, 20, 0)));        // inside the margin
    CHECK_FALSE(r.Contains(Point(17, 20, 0)));  // outside it
    CHECK_FALSE(r.Contains(Point(42, 20, 0)));  // excluded
    CHECK(r.Contains(Point(50, 20, 0)));
    CHECK_FALSE(r.GetExclusions().empty());
  }
  SUBCASE("2-D operations only: the whole stock even when the part is asked for") {
    setup.SetMachineEntireStock(false);
    // The flag, not the class, decides whether an operation counts as cutting on the model. The
    // point (90, 40) checked below is far from the part's outline but on the stock.
    op->usesModel = false;
    CHECK(setup.Calculate(geometry, std::make_shared<tv::progress>(), status));
    CHECK(geometry->outlineCount == 0);
    CHECK(op->seenRegion.Contains(Point(90, 40, 0)));
  }
}

TEST_CASE("setup calculation: progress and a cancel while an operation runs") {
  auto geometry = std::make_shared<SetupTestGeometry>();
  cam_setup setup(L"Top Setup");
  setup.SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  // The cancel comes while the first operation runs: it cancels the root
  // itself as it starts, noting how far the setup's bar stood.
  struct SignallingOp : TestOperation {
    // The operation needs its own hold on the root, because the progress it is handed may be a
    // node further down. It must be set before the setup calculates, since Calculate dereferences
    // it without a check.
    std::shared_ptr<tv::progress> root;
    bool started = false;
    double rootAt = -1;
    bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                   Box3 box, MachineRegion* region, Point origin,
                   std::shared_ptr<tv::progress> progress) override {
      started = true;
      rootAt = root->GetFraction();
      root->Cancel();
      return TestOperation::Calculate(target, net, box, region, origin, progress);
    }
  };
  auto waiting = toolOp<SignallingOp>();
  waiting->waitForCancel = true;
  auto later = toolOp();
  setup.AddOperation(waiting);
  setup.AddOperation(later);

  auto root = std::make_shared<tv::progress>();
  waiting->root = root;
  int status = -1;
  const bool result = setup.Calculate(geometry, root, status);
  REQUIRE(waiting->started);
  // The bar has already moved when the first operation starts and is not yet full, so work done
  // before the operations has a share of it.
  CHECK(waiting->rootAt > 0.0);
  CHECK(waiting->rootAt < 1.0);
  CHECK_FALSE(result);
  CHECK(status == kSetupStatusNotCompleted);
  CHECK(waiting->IsDirty());
  CHECK(later->IsDirty());
  // The cancel also ends the list: the second operation is not started and stays dirty, just like
  // the one that was interrupted.
  CHECK(later->calculateCount == 0);
}

TEST_CASE("the priority guard lowers only its own thread") {
  // On Linux the nice value belongs to a thread, and getpriority accepts a thread id for
  // PRIO_PROCESS. That is what allows two threads of one process to be compared.
  const auto niceOf = [](long tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); };
  const long mainTid = syscall(SYS_gettid);
  const int mainBefore = niceOf(mainTid);
  int before = 0, during = 0, mainDuring = 0;
  bool lowered = false;
  // The guard runs on a thread of its own because an unprivileged thread usually cannot raise its
  // priority again. Any lowering ends with this thread instead of staying on the one that runs the
  // other tests.
  std::thread t([&] {
    const long tid = syscall(SYS_gettid);
    before = niceOf(tid);
    ProcessPriorityGuard guard;
    lowered = guard.IsLowered();
    during = niceOf(tid);
    // Read while the guard is still alive, since it lasts to the end of the lambda; a reading
    // after the join would say nothing about its effect on the main thread.
    mainDuring = niceOf(mainTid);
  });
  // The results are plain variables captured by reference, so they may be read only after the
  // join.
  t.join();
  CHECK(mainDuring == mainBefore);
  if (before < 19) {
    CHECK(lowered);
    // The guard adds 5 but stops at 19, the weakest priority Linux has: 0 becomes 5 and 16 becomes
    // 19. A thread already at 19 cannot go lower, and the guard then reports that it did nothing.
    CHECK(during == std::min(before + 5, 19));
  } else {
    CHECK_FALSE(lowered);
  }
}
