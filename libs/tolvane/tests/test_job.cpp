/*
 * Checks CJob, which keeps one setup for a three-axis job and two for a flip or quick-flip job,
 * and passes stock, zero, depth, margins and operations on to them. The cases call the job's
 * setters, then read the results back from the setups, their frames and their operations. Most use
 * one plate whose top lies at Z 0, so expected coordinates can be worked out by hand. Order
 * matters in the flip cases: the job is turned into a flip job first and given its stock after
 * that, and the bottom frame's origin is read last.
 */
#include <doctest/doctest.h>

#include "../../camlib/tests/TestOperation.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tv/Exception.h"

namespace {

// Stands in for a progress display when a job is calculated. Update returns true for any position,
// and nothing is drawn.
class SilentBar : public tvProgressBar {
public:
  void SetRange(int, int, const std::wstring&) override {}
  void Show() override {}
  bool Update(int) override { return true; }
  void SetMessage(const std::wstring&) override {}
};

// Approx scales its tolerance by one plus the larger magnitude, so an expected coordinate of 0
// still accepts rounding noise.
void checkPoint(const Point& p, double x, double y, double z) {
  CHECK(p.x == doctest::Approx(x));
  CHECK(p.y == doctest::Approx(y));
  CHECK(p.z == doctest::Approx(z));
}

// The stock used by most cases: 100 x 50 x 20 with its top at Z 0.
std::shared_ptr<CStock> plateStock() { return makeRectStock(Point(0, 0, -20), Point(100, 50, 0)); }

// A job without operations also gives true, so a caller must add one for the answer to mean
// anything.
bool allDirty(CJob& job) {
  for (auto& setup : job.GetSetups())
    for (auto& op : setup->GetOperations())
      if (!op->IsDirty()) return false;
  return true;
}

}  // namespace

TEST_CASE("a new job is a three-axis job with the default settings") {
  CJob job;
  CHECK(job.IsThreeAxis());
  REQUIRE(job.GetSetupCount() == 1);
  CHECK(job.GetNumSetups() == 1);
  // Names are lenient about the index where GetSetup is not: a side without a setup gives an empty
  // name, while GetSetup throws.
  CHECK(job.GetSetupName(0) == L"Top Setup");
  CHECK(job.GetSetupName(1).empty());
  CHECK(job.GetSetupName(7).empty());
  CHECK(job.GetSetup(0)->GetMaxDepth() == 12.7);
  int mx = -1, my = -1, mz = -1;
  job.GetProgramZeroModes(mx, my, mz);
  CHECK(mx == 0);
  CHECK(my == 0);
  CHECK(mz == 1);
  CHECK(job.GetRetractHeight() == -1.0);
  CHECK(job.GetTolerance() == 0.025);
  CHECK(job.GetMachineMargin() == 8.0);
  CHECK_FALSE(job.GetMachineEntireStock());
  CHECK(job.GetTitle() == L"3-Axis Job");
  CHECK_FALSE(job.HandleText("anything"));
  // The 42 is a marker: a refused query must leave the caller's value as it was.
  double ref = 42;
  CHECK_FALSE(job.GetReferenceZ(&ref));
  CHECK(ref == 42);
  CHECK(tenthInchInMM(nullptr) == doctest::Approx(2.54));

  SUBCASE("an index beyond the setups throws") {
    CHECK_THROWS_AS(job.GetSetup(1), tv::Exception);
    // Converted to size_t, -1 is the largest index there is, so this catches a bounds check that
    // adds to the index and wraps round to 0.
    CHECK_THROWS_AS(job.GetSetup(static_cast<size_t>(-1)), tv::Exception);
  }
  SUBCASE("a side that names no setup is not written") {
    CHECK_FALSE(job.OutputSetup(1, nullptr, nullptr));
    CHECK_FALSE(job.OutputSetup(2, nullptr, nullptr));
  }
}

