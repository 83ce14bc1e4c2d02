// Finishing end to end without a window: a public mesh read into a document
// with a fitted stock, parallel finishing (3 mm ball, 0.2 mm stepover) and
// waterline finishing (0.5 mm stepdown) calculated on the setup's worker
// thread, G-code written through every shipped post and read by rs274.
// The cut is checked against the part: no move goes deep into the model (the
// tool dropped facet by facet at points along every move, at most the
// tolerance), and on the part's flat areas the material left between passes
// is no higher than the scallop the stepover promises.
#include <doctest/doctest.h>

#include "TestScratch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "../../camlib/tests/RecordingOutput.h"
#include "Rs274Check.h"
#include "camlib/ProgressBar.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/cl.h"
#include "camlib/clPoint.h"
#include "camlib/tvOpParallelFinish.h"
#include "camlib/tvOpWaterline.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBallDiameter = 3.0;
constexpr double kStepover = 0.2;
constexpr double kStepdown = 0.5;
constexpr double kTolerance = 0.01;
constexpr double kRetractHeight = 5.0;
// Move vertices are exact drops, and the operations split any straight move
// that would cut into the part between them by more than half the tolerance,
// so nothing goes deeper than the tolerance.
constexpr double kGougeBound = kTolerance;

const char* const kPosts[] = {"GRBL_mm.con", "RS274_inch.con", "RS274_mm.con"};

using Facet = std::array<Point, 3>;

// Facets bucketed on an XY grid, so the drop at a point visits only the facets
// within the cutter's reach.
class FacetGrid {
public:
  FacetGrid(std::vector<Facet> facets, double cell) : facets_(std::move(facets)), cell_(cell) {
    for (const Facet& f : facets_)
      for (const Point& p : f) box_.Extend(p);
    nx_ = static_cast<int>((box_.max.x - box_.min.x) / cell_) + 1;
    ny_ = static_cast<int>((box_.max.y - box_.min.y) / cell_) + 1;
    cells_.resize(static_cast<size_t>(nx_) * ny_);
    for (size_t i = 0; i < facets_.size(); ++i) {
      Box3 b;
      for (const Point& p : facets_[i]) b.Extend(p);
      for (int y = Cell(b.min.y, box_.min.y, ny_); y <= Cell(b.max.y, box_.min.y, ny_); ++y)
        for (int x = Cell(b.min.x, box_.min.x, nx_); x <= Cell(b.max.x, box_.min.x, nx_); ++x)
          cells_[static_cast<size_t>(y) * nx_ + x].push_back(static_cast<int>(i));
    }
  }

  // The height the cutter's tip comes to rest at above (x, y): every vertex,
  // edge and facet within reach, one by one.
  double DropHeight(const drop_cutter& cutter, double x, double y, double floor) const {
    Point p(x, y, floor);
    const double reach = cutter.GetMaxRadius();
    thread_local std::vector<int> seen;
    seen.clear();
    for (int cy = Cell(y - reach, box_.min.y, ny_); cy <= Cell(y + reach, box_.min.y, ny_); ++cy)
      for (int cx = Cell(x - reach, box_.min.x, nx_); cx <= Cell(x + reach, box_.min.x, nx_); ++cx)
        for (int i : cells_[static_cast<size_t>(cy) * nx_ + cx]) seen.push_back(i);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (int i : seen) {
      const Facet& f = facets_[static_cast<size_t>(i)];
      for (int k = 0; k < 3; ++k) {
        cutter.DropOnPoint(p, f[k], nullptr);
        cutter.DropOnSegment(p, f[k], f[(k + 1) % 3], 1e-6);
      }
      cutter.DropOnTrianglePoints(p, f[0], f[1], f[2]);
    }
    return p.z;
  }

