// The document's display objects, the markers and the render controller,
// drawn through a GLView in a plain frame.
#include <doctest/doctest.h>

#include <GL/gl.h>

#include <cstring>
#include <memory>

#include "../../../libs/tolvane/tests/ReliefTestUtil.h"
#include "../../../libs/tolvane/tests/TestMeshes.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "LogCapture.h"
#include "TestCommands.h"
#include "test_view_support.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Exception.h"
#include "view/DisplayBuffers.h"
#include "view/Markers.h"
#include "view/ObjectRegistry.h"
#include "view/RenderController.h"
#include "view/ViewShell.h"

using viewtest::ViewFrame;

namespace {

// Two objects: a block with one feature-edge chain and a placement, and a
// plain block beside it.
std::shared_ptr<CPolygonModel2> twoObjectModel() {
  // Gives three display objects: a mesh and an edge set for the first block, and a mesh alone for
  // the second, which has no chain and no placement.
  auto model = std::make_shared<CPolygonModel2>();
  const std::vector<CFace2> a = testmeshes::boxFaces(Point(0, 0, 0), Point(10, 10, 5));
  // The first point is repeated at the end to close the loop, so the four edges take five points
  // but form one polyline.
  CPolylinef chain(Pointf(0, 0, 5), Pointf(10, 0, 5), Pointf(10, 10, 5), Pointf(0, 10, 5),
                   Pointf(0, 0, 5));
  auto first = makePolygonObject(tvPolygonObject::kPlain, a, {}, {chain});
  CObjectTransform placement;
  placement.SetPosition(Point(1, 2, 0));
  first->SetPlacement(placement);
  model->AddObject(first);
  model->AddObject(makePolygonObject(tvPolygonObject::kPlain,
                                     testmeshes::boxFaces(Point(20, 0, 0), Point(30, 10, 5))));
  return model;
}

// The document with the model, a stock, a 4-point open boundary and one
// exclusion square.
std::shared_ptr<CTolvaneDoc> prepareDocument(std::shared_ptr<CGeometry> geometry) {
  // The document is shared by the tests, so what is set here stays after the test that set it.
  auto doc = viewShell::document();
  REQUIRE(static_cast<bool>(doc));
  doc->SetGeometry(geometry);
  auto job = doc->GetJob();
  job->SetStock(makeRectStock(Point(-5, -5, 0), Point(35, 15, 5)));
  // The lists are emptied first, or polylines of earlier tests would add up in the shared job.
  job->GetBoundaryPolylines().clear();
  job->GetExclusionPolylines().clear();
  CPolyline boundary;
  for (const Point& p : {Point(0, 0, 0), Point(30, 0, 0), Point(30, 10, 0), Point(0, 10, 0)})
    boundary.Add(p);
  job->GetBoundaryPolylines().push_back(boundary);
  CPolyline exclusion;
  // The square lies at z 9, above the stock top at 5, so the hatching shows whether it follows the
  // stock or the polyline.
  for (const Point& p : {Point(12, 2, 9), Point(18, 2, 9), Point(18, 8, 9), Point(12, 8, 9)})
    exclusion.Add(p);
  job->GetExclusionPolylines().push_back(exclusion);
  return doc;
}

// Ends the test on an unknown id, so callers may use the result without checking it.
scene2::object_info describe(int id) {
  scene2::object_info info;
  REQUIRE(scene2::object_registry::Instance().Describe(id, info));
  return info;
}

bool isIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

// A controller that throws what it is given.
struct ThrowingController : CRenderController {
  int kind = 0;
  int renders = 0;
  void Render(bool, CTolvaneDoc*) override {
    // Counted before the throw, so a failed render counts too.
    ++renders;
    if (kind == 0) throw tv::Exception("controller broke");
    // A plain C string is not derived from any exception class, so a handler for tv::Exception
    // alone would miss it.
    throw "controller broke in C";
  }
  void SetEngine(CGLEngine*) override {}
  Box3 GetBounds(bool, CTolvaneDoc*) override { return Box3(); }
};

}  // namespace

