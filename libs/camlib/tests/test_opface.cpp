/*
 * Checks that tvOpFace covers the top of a machining box with rows one stepover apart and repeats
 * them at equal depth steps. makeFace sets up the operation, Calculate takes a box already in the
 * setup's frame, and the tests look at GetPaths for the flat pattern and at the split moves for
 * the depths. Refused values throw, while a lacking tool or a cancel makes Calculate return false;
 * in these cases the operation keeps no moves and stays dirty. The remaining tests cover progress
 * reports, JSON including an older layout, defaults and automatic feeds.
 */
#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "OpPasses.h"
#include "RecordingOutput.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Material.h"
#include "camlib/OpFace.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using oppasses::box;

namespace {

// Lengths are in millimetres, and maxDepth is measured down from the top of the box. The stepover
// of 3 is half the tool's 6 mm diameter, so neighbouring rows overlap.
std::shared_ptr<tvOpFace> makeFace(double stepdown, double maxDepth) {
  auto op = std::make_shared<tvOpFace>();
  op->SetTool(makeEndMillMM(3, 6, 20, 6, 50, 2));
  op->SetStepoverMM(3.0);
  op->SetStepdownMM(stepdown);
  op->SetMaxDepth(maxDepth);
  return op;
}

// Heights of the passes of each facing path, path by path.
std::vector<std::vector<double>> heightsPerPath(const tvOpFace& op) {
  const auto passes = oppasses::split(op.GetMoves());
  oppasses::checkConsistent(passes);
  int paths = 0;
  // A path of fewer than two points has no length to cut and is left out of the count; counting it
  // would make the passes per path wrong.
  for (const CPolyline& p : op.GetPaths()) paths += p.Size() >= 2;
  REQUIRE(paths > 0);
  // The passes come path by path, the same number for each, so the list can be cut into equal
  // groups. The check above keeps this from dividing by zero.
  REQUIRE(passes.size() % paths == 0);
  const size_t perPath = passes.size() / paths;
  std::vector<std::vector<double>> out;
  for (size_t i = 0; i < passes.size(); i += perPath) {
    std::vector<double> z;
    for (size_t j = i; j < i + perPath; ++j) z.push_back(passes[j].plungeZ);
    out.push_back(z);
  }
  return out;
}

}  // namespace

TEST_CASE("facing cuts every path at equal depth steps down to the maximum depth") {
  struct Case {
    double boxBottom, stepdown, maxDepth;
    std::vector<double> heights;
  };
  // A depth of 2 at 0.75 needs 2 / 0.75 = 2.67, rounded up to 3 steps of 0.666667. A maximum depth
  // of 10 in a box 4 mm deep is cut back to 4, and a depth of 0 still gives one pass at the top.
  const Case cases[] = {
      {-5, 1.0, 2.0, {-1.0, -2.0}},
      {-5, 0.75, 2.0, {-0.666667, -1.333333, -2.0}},  // equal steps, not 0.75
      {-4, 1.0, 10.0, {-1.0, -2.0, -3.0, -4.0}},      // down to the box bottom only
      {-5, 1.0, 0.0, {0.0}},                          // one pass at the top
  };
  for (const Case& c : cases) {
    CAPTURE(c.stepdown);
    CAPTURE(c.maxDepth);
    auto op = makeFace(c.stepdown, c.maxDepth);
    REQUIRE(op->Calculate(box(0, 0, c.boxBottom, 40, 20, 0), Point(0, 0, 0), nullptr));
    CHECK_FALSE(op->IsDirty());
    for (const auto& z : heightsPerPath(*op)) {
      REQUIRE(z.size() == c.heights.size());
      for (size_t i = 0; i < z.size(); ++i) CHECK(z[i] == doctest::Approx(c.heights[i]).epsilon(1e-6));
    }
  }
}