  // Highest facet under (x, y) and whether it is level there; false off the part.
  bool SurfaceAt(double x, double y, double& z, bool& level) const {
    bool found = false;
    const int cx = Cell(x, box_.min.x, nx_), cy = Cell(y, box_.min.y, ny_);
    for (int i : cells_[static_cast<size_t>(cy) * nx_ + cx]) {
      const Facet& f = facets_[static_cast<size_t>(i)];
      const Point e1 = f[1] - f[0], e2 = f[2] - f[0];
      const double det = e1.x * e2.y - e1.y * e2.x;
      if (std::fabs(det) < 1e-12) continue;
      const double u = ((x - f[0].x) * e2.y - (y - f[0].y) * e2.x) / det;
      const double v = (e1.x * (y - f[0].y) - e1.y * (x - f[0].x)) / det;
      if (u < 0 || v < 0 || u + v > 1) continue;
      const double h = f[0].z + u * e1.z + v * e2.z;
      if (!found || h > z) {
        z = h;
        Point n = e1.Cross(e2);
        n.TryMakeUnit();
        level = std::fabs(n.z) > 0.99999;
      }
      found = true;
    }
    return found;
  }

  const Box3& GetBox() const { return box_; }

private:
  int Cell(double v, double origin, int n) const {
    const int c = static_cast<int>(std::floor((v - origin) / cell_));
    return std::clamp(c, 0, n - 1);
  }

  std::vector<Facet> facets_;
  double cell_;
  Box3 box_;
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<int>> cells_;
};

std::shared_ptr<CPolygonModel2> loadModel(const std::string& file) {
  const std::string path = std::string(TV_MODELS_DIR) + "/" + file;
  auto model = std::make_shared<CPolygonModel2>();
  std::vector<CFace2> faces = teststl::readBinaryStl(path);
  if (!faces.empty()) {
    model->AddObject(buildPolygonObject(0, faces));
  } else {
    std::wstring error;
    REQUIRE_MESSAGE(loadAsciiStlModel(toWide(path).c_str(), *model, error), toUtf8(error));
  }
  return model;
}

// The model's facets in the setup's frame, where the moves are (the setup
// moves its geometry by the inverse of its transform).
std::vector<Facet> facetsInFrame(const CPolygonModel2& model, const RigidTransform& frame) {
  std::vector<Facet> facets;
  for (const auto& object : model.GetObjects()) {
    for (const CFace2& f : object->GetTriangles()) {
      Facet facet;
      for (int k = 0; k < 3; ++k) facet[static_cast<size_t>(k)] = frame.ApplyInverse(Point(f[k]));
      facets.push_back(facet);
    }
  }
  return facets;
}

// Every feed segment of the moves (tip positions).
std::vector<std::pair<Point, Point>> feedSegments(const MoveList& moves) {
  std::vector<std::pair<Point, Point>> segments;
  for (const auto& m : moves) {
    auto multi = std::dynamic_pointer_cast<CMultiLinearMove>(m);
    if (!multi) continue;
    const CPolylinef& pts = multi->GetPoints();
    for (int i = 1; i < pts.Size(); ++i) segments.emplace_back(Point(pts[i - 1]), Point(pts[i]));
  }
  return segments;
}

// How far the tool at p stands inside the part: 0 when clear, else the
// smallest move (sideways in XY, or up) that clears it.
double penetration(const FacetGrid& grid, const drop_cutter& cutter, const Point& p, double floor) {
  const auto clearAt = [&](double x, double y, double z) { return grid.DropHeight(cutter, x, y, floor) <= z + 1e-9; };
  if (clearAt(p.x, p.y, p.z)) return 0;
  // In whole micrometres: the answer is the penetration rounded up to 1 um.
  for (int um = 1; um <= 100; ++um) {
    const double r = um * 0.001;
    if (clearAt(p.x, p.y, p.z + r)) return r;
    for (int k = 0; k < 16; ++k) {
      const double a = k * 0.39269908169872414;
      if (clearAt(p.x + r * std::cos(a), p.y + r * std::sin(a), p.z)) return r;
    }
  }
  return 1e9;
}

// Deepest penetration over the move vertices and points between them, at
// most `step` apart.
double worstGouge(const FacetGrid& grid, const drop_cutter& cutter, const MoveList& moves, double step,
                  double floor) {
  std::vector<Point> samples;
  for (const auto& [a, b] : feedSegments(moves)) {
    const int n = std::max(2, static_cast<int>(std::ceil(a.Distance(b) / step)));
    for (int i = 0; i < n; ++i) samples.push_back(a + (b - a) * (static_cast<double>(i) / n));
  }
  std::mutex mutex;
  double worst = 0;
  parallelFor(static_cast<int>(samples.size()), [&](int begin, int end) {
    double local = 0;
    for (int i = begin; i < end; ++i)
      local = std::max(local, penetration(grid, cutter, samples[static_cast<size_t>(i)], floor));
    std::lock_guard<std::mutex> lock(mutex);
    worst = std::max(worst, local);
  });
  return worst;
}

