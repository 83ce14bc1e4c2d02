/*
 * Describes a milling machine by its travel, feed, spindle and tool limits, and supplies a
 * built-in list of such machines. Lengths are held in millimetres and feed rates in millimetres
 * per minute, with the inch setters converting on the way in. The setters return the object
 * itself, so a preset can be copied with MakeVariant and adjusted in one chain. A definition goes
 * to and from JSON, and its uuid also names its file, once the characters have been checked.
 */
#include "camlib/MachineDefinition.h"

#include <filesystem>

#include "tv/Box.h"
#include "tv/dimension.h"
#include "tv/uniqueid.h"

// Compares sizes only, so where the box lies doesn't matter, and a box exactly as large as the
// travel fits. The travel is wrapped with code 1 for millimetres and the box with its own unit
// code, which lets Dimension compare the two.
bool CMachineDefinition::FitsInTravel(const Box3& box, int unitsCode) const {
  const Point size = box.GetSize();
  return Dimension(1, x) >= Dimension(unitsCode, size.x) && Dimension(1, y) >= Dimension(unitsCode, size.y) &&
         Dimension(1, z) >= Dimension(unitsCode, size.z);
}

CMachineDefinition& CMachineDefinition::SetTravel(double xMM, double yMM, double zMM) {
  x = xMM;
  y = yMM;
  z = zMM;
  return *this;
}

// Leaves z alone, so a variant keeps the Z travel of the machine it was copied from.
CMachineDefinition& CMachineDefinition::SetTravelXY(double xMM, double yMM) {
  x = xMM;
  y = yMM;
  return *this;
}

// For example, 14 inches are stored as 355.6.
CMachineDefinition& CMachineDefinition::SetTravelInch(double xIn, double yIn, double zIn) {
  return SetTravel(xIn * 25.4, yIn * 25.4, zIn * 25.4);
}

CMachineDefinition& CMachineDefinition::SetMaxFeedrateInch(double inchPerMinute) {
  maxFeedrate = inchPerMinute * 25.4;
  return *this;
}

CMachineDefinition& CMachineDefinition::SetMaxRPM(int value) {
  maxRPM = value;
  return *this;
}

CMachineDefinition& CMachineDefinition::SetSpindlePower(double watts) {
  spindlePowerWatts = watts;
  return *this;
}

CMachineDefinition& CMachineDefinition::SetMachineName(const std::string& text) {
  machineName = text;
  return *this;
}

// The copy keeps all other fields, builtIn included. Its id is made from the base id followed by
// the suffix, so variants of one base need different suffixes.
CMachineDefinition CMachineDefinition::MakeVariant(const std::string& suffix) const {
  CMachineDefinition copy(*this);
  copy.uuid = makeIdFromText("", (uuid + suffix).c_str());
  return copy;
}

// The builtIn mark isn't written, so it can't be restored from the JSON.
json_value CMachineDefinition::ToJSON() const {
  json_value v;
  v.SetObject();
  v["maxToolDiameter"].SetDouble(maxToolDiameter);
  v["maxFeedrate"].SetDouble(maxFeedrate);
  v["x"].SetDouble(x);
  v["y"].SetDouble(y);
  v["z"].SetDouble(z);
  v["spindlePowerWatts"].SetDouble(spindlePowerWatts);
  v["maxRPM"].SetInt(maxRPM);
  v["minRPM"].SetInt(minRPM);
  v["roundRPM"].SetInt(roundRPM);
  v["machineCompany"].SetString(machineCompany);
  v["machineName"].SetString(machineName);
  v["uuid"].SetString(uuid);
  return v;
}

bool CMachineDefinition::FromJSON(json_value& v) {
  bool ok = true;
  // The &= operator doesn't short-circuit, so each key is read even after one has failed. The
  // result is true only when all of them were read, and a false result can leave the object partly
  // updated.
  ok &= v["maxToolDiameter"].GetDouble(maxToolDiameter, false);
  ok &= v["maxFeedrate"].GetDouble(maxFeedrate, false);
  ok &= v["x"].GetDouble(x, false);
  ok &= v["y"].GetDouble(y, false);
  ok &= v["z"].GetDouble(z, false);
  ok &= v["spindlePowerWatts"].GetDouble(spindlePowerWatts, false);
  ok &= v["maxRPM"].GetInt(maxRPM, false);
  ok &= v["minRPM"].GetInt(minRPM, false);
  ok &= v["roundRPM"].GetInt(roundRPM, false);
  ok &= v["machineCompany"].GetString(machineCompany);
  ok &= v["machineName"].GetString(machineName);
  ok &= v["uuid"].GetString(uuid);
  return ok;
}

// A given text is what the id is made from; with an empty text a unique id is generated instead.
CMachineDefinition newMachineDefinition(const std::string& text) {
  CMachineDefinition m;
  m.uuid = text.empty() ? makeUniqueId("") : makeIdFromText("", text.c_str());
  return m;
}

