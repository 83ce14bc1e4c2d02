/*
 * Exercises the smoothing operation as a step in a document: its parameters, editing, running on a
 * relief and being undone. Edit and Apply hand back an undo record through a reference argument,
 * which the caller undoes directly or wraps and pushes to the document. The level editor and the
 * view refresher are hooks set through free functions, so they are shared between tests and have
 * to be cleared after use. A scripted progress bar records its calls and can cancel at a chosen
 * iteration.
 */
#include <doctest/doctest.h>

#include <cmath>

#include "ReliefTestUtil.h"
#include "camlib/UndoRecords.h"
#include "tolvane/ReliefOperation.h"
#include "tolvane/RopSmoothRelief.h"
#include "tolvane/TolvaneDoc.h"

using relief_test::makeRelief;
using relief_test::ScriptedBar;

namespace {

std::shared_ptr<tvReliefModel> bumpy() {
  // Built from a formula, so a second call gives the same heights; the cancelled case relies on
  // this for its reference run.
  return makeRelief(12, 9, 0.5, 0.5, Point(1, 2, 3),
                    [](int x, int y) { return std::cos(x * 1.3) * 2 + (x * y % 4) * 0.3; });
}

// Installs a level editor for one test.
struct EditorScope {
  explicit EditorScope(std::function<bool(int&)> editor) { setSmoothLevelEditor(std::move(editor)); }
  // Runs also when a failed REQUIRE throws out of the test, so no editor stays behind with
  // references to dead locals. It resets to none and does not restore an earlier editor, so scopes
  // must not be nested.
  ~EditorScope() { setSmoothLevelEditor(nullptr); }
};

}  // namespace

TEST_CASE("smoothing operation parameters and texts") {
  auto op = std::dynamic_pointer_cast<tvRopSmoothRelief>(createSmoothReliefOperation());
  REQUIRE(op);
  CHECK(op->GetDescription() == L"Smooth (Level=50, 500 Iterations)");
  // The script carries the level and then the iterations; the argument leaves no trace in it.
  CHECK(op->GetScript("ignored") == "tv.AddSmoothOperation(50,500)");
  CHECK(std::string(op->GetName()) == "Smooth Relief");
  CHECK(op->IsEnabled());
  CHECK_FALSE(op->IsDirty());
  CHECK(op->GetRevision() == 0);
  CHECK(op->GetIcon().width == 20);
  CHECK(op->ChangesHeights());
  CHECK_FALSE(op->ChangesSize());

  struct Case {
    int level, iterations, wantLevel, wantIterations;
  };
  // The level is clamped to 0..100, so 150 becomes 100 and -5 becomes 0. Iterations do not go to
  // the nearest bound: 0 becomes 500, the same value that 600 gets.
  for (const Case c : {Case{150, 0, 100, 500}, Case{-5, 600, 0, 500}, Case{20, 30, 20, 30}}) {
    tvRopSmoothRelief made(c.level, c.iterations);
    CHECK(made.GetLevel() == c.wantLevel);
    CHECK(made.GetIterations() == c.wantIterations);
  }

  auto copy = std::dynamic_pointer_cast<tvRopSmoothRelief>(op->Clone());
  REQUIRE(copy);
  // A newly created operation is clean at revision 0, but its clone counts as changed already.
  CHECK(copy->IsDirty());
  CHECK(copy->GetRevision() == 1);
}

TEST_CASE("editing smoothing parameters, and undoing the edit") {
  auto op = std::dynamic_pointer_cast<tvRopSmoothRelief>(createSmoothReliefOperation());
  tvReliefModel relief;
  std::shared_ptr<undo::tvUndo> record;

  SUBCASE("accepted") {
    int shown = -1;
    EditorScope editor([&](int& level) {
      shown = level;
      // The editor changes the level through the reference. The 100 is stored as 99, a tighter
      // limit than the 100 that the constructor accepts.
      level = 100;
      return true;
    });
    REQUIRE(op->Edit(&relief, record));
    CHECK(shown == 50);
    CHECK(op->GetLevel() == 99);
    CHECK(op->GetIterations() == 500);
    CHECK(op->IsDirty());
    CHECK(op->GetRevision() == 1);
    REQUIRE(record);
    CHECK(record->GetName() == L"Edit Smooth Parameters");
    CHECK(record->GetValue() == 0.004);
    CHECK(record->Undo());
    CHECK(op->GetLevel() == 50);

    // Once only the record holds the operation, undoing fails.
    REQUIRE(op->Edit(&relief, record));
    op.reset();
    CHECK_FALSE(record->Undo());
  }
  SUBCASE("cancelled") {
    EditorScope editor([](int& level) {
      // Writes to the level before refusing, so the check below proves that the operation's own
      // level is changed only after the editor returns true.
      level = 10;
      return false;
    });
    CHECK_FALSE(op->Edit(&relief, record));
    CHECK_FALSE(record);
    CHECK(op->GetLevel() == 50);
    CHECK(op->GetRevision() == 0);
  }
  SUBCASE("no editor installed") {
    CHECK_FALSE(op->Edit(&relief, record));
    CHECK_FALSE(record);
  }
}

