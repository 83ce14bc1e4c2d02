// Opening STEP files: one mesh object per solid in its place, files without
// solids refused with a message, and "replace" keeping the job's operations.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>

#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ProgressProbe.h"
#include "ScreenShot.h"
#include "CTolvane.h"
#include "KeptOp.h"
#include "DialogHook.h"
#include "LogCapture.h"
#include "StepFixture.h"
#include "StlFixture.h"
#include "commands/CCMDOpenStepFile.h"
#include "camlib/MachineOp.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

using namespace stlfixture;
using namespace stepfixture;


namespace {

json_value fileArgs(const std::string& path, bool replace = false) {
  json_value a = json_value::MakeObject();
  a["filename"].SetString(path);
  if (replace) a["replace"].SetBool(true);
  return a;
}

// Runs the queued orientation step, answering Top (no turn).
void drainWithOrientation() {
  OrientAnswer answer;
  runQueue();
}

// Opens a file of two solids as the document's model.
void openTwoSolids() {
  TempFile good("good.step", "");
  REQUIRE(writeTwoSolids(good.Utf8()));
  REQUIRE(CTolvane::Get()->RunCommand("open_step_file", fileArgs(good.Utf8())));
  drainWithOrientation();
}

// The open command refuses the file with the message for a file without
// geometry, and leaves the document, its job and the command queue as they
// were.
void checkOpenRefused(const std::string& path) {
  CAPTURE(path);
  CTolvane* platform = CTolvane::Get();
  const auto geometry = document()->GetGeometry();
  const auto job = document()->GetJob();
  DialogScript dialogs;
  dialogs.Ok();
  CHECK_FALSE(platform->RunCommand("open_step_file", fileArgs(path)));
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "The STEP file is damaged and could not be read.");
  CHECK(dialogs.Seen()[0].title == "STEP Load Error");
  CHECK(document()->GetGeometry() == geometry);
  CHECK(document()->GetJob() == job);
  CHECK(platform->GetQueuedCommandCount() == 0);
}

void checkBox(const Box3& box, const Point& lo, const Point& hi) {
  CHECK(box.min.x == doctest::Approx(lo.x).epsilon(1e-4));
  CHECK(box.min.y == doctest::Approx(lo.y).epsilon(1e-4));
  CHECK(box.min.z == doctest::Approx(lo.z).epsilon(1e-4));
  CHECK(box.max.x == doctest::Approx(hi.x).epsilon(1e-4));
  CHECK(box.max.y == doctest::Approx(hi.y).epsilon(1e-4));
  CHECK(box.max.z == doctest::Approx(hi.z).epsilon(1e-4));
}


// Every face's normal points away from the point inside the solid.
bool normalsOutward(const std::shared_ptr<tvPolygonObject>& object, const Point& inside) {
  for (const CFace2& f : object->GetTriangles()) {
    const Point centre = (Point(f.p1) + Point(f.p2) + Point(f.p3)) * (1.0 / 3);
    if (Point(f.normal).Dot(centre - inside) <= 0) return false;
  }
  return true;
}

}  // namespace

