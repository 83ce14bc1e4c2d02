// A job made from a part file, calculated, saved and reopened calculates the
// same program, move for move and number for number. The part is opened as
// the open command does (STL read, units in millimetres, stock fitted, max
// depth the stock's height, program zero on the stock's top), and the job's
// values are typed in inches as in inch display. The pencil's pass along the
// part's foot at the floor of the machining box does not hang on the floor's
// last bits, which a reopened job's floor may differ in.

#include <doctest/doctest.h>

#include "OpenedPart.h"
#include "TestScratch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/OpTestModels.h"
#include "../../camlib/tests/RecordingOutput.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/BinaryStlReader.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

const std::string kPart = std::string(TV_MODELS_DIR) + "/sphere_on_plate.stl";

// The part opened as the open command opens an STL in millimetres.
std::shared_ptr<CTolvaneDoc> openPart() { return openedpart::fromStl(kPart); }

// Calculates the job as the calculate command does and records the first
// setup's program.
std::vector<std::string> program(CTolvaneDoc& doc) {
  auto job = doc.GetJob();
  std::wstring message;
  REQUIRE_MESSAGE(job->Calculate(doc.GetGeometry(), std::make_shared<QuietBar>(), message), toUtf8(message));
  RecordingOutput out;
  REQUIRE(job->OutputSetup(0, &out, nullptr));
  return out.calls;
}

// The moves of one operation.
std::vector<std::string> moves(CMachineOp& op) {
  RecordingOutput out;
  op.Output(&out, nullptr);
  return out.calls;
}

size_t feedMoves(const std::vector<std::string>& calls) {
  size_t n = 0;
  for (const std::string& call : calls) n += call.rfind("LinearTo", 0) == 0 ? 1 : 0;
  return n;
}

bool same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST_CASE("a job saved and reopened calculates the program it gave before") {
  struct Case {
    const char* name;
    std::shared_ptr<CMachineOp> (*make)();
  };
  const Case cases[] = {
      {"pencil", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpPencil>()); }},
      {"roughing", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpRough>()); }},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    auto doc = openPart();
    auto job = doc->GetJob();
    // The part is fitted: the stock's corners are the model's single-precision
    // bounds, and the machining floor is the part's bottom.
    const Box3 part = doc->GetGeometry()->GetBoundingBox(true);
    CHECK(job->GetStock()->GetBounds().min.z == part.min.z);
    CHECK(job->GetProgramZero().z == part.max.z);
    CHECK(job->GetMaxDepth() == part.max.z - part.min.z);
    // Values typed in inches.
    job->SetTolerance(Dimension(0, 0.00197).ToMM());
    job->SetMachineMargin(Dimension(0, 0.1181).ToMM());
    auto op = c.make();
    op->SetTolerance(Dimension::FromMM(job->GetTolerance()));
    REQUIRE(job->AddOperation(op));
    const std::vector<std::string> before = program(*doc);
    CHECK(feedMoves(before) > 50);

    TempDir dir(std::string("reopen_") + c.name);
    const std::string path = (dir.path / "part.tvf").string();
    std::wstring message;
    REQUIRE_MESSAGE(saveJobFile(doc.get(), path, &message), toUtf8(message));
    CTolvaneDoc reopened;
    REQUIRE_MESSAGE(loadJobFile(&reopened, path, &message), toUtf8(message));
    CHECK(message.empty());
    auto again = reopened.GetJob();
    CHECK(again->GetMaxDepth() == job->GetMaxDepth());
    CHECK(same(again->GetProgramZero(), job->GetProgramZero()));
    CHECK(same(reopened.GetGeometry()->GetBoundingBox(true).min, part.min));
    CHECK(same(reopened.GetGeometry()->GetBoundingBox(true).max, part.max));

    const std::vector<std::string> after = program(reopened);
    size_t k = 0;
    while (k < before.size() && k < after.size() && before[k] == after[k]) ++k;
    CHECK_MESSAGE(after == before, "the programs part at call " << k << " of " << before.size() << ": "
                                                                << (k < before.size() ? before[k] : "end") << " / "
                                                                << (k < after.size() ? after[k] : "end"));
  }
}

