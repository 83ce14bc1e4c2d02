// "settolerance": the toolpath tolerance of the job.
#include "CCAMCommand.h"
#include "JobValuePrompt.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDSetTolerance : public CCAMCommand {
public:
  // Registration happens in the constructor, so creating the one static instance below is what
  // makes the command known.
  CCMDSetTolerance() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    // Both accessors fetch the job from the document at the moment they are called, so no job
    // pointer is held while the prompt is open. The setter receives millimetres, whatever unit the
    // user typed in.
    return runJobLengthPrompt(this, platform, doc,
                              {L"Enter Toolpath Tolerance", 0.00025, 0.15, 0.0001, 0.005,
                               [](CTolvaneDoc* d) { return d->GetJob()->GetTolerance(); },
                               [](CTolvaneDoc* d, double mm) { d->GetJob()->SetTolerance(mm); }});
  }
  const char* GetName() override { return "settolerance"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSetTolerance theSetToleranceCommand;

}  // namespace