TEST_CASE("STEP: each solid becomes one mesh object in its place") {
  TempFile file("parts.step", "");
  REQUIRE(writeTwoSolids(file.Utf8()));

  CPolygonModel2 model;
  CHECK(loadStepFile(file.Utf8(), model));
  REQUIRE(model.GetObjectCount() == 2);
  const auto box = model.GetObject(0);
  const auto cylinder = model.GetObject(1);
  checkBox(box->GetBounds(), Point(0, 0, 0), Point(kBoxSize[0], kBoxSize[1], kBoxSize[2]));
  checkBox(cylinder->GetBounds(), Point(kCylinderX - kCylinderRadius, -kCylinderRadius, 0),
           Point(kCylinderX + kCylinderRadius, kCylinderRadius, kCylinderHeight));
  CHECK(box->GetType() == tvPolygonObject::kPlain);
  CHECK(box->GetTriangleCount() == 12);
  CHECK(normalsOutward(box, Point(5, 10, 15)));
  CHECK(normalsOutward(cylinder, Point(kCylinderX, 0, 5)));
  // Straight edges are open chains; the cylinder's circles come back closed.
  CHECK(box->GetClosedChains().empty());
  CHECK(box->GetOpenChains().size() == 24);  // 12 edges, once per face
  CHECK(cylinder->GetClosedChains().size() >= 2);

  // The command makes it the document's model and queues the orientation.
  runQueue();
  CTolvane* platform = CTolvane::Get();
  REQUIRE(platform->RunCommand("open_step_file", fileArgs(file.Utf8())));
  auto* polygons = dynamic_cast<CPolygonModel2*>(document()->GetGeometry().get());
  REQUIRE(polygons != nullptr);
  CHECK(polygons->GetObjectCount() == 2);
  checkBox(polygons->GetBoundingBox(false), Point(0, -kCylinderRadius, 0),
           Point(kCylinderX + kCylinderRadius, kBoxSize[1], kBoxSize[2]));
  CHECK(platform->GetQueuedCommandCount() >= 1);
  drainWithOrientation();
}

TEST_CASE("STEP: faces meshed on every core give the same triangles as on one") {
  // Solids of one part, and the placed parts of an assembly (meshed on every
  // core while the reader still transfers the later parts), in file order.
  TempFile grid("grid.step", ""), assembly("assembly.step", "");
  REQUIRE(stepfixture::writeSolidGrid(grid.Utf8(), 3, 2));
  REQUIRE(stepfixture::writePlateAssembly(assembly.Utf8(), 12, 2, 1));
  const std::pair<const TempFile*, int> files[] = {{&grid, 6}, {&assembly, 12}};
  for (const auto& entry : files) {
    const auto& [file, count] = entry;
    CAPTURE(entry.first->Utf8());
    CPolygonModel2 serial, parallel;
    CHECK(loadStepFile(file->Utf8(), serial, false));
    CHECK(loadStepFile(file->Utf8(), parallel, true));
    REQUIRE(serial.GetObjectCount() == count);
    REQUIRE(parallel.GetObjectCount() == count);
    for (int i = 0; i < count; ++i) {
      CAPTURE(i);
      const std::vector<CFace2> a = serial.GetObject(i)->GetTriangles();
      const std::vector<CFace2> b = parallel.GetObject(i)->GetTriangles();
      REQUIRE(a.size() == b.size());
      CHECK(a.size() > 100);
      bool same = true;
      for (size_t t = 0; t < a.size() && same; ++t)
        same = a[t].p1 == b[t].p1 && a[t].p2 == b[t].p2 && a[t].p3 == b[t].p3;
      CHECK(same);
      CHECK(serial.GetObject(i)->GetBounds().min.x == parallel.GetObject(i)->GetBounds().min.x);
      CHECK(serial.GetObject(i)->GetBounds().min.y == parallel.GetObject(i)->GetBounds().min.y);
      // The assembly's parts come in the order the file places them.
      if (i > 0 && count == 12)
        CHECK(parallel.GetObject(i)->GetBounds().min.y > parallel.GetObject(i - 1)->GetBounds().max.y);
    }
  }
}

