#include "camlib/ProgramToolNumbers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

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

namespace {

ListedToolsSource& listedSource() {
  static ListedToolsSource source;
  return source;
}

// The number above `own` that nothing holds.
int freeNumberAbove(int own, const std::set<int>& held) {
  int number = std::max(own, 0) + 1;
  while (held.count(number) > 0) ++number;
  return number;
}

}  // namespace

void setListedToolsSource(ListedToolsSource source) { listedSource() = std::move(source); }

std::vector<std::shared_ptr<CTool>> listedTools() {
  return listedSource() ? listedSource()() : std::vector<std::shared_ptr<CTool>>();
}

std::vector<int> programToolNumbers(const std::vector<std::shared_ptr<CTool>>& tools,
                                    const std::vector<std::shared_ptr<CTool>>& listed) {
  // The list's numbers belong to the list's cutters; a cutter the list does
  // not hold keeps the number it comes with while that is free, first come
  // first served.
  std::set<int> listNumbers;
  for (const auto& tool : listed)
    if (tool) listNumbers.insert(tool->GetToolNumber());
  struct Given {
    const CTool* tool;
    int number;
  };
  std::vector<Given> given;
  std::set<int> givenNumbers;
  std::vector<int> numbers;
  numbers.reserve(tools.size());
  for (const auto& tool : tools) {
    if (!tool) {
      numbers.push_back(0);
      continue;
    }
    const int own = tool->GetToolNumber();
    int number = -1;
    for (const Given& g : given)
      if (sameCutter(*g.tool, *tool)) {
        number = g.number;
        break;
      }
    if (number < 0) {
      // The list's entries for this cutter, the one that is this very tool
      // first, then one under the tool's own number, then the rest in list
      // order; the first whose number no other cutter took.
      const auto rank = [&](const CTool& entry) {
        if (!tool->GetUuid().empty() && entry.GetUuid() == tool->GetUuid()) return 0;
        return entry.GetToolNumber() == own ? 1 : 2;
      };
      std::vector<const CTool*> entries;
      for (const auto& entry : listed)
        if (entry && sameCutter(*entry, *tool)) entries.push_back(entry.get());
      std::stable_sort(entries.begin(), entries.end(),
                       [&](const CTool* a, const CTool* b) { return rank(*a) < rank(*b); });
      for (const CTool* entry : entries)
        if (givenNumbers.count(entry->GetToolNumber()) == 0) {
          number = entry->GetToolNumber();
          break;
        }
      if (number < 0 && entries.empty() && listNumbers.count(own) == 0 && givenNumbers.count(own) == 0)
        number = own;
      if (number < 0) {
        // Held: the list's numbers, those given, and those other cutters of
        // the job come with. A number a copy of this cutter comes with is
        // taken first, so the copies agree; else the next free one.
        std::set<int> taken = listNumbers;
        taken.insert(givenNumbers.begin(), givenNumbers.end());
        std::vector<int> copies;
        for (const auto& other : tools) {
          if (!other) continue;
          if (sameCutter(*other, *tool))
            copies.push_back(other->GetToolNumber());
          else
            taken.insert(other->GetToolNumber());
        }
        for (int candidate : copies)
          if (taken.count(candidate) == 0) {
            number = candidate;
            break;
          }
        if (number < 0) number = freeNumberAbove(own, taken);
      }
      given.push_back({tool.get(), number});
      givenNumbers.insert(number);
    }
    numbers.push_back(number);
  }
  return numbers;
}