TEST_CASE("a job saved with the stock's height to six decimals calculates as the job it was saved from") {
  // Saved by the program: the part opened, one pencil operation at its
  // defaults in inch display. Made again from the part with the same
  // settings, the job gives the same pencil program.
  CTolvaneDoc saved;
  std::wstring message;
  REQUIRE_MESSAGE(loadJobFile(&saved, TV_TEST_DATA_DIR "/jobs/pencil_reopen.tvf", &message), toUtf8(message));
  auto savedJob = saved.GetJob();
  REQUIRE(savedJob->GetSetup(0)->GetOperationCount() == 1u);
  const auto savedPencil = savedJob->GetSetup(0)->GetOperation(0);

  auto doc = openPart();
  auto job = doc->GetJob();
  CHECK(savedJob->GetMaxDepth() == job->GetMaxDepth());
  CHECK(same(savedJob->GetProgramZero(), job->GetProgramZero()));
  job->SetTolerance(savedJob->GetTolerance());
  job->SetMachineMargin(savedJob->GetMachineMargin());
  job->SetRetractHeight(savedJob->GetRetractHeight());
  auto pencil = savedPencil->Clone();
  REQUIRE(job->AddOperation(pencil));

  program(saved);
  program(*doc);
  const std::vector<std::string> before = moves(*pencil), after = moves(*savedPencil);
  CHECK(feedMoves(before) > 50);
  CHECK(after == before);
}

TEST_CASE("values the file holds apart from those of the stock are read as the file holds them") {
  auto doc = openPart();
  auto job = doc->GetJob();
  const Box3 stock = job->GetStock()->GetBounds();
  const double height = stock.max.z - stock.min.z;
  // A depth a micrometre short of the stock's height, and a custom zero as
  // far from its top, are what the user set.
  job->SetMaxDepth(height - 1e-6);
  job->SetProgramZeroPoint(Point(1.5, 2.25, stock.max.z - 1e-6));
  TempDir dir("reopen_kept");
  const std::string path = (dir.path / "kept.tvf").string();
  std::wstring message;
  REQUIRE_MESSAGE(saveJobFile(doc.get(), path, &message), toUtf8(message));
  CTolvaneDoc reopened;
  REQUIRE_MESSAGE(loadJobFile(&reopened, path, &message), toUtf8(message));
  auto again = reopened.GetJob();
  // The file keeps six decimals.
  CHECK(std::fabs(again->GetMaxDepth() - (height - 1e-6)) <= 5.1e-7);
  CHECK(again->GetMaxDepth() < height);
  CHECK(again->GetProgramZero().x == 1.5);
  CHECK(again->GetProgramZero().y == 2.25);
  CHECK(std::fabs(again->GetProgramZero().z - (stock.max.z - 1e-6)) <= 5.1e-7);
  CHECK(again->GetProgramZero().z < stock.max.z);
  int mx = 0, my = 0, mz = 0;
  again->GetProgramZeroModes(mx, my, mz);
  CHECK(mx == 3);
  CHECK(mz == 3);
}

