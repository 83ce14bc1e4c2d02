#pragma once
// Number reading shared by the DXF reader's sources. DXF numbers always use '.',
// whatever the process locale, so nothing here goes through the C library.

#include <functional>
#include <string>

// The number at the start of the text ("12.5mm" gives 12.5); 0 when the text
// starts with no number, when it names an infinity or NaN, when it overflows
// or when it has two signs ("+-5"). A number too small for a double is 0.
double dxfNumber(const std::string& text);
// Whether the whole text is a finite decimal number ("12.5", "+1e3", "-.5",
// "1e-999"); "12,5", "12.5mm", "inf", "nan", "1e999" and "+-5" are not.
bool dxfIsNumber(const std::string& text);
// Whether the format gives the group code a number (an integer or a real)
// rather than text.
bool dxfNumericCode(int code);
// The decimal integer at the start of the text; 0 when there is none, when it
// overflows or when it has two signs.
int dxfInteger(const std::string& text);
// A double truncated towards zero and clamped to the int range (NaN gives 0).
int dxfTruncate(double value);

#include "tolvane/DxfReader.h"

// Takes one entity's groups (see takeEntityGroups) and sets the record's layer
// from a non-empty code 8.
DxfGroups takeEntity(DxfGroups& groups, DxfLayer& record);

// Most points one arc or bulge is broken into; a huge radius or sweep in a file
// must not allocate without bound.
constexpr int kMaxCurvePoints = 20000;

// True when every coordinate of the polyline is a finite number.
bool isFinitePolyline(const CPolyline& polyline);

// Appends to `out` the spline of the given degree (sorted knots, as many as the
// control points and the degree and one more) over its defined range
// knots[degree]..knots[controls]: every knot in that range is a point, and
// every piece between two points lies within `tolerance` of its chord. Points
// are charged to `spend` as they are made; false once it refuses them.
bool flattenSpline(int degree, const std::vector<double>& knots, const std::vector<double>& weights,
                   const std::vector<double>& xs, const std::vector<double>& ys, double tolerance,
                   CPolyline& out, const std::function<bool(size_t)>& spend);
