// Outlines of 2-D operations after the drawing is replaced: a pocket of the
// old drawing's square, then Replace Geometry with a drawing far away, then
// Calculate, with and without opening the pocket's dialog first. The old
// outline is dropped when the drawing is replaced (the user told once), the
// pocket calculates nothing and says so, the job keeps its operations, and no
// feed move goes outside the new part. An outline of no edge that reaches
// Calculate another way (a job read from a file) is dropped there.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../libs/camlib/tests/OpTestModels.h"
#include "DialogHook.h"
#include "StlFixture.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "commands/CCMDInspectToolpath.h"
#include "commands/CCMDOpen.h"
#include "commands/CCMDToolpathContour2.h"
#include "dialogs/InspectDialog.h"
#include "road_support.h"
#include "tolvane/PolygonObject.h"
#include "tv/str.h"

using namespace roadtest;

namespace {

const std::string kDrawings = std::string(TV_TEST_DATA_DIR) + "/drawings/";

struct DrawingDocument : RoadDocument {
  DrawingDocument() {
    for (const char* name : {"contour_toolpath.xrc", "select_contours.xrc"})
      wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/" + name));
    // The first drawing, millimetres (offered first), 1 thick.
    REQUIRE(CCMDOpen::Get()->OpenFile(wxString::FromUTF8(kDrawings + "r12_poly_no66.dxf").ToStdWstring()));
    DialogScript dialogs;
    dialogs.Ok().EnterText("1");
    stlfixture::runQueue();
  }
  ~DrawingDocument() { getContourCommand().Reset(); }
};

std::shared_ptr<CPolygonModel2> model() {
  auto m = std::dynamic_pointer_cast<CPolygonModel2>(CTolvane::Get()->GetDocument()->GetGeometry());
  REQUIRE(m);
  return m;
}

// The drawing's 40 x 30 square at the bottom of its slab (the depth to cut),
// as the picker gives it.
CContourRef square() {
  const auto m = model();
  const double bottom = m->GetBoundingBox(true).min.z;
  for (const PolygonEdge& e : *m->GetObject(0)->GetEdges()) {
    if (e.polyline.Size() < 3 || std::abs(e.polyline.m_points[0].z - bottom) > 1e-3) continue;
    const Box3 b = CPolyline(e.polyline).GetBounds();
    if (std::abs(b.max.x - b.min.x - 40) < 1e-3 && std::abs(b.max.y - b.min.y - 30) < 1e-3) {
      CContourRef ref(e.polyline);
      ref.SetUuid(e.uuid);
      return ref;
    }
  }
  FAIL("no 40 x 30 square in the drawing");
  return CContourRef();
}

std::shared_ptr<tvOpPocket> addPocket(const std::shared_ptr<CJob>& job, const CContourRef& outline) {
  auto op = std::make_shared<tvOpPocket>();
  op->SetTool(makeEndMillMM(2, 2, 10, 2, 40, 2));
  op->SetStepoverMM(1);
  op->SetStepdownMM(1);
  op->AddContour(outline);
  REQUIRE(job->AddOperation(op));
  return op;
}

json_value uuidArgs(const std::string& uuid) {
  json_value args = json_value::MakeObject();
  args["UUID"].SetString(uuid);
  return args;
}

// Calculates through "InspectToolpath", answering the outline warning, and
// returns the farthest any feed move of the first setup goes outside the
// model's box (in the setup's frame, XY); the inspection is then closed.
double calculateAndMeasure(const std::shared_ptr<CJob>& job, const char* warning) {
  job->SetMachineMargin(5);  // wider than the tools: no margin question
  {
    DialogScript dialogs;
    dialogs.Ok();
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    CHECK(dialogs.Seen().size() == 1);
    if (!dialogs.Seen().empty()) CHECK(dialogs.Seen()[0].message == warning);
  }
  const auto setup = job->GetSetup(0);
  const RigidTransform frame = setup->GetFrame().GetTransform();
  const Box3 world = model()->GetBoundingBox(true);
  Box3 part;
  for (int i = 0; i < 8; ++i)
    part.Extend(frame.ApplyInverse(Point(i & 1 ? world.max.x : world.min.x, i & 2 ? world.max.y : world.min.y,
                                         i & 4 ? world.max.z : world.min.z)));
  double farthest = 0;
  int feeds = 0;
  optest::SegmentWalker walker;
  walker.onFeed = [&](const Point& a, const Point& b) {
    ++feeds;
    for (const Point& p : {a, b}) {
      const double dx = std::max({part.min.x - p.x, p.x - part.max.x, 0.0});
      const double dy = std::max({part.min.y - p.y, p.y - part.max.y, 0.0});
      farthest = std::max(farthest, std::hypot(dx, dy));
    }
  };
  for (const auto& op : setup->GetOperations())
    if (auto pocket = std::dynamic_pointer_cast<tvOpPocket>(op)) walker.Walk(pocket->GetMoves());
  CHECK(feeds > 0);  // the new drawing's pocket cuts
  auto* inspect = CCMDInspectToolpath::Instance();
  REQUIRE(inspect->GetDialog() != nullptr);
  inspect->GetDialog()->Close();
  CHECK_FALSE(inspect->IsRunning());
  return farthest;
}

const char* const kDroppedAtReplace =
    "1 outline of the toolpath \"Pocket\" is no longer in the drawing and was dropped.\n"
    "The toolpath \"Pocket\" has no outlines to cut and calculates nothing; pick its outlines again to cut it.";
const char* const kEmptyAtCalculate =
    "The toolpath \"Pocket\" has no outlines to cut and calculates nothing; pick its outlines again to cut it.";

}  // namespace

