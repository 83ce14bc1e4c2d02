// The roughing program of a real part, without a window: mount_rush.stl as a
// polygon model with a fitted stock, parallel roughing, a cutout and a pencil
// pass calculated by the setup and written through every shipped post. Every
// cutting move keeps the tool out of the model plus the stock to leave, within
// the tolerance (a drop over the facets near each sample), and inside the
// stock plus margin;
// LinuxCNC's interpreter must accept the programs.

#include <doctest/doctest.h>

#include "TestScratch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "../../camlib/tests/OpTestModels.h"
#include "../../camlib/tests/RecordingOutput.h"
#include "Rs274Check.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/cl.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpPencil.h"
#include "camlib/tvOpRough.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

const double kMargin = 4.0;  // more than the 6 mm tool's radius: room for the cutout
const double kRetract = 5.0;

// Drops a cutter over the facets whose XY box, grown by the cutter's reach,
// holds the point: the same height as a drop over every facet.
class FacetDrop {
public:
  FacetDrop(std::vector<std::array<Point, 3>> facets, double reach)
      : facets_(std::move(facets)), reach_(reach) {
    for (const auto& f : facets_)
      for (const Point& p : f) box_.Extend(p);
    nx_ = static_cast<int>((box_.max.x - box_.min.x + 2 * reach) / kCell) + 1;
    ny_ = static_cast<int>((box_.max.y - box_.min.y + 2 * reach) / kCell) + 1;
    cells_.resize(static_cast<size_t>(nx_) * ny_);
    for (size_t i = 0; i < facets_.size(); ++i) {
      Box3 b;
      for (const Point& p : facets_[i]) b.Extend(p);
      const int x0 = CellX(b.min.x - reach), x1 = CellX(b.max.x + reach);
      const int y0 = CellY(b.min.y - reach), y1 = CellY(b.max.y + reach);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cells_[static_cast<size_t>(y) * nx_ + x].push_back(i);
    }
  }
  double Height(const drop_cutter& cutter, double x, double y, double floor) const {
    Point p(x, y, floor);
    const int cx = CellX(x), cy = CellY(y);
    for (size_t i : cells_[static_cast<size_t>(cy) * nx_ + cx]) optest::dropOnFacet(p, cutter, facets_[i]);
    return p.z;
  }

private:
  static constexpr double kCell = 2.0;
  int CellX(double x) const {
    return std::clamp(static_cast<int>((x - box_.min.x + reach_) / kCell), 0, nx_ - 1);
  }
  int CellY(double y) const {
    return std::clamp(static_cast<int>((y - box_.min.y + reach_) / kCell), 0, ny_ - 1);
  }

  std::vector<std::array<Point, 3>> facets_;
  double reach_;
  Box3 box_;
  int nx_ = 0, ny_ = 0;
  std::vector<std::vector<size_t>> cells_;
};

// Follows the tool through an operation's moves and checks every feed move.
class MoveChecker : public RecordingOutput {
public:
  const FacetDrop* model = nullptr;
  drop_cutter cutter;
  double lift = 0, tolerance = 0;
  Box3 limits;  // stock plus margin, in the setup frame
  int feeds = 0, below = 0, outside = 0;
  double worst = 0;

  void Retract() override { at_.z = kRetract; }
  void XYRapid(const Point& p) override { at_.x = p.x, at_.y = p.y; }
  void Rapid(const Point& p) override { at_ = p; }
  void RapidZ(double z) override { at_.z = z; }
  void Plunge(double z) override { Feed(Point(at_.x, at_.y, z)); }
  void LinearTo(const Point& p) override { Feed(p); }

private:
  void Feed(const Point& to) {
    ++feeds;
    const Point from = at_;
    at_ = to;
    const double length = (to - from).Length();
    const int n = std::max(1, static_cast<int>(std::ceil(length / 0.25)));
    for (int i = 1; i <= n; ++i) {
      const Point p = from + (to - from) * (static_cast<double>(i) / n);
      if (p.x < limits.min.x || p.x > limits.max.x || p.y < limits.min.y ||
          p.y > limits.max.y || p.z < limits.min.z - tolerance)
        ++outside;
      const double h = model->Height(cutter, p.x, p.y, limits.min.z - 1000) + lift;
      if (p.z < h - 1e-6) {
        ++below;
        worst = std::max(worst, h - p.z);
      }
    }
  }
  Point at_{0, 0, kRetract};
};

}  // namespace

