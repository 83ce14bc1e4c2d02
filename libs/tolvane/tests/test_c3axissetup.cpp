/*
 * Exercises a machining setup from creation through calculation to output, using test classes that
 * record the calls reaching them. calculateSetup gets the machinable form of the document geometry
 * when an operation needs it, computes the enabled operations that are dirty on a worker thread
 * and polls a progress bar, whose false answer cancels the run. outputSetup sends the stored moves
 * of the operations to an output object as an ordered series of calls, and the tests check that
 * order. The output tests compute their operations directly, so they need neither a document
 * geometry nor a worker.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/RecordingOutput.h"
#include "../../camlib/tests/SetupTestGeometry.h"
#include "../../camlib/tests/TestOperation.h"
#include "camlib/Geometry.h"
#include "camlib/MachineDefinition.h"
#include "camlib/MachineLimitedOutput.h"
#include "camlib/OpFace.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/CalcTimeOutput.h"
#include "tolvane/PostOutput.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

// A document geometry whose machinable form is a SetupTestGeometry made from
// the template below.
class SetupDocGeometry : public CGeometry {
public:
  // Public so that a test can set its failure switches before the calculation starts.
  SetupTestGeometry cam;
  // Counts requests for the machinable form, which is how the tests tell whether it was made and
  // that it was made once.
  int camCount = 0;

  bool Is2D() const override { return false; }
  void Transform(const RigidTransform&, bool) override {}
  std::shared_ptr<CGeometry> Clone() const override { return std::make_shared<SetupDocGeometry>(*this); }
  bool IsPolygonal() const override { return true; }
  Box3 GetBoundingBox(bool) const override { return cam.GetBoundingBox(false); }
  Box3 GetTransformedBoundingBox(RigidTransform, bool) const override { return GetBoundingBox(false); }
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double, double, double,
                                                   std::shared_ptr<tv::progress>) override {
    return nullptr;
  }
  std::shared_ptr<CAMGeometry> GetCAMGeometry() override {
    ++camCount;
    return cam.Clone();
  }
  bool IsEmpty() const override { return false; }
  json_value ToJson(double) const override { return json_value::MakeObject(); }
  bool GetExtents(Point&, Point&) override { return false; }
  bool Translate(const Point&) override { return false; }
  bool RotateX(const Point&, double) override { return false; }
  bool RotateY(const Point&, double) override { return false; }
  bool RotateZ(const Point&, double) override { return false; }
  bool Scale(double, double, double) override { return false; }
};

// Records what the calculation shows; answers false from the given update on.
class RecordingBar : public tvProgressBar {
public:
  int cancelAtUpdate = -1;  // index of the first update that answers false
  int rangeMin = -1, rangeMax = -1, shows = 0;
  std::wstring rangeMessage;
  std::vector<int> updates;
  std::vector<std::wstring> messages;

  void SetRange(int min, int max, const std::wstring& message) override {
    rangeMin = min;
    rangeMax = max;
    rangeMessage = message;
  }
  void Show() override { ++shows; }
  bool Update(int position) override {
    // Recorded before the answer is worked out, so the size already includes this call. With
    // cancelAtUpdate = 1 the first update compares 1 <= 1 and goes on, the second compares 2 <= 1
    // and cancels; 0 cancels at once, and a negative value never does.
    updates.push_back(position);
    return cancelAtUpdate < 0 || static_cast<int>(updates.size()) <= cancelAtUpdate;
  }
  void SetMessage(const std::wstring& message) override { messages.push_back(message); }
};

// Also records the header calls and tool changes.
class HeaderRecordingOutput : public RecordingOutput {
public:
  bool SetTool(std::shared_ptr<CTool> tool) override {
    // Diameter and speed go into the text; the pointer is kept as well, so a test can tell a copy
    // from the operation's own tool.
    calls.push_back(tool ? "SetTool " + Num(tool->GetDiameterMM()) + " rpm " + std::to_string(tool->GetRpm())
                         : "SetTool none");
    lastTool = tool;
    return true;
  }
  void SetBounds(const Point& min, const Point& max) override {
    calls.push_back("SetBounds " + Pt(min) + " " + Pt(max));
  }
  bool SetStock(RigidTransform frame, std::shared_ptr<CStock>) override {
    calls.push_back("SetStock " + Pt(frame.translation));
    return true;
  }
  bool Begin() override {
    calls.push_back("Begin");
    return true;
  }
  std::shared_ptr<CTool> lastTool;
};

std::shared_ptr<TestOperation> toolOp(double diameterMM, int rpm) {
  auto op = std::make_shared<TestOperation>();
  op->tool = makeEndMillMM(1, diameterMM, 20, diameterMM, 50, 2);
  // The speed is set on the operation, not on the tool, so the output step has to bring the two
  // together.
  op->rpm = rpm;
  return op;
}

// A computed operation: its moves are the box outline.
std::shared_ptr<TestOperation> computedOp(double diameterMM, int rpm) {
  // Calculated directly with a fixed box instead of through calculateSetup. The outline is 2 x (10
  // + 5) = 30 mm long at z 19, one below the box top; the counts and times in the output tests
  // rest on these numbers.
  auto op = toolOp(diameterMM, rpm);
  Box3 box(Point(0, 0, 10), Point(10, 5, 20));
  REQUIRE(op->Calculate(nullptr, nullptr, box, nullptr, Point(0, 0, 0), std::make_shared<tv::progress>()));
  return op;
}

// rfind with position 0 can match at the start only, so it serves as a prefix test. Of the
// comments, those beginning with Test are dropped; the indexing comment stays.
std::vector<std::string> withoutMoves(const std::vector<std::string>& calls) {
  std::vector<std::string> kept;
  for (const std::string& c : calls)
    if (c.rfind("LinearTo", 0) != 0 && c.rfind("XYRapid", 0) != 0 && c.rfind("Plunge", 0) != 0 &&
        c.rfind("Comment Test", 0) != 0 && c != "Retract")
      kept.push_back(c);
  return kept;
}

}  // namespace

TEST_CASE("makeSetup creates a three-axis setup with the defaults") {
  auto setup = makeSetup(L"Bottom Setup");
  REQUIRE((setup != nullptr));
  auto* threeAxis = dynamic_cast<C3AxisSetup*>(setup.get());
  REQUIRE(threeAxis != nullptr);
  CHECK(threeAxis->GetTag() == 1);
  CHECK(setup->GetDescription() == L"Bottom Setup");
  CHECK(setup->GetOperationCount() == 0u);
  CHECK(setup->GetMachineEntireStock());
}

TEST_CASE("setup output: order of header, tools, rates and moves") {
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, -20), Point(100, 50, 0)));
  // The first operation in the list is disabled, and its rates differ from the others, so the
  // expected calls show where its values still appear.
  auto disabled = computedOp(3, 9000);
  disabled->enabled = false;
  disabled->feedrate = Dimension(1, 500);
  disabled->plungerate = Dimension(1, 100);
  auto first = computedOp(6, 12000);
  first->feedrate = Dimension(0, 40);  // inches: sent as 1016 mm
  first->plungerate = Dimension(1, 250);
  auto second = computedOp(3, 16000);
  setup->AddOperation(disabled);
  setup->AddOperation(first);
  setup->AddOperation(second);
  HeaderRecordingOutput out;
  out.wantsHeader = true;

  SUBCASE("a post-processor style output gets the header") {
    // The two flags ask for the header and for fourth-axis indexing.
    CHECK(outputSetup(setup, &out, 25.0, true, false, std::make_shared<tv::progress>()));
    // Compared as a whole, so an extra, missing or moved call fails. The rates 1000 and 300 come
    // with the test operation, as second sets none of its own.
    const std::vector<std::string> expected = {
        "SetRetractHeight 25",
        "SetFeedrate 500",  // the first operation's rates, though it is disabled
        "SetPlungeRate 100",
        "SetBounds (0,0,-20) (100,50,0)",
        "SetStock (0,0,0)",
        "Begin",
        "SetTool 6 rpm 12000",
        "SetFeedrate 1016",
        "SetPlungeRate 250",
        "SetTool 3 rpm 16000",
        "SetFeedrate 1000",
        "SetPlungeRate 300",
        "SetSpindleSpeed 0",
    };
    CHECK(withoutMoves(out.calls) == expected);
    // The retract comes right after the first tool, before that operation's rates.
    const auto tool = std::find(out.calls.begin(), out.calls.end(), "SetTool 6 rpm 12000");
    REQUIRE(tool != out.calls.end());
    CHECK(*(tool + 1) == "Retract");
    // Each operation's moves follow its rates: the first plunge after 1016.
    const auto rate = std::find(out.calls.begin(), out.calls.end(), "SetFeedrate 1016");
    const auto plunge = std::find_if(out.calls.begin(), out.calls.end(),
                                     [](const std::string& c) { return c.rfind("Plunge ", 0) == 0; });
    CHECK(rate < plunge);
    // One plunge for each enabled operation; a third would mean that the disabled one was output.
    CHECK(std::count(out.calls.begin(), out.calls.end(), "Plunge 19") == 2);
    // The tool passed on is a copy carrying the operation's speed.
    REQUIRE((out.lastTool != nullptr));
    // The copy keeps output from changing the operation's tool, whose own speed has to stay as it
    // was.
    CHECK((out.lastTool != second->tool));
    CHECK(second->tool->GetRpm() != 16000);
  }
  SUBCASE("no header when the output does not want one or it is not asked for") {
    // One pass asks an unwilling output for the header, the other has a willing output that is not
    // asked; the header needs both.
    for (bool wants : {false, true}) {
      HeaderRecordingOutput o;
      o.wantsHeader = wants;
      CHECK(outputSetup(setup, &o, 5.0, !wants, false, nullptr));
      for (const std::string& c : o.calls) {
        CHECK(c.rfind("SetBounds", 0) != 0);
        CHECK(c.rfind("SetStock", 0) != 0);
        CHECK(c != "Begin");
      }
      CHECK(o.calls.back() == "SetSpindleSpeed 0");
    }
  }
  SUBCASE("operations left out of the output") {
    // The retract moves along: it belongs to the first tool actually output, here the one of 3 mm.
    first->SetOutputFlag(false);
    CHECK(outputSetup(setup, &out, 25.0, false, false, nullptr));
    const auto tool = std::find(out.calls.begin(), out.calls.end(), "SetTool 3 rpm 16000");
    REQUIRE(tool != out.calls.end());
    CHECK(*(tool + 1) == "Retract");
    CHECK(std::find(out.calls.begin(), out.calls.end(), "SetTool 6 rpm 12000") == out.calls.end());
  }
  SUBCASE("fourth-axis indexing before the first operation") {
    setup->SetFrame(makeIndexedSetup(90, Point(0, 0, 0)));
    CHECK(outputSetup(setup, &out, 25.0, false, true, nullptr));
    const auto tool = std::find(out.calls.begin(), out.calls.end(), "SetTool 6 rpm 12000");
    // More than three entries from the tool on, so that tool + 1 to tool + 3 can be read. The
    // retract comes before the rotary move, because turning the part under a lowered tool could
    // drive them together.
    REQUIRE(out.calls.end() - tool > 3);
    CHECK(*(tool + 1) == "Retract");
    CHECK(*(tool + 2) == "Comment Indexing 4th axis to 90 degrees");
    CHECK(*(tool + 3) == "RotaryMove 90");
    // Two enabled operations are output, but the axis is turned once for the setup.
    CHECK(std::count(out.calls.begin(), out.calls.end(), "RotaryMove 90") == 1);
  }
  SUBCASE("cancelled: no spindle stop") {
    auto progress = std::make_shared<tv::progress>();
    // Cancelled before the call, so the output ends early and returns false; the second enabled
    // operation's tool is not reached.
    progress->Cancel();
    CHECK_FALSE(outputSetup(setup, &out, 25.0, true, false, progress));
    CHECK(std::find(out.calls.begin(), out.calls.end(), "SetSpindleSpeed 0") == out.calls.end());
    CHECK(std::find(out.calls.begin(), out.calls.end(), "SetTool 3 rpm 16000") == out.calls.end());
  }
  SUBCASE("a setup without operations sends nothing") {
    auto empty = makeSetup(L"Top Setup");
    CHECK_FALSE(outputSetup(empty, &out, 25.0, true, false, nullptr));
    CHECK(out.calls.empty());
  }
}

namespace {
// The numbers that follow the letter in the program's words (a letter after
// another letter, as in a comment, is not a word).
std::vector<double> wordValues(const std::string& text, char letter) {
  std::vector<double> values;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast matters: isalpha is undefined for negative char values. A letter with no digit
    // after it yields nothing, and a minus sign is not read, which is enough for feeds and speeds.
    // G1X10F250 gives 250 for F.
    if (text[i] != letter || (i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1])))) continue;
    size_t end = i + 1;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    if (end > i + 1) values.push_back(std::stod(text.substr(i + 1, end - i - 1)));
  }
  return values;
}
}  // namespace

TEST_CASE("setup output within the machine's limits: the program and its time agree") {
  // An operation typed faster than the machine: 9000 mm/min, plunge 2000, 18000 rpm.
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(10, 5, 20)));
  auto op = computedOp(6, 18000);
  op->feedrate = Dimension(1, 9000);
  op->plungerate = Dimension(1, 2000);
  setup->AddOperation(op);

  struct Case {
    const char* name;
    double maxFeed;
    int maxRpm;
    double feed, plunge;
    int rpm;
  };
  const Case cases[] = {
      {"a small machine limits feed, plunge and speed", 1000, 15000, 1000, 1000, 15000},
      {"a machine between the two rates limits only the feed", 5000, 24000, 5000, 2000, 18000},
      {"a fast machine changes nothing", 20000, 30000, 9000, 2000, 18000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CMachineDefinition machine = newMachineDefinition("limits-test");
    machine.maxFeedrate = c.maxFeed;
    machine.maxRPM = c.maxRpm;

    CPostOutput post(Dimension(1, 0.01));
    REQUIRE(post.LoadFromString("TOOLCHANGE = M6 [T] [S]\nFORMAT = [X|#|X|1.3]\nFORMAT = [Y|#|Y|1.3]\n"
                                "FORMAT = [Z|#|Z|1.3]\nFORMAT = [F|#|F|1.0]\n"
                                "FEED_RATE_MOVE = G1[X][Y][Z][F]\nRAPID_RATE_MOVE = G0[X][Y][Z]\n"));
    post.SetUnits(1);
    post.OpenString();
    // The limiter wraps the post by reference: calls go in through it, while the text is read from
    // post afterwards.
    CMachineLimitedOutput limitedPost(post, machine);
    REQUIRE(outputSetup(setup, &limitedPost, 25.0, false, false, nullptr));
    const std::string program = post.GetText();
    CAPTURE(program);
    const std::vector<double> feeds = wordValues(program, 'F');
    REQUIRE_FALSE(feeds.empty());
    for (double f : feeds) CHECK(f <= c.maxFeed);
    // The rates are whole numbers, so the values parsed from the text can be compared exactly.
    CHECK(std::count(feeds.begin(), feeds.end(), c.feed) > 0);
    CHECK(std::count(feeds.begin(), feeds.end(), c.plunge) > 0);
    CHECK(wordValues(program, 'S') == std::vector<double>{double(c.rpm), 0.0});  // then the stop

    // The time estimate runs the same moves at the same rates: the retract and
    // the plunge at the plunge's rate, the outline at the feed.
    CCalcTimeOutput time;
    // The same limiter sits before the time count, so the estimate sees the rates the program got.
    CMachineLimitedOutput limitedTime(time, machine);
    REQUIRE(outputSetup(setup, &limitedTime, 25.0, false, false, nullptr));
    // The outline is 2 x (10 + 5) mm long at the box top minus the depth (z 19);
    // the retract rises 6 mm at the feed, the plunge falls 6 mm at the plunge rate.
    const double expected = 30.0 / c.feed + 6.0 / c.feed + 6.0 / c.plunge;
    CHECK(time.GetFeedDistance() == doctest::Approx(42.0));
    CHECK(time.GetMachiningTime() == doctest::Approx(expected));
  }
}

TEST_CASE("calculateSetup runs the calculation on a worker thread") {
  auto geometry = std::make_shared<SetupDocGeometry>();
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto bar = std::make_shared<RecordingBar>();
  // A marker that must survive success and cancellation; the failing cases below replace it with
  // their text.
  std::wstring message = L"untouched";

  SUBCASE("no operations") {
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    CHECK(message == L"No machine operations enabled");
  }
  SUBCASE("success: progress shown, operations computed") {
    auto a = toolOp(6, 10000), b = toolOp(3, 10000);
    setup->AddOperation(a);
    setup->AddOperation(b);
    CHECK(calculateSetup(setup, geometry, bar, message));
    CHECK(message == L"untouched");
    CHECK(geometry->camCount == 1);
    CHECK(bar->rangeMin == 0);
    CHECK(bar->rangeMax == 1000);
    CHECK(bar->rangeMessage == L"Calculate Setup");
    CHECK(bar->shows == 1);
    REQUIRE_FALSE(bar->updates.empty());
    for (int u : bar->updates) {
      CHECK(u >= 0);
      CHECK(u <= 1000);
    }
    // The bar gets a message only when the text changes.
    for (size_t i = 1; i < bar->messages.size(); ++i) CHECK(bar->messages[i] != bar->messages[i - 1]);
    CHECK_FALSE(a->IsDirty());
    CHECK_FALSE(b->IsDirty());
    CHECK(a->calculateCount == 1);

    SUBCASE("a second run recomputes nothing and still succeeds") {
      // Both operations are clean after the first run, so nothing is left to compute.
      CHECK(calculateSetup(setup, geometry, bar, message));
      CHECK(a->calculateCount == 1);
    }
  }
  SUBCASE("operations that cut the stock alone: the model's machinable form is not made") {
    auto face = std::make_shared<tvOpFace>();
    auto stockOnly = toolOp(6, 10000);
    stockOnly->usesModel = false;
    // Disabled, though it does cut on the model, so it must not cause the form to be made.
    auto disabled = toolOp(6, 10000);
    disabled->SetEnabled(false);
    setup->AddOperation(face);
    setup->AddOperation(stockOnly);
    setup->AddOperation(disabled);
    CHECK(calculateSetup(setup, geometry, bar, message));
    CHECK(geometry->camCount == 0);
    CHECK_FALSE(face->GetMoves().empty());
    CHECK(stockOnly->calculateCount == 1);
    // An enabled operation that cuts on the model has it made, once.
    disabled->SetEnabled(true);
    CHECK(calculateSetup(setup, geometry, bar, message));
    CHECK(geometry->camCount == 1);
    CHECK(disabled->calculateCount == 1);
  }
  SUBCASE("cancel from the bar stops the worker and leaves operations dirty") {
    auto waiting = toolOp(6, 10000);
    // It holds the worker until the cancellation arrives, so the later operation cannot start
    // first and the poll count does not depend on speed.
    waiting->waitForCancel = true;
    auto later = toolOp(6, 10000);
    setup->AddOperation(waiting);
    setup->AddOperation(later);
    bar->cancelAtUpdate = 1;  // the second poll answers cancel
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    CHECK(message == L"untouched");
    CHECK(bar->updates.size() == 2);
    CHECK(waiting->IsDirty());
    CHECK(later->IsDirty());
    CHECK(later->calculateCount == 0);
  }
  SUBCASE("cancel at the first poll is not lost") {
    auto waiting = toolOp(6, 10000);
    waiting->waitForCancel = true;
    setup->AddOperation(waiting);
    // The answer may come before the worker has begun the operation that waits; the request has to
    // stay in force until then, or the call would not return.
    bar->cancelAtUpdate = 0;
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    CHECK(bar->updates.size() == 1);
    CHECK(waiting->IsDirty());
  }
  SUBCASE("memory runs out") {
    setup->AddOperation(toolOp(6, 10000));
    // A bad_alloc during the calculation has to come back as false plus a message, not leave
    // calculateSetup as an exception.
    geometry->cam.throwBadAlloc = true;
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    CHECK(message ==
          L"There was not enough memory available to generate\n"
          L"a toolpath at the specified tolerance.  Try reducing\n"
          L"the tolerance or using a smaller geometry.\n");
  }
  SUBCASE("a failed calculation reports failure") {
    auto op = toolOp(6, 10000);
    setup->AddOperation(op);
    // Each pass through the test enters one of these two, so the checks below hold for both
    // causes.
    SUBCASE("an operation returns false") { op->failCalculate = true; }
    SUBCASE("no drop-cutter geometry") { geometry->cam.buildNothing = true; }
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    CHECK(message == L"The toolpaths could not be calculated.");
    CHECK(op->IsDirty());
  }
  SUBCASE("an operation that throws reports its text") {
    auto op = toolOp(6, 10000);
    op->throwOnCalculate = true;
    setup->AddOperation(op);
    CHECK_FALSE(calculateSetup(setup, geometry, bar, message));
    // The exception's text follows the general message on a new line.
    CHECK(message == L"The toolpaths could not be calculated.\ntest operation failed");
  }
}

TEST_CASE("calculateSetup returns when the worker ends, not at the next progress update") {
  // With an interval far longer than any test may run, a wait that sleeps the
  // interval out after the worker ended shows as a call that does not return;
  // the margin is minutes against the milliseconds the small setup takes.
  constexpr auto interval = std::chrono::minutes(5);
  auto geometry = std::make_shared<SetupDocGeometry>();
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  setup->AddOperation(std::make_shared<tvOpFace>());
  setup->AddOperation(toolOp(6, 10000));
  auto bar = std::make_shared<RecordingBar>();
  std::wstring message;

  // Run on its own thread so that the test can time the call. The lambda captures locals by
  // reference, so they must outlive it.
  auto run = std::async(std::launch::async, [&] { return calculateSetup(setup, geometry, bar, message, interval); });
  const bool returned = run.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  CHECK_MESSAGE(returned, "calculateSetup waited out its progress interval after the work had ended");
  // Waits for the end even after a timeout, so the bar is read only when the call no longer writes
  // to it.
  CHECK(run.get());
  // The bar was updated at least once before the wait and never after the end.
  CHECK(bar->updates.size() <= 2u);
  CHECK(bar->shows == 1);
}