TEST_CASE("STEP: a file without solids is refused and nothing changes") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  openTwoSolids();
  auto geometry = document()->GetGeometry();
  auto job = document()->GetJob();

  TempFile face("face.step", "");
  REQUIRE(writeFaceOnly(face.Utf8()));
  TempFile shell("shell.step", "");
  REQUIRE(writeShellOnly(shell.Utf8()));
  TempFile empty("empty.step", "");
  TempFile junk("junk.step", "ISO-10303-21;\nHEADER;\nthis is not STEP\n");
  // A file of faces or shells says what it holds, and that only solids are read;
  // one the kernel's reader fails on is damaged.
  const std::string none = "The file contained no geometry", damaged = "The STEP file is damaged and could not be read.";
  const struct {
    std::string path, message;
  } cases[] = {{face.Utf8(), none + "\nIt holds 1 face in 1 shell and no solid; only solids are read."},
               {shell.Utf8(), none + "\nIt holds 6 faces in 1 shell and no solid; only solids are read."},
               {empty.Utf8(), damaged},
               {junk.Utf8(), damaged},
               {empty.dir.string() + "/missing.step", none}};
  for (const auto& c : cases) {
    const std::string& path = c.path;
    CAPTURE(path);
    DialogScript dialogs;
    if (path == face.Utf8()) {
      // The toolkit's own message box for a file of faces, as the user sees it.
      dialogs.RunModalThen([](wxDialog* d) { CHECK(saveMessageBoxPngThenOk(d, "step_no_solid")); },
                           "the file holds no solid");
    } else {
      dialogs.Ok();
    }
    CHECK_FALSE(platform->RunCommand("open_step_file", fileArgs(path)));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == c.message);
    CHECK(dialogs.Seen()[0].title == "STEP Load Error");
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob() == job);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
}

TEST_CASE("STEP: a damaged file the kernel faults on is refused and nothing changes") {
  runQueue();
  // The damaged file found by fuzzing, its smallest cut, and a cone damaged
  // in each of the other ways found.
  std::ifstream in(std::string(TV_TEST_DATA_DIR) + "/step/step_damaged_kernel_crash.step", std::ios::binary);
  const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  REQUIRE(found.size() == 3800);
  TempFile cone("cone.step", "");
  const double origin[3] = {0, 0, 0};
  REQUIRE(writeCone(cone.Utf8(), origin, 15, 0, 20, 2 * 3.14159265358979323846, false));
  std::ifstream coneIn(cone.path, std::ios::binary);
  std::vector<std::pair<std::string, std::string>> texts =
      damagedCopies(std::string((std::istreambuf_iterator<char>(coneIn)), std::istreambuf_iterator<char>()));
  REQUIRE(texts.size() == 4);
  texts.emplace_back("step_damaged_kernel_crash.step", found);
  texts.emplace_back("damaged_shell_model.step", kDamagedShellModel);
  std::vector<std::unique_ptr<TempFile>> files;
  for (const auto& [name, text] : texts) files.push_back(std::make_unique<TempFile>(name, text));
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));

  SUBCASE("the reading, on one thread and on every core: the model as it was") {
    for (const auto& file : files)
      for (const bool parallel : {false, true}) {
        const std::string path = file->Utf8();
        CAPTURE(path);
        CAPTURE(parallel);
        CPolygonModel2 model;
        REQUIRE(loadStepFile(two.Utf8(), model, false));
        StepReadReport report;
        report.solids = -1;
        CHECK(loadStepFile(path, model, parallel, {}, &report));
        CHECK(model.GetObjectCount() == 2);
        CHECK(report.damaged);
        CHECK(report.solids == 0);
        CHECK_FALSE(report.outOfMemory);
        CHECK(report.coarseFaces.empty());
      }
  }

  SUBCASE("the open command: the message, and the document and job as they were") {
    openTwoSolids();
    for (const auto& file : files) checkOpenRefused(file->Utf8());
  }

  SUBCASE("a fault outside the kernel still ends the program (in a child process)") {
    std::fflush(nullptr);
    const pid_t child = fork();
    REQUIRE(child >= 0);
    if (child == 0) {
      // The system's own end stands behind the reader's handler here (not
      // the test framework's report of a crash).
      spdlog::set_level(spdlog::level::off);
      std::signal(SIGSEGV, SIG_DFL);
      CPolygonModel2 model;
      if (!loadStepFile(files.front()->Utf8(), model, false)) _exit(10);
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
      _exit(11);
    }
    int status = 0;
    REQUIRE(waitpid(child, &status, 0) == child);
    CHECK(WIFSIGNALED(status));
    CHECK(WTERMSIG(status) == SIGSEGV);
  }
}

