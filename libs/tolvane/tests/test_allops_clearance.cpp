// Every 3-D operation with every cutter shape over one small made part:
// roughing, parallel, waterline, pencil and unified finishing and the cutout,
// with a flat, a ball, a bull-nose and a V cutter, set up and calculated as
// the program does, written through the RS274 millimetre post and read back
// by LinuxCNC's rs274. Each program is checked against the part's facets with
// the exact swept-cutter clearance: no move comes nearer to the part than the
// operation's stock to leave less the tolerance.
//
// The part has what cutters go wrong on: vertical walls with convex corners,
// walls drafted by half a degree, a chamfer whose ends are short steep edges
// (0.22 mm at 63 degrees), and a roof whose ridge rises 1.3 degrees.

#include <doctest/doctest.h>

#include "TestScratch.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../camlib/tests/DropCutterMeshes.h"
#include "ProgramClearance.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "camlib/tvOpWaterline.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/TolvaneDoc.h"

namespace {

constexpr double kTolerance = 0.025;

// The closed solid between two convex rings of the same size (corresponding
// points joined by the sides), its facets facing outwards.
void addLoft(std::vector<CFace2>& out, const std::vector<Point>& a, const std::vector<Point>& b) {
  Point centre(0, 0, 0);
  for (const Point& p : a) centre = centre + p;
  for (const Point& p : b) centre = centre + p;
  centre = centre * (1.0 / static_cast<double>(a.size() + b.size()));
  const auto add = [&](const Point& p, const Point& q, const Point& r) {
    Point n = (q - p).Cross(r - p);
    if (!n.TryMakeUnit()) return;
    const Point mid = (p + q + r) * (1.0 / 3);
    if (n.Dot(mid - centre) < 0)
      out.emplace_back(p, r, q, n * -1.0);
    else
      out.emplace_back(p, q, r, n);
  };
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    add(a[i], a[j], b[j]);
    add(a[i], b[j], b[i]);
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    add(a[0], a[i], a[i + 1]);
    add(b[0], b[i], b[i + 1]);
  }
}

std::vector<CFace2> madePart() {
  std::vector<CFace2> faces;
  // Base slab.
  addLoft(faces, {{0, 0, 0}, {30, 0, 0}, {30, 22, 0}, {0, 22, 0}}, {{0, 0, 3}, {30, 0, 3}, {30, 22, 3}, {0, 22, 3}});
  // A block with vertical walls and a chamfer along its top edge at x = 11,
  // 0.1 wide and 0.2 tall: the chamfer's ends are short steep edges.
  const auto section = [](double y) {
    return std::vector<Point>{{4, y, 2.5}, {11, y, 2.5}, {11, y, 8.8}, {10.9, y, 9}, {4, y, 9}};
  };
  addLoft(faces, section(4), section(11));
  // A block whose walls are drafted by half a degree.
  const double inset = 7.0 * std::tan(0.5 * std::acos(-1.0) / 180);
  addLoft(faces, {{15, 4, 2.5}, {24, 4, 2.5}, {24, 11, 2.5}, {15, 11, 2.5}},
          {{15 + inset, 4 + inset, 9.5}, {24 - inset, 4 + inset, 9.5}, {24 - inset, 11 - inset, 9.5},
           {15 + inset, 11 - inset, 9.5}});
  // A roof along X whose ridge rises 1.3 degrees.
  const double rise = 22.0 * std::tan(1.3 * std::acos(-1.0) / 180);
  const auto gable = [](double x, double ridge) {
    return std::vector<Point>{{x, 14, 2.5}, {x, 20, 2.5}, {x, 20, 4}, {x, 17, ridge}, {x, 14, 4}};
  };
  addLoft(faces, gable(4, 6), gable(26, 6 + rise));
  return faces;
}

std::shared_ptr<CTool> bullNose(int number, double diameter, double corner) {
  auto tool = makeEndMillMM(number, diameter, 20.0, diameter, 50.0, 2);
  tool->SetCornerRadiusMM(corner);
  return tool;
}

