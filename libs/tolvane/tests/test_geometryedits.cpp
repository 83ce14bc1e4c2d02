/*
 * Exercises the edits that change a document's model or stock, and the undo records they return.
 * An edit takes effect at once, and its record's Undo brings back the earlier model and stock.
 * Program zero modes and machining depth are not part of that: they stay as the edit set them. The
 * remaining cases cover resetting the job for a geometry, records that outlive their document, and
 * the event sent when a geometry is set.
 */
#include <doctest/doctest.h>

#include <vector>

#include "../../camlib/tests/TestOperation.h"
#include "TestMeshes.h"
#include "camlib/EventWatcher.h"
#include "camlib/Stock.h"
#include "camlib/Undo.h"
#include "camlib/UndoRecords.h"
#include "camlib/cam_setup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"

namespace {

using testmeshes::boxFaces;

// A document holding a 50 x 40 x 10 block at the origin, a larger stock, a
// boundary and an exclusion polyline.
std::shared_ptr<CTolvaneDoc> makeDoc() {
  auto doc = std::make_shared<CTolvaneDoc>();
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(std::make_shared<tvPolygonObject>(0, boxFaces(Point(0, 0, 0), Point(50, 40, 10))));
  doc->SetGeometry(model);
  auto job = doc->GetJob();
  // The stock overhangs the block by 5 in X and Y and by 2 in Z, so a refitted stock can be told
  // from one that was kept or moved.
  job->SetStock(makeRectStock(Point(-5, -5, -2), Point(55, 45, 12)));
  CPolyline boundary;
  boundary.Add(1, 2, 3);
  boundary.Add(10, 20, 0);
  job->GetBoundaryPolylines().push_back(boundary);
  CPolyline exclusion;
  exclusion.Add(4, 5, 6);
  job->GetExclusionPolylines().push_back(exclusion);
  return doc;
}

// Compares approximately because scaling and rotating leave rounding errors; the cosine of 90
// degrees, for one, does not come out as exactly zero.
void checkBox(const Box3& b, const Point& lo, const Point& hi) {
  CHECK(b.min.x == doctest::Approx(lo.x));
  CHECK(b.min.y == doctest::Approx(lo.y));
  CHECK(b.min.z == doctest::Approx(lo.z));
  CHECK(b.max.x == doctest::Approx(hi.x));
  CHECK(b.max.y == doctest::Approx(hi.y));
  CHECK(b.max.z == doctest::Approx(hi.z));
}

Box3 modelBox(CTolvaneDoc& doc) { return doc.GetGeometry()->GetBoundingBox(true); }
Box3 stockBox(CTolvaneDoc& doc) { return doc.GetJob()->GetStock()->GetBounds(); }

void checkModes(CJob& job, int x, int y, int z) {
  int a, b, c;
  job.GetProgramZeroModes(a, b, c);
  CHECK(a == x);
  CHECK(b == y);
  CHECK(c == z);
}

}  // namespace

