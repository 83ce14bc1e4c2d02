/*
 * Exercises machining operations through two small test types, one using model geometry and one
 * 2-D, and then the contour and region helpers that serve them. An operation is created by type
 * name or from JSON, given its settings, and calculated for a box, which fills its moves and
 * clears the dirty flag. Output then sends a comment and those moves to a recording output while
 * progress advances. The dirty flag ties the steps together: it says that the moves no longer
 * match the settings. Later tests check which changes raise it and that a cancelled or failed
 * calculation leaves it raised.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <ostream>

#include "RecordingOutput.h"
#include "TestOperation.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"
#include "camlib/clNet.h"
#include "tv/progress.h"

namespace {

// Gives each caller its own operation, already calculated for a 10 by 20 by 5 box and therefore
// clean. A failing REQUIRE in here ends the calling test, so callers need not check the result.
std::shared_ptr<TestOperation> calculatedOp() {
  auto op = std::make_shared<TestOperation>();
  Box3 box(Point(0, 0, -5), Point(10, 20, 0));
  REQUIRE(op->Calculate(nullptr, std::make_shared<tv::cl_net>(0.001), box, nullptr,
                        Point(0, 0, 0), std::make_shared<tv::progress>()));
  return op;
}

// Corners run counter-clockwise from (x0, y0), and the first one is not repeated at the end.
CPolylinef squareLoop(float x0, float y0, float side) {
  return CPolylinef(Pointf(x0, y0, 0), Pointf(x0 + side, y0, 0), Pointf(x0 + side, y0 + side, 0),
                    Pointf(x0, y0 + side, 0));
}

// Sums the loop areas with the shoelace formula. No closing edge is added, so each loop must
// repeat its first point at its end. The absolute value makes direction irrelevant, which means
// holes count as positive and the caller has to subtract them. A closed square of side 10 sums to
// 200, and half of that is 100.
double totalArea(const std::vector<CPolyline>& loops) {
  double area = 0;
  for (const CPolyline& loop : loops) {
    double a = 0;
    for (int i = 0; i + 1 < loop.Size(); ++i)
      a += loop[i].x * loop[i + 1].y - loop[i + 1].x * loop[i].y;
    area += std::fabs(a) / 2;
  }
  return area;
}

}  // namespace

TEST_CASE("operation registry creates operations by their exact type name") {
  auto op3 = CMachineOp::CreateByType("testop");
  auto op2 = CMachineOp::CreateByType("testop2d");
  REQUIRE(op3 != nullptr);
  REQUIRE(op2 != nullptr);
  // The factory returns the base type, so only a cast shows that the right class was built.
  CHECK(dynamic_cast<TestOperation*>(op3.get()) != nullptr);
  CHECK(dynamic_cast<CMachineOp2D*>(op2.get()) != nullptr);
  CHECK(op3->UsesModelGeometry());
  CHECK_FALSE(op2->UsesModelGeometry());
  CHECK(op3->IsDirty());
  // Each creation gives a new id, even for the same type name.
  CHECK(op3->GetUuid() != CMachineOp::CreateByType("testop")->GetUuid());

  CHECK(CMachineOp::CreateByType("TestOp") == nullptr);  // case matters
  CHECK(CMachineOp::CreateByType("") == nullptr);
  CHECK(CMachineOp::CreateByType("nosuchoperation") == nullptr);

  SUBCASE("a second registration replaces the first") {
    // Registrations are shared by the whole test program. A key of its own keeps this replacement
    // from changing what "testop" means to other tests.
    CMachineOp::RegisterType("testop-replaced", [] {
      // The lambda converts to the base pointer itself, so both factories have the same return
      // type.
      return std::shared_ptr<CMachineOp>(std::make_shared<TestOperation2D>());
    });
    CMachineOp::RegisterType("testop-replaced", [] {
      return std::shared_ptr<CMachineOp>(std::make_shared<TestOperation>());
    });
    CHECK(dynamic_cast<TestOperation*>(CMachineOp::CreateByType("testop-replaced").get()) !=
          nullptr);
  }
}

TEST_CASE("operations travel through JSON with their type key") {
  auto op = std::make_shared<TestOperation>();
  op->SetDescription(L"Rough the top");
  op->SetFeedrate(Dimension(0, 40.0));  // inch per minute: written as mm
  op->SetPlungerateMM(250);
  op->SetTolerance(Dimension(1, 0.05));
  op->SetDepth(Dimension(1, 2.5));
  op->SetEnabled(false);
  auto tool = std::make_shared<CTool>();
  tool->SetToolNumber(7);
  tool->SetRpm(18000);
  op->SetTool(tool);
  // No speed was set on the operation itself: the 18000 comes from the tool it was given.
  CHECK(op->GetRpm() == 18000);

  json_value json = op->ToJSON();
  CHECK(json.Find("type").IsString());
  CHECK(json.Find("feedrate").IsDouble());
  double feed = 0;
  json.Find("feedrate").GetDouble(feed);
  // The inch value is converted before writing: 40 * 25.4 = 1016.
  CHECK(feed == doctest::Approx(1016.0));
  CHECK_FALSE(json.HasMember("dirty"));
  CHECK_FALSE(json.HasMember("output"));

  SUBCASE("CreateFromJSON gives an equal operation") {
    auto back = CMachineOp::CreateFromJSON(json);
    REQUIRE(back != nullptr);
    auto* t = dynamic_cast<TestOperation*>(back.get());
    REQUIRE(t != nullptr);
    CHECK(t->GetUuid() == op->GetUuid());
    CHECK(t->GetDescription() == L"Rough the top");
    CHECK(t->GetFeedrate().ToMM() == doctest::Approx(1016.0));
    CHECK(t->GetPlungerate().ToMM() == doctest::Approx(250));
    CHECK(t->GetTolerance().ToMM() == doctest::Approx(0.05));
    CHECK(t->depth.ToMM() == doctest::Approx(2.5));
    CHECK_FALSE(t->IsEnabled());
    CHECK(t->GetRpm() == 18000);
    REQUIRE(t->GetTool() != nullptr);
    CHECK(t->GetTool()->GetToolNumber() == 7);
    // The dirty state is not in the JSON, and an operation that was just read starts dirty, so it
    // has to be calculated before its moves can be used.
    CHECK(t->IsDirty());
  }
  SUBCASE("serializeMachineOps writes and reads") {
    json_value written;
    // The function takes the base pointer by reference, because reading replaces it. A pointer to
    // the derived type would not bind, so the operation is handed over through this variable.
    std::shared_ptr<CMachineOp> source = op;
    // The second argument picks the direction: 0 writes the operation into the JSON, 1 reads it
    // back out.
    CHECK(serializeMachineOps(written, 0, source));
    std::string a, b;
    written.Write(a);
    json.Write(b);
    CHECK(a == b);
    std::shared_ptr<CMachineOp> read;
    CHECK(serializeMachineOps(written, 1, read));
    REQUIRE(read != nullptr);
    CHECK(read->GetUuid() == op->GetUuid());

    std::shared_ptr<CMachineOp> none;
    // The integer serves as a marker. Writing a null operation has to fail without touching the
    // JSON value it was given.
    json_value untouched = json_value::MakeInt(3);
    CHECK_FALSE(serializeMachineOps(untouched, 0, none));
    CHECK(untouched.IsInt());
  }
  SUBCASE("unknown, missing or failing types give nothing") {
    json_value copy = json;
    copy["type"].SetString("nosuchop");
    CHECK(CMachineOp::CreateFromJSON(copy) == nullptr);
    copy.RemoveMember("type");
    CHECK(CMachineOp::CreateFromJSON(copy) == nullptr);
    copy["type"] = json_value::MakeInt(1);
    CHECK(CMachineOp::CreateFromJSON(copy) == nullptr);

    // The type is known but the other members are absent. The read then fails as a whole, and the
    // caller gets null instead of a half-filled operation.
    json_value onlyType = json_value::MakeObject();
    onlyType["type"].SetString("testop");
    CHECK(CMachineOp::CreateFromJSON(onlyType) == nullptr);
    // Starts out non-null to show that a failed read clears the caller's pointer and does not
    // leave the old operation in place.
    std::shared_ptr<CMachineOp> read = op;
    CHECK_FALSE(serializeMachineOps(onlyType, 1, read));
    CHECK(read == nullptr);
  }
  SUBCASE("an empty description is written as the display name and read back") {
    auto plain = std::make_shared<TestOperation>();
    // The display name stands in for the empty description in the JSON. After reading, it has
    // become the stored description.
    json_value j = plain->ToJSON();
    std::wstring text;
    REQUIRE(j.Find("description").GetWString(text));
    CHECK(text == L"Test Operation");
    auto back = CMachineOp::CreateFromJSON(j);
    REQUIRE(back != nullptr);
    CHECK(back->GetDescription() == L"Test Operation");
    // The member is written only when there is a tool, so the check holds whether or not the test
    // type starts with one.
    CHECK(j.HasMember("tool") == (plain->GetTool() != nullptr));
  }
  SUBCASE("a short or missing uuid is replaced by a fresh id") {
    json_value j = json;
    // Unlike other missing members, a bad id does not make the read fail. The operation gets a new
    // 64-character id, so references to the old one no longer match.
    j["uuid"].SetString("abcd");
    auto back = CMachineOp::CreateFromJSON(j);
    REQUIRE(back != nullptr);
    CHECK(back->GetUuid().size() == 64);
    j.RemoveMember("uuid");
    back = CMachineOp::CreateFromJSON(j);
    REQUIRE(back != nullptr);
    CHECK(back->GetUuid().size() == 64);
  }
}

TEST_CASE("uuid, description, tolerance and dirty rules") {
  TestOperation op;
  const std::string first = op.GetUuid();
  CHECK(first.size() == 64);
  // Four characters are too few, so a fresh id is made instead. The six characters further down
  // are taken as they are.
  op.SetUuid("abcd");
  CHECK(op.GetUuid() != "abcd");
  CHECK(op.GetUuid().size() == 64);
  op.SetUuid("abcdef");
  CHECK(op.GetUuid() == "abcdef");
  op.NewUuid();
  CHECK(op.GetUuid().size() == 64);

  CHECK(op.GetDescription() == L"Test Operation");
  op.SetDescription(L"mine");
  CHECK(op.GetDescription() == L"mine");

  op.ClearDirty();
  // Tolerance has a floor of 0.001 mm, and 0.0001 is raised to it. The floor applies to the length
  // in millimetres, not to the bare number: 0.001 inch is 0.0254 mm and stays.
  op.SetTolerance(Dimension(1, 0.0001));
  CHECK(op.GetTolerance().ToMM() == doctest::Approx(0.001));
  CHECK(op.IsDirty());
  op.SetTolerance(Dimension(0, 0.001));
  CHECK(op.GetTolerance().ToMM() == doctest::Approx(0.0254));

  op.ClearDirty();
  // None of these five settings marks the operation dirty, so changing them keeps the calculated
  // moves. The tool and the region below do mark it.
  op.SetFeedrateMM(500);
  op.SetPlungerateMM(100);
  op.SetRpm(1);
  op.SetEnabled(false);
  op.SetOutputFlag(false);
  CHECK_FALSE(op.IsDirty());
  CHECK(op.GetFeedrate().ToMM() == doctest::Approx(500));
  CHECK(op.GetPlungerate().ToMM() == doctest::Approx(100));

  op.SetTool(nullptr);
  CHECK(op.IsDirty());
  std::shared_ptr<CTool> into;
  op.GetToolInto(into);
  CHECK(into == op.GetTool());

  op.ClearDirty();
  CHECK(op.SetRegion(MachineRegion({squareLoop(0, 0, 1)})));
  CHECK(op.IsDirty());
  // Cleared again so that the next check sees the effect of ClearRegion and not what SetRegion
  // left behind.
  op.ClearDirty();
  op.ClearRegion();
  CHECK(op.IsDirty());
}

TEST_CASE("calculation, clone and output of an operation") {
  // doctest runs the test case from the top for each SUBCASE, so each one starts with a newly
  // calculated operation.
  auto op = calculatedOp();
  CHECK_FALSE(op->IsDirty());
  CHECK(op->moves.size() == 5);

  // Both operations answer to one id after cloning. Where they must be told apart, the copy needs
  // NewUuid. Having no moves, the copy is dirty until it is calculated.
  SUBCASE("a clone shares the uuid and has no moves") {
    op->SetDescription(L"copy me");
    auto copy = op->Clone();
    REQUIRE(copy != nullptr);
    CHECK(copy->GetUuid() == op->GetUuid());
    CHECK(copy->GetDescription() == L"copy me");
    CHECK(copy->IsDirty());
    auto* t = dynamic_cast<TestOperation*>(copy.get());
    REQUIRE(t != nullptr);
    CHECK(t->moves.empty());
    CHECK(op->moves.size() == 5);
  }
  SUBCASE("output writes the header comment and every move") {
    RecordingOutput out;
    auto progress = std::make_shared<tv::progress>();
    CHECK(op->Output(&out, progress));
    // One comment and eight calls come from five moves, so calls and moves do not match one to
    // one. The four sides of the rectangle arrive as four LinearTo calls, the last of them back at
    // the start.
    REQUIRE(out.calls.size() == 9);
    CHECK(out.calls[0] == "Comment Test Operation");
    CHECK(out.calls[1] == "Retract");
    CHECK(out.calls[2] == "XYRapid (0,0,-1)");
    CHECK(out.calls[3] == "Plunge -1");
    CHECK(out.calls[7] == "LinearTo (0,0,-1)");
    CHECK(out.calls[8] == "Retract");
    CHECK(progress->GetFraction() == doctest::Approx(1.0));
  }
  SUBCASE("a disabled operation or one without the output flag writes nothing") {
    for (int which = 0; which < 2; ++which) {
      auto o = calculatedOp();
      if (which == 0) o->SetEnabled(false);
      else o->SetOutputFlag(false);
      RecordingOutput out;
      auto progress = std::make_shared<tv::progress>();
      // Skipping counts as success. Progress is still finished, so whoever waits for it does not
      // hang on an operation that writes nothing.
      CHECK(o->Output(&out, progress));
      CHECK(out.calls.empty());
      CHECK(progress->IsDone());
    }
  }
  SUBCASE("cancellation stops the output with false") {
    // Cancels the progress when the first move arrives.
    struct CancellingOutput : RecordingOutput {
      // Has to be set before Output runs, because Retract uses it without a null check. It must be
      // the same object that Output watches.
      std::shared_ptr<tv::progress> progress;
      void Retract() override {
        // Recorded before cancelling, so the move that triggers the cancellation is still counted.
        RecordingOutput::Retract();
        progress->Cancel();
      }
    } out;
    auto progress = std::make_shared<tv::progress>();
    out.progress = progress;
    CHECK_FALSE(op->Output(&out, progress));
    CHECK(out.calls.size() == 2);  // the comment and the first move
  }
  SUBCASE("a cancelled calculation leaves the operation dirty") {
    // Cancelled as the calculation takes its first step.
    auto progress = std::make_shared<tv::progress>();
    op->waitForCancel = true;
    // The listener captures a raw pointer. A shared pointer stored inside the progress it points
    // to would keep that object alive for ever.
    tv::progress* node = progress.get();
    progress->SetListener([node] { node->Cancel(); });
    const bool ok = op->Calculate(nullptr, nullptr, Box3(Point(0, 0, 0), Point(1, 1, 1)), nullptr,
                                  Point(0, 0, 0), progress);
    CHECK_FALSE(ok);
    // The operation was clean before this call, so a cancelled recalculation also takes back the
    // earlier clean state.
    CHECK(op->IsDirty());
  }
  SUBCASE("a failing calculation throws and leaves the operation dirty") {
    op->throwOnCalculate = true;
    // The exception reaches the caller, unlike cancellation, which returns false. Progress may be
    // null here.
    CHECK_THROWS_AS(op->Calculate(nullptr, nullptr, Box3(), nullptr, Point(0, 0, 0), nullptr),
                    tv::Exception);
    CHECK(op->IsDirty());
  }
}

TEST_CASE("2-D operation base slots") {
  TestOperation2D op;
  CHECK(op.GetStepdown().ToMM() == 0);
  CHECK(op.GetStepover().ToMM() == 0);
  // The base accepts both values but keeps neither, so the step still reads 0 afterwards.
  op.SetStepdownMM(3);
  op.SetStepoverMM(3);
  CHECK(op.GetStepdown().ToMM() == 0);
  op.AddContour(CContourRef(squareLoop(0, 0, 10)));
  CHECK(op.GetContours().size() == 1);
  // The 2-D form takes only the box, the origin and the progress, which may be null. The origin
  // reaches the operation unchanged.
  CHECK(op.Calculate(Box3(Point(0, 0, -1), Point(5, 5, 0)), Point(1, 1, 0), nullptr));
  CHECK_FALSE(op.IsDirty());
  CHECK(op.lastOrigin == Point(1, 1, 0));
}

TEST_CASE("contour references: JSON form and offset") {
  CContourRef ref(squareLoop(0, 0, 10));
  ref.SetUuid("GEOM-1");
  json_value j = ref.ToJSON();
  CContourRef back;
  CHECK(back.FromJSON(j));
  CHECK(back.GetPath().m_points == ref.GetPath().m_points);
  CHECK(back.GetUuid() == "GEOM-1");
  CHECK_FALSE(back.GetFlip());

  SUBCASE("flip reads numbers; items that are not points are skipped") {
    json_value k = j;
    // Any number other than zero should read as true, and 2 shows that the test is not for exactly
    // 1.
    k["flip"] = json_value::MakeInt(2);
    // The stray integer neither fails the read nor adds a point: the path still has its four
    // corners.
    k["path"].AppendInt(5);
    CContourRef r;
    CHECK(r.FromJSON(k));
    CHECK(r.GetFlip());
    CHECK(r.GetPath().Size() == 4);
  }
  SUBCASE("missing members fail the read") {
    for (const char* key : {"path", "uuid", "flip"}) {
      json_value k = j;
      k.RemoveMember(key);
      CContourRef r;
      CHECK_FALSE(r.FromJSON(k));
    }
  }
  SUBCASE("offset inwards, or outwards when flipped") {
    // An offset of 1 moves the sides of the 0 to 10 square inwards, to 1 and 9.
    ref.Offset(1);
    REQUIRE(ref.GetOffsetPath().size() == 1);
    Box3 in = ref.GetOffsetPath()[0].GetBounds();
    CHECK(in.min.x == doctest::Approx(1).epsilon(1e-3));
    CHECK(in.max.x == doctest::Approx(9).epsilon(1e-3));
    ref.SetFlip(true);
    // Each call starts again from the original path and replaces the last result. Working from the
    // 1 to 9 square would give 10 here and not 11.
    ref.Offset(1);
    REQUIRE(ref.GetOffsetPath().size() == 1);
    CHECK(ref.GetOffsetPath()[0].GetBounds().max.x == doctest::Approx(11).epsilon(1e-3));
    ref.SetFlip(false);
    // Half the side is 5, so moving each side in by 6 leaves nothing.
    ref.Offset(6);
    CHECK(ref.GetOffsetPath().empty());  // too small for the tool
  }
}

TEST_CASE("combining the setup and operation regions") {
  // Two squares of 100 each, with a 2 by 2 hole in the first one only.
  const MachineRegion setup({squareLoop(0, 0, 10), squareLoop(20, 0, 10)}, {squareLoop(2, 2, 2)});
  std::vector<CPolyline> bounds, holes;

  SUBCASE("an operation region without boundaries restricts nothing") {
    const MachineRegion op(std::vector<CPolylinef>{}, {squareLoop(22, 2, 2)});
    combineMachineRegions(setup, op, bounds, holes, std::make_shared<tv::progress>());
    CHECK(bounds.size() == 2);
    CHECK(holes.size() == 2);
    // The holes of both regions are collected, 4 + 4 = 8, and leave 192 of the 200.
    CHECK(totalArea(bounds) - totalArea(holes) == doctest::Approx(200 - 8).epsilon(1e-3));
  }
  SUBCASE("operation boundaries intersect the setup's") {
    // This square spans 5 to 25 and overlaps each setup square in a 5 by 5 corner, giving 25 + 25.
    // The setup's hole lies at 2 to 4, outside both corners, and is dropped.
    const MachineRegion op({squareLoop(5, 5, 20)});
    combineMachineRegions(setup, op, bounds, holes, nullptr);
    CHECK(bounds.size() == 2);
    CHECK(holes.empty());
    CHECK(totalArea(bounds) == doctest::Approx(25 + 25).epsilon(1e-3));
  }
  SUBCASE("a setup without boundaries gives nothing") {
    const MachineRegion op({squareLoop(5, 5, 20)});
    // The two regions are not interchangeable: an operation without boundaries limits nothing, but
    // a setup without them leaves no area at all, whatever the operation asks for.
    combineMachineRegions(MachineRegion(), op, bounds, holes, nullptr);
    CHECK(bounds.empty());
    CHECK(holes.empty());
  }
}

TEST_CASE("test operation cuts inside the machining box it is given, whatever the origin") {
  // The setup hands the box already seen from program zero; the origin must
  // not shift the moves a second time.
  TestOperation op;
  const Box3 box(Point(-5, -5, -12.7), Point(105, 55, 0));
  // The origin differs from zero on each axis so that a second shift would show: taking off 3
  // would turn the 105 below into 102.
  REQUIRE(op.Calculate(nullptr, nullptr, box, nullptr, Point(3, 4, 20), std::make_shared<tv::progress>()));
  RecordingOutput out;
  // Moves are sent directly, without Output, so no header comment is recorded.
  for (const auto& m : op.moves) m->Emit(out);
  CHECK(std::find(out.calls.begin(), out.calls.end(), "Plunge -1") != out.calls.end());
  CHECK(std::find(out.calls.begin(), out.calls.end(), "XYRapid (-5,-5,-1)") != out.calls.end());
  // The four points go once round the box and end where the rapid move arrived. The count is
  // required first because the lines below index the list.
  REQUIRE(out.linearPoints.size() == 4);
  CHECK(out.linearPoints[0] == Point(105, -5, -1));
  CHECK(out.linearPoints[1] == Point(105, 55, -1));
  CHECK(out.linearPoints[2] == Point(-5, 55, -1));
  CHECK(out.linearPoints[3] == Point(-5, -5, -1));
}