TEST_CASE("end to end: roughing, cutout and pencil of mount_rush.stl through every shipped post") {
  const auto corners =
      teststl::readBinaryStlCorners(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  REQUIRE(faces.size() == 15592);

  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(1, kRetract)));
  auto job = doc->GetJob();
  job->SetMachineMargin(kMargin);

  auto endMill = makeEndMillMM(1, 6.0, 30.0, 6.0, 60.0, 2);
  endMill->SetRpm(16000);
  auto ball = makeBallMillMM(2, 3.0, 20.0, 3.0, 50.0, 2);
  ball->SetRpm(18000);

  auto rough = std::make_shared<tvOpRough>();
  rough->SetTool(endMill);
  rough->SetStepdown(Dimension(1, 2.0));
  rough->SetStepover(Dimension(1, 0.4 * 6.0));
  rough->SetFeedrate(Dimension(1, 1200));
  rough->SetPlungerate(Dimension(1, 400));
  auto cutout = std::make_shared<tvOp2D>();
  cutout->SetTool(endMill);
  cutout->SetStepdown(Dimension(1, 3.0));
  cutout->SetFeedrate(Dimension(1, 1000));
  cutout->SetPlungerate(Dimension(1, 300));
  auto pencil = std::make_shared<tvOpPencil>();
  pencil->SetTool(ball);
  pencil->SetFeedrate(Dimension(1, 800));
  pencil->SetPlungerate(Dimension(1, 300));
  REQUIRE(job->AddOperation(rough));
  REQUIRE(job->AddOperation(cutout));
  REQUIRE(job->AddOperation(pencil));

  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(),
                                 std::make_shared<QuietBar>(), message),
                  toUtf8(message));
  auto setup = job->GetSetup(0);
  REQUIRE_FALSE(setup->AnyOperationDirty());
  CHECK(rough->GetMoves().size() > 100);
  CHECK_FALSE(cutout->GetMoves().empty());
  CHECK_FALSE(pencil->GetMoves().empty());

  // The moves, in the setup frame, against the part placed the same way.
  const RigidTransform frame = setup->GetFrame().GetTransform();
  std::vector<std::array<Point, 3>> placed;
  for (const auto& f : corners)
    placed.push_back({frame.ApplyInverse(f[0]), frame.ApplyInverse(f[1]), frame.ApplyInverse(f[2])});
  const FacetDrop drop(placed, 4.0);
  const Box3 stock = job->GetStock()->GetBoundsInFrame(frame);
  Box3 limits = stock;
  limits.min.x -= kMargin, limits.min.y -= kMargin;
  limits.max.x += kMargin, limits.max.y += kMargin;
  limits.max.z = kRetract;

  struct Checked {
    const char* name;
    CMachineOp3D* op;
    std::shared_ptr<CTool> tool;
    double stockToLeave;
  };
  const Checked checked[] = {{"roughing", rough.get(), endMill, rough->GetStockToLeave().ToMM()},
                             {"cutout", cutout.get(), endMill, 0.0},
                             {"pencil", pencil.get(), ball, 0.0}};
  for (const Checked& c : checked) {
    CAPTURE(std::string(c.name));
    MoveChecker checker;
    checker.model = &drop;
    checker.tolerance = c.op->GetTolerance().ToMM();
    // The tool may cut into the model plus stock to leave by the tolerance,
    // measured along the surface normal, and by the tolerance the setup's
    // drop-cutter geometry is built with (its small facets enter as vertices).
    checker.cutter = optest::allowanceCutter(c.tool->MakeCutter(1, 0.0), c.stockToLeave,
                                             2 * checker.tolerance, checker.lift);
    checker.limits = limits;
    c.op->Output(&checker, nullptr);
    CHECK(checker.feeds > 0);
    CHECK_MESSAGE(checker.below == 0, "deepest " << checker.worst << " mm below the model");
    CHECK(checker.outside == 0);
  }

  // Every shipped post writes the program; the interpreter accepts each file.
  // The level depths in the comments are in the program's unit.
  TempDir dir("e2e3d");
  int posts = 0;
  std::vector<double> depths[2];  // by the post's unit: 0 inch, 1 mm
  for (const auto& entry : fs::directory_iterator(TV_POSTS_DIR)) {
    if (entry.path().extension() != ".con") continue;
    CAPTURE(entry.path().filename().string());
    ++posts;
    CPostOutput out(Dimension(1, 0.01));
    REQUIRE_MESSAGE(out.LoadFromFile(toWide(entry.path().string())), toUtf8(out.GetError()));
    out.SetUnits(1);
    const fs::path folder = dir.path / entry.path().stem();
    fs::create_directories(folder);
    const fs::path path = folder / ("part." + out.GetFileExtension());
    REQUIRE(out.OpenFile(toWide(path.string())));
    REQUIRE(job->OutputSetup(0, &out, nullptr));
    REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
    const std::string text = rs274check::fileText(path);
    CHECK(text.find("Roughing Level Depth") != std::string::npos);
    std::vector<double> levels;
    const std::string label = "(Roughing Level Depth: ";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
      levels.push_back(std::stod(text.substr(at + label.size())));
    CHECK_FALSE(levels.empty());
    auto& known = depths[out.GetUnits() == 0 ? 0 : 1];
    if (known.empty()) known = levels;
    else CHECK(known == levels);
    if (!rs274check::interpreterInstalled()) {
      MESSAGE("/usr/bin/rs274 is not installed; interpreter check skipped");
      continue;
    }
    std::string report;
    CHECK_MESSAGE(rs274check::interpreterAccepts(folder, path, report), report);
  }
  CHECK(posts >= 3);
  REQUIRE(depths[0].size() == depths[1].size());
  for (size_t i = 0; i < depths[0].size(); ++i) {
    CAPTURE(depths[1][i]);
    CHECK(std::fabs(depths[0][i] * 25.4 - depths[1][i]) <= 0.0005 + 0.00005 * 25.4);
  }
}