// The kernel's reader resolves references through a map from names to
// entities; a name given twice, or one past its integers, sends it through
// arrays it never filled. Names are read as its scanner reads them: not in
// comments or texts, and not after the END-ISO line.
TEST_CASE("STEP: a file that names an entity twice, or past the kernel's integers, is refused") {
  runQueue();
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  std::ifstream in(two.path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  REQUIRE(text.find("\n#2 = ") != std::string::npos);
  REQUIRE(text.find("\n#1 = ") != std::string::npos);
  // The text with `from` (where first found) replaced by `to`.
  const auto edit = [](std::string t, const std::string& from, const std::string& to) {
    const size_t at = t.find(from);
    REQUIRE(at != std::string::npos);
    return t.replace(at, from.size(), to);
  };
  const std::string twice = edit(text, "\n#2 = ", "\n#1 = ");
  const std::string named = "PRODUCT('";
  const auto crlf = [](std::string t) {
    for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 2)) t.insert(at, "\r");
    return t;
  };
  const struct {
    const char* what;
    std::string text;
    const char* log;  // what the log says of a refused file; null where it opens
  } cases[] = {
      {"a name given twice", twice, "#1 is defined twice, on lines 10 and 12"},
      {"with leading zeros", edit(text, "\n#2 = ", "\n#001 = "), "#1 is defined twice, on lines 10 and 12"},
      {"with a tab and no space", edit(text, "\n#2 = ", "\n#1\t="), "#1 is defined twice"},
      {"wrapping round to a name", edit(text, "\n#2 = ", "\n#4294967297 = "), "#4294967297 on line 12 has a number"},
      {"wrapping round to a marker", edit(text, "\n#2 = ", "\n#4294967290 = "), "#4294967290 on line 12 has a number"},
      {"with line ends of two characters", crlf(twice),
       "#1 is defined twice, on lines 10 and 12"},
      {"after a comment holding an apostrophe", edit(twice, "\nDATA;", "\n/* it's */DATA;"), "#1 is defined twice"},
      {"after a text holding the END-ISO line", edit(twice, "FILE_NAME('", "FILE_NAME('x;END-ISO-10303-21; "),
       "#1 is defined twice"},
      {"inside a comment", edit(text, "\nDATA;", "\n/* #1 = a * / #2 = b **/DATA;"), nullptr},
      {"inside a text with quoted apostrophes", edit(text, named, named + "it''s #1 = a "), nullptr},
      {"inside a text, past an apostrophe that does not end it", edit(text, named, named + "a' #1 = b "),
       nullptr},
      {"after the END-ISO line", text + "#1 = CARTESIAN_POINT('',(0.,0.,0.));\n", nullptr},
  };
  std::vector<std::unique_ptr<TempFile>> files;
  for (const auto& c : cases) files.push_back(std::make_unique<TempFile>("named.step", c.text));

  SUBCASE("the reading, on one thread and on every core") {
    for (size_t k = 0; k < std::size(cases); ++k)
      for (const bool parallel : {false, true}) {
        const std::string what = cases[k].what;
        CAPTURE(what);
        CAPTURE(parallel);
        CPolygonModel2 model;
        REQUIRE(loadStepFile(two.Utf8(), model, false));
        StepReadReport report;
        report.solids = -1;
        LogCapture log;
        CHECK(loadStepFile(files[k]->Utf8(), model, parallel, {}, &report));
        CHECK(report.damaged == (cases[k].log != nullptr));
        if (cases[k].log != nullptr) {
          CHECK(model.GetObjectCount() == 2);
          CHECK(report.solids == 0);
          CHECK(log.Text().find(std::string("STEP reading failed: entity ") + cases[k].log) != std::string::npos);
        } else {
          CHECK(model.GetObjectCount() == 4);
          CHECK(report.solids == 2);
          CHECK(log.Text().find("STEP reading failed") == std::string::npos);
        }
      }
  }

  SUBCASE("the open command: the message, and the document and job as they were") {
    openTwoSolids();
    checkOpenRefused(files.front()->Utf8());
  }
}

