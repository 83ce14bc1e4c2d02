#pragma once
// The STEP open command's words after a model opened.

#include <functional>
#include <string>

class CPolygonModel2;
struct StepReadReport;

// What reads a STEP file for the open command: loadStepFile's contract (the
// faces meshed on every core).
using StepFileReader = std::function<bool(const std::string& path, CPolygonModel2& model,
                                          const std::function<bool(double)>& progress, StepReadReport* report)>;

// For tests: the open command reads with `reader` in place of the library's
// reading; an empty one restores it.
void setStepFileReader(StepFileReader reader);

// What the user should know of a model that did open: faces meshed coarser
// than asked or left out (each with the reason), and solids whose mesh is not
// closed (a few of each named); empty when there is nothing to say.
std::wstring stepReadNotes(const StepReadReport& report);