TEST_CASE("the pencil's pass along the part's foot is one level pass, however the floor's last bits fall") {
  // The floor of the machining box is the part's bottom, or a little below:
  // single precision holds these floors a little above or below, as the
  // traced cutter locations are. A pass along the plate's foot at the floor
  // stays at the floor all round; nothing lifts pieces of it over the plate.
  struct Cutter {
    const char* name;
    std::shared_ptr<CTool> (*make)(bool inch);
  };
  const Cutter cutters[] = {
      {"flat", [](bool inch) { return inch ? makeEndMill(1, 0.125, 0.5, 0.125, 1.5, 2) : makeEndMillMM(1, 3.0, 12, 3.0, 40, 2); }},
      {"ball", [](bool inch) { return inch ? makeBallMill(1, 0.125, 0.5, 0.125, 1.5, 2) : makeBallMillMM(1, 3.0, 12, 3.0, 40, 2); }},
      {"bull", [](bool inch) {
         auto tool = inch ? makeEndMill(1, 0.25, 0.75, 0.25, 2, 2) : makeEndMillMM(1, 6.0, 20, 6.0, 50, 2);
         tool->SetCornerRadius(inch ? 0.04 : 1.0);
         return tool;
       }},
      {"V", [](bool inch) {
         auto tool = inch ? makeEndMill(1, 0.001, 0.5, 0.25, 1.5, 2) : makeEndMillMM(1, 0.025, 12, 6.0, 40, 2);
         tool->SetTaperAngle(30);
         return tool;
       }},
  };
  struct Op {
    const char* name;
    bool cutout;
    std::shared_ptr<CMachineOp3D> (*make)();
  };
  const Op ops[] = {
      {"pencil", false, [] { return std::shared_ptr<CMachineOp3D>(std::make_shared<tvOpPencil>()); }},
      {"cutout", true, [] { return std::shared_ptr<CMachineOp3D>(std::make_shared<tvOp2D>()); }},
  };
  for (const Op& o : ops)
    for (const Cutter& c : cutters)
      for (bool inch : {true, false}) {
        // The cutout shares the pencil's analysis of the foot: one unit does.
        if (o.cutout && inch) continue;
        CAPTURE(std::string(o.name));
        CAPTURE(std::string(c.name));
        CAPTURE(inch);
        auto doc = openPart();
        auto job = doc->GetJob();
        const Box3 part = doc->GetGeometry()->GetBoundingBox(true);
        const double height = job->GetMaxDepth();
        job->SetTolerance(inch ? Dimension(0, 0.002).ToMM() : 0.05);
        job->SetMachineMargin(4.0);
        auto op = o.make();
        op->SetTool(c.make(inch));
        REQUIRE(job->AddOperation(op));
        const double t = job->GetTolerance();
        size_t first = 0;
        // The stock's height as a job file held it before, and floors below
        // the part whose single-precision form lies above or below them.
        for (double depth : {height, height - 4.7e-7, height + 0.1}) {
          CAPTURE(depth - height);
          if (o.cutout && depth > height) continue;
          job->SetMaxDepth(depth);
          // The setup's own calculation, on this thread.
          int status = 0;
          REQUIRE(job->GetSetup(0)->Calculate(doc->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                              status));
          // Every point the tool feeds to or from, in the setup frame.
          std::vector<Point> points;
          optest::SegmentWalker walker;
          walker.onFeed = [&](const Point& from, const Point& to) {
            points.push_back(from);
            points.push_back(to);
          };
          op->Output(&walker, nullptr);
          REQUIRE_FALSE(points.empty());
          // Program zero is on the stock's top: the floor lies at -depth.
          const Point zero = job->GetProgramZero();
          int lifted = 0, atFloor = 0;
          for (const Point& p : points) {
            const Point w = p + zero;
            const bool beside = w.x < part.min.x - t || w.x > part.max.x + t || w.y < part.min.y - t ||
                                w.y > part.max.y + t;
            if (!beside) continue;
            ++(p.z > -depth + t ? lifted : atFloor);
          }
          CHECK(atFloor > 0);
          // The cutout cuts the foot's outline level by level; the pencil
          // runs it once, at the floor.
          if (!o.cutout) CHECK(lifted == 0);
          // The floor's last bits leave the program as it is.
          if (depth == height) first = points.size();
          if (depth == height - 4.7e-7) CHECK(points.size() == first);
        }
      }
}