// Feed segments binned on an XY grid by their bounds.
class SegmentGrid {
public:
  SegmentGrid(std::vector<std::pair<Point, Point>> segments, const Box3& box, double cell)
      : segments_(std::move(segments)), box_(box), cell_(cell) {
    nx_ = static_cast<int>((box_.max.x - box_.min.x) / cell_) + 1;
    ny_ = static_cast<int>((box_.max.y - box_.min.y) / cell_) + 1;
    cells_.resize(static_cast<size_t>(nx_) * ny_);
    for (size_t i = 0; i < segments_.size(); ++i) {
      const Point& a = segments_[i].first;
      const Point& b = segments_[i].second;
      for (int y = Cell(std::min(a.y, b.y), box_.min.y, ny_); y <= Cell(std::max(a.y, b.y), box_.min.y, ny_); ++y)
        for (int x = Cell(std::min(a.x, b.x), box_.min.x, nx_); x <= Cell(std::max(a.x, b.x), box_.min.x, nx_); ++x)
          cells_[static_cast<size_t>(y) * nx_ + x].push_back(static_cast<int>(i));
    }
  }
  template <class F>
  void ForNear(double x, double y, double reach, F f) const {
    for (int cy = Cell(y - reach, box_.min.y, ny_); cy <= Cell(y + reach, box_.min.y, ny_); ++cy)
      for (int cx = Cell(x - reach, box_.min.x, nx_); cx <= Cell(x + reach, box_.min.x, nx_); ++cx)
        for (int i : cells_[static_cast<size_t>(cy) * nx_ + cx]) f(segments_[static_cast<size_t>(i)]);
  }

private:
  int Cell(double v, double origin, int n) const {
    return std::clamp(static_cast<int>(std::floor((v - origin) / cell_)), 0, n - 1);
  }
  std::vector<std::pair<Point, Point>> segments_;
  Box3 box_;
  double cell_;
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<int>> cells_;
};

void checkPosts(CJob& job, const fs::path& dir) {
  for (const char* post : kPosts) {
    CAPTURE(std::string(post));
    CPostOutput out(Dimension(1, 0.01));
    REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/" + post)), toUtf8(out.GetError()));
    out.SetUnits(1);
    const fs::path path = dir / (std::string(post) + "." + out.GetFileExtension());
    REQUIRE(out.OpenFile(toWide(path.string())));
    REQUIRE(job.OutputSetup(0, &out, nullptr));
    REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
    const std::string text = rs274check::fileText(path);
    CHECK(text.find("Parallel Finish") != std::string::npos);
    CHECK(text.find("Waterline Finish") != std::string::npos);
    if (std::string(post).rfind("RS274", 0) != 0) continue;
    if (!rs274check::interpreterInstalled()) {
      MESSAGE("rs274 is not installed; interpreter check skipped");
      continue;
    }
    std::string report;
    CHECK_MESSAGE(rs274check::interpreterAccepts(dir, path, report), report);
  }
}

}  // namespace