namespace {

// The key serves only to make the id, so two presets must not share one. Lengths are in
// millimetres, and the maximum speed comes before the minimum in the argument list.
CMachineDefinition preset(const char* key, const char* company, const char* name, double x, double y, double z,
                          double maxTool, double maxFeed, double watts, int maxRPM, int minRPM) {
  CMachineDefinition m = newMachineDefinition(key);
  m.machineCompany = company;
  m.machineName = name;
  m.SetTravel(x, y, z);
  m.maxToolDiameter = maxTool;
  m.maxFeedrate = maxFeed;
  m.spindlePowerWatts = watts;
  m.maxRPM = maxRPM;
  m.minRPM = minRPM;
  m.builtIn = 1;
  return m;
}

std::vector<CMachineDefinition> buildPresets() {
  const double in = 25.4;
  std::vector<CMachineDefinition> list;
  list.push_back(preset("desk200", "GENERIC", "Desktop Mill 200", 203, 205, 75, 7, 2000, 30, 24000, 12000));
  list.push_back(preset("desk200b", "GENERIC", "Desktop Mill 200 B", 203, 205, 75, 7, 2000, 20, 10000, 3000));
  const CMachineDefinition router =
      preset("router400", "GENERIC", "Router 400", 406.4, 406.4, 75, 7, 3000, 600, 25000, 15000);
  list.push_back(router);
  // The setters return a reference to the temporary variant, which lives until the end of the
  // statement, so push_back can still copy it. 33 inches are 838.2 mm.
  list.push_back(router.MakeVariant("XL").SetTravelXY(33 * in, 406.4).SetMachineName("Router 400 XL"));
  list.push_back(router.MakeVariant("XXL").SetTravelXY(33 * in, 33 * in).SetMachineName("Router 400 XXL"));
  list.push_back(preset("router690", "GENERIC", "Router 690 HD", 690, 535, 145, 16, 5000, 1200, 24000, 10000));
  list.push_back(preset("3018", "GENERIC", "3018", 300, 200, 75, 7, 1500, 20, 10000, 3000));
  const CMachineDefinition vmc = preset("vmc760", "GENERIC", "VMC 760", 762, 406.4, 508, 120, 8000, 12000, 8100, 500);
  list.push_back(vmc);
  // The VMC variants change only X and Y travel and name; Z stays 508 and the limits stay those of
  // the base.
  list.push_back(vmc.MakeVariant("3").SetTravelXY(1016, 508).SetMachineName("VMC 1016"));
  list.push_back(vmc.MakeVariant("4").SetTravelXY(1270, 508).SetMachineName("VMC 1270"));
  list.push_back(vmc.MakeVariant("5").SetTravelXY(1016, 660.4).SetMachineName("VMC 1016 W"));
  list.push_back(
      preset("drilltap700", "GENERIC", "Drill-Tap 700", 700, 14 * in, 18 * in, 120, 10000, 10000, 27000, 1000));
  list.push_back(
      preset("4x8router", "GENERIC", "48x96 Router", 48 * in, 96 * in, 127, 50, 4000, 1500, 30000, 8000));
  const CMachineDefinition mill =
      preset("benchmill457", "GENERIC", "Bench Mill 457", 18 * in, 9.5 * in, 16 * in, 120, 1524, 1140, 5140, 1000);
  list.push_back(mill);
  list.push_back(mill.MakeVariant("356")
                     .SetTravelInch(14, 7.5, 13.5)
                     .SetMaxFeedrateInch(130)
                     .SetSpindlePower(760)
                     .SetMaxRPM(10000)
                     .SetMachineName("Bench Mill 356"));
  // No feed rate is set here, so this one keeps the base's 1524 mm per minute, which is 60 inches,
  // while the variant above has 130 inches, or 3302 mm.
  list.push_back(mill.MakeVariant("254")
                     .SetTravelInch(10, 6.25, 10)
                     .SetSpindlePower(760)
                     .SetMaxRPM(10000)
                     .SetMachineName("Bench Mill 254"));
  list.push_back(preset("minimill200", "GENERIC", "Mini Mill 200", 200, 178, 137, 7, 1000, 60, 10000, 1000));
  return list;
}

}  // namespace

// The list is built on the first call and then shared, so the reference stays valid until the
// program ends. C++ makes that first initialisation happen once even when threads call together.
const std::vector<CMachineDefinition>& getMachinePresets() {
  static const std::vector<CMachineDefinition> presets = buildPresets();
  return presets;
}

// Accepts ASCII letters, digits, hyphen and underscore, and refuses an empty text. The ranges are
// spelled out so that the answer doesn't depend on the locale.
bool isSafeMachineUuid(const std::string& uuid) {
  if (uuid.empty()) return false;
  for (const char c : uuid) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

bool machineDefinitionFilePath(const std::string& folder, const std::string& uuid, std::string& path) {
  // The id becomes a file name, so it is checked before it is joined to the folder: a separator or
  // ".." in it could lead elsewhere. On refusal path keeps its old value. An id "ab-1" gives the
  // file name ab-1.js.
  if (!isSafeMachineUuid(uuid)) return false;
  path = (std::filesystem::path(folder) / (uuid + ".js")).string();
  return true;
}
