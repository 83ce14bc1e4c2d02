#pragma once
// The STEP fuzz target's reading, shared with the test that opens every seed
// and kept input of the target in the program's own build.
//
// The meshing of a face is bounded by its budget of nodes (some hundred
// megabytes at most) and time, which is far more than a fuzzer can spend on
// each input: only parts of modest size are meshed (every number in the
// file within kLargest, kept in millimetres or inches), and a reading still
// under way after kSeconds is cancelled between faces. Inputs of odd length
// are meshed with a budget of kSmallBudget nodes a face (a quarter of them
// kMiddleBudget), so that small parts reach the coarser tries, a torus's try
// on its rows at the finest deflection the budget holds, the boundary alone
// and the leaving out of a face.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

namespace stepfuzz {

constexpr double kLargest = 100, kLargestWhole = 2100;
constexpr double kSeconds = 5;
constexpr int kSmallBudget = 200, kMiddleBudget = 600;

// Whether every number written in the text keeps within kLargest, and the
// lengths are not given in a unit larger than the inch (a metre-long part is
// meshed at the same 0.0025 mm as a small one).
inline bool modestSize(const std::string& text) {
  // Every metre named is a millimetre, and an inch is the largest unit
  // converted to.
  for (size_t at = text.find("METRE"); at != std::string::npos; at = text.find("METRE", at + 1))
    if (at < 9 || text.compare(at - 9, 9, ".MILLI.,.") != 0) return false;
  double scale = 1;
  for (size_t at = text.find("LENGTH_MEASURE_WITH_UNIT("); at != std::string::npos;
       at = text.find("LENGTH_MEASURE_WITH_UNIT(", at + 1)) {
    const double factor = std::strtod(text.c_str() + at + 25, nullptr);
    if (!(std::fabs(factor) <= 25.4)) return false;
    scale = std::max(scale, std::fabs(factor));
  }
  for (const char* word : {"FOOT", "YARD", "MILE", ".KILO.", ".MEGA.", ".GIGA.", ".TERA.", ".PETA.", ".EXA.",
                           ".HECTO.", ".DECA."})
    if (text.find(word) != std::string::npos) return false;
  const char* p = text.c_str();
  const char* end = p + text.size();
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (p < end) {
    if (*p == '#') {  // an entity's number
      for (++p; p < end && digit(*p);) ++p;
    } else if (*p == '\'') {  // a text
      for (++p; p < end && *p != '\'';) ++p;
      ++p;
    } else if (letter(*p)) {  // a name, with any digits it holds (ISO-10303-21)
      for (++p; p < end && (letter(*p) || digit(*p) || *p == '-');) ++p;
    } else if (digit(*p) || *p == '.') {
      char* after = nullptr;
      const double v = std::strtod(p, &after);
      if (after == p) {
        ++p;
        continue;
      }
      // Lengths are written with a decimal point; whole numbers are counts,
      // degrees and the protocol's year.
      const bool whole = std::find_if(p, static_cast<const char*>(after), [](char c) {
                           return c == '.' || c == 'E' || c == 'e';
                         }) == after;
      if (!(std::fabs(v) <= (whole ? kLargestWhole : kLargest / scale))) return false;
      p = after;
    } else {
      ++p;
    }
  }
  return true;
}

inline bool finite(const Pointf& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Reads the file at `path`, which holds `text`, on this thread as the fuzz
// target does: any input ends in a result without an exception or a crash;
// what is added is finite, comes from solids the report counts, and a failed
// or cancelled reading adds nothing. `check(condition, what)` is told each
// check. Inputs that are not of modest size are not read (false).
template <class Check>
bool readStepInput(const std::string& text, const std::string& path, Check&& check) {
  if (!modestSize(text)) return false;
  const size_t size = text.size();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
  const auto progress = [&](double fraction) {
    check(fraction >= 0 && fraction <= 1, "progress beyond 0..1");
    return std::chrono::steady_clock::now() < until;
  };
  CPolygonModel2 model;
  StepReadReport report;
  report.solids = -1;  // a cancelled reading leaves it as it was
  setStepFaceNodeBudget(size % 4 == 3 ? kMiddleBudget : size % 2 == 1 ? kSmallBudget : 0);
  const bool done = loadStepFile(path, model, false, progress, &report);
  if (!done) {
    check(model.GetObjectCount() == 0, "a cancelled reading added objects");
    return true;
  }
  check(report.solids >= 0 && report.looseShells >= 0 && report.looseFaces >= 0, "negative counts");
  if (report.outOfMemory) check(model.GetObjectCount() == 0, "a reading out of memory added objects");
  if (report.triangleLimit > 0) check(model.GetObjectCount() == 0, "a reading too large to mesh added objects");
  if (report.damaged) check(model.GetObjectCount() == 0, "a reading of a damaged file added objects");
  check(model.GetObjectCount() <= report.solids, "more objects than solids");
  check(std::isfinite(report.farthest) && report.farthest >= 0, "the model's reach is not a distance");
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const tvPolygonObject& object = *model.GetObject(i);
    for (const CFace2& f : object.GetTriangles())
      check(finite(f.p1) && finite(f.p2) && finite(f.p3) && finite(f.normal), "a non-finite triangle");
  }
  for (const StepReadReport::CoarseFace& face : report.coarseFaces) {
    check(face.solid >= 1 && face.solid <= report.solids && face.face >= 1, "a coarse face out of range");
    check(std::isfinite(face.deviation) && (face.deviation >= 0 || face.deviation == -1),
          "a coarse face's deviation is not a distance");
    check(std::isfinite(face.fileTolerance) && face.fileTolerance >= 0, "a coarse face's tolerance");
    check(!face.kind.empty() && !face.surface.empty(), "a coarse face without its kind");
  }
  // A face is named once: once among the coarse faces, or once among its
  // solid's open faces, never in both lists; a solid is told open once.
  std::set<std::pair<int, int>> named;
  for (const StepReadReport::CoarseFace& face : report.coarseFaces)
    check(named.insert({face.solid, face.face}).second, "a coarse face named twice");
  std::set<int> openSolids;
  for (const StepReadReport::OpenSolid& open : report.openSolids) {
    check(open.solid >= 1 && open.solid <= report.solids && open.openSides > 0, "an open solid out of range");
    check(openSolids.insert(open.solid).second, "a solid told open twice");
    for (size_t i = 0; i < open.faces.size(); ++i) {
      check(open.faces[i].face >= 1 && (i == 0 || open.faces[i - 1].face < open.faces[i].face) &&
                !open.faces[i].surface.empty(),
            "an open solid's face out of range");
      check(named.count({open.solid, open.faces[i].face}) == 0, "a face named both coarse and open");
    }
  }
  return true;
}

}  // namespace stepfuzz