TEST_CASE("STEP: faces left out are named after opening with why") {
  SUBCASE("each kind of face in the words after opening") {
    StepReadReport report;
    // The user reads the surfaces in plain words, not as the log names them.
    report.coarseFaces = {{1, 3, "OTHER", -1, 0, false, "B-spline surface"},
                          {1, 4, "SHPERE", -1, 0, true, "sphere"},
                          {1, 5, "PLANE", -1, 0, false, "plane", true},
                          {1, 6, "CONE", 0.3, 0, false, "cone", true},
                          {2, 1, "OTHER", 0.04, 0, false, "torus"},
                          {2, 2, "CYL", 0.02, 0.01, false, "cylinder"}};
    report.openSolids = {{1, 12}};
    CHECK(wxString(stepReadNotes(report)).ToStdString() ==
          "5 faces were not meshed as asked (within 0.0025 mm of their surface):\n"
          "solid 1, face 3 (B-spline surface): left out, its boundary crosses itself\n"
          "solid 1, face 4 (sphere): left out, too large to mesh\n"
          "solid 1, face 5 (plane): left out, the mesher failed on it\n"
          "solid 1, face 6 (cone): the mesher failed on it; filled from its boundary, within 0.3000 mm\n"
          "solid 2, face 1 (torus): within 0.0400 mm\n\n"
          "1 face was meshed coarser, as the file places its edges only within a wider tolerance:\n"
          "solid 2, face 2 (cylinder): within 0.0200 mm (its edges within 0.0100 mm)\n\n"
          "1 solid came in with open places in its mesh:\n"
          "solid 1: 12 triangle sides not met by a neighbour");
    StepReadReport open;
    open.openSolids = {{2, 1}, {5, 3}};
    CHECK(wxString(stepReadNotes(open)).ToStdString() ==
          "2 solids came in with open places in their mesh:\n"
          "solid 2: 1 triangle side not met by a neighbour\n"
          "solid 5: 3 triangle sides not met by a neighbour");
    // The faces the open sides belong to, the first eight of them.
    open.openSolids = {{1, 32, {{764, "cylinder"}}}, {2, 4, {{1, "plane"}, {3, "B-spline surface"}}}};
    open.openSolids.push_back({3, 20, {}});
    for (int face = 1; face <= 9; ++face) open.openSolids.back().faces.push_back({face, "plane"});
    CHECK(wxString(stepReadNotes(open)).ToStdString() ==
          "3 solids came in with open places in their mesh:\n"
          "solid 1: 32 triangle sides not met by a neighbour, on face 764 (cylinder)\n"
          "solid 2: 4 triangle sides not met by a neighbour, on face 1 (plane), face 3 (B-spline surface)\n"
          "solid 3: 20 triangle sides not met by a neighbour, on face 1 (plane), face 2 (plane), face 3 (plane), "
          "face 4 (plane), face 5 (plane), face 6 (plane), face 7 (plane), face 8 (plane), ...");
    CHECK(stepReadNotes(StepReadReport()).empty());
    // Far from the origin, where the part lies and how finely it is kept.
    StepReadReport far;
    far.coarseFaces = {{1, 1, "SHPERE", 0.046, 0, false, "sphere"}};
    far.farthest = 100025;
    CHECK(wxString(stepReadNotes(far)).ToStdString() ==
          "1 face was not meshed as asked (within 0.0025 mm of its surface):\n"
          "solid 1, face 1 (sphere): within 0.0460 mm\n"
          "The part lies 100 m from the origin, where the model keeps its points 0.0078 mm apart.");
    far.farthest = 30000;
    CHECK(wxString(stepReadNotes(far)).ToStdString().find("from the origin") == std::string::npos);
    // Told even where no face is named (rounding alone).
    StepReadReport farAlone;
    farAlone.farthest = 5000025;
    CHECK(wxString(stepReadNotes(farAlone)).ToStdString() ==
          "The part lies 5000 m from the origin, where the model keeps its points 0.5000 mm apart.");
  }

  SUBCASE("a sphere too large for its budget even at the coarsest") {
    // With a budget of 100 nodes a face, a whole sphere of radius 1000 is
    // over it at every deflection tried; its boundary alone (one meridian)
    // holds none of it.
    runQueue();
    CTolvane* platform = CTolvane::Get();
    TempFile file("big_sphere.step", "");
    REQUIRE(writeCurvedSolids(file.Utf8(), 1000, true));
    DialogScript dialogs;
    // The toolkit's own message box, as the user sees it: drawn, then OK.
    dialogs.RunModalThen([](wxDialog* d) { CHECK(saveMessageBoxPngThenOk(d, "step_faces_left_out")); },
                         "the words after opening");
    setStepFaceNodeBudget(100);
    const bool opened = platform->RunCommand("open_step_file", fileArgs(file.Utf8()));
    setStepFaceNodeBudget(0);
    REQUIRE(opened);
    REQUIRE(dialogs.Seen().size() == 1);
    const wxString said = dialogs.Seen()[0].message;
    CAPTURE(said);
    CHECK(said.Contains("solid 1, face 1 (sphere): left out, too large to mesh"));
    CHECK_FALSE(said.Contains("crosses itself"));
    drainWithOrientation();
  }

  SUBCASE("a file whose only face is left out: the faces named with the refusal") {
    // A whole sphere alone: left out, the model is empty, and the user
    // still hears which face and why.
    runQueue();
    CTolvane* platform = CTolvane::Get();
    openTwoSolids();
    const auto geometry = document()->GetGeometry();
    const auto job = document()->GetJob();
    TempFile file("sphere_alone.step", "");
    const double origin[3] = {0, 0, 0};
    REQUIRE(writeSphereZone(file.Utf8(), origin, 1000, -M_PI / 2, M_PI / 2, 2 * M_PI, false));
    DialogScript dialogs;
    dialogs.Ok();
    setStepFaceNodeBudget(100);
    const bool opened = platform->RunCommand("open_step_file", fileArgs(file.Utf8()));
    setStepFaceNodeBudget(0);
    CHECK_FALSE(opened);
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message ==
          "The file contained no geometry\n\n"
          "1 face was not meshed as asked (within 0.0025 mm of its surface):\n"
          "solid 1, face 1 (sphere): left out, too large to mesh");
    CHECK(dialogs.Seen()[0].title == "STEP Load Error");
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob() == job);
  }
}