// Parallel finishing with `tool`, its passes `stepover` apart.
std::shared_ptr<tvOpParallelFinish> parallelFinishing(const std::shared_ptr<CTool>& tool, double stepover,
                                                      double tolerance) {
  auto parallel = std::make_shared<tvOpParallelFinish>();
  parallel->SetStepover(Dimension(1, stepover));
  parallel->SetTool(tool);
  parallel->SetTolerance(Dimension(1, tolerance));
  parallel->SetFeedrate(Dimension(1, 1000));
  parallel->SetPlungerate(Dimension(1, 300));
  return parallel;
}

// Sizes of the steps that differ between the parts.
struct Steps {
  double roughDown, finishOver, waterDown;
};

// Roughing, parallel, waterline, pencil and unified finishing and the cutout
// with `tool` over `model`, set up and calculated as the program does; every
// move of each program, read back through the post and rs274, keeps the
// operation's stock to leave less the tolerance off the part.
void checkEveryOperation(const std::shared_ptr<CPolygonModel2>& model, const std::shared_ptr<CTool>& tool,
                         const Steps& steps, const char* dirName) {
  tool->SetRpm(16000);
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
  auto job = doc->GetJob();
  job->SetMachineMargin(4.0);
  job->SetTolerance(kTolerance);

  auto rough = std::make_shared<tvOpRough>();
  rough->SetStepdown(Dimension(1, steps.roughDown));
  rough->SetStepover(Dimension(1, 2.4));
  rough->SetStockToLeave(Dimension(1, 0.5));
  auto parallel = std::make_shared<tvOpParallelFinish>();
  parallel->SetStepover(Dimension(1, steps.finishOver));
  auto waterline = std::make_shared<tvOpWaterline>();
  waterline->SetStepdown(Dimension(1, steps.waterDown));
  auto pencil = std::make_shared<tvOpPencil>();
  auto unified = std::make_shared<tvOpFinish>();
  unified->SetStepover(Dimension(1, steps.finishOver));
  unified->SetStepdown(Dimension(1, steps.waterDown));
  auto cutout = std::make_shared<tvOp2D>();
  cutout->SetStepdown(Dimension(1, 3.0));
  struct Op {
    const char* name;
    std::shared_ptr<CMachineOp> op;
    double stockToLeave;
  };
  const Op ops[] = {{"roughing", rough, 0.5},  {"parallel", parallel, 0},  {"waterline", waterline, 0},
                    {"pencil", pencil, 0},     {"unified", unified, 0},    {"cutout", cutout, 0}};
  for (const Op& o : ops) {
    o.op->SetTool(tool);
    o.op->SetTolerance(Dimension(1, kTolerance));
    o.op->SetFeedrate(Dimension(1, 1000));
    o.op->SetPlungerate(Dimension(1, 300));
    REQUIRE(job->AddOperation(o.op));
  }
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));

  clearance::Mesh mesh(programcheck::facetsInFrame(*model, job->GetSetup(0)->GetFrame().GetTransform()), 2.0);
  TempDir dir(dirName);
  for (const Op& o : ops) {
    CAPTURE(std::string(o.name));
    const std::string listing = programcheck::programListing(*job, *o.op, dir.path / o.name);
    if (listing.empty()) continue;
    const programcheck::Result r =
        programcheck::checkPath(mesh, *tool, programcheck::listingPath(listing), o.stockToLeave - kTolerance);
    CHECK(r.moves > 10);
    CHECK_MESSAGE(r.faults == 0, r.faults << " moves nearer than " << o.stockToLeave - kTolerance
                                          << " to the part, least clearance " << r.worst << ":" << r.examples);
  }
}

}  // namespace

