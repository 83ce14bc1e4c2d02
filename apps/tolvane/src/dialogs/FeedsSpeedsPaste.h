#pragma once
// Import of one tool's cutting data from a feeds-and-speeds calculator's JSON
// export ("apiVersion" "GWizard FeedsSpeedsExport 1.1") found on the clipboard.

#include <string>

class CTool;

// Fills the tool from the export text (UTF-8); false, tool untouched, when the
// text is not an importable export. Touches units, diameter, corner radius,
// stepover, depth per pass, feed, plunge and spindle speed only.
bool importFeedsSpeedsExport(const std::string& text, CTool& tool);

// The same from the clipboard's text; false when it holds none.
bool pasteFeedsSpeedsExport(CTool& tool);
