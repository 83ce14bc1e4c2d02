#pragma once
// What the toolpath commands share: reading the "UUID" argument, finding the
// operations that carry an identifier, reporting a dialog layout that lacks a
// control, and handing a confirmed operation to
// the job so that every setup holds exactly one copy of it.

#include <memory>
#include <string>
#include <vector>

#include "tv/json.h"

class CJob;
class CMachineOp;
class CTolvane;
struct FeedsAndSpeedsResult;

// The text of the member "UUID"; empty when missing or not text.
std::string readUuidArgument(const json_value& args);

// Readies an operation a toolpath command creates: the remembered settings of
// its kind without any picked outlines, enabled, and a valid tool (end mill
// #102 when the remembered one is missing or not valid).
void prepareNewOperation(const std::shared_ptr<CMachineOp>& op);

// Feed rate, plunge rate and spindle speed (truncated) from automatic feeds.
void applyFeedsAndSpeed(CMachineOp& op, const FeedsAndSpeedsResult& feeds);

// That operation and its copies in every setup (the job links them whatever
// identifier a clone takes), setups in order.
std::vector<std::shared_ptr<CMachineOp>> findOperationCopies(const std::shared_ptr<CJob>& job,
                                                             const std::string& uuid);

// A new operation goes to the job (the first setup takes it, the others a
// clone). An edited one stays where it is; each of its copies is replaced in
// place by a fresh clone that keeps the copy's enabled tick, so no setup ever
// cuts the part twice.
void handOperationToJob(const std::shared_ptr<CJob>& job, const std::shared_ptr<CMachineOp>& op,
                        bool edited);

// Removes that operation and every copy of it; false when there was none.
bool removeOperationCopies(const std::shared_ptr<CJob>& job, const std::string& uuid);

// Shows that a dialog layout lacks a control (missing names it).
void reportIncompleteLayout(CTolvane* platform, const std::string& missing);