TEST_CASE("every 3-D operation with every cutter shape keeps off a made part, through the post and rs274") {
  std::vector<CFace2> faces = madePart();
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));

  const std::pair<const char*, std::shared_ptr<CTool>> cutters[] = {
      {"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
      {"ball 6", makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
      {"bull nose 6 r1", bullNose(1, 6.0, 1.0)},
      {"V 6 30 degrees", makeToolFromDescription(6, 30, 1, 0, 16000)}};
  for (const auto& cutter : cutters) {
    INFO("cutter: " << cutter.first);
    checkEveryOperation(model, cutter.second, {2.0, 0.5, 0.5}, "allops");
  }
}

// A plate 120 x 60 x 10 with one pocket 6 deep whose walls are drafted by 1
// degree (the opening X 41..55, Y 35..53). A V tool meets the walls' top
// edges with its flank, so the bends it follows run on a slope beside the
// pocket's floor, and the strands of pencil finishing end on that slope near
// the corners, within a straight link of strands that start on the floor.
// Every operation with every cutter shape, and every move of its program,
// links included.
TEST_CASE("every 3-D operation with every cutter shape keeps off a drafted pocket, links included") {
  // On the round figures the parallel and unified passes also meet the walls'
  // top edges exactly at the cutter's rim.
  const double x0 = 41, x1 = 55, y0 = 35, y1 = 53, depth = 6, top = 10;
  const double in = depth * std::tan(1.0 * std::acos(-1.0) / 180);
  std::vector<CFace2> faces;
  // A facet turned to face along `out`, and a quad of two.
  const auto facet = [&](const Point& a, const Point& b, const Point& c, const Point& out) {
    Point n = (b - a).Cross(c - a);
    if (!n.TryMakeUnit()) return;
    if (n.Dot(out) < 0)
      faces.emplace_back(a, c, b, n * -1.0);
    else
      faces.emplace_back(a, b, c, n);
  };
  const auto quad = [&](const Point& a, const Point& b, const Point& c, const Point& d, const Point& out) {
    facet(a, b, c, out);
    facet(a, c, d, out);
  };
  const Point up(0, 0, 1), down(0, 0, -1);
  quad({0, 0, top}, {120, 0, top}, {120, y0, top}, {0, y0, top}, up);
  quad({0, y1, top}, {120, y1, top}, {120, 60, top}, {0, 60, top}, up);
  quad({0, y0, top}, {x0, y0, top}, {x0, y1, top}, {0, y1, top}, up);
  quad({x1, y0, top}, {120, y0, top}, {120, y1, top}, {x1, y1, top}, up);
  const Point rim[4] = {{x0, y0, top}, {x1, y0, top}, {x1, y1, top}, {x0, y1, top}};
  const Point floor[4] = {{x0 + in, y0 + in, top - depth}, {x1 - in, y0 + in, top - depth},
                          {x1 - in, y1 - in, top - depth}, {x0 + in, y1 - in, top - depth}};
  const Point centre((x0 + x1) / 2, (y0 + y1) / 2, top);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    Point inward = centre - (rim[i] + rim[j]) * 0.5;
    inward.z = 0;
    quad(rim[i], rim[j], floor[j], floor[i], inward);
  }
  quad(floor[0], floor[1], floor[2], floor[3], up);
  quad({0, 0, 0}, {120, 0, 0}, {120, 60, 0}, {0, 60, 0}, down);
  quad({0, 0, 0}, {120, 0, 0}, {120, 0, top}, {0, 0, top}, Point(0, -1, 0));
  quad({0, 60, 0}, {120, 60, 0}, {120, 60, top}, {0, 60, top}, Point(0, 1, 0));
  quad({0, 0, 0}, {0, 60, 0}, {0, 60, top}, {0, 0, top}, Point(-1, 0, 0));
  quad({120, 0, 0}, {120, 60, 0}, {120, 60, top}, {120, 0, top}, Point(1, 0, 0));
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));

  const std::pair<const char*, std::shared_ptr<CTool>> cutters[] = {
      {"V 6 45 degrees", makeToolFromDescription(6, 45, 1, 0, 16000)},
      {"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
      {"ball 6", makeBallMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
      {"bull nose 6 r1", bullNose(1, 6.0, 1.0)}};
  for (const auto& cutter : cutters) {
    INFO("cutter: " << cutter.first);
    checkEveryOperation(model, cutter.second, {3.0, 1.5, 1.0}, "allops_drafted");
  }
}


namespace {

// A plate 40 x 30, 10 thick, with one pocket 6 deep whose opening runs from
// X 10 to 22 and Y 8 to 22, its walls drafted by `degrees`. Faces split in
// two facets each, the top in four rectangles around the opening.
std::vector<CFace2> draftedPocketPlate(double degrees) {
  std::vector<CFace2> faces;
  const auto quad = [&faces](const Point& a, const Point& b, const Point& c, const Point& d, const Point& outward) {
    Point n = (b - a).Cross(c - a);
    n.TryMakeUnit();
    if (n.Dot(outward) < 0) {
      faces.emplace_back(a, c, b, n * -1.0);
      faces.emplace_back(a, d, c, n * -1.0);
    } else {
      faces.emplace_back(a, b, c, n);
      faces.emplace_back(a, c, d, n);
    }
  };
  const double in = 6 * std::tan(degrees * std::acos(-1.0) / 180);
  const double x0 = 10, x1 = 22, y0 = 8, y1 = 22, top = 10, floor = 4;
  const Point up(0, 0, 1);
  quad({0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}, {0, 0, -1});
  quad({0, 0, 0}, {40, 0, 0}, {40, 0, top}, {0, 0, top}, {0, -1, 0});
  quad({40, 0, 0}, {40, 30, 0}, {40, 30, top}, {40, 0, top}, {1, 0, 0});
  quad({40, 30, 0}, {0, 30, 0}, {0, 30, top}, {40, 30, top}, {0, 1, 0});
  quad({0, 30, 0}, {0, 0, 0}, {0, 0, top}, {0, 30, top}, {-1, 0, 0});
  quad({0, 0, top}, {40, 0, top}, {40, y0, top}, {0, y0, top}, up);
  quad({0, y1, top}, {40, y1, top}, {40, 30, top}, {0, 30, top}, up);
  quad({0, y0, top}, {x0, y0, top}, {x0, y1, top}, {0, y1, top}, up);
  quad({x1, y0, top}, {40, y0, top}, {40, y1, top}, {x1, y1, top}, up);
  const Point o0(x0, y0, top), o1(x1, y0, top), o2(x1, y1, top), o3(x0, y1, top);
  const Point f0(x0 + in, y0 + in, floor), f1(x1 - in, y0 + in, floor), f2(x1 - in, y1 - in, floor),
      f3(x0 + in, y1 - in, floor);
  quad(o0, o1, f1, f0, {0, 1, 0});
  quad(o1, o2, f2, f1, {-1, 0, 0});
  quad(o2, o3, f3, f2, {0, -1, 0});
  quad(o3, o0, f0, f3, {1, 0, 0});
  quad(f0, f1, f2, f3, up);
  return faces;
}

}  // namespace

TEST_CASE("parallel passes whose flat rim or V shank lies exactly on a drafted pocket's top edge keep off the part") {
  // Passes along Y half a millimetre apart from a whole-millimetre start: one
  // of them runs at X 19, where a 6 mm cutter's rim (the flat's edge, the V's
  // shank) stands exactly on the right wall's top edge at X 22, and one at
  // X 13 for the left wall's.
  constexpr double kFine = 0.01;
  std::vector<CFace2> faces = draftedPocketPlate(3.0);
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));
  struct Cutter {
    const char* name;
    std::shared_ptr<CTool> tool;
  };
  const Cutter cutters[] = {{"flat 6", makeEndMillMM(1, 6.0, 20.0, 6.0, 50.0, 2)},
                            {"V 6 45 degrees", makeToolFromDescription(6, 45, 1, 0, 16000)},
                            {"V 6 30 degrees", makeToolFromDescription(6, 30, 1, 0, 16000)}};
  for (const Cutter& cutter : cutters) {
    CAPTURE(std::string(cutter.name));
    cutter.tool->SetRpm(16000);
    auto doc = std::make_shared<CTolvaneDoc>();
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto job = doc->GetJob();
    job->SetMachineMargin(4.0);
    job->SetTolerance(kFine);
    job->SetMachineEntireStock(true);
    auto parallel = parallelFinishing(cutter.tool, 0.5, kFine);
    parallel->SetDirection(1);
    REQUIRE(job->AddOperation(parallel));
    std::wstring message;
    REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                    toUtf8(message));

    const Point origin = job->GetSetup(0)->GetFrame().GetOrigin();
    clearance::Mesh mesh(programcheck::facetsInFrame(*model, job->GetSetup(0)->GetFrame().GetTransform()), 2.0);
    TempDir dir("rimonedge");
    const std::string listing = programcheck::programListing(*job, *parallel, dir.path / "parallel");
    REQUIRE_FALSE(listing.empty());
    const auto path = programcheck::listingPath(listing);
    // The passes on the edges are there.
    for (const double x : {19.0, 13.0}) {
      int on = 0;
      for (const clearance::V3& p : path)
        if (std::fabs(p.x + origin.x - x) < 1e-6) ++on;
      CHECK_MESSAGE(on > 0, "no pass at X " << x);
    }
    const programcheck::Result r = programcheck::checkPath(mesh, *cutter.tool, path, -kFine);
    CHECK(r.moves > 10);
    CHECK_MESSAGE(r.faults == 0, r.faults << " moves nearer than " << -kFine << " to the part, least clearance "
                                          << r.worst << ":" << r.examples);
  }
}