TEST_CASE("flip and quick-flip jobs rebuild their setups") {
  CJob job;
  job.SetMaxDepth(-20);  // stored as its absolute value
  job.SetStock(plateStock());
  auto stock = job.GetStock();
  job.MakeFlipJob();
  CHECK(job.IsFlip());
  REQUIRE(job.GetSetupCount() == 2);
  CHECK(job.GetSetupName(0) == L"Top Setup");
  CHECK(job.GetSetupName(1) == L"Bottom Setup");
  CHECK(job.GetTitle() == L"Two-Side Milling Job");
  for (auto& setup : job.GetSetups()) {
    CHECK(setup->GetMaxDepth() == 20);
    // The extra parentheses hand doctest a plain bool, so it does not have to take apart or print
    // the shared pointers. The same form is used for pointers further down.
    CHECK((setup->GetStock() == stock));
  }
  // The bottom setup is turned half a turn about X: X stays, Y and Z change sign. There is no
  // shift here, as the stock was set before the flip and not again after it.
  checkPoint(job.GetSetup(1)->GetFrame().GetTransform().Apply(Point(1, 2, 3)), 1, -2, -3);

  job.MakeQuickFlipJob();
  CHECK(job.IsQuickFlip());
  CHECK(job.GetSetupCount() == 2);
  // A quick-flip job shares its title and JSON type with a three-axis job, so only IsQuickFlip or
  // the setup count tells them apart here.
  CHECK(job.GetTitle() == L"3-Axis Job");
  std::string type;
  CHECK(job.ToJSON().Find("JOB_TYPE").GetString(type));
  CHECK(type == "3axis");

  // Back to three axes: one setup, the depth kept, the stock not carried over.
  job.Reset();
  CHECK(job.GetSetupCount() == 1);
  CHECK(job.GetMaxDepth() == 20);
  CHECK((job.GetStock() != stock));
}

TEST_CASE("program zero modes place the zero on the stock") {
  CJob job;
  job.SetStock(plateStock());
  // Default modes: minimum X, minimum Y, top Z.
  checkPoint(job.GetProgramZero(), 0, 0, 0);

  // doctest runs the case again from the top for each subcase, so every one starts with a new job
  // in the default modes.
  SUBCASE("centre, maximum, maximum; the modes are kept") {
    // Mode 0 is the minimum, 1 the maximum, 2 the centre and 3 a custom coordinate. On the 100 x
    // 50 x 20 plate, centre X is 50, maximum Y is 50 and the top is Z 0.
    CHECK(job.SetProgramZero(2, 1, 1));
    checkPoint(job.GetProgramZero(), 50, 50, 0);
    int mx, my, mz;
    job.GetProgramZeroModes(mx, my, mz);
    CHECK((mx == 2 && my == 1 && mz == 1));
    job.MakeFlipJob();
    job.SetStock(plateStock());
    // The modes are taken as seen from the bottom setup. With Y and Z reversed, its maximum Y is
    // the stock's Y 0 and its top is the stock's Z -20; centre X stays 50.
    checkPoint(job.GetSetup(1)->GetFrame().GetOrigin(), 50, 0, -20);
  }
  SUBCASE("custom mode keeps the coordinate; an unknown mode acts as minimum") {
    job.SetProgramZeroPoint(Point(33, 10, 5));
    int mx, my, mz;
    job.GetProgramZeroModes(mx, my, mz);
    CHECK((mx == 3 && my == 3 && mz == 3));
    // X keeps the custom 33, the unknown mode 9 puts Y at the minimum 0, and Z goes to the stock's
    // bottom at -20.
    CHECK(job.SetProgramZero(3, 9, 0));
    checkPoint(job.GetProgramZero(), 33, 0, -20);
  }
  SUBCASE("retract Z is measured from the stock top seen from the setup") {
    job.SetRetractHeight(5);
    CHECK(job.GetRetractZ() == doctest::Approx(5));
    job.SetProgramZero(0, 0, 0);
    // With the zero on the stock's bottom, the top is at 20, and the retract height of 5 above it
    // gives 25.
    CHECK(job.GetRetractZ() == doctest::Approx(25));
    job.MakeFlipJob();
    job.SetStock(plateStock());
    job.SetProgramZero(0, 0, 1);
    checkPoint(job.GetSetup(1)->GetFrame().GetOrigin(), 0, 50, -20);
    // The bottom setup's zero lies on the face turned towards it, so its retract Z is again the
    // bare height of 5.
    CHECK(job.GetRetractZForFrame(job.GetSetup(1)->GetFrame()) == doctest::Approx(5));
  }
}