TEST_CASE("scale geometry and its undo") {
  auto doc = makeDoc();
  auto job = doc->GetJob();
  // Starts from modes other than 0, 0, 1, so that finding those values later proves the edit set
  // them.
  job->SetProgramZero(2, 2, 0);
  auto record = scaleGeometry(doc, 2, 2, 2);
  // The inner parentheses hand doctest a plain bool, so it need not print the pointers.
  REQUIRE((record != nullptr));
  CHECK(record->GetName() == L"Scale Geometry");
  checkBox(modelBox(*doc), Point(0, 0, 0), Point(100, 80, 20));
  // The stock is refitted to the scaled model, not the old stock scaled.
  checkBox(stockBox(*doc), Point(0, 0, 0), Point(100, 80, 20));
  checkModes(*job, 0, 0, 1);
  // The polylines scale with the model: the boundary's x goes from 1 to 2, the exclusion's z from
  // 6 to 12.
  CHECK(job->GetBoundaryPolylines()[0][0].x == doctest::Approx(2));
  CHECK(job->GetExclusionPolylines()[0][0].z == doctest::Approx(12));

  CHECK(record->Undo());
  checkBox(modelBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
  checkBox(stockBox(*doc), Point(-5, -5, -2), Point(55, 45, 12));
  const Point b = job->GetBoundaryPolylines()[0][0];
  CHECK(b.x == doctest::Approx(1));
  CHECK(b.y == doctest::Approx(2));
  CHECK(b.z == doctest::Approx(3));
  CHECK(job->GetExclusionPolylines()[0][0].z == doctest::Approx(6));
  // Undo does not bring back the 2, 2, 0 set before the edit.
  checkModes(*job, 0, 0, 1);
}

TEST_CASE("translate geometry moves model and stock, not the boundary") {
  auto doc = makeDoc();
  auto record = translateGeometry(doc, Point(10, 0, 0));
  CHECK(record->GetName() == L"Translate Geometry");
  checkBox(modelBox(*doc), Point(10, 0, 0), Point(60, 40, 10));
  // The stock shifts by the same offset and keeps its overhang, x running from -5 + 10 = 5 to 55 +
  // 10 = 65. A refit would have given 10 to 60.
  checkBox(stockBox(*doc), Point(5, -5, -2), Point(65, 45, 12));
  CHECK(doc->GetJob()->GetBoundaryPolylines()[0][0].x == doctest::Approx(1));
  checkModes(*doc->GetJob(), 0, 0, 1);
  CHECK(record->Undo());
  checkBox(modelBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
  checkBox(stockBox(*doc), Point(-5, -5, -2), Point(55, 45, 12));
}

TEST_CASE("rotations refit the stock and their undo restores the exact stock") {
  auto doc = makeDoc();
  // Holds the stock object itself, since the checks below ask for the same object back and not
  // merely one of equal size.
  auto before = doc->GetJob()->GetStock();
  auto record = rotateGeometryX(doc, Point(0, 0, 0), 90);
  CHECK(record->GetName() == L"Rotate X Geometry");
  // The model turns (x, y, z) into (x, z, -y).
  checkBox(modelBox(*doc), Point(0, 0, -40), Point(50, 10, 0));
  // The far corner (50, 40, 10) lands on (50, 10, -40). The stock box equals the model's, so the
  // old overhang is gone.
  checkBox(stockBox(*doc), Point(0, 0, -40), Point(50, 10, 0));
  CHECK(record->Undo());
  checkBox(modelBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
  CHECK((doc->GetJob()->GetStock() == before));

  SUBCASE("three rotations and a fit joined into one record undo newest first") {
    std::vector<std::shared_ptr<undo::tvUndo>> records;
    records.push_back(rotateGeometryZ(doc, Point(25, 20, 5), 90));
    records.push_back(rotateGeometryY(doc, Point(25, 20, 5), 90));
    records.push_back(rotateGeometryZ(doc, Point(25, 20, 5), 45));
    records.push_back(fitStockToGeometry(doc));
    CHECK(records[1]->GetName() == L"Rotate Y Geometry");
    // Rotations about different axes do not commute, so undoing the oldest first would leave the
    // model turned. Newest first also means the first rotation's record runs last and brings back
    // the original stock.
    auto all = makeUndoVec(L"Orient", records);
    CHECK(all->Undo());
    checkBox(modelBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
    CHECK((doc->GetJob()->GetStock() == before));
  }
}

TEST_CASE("stock edits") {
  auto doc = makeDoc();
  auto job = doc->GetJob();
  auto before = job->GetStock();

  SUBCASE("setStockWithUndo restores the previous stock object") {
    auto record = setStockWithUndo(doc, makeRectStock(Point(0, 0, 0), Point(1, 2, 3)));
    CHECK(record->GetName() == L"SetStock");
    checkBox(stockBox(*doc), Point(0, 0, 0), Point(1, 2, 3));
    CHECK(record->Undo());
    CHECK((job->GetStock() == before));
  }
  SUBCASE("fitting ignores support objects") {
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
    // This object is of type 4, the block of type 0. If it counted, the fitted stock would reach
    // down to -30 on each axis.
    model->AddObject(
        std::make_shared<tvPolygonObject>(4, boxFaces(Point(-30, -30, -30), Point(-20, -20, -20))));
    auto record = fitStockToGeometry(doc);
    checkBox(stockBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
    CHECK(record->Undo());
    CHECK((job->GetStock() == before));
  }
  SUBCASE("fitting stock and zero sets the depth, which its undo keeps") {
    job->SetProgramZero(2, 2, 2);
    auto record = fitStockAndZeroToGeometry(doc);
    checkBox(stockBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
    checkModes(*job, 0, 0, 1);
    // The depth is the block's height of 10, not the 14 of the old stock, which ran from -2 to 12.
    for (auto& setup : job->GetSetups()) CHECK(setup->GetMaxDepth() == doctest::Approx(10));
    CHECK(record->Undo());
    CHECK((job->GetStock() == before));
    CHECK(job->GetMaxDepth() == doctest::Approx(10));
  }
}

TEST_CASE("resetting the job for a new geometry") {
  CHECK_FALSE(resetJobForGeometry(nullptr, Dimension(1, 5)));

  auto doc = makeDoc();
  auto job = doc->GetJob();
  job->MakeFlipJob();
  // Together with the polylines from makeDoc, the operation and the undo entry give the reset
  // something to clear in each place checked below.
  job->AddOperation(std::make_shared<TestOperation>());
  doc->PushUndo(makeUndoFunction(L"x", [] { return true; }));
  CHECK(resetJobForGeometry(doc, Dimension(0, 1.0)));  // one inch
  for (auto& setup : job->GetSetups()) CHECK(setup->GetOperationCount() == 0);
  CHECK(job->GetBoundaryPolylines().empty());
  CHECK(job->GetExclusionPolylines().empty());
  CHECK_FALSE(doc->CanUndo());
  checkBox(stockBox(*doc), Point(0, 0, 0), Point(50, 40, 10));
  CHECK(job->GetMaxDepth() == doctest::Approx(10));
  // The height was passed in inches and is read back in millimetres: 1 x 25.4.
  CHECK(job->GetRetractHeight() == doctest::Approx(25.4));
  checkModes(*job, 0, 0, 1);
}

// A record that owned its document would form a cycle once pushed onto that document's undo list,
// and neither would be freed. The records may therefore refer to it only weakly.
TEST_CASE("undo records do not keep their document alive") {
  auto doc = makeDoc();
  std::weak_ptr<CTolvaneDoc> weak = doc;
  std::vector<std::shared_ptr<undo::tvUndo>> records;
  records.push_back(scaleGeometry(doc, 2, 2, 2));
  records.push_back(translateGeometry(doc, Point(1, 1, 1)));
  records.push_back(rotateGeometryZ(doc, Point(0, 0, 0), 30));
  records.push_back(setStockWithUndo(doc, makeRectStock(Point(0, 0, 0), Point(1, 1, 1))));
  // This was the test's only owning pointer, so the document must be destroyed here unless a
  // record still holds it.
  doc.reset();
  CHECK(weak.expired());
  // Each record has to notice that its document is gone and report failure instead of touching it.
  for (auto& r : records) CHECK_FALSE(r->Undo());
}

TEST_CASE("setting the document geometry broadcasts") {
  // Nothing here registers the watcher explicitly; constructing it has to be enough to receive
  // events.
  struct Watcher : CEventWatcher {
    int count = 0;
    void OnGeometryChanged() override { ++count; }
  } watcher;
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, std::make_shared<CPolygonModel2>());
  CHECK(watcher.count == 1);
  // Without a document there is nothing to change, so the call must return quietly and send no
  // event: the count stays at 1.
  setDocumentGeometry(nullptr, std::make_shared<CPolygonModel2>());
  CHECK(watcher.count == 1);
}
