#include "camlib/ProgramToolNumbers.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "camlib/Tool.h"

namespace {

constexpr double kLengthTolerance = 0.0127;  // mm: 0.0005 in
constexpr double kAngleTolerance = 0.0005;   // degrees

}  // namespace

std::vector<CutterDifference> cutterDifferences(const CTool& a, const CTool& b) {
  std::vector<CutterDifference> found;
  const auto length = [&](CutterDifference::What what, double x, double y) {
    if (std::fabs(x - y) > kLengthTolerance) found.push_back({what, x, y});
  };
  length(CutterDifference::kDiameter, a.GetDiameterMM(), b.GetDiameterMM());
  length(CutterDifference::kCorner, a.GetCornerRadiusMM(), b.GetCornerRadiusMM());
  length(CutterDifference::kFluteLength, a.GetFluteLengthMM(), b.GetFluteLengthMM());
  length(CutterDifference::kOverallLength, a.GetOverallLengthMM(), b.GetOverallLengthMM());
  length(CutterDifference::kShank, a.GetShaftDiameterMM(), b.GetShaftDiameterMM());
  if (std::fabs(a.GetTaperAngle() - b.GetTaperAngle()) > kAngleTolerance)
    found.push_back({CutterDifference::kAngle, a.GetTaperAngle(), b.GetTaperAngle()});
  if (a.GetNumFlutes() != b.GetNumFlutes())
    found.push_back({CutterDifference::kFlutes, double(a.GetNumFlutes()), double(b.GetNumFlutes())});
  return found;
}

bool sameCutter(const CTool& a, const CTool& b) { return cutterDifferences(a, b).empty(); }

std::vector<int> programToolNumbers(const std::vector<std::shared_ptr<CTool>>& tools) {
  // Numbers the tools own are kept for them: a number given to a clashing
  // tool is never one a later tool comes with.
  std::set<int> taken;
  for (const auto& tool : tools)
    if (tool) taken.insert(tool->GetToolNumber());
  struct Loaded {
    const CTool* tool;
    int own;     // the number the tool came with
    int loaded;  // the number the program loads it under
  };
  std::vector<Loaded> loaded;
  std::vector<int> numbers;
  numbers.reserve(tools.size());
  for (const auto& tool : tools) {
    if (!tool) {
      numbers.push_back(0);
      continue;
    }
    const int own = tool->GetToolNumber();
    int number = own;
    bool clash = false;
    const Loaded* again = nullptr;
    for (const Loaded& l : loaded) {
      if (l.own != own || !sameCutter(*l.tool, *tool)) {
        if (l.loaded == own) clash = true;
        continue;
      }
      again = &l;
      break;
    }
    if (again) {
      number = again->loaded;
    } else if (clash) {
      number = own + 1;
      while (taken.count(number) > 0) ++number;
      taken.insert(number);
    }
    loaded.push_back({tool.get(), own, number});
    numbers.push_back(number);
  }
  return numbers;
}