TEST_CASE("facing paths clear the machining box at the stepover") {
  auto op = makeFace(1.0, 1.0);
  // The setup origin does not move the box: it arrives in the setup's frame.
  REQUIRE(op->Calculate(box(10, 5, -3, 70, 45, 2), Point(100, 50, -20), nullptr));
  REQUIRE_FALSE(op->GetPaths().empty());
  // Collects the distinct y values of moves along X. The links between rows change y and are
  // skipped, so the set holds the rows in ascending order.
  std::set<double> rows;
  for (const CPolyline& path : op->GetPaths()) {
    for (const Point& p : path.m_points) {
      // The paths are a flat pattern at z 0 although the box runs from -3 to 2; the heights come
      // in with the moves.
      CHECK(p.z == 0);
      CHECK(p.x >= 10 - 1e-6);
      CHECK(p.x <= 70 + 1e-6);
      CHECK(p.y >= 5 - 1e-6);
      CHECK(p.y <= 45 + 1e-6);
    }
    for (int i = 1; i < path.Size(); ++i)
      if (path[i].y == path[i - 1].y && path[i].x != path[i - 1].x) rows.insert(path[i].y);
  }
  // Passes along X, no farther apart than the stepover, across the whole box.
  REQUIRE(rows.size() >= 2);
  // The outermost rows may lie up to one stepover from the box edges, and the loop then checks the
  // gaps between neighbours. The 1e-6 absorbs rounding.
  CHECK(*rows.begin() - 5 <= 3.0 + 1e-6);
  CHECK(45 - *rows.rbegin() <= 3.0 + 1e-6);
  for (auto it = std::next(rows.begin()); it != rows.end(); ++it)
    CHECK(*it - *std::prev(it) <= 3.0 + 1e-6);
  // Each pass is at the top of the box minus one stepdown.
  for (const auto& pass : oppasses::split(op->GetMoves())) CHECK(pass.plungeZ == doctest::Approx(1.0));
}

