#pragma once
// One coarse scale factor (1, 1.5 or 2) for borders and sizes built in code,
// taken once from the screen's logical resolution.

// The factor, computed on the first call and kept until the program ends.
double getUIScale();
// x times the factor, unrounded.
double scaleByUI(double x);
// The factor for a logical resolution in dots per inch on each axis.
double uiScaleForDPI(double dpiX, double dpiY);