TEST_CASE("copying parameters between smoothing operations") {
  tvRopSmoothRelief a(10, 20), b(30, 40);
  // Copies from the argument into the object it is called on, and counts as an edit of that
  // object.
  CHECK(a.CopyParameters(b));
  CHECK(a.GetLevel() == 30);
  CHECK(a.GetRevision() == 1);
  CHECK(a.IsDirty());
}

TEST_CASE("smoothing a relief and undoing it through the document") {
  CTolvaneDoc doc;
  auto relief = bumpy();
  doc.SetGeometry(relief);
  // A copy of the values, because the run changes the relief itself and would leave nothing to
  // compare with.
  const std::vector<float> before = relief->GetGrid()->GetCells();
  const int count = relief->GetChangeCount().GetCount();

  auto op = createSmoothReliefOperation();
  auto smooth = std::dynamic_pointer_cast<tvRopSmoothRelief>(op);
  int refreshes = 0;
  setReliefViewRefresher([&] { ++refreshes; });

  SUBCASE("a full run") {
    ScriptedBar bar;
    std::shared_ptr<undo::tvUndo> record;
    tvRopSmoothRelief five(80, 5);
    REQUIRE(five.Apply(relief.get(), record, &bar));
    // Stored at iteration 0 and at the end.
    CHECK(relief->GetChangeCount().GetCount() == count + 2);
    CHECK(refreshes == 1);
    CHECK(bar.ranges == std::vector<std::wstring>{L"Smoothing Relief"});
    // Updates come at every tenth iteration, as 0, 10, 20, 30 in the cancelled case show, so a run
    // of five reports only iteration 0.
    CHECK(bar.updates == std::vector<int>{0});
    CHECK(relief->GetGrid()->GetCells() != before);
    CHECK(five.GetRevision() == 1);
    CHECK_FALSE(five.IsDirty());

    REQUIRE(record);
    CHECK(record->GetName() == L"Replace Relief");
    REQUIRE(doc.PushUndo(makeUndoVec(L"Smooth Relief", {record})));
    REQUIRE(doc.Undo());
    CHECK(relief->GetGrid()->GetCells() == before);
    // Undo puts the old heights in as one more change and does not wind the counter back: two
    // stores and the undo make three.
    CHECK(relief->GetChangeCount().GetCount() == count + 3);
  }
  SUBCASE("cancelled at iteration 30") {
    ScriptedBar bar;
    bar.cancelAt = 30;
    std::shared_ptr<undo::tvUndo> record;
    // Cancelling still counts as success: the heights reached so far stay, a record is returned,
    // and the iterations drop from 500 to 30 so that the parameters describe what was done.
    REQUIRE(op->Apply(relief.get(), record, &bar));
    CHECK(smooth->GetIterations() == 30);
    CHECK(bar.updates == std::vector<int>{0, 10, 20, 30});
    CHECK(relief->GetGrid()->GetCells() != before);

    // The heights are those of a 30-iteration run with the same restarts.
    auto reference = bumpy();
    std::shared_ptr<undo::tvUndo> unused;
    tvRopSmoothRelief thirty(50, 30);
    REQUIRE(thirty.Apply(reference.get(), unused, nullptr));
    CHECK(relief->GetGrid()->GetCells() == reference->GetGrid()->GetCells());

    REQUIRE(record->Undo());
    CHECK(relief->GetGrid()->GetCells() == before);
  }
  SUBCASE("a record for a grid of another size, or a relief that is gone, fails") {
    // The record is created without complaint; the mismatch of 2 x 2 against 12 x 9 comes out only
    // when Undo tries to put the grid in.
    auto wrong = makeReliefReplaceUndo(relief, std::make_shared<ReliefGrid>(2, 2, 0.0f), L"x");
    const auto grid = relief->GetGrid();
    CHECK_FALSE(wrong->Undo());
    CHECK(relief->GetGrid() == grid);

    auto gone = makeRelief(3, 3, 1, 1, Point(), [](int, int) { return 1; });
    auto record = gone->MakeReplaceUndo();
    // The record does not keep the relief alive, so with its last owner gone Undo has nothing to
    // act on and returns false.
    gone.reset();
    CHECK_FALSE(record->Undo());
  }
  SUBCASE("only reliefs are smoothed") {
    std::shared_ptr<undo::tvUndo> record;
    CHECK_FALSE(op->Apply(nullptr, record, nullptr));
  }
  // The hook refers to the local counter, so it has to go before the counter does.
  setReliefViewRefresher(nullptr);
}