TEST_CASE("operations are added to and removed from every setup") {
  auto jobPtr = makeJob();
  CJob& job = *jobPtr;
  job.MakeFlipJob();
  job.SetTolerance(0.05);
  auto op = std::make_shared<TestOperation>();
  CHECK(job.AddOperation(op));
  // Adding an operation gives it the job's tolerance, here 0.05 in place of the default 0.025.
  CHECK(op->GetTolerance().ToMM() == doctest::Approx(0.05));
  CHECK_FALSE(job.AddOperation(nullptr));

  auto top = job.GetSetup(0)->GetOperations();
  auto bottom = job.GetSetup(1)->GetOperations();
  REQUIRE(top.size() == 1);
  REQUIRE(bottom.size() == 1);
  CHECK((top[0] == op));
  CHECK((bottom[0] != op));  // a clone: same parameters, other object
  CHECK(bottom[0]->GetUuid() == op->GetUuid());
  CHECK((findOperationByUuid(jobPtr, op->GetUuid()) == op));
  CHECK((findOperationByUuid(jobPtr, "no such id") == nullptr));

  // The same object again is refused by the top setup.
  CHECK_FALSE(job.AddOperation(op));

  auto second = std::make_shared<TestOperation2D>();
  CHECK(job.AddOperation(second));
  CHECK(job.GetSetup(0)->GetOperationCount() == 2);
  CHECK(job.GetSetup(1)->GetOperationCount() == 2);

  // Removal goes by object, not by identifier: the bottom clone has the same identifier and is
  // still left alone. A second removal finds no such object and returns false.
  CHECK(job.RemoveOperation(op));
  CHECK(job.GetSetup(0)->GetOperationCount() == 1);
  CHECK(job.GetSetup(1)->GetOperationCount() == 2);  // the clone stays
  CHECK_FALSE(job.RemoveOperation(op));

  op->SetOutputFlag(false);
  job.AddOperation(op);
  includeAllOperationsInOutput(jobPtr);
  CHECK(op->GetOutputFlag());

  job.ClearOperations();
  CHECK(job.GetSetup(0)->GetOperationCount() == 0);
  CHECK(job.GetSetup(1)->GetOperationCount() == 0);
}

TEST_CASE("margin and whole-stock settings") {
  CJob job;
  auto op = std::make_shared<TestOperation>();
  job.AddOperation(op);
  // Adding may leave the operation dirty, so the flag is cleared to let the checks below see only
  // what the margin calls mark.
  op->ClearDirty();

  job.SetMachineMargin(8.0);  // the stored value: nothing marked
  CHECK_FALSE(op->IsDirty());
  CHECK(job.GetSetup(0)->GetMachineMargin() == 8.0);

  job.SetMachineEntireStock(true);
  CHECK(job.GetMachineMargin() == 0.0);
  CHECK(job.GetSetup(0)->GetMachineEntireStock());
  CHECK(allDirty(job));
  job.SetMachineEntireStock(false);
  // Turning whole-stock machining off does not bring back the earlier margin of 8; it stays 0
  // until it is set again.
  CHECK(job.GetMachineMargin() == 0.0);
  CHECK_FALSE(job.GetSetup(0)->GetMachineEntireStock());
}

TEST_CASE("calculating a job") {
  auto geometry = std::make_shared<CPolygonModel2>();
  auto bar = std::make_shared<SilentBar>();
  std::wstring message;

  SUBCASE("a job without operations is refused") {
    CJob job;
    CHECK_FALSE(job.Calculate(geometry, bar, message));
    CHECK(message == L"No machine operations enabled");
  }
  SUBCASE("the bottom setup gets the boundary mirrored into its frame") {
    CJob job;
    job.MakeFlipJob();
    job.SetStock(plateStock());
    // The getter returns the job's own list by reference, so points added here are what Calculate
    // reads. One point per loop is enough to follow the mapping.
    job.GetBoundaryPolylines().push_back(CPolyline());
    job.GetBoundaryPolylines()[0].Add(10, 5, 0);
    job.GetExclusionPolylines().push_back(CPolyline());
    job.GetExclusionPolylines()[0].Add(20, 10, -1);
    // A job without operations is refused, so one is added even though only the boundaries are
    // checked.
    job.AddOperation(std::make_shared<TestOperation2D>());
    job.Calculate(geometry, bar, message);
    auto top = job.GetSetup(0)->GetBoundaries();
    auto bottom = job.GetSetup(1)->GetBoundaries();
    auto bottomExclusions = job.GetSetup(1)->GetExclusions();
    REQUIRE(top.size() == 1);
    REQUIRE(bottom.size() == 1);
    REQUIRE(bottomExclusions.size() == 1);
    checkPoint(top[0].GetLoop()[0], 10, 5, 0);
    // Top origin (0, 0, 0), bottom origin (0, 50, -20).
    checkPoint(bottom[0].GetLoop()[0], 10, 95, -20);
    checkPoint(bottomExclusions[0].GetLoop()[0], 20, 90, -21);
    // The job's own lists are left as drawn.
    checkPoint(job.GetBoundaryPolylines()[0][0], 10, 5, 0);
  }
}

TEST_CASE("the job's JSON form") {
  CJob job;
  job.SetStock(plateStock());
  job.SetRetractHeight(3);
  auto op = std::make_shared<TestOperation>();
  job.AddOperation(op);
  json_value v = job.ToJSON();
  std::string type;
  CHECK(v.Find("JOB_TYPE").GetString(type));
  CHECK(type == "3axis");
  double retract = 0;
  CHECK(v.Find("RETRACT_HEIGHT").GetDouble(retract));
  CHECK(retract == 3);
  CHECK(v.Find("STOCK").IsObject());
  CHECK(v.Find("SETUP").IsObject());
  CHECK(v.Find("ZERO").IsObject());
  REQUIRE(v.Find("TOOLPATHS").Size() == 1);
  std::string uuid;
  v.Find("TOOLPATHS").At(0).Find("uuid").GetString(uuid);
  CHECK(uuid == op->GetUuid());
}

