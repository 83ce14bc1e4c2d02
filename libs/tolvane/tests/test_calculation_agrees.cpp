// What calculateSetup answers agrees with what the operations hold: either the
// work finished and it says so, or it says cancelled (or names what it left
// out) and every operation not finished is dirty with no moves.
//
// The late Cancel is made without racing threads: the last operation, its work
// done and the bar's reading at its end, waits in the worker until the bar has
// answered Cancel to that reading; only then does the worker return.

#include <doctest/doctest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../camlib/tests/SetupTestGeometry.h"
#include "../../camlib/tests/TestOperation.h"
#include "camlib/Geometry.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tolvane/C3AxisSetup.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

// A document geometry whose machinable form is a SetupTestGeometry.
class TriangleDocGeometry : public CGeometry {
public:
  SetupTestGeometry cam;
  bool Is2D() const override { return false; }
  void Transform(const RigidTransform&, bool) override {}
  std::shared_ptr<CGeometry> Clone() const override { return std::make_shared<TriangleDocGeometry>(*this); }
  bool IsPolygonal() const override { return true; }
  Box3 GetBoundingBox(bool) const override { return cam.GetBoundingBox(false); }
  Box3 GetTransformedBoundingBox(RigidTransform, bool) const override { return GetBoundingBox(false); }
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double, double, double,
                                                   std::shared_ptr<tv::progress>) override {
    return nullptr;
  }
  std::shared_ptr<CAMGeometry> GetCAMGeometry() override { return cam.Clone(); }
  bool IsEmpty() const override { return false; }
  json_value ToJson(double) const override { return json_value::MakeObject(); }
  bool GetExtents(Point&, Point&) override { return false; }
  bool Translate(const Point&) override { return false; }
  bool RotateX(const Point&, double) override { return false; }
  bool RotateY(const Point&, double) override { return false; }
  bool RotateZ(const Point&, double) override { return false; }
  bool Scale(double, double, double) override { return false; }
};

// The user's Cancel, pressed when the bar reads `cancelAt` or more. Tells
// whoever waits that the bar has answered so.
class CancelAtBar : public tvProgressBar {
public:
  int cancelAt = 1000;
  std::mutex mutex;
  std::condition_variable answered;
  bool cancelled = false;

  bool Update(int position) override {
    if (position < cancelAt) return true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancelled = true;
    }
    answered.notify_all();
    return false;
  }
  // Blocks until the bar has answered Cancel (bounded only so that a broken
  // calculation fails the test instead of hanging it).
  bool WaitForCancel() {
    std::unique_lock<std::mutex> lock(mutex);
    return answered.wait_for(lock, std::chrono::minutes(2), [&] { return cancelled; });
  }
  void Show() override {}
  void SetMessage(const std::wstring&) override {}
  void SetRange(int, int, const std::wstring&) override {}
};

// Finishes its work (its node at its end: the last of the setup puts the whole
// bar at 1000), then holds the worker until the bar has answered Cancel.
class HoldsAfterWork : public TestOperation {
public:
  CancelAtBar* bar = nullptr;
  bool heard = false;
  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net, Box3 box,
                 MachineRegion* region, Point origin, std::shared_ptr<tv::progress> progress) override {
    const bool done = TestOperation::Calculate(target, net, box, region, origin, progress);
    heard = bar->WaitForCancel();
    return done;
  }
};

std::shared_ptr<CTool> endMill() { return makeEndMillMM(1, 6, 20, 6, 50, 2); }

}  // namespace

TEST_CASE("a Cancel that comes when the work is done, before the worker has ended, stops nothing") {
  auto geometry = std::make_shared<TriangleDocGeometry>();
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto bar = std::make_shared<CancelAtBar>();
  auto first = std::make_shared<TestOperation>();
  first->tool = endMill();
  auto last = std::make_shared<HoldsAfterWork>();
  last->tool = endMill();
  last->bar = bar.get();
  setup->AddOperation(first);
  setup->AddOperation(last);

  std::wstring message = L"untouched";
  const bool result = calculateSetup(setup, geometry, bar, message, std::chrono::milliseconds(1));
  REQUIRE(last->heard);
  // The work was all done: the run says so, and the operations hold it.
  CHECK(result);
  CHECK(message == L"untouched");
  for (const auto& op : {std::static_pointer_cast<TestOperation>(first), std::static_pointer_cast<TestOperation>(last)}) {
    CHECK_FALSE(op->IsDirty());
    CHECK_FALSE(op->moves.empty());
  }
}

TEST_CASE("a Cancel heard between operations: false, and what it stopped is dirty with no moves") {
  auto geometry = std::make_shared<TriangleDocGeometry>();
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto bar = std::make_shared<CancelAtBar>();
  // Past any reading the first operation gives before its last step (0.44)
  // and below the one it gives when done (0.56): the second has not begun.
  bar->cancelAt = 500;
  auto first = std::make_shared<HoldsAfterWork>();
  first->tool = endMill();
  first->bar = bar.get();
  auto second = std::make_shared<TestOperation>();
  second->tool = endMill();
  // A toolpath of an earlier run, now stale.
  second->moves.push_back(std::make_shared<CRetractMove>());
  second->SetDirty();
  setup->AddOperation(first);
  setup->AddOperation(second);

  std::wstring message = L"untouched";
  CHECK_FALSE(calculateSetup(setup, geometry, bar, message, std::chrono::milliseconds(1)));
  REQUIRE(first->heard);
  CHECK(message == L"untouched");
  CHECK_FALSE(first->IsDirty());
  CHECK_FALSE(first->moves.empty());
  CHECK(second->calculateCount == 0);
  CHECK(second->IsDirty());
  CHECK(second->moves.empty());
}

TEST_CASE("an operation whose tool cannot cut is named with why, and the run is not taken as finished") {
  auto geometry = std::make_shared<TriangleDocGeometry>();
  auto setup = makeSetup(L"Top Setup");
  setup->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  auto fine = std::make_shared<TestOperation>();
  fine->tool = endMill();
  auto pointed = std::make_shared<TestOperation>();
  pointed->tool = makeToolFromDescription(6, 30, 7, 0, 10000);
  pointed->tool->SetDiameterMM(0);
  pointed->SetDescription(L"V carve");
  setup->AddOperation(fine);
  setup->AddOperation(pointed);

  // A bar that never cancels.
  auto bar = std::make_shared<CancelAtBar>();
  bar->cancelAt = 1001;
  std::wstring message;
  CHECK_FALSE(calculateSetup(setup, geometry, bar, message, std::chrono::milliseconds(1)));
  CHECK(toUtf8(message) ==
        "These toolpaths were not calculated:\n"
        "\"V carve\": its tool's tip diameter is 0; a tapered tool needs a tip wider than 0.\n"
        "Choose a valid tool for them and calculate again.");
  CHECK_FALSE(fine->IsDirty());
  CHECK(pointed->IsDirty());
  CHECK(pointed->moves.empty());
  CHECK(pointed->calculateCount == 0);
}
