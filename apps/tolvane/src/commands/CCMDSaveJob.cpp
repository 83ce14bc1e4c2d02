// "SaveJob": writes the document to a job file the user names. The writer
// replaces the target only once every byte is written.
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"

namespace {

class CCMDSaveJob : public CCAMCommand {
public:
  CCMDSaveJob() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    // A cancelled save is no failure.
    return saveJobAskingForFile(platform, doc) != JobSaveResult::Failed;
  }
  const char* GetName() override { return "SaveJob"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDSaveJob theSaveJobCommand;

}  // namespace
