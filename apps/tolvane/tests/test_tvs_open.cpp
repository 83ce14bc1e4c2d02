// Opening project files: one object per group with triangles, polylines as
// closed loops or open chains, and files without triangles refused.
#include <doctest/doctest.h>

#include "CTolvane.h"
#include "DialogHook.h"
#include "StlFixture.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"

using namespace stlfixture;

namespace {

json_value fileArgs(const std::string& path) {
  json_value a = json_value::MakeObject();
  a["filename"].SetString(path);
  return a;
}

// Null when the document holds another kind of geometry, so check it before use. The raw pointer
// doesn't keep the model alive.
CPolygonModel2* polygons() {
  return dynamic_cast<CPolygonModel2*>(document()->GetGeometry().get());
}

// The answer object must exist while the queue runs, because the orientation dialog comes up from
// a queued command.
void drainWithOrientation() {
  OrientAnswer answer;
  runQueue();
}

// A 10 x 10 x 5 tetrahedron-like part: a square base of two triangles, a
// triangle standing on it, and a triangle whose corners lie in a line.
const char* kVertices =
    "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 5 5 5\nv 20 0 0\n";

}  // namespace

TEST_CASE("Project file: groups with triangles become objects") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  // Indices count from 1, so "f 1 2 6" joins (0,0,0), (10,0,0) and (20,0,0), all on the x axis.
  // The first face precedes any "g" line and gets an object of its own.
  const std::string text = std::string(kVertices) +
                           "f 1 2 3\n"            // DEFAULT group
                           "g part\n"
                           "f 1 3 4\nf 1 2 5\nf 1 2 6\n"
                           "l 1 2 3 4 1\nl 1 2 3 4\n"
                           "g outline\n"
                           "l 1 2 3\n";
  TempFile file("project.tvs", text);
  REQUIRE(platform->RunCommand("open_tvs_file", fileArgs(file.Utf8())));
  CPolygonModel2* model = polygons();
  REQUIRE(model != nullptr);
  REQUIRE(model->GetObjectCount() == 2);  // the polyline-only group adds nothing
  CHECK(model->GetObject(0)->GetTriangleCount() == 1);
  const auto part = model->GetObject(1);
  CHECK(part->GetType() == tvPolygonObject::kPlain);
  REQUIRE(part->GetTriangleCount() == 3);  // the flat triangle stays
  // Corners (0,0,0), (10,10,0), (0,10,0) run counter-clockwise seen from above, so the normal
  // points up.
  CHECK(part->GetTriangle(0).normal.z == doctest::Approx(1));
  // Edges (10,0,0) and (20,0,0) have a zero cross product. The exact comparison also rejects NaN
  // from normalizing a zero length.
  const Pointf flat = part->GetTriangle(2).normal;
  CHECK((flat.x == 0 && flat.y == 0 && flat.z == 0));
  REQUIRE(part->GetClosedChains().size() == 1);
  // The loop 1 2 3 4 1 keeps its repeated end point: five points, not four.
  CHECK(part->GetClosedChains()[0].Size() == 5);
  CHECK(part->GetOpenChains().size() == 1);
  const Box3 box = model->GetBoundingBox(false);
  // Only the flat triangle uses the vertex at x = 20, so it counts towards the bounds.
  CHECK(box.max.x == doctest::Approx(20));
  CHECK(box.max.z == doctest::Approx(5));
  CHECK(platform->GetQueuedCommandCount() >= 1);
  drainWithOrientation();
}

TEST_CASE("Project file: a file without triangles is refused and nothing changes") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  TempFile good("good.tvs", std::string(kVertices) + "f 1 2 3\n");
  REQUIRE(platform->RunCommand("open_tvs_file", fileArgs(good.Utf8())));
  // Emptied here so that the zero count in the loop shows that a refused open queued nothing.
  drainWithOrientation();
  auto geometry = document()->GetGeometry();
  auto job = document()->GetJob();

  TempFile lines("lines.tvs", std::string(kVertices) + "l 1 2 3\n");
  // The face names vertices 2 and 3, but only one is defined, so it yields no triangle.
  TempFile damaged("damaged.tvs", std::string("v 0 0 0\nf 1 2 3\n\x01\x02garbage\n"));
  TempFile empty("empty.tvs", "");
  for (const std::string& path : {lines.Utf8(), damaged.Utf8(), empty.Utf8(),
                                  empty.dir.string() + "/missing.tvs"}) {
    CAPTURE(path);
    // A fresh script for each path, so Seen() counts that path's dialogs alone.
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand("open_tvs_file", fileArgs(path)));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message ==
          "Error loading project file.\nThe file contained no geometry");
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob() == job);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
}
