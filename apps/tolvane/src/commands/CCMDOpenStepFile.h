#pragma once
// The STEP open command's words after a model opened.

#include <string>

struct StepReadReport;

// What the user should know of a model that did open: faces meshed coarser
// than asked or left out (each with the reason), and solids whose mesh is not
// closed (a few of each named); empty when there is nothing to say.
std::wstring stepReadNotes(const StepReadReport& report);
