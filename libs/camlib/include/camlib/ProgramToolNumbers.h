#pragma once
// The tool numbers a job's programs load their tools under: one numbering,
// the one the user sees in the tool list. A cutter the tool list holds goes
// out under the list's number for it; a cutter the list does not hold keeps
// its own number unless the list or an earlier cutter of the job holds that
// number, and then takes a number another copy of it comes with, or else
// the lowest number above its own that no cutter of the list or the job
// holds. The same cutter always goes out under the same
// number, whatever number each operation's copy of it carries, and one
// number never names two cutters. However an operation came by its tool (its
// built-in one, the default set, the picker, a job read back, a pasted
// operation), it is numbered by what it is.

#include <functional>
#include <memory>
#include <vector>

class CTool;

// Two tools cut alike: the same number of flutes, diameter, corner radius,
// flute length, overall length and shank diameter each within 0.0127 mm
// (0.0005 in) whatever their units, taper angles within 0.0005 degrees.
bool sameCutter(const CTool& a, const CTool& b);

// One way two cutters differ: what (in the order of CutterDifference::What),
// and the two values: millimetres for lengths, degrees for the angle, a count
// for the flutes.
struct CutterDifference {
  enum What { kDiameter, kCorner, kFluteLength, kOverallLength, kShank, kAngle, kFlutes };
  What what;
  double first;
  double second;
};

// Every way `a` differs from `b`, by the tolerances of sameCutter.
std::vector<CutterDifference> cutterDifferences(const CTool& a, const CTool& b);

// The number each tool is loaded under, in order; an empty tool gets 0 and
// takes no number. `listed` is the user's tool list.
std::vector<int> programToolNumbers(const std::vector<std::shared_ptr<CTool>>& tools,
                                    const std::vector<std::shared_ptr<CTool>>& listed = {});

// The tool list the numbering follows. The application installs the
// document's tool library at start-up; without a source the list is empty
// and tools are numbered by themselves.
using ListedToolsSource = std::function<std::vector<std::shared_ptr<CTool>>()>;
void setListedToolsSource(ListedToolsSource source);
std::vector<std::shared_ptr<CTool>> listedTools();