// Meshes opened as a new part is: stock round them with the job's own margin,
// program zero and the passes' net from the job; parallel finishing with a
// ball, every move checked against the facets. A drafted boss whose mesh has
// grid lines on the boss's top and foot edges (passes 1 mm apart run beside
// its walls, where a small ball once lost them and fell to the plate); a dome
// whose facets are split into slivers, given zero-area companions and
// repeated; the same dome twenty times larger, with facets of about 30 mm.
TEST_CASE("parallel finishing of meshes set up as a new part keeps a ball out of them") {
  struct Case {
    const char* name;
    std::vector<dropmeshes::Facet> facets;
    double diameter, stepover;
    int leastMoves;
  };
  const Case cases[] = {
      {"drafted boss", dropmeshes::draftedBoss(), 3.175, 1.0, 1000},
      {"split dome", dropmeshes::splitDome(1, 1), 2.0, 1.0, 1000},
      {"split dome, second draw", dropmeshes::splitDome(2, 1), 2.0, 1.0, 1000},
      {"dome twenty times larger", dropmeshes::dome(20), 6.0, 20.0, 1000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<CFace2> faces;
    for (const dropmeshes::Facet& f : c.facets) {
      Point n = (f[1] - f[0]).Cross(f[2] - f[0]);
      if (!n.TryMakeUnit()) n = Point(0, 0, 1);
      faces.emplace_back(f[0], f[1], f[2], n);
    }
    auto model = std::make_shared<CPolygonModel2>();
    model->AddObject(buildPolygonObject(0, faces));
    auto doc = std::make_shared<CTolvaneDoc>();
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    auto job = doc->GetJob();
    job->SetTolerance(kTolerance);
    auto tool = makeBallMillMM(1, c.diameter, 20.0, c.diameter, 50.0, 2);
    tool->SetRpm(16000);
    auto parallel = parallelFinishing(tool, c.stepover, kTolerance);
    REQUIRE(job->AddOperation(parallel));
    std::wstring message;
    REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                    toUtf8(message));
    clearance::Mesh mesh(programcheck::facetsInFrame(*model, job->GetSetup(0)->GetFrame().GetTransform()), 2.0);
    TempDir dir("allops_meshes");
    const std::string listing = programcheck::programListing(*job, *parallel, dir.path);
    REQUIRE_FALSE(listing.empty());
    const programcheck::Result r =
        programcheck::checkPath(mesh, *tool, programcheck::listingPath(listing), -kTolerance);
    CHECK(r.moves > c.leastMoves);
    CHECK_MESSAGE(r.faults == 0, r.faults << " moves into the part, least clearance " << r.worst << ":" << r.examples);
  }
}