TEST_CASE("a saved job's mesh and edges read back to the same single-precision values") {
  // mount_rush's facets and feature edges: every coordinate comes back
  // bit for bit, whatever its magnitude.
  auto doc = openedpart::fromStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  REQUIRE(model);

  TempDir dir("reopen_mesh");
  const std::string path = (dir.path / "mesh.tvf").string();
  std::wstring message;
  REQUIRE_MESSAGE(saveJobFile(doc.get(), path, &message), toUtf8(message));
  CTolvaneDoc reopened;
  REQUIRE_MESSAGE(loadJobFile(&reopened, path, &message), toUtf8(message));
  auto again = std::dynamic_pointer_cast<CPolygonModel2>(reopened.GetGeometry());
  REQUIRE(again);
  REQUIRE(again->GetObjectCount() == model->GetObjectCount());
  auto bits = [](const Pointf& p) { return std::vector<float>{p.x, p.y, p.z}; };
  size_t differ = 0, compared = 0;
  for (int i = 0; i < model->GetObjectCount(); ++i) {
    const std::vector<CFace2> a = model->GetObject(i)->GetTriangles(), b = again->GetObject(i)->GetTriangles();
    REQUIRE(a.size() == b.size());
    for (size_t k = 0; k < a.size(); ++k)
      for (const auto& [p, q] : {std::pair{a[k].p1, b[k].p1}, {a[k].p2, b[k].p2}, {a[k].p3, b[k].p3}}) {
        ++compared;
        differ += bits(p) != bits(q);
      }
    const auto ea = model->GetObject(i)->GetEdges(), eb = again->GetObject(i)->GetEdges();
    REQUIRE(ea->size() == eb->size());
    for (size_t k = 0; k < ea->size(); ++k) {
      const auto& pa = (*ea)[k].polyline.m_points;
      const auto& pb = (*eb)[k].polyline.m_points;
      REQUIRE(pa.size() == pb.size());
      for (size_t j = 0; j < pa.size(); ++j) {
        ++compared;
        differ += bits(pa[j]) != bits(pb[j]);
      }
    }
  }
  CHECK(compared > 40000u);
  CHECK(differ == 0u);
}

TEST_CASE("each operation on mount_rush, saved and reopened, calculates the same program") {
  // The stock fitted to a part whose top and bottom six decimals do not give
  // back: the machining box, depth and program zero must come back exactly.
  const std::vector<CFace2> faces = openedpart::facesOf(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  struct Case {
    const char* name;
    std::shared_ptr<CMachineOp> (*make)();
    bool inch;
  };
  const Case cases[] = {
      {"pencil", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpPencil>()); }, false},
      {"roughing", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpRough>()); }, false},
      {"parallel", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpParallelFinish>()); }, false},
      {"pencil", [] { return std::shared_ptr<CMachineOp>(std::make_shared<tvOpPencil>()); }, true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    CAPTURE(c.inch);
    auto doc = openedpart::fromFaces(faces);
    auto job = doc->GetJob();
    const Dimension tolerance = c.inch ? Dimension(0, 0.001) : Dimension::FromMM(0.025);
    job->SetTolerance(tolerance.ToMM());
    auto op = c.make();
    op->SetTool(c.inch ? makeBallMill(1, 0.25, 0.75, 0.25, 2, 2) : makeBallMillMM(1, 6.0, 20, 6.0, 50, 2));
    op->SetTolerance(tolerance);
    REQUIRE(job->AddOperation(op));
    const std::vector<std::string> before = program(*doc);
    CHECK(feedMoves(before) > 50);

    TempDir dir(std::string("reopen_mount_") + c.name);
    const std::string path = (dir.path / "part.tvf").string();
    std::wstring message;
    REQUIRE_MESSAGE(saveJobFile(doc.get(), path, &message), toUtf8(message));
    CTolvaneDoc reopened;
    REQUIRE_MESSAGE(loadJobFile(&reopened, path, &message), toUtf8(message));
    const Box3 stock = job->GetStock()->GetBounds(), again = reopened.GetJob()->GetStock()->GetBounds();
    CHECK(same(again.min, stock.min));
    CHECK(same(again.max, stock.max));
    CHECK(reopened.GetJob()->GetMaxDepth() == job->GetMaxDepth());
    const std::vector<std::string> after = program(reopened);
    size_t differ = 0;
    for (size_t k = 0; k < std::min(before.size(), after.size()); ++k) differ += before[k] != after[k];
    CHECK_MESSAGE(after == before, differ << " of " << before.size() << " calls differ");
  }
}