TEST_CASE("One frame shows the model, the table and the job") {
  ViewFrame f;
  auto model = twoObjectModel();
  auto doc = prepareDocument(model);
  // A global setting that outlives the frame. It is set here because the number of marker meshes
  // checked below was fixed with it on.
  setShowFullProgramZero(true);
  f.engine().SetRenderController(createStandardRenderController());
  // The display ids are read after this frame because drawing it is what builds the objects.
  // doctest runs the body again for each subcase, so each one starts from a frame of its own.
  f.frameNow();

  SUBCASE("two meshes and one edge set, the first mesh and its edges with its object's placement") {
    const std::vector<int> ids = getModelDisplayIds();
    // REQUIRE and not CHECK, since the indexing below would run past the end of a shorter list.
    REQUIRE(ids.size() == 3);
    const auto mesh1 = describe(ids[0]), edges = describe(ids[1]), mesh2 = describe(ids[2]);
    CHECK(mesh1.isMesh);
    // A block has 6 faces of 2 triangles each.
    CHECK(mesh1.elementCount == 12);
    CHECK(mesh1.matrix == edges.matrix);
    CHECK(isIdentity(mesh2.matrix));
    CHECK_FALSE(edges.isMesh);
    CHECK(edges.elementCount == 1);
    // glm stores matrices by column, so column 3 holds the shift: 1 and 2 from the placement's
    // position.
    CHECK(edges.matrix[3][0] == doctest::Approx(1));
    CHECK(edges.matrix[3][1] == doctest::Approx(2));
    CHECK(mesh2.isMesh);
    CHECK(mesh1.bufferMade);  // drawn from a buffer object
    CHECK(mesh2.colour.red == doctest::Approx(0.78));
  }
  SUBCASE("the machine table: a transparent plate and its outline") {
    const std::vector<int> ids = getTableDisplayIds();
    REQUIRE(ids.size() == 2);
    const auto plate = describe(ids[0]), outline = describe(ids[1]);
    CHECK(plate.isMesh);
    CHECK(plate.colour.alpha == doctest::Approx(0.35));
    CHECK_FALSE(outline.isMesh);
  }
  SUBCASE("12 marker ids, then boundary, hatching and stock box") {
    const std::vector<int> ids = getJobDisplayIds();
    // 12 marker ids plus 3 for the job. The positions are fixed, which is why other tests can use
    // 11 and 13 directly.
    REQUIRE(ids.size() == 15);
    int meshes = 0;
    for (int i = 0; i < 12; ++i) meshes += describe(ids[i]).isMesh ? 1 : 0;
    // The other nine ids belong to line objects or to objects without a mesh.
    CHECK(meshes == 3);
    const auto boundary = describe(ids[12]), hatching = describe(ids[13]), stock = describe(ids[14]);
    CHECK(boundary.elementCount == 1);
    // The job's four points plus the first one again; the copy is closed, not the original.
    CHECK(boundary.vertexCount == 5);  // closed for the display ...
    CHECK(doc->GetJob()->GetBoundaryPolylines()[0].Size() == 4);  // ... the job's stays open
    CHECK(hatching.elementCount > 1);
    CHECK(hatching.colour.green == 0);
    CHECK(stock.elementCount == 6);
  }
  SUBCASE("while navigating the small marker has no mesh") {
    f.engine().SetNavigating(true);
    f.frameNow();
    const std::vector<int> ids = getJobDisplayIds();
    REQUIRE(ids.size() == 15);
    // The marker keeps its 12 ids while navigating, so boundary, hatching and stock stay at 12 to
    // 14.
    for (int i = 0; i < 12; ++i) CHECK_FALSE(describe(ids[i]).isMesh);
    f.engine().SetNavigating(false);
  }
  SUBCASE("a second frame adds no model object; a replaced geometry rebuilds") {
    const std::vector<int> before = getModelDisplayIds();
    const std::vector<int> table = getTableDisplayIds();
    f.frameNow();
    // Equal ids prove that nothing was rebuilt, because a removed and newly added object would get
    // a new id.
    CHECK(getModelDisplayIds() == before);
    CHECK(getTableDisplayIds() == table);
    // A copy has the same count but a counter of its own.
    doc->SetGeometry(model->Clone());
    f.frameNow();
    CHECK(getModelDisplayIds().size() == 3);
    // The registry hands out rising ids and does not reuse them, so a first id above the last old
    // one means that all three are new.
    CHECK(getModelDisplayIds()[0] > before.back());
  }
  SUBCASE("exclusions are hatched at the stock top whatever their own height") {
    const auto hatching = describe(getJobDisplayIds()[13]);
    // Both z limits are 5 although the exclusion was given at 9, while x keeps the square's own
    // range of 12 to 18.
    CHECK(hatching.bounds.min.z == doctest::Approx(5));
    CHECK(hatching.bounds.max.z == doctest::Approx(5));
    CHECK(hatching.bounds.min.x == doctest::Approx(12));
    CHECK(hatching.bounds.max.x == doctest::Approx(18));
  }
  f.engine().SetRenderController(nullptr);
}