TEST_CASE("copies of an operation stay linked whatever their clone's identifier") {
  auto jobPtr = makeJob();
  CJob& job = *jobPtr;
  job.MakeFlipJob();
  // The cutout and the pencil clone as new operations with new identifiers.
  for (std::shared_ptr<CMachineOp> op : {std::shared_ptr<CMachineOp>(std::make_shared<tvOp2D>()),
                                         std::shared_ptr<CMachineOp>(std::make_shared<tvOpPencil>())}) {
    CAPTURE(op->GetTypeKey());
    job.ClearOperations();
    // A second operation sits at index 0 in both setups, to show that replacing or deleting copies
    // of the one at index 1 leaves it in place.
    auto rough = std::make_shared<TestOperation>();
    REQUIRE(job.AddOperation(rough));
    op->SetDescription(L"Side walls");
    REQUIRE(job.AddOperation(op));
    auto bottom = job.GetSetup(1)->GetOperation(1);
    REQUIRE((bottom != nullptr));
    CHECK(bottom->GetUuid() != op->GetUuid());
    CHECK(bottom->GetDescription() == L"Side walls");
    // Found from either copy's identifier, and never the other operation.
    for (const std::string& id : {op->GetUuid(), bottom->GetUuid()}) {
      const auto copies = job.GetOperationCopies(id);
      REQUIRE(copies.size() == 2);
      CHECK((copies[0] == op));
      CHECK((copies[1] == bottom));
    }
    CHECK(job.GetOperationCopies(rough->GetUuid()).size() == 2);

    // An edit of the bottom copy replaces the top one in place, tick kept.
    op->SetEnabled(false);
    bottom->SetRpm(12345);
    job.ReplaceOperationCopies(bottom);
    auto top = job.GetSetup(0)->GetOperation(1);
    CHECK((top != op));
    CHECK(top->GetRpm() == 12345);
    CHECK_FALSE(top->IsEnabled());
    CHECK((job.GetSetup(0)->GetOperation(0) == rough));
    CHECK(job.GetOperationCopies(top->GetUuid()).size() == 2);
    // Replacing puts a new object with another identifier in the top setup, so pointers and
    // identifiers held from before must be fetched again.
    CHECK(job.GetOperationCopies(op->GetUuid()).empty());  // the replaced object is gone

    // A delete by either identifier takes both copies and nothing else.
    CHECK(job.RemoveOperationCopies(bottom->GetUuid()));
    CHECK(job.GetSetup(0)->GetOperationCount() == 1);
    CHECK(job.GetSetup(1)->GetOperationCount() == 1);
    CHECK_FALSE(job.RemoveOperationCopies(top->GetUuid()));
  }
}

TEST_CASE("the quick flip layout places both sides' stock, zero and depth") {
  CJob job;
  CHECK_FALSE(job.SetQuickFlipStocks(plateStock(), plateStock(), 10));  // one setup
  job.MakeQuickFlipJob();
  auto top = makeRectStock(Point(-10, -10, -2), Point(90, 70, 28));
  auto bottom = makeRectStock(Point(-8, -8, -2), Point(88, 68, 26));
  REQUIRE(job.SetQuickFlipStocks(top, bottom, 28));
  // The top zero is the centre of its stock in X and Y, (-10 + 90) / 2 = 40 and (-10 + 70) / 2 =
  // 30, at the stock's top, 28.
  checkPoint(job.GetSetup(0)->GetFrame().GetOrigin(), 40, 30, 28);
  const SetupTransform frame = job.GetSetup(1)->GetFrame();
  // The bottom zero is a corner of its own stock: minimum X, maximum Y and maximum Z.
  checkPoint(frame.GetOrigin(), -8, 68, 26);
  // Seen from the bottom setup: X kept, Y and Z reversed.
  const RigidTransform t = frame.GetTransform();
  // Subtracting the image of the origin removes the frame's shift and leaves only its rotation to
  // compare.
  checkPoint(t.Apply(Point(1, 2, 3)) - t.Apply(Point(0, 0, 0)), 1, -2, -3);
  CHECK(job.GetSetup(0)->GetMaxDepth() == doctest::Approx(28));
  CHECK(job.GetSetup(1)->GetMaxDepth() == doctest::Approx(28));
  CHECK((job.GetSetup(1)->GetStock() == bottom));
  CHECK((job.GetStock() == top));
}