TEST_CASE("STEP: \"replace\" keeps the job's operations, a new file clears them") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  TempFile file("parts.stp", "");
  REQUIRE(writeTwoSolids(file.Utf8()));
  REQUIRE(platform->RunCommand("open_step_file", fileArgs(file.Utf8())));
  drainWithOrientation();
  auto operations = [] { return document()->GetJob()->GetSetup(0)->GetOperations().size(); };
  auto op = std::make_shared<KeptTestOp>();
  REQUIRE(document()->GetJob()->AddOperation(op));
  op->ClearDirty();

  REQUIRE(platform->RunCommand("open_step_file", fileArgs(file.Utf8(), true)));
  drainWithOrientation();
  CHECK(operations() == 1);
  CHECK(op->IsDirty());

  REQUIRE(platform->RunCommand("open_step_file", fileArgs(file.Utf8())));
  drainWithOrientation();
  CHECK(operations() == 0);
}

TEST_CASE("STEP: reading reports its progress to the end, and Cancel adds nothing") {
  TempFile file("part.step", "");
  REQUIRE(writeMachinedPart(file.Utf8(), 2, 3, 3));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    std::vector<double> seen;
    CPolygonModel2 model;
    CHECK(loadStepFile(file.Utf8(), model, parallel, [&](double fraction) {
      seen.push_back(fraction);
      return true;
    }));
    CHECK(model.GetObjectCount() == 2);
    REQUIRE(seen.size() > 4);
    bool ordered = true;
    for (size_t k = 1; k < seen.size(); ++k) ordered = ordered && seen[k] >= seen[k - 1] - 1e-9;
    CHECK(ordered);
    CHECK(seen.front() >= 0);
    CHECK(seen.back() == doctest::Approx(1));
  }
  // Cancelled while reading, while meshing, and while the last solid is
  // built: false, and the model keeps what it held.
  for (const double at : {0.0, 0.3, 0.99}) {
    CAPTURE(at);
    CPolygonModel2 model;
    REQUIRE(loadStepFile(file.Utf8(), model));
    REQUIRE(model.GetObjectCount() == 2);
    int calls = 0;
    CHECK_FALSE(loadStepFile(file.Utf8(), model, true, [&](double fraction) {
      ++calls;
      return fraction < at;
    }));
    CHECK(calls >= 1);
    CHECK(model.GetObjectCount() == 2);
  }
}

