#pragma once
// Fixture shared by the end-to-end holding-tab tests: mount_rush.stl in a
// stock 10 mm larger in X and Y, level tabs 6 mm wide and 3 mm high placed as
// the supports command places them, the programs written through the
// millimetre RS274 post and read back through LinuxCNC's interpreter, and the
// checks that the tool keeps out of each tab's solid and cuts the stock above.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../camlib/tests/BinaryStlFixture.h"
#include "Rs274Check.h"
#include "TestScratch.h"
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

namespace tabroad {

constexpr double kTabWidth = 6, kTabHeight = 3;
constexpr double kToolRadius = 3;  // the 6 mm end mill, tool 1 of the interpreter's table

// The terrain, its document and job, the stock 10 mm larger than the part in
// X and Y, and the job's tolerance.
struct Road {
  std::vector<CFace2> faces;
  std::shared_ptr<CPolygonModel2> model;
  std::shared_ptr<CTolvaneDoc> doc;
  std::shared_ptr<CJob> job;
  Box3 part, stock;
  double tolerance = 0;
};

inline Road loadRoad() {
  Road road;
  road.faces = teststl::readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  road.model = std::make_shared<CPolygonModel2>();
  road.model->AddObject(buildPolygonObject(0, road.faces));
  road.doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(road.doc, road.model);
  REQUIRE(resetJobForGeometry(road.doc, Dimension(1, 5.0)));
  road.job = road.doc->GetJob();
  road.part = road.model->GetBoundingBox(true);
  road.job->SetStock(
      makeRectStock(road.part.GetMin() - Point(10, 10, 0), road.part.GetMax() + Point(10, 10, 0)));
  road.stock = road.job->GetStock()->GetBounds();
  road.tolerance = road.job->GetTolerance();
  return road;
}

// A level tab from `from` toward `toward` at height z, as the supports
// command places it.
inline void addLevelTab(Road& road, const Point& from, const Point& toward, double z) {
  Point s, e;
  REQUIRE(levelSupportEnds(*road.model, from, toward, z, kTabWidth / 2, s, e));
  PolygonSupport support;
  support.SetEnds(s, e);
  support.SetSize(kTabWidth, kTabHeight);
  REQUIRE(road.model->AddSupport(support, road.stock));
}

// Four tabs from near the stock's sides toward the part's middle, level at
// its mid-height.
inline void addMidHeightTabs(Road& road) {
  const double z = (road.part.GetMin().z + road.part.GetMax().z) / 2;
  const Point middle = (road.part.GetMin() + road.part.GetMax()) / 2;
  const Box3& stock = road.stock;
  const Point from[] = {Point(stock.GetMin().x + 2, middle.y, 0), Point(stock.GetMax().x - 2, middle.y, 0),
                        Point(middle.x, stock.GetMin().y + 2, 0), Point(middle.x, stock.GetMax().y - 2, 0)};
  for (const Point& f : from) addLevelTab(road, f, middle, z);
}

// A cutout, a roughing and a finishing with the 6 mm end mill at 2 mm a pass,
// added to the job and calculated.
struct Ops {
  std::shared_ptr<tvOp2D> cutout;
  std::shared_ptr<tvOpRough> rough;
  std::shared_ptr<tvOpFinish> finish;
  std::vector<CMachineOp3D*> all;
};

inline void calculate(const Road& road) {
  std::wstring message;
  REQUIRE_MESSAGE(calculateSetup(road.job->GetSetup(0), road.doc->GetGeometry(), std::make_shared<QuietBar>(), message),
                  toUtf8(message));
}

inline Ops addRoadOperations(const Road& road) {
  auto endMill = makeEndMillMM(1, 2 * kToolRadius, 30.0, 2 * kToolRadius, 60.0, 2);
  endMill->SetRpm(16000);
  Ops ops;
  ops.cutout = std::make_shared<tvOp2D>();
  ops.cutout->SetTool(endMill);
  ops.cutout->SetStepdown(Dimension(1, 2.0));
  ops.cutout->SetRampAngle(3.0);
  ops.cutout->SetRampEntry(true);
  ops.rough = std::make_shared<tvOpRough>();
  ops.rough->SetTool(endMill);
  ops.rough->SetStepdown(Dimension(1, 2.0));
  ops.rough->SetStepover(Dimension(1, 2.4));
  ops.rough->SetStockToLeave(Dimension(1, 0));
  ops.finish = std::make_shared<tvOpFinish>();
  ops.finish->SetTool(endMill);
  ops.finish->SetStepover(Dimension(1, 1.0));
  ops.finish->SetStepdown(Dimension(1, 1.0));
  ops.all = {ops.cutout.get(), ops.rough.get(), ops.finish.get()};
  for (CMachineOp3D* op : ops.all) {
    op->SetTolerance(Dimension::FromMM(road.tolerance));
    op->SetFeedrate(Dimension(1, 1000));
    op->SetPlungerate(Dimension(1, 300));
  }
  REQUIRE(road.job->AddOperation(ops.cutout));
  REQUIRE(road.job->AddOperation(ops.rough));
  REQUIRE(road.job->AddOperation(ops.finish));
  calculate(road);
  return ops;
}

// The job's first setup written through the millimetre RS274 post to
// dir/<name>.<extension> and read back through the interpreter: its listing.
inline std::string runProgram(const Road& road, const std::filesystem::path& dir, const std::string& name) {
  CPostOutput out(Dimension(1, 0.01));
  REQUIRE_MESSAGE(out.LoadFromFile(toWide(std::string(TV_POSTS_DIR) + "/RS274_mm.con")), toUtf8(out.GetError()));
  out.SetUnits(1);
  const std::filesystem::path path = dir / (name + "." + out.GetFileExtension());
  REQUIRE(out.OpenFile(toWide(path.string())));
  REQUIRE(road.job->OutputSetup(0, &out, nullptr));
  REQUIRE_MESSAGE(out.Close(), toUtf8(out.GetError()));
  std::string report, listing;
  REQUIRE_MESSAGE(rs274check::interpreterAccepts(dir, path, report, &listing), report);
  return listing;
}

// A tab in the program's frame: its axis from the stock side to the part, the
// height of its top.
struct Tab {
  Point start, end;
  double top;
};

// The model's tabs in the program's frame.
inline std::vector<Tab> tabsInFrame(const CPolygonModel2& model, const RigidTransform& frame) {
  std::vector<Tab> tabs;
  for (int i = 0; i < model.GetSupportCount(); ++i) {
    const PolygonSupport& s = model.GetSupport(i);
    const Point a = frame.ApplyInverse(s.GetStart()), b = frame.ApplyInverse(s.GetEnd());
    tabs.push_back({a, b, a.z + kTabHeight / 2});
  }
  return tabs;
}

// The tool-tip positions of the interpreter's feed moves, sampled at most
// `step` apart (arcs in the XY plane); `entries` counts the feed moves that go
// from the stock's top (or above) into the stock.
inline std::vector<Point> feedSamples(const std::string& listing, double step, double top, int& entries) {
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
inline double heightOverTab(const Point& p, double r, const Tab& tab) {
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

// For each tab: no sample reaches into its solid by more than the tolerance,
// the tool passes over its crest, and the lowest cut over it stays within
// `above` of its top.
inline void checkTabs(const std::vector<Point>& samples, const std::vector<Tab>& tabs, double tolerance, double above) {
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
    CHECK_MESSAGE(lowest <= tabs[t].top + above, "the lowest cut over the tab stays " << lowest - tabs[t].top
                                                                                     << " mm above its top");
  }
}

// One program checked around the tabs: which operation is output, and how
// far above a tab's top the lowest cut over it may stay.
struct Checked {
  const char* name;
  CMachineOp3D* op;
  double above;
};

// The cutout, the roughing, the finishing and the cutout recalculated without
// ramps, each output alone.
inline std::vector<Checked> roadPrograms(const Ops& ops, double tolerance) {
  return {{"cutout", ops.cutout.get(), tolerance},
          {"roughing", ops.rough.get(), ops.rough->GetStepdown().ToMM() + tolerance},
          {"finishing", ops.finish.get(), tolerance},
          {"cutout without ramps", ops.cutout.get(), tolerance}};
}

// Makes `c` the program the job outputs, recalculating the cutout without
// ramps when `c` asks for that; the interpreter's listing of it.
inline std::string runChecked(const Road& road, const Ops& ops, const Checked& c, const std::filesystem::path& dir) {
  if (std::string(c.name) == "cutout without ramps") {
    ops.cutout->SetRampEntry(false);
    calculate(road);
    REQUIRE_FALSE(ops.cutout->IsDirty());
  }
  for (CMachineOp3D* op : ops.all) op->SetOutputFlag(op == c.op);
  return runProgram(road, dir, c.name);
}

// Adds and calculates the road's operations and, where the interpreter is
// installed, reads back each program of roadPrograms from a scratch folder
// named `scratch`: `cutoutEntries` gets the stock entries of each cutout
// program, then each tab is checked against the program's feed moves.
inline void machineRoad(const Road& road, const std::string& scratch,
                        const std::function<void(const char* name, int entries)>& cutoutEntries) {
  const Ops ops = addRoadOperations(road);

  const RigidTransform frame = road.job->GetSetup(0)->GetFrame().GetTransform();
  const double top = road.job->GetStock()->GetBoundsInFrame(frame).GetMax().z;
  const std::vector<Tab> tabs = tabsInFrame(*road.model, frame);

  if (!rs274check::interpreterInstalled()) {
    MESSAGE("/usr/bin/rs274 is not installed; the tab check needs its moves and is skipped");
    return;
  }
  TempDir dir(scratch);
  for (const Checked& c : roadPrograms(ops, road.tolerance)) {
    CAPTURE(std::string(c.name));
    const std::string listing = runChecked(road, ops, c, dir.path);
    int entries = 0;
    const std::vector<Point> samples = feedSamples(listing, 0.1, top, entries);
    REQUIRE(samples.size() > 100);
    if (c.op == ops.cutout.get()) cutoutEntries(c.name, entries);
    checkTabs(samples, tabs, road.tolerance, c.above);
  }
}

}  // namespace tabroad