TEST_CASE("finishing end to end: parallel and waterline finishing of public meshes") {
  for (const std::string file : {"sphere_on_plate.stl", "mount_rush.stl"}) {
    CAPTURE(file);
    auto doc = std::make_shared<CTolvaneDoc>();
    const auto model = loadModel(file);
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, kRetractHeight)));
    auto job = doc->GetJob();

    auto tool = makeBallMillMM(2, kBallDiameter, 12, kBallDiameter, 50, 2);
    tool->SetRpm(16000);
    auto parallel = std::make_shared<tvOpParallelFinish>();
    parallel->SetTool(tool);
    parallel->SetStepover(Dimension(1, kStepover));
    parallel->SetTolerance(Dimension(1, kTolerance));
    parallel->SetFeedrateMM(1200);
    parallel->SetPlungerateMM(300);
    auto waterline = std::make_shared<tvOpWaterline>();
    waterline->SetTool(tool);
    waterline->SetStepdown(Dimension(1, kStepdown));
    waterline->SetTolerance(Dimension(1, kTolerance));
    waterline->SetFeedrateMM(1200);
    waterline->SetPlungerateMM(300);
    REQUIRE(job->AddOperation(parallel));
    REQUIRE(job->AddOperation(waterline));
    job->SetTolerance(kTolerance);

    std::wstring message;
    REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                    toUtf8(message));
    auto setup = job->GetSetup(0);
    auto pf = std::dynamic_pointer_cast<tvOpParallelFinish>(setup->GetOperation(0));
    auto wl = std::dynamic_pointer_cast<tvOpWaterline>(setup->GetOperation(1));
    REQUIRE(pf);
    REQUIRE(wl);
    REQUIRE(feedSegments(pf->GetMoves()).size() > 1000);
    REQUIRE(feedSegments(wl->GetMoves()).size() > 100);

    TempDir dir("finish_" + file.substr(0, 5));
    checkPosts(*job, dir.path);

    // No gouge: every move against the tool dropped over the facets.
    const FacetGrid grid(facetsInFrame(*model, setup->GetFrame().GetTransform()), 0.5);
    const drop_cutter cutter = tool->MakeCutter(1, 0.0);
    const double floor = setup->GetMachiningBox().min.z - 10;
    const double parallelGouge = worstGouge(grid, cutter, pf->GetMoves(), 0.25, floor);
    const double waterlineGouge = worstGouge(grid, cutter, wl->GetMoves(), 0.25, floor);
    MESSAGE(file << ": deepest penetration, parallel " << parallelGouge << " mm, waterline " << waterlineGouge
                 << " mm (tolerance " << kTolerance << ")");
    CHECK(parallelGouge <= kGougeBound + 1e-12);
    CHECK(waterlineGouge <= kGougeBound + 1e-12);

    // Waterline contours lie on their levels, a stepdown apart.
    const Box3 box = setup->GetMachiningBox();
    for (const auto& [a, b] : feedSegments(wl->GetMoves())) {
      if (std::fabs(a.z - b.z) > 1e-6) continue;  // links
      // On a level, or on a link 1.5 stepdowns above one.
      const double k = 2 * (box.max.z - a.z) / kStepdown;
      CHECK(std::fabs(k - std::round(k)) < 2e-3);
    }

    // Scallops on level areas: the ball's surface between neighbouring passes
    // stays within the height the stepover promises.
    const double r = kBallDiameter / 2;
    const double promised = r - std::sqrt(r * r - kStepover * kStepover / 4);
    const SegmentGrid passes(feedSegments(pf->GetMoves()), grid.GetBox(), 0.5);
    Box3 inner = grid.GetBox();
    inner.InflateXY(-3 * r);
    int sampled = 0;
    double worst = 0;
    for (double y = inner.min.y; y <= inner.max.y; y += 0.37) {
      for (double x = inner.min.x; x <= inner.max.x; x += 0.41) {
        double z = 0;
        bool level = false;
        if (!grid.SurfaceAt(x, y, z, level) || !level) continue;
        // Only where the tool rests on this level surface all around.
        if (std::fabs(grid.DropHeight(cutter, x, y, floor) - z) > 1e-6) continue;
        if (z >= box.max.z - 1e-3) continue;
        double left = 1e9;
        passes.ForNear(x, y, r, [&](const std::pair<Point, Point>& seg) {
          const Point& a = seg.first;
          const Point& b = seg.second;
          const Point2d pa(a.x, a.y), pb(b.x, b.y), p(x, y);
          const Point2d d = pb - pa;
          const double len2 = d.x * d.x + d.y * d.y;
          double t = len2 > 0 ? ((p.x - pa.x) * d.x + (p.y - pa.y) * d.y) / len2 : 0;
          t = std::clamp(t, 0.0, 1.0);
          const double dist = std::hypot(pa.x + t * d.x - x, pa.y + t * d.y - y);
          // The ball's lowest point over (x, y) with its tip at that point of the move.
          if (dist < r) left = std::min(left, a.z + t * (b.z - a.z) + r - std::sqrt(r * r - dist * dist) - z);
        });
        if (left > 1e8) continue;  // no pass at this height here (a wall's foot)
        worst = std::max(worst, left);
        ++sampled;
      }
    }
    MESSAGE(file << ": " << sampled << " level samples, worst scallop " << worst << " (promised " << promised
                 << ")");
    if (file == "sphere_on_plate.stl") CHECK(sampled > 100);
    CHECK(worst <= promised + 1e-3);
  }
}