TEST_CASE("The depth rectangle lies at the maximum depth below the stock top") {
  ViewFrame f;
  auto doc = prepareDocument(twoObjectModel());
  auto job = doc->GetJob();
  job->SetStock(makeRectStock(Point(0, 0, 0), Point(100, 50, 20)));
  job->SetProgramZeroPoint(Point(0, 0, 0));
  job->SetMaxDepth(5);
  setShowFullProgramZero(false);
  f.engine().SetRenderController(createStandardRenderController());
  f.frameNow();
  const std::vector<int> ids = getJobDisplayIds();
  REQUIRE(ids.size() == 15);
  // The last of the 12 marker ids.
  const auto rectangle = describe(ids[11]);
  CHECK(rectangle.elementCount == 3);
  CHECK(rectangle.vertexCount == 9);
  // The stock top is 20 and the depth 5, which gives 15; the rectangle is drawn 0.0025 above that.
  // Equal limits in z show that it is flat.
  CHECK(rectangle.bounds.min.z == doctest::Approx(15.0025));
  CHECK(rectangle.bounds.max.z == doctest::Approx(15.0025));
  CHECK(rectangle.bounds.min.x == doctest::Approx(0));
  CHECK(rectangle.bounds.max.x == doctest::Approx(100));
  CHECK(rectangle.bounds.max.y == doctest::Approx(50));
  // Turned on again because the setting would otherwise stay off for the tests that follow.
  setShowFullProgramZero(true);
  f.engine().SetRenderController(nullptr);
}

TEST_CASE("Render controllers: replacing and failing") {
  ViewFrame f;
  prepareDocument(twoObjectModel());
  SUBCASE("a second controller detaches the first") {
    auto first = createStandardRenderController();
    auto second = createStandardRenderController();
    f.engine().SetRenderController(first);
    CHECK(first->IsAttached());
    // The cast is unchecked and holds only because createStandardRenderController makes a
    // CRenderStandard.
    CHECK(static_cast<CRenderStandard&>(*first).GetEngine() == &f.engine());
    f.engine().SetRenderController(second);
    CHECK_FALSE(first->IsAttached());
    // The test still owns the first controller, so it can see that the pointer to the engine was
    // cleared and not left behind.
    CHECK(static_cast<CRenderStandard&>(*first).GetEngine() == nullptr);
    CHECK(second->IsAttached());
  }
  SUBCASE("a throwing controller leaves the paint normally, logged once") {
    for (int kind : {0, 1}) {
      // A new capture for each kind, so each count covers one controller only.
      LogCapture log;
      auto controller = std::make_shared<ThrowingController>();
      controller->kind = kind;
      f.engine().SetRenderController(controller);
      int frames = 0;
      f.view->SetFrameObserver([&](int, int) { ++frames; });
      f.frameNow();
      // The second frame is what proves "once": the controller throws again, but the log must not
      // grow.
      f.frameNow();
      CHECK(frames >= 2);
      // The observer is called for each failed render as well, so the paint runs to its end after
      // the exception.
      CHECK(controller->renders == frames);
      // The line end tells the two messages apart, since the first is the beginning of the second.
      const std::string text = kind == 0 ? "controller broke\n" : "controller broke in C\n";
      CHECK(viewtest::countOf(log.Text(), text) == 1);
      // The observer refers to a local counter of this loop pass and must not outlive it.
      f.view->SetFrameObserver(nullptr);
    }
  }
  f.engine().SetRenderController(nullptr);
}

TEST_CASE("No model rebuild while a hide-model command runs") {
  // Static, so there is one command object under this name for the rest of the run.
  static TestCommand hider("tv_test_view_hider", false);
  ViewFrame f;
  auto doc = prepareDocument(twoObjectModel());
  f.engine().SetRenderController(createStandardRenderController());
  f.frameNow();
  const std::vector<int> before = getModelDisplayIds();
  REQUIRE(before.size() == 3);

  hider.BeginCommand();
  hider.SetHidesModel(true);
  // Replaces the geometry while the command runs; the ids on display must still be those of the
  // old model.
  doc->SetGeometry(twoObjectModel());
  f.frameNow();
  CHECK(getModelDisplayIds() == before);
  // The job's objects are still rebuilt in every frame.
  CHECK(getJobDisplayIds().size() == 15);

  hider.EndCommand();
  // No further SetGeometry is needed: the change made during the command is noticed in the first
  // frame after it.
  f.frameNow();
  REQUIRE(getModelDisplayIds().size() == 3);
  CHECK(getModelDisplayIds()[0] > before.back());
  f.engine().SetRenderController(nullptr);
}

TEST_CASE("A relief shows as one gold mesh of two triangles per cell") {
  ViewFrame f;
  auto relief = relief_test::makeRelief(4, 3, 1.0, 1.0, Point(0, 0, 0),
                                        [](int x, int y) { return 0.1 * (x + y); });
  auto doc = prepareDocument(relief);
  f.engine().SetRenderController(createStandardRenderController());
  f.frameNow();
  const std::vector<int> ids = getModelDisplayIds();
  REQUIRE(ids.size() == 1);
  const auto mesh = describe(ids[0]);
  CHECK(mesh.isMesh);
  // 4 x 3 points span 3 x 2 cells, and two triangles for each give 12.
  CHECK(mesh.elementCount == 3 * 2 * 2);
  CHECK(mesh.colour.red == doctest::Approx(0.78));
  CHECK(getTableDisplayIds().size() == 2);
  // Takes the relief out of the shared document again, so later tests do not start with it.
  doc->SetGeometry(twoObjectModel());
  f.engine().SetRenderController(nullptr);
}