TEST_CASE("facing refuses steps and depths that cannot be cut") {
  struct Case {
    const char* name;
    double stepover, stepdown, maxDepth;
    // The word the message has to contain, so that a user learns which setting was refused.
    const char* value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The tiny stepdown is positive and so valid by itself, but 2 mm at 1e-9 would be two thousand
  // million passes. It has to be refused for its count, before the passes are built.
  const Case cases[] = {
      {"zero stepdown", 3, 0, 2, "stepdown"},      {"negative stepdown", 3, -1, 2, "stepdown"},
      {"NaN stepdown", 3, nan, 2, "stepdown"},     {"zero stepover", 0, 1, 2, "stepover"},
      {"negative stepover", -3, 1, 2, "stepover"}, {"negative depth", 3, 1, -1, "maximum depth"},
      {"NaN depth", 3, 1, nan, "maximum depth"},   {"tiny stepdown", 3, 1e-9, 2, "passes"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = makeFace(c.stepdown, 2.0);
    op->SetStepoverMM(c.stepover);
    // The bad depth goes in through the parameter block. The copy is taken after the stepover was
    // set, so writing it back keeps that value.
    FaceParams p = op->GetParameters();
    p.maxDepth = c.maxDepth;
    op->SetParameters(p);
    try {
      op->Calculate(box(0, 0, -5, 40, 20, 0), Point(0, 0, 0), nullptr);
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find(c.value) != std::string::npos);
    }
    CHECK(op->IsDirty());
    CHECK(op->GetMoveCount() == 0);
  }
}

TEST_CASE("facing without a tool or when cancelled leaves no moves and stays dirty") {
  auto op = makeFace(1.0, 2.0);
  FaceParams p = op->GetParameters();
  // A missing tool is reported by the return value, not by an exception as the refused numbers
  // are.
  p.tool.reset();
  op->SetParameters(p);
  CHECK_FALSE(op->Calculate(box(0, 0, -5, 40, 20, 0), Point(0, 0, 0), nullptr));
  CHECK(op->IsDirty());
  CHECK(op->GetMoveCount() == 0);

  auto cancelled = makeFace(1.0, 2.0);
  auto progress = std::make_shared<tv::progress>();
  // Cancelled before the start, so the calculation has to notice it even if it never gets to
  // report progress of its own.
  progress->Cancel();
  CHECK_FALSE(cancelled->Calculate(box(0, 0, -5, 40, 20, 0), Point(0, 0, 0), progress));
  CHECK(cancelled->IsDirty());
  CHECK(cancelled->GetMoveCount() == 0);
}

TEST_CASE("facing moves its bar through its passes and hears a cancel between them") {
  // Rows 0.01 mm apart over a 100 mm box, cut at 100 depths: each pass copies
  // the whole zig-zag. The bar is read as the calculation runs: it takes many
  // values on its way, where a bar that stood through the passes would show
  // only its ends; a cancel once the bar is past half way leaves nothing.
  const auto run = [](double cancelAt, std::set<double>& seen, bool& backwards, bool& sent) {
    auto op = makeFace(0.1, 10.0);
    op->SetStepoverMM(0.01);
    // Read at every touch of the calculation's nodes, and cancelled there.
    auto root = std::make_shared<tv::progress>();
    // A plain pointer for the listener to hold: a shared one stored inside the node it points to
    // would keep that node alive for good.
    tv::progress* node = root.get();
    double last = 0;
    std::mutex mutex;
    root->SetListener([&, node] {
      // Protects the last value, the set and the flags should touches arrive from more than one
      // thread.
      std::lock_guard<std::mutex> lock(mutex);
      const double f = node->GetFraction();
      if (f < last) backwards = true;
      last = f;
      if (f > 0 && f < 1) seen.insert(f);
      // The sent flag limits this to a single cancel, although later touches may also be past the
      // mark.
      if (!sent && f >= cancelAt && f < 1) {
        node->Cancel();
        sent = true;
      }
    });
    const bool result = op->Calculate(box(0, 0, -10, 100, 100, 0), Point(0, 0, 0), root);
    return std::make_pair(result, op);
  };
  {
    std::set<double> seen;
    bool backwards = false, sent = false;
    const auto [result, op] = run(2.0, seen, backwards, sent);
    CHECK(result);
    CHECK_FALSE(backwards);
    CHECK(seen.size() >= 8u);
    // 10 mm at 0.1 a step is 100 passes over one path, with four moves to a pass.
    CHECK(op->GetMoveCount() == 4 * 100);
  }
  {
    std::set<double> seen;
    bool backwards = false, sent = false;
    const auto [result, op] = run(0.5, seen, backwards, sent);
    // Without a cancel that was really sent, the checks below would say nothing about cancelling.
    REQUIRE(sent);
    CHECK_FALSE(result);
    CHECK(op->IsDirty());
    CHECK(op->GetMoveCount() == 0);
    // The flat pattern was complete before the passes were half done, yet it has to be dropped
    // along with the moves.
    CHECK(op->GetPaths().empty());
  }
}

TEST_CASE("facing keeps every parameter through JSON and recomputes the same moves") {
  auto op = makeFace(1.0, 5.0);
  op->SetStepoverMM(4.5);
  op->SetFeedrateMM(1234.5);
  op->SetPlungerateMM(321.25);
  op->SetRpm(14000);
  op->SetTolerance(Dimension(1, 0.05));
  op->SetEntryAngle(7.5);
  op->SetEnabled(false);
  op->SetDescription(L"Top face");
  // Copied after the setters above have run, so that SetParameters hands their values back
  // unchanged together with the extra distance.
  FaceParams p = op->GetParameters();
  p.extraDistance = 1.5;
  op->SetParameters(p);
  op->AddContour(CContourRef(oppasses::rectangle(0, 0, 10, 10, -2)));
  const Box3 b = box(0, 0, -8, 30, 20, 0);
  REQUIRE(op->Calculate(b, Point(0, 0, 0), nullptr));

  const json_value json = op->ToJSON();
  std::string type;
  // CreateFromJSON picks the class to build from this entry, so the word has to match the
  // registered type.
  REQUIRE(json.Find("type").GetString(type));
  CHECK(type == "face");
  auto back = std::dynamic_pointer_cast<tvOpFace>(CMachineOp::CreateFromJSON(json));
  REQUIRE(back);
  const FaceParams& q = back->GetParameters();
  // Compared exactly: the numbers have to pass through JSON without being rounded.
  CHECK(q.stepdown == 1.0);
  CHECK(q.stepover == 4.5);
  CHECK(q.maxDepth == 5.0);
  CHECK(q.feedrate == 1234.5);
  CHECK(q.plungerate == 321.25);
  CHECK(q.rpm == 14000);
  CHECK(q.tolerance == 0.05);
  CHECK(q.entryAngle == 7.5);
  CHECK(q.extraDistance == 1.5);
  CHECK_FALSE(back->IsEnabled());
  CHECK(back->GetDescription() == L"Top face");
  CHECK(back->GetUuid() == op->GetUuid());
  REQUIRE(q.tool);
  CHECK(q.tool->GetDiameterMM() == doctest::Approx(6));
  CHECK(q.tool->GetToolNumber() == 3);
  REQUIRE(back->GetContours().size() == 1u);
  // The rectangle's four corners and the repeated first point that closes it.
  CHECK(back->GetContours()[0].GetPath().Size() == 5);

  REQUIRE(back->Calculate(b, Point(0, 0, 0), nullptr));
  RecordingOutput first, second;
  // Both were disabled for the round trip and are enabled here, so that there is real output to
  // compare.
  op->SetEnabled(true);
  back->SetEnabled(true);
  REQUIRE(op->Output(&first, nullptr));
  REQUIRE(back->Output(&second, nullptr));
  CHECK(first.calls == second.calls);
  REQUIRE_FALSE(first.calls.empty());
  CHECK(first.calls.front() == "Comment Facing");
}

TEST_CASE("facing reads older objects and appends stored contours") {
  // An older file holds the stepover under "stepdown" and no "stepover".
  json_value old = json_value::MakeObject();
  old["type"].SetString("face");
  old["stepdown"] = json_value::MakeDouble(3.0);
  old["enabled"] = json_value::MakeDouble(0.0);
  json_value& contours = old["contours"];
  contours.SetArray();
  contours.Append(CContourRef(oppasses::rectangle(0, 0, 5, 5, 0)).ToJSON());
  contours.Append(CContourRef(oppasses::rectangle(0, 0, 6, 6, 0)).ToJSON());

  tvOpFace op;
  // Put in before reading: the two stored contours are added to it, which makes three. tvOpContour
  // replaces its contours instead.
  op.AddContour(CContourRef(oppasses::rectangle(0, 0, 4, 4, 0)));
  CHECK(op.FromJSON(old));
  CHECK(op.GetStepdown().ToMM() == 3.0);
  // Both steps come from the one stored 3.0, since the object has no stepover entry.
  CHECK(op.GetStepover().ToMM() == 3.0);
  CHECK(op.GetMaxDepth() == 2.0);  // not stored: the operation's own
  CHECK_FALSE(op.IsEnabled());     // a number read as a flag
  CHECK(op.GetContours().size() == 3u);
}

TEST_CASE("facing: defaults, registry, clone, setters and automatic feeds") {
  auto created = CMachineOp::CreateByType("face");
  auto op = std::dynamic_pointer_cast<tvOpFace>(created);
  REQUIRE(op);
  CHECK(op->GetDisplayName() == L"Face");
  CHECK(op->GetDefaultsKey() == "faceDefaults");
  CHECK(op->IsDirty());
  const FaceParams& p = op->GetParameters();
  CHECK(p.feedrate == 1000.0);
  CHECK(p.plungerate == 300.0);
  CHECK(p.rpm == 10000);
  CHECK(p.stepover == 3.0);
  CHECK(p.stepdown == 1.0);
  CHECK(p.maxDepth == 2.0);
  REQUIRE(p.tool);
  CHECK(p.tool->GetToolNumber() == 102);

  // Leaves the operation up to date, so that the checks below show which setters make it dirty
  // again.
  REQUIRE(op->Calculate(box(0, 0, -5, 20, 20, 0), Point(0, 0, 0), nullptr));
  op->SetFeedrateMM(500);  // rates do not mark dirty
  CHECK_FALSE(op->IsDirty());
  op->SetMaxDepth(2.0);  // unchanged
  CHECK_FALSE(op->IsDirty());
  op->SetMaxDepth(3.0);
  CHECK(op->IsDirty());

  auto clone = std::dynamic_pointer_cast<tvOpFace>(op->Clone());
  REQUIRE(clone);
  CHECK(clone->GetMoveCount() == 0);
  CHECK(clone->GetMaxDepth() == 3.0);
  // The clone keeps the identifier, so it stands for the same operation and not for a new one.
  CHECK(clone->GetUuid() == op->GetUuid());

  const CMachineDefinition machine = newMachineDefinition("");
  const CMaterial material = makeMaterial("Metal", "Aluminum", 0.0005, 400, 300, 0.25, 0.008, 3);
  auto tool = makeEndMillMM(4, 6, 20, 6, 50, 2);
  // The same calculation done directly gives the expected values. The operation has to take them
  // over without a change, except for the speed, which loses its fraction.
  const FeedsAndSpeedsResult r = calculateToolFeeds(machine, material, tool, false);
  REQUIRE(r.IsValid());
  REQUIRE(op->ApplyAutomaticFeeds(machine, material, tool));
  CHECK(op->GetTool() == tool);
  CHECK(op->GetFeedrate().ToMM() == r.feedrate);
  CHECK(op->GetPlungerate().ToMM() == r.plungerate);
  CHECK(op->GetRpm() == static_cast<int>(r.rpm));
  CHECK(op->GetStepover().ToMM() == r.stepover);
  CHECK(op->GetStepdown().ToMM() == r.stepdown);
  // A refused calculation changes nothing.
  auto broken = makeEndMillMM(5, 0, 20, 6, 50, 2);
  CHECK_FALSE(op->ApplyAutomaticFeeds(machine, material, broken));
  CHECK(op->GetTool() == tool);
}
