// Holding tabs at every kind of vertical position machined end to end:
// mount_rush.stl (an open terrain sheet) in a stock 10 mm larger in X and Y,
// four level tabs 6 mm wide and 3 mm high placed as the supports command
// places them, at the top, the middle and the bottom of the geometry and at
// a typed height; a cutout, a roughing and a finishing with a 6 mm end mill,
// each written through the millimetre RS274 post and read back through
// LinuxCNC's interpreter. The tool never reaches into a tab's solid by more
// than the tolerance, and the stock above each tab is cut away.
#include <doctest/doctest.h>

#include "TestScratch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "Rs274Check.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOp2D.h"
#include "camlib/tvOpFinish.h"
#include "camlib/tvOpRough.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonSupport.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTabWidth = 6, kTabHeight = 3;
constexpr double kToolRadius = 3;  // the 6 mm end mill, tool 1 of the interpreter's table

// A tab in the program's frame: its axis from the stock side to the part, the
// height of its top.
struct Tab {
  Point start, end;
  double top;
};

// The tool-tip positions of the interpreter's feed moves, sampled at most
// `step` apart (arcs in the XY plane); `entries` counts the feed moves that go
// from the stock's top (or above) into the stock.
std::vector<Point> feedSamples(const std::string& listing, double step, double top, int& entries) {
  std::vector<Point> samples;
  Point at;
  for (const std::string& line : separateIntoLines(listing)) {
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const bool traverse = line.find("STRAIGHT_TRAVERSE(") != std::string::npos;
    const bool feed = line.find("STRAIGHT_FEED(") != std::string::npos;
    const bool arc = line.find("ARC_FEED(") != std::string::npos;
    if (!traverse && !feed && !arc) continue;
    std::vector<double> v;
    std::string args = line.substr(open + 1, close - open - 1);
    std::replace(args.begin(), args.end(), ',', ' ');
    std::istringstream in(args);
    for (double d; in >> d;) v.push_back(d);
    if (traverse || feed) {
      REQUIRE(v.size() >= 3);
      const Point to(v[0], v[1], v[2]);
      if (feed && at.z >= top - 1e-6 && to.z < top - 1e-6) ++entries;
      const int n = std::max(1, static_cast<int>(std::ceil(at.Distance(to) / step)));
      for (int i = 1; feed && i <= n; ++i) samples.push_back(at + (to - at) * (static_cast<double>(i) / n));
      at = to;
    } else {
      // end x, end y, centre x, centre y, turn (-1 clockwise), end z.
      REQUIRE(v.size() >= 6);
      const Point to(v[0], v[1], v[5]);
      if (at.z >= top - 1e-6 && to.z < top - 1e-6) ++entries;
      const double cx = v[2], cy = v[3], r = std::hypot(at.x - cx, at.y - cy);
      const double a0 = std::atan2(at.y - cy, at.x - cx);
      double sweep = std::atan2(to.y - cy, to.x - cx) - a0;
      const double turn = v[4] < 0 ? -1 : 1;
      while (sweep * turn <= 0) sweep += turn * 2 * 3.141592653589793;
      const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) * r / step)));
      for (int i = 1; i <= n; ++i) {
        const double f = static_cast<double>(i) / n, a = a0 + sweep * f;
        samples.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a), at.z + (to.z - at.z) * f);
      }
      at = to;
    }
  }
  return samples;
}