TEST_CASE("STEP: the file is read behind a progress bar; Cancel keeps the old model") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  openTwoSolids();
  const auto oldGeometry = document()->GetGeometry();
  TempFile part("part.step", "");
  REQUIRE(writeMachinedPart(part.Utf8(), 2, 3, 3));

  DialogScript dialogs;
  bool oldKept = false;
  WhileProgressShows probe([&](wxGenericProgressDialog* dialog) {
    oldKept = document()->GetGeometry() == oldGeometry;
    pressCancel(dialog);
  });
  CHECK_FALSE(platform->RunCommand("open_step_file", fileArgs(part.Utf8())));
  CHECK(probe.ran);
  CHECK(oldKept);
  CHECK(dialogs.Seen().empty());
  CHECK(document()->GetGeometry() == oldGeometry);
  CHECK(platform->GetQueuedCommandCount() == 0);
}

namespace {

// The process's address space now, in bytes.
size_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return static_cast<size_t>(std::stoull(line.substr(7))) * 1024;
  return 0;
}

// Limits the process's address space to what it uses now and `slack` more,
// for as long as it lives.
class AddressSpaceLimit {
public:
  explicit AddressSpaceLimit(size_t slack) {
    getrlimit(RLIMIT_AS, &old);
    rlimit limit = old;
    limit.rlim_cur = addressSpaceBytes() + slack;
    setrlimit(RLIMIT_AS, &limit);
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &old); }

private:
  rlimit old{};
};

}  // namespace

TEST_CASE("STEP: running out of memory while reading adds nothing and says so") {
  runQueue();
  // About 8 million triangles: far more than the memory left to the
  // reading, and than the process holds free from earlier work.
  TempFile part("large_part.step", "");
  REQUIRE(writeMachinedPart(part.Utf8(), 380, 12, 12));
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  // More triangles than a reading may hold too: the bound is lifted, so that
  // the memory runs out first (the bound is told apart as too large to mesh).
  setStepFileTriangleBudget(size_t(1) << 40);
  struct Restore {
    ~Restore() { setStepFileTriangleBudget(0); }
  } restore;

  SUBCASE("the reading itself, on one thread and on every core (in a child process)") {
    for (const bool parallel : {false, true}) {
      CAPTURE(parallel);
      std::fflush(nullptr);
      const pid_t child = fork();
      REQUIRE(child >= 0);
      if (child == 0) {
        // The child has none of the parent's threads: it logs nothing and
        // meshes on its own thread pool (parallel) or on one thread.
        spdlog::set_level(spdlog::level::off);
        std::set_new_handler(nullptr);
        CPolygonModel2 model;
        if (!loadStepFile(two.Utf8(), model, false)) _exit(10);
        StepReadReport report;
        bool read = false;
        {
          const AddressSpaceLimit limit(size_t(200) << 20);
          read = loadStepFile(part.Utf8(), model, parallel, {}, &report);
        }
        _exit(!read ? 11 : !report.outOfMemory ? 12 : model.GetObjectCount() != 2 ? 13 : 0);
      }
      int status = 0;
      REQUIRE(waitpid(child, &status, 0) == child);
      CHECK(WIFEXITED(status));
      CHECK(WEXITSTATUS(status) == 0);
    }
  }

  SUBCASE("the open command: the memory message, and the document as it was") {
    CTolvane* platform = CTolvane::Get();
    openTwoSolids();
    const auto geometry = document()->GetGeometry();
    const auto job = document()->GetJob();
    DialogScript dialogs;
    dialogs.Ok();
    bool opened = true;
    {
      const AddressSpaceLimit limit(size_t(200) << 20);
      opened = platform->RunCommand("open_step_file", fileArgs(part.Utf8()));
    }
    CHECK_FALSE(opened);
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message.StartsWith("Memory Allocation Error: "));
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob() == job);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
}

