#pragma once
// Small operations for tests of the operation framework and of the code that
// holds, calculates, writes and stores operations. They register themselves
// as "testop" (3-D) and "testop2d" (2-D) when this header is included.
//
// Calculate traces the machining box outline at the box top minus the depth
// (never below the box bottom). The box arrives in the setup's frame (already
// relative to program zero), so the moves are its coordinates as they stand;
// the origin is only recorded:
//   retract, XY rapid to the min corner, plunge, the closed rectangle, retract.
// Test knobs: steps (progress steps taken), throwOnCalculate (throws
// tv::Exception), failCalculate (returns false), waitForCancel (steps once, then
// waits until the progress is cancelled, without a node returns at once), usesModel.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"

namespace testop {

// The common parameters and behaviour shared by both test classes.
template <class Base>
class TestOperationBase : public Base {
public:
  std::shared_ptr<CTool> tool = std::make_shared<CTool>();
  Dimension feedrate = Dimension(1, 1000.0);
  Dimension plungerate = Dimension(1, 300.0);
  Dimension tolerance = Dimension(1, 0.01);
  Dimension depth = Dimension(1, 1.0);
  int rpm = 10000;
  bool enabled = true;
  bool outputFlag = true;
  MoveList moves;

  // Knobs and records for tests.
  int steps = 4;
  bool throwOnCalculate = false;
  bool failCalculate = false;
  bool waitForCancel = false;
  int calculateCount = 0;
  Box3 lastBox;
  Point lastOrigin{0, 0, 0};

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override {
    return CMachineOp::OutputMoves(output, progress, enabled, outputFlag, L"Test Pass",
                                   "Test Operation", moves);
  }
  void Invalidate() override {
    moves.clear();
    this->SetDirty();
  }
  std::shared_ptr<CTool> GetTool() const override { return tool; }
  void SetTool(std::shared_ptr<CTool> t) override {
    if (t) {
      tool = t;
      SetRpm(t->GetRpm());
    }
    this->SetDirty();
  }
  int GetRpm() const override { return rpm; }
  void SetRpm(int r) override { rpm = r; }
  Dimension GetFeedrate() const override { return feedrate; }
  void SetFeedrate(Dimension f) override { feedrate = f; }
  Dimension GetPlungerate() const override { return plungerate; }
  void SetPlungerate(Dimension p) override { plungerate = p; }
  Dimension GetTolerance() const override { return tolerance; }
  void SetTolerance(Dimension t) override {
    tolerance = CMachineOp::ClampTolerance(t);
    this->SetDirty();
  }
  bool IsEnabled() const override { return enabled; }
  void SetEnabled(bool e) override { enabled = e; }
  void SetOutputFlag(bool o) override { outputFlag = o; }
  bool GetOutputFlag() const override { return outputFlag; }
  bool GetFlag() const override { return true; }
  std::string GetDefaultsKey() const override { return "testDefaults"; }

  void SetDepth(Dimension d) {
    depth = d;
    this->SetDirty();
  }

