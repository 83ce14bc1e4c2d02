#pragma once
// CMachineDefinition: the milling machine a job is made for - its travel, its
// feed, tool-size and spindle limits and the step its spindle speeds are
// rounded to. All lengths are millimetres. The id names the definition's file
// in the machines folder, so it only reaches a path through
// machineDefinitionFilePath, which refuses ids that could leave that folder.

#include <cstdint>
#include <string>
#include <vector>

#include "tv/json.h"

class Box3;

class CMachineDefinition {
public:
  CMachineDefinition() = default;

  int GetUnits() const { return 1; }
  // True when the box (its size read in the given units) fits the travel on every axis.
  bool FitsInTravel(const Box3& box, int unitsCode) const;

  CMachineDefinition& SetTravel(double xMM, double yMM, double zMM);
  CMachineDefinition& SetTravelXY(double xMM, double yMM);
  CMachineDefinition& SetTravelInch(double xIn, double yIn, double zIn);
  CMachineDefinition& SetMaxFeedrateInch(double inchPerMinute);
  CMachineDefinition& SetMaxRPM(int value);
  CMachineDefinition& SetSpindlePower(double watts);
  CMachineDefinition& SetMachineName(const std::string& text);

  // A copy whose id is made from this id followed by the suffix.
  CMachineDefinition MakeVariant(const std::string& suffix) const;

  json_value ToJSON() const;
  // Reads every member without conversion (a double member must hold a double,
  // an int member an int); members absent from v are created unset. The AND of
  // all reads; members that read are stored even when others fail.
  bool FromJSON(json_value& v);

  double x = 406.4;
  double y = 406.4;
  double z = 3 * 25.4;
  double maxFeedrate = 1524.0;
  double maxToolDiameter = 120.0;
  double spindlePowerWatts = 750.0;
  int32_t maxRPM = 30000;
  int32_t minRPM = 10000;
  int32_t roundRPM = 500;
  int32_t builtIn = 0;
  std::string machineCompany;
  std::string machineName = "NEW MACHINE";
  std::string uuid;
};

// A new definition with the defaults; its id is fixed by a non-empty text
// (the same text always gives the same id) and fresh for an empty one.
CMachineDefinition newMachineDefinition(const std::string& text);

// The built-in machines, built on first use.
const std::vector<CMachineDefinition>& getMachinePresets();

// True for a non-empty id made only of ASCII letters, digits, '-' and '_'.
bool isSafeMachineUuid(const std::string& uuid);
// "<folder>/<uuid>.js"; false (path untouched) for an id that isSafeMachineUuid refuses.
bool machineDefinitionFilePath(const std::string& folder, const std::string& uuid, std::string& path);
