#pragma once
// A job's program as the machine would run it: the setup written through the
// RS274 millimetre post, read back by LinuxCNC's rs274, and every motion of
// the listing (straight moves, and arcs in short chords) checked against the
// part's facets with the exact swept-cutter clearance of CutterClearance.h.

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../camlib/tests/CutterClearance.h"
#include "Rs274Check.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PostOutput.h"
#include "tv/str.h"

namespace programcheck {

// The tool positions of the listing's motions in order (arcs in the XY plane
// as chords no more than 1e-4 off the arc), from the first motion's end on.
inline std::vector<clearance::V3> listingPath(const std::string& listing) {
  std::vector<clearance::V3> path;
  bool started = false;
  for (const std::string& line : separateIntoLines(listing)) {
    const bool straight = line.find("STRAIGHT_TRAVERSE(") != std::string::npos ||
                          line.find("STRAIGHT_FEED(") != std::string::npos;
    const bool arc = line.find("ARC_FEED(") != std::string::npos;
    if (!straight && !arc) continue;
    const std::vector<double> a = rs274check::callArguments(line);
    if (a.size() < 6) continue;
    if (straight || !started) {
      path.emplace_back(a[0], a[1], straight ? a[2] : a[5]);
      started = true;
      continue;
    }
    // ARC_FEED(x end, y end, x centre, y centre, turns, z end, ...).
    const clearance::V3 from = path.back();
    const double cx = a[2], cy = a[3];
    const int turns = static_cast<int>(a[4]);
    const double r0 = std::hypot(from.x - cx, from.y - cy), r1 = std::hypot(a[0] - cx, a[1] - cy);
    const double t0 = std::atan2(from.y - cy, from.x - cx);
    double t1 = std::atan2(a[1] - cy, a[0] - cx);
    const double twoPi = 2 * std::acos(-1.0);
    if (turns > 0) {
      while (t1 <= t0) t1 += twoPi;
      t1 += (turns - 1) * twoPi;
    } else {
      while (t1 >= t0) t1 -= twoPi;
      t1 -= (-turns - 1) * twoPi;
    }
    const double r = std::max(r0, r1);
    const double dt = r > 1e-4 ? 2 * std::acos(std::max(0.0, 1 - 1e-4 / r)) : twoPi;
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(t1 - t0) / std::max(dt, 1e-3))));
    for (int k = 1; k <= n; ++k) {
      const double f = static_cast<double>(k) / n;
      const double t = t0 + (t1 - t0) * f, rr = r0 + (r1 - r0) * f;
      path.emplace_back(cx + rr * std::cos(t), cy + rr * std::sin(t), from.z + (a[5] - from.z) * f);
    }
  }
  return path;
}

// The part's facets in the setup's frame, where the program's moves are.
inline std::vector<clearance::Facet> facetsInFrame(const CPolygonModel2& model, const RigidTransform& frame) {
  std::vector<clearance::Facet> facets;
  for (const auto& object : model.GetObjects())
    for (const CFace2& f : object->GetTriangles()) {
      clearance::Facet facet;
      for (int k = 0; k < 3; ++k) facet[static_cast<size_t>(k)] = clearance::V3(frame.ApplyInverse(Point(f[k])));
      facets.push_back(facet);
    }
  return facets;
}

// Writes the job's first setup with only `op` output, through the RS274
// millimetre post, and returns rs274's listing of it ("" with a failed check
// when the post or the interpreter refuses it).
inline std::string programListing(CJob& job, const CMachineOp& op, const std::filesystem::path& folder) {
  auto setup = job.GetSetup(0);
  std::vector<bool> flags;
  for (const auto& other : setup->GetOperations()) {
    flags.push_back(other->GetOutputFlag());
    other->SetOutputFlag(other.get() == &op);
  }
  std::filesystem::create_directories(folder);
  CPostOutput out(Dimension(1, 0.01));
  const std::string post = std::string(TV_POSTS_DIR) + "/RS274_mm.con";
  bool written = out.LoadFromFile(toWide(post));
  const std::filesystem::path path = folder / ("part." + out.GetFileExtension());
  written = written && out.OpenFile(toWide(path.string())) && job.OutputSetup(0, &out, nullptr) && out.Close();
  size_t i = 0;
  for (const auto& other : setup->GetOperations()) other->SetOutputFlag(flags[i++]);
  CHECK_MESSAGE(written, toUtf8(out.GetError()));
  if (!written) return "";
  std::string report, listing;
  const bool accepted = rs274check::interpreterAccepts(folder, path, report, &listing);
  CHECK_MESSAGE(accepted, report);
  return accepted ? listing : "";
}

struct Result {
  int moves = 0, faults = 0;
  double worst = 0;  // least clearance among the faults shown
  std::string examples;
};

// Every motion of the path with the tool against the facets: no facet nearer
// to the cutter than `allowance` (inside it by at most -allowance).
inline Result checkPath(clearance::Mesh& mesh, const CTool& tool, const std::vector<clearance::V3>& path,
                        double allowance) {
  const clearance::Cutter solid = clearance::cutterSolid(tool.MakeCutter(1, 0.0), 80.0);
  clearance::Checker checker(mesh, solid, allowance);
  for (size_t i = 1; i < path.size(); ++i) checker.Move(path[i - 1], path[i]);
  Result r;
  r.moves = checker.Moves();
  r.faults = checker.Faults();
  r.worst = checker.Faults() ? checker.Worst() : 0;
  std::ostringstream s;
  for (size_t k = 0; k < checker.Examples().size() && k < 4; ++k) {
    const clearance::Fault& f = checker.Examples()[k];
    s << " (" << f.from.x << ", " << f.from.y << ", " << f.from.z << ") -> (" << f.to.x << ", " << f.to.y << ", "
      << f.to.z << ") clearance " << f.clearance << ";";
  }
  r.examples = s.str();
  return r;
}

}  // namespace programcheck