namespace {

// Set in a child process: every thread started afterwards fails to start,
// as where no memory is left for its stack.
std::atomic<bool> threadsFail{false};

}  // namespace

// Every thread of the test program starts through here (this stands in for
// the system's, and calls it unless threads are to fail).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create system = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (threadsFail.load()) return EAGAIN;
  return system(thread, attributes, start, argument);
}

TEST_CASE("STEP: where no thread can be started the faces are meshed on one") {
  // The kernel's thread library starts its workers when the first meshing on
  // every core comes, in a process of its own: so the reading runs in a new
  // test program, which runs only this case with the file named.
  if (const char* path = std::getenv("TV_TEST_STEP_WITHOUT_THREADS")) {
    threadsFail.store(true);
    CPolygonModel2 model;
    StepReadReport report;
    CHECK(loadStepFile(path, model, true, {}, &report));
    threadsFail.store(false);
    CHECK_FALSE(report.outOfMemory);
    CHECK(model.GetObjectCount() == 2);
    return;
  }
  TempFile two("two.step", "");
  REQUIRE(writeTwoSolids(two.Utf8()));
  char self[4096] = {};
  REQUIRE(readlink("/proc/self/exe", self, sizeof self - 1) > 0);
  std::string filter = "-tc=STEP: where no thread can be started the faces are meshed on one";
  std::string file = "TV_TEST_STEP_WITHOUT_THREADS=" + two.Utf8();
  std::vector<char*> arguments{self, filter.data(), nullptr};
  std::vector<char*> environment{file.data()};
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(nullptr);
  std::fflush(nullptr);
  pid_t child = 0;
  REQUIRE(posix_spawn(&child, self, nullptr, nullptr, arguments.data(), environment.data()) == 0);
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("STEP: the open command tells a file over the triangles a reading may hold is too large to mesh") {
  runQueue();
  openTwoSolids();
  TempFile part("part.step", "");
  REQUIRE(writeTwoSolids(part.Utf8()));
  CTolvane* platform = CTolvane::Get();
  const auto geometry = document()->GetGeometry();
  const auto job = document()->GetJob();
  DialogScript dialogs;
  dialogs.Ok();
  setStepFileTriangleBudget(100);
  const bool opened = platform->RunCommand("open_step_file", fileArgs(part.Utf8()));
  setStepFileTriangleBudget(0);
  CHECK_FALSE(opened);
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "The STEP file is too large to mesh: its solids need more than 100 triangles.");
  CHECK(document()->GetGeometry() == geometry);
  CHECK(document()->GetJob() == job);
  CHECK(platform->GetQueuedCommandCount() == 0);
}

TEST_CASE("STEP: the open command refuses a file whose reading runs, or would run, the kernel off its stack, the job kept") {
  runQueue();
  openTwoSolids();
  // Kept with the library tests' STEP files.
  checkOpenRefused(std::string(TV_TEST_DATA_DIR) + "/../../../../libs/tolvane/tests/data/step/step_kernel_stack_overflow.step");
  // A part with one more point whose value is nested that deep: refused
  // before the kernel reads it.
  for (const size_t depth : {100000, 1000000}) {
    CAPTURE(depth);
    TempFile deep("deep.step", "");
    REQUIRE(writeTwoSolidsWithNestedPoint(deep.Utf8(), depth));
    checkOpenRefused(deep.Utf8());
  }
}
