#pragma once
// How dialogs and notes name a cutter: by its own kind and sizes, in the unit
// lengths are shown in.

#include <string>

class CTool;
class wxWindow;

// A length in the unit lengths are shown in: "6.000 mm", "0.2500 in".
std::string shownLength(double valueMM, bool mm);

// A plain cutter as "End 6.000 mm, #2", "Bull 6.000 mm, 1.000 mm, #4"; a
// pointed one (a drill, a V cutter: a tip narrower than a tenth of a
// millimetre) by its width and point, "Pointed 6.000 mm, 118.0 degree point,
// #5"; any other tapered one by its tip, taper and shank.
std::string cutterText(const CTool& tool, bool mm);

// Whether cutterText names the cutter by its point.
bool isPointedCutter(const CTool& tool);

// Shows the tool's line in `label` in the display unit, and widens the
// dialog round it when the line needs more room than it has.
void showToolLine(wxWindow* label, const CTool& tool);
