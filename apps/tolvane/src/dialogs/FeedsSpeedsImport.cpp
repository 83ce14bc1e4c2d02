// Reading a feeds-and-speeds export into a tool; no window or clipboard here,
// so the reader can be tested and fuzzed alone.

#include <cmath>
#include <new>

#include "camlib/Tool.h"
#include "dialogs/FeedsSpeedsPaste.h"
#include "tv/json.h"

namespace {
const char* const kExportVersion = "GWizard FeedsSpeedsExport 1.1";
}

bool importFeedsSpeedsExport(const std::string& text, CTool& tool) {
  json_value root;
  std::wstring error;
  try {
    if (!root.ParseWithError(text, error) || !error.empty() || !root.IsObject()) return false;
  } catch (const std::bad_alloc&) {
    return false;  // a text too large for the memory is no export
  }

  std::string version;
  if (!root.HasMember("apiVersion") || !root.Find("apiVersion").GetString(version) ||
      version != kExportVersion)
    return false;

  std::string units;
  double cutWidth = 0, cutDepth = 0, rpm = 0, plunge = 0, ipm = 0, toolDia = 0;
  bool ballnose = false;
  bool ok = root.HasMember("units") && root.Find("units").GetString(units);
  const struct {
    const char* key;
    double* out;
  } numbers[] = {{"cutWidth", &cutWidth}, {"cutDepth", &cutDepth}, {"rpm", &rpm},
                 {"plunge", &plunge},     {"ipm", &ipm},           {"toolDia", &toolDia}};
  for (const auto& n : numbers) {
    ok = root.HasMember(n.key) && root.Find(n.key).GetDouble(*n.out, true) && std::isfinite(*n.out) && ok;
  }
  ok = root.HasMember("ballnose") && root.Find("ballnose").GetBool(ballnose, false) && ok;
  // A speed that does not fit the tool's integer is not an export we can take.
  if (!ok || rpm < 0 || rpm > 2147483647.0) return false;

  const int u = units == "Inches" ? 0 : 1;
  tool.SetMetric(u);
  tool.SetStepover(Dimension(u, cutWidth));
  tool.SetDepthPerPass(Dimension(u, cutDepth));
  tool.SetRpm(static_cast<int>(rpm));
  tool.SetPlungerate(Dimension(u, plunge));
  tool.SetFeedrate(Dimension(u, ipm));
  tool.SetDiameter(toolDia);
  tool.SetCornerRadius(ballnose ? toolDia / 2 : 0.0);
  return true;
}