// The height a flat end mill of radius r, its axis at p, must keep over the
// tab: the top of the tab's solid (the 40-sided ring the support is built
// with) at the point of its width nearest to the tool's axis; lower than any
// height when the tool stands beyond the tab's width or its ends.
double heightOverTab(const Point& p, double r, const Tab& tab) {
  Point axis = tab.end - tab.start;
  axis.z = 0;
  const double length = axis.Length();
  axis = axis / length;
  const Point d(p.x - tab.start.x, p.y - tab.start.y, 0);
  const double along = d.Dot(axis);
  const double nearest = std::max(0.0, std::fabs(d.x * axis.y - d.y * axis.x) - r);
  if (along < 0 || along > length || nearest >= kTabWidth / 2) return -1e9;
  const double middle = tab.top - kTabHeight / 2;
  for (int i = 0; i < 10; ++i) {
    const double a0 = i * 2 * 3.141592653589793 / 40, a1 = (i + 1) * 2 * 3.141592653589793 / 40;
    const double v0 = std::cos(a0) * kTabWidth / 2, v1 = std::cos(a1) * kTabWidth / 2;
    if (nearest < v1) continue;
    const double f = (v0 - nearest) / (v0 - v1);
    return middle + (std::sin(a0) + (std::sin(a1) - std::sin(a0)) * f) * kTabHeight / 2;
  }
  return tab.top;
}

}  // namespace

