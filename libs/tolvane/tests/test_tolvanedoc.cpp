/*
 * Checks what a document holds when new, how its undo stack behaves, and what replacing its
 * geometry or job does to the data and to listeners. A counting watcher tallies broadcasts while
 * small box meshes and logging undo records supply the input. The watcher is never registered by
 * hand: constructing one is enough for it to be counted, so where it is declared decides which
 * broadcasts a test sees. Doctest reruns a test case from the top for each subcase, so each starts
 * with a fresh document, log and counters.
 */
#include <doctest/doctest.h>

#include <stdexcept>
#include <vector>

#include "TestMeshes.h"
#include "camlib/EventWatcher.h"
#include "camlib/Stock.h"
#include "camlib/UndoRecords.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"

namespace {

struct CountingWatcher : CEventWatcher {
  int geometry = 0;
  int stock = 0;
  int undo = 0;
  void OnGeometryChanged() override { ++geometry; }
  void OnStockChanged(std::shared_ptr<CStock>) override { ++stock; }
  void OnUndoStackChanged(CTolvaneDoc*) override { ++undo; }
};

// A closed box mesh from lo to hi.
std::shared_ptr<CPolygonModel2> boxModel(const Point& lo, const Point& hi) {
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(std::make_shared<tvPolygonObject>(0, testmeshes::boxFaces(lo, hi)));
  return model;
}

// An undo record that logs its number when undone.
std::shared_ptr<undo::tvUndo> loggingRecord(std::vector<int>& log, int n, bool result = true) {
  // The log is captured by reference and must outlive any call to Undo; the number and result are
  // copied.
  return makeUndoFunction(L"step", [&log, n, result] {
    log.push_back(n);
    return result;
  });
}

}  // namespace

TEST_CASE("a new document") {
  // Declared before the document so that a broadcast made during its construction would be counted
  // too.
  CountingWatcher watcher;
  CTolvaneDoc doc;
  // The extra parentheses keep doctest from splitting the comparison and having to print the
  // pointers.
  REQUIRE((doc.GetGeometry() != nullptr));
  CHECK(doc.GetGeometry()->IsEmpty());
  REQUIRE((doc.GetJob() != nullptr));
  CHECK(doc.GetJob()->GetSetupCount() == 1);
  CHECK(doc.GetMaterial().name == CMaterial().name);
  CHECK(doc.GetToolLibrary()->GetCount() == 0);
  CHECK_FALSE(doc.CanUndo());
  CHECK(doc.GetUnits() == 1);
  CHECK(watcher.geometry + watcher.stock + watcher.undo == 0);
}

TEST_CASE("the undo stack keeps the newest 15 records") {
  CTolvaneDoc doc;
  CountingWatcher watcher;
  std::vector<int> log;

  SUBCASE("empty records and an empty stack") {
    // A null record is refused without a broadcast, and so is undoing an empty stack.
    CHECK_FALSE(doc.PushUndo(nullptr));
    CHECK_FALSE(doc.Undo());
    CHECK(watcher.undo == 0);
  }
  SUBCASE("the sixteenth push drops the oldest") {
    for (int i = 1; i <= 16; ++i) CHECK(doc.PushUndo(loggingRecord(log, i)));
    CHECK(watcher.undo == 16);
    CHECK(doc.GetUndoCount() == 15);
    while (doc.CanUndo()) doc.Undo();
    REQUIRE(log.size() == 15);
    CHECK(log.front() == 16);
    CHECK(log.back() == 2);  // record 1 was dropped
    // 16 pushes and 15 undos, one broadcast each, give 31.
    CHECK(watcher.undo == 31);
  }
  SUBCASE("undo answers the record's result and broadcasts once") {
    doc.PushUndo(loggingRecord(log, 1, false));
    watcher.undo = 0;
    CHECK_FALSE(doc.Undo());
    // The record did run; its false result is passed on, and it still leaves the stack.
    CHECK(log == std::vector<int>{1});
    CHECK(watcher.undo == 1);
    CHECK_FALSE(doc.CanUndo());
  }
  SUBCASE("a record that throws is removed and nothing is broadcast") {
    doc.PushUndo(makeUndoFunction(L"bad", []() -> bool { throw std::runtime_error("boom"); }));
    watcher.undo = 0;
    CHECK_THROWS_AS(doc.Undo(), std::runtime_error);
    CHECK_FALSE(doc.CanUndo());
    CHECK(watcher.undo == 0);
  }
  SUBCASE("clearing empties the stack and broadcasts") {
    doc.PushUndo(loggingRecord(log, 1));
    watcher.undo = 0;
    doc.ClearUndo();
    CHECK_FALSE(doc.CanUndo());
    CHECK(watcher.undo == 1);
    // Clearing discards the records without running them.
    CHECK(log.empty());
  }
}

TEST_CASE("replacing the geometry broadcasts a geometry change") {
  CTolvaneDoc doc;
  CountingWatcher watcher;
  auto model = boxModel(Point(0, 0, 0), Point(10, 10, 10));
  doc.SetGeometry(model);
  CHECK(watcher.geometry == 1);
  CHECK((doc.GetGeometry() == model));
  doc.SetGeometry(nullptr);
  // Still 1: setting null geometry takes effect but broadcasts nothing.
  CHECK(watcher.geometry == 1);
  CHECK((doc.GetGeometry() == nullptr));
}

TEST_CASE("replacing the job carries retract height and stock over") {
  CTolvaneDoc doc;
  doc.SetGeometry(boxModel(Point(0, 0, 0), Point(30, 20, 10)));
  doc.GetJob()->SetRetractHeight(7.5);
  CountingWatcher watcher;

  SUBCASE("a stock of full size: two broadcasts") {
    doc.GetJob()->SetStock(makeRectStock(Point(-5, -5, -5), Point(50, 40, 15)));
    // Drops whatever SetStock broadcast, so that only SetJob is counted below.
    watcher.stock = 0;
    auto job = makeJob();
    doc.SetJob(job);
    CHECK((doc.GetJob() == job));
    CHECK(job->GetRetractHeight() == 7.5);
    // The new job was given no stock here, so these bounds can only have come through SetJob.
    const Box3 b = job->GetStock()->GetBounds();
    CHECK(b.min.x == doctest::Approx(-5));
    CHECK(b.max.y == doctest::Approx(40));
    CHECK(watcher.stock == 2);
  }
  SUBCASE("a flat stock is refitted to the model: three broadcasts") {
    // Zero height in z makes this stock flat, so its 100 by 100 outline gives way to the model's
    // 30 by 20 by 10 box.
    doc.GetJob()->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 100, 0)));
    watcher.stock = 0;
    auto job = makeJob();
    doc.SetJob(job);
    const Box3 b = job->GetStock()->GetBounds();
    CHECK(b.max.x == doctest::Approx(30));
    CHECK(b.max.y == doctest::Approx(20));
    CHECK(b.max.z == doctest::Approx(10));
    CHECK(watcher.stock == 3);
  }
  SUBCASE("the job already held is accepted") {
    auto job = doc.GetJob();
    // Provides the second setup read as GetSetup(1) below, whose stock must still equal the job's
    // after SetJob.
    job->MakeFlipJob();
    doc.SetJob(job);
    CHECK((doc.GetJob() == job));
    CHECK(job->GetRetractHeight() == 7.5);
    CHECK(job->GetSetup(1)->GetStock()->Equals(job->GetStock()));
  }
}
