#pragma once
// The tool numbers a program loads its tools under. One number names one
// cutter: a tool keeps its own number unless an earlier tool of the same
// program, a different cutter, already holds it; it is then loaded under the
// lowest number above its own that no tool of the program owns and none was
// given. The same cutter met again gets the number it got before. However an
// operation came by its tool (its built-in one, the library, a job read back,
// a pasted operation), the program never names two cutters with one number.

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

// The number each tool of a program is loaded under, in program order; an
// empty tool gets 0 and takes no number.
std::vector<int> programToolNumbers(const std::vector<std::shared_ptr<CTool>>& tools);
