// The cutout's descents over holding tabs, read back through LinuxCNC's
// interpreter: mount_rush.stl with four level tabs, cut out at 2 mm a pass.
// Every feed move that comes down more steeply than 45 degrees runs at the
// plunge rate or slower; every move down into stock that the tool has not
// cut yet is a ramp no steeper than the ramp angle (ramping on) or runs at
// the plunge rate, and with ramping on only the few narrow slots between
// lifts of the outline, where there is no room to ramp, are plunged. The
// time and the number of moves of each cutout are reported.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../camlib/tests/CutDepths.h"
#include "HoldingTabRoad.h"
#include "tolvane/CalcTimeOutput.h"

namespace {

constexpr double kFeed = 1960, kPlunge = 980, kRampRate = 980;

// One motion of the interpreter's listing, with the feed in force.
struct Motion {
  Point from, to;
  bool feed = false;
  double rate = 0;
};

std::vector<Motion> motions(const std::string& listing) {
  std::vector<Motion> out;
  Point at;
  double rate = 0;
  for (const std::string& line : separateIntoLines(listing)) {
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string args = line.substr(open + 1, close - open - 1);
    std::replace(args.begin(), args.end(), ',', ' ');
    std::istringstream in(args);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    if (line.find("SET_FEED_RATE(") != std::string::npos && !v.empty()) rate = v[0];
    const bool traverse = line.find("STRAIGHT_TRAVERSE(") != std::string::npos;
    const bool feed = line.find("STRAIGHT_FEED(") != std::string::npos;
    const bool arc = line.find("ARC_FEED(") != std::string::npos;
    if (!traverse && !feed && !arc) continue;
    REQUIRE(v.size() >= 6);
    const Point to = arc ? Point(v[0], v[1], v[5]) : Point(v[0], v[1], v[2]);
    out.push_back({at, to, !traverse, rate});
    at = to;
  }
  return out;
}

}  // namespace

TEST_CASE("cutout over holding tabs: every descent into stock follows the entry rules") {
  tabroad::Road road = tabroad::loadRoad();
  const std::shared_ptr<CJob>& job = road.job;
  const double tolerance = road.tolerance;

  // Four level tabs, 6 mm wide and 3 mm high, at the part's mid-height.
  tabroad::addMidHeightTabs(road);
  REQUIRE(road.model->GetSupportCount() == 4);

  auto cutout = std::make_shared<tvOp2D>();
  REQUIRE(job->AddOperation(cutout));
  const RigidTransform frame = job->GetSetup(0)->GetFrame().GetTransform();
  const double top = job->GetStock()->GetBoundsInFrame(frame).GetMax().z;

  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    bool ramp;
    double angle;
  };
  const Case cases[] = {
      {"6 mm end mill, ramps at 3 degrees", makeEndMillMM(1, 6.0, 30.0, 6.0, 60.0, 2), true, 3.0},
      {"6 mm end mill, plunges", makeEndMillMM(1, 6.0, 30.0, 6.0, 60.0, 2), false, 3.0},
      {"6 mm ball mill, ramps at 10 degrees", makeBallMillMM(1, 6.0, 30.0, 6.0, 60.0, 2), true, 10.0},
  };
  const bool interpreter = rs274check::interpreterInstalled();
  if (!interpreter) MESSAGE("/usr/bin/rs274 is not installed; the programs are not read back");
  TempDir dir("cutout_descents");
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    c.tool->SetRpm(16000);
    cutout->SetTool(c.tool);
    cutout->SetTolerance(Dimension::FromMM(tolerance));
    cutout->SetStepdown(Dimension(1, 2.0));
    cutout->SetRampAngle(c.angle);
    cutout->SetRampEntry(c.ramp);
    cutout->SetFeedrate(Dimension(1, kFeed));
    cutout->SetPlungerate(Dimension(1, kPlunge));
    cutout->SetRampRate(Dimension(1, kRampRate));
    cutout->SetDirty();
    tabroad::calculate(road);
    REQUIRE_FALSE(cutout->GetMoves().empty());

    CCalcTimeOutput time;
    REQUIRE(job->OutputSetup(0, &time, nullptr));
    MESSAGE(c.name << ": " << time.GetMachiningTime() << " min, " << cutout->GetMoves().size()
                   << " moves in the list, feed length " << time.GetFeedDistance() << " mm");
    if (!interpreter) continue;

    const std::string listing = tabroad::runProgram(road, dir.path, "cutout");
    const std::vector<Motion> program = motions(listing);
    REQUIRE(program.size() > 100);

    // Steep descents, and descents into stock not cut yet: the tool's tip
    // below the lowest height it has reached nearby and below the stock's top,
    // by a move that goes down by more than the tolerance (a pass that wavers
    // within the tolerance along its floor is cutting, not entering).
    // With ramps, a descent into stock is a ramp, or, where the outline gives
    // no room to ramp (a slot no wider than a few tenths of a millimetre
    // between two lifts of the outline), a plunge at the plunge rate.
    const double rampSlope = std::tan(c.angle * 3.141592653589793 / 180);
    CutDepths cut(0.2);
    int steepFast = 0, intoStock = 0, plunges = 0, feedMoves = 0;
    double worstSteep = 0, worstInto = 0;
    for (const Motion& m : program) {
      if (!m.feed) continue;
      ++feedMoves;
      const double drop = m.from.z - m.to.z, run = m.from.DistanceXY(m.to);
      if (drop > run + 1e-6 && m.rate > kPlunge + 1e-6) {
        ++steepFast;
        worstSteep = std::max(worstSteep, std::atan2(drop, run) * 180 / 3.141592653589793);
      }
      const int n = std::max(1, static_cast<int>(std::ceil(m.from.Distance(m.to) / 0.05)));
      for (int i = 1; i <= n; ++i) {
        const Point p = m.from + (m.to - m.from) * (static_cast<double>(i) / n);
        const double cutTo = std::min(top, cut.Near(p, top));
        if (!(drop > tolerance && p.z < cutTo - 2 * tolerance)) continue;
        // (The program gives each coordinate to 0.001 mm.)
        if (c.ramp && drop <= rampSlope * run * 1.02 + 2e-3) break;
        if (m.rate <= kPlunge + 1e-6) {
          ++plunges;
        } else {
          ++intoStock;
          worstInto = std::max(worstInto, cutTo - p.z);
        }
        break;
      }
      for (int i = 0; i <= n; ++i) cut.Visit(m.from + (m.to - m.from) * (static_cast<double>(i) / n));
    }
    MESSAGE(c.name << ": " << program.size() << " motions in the program, " << feedMoves << " feed moves, "
                   << plunges << " plunges into stock");
    CHECK_MESSAGE(steepFast == 0,
                  steepFast << " feed moves steeper than 45 degrees above the plunge rate, up to " << worstSteep);
    CHECK_MESSAGE(intoStock == 0, intoStock << " moves down into uncut stock above the plunge rate, up to "
                                            << worstInto << " mm deep");
    if (c.ramp) CHECK(plunges <= 8);
  }
}