TEST_CASE("holding tabs at the top, middle, bottom and a typed height: no toolpath enters one, the stock above each is cut") {
  std::vector<CFace2> faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(buildPolygonObject(0, faces));
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
  auto job = doc->GetJob();
  const Box3 part = model->GetBoundingBox(true);
  job->SetStock(makeRectStock(part.GetMin() - Point(10, 10, 0), part.GetMax() + Point(10, 10, 0)));
  const Box3 stock = job->GetStock()->GetBounds();
  const double tolerance = job->GetTolerance();

  // Four tabs from near the stock's sides: at the top of the geometry
  // toward its highest point (where the part reaches that height), at its
  // middle, at its bottom and at a typed height toward the part's middle. The
  // top and bottom keep the dimensions dialog's clearance from the faces.
  const double clearance = 1e-8 * 25.4;
  const double topZ = part.GetMax().z - kTabHeight / 2 - clearance;
  const double bottomZ = part.GetMin().z + kTabHeight / 2 + clearance;
  const Point middle = (part.GetMin() + part.GetMax()) / 2;
  Point peak = part.GetMin();
  for (const CFace2& f : faces)
    for (const Point& v : {Point(f.p1), Point(f.p2), Point(f.p3)})
      if (v.z > peak.z) peak = v;
  struct Placed {
    const char* name;
    Point from, toward;
    double z;
  };
  const Placed placed[] = {
      {"top", Point(stock.GetMin().x + 2, peak.y, 0), peak, topZ},
      {"middle", Point(stock.GetMax().x - 2, middle.y, 0), middle, (part.GetMin().z + part.GetMax().z) / 2},
      {"bottom", Point(middle.x, stock.GetMin().y + 2, 0), middle, bottomZ},
      {"typed", Point(middle.x, stock.GetMax().y - 2, 0), middle, part.GetMin().z + 10},
  };
  for (const Placed& p : placed) {
    CAPTURE(std::string(p.name));
    Point s, e;
    REQUIRE(levelSupportEnds(*model, p.from, p.toward, p.z, kTabWidth / 2, s, e));
    PolygonSupport support;
    support.SetEnds(s, e);
    support.SetSize(kTabWidth, kTabHeight);
    REQUIRE(model->AddSupport(support, stock));
  }

  auto endMill = makeEndMillMM(1, 2 * kToolRadius, 30.0, 2 * kToolRadius, 60.0, 2);
  endMill->SetRpm(16000);
  auto cutout = std::make_shared<tvOp2D>();
  cutout->SetTool(endMill);
  cutout->SetStepdown(Dimension(1, 2.0));
  cutout->SetRampAngle(3.0);
  cutout->SetRampEntry(true);
  auto rough = std::make_shared<tvOpRough>();
  rough->SetTool(endMill);
  rough->SetStepdown(Dimension(1, 2.0));
  rough->SetStepover(Dimension(1, 2.4));
  rough->SetStockToLeave(Dimension(1, 0));
  auto finish = std::make_shared<tvOpFinish>();
  finish->SetTool(endMill);
  finish->SetStepover(Dimension(1, 1.0));
  finish->SetStepdown(Dimension(1, 1.0));
  const std::vector<CMachineOp3D*> ops = {cutout.get(), rough.get(), finish.get()};
  for (CMachineOp3D* op : ops) {
    op->SetTolerance(Dimension::FromMM(tolerance));
    op->SetFeedrate(Dimension(1, 1000));
    op->SetPlungerate(Dimension(1, 300));
  }
  REQUIRE(job->AddOperation(cutout));
  REQUIRE(job->AddOperation(rough));
  REQUIRE(job->AddOperation(finish));
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));

  const RigidTransform frame = job->GetSetup(0)->GetFrame().GetTransform();
  const double top = job->GetStock()->GetBoundsInFrame(frame).GetMax().z;
  std::vector<Tab> tabs;
  for (int i = 0; i < model->GetSupportCount(); ++i) {
    const PolygonSupport& s = model->GetSupport(i);
    const Point a = frame.ApplyInverse(s.GetStart()), b = frame.ApplyInverse(s.GetEnd());
    tabs.push_back({a, b, a.z + kTabHeight / 2});
  }

  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed; the tab check needs its moves and is skipped");
    return;
  }
  TempDir dir("tab_levels_road");
  struct Checked {
    const char* name;
    CMachineOp3D* op;
    double above;  // how far above a tab's top the lowest cut over it may stay
  };
  const Checked checked[] = {{"cutout", cutout.get(), tolerance},
                             {"roughing", rough.get(), rough->GetStepdown().ToMM() + tolerance},
                             {"finishing", finish.get(), tolerance},
                             {"cutout without ramps", cutout.get(), tolerance}};
  for (const Checked& c : checked) {
    CAPTURE(std::string(c.name));
    if (std::string(c.name) == "cutout without ramps") {
      cutout->SetRampEntry(false);
      REQUIRE_MESSAGE(calculateSetup(job->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                      toUtf8(message));
      REQUIRE_FALSE(cutout->IsDirty());
    }
    for (CMachineOp3D* op : ops) op->SetOutputFlag(op == c.op);
    CPostOutput out(Dimension(1, 0.01));
    REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/RS274_mm.con")), toUtf8(out.GetError()));
    out.SetUnits(1);
    const fs::path path = dir.path / (std::string(c.name) + "." + out.GetFileExtension());
    REQUIRE(out.OpenFile(toWide(path.string())));
    REQUIRE(job->OutputSetup(0, &out, nullptr));
    REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
    std::string report, listing;
    REQUIRE_MESSAGE(rs274check::interpreterAccepts(dir.path, path, report, &listing), report);
    int entries = 0;
    const std::vector<Point> samples = feedSamples(listing, 0.1, top, entries);
    REQUIRE(samples.size() > 100);
    // The cutout: one silhouette, entered once and cut down pass after pass;
    // no sections split at the tabs, no short passes beside it.
    if (c.op == cutout.get()) MESSAGE(std::string(c.name) << ": " << entries << " entries into the stock");
    for (size_t t = 0; t < tabs.size(); ++t) {
      CAPTURE(t);
      int into = 0, over = 0;
      double deepest = 0, lowest = 1e9;
      for (const Point& p : samples) {
        // Within the tolerance of the solid, measured any way.
        const double h = heightOverTab(p, kToolRadius - tolerance, tabs[t]);
        if (p.z < h - tolerance) {
          ++into;
          deepest = std::max(deepest, h - p.z);
        }
        if (heightOverTab(p, kToolRadius, tabs[t]) < tabs[t].top - 1e-9) continue;  // the tool does not cover the crest
        ++over;
        lowest = std::min(lowest, p.z);
      }
      CHECK_MESSAGE(into == 0, into << " samples into the tab, the deepest " << deepest << " mm below its top");
      CHECK_MESSAGE(over > 0, "no cut over the tab");
      CHECK_MESSAGE(lowest <= tabs[t].top + c.above, "the lowest cut over the tab stays " << lowest - tabs[t].top
                                                                                          << " mm above its top");
    }
  }
}