TEST_CASE("Replace Geometry: a 2-D operation never cuts the old drawing's outline") {
  DrawingDocument road;
  auto job = road.Job();
  const auto old = addPocket(job, square());
  old->SetDescription(L"Pocket");

  // Geometry > Replace Geometry with the far square, as the command goes on
  // once the file is chosen; 1 thick (its units are in the file).
  {
    DialogScript dialogs;
    dialogs.EnterText("1");
    dialogs.Ok();  // the outlines dropped
    REQUIRE(openFileByExtension(toWide(kDrawings + "far_square_215000.dxf"), true));
    stlfixture::runQueue();
    CHECK(dialogs.Seen().size() == 2);
    if (dialogs.Seen().size() > 1) CHECK(dialogs.Seen()[1].message == kDroppedAtReplace);
  }
  REQUIRE(model()->GetBoundingBox(true).min.x > 214000);
  // The job keeps its operation, without the old outline.
  REQUIRE(job->GetSetup(0)->GetOperationCount() == 1);
  CHECK((job->GetSetup(0)->GetOperation(0) == old));
  CHECK(old->GetContours().empty());
  CHECK(old->IsDirty());
  const size_t oldOutlines = old->GetContours().size();

  SUBCASE("the pocket's dialog opened and cancelled first") {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { CHECK(tvtest::dialogText(d).Contains("0 Polylines Selected")); });
    CHECK(CTolvane::Get()->RunCommand("EditToolpath", uuidArgs(old->GetUuid())));
    stlfixture::runQueue();
    CHECK(dialogs.Seen().size() == 1);
    CHECK(old->GetContours().size() == oldOutlines);  // Cancel changes nothing
  }
  SUBCASE("calculated at once") {}

  // The new drawing's square, picked for a second pocket.
  const auto fresh = addPocket(job, square());
  CHECK(calculateAndMeasure(job, kEmptyAtCalculate) < 1e-3);
  CHECK(old->GetMoves().empty());
  CHECK_FALSE(fresh->GetMoves().empty());
  REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
}

TEST_CASE("Calculate: an outline that is no edge of the drawing is dropped there, with the same warning") {
  DrawingDocument road;
  auto job = road.Job();
  // As a job read from a file may hold: one outline of this drawing and one
  // of another, far away.
  const auto pocket = addPocket(job, square());
  pocket->SetDescription(L"Pocket");
  CPolylinef far;
  for (Pointf p : {Pointf(215000, 0, 0), Pointf(215040, 0, 0), Pointf(215040, 30, 0), Pointf(215000, 30, 0),
                   Pointf(215000, 0, 0)})
    far.Add(p);
  CContourRef gone(far);
  gone.SetUuid("PGEDGE-not-in-this-drawing");
  pocket->AddContour(gone);
  CHECK(calculateAndMeasure(job, "1 outline of the toolpath \"Pocket\" is no longer in the drawing and was dropped.") <
        1e-3);
  REQUIRE(pocket->GetContours().size() == 1u);
  CHECK(pocket->GetContours()[0].GetUuid() == square().GetUuid());
}