  json_value ToJSON() const override {
    json_value object = json_value::MakeObject();
    this->WriteCommonJSON(object);
    object["depth"] = json_value::MakeDouble(depth.ToMM());
    return object;
  }
  // "tolerance", "plungerate", "feedrate" and "depth" are required.
  bool FromJSON(const json_value& object) override {
    bool ok = CMachineOp::ReadLengthMM(object, "tolerance", tolerance);
    ok = CMachineOp::ReadLengthMM(object, "plungerate", plungerate) && ok;
    ok = CMachineOp::ReadLengthMM(object, "feedrate", feedrate) && ok;
    ok = CMachineOp::ReadLengthMM(object, "depth", depth) && ok;
    object.Find("enabled").GetBool(enabled, true);
    int32_t r = rpm;
    if (object.Find("rpm").GetInt(r, true)) rpm = r;
    this->ReadIdentityJSON(object);
    if (auto t = CMachineOp::ReadToolJSON(object)) tool = t;
    return ok;
  }

protected:
  // The shared calculation; the caller has set dirty.
  bool Run(const Box3& box, const Point& origin, const std::shared_ptr<tv::progress>& progress) {
    ++calculateCount;
    lastBox = box;
    lastOrigin = origin;
    if (throwOnCalculate) throw tv::Exception("test operation failed");
    if (failCalculate) return false;
    if (progress) progress->Reset(steps, L"Test Pass");
    if (waitForCancel) {
      // However long the cancel takes to come: a test that must give up
      // waiting would pass or fail by the machine's load.
      if (progress) progress->Step();
      while (progress && !progress->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    const double z = std::max(box.min.z, box.max.z - depth.ToMM());
    const double x0 = box.min.x, y0 = box.min.y;
    const double x1 = box.max.x, y1 = box.max.y;
    moves.clear();
    moves.push_back(std::make_shared<CRetractMove>());
    moves.push_back(std::make_shared<CXYRapidMove>(Pointf(Point(x0, y0, z))));
    addPlungeMove(moves, z);
    CPolyline outline;
    outline.Add(x1, y0, z);
    outline.Add(x1, y1, z);
    outline.Add(x0, y1, z);
    outline.Add(x0, y0, z);
    moves.push_back(std::make_shared<CMultiLinearMove>(outline));
    moves.push_back(std::make_shared<CRetractMove>());
    for (int i = 0; i < steps; ++i)
      if (progress && !progress->Step()) return false;
    if (progress) progress->Finish();
    this->ClearDirty();
    return true;
  }
};

}  // namespace testop

class TestOperation : public testop::TestOperationBase<CMachineOp3D> {
public:
  bool usesModel = true;
  MachineRegion region;
  bool lastRegionHadBoundaries = false;
  std::shared_ptr<cam::DropCutterTarget> lastTarget;
  std::shared_ptr<tv::cl_net> lastNet;

  std::wstring GetDisplayName() const override {
    return translateMachineOpText(L"Test Operation");
  }
  std::shared_ptr<CMachineOp> Clone() const override { return CloneAs<TestOperation>(); }
  std::string GetTypeKey() const override { return "testop"; }
  bool UsesModelGeometry() const override { return usesModel; }

  bool Calculate(std::shared_ptr<cam::DropCutterTarget> target, std::shared_ptr<tv::cl_net> net,
                 Box3 box, MachineRegion* setupRegion, Point origin,
                 std::shared_ptr<tv::progress> progress) override {
    SetDirty();
    lastTarget = target;
    lastNet = net;
    lastRegionHadBoundaries = setupRegion && setupRegion->HasBoundaries();
    return Run(box, origin, progress);
  }
  bool SetRegion(const MachineRegion& r) override {
    region = r;
    SetDirty();
    return true;
  }
  void ClearRegion() override {
    region.Clear();
    SetDirty();
  }
};

class TestOperation2D : public testop::TestOperationBase<CMachineOp2D> {
public:
  std::vector<CContourRef> contours;

  std::wstring GetDisplayName() const override {
    return translateMachineOpText(L"Test 2D Operation");
  }
  std::shared_ptr<CMachineOp> Clone() const override { return CloneAs<TestOperation2D>(); }
  std::string GetTypeKey() const override { return "testop2d"; }

  bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) override {
    SetDirty();
    return Run(box, origin, progress);
  }
  void AddContour(const CContourRef& c) override {
    contours.push_back(c);
    SetDirty();
  }
  const std::vector<CContourRef>& GetContours() const override { return contours; }
  void ClearContours() override {
    contours.clear();
    SetDirty();
  }
};

inline const CMachineOpRegistrar<TestOperation> g_testOperationRegistrar("testop");
inline const CMachineOpRegistrar<TestOperation2D> g_testOperation2DRegistrar("testop2d");
