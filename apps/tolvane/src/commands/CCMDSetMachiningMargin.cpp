// "setmachiningmargin": the distance around the geometry that is machined.
#include "CCAMCommand.h"
#include "JobValuePrompt.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Hands the whole dialog run to the shared length prompt and supplies only the title, the numeric
// settings and two functions that read and write the job's margin.
class CCMDSetMachiningMargin : public CCAMCommand {
public:
  CCMDSetMachiningMargin() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    // Both functions capture nothing and fetch the job from the document they are given, so they
    // hold no pointer to a job that might since have been replaced.
    return runJobLengthPrompt(this, platform, doc,
                              {L"Enter Distance Around Geometry", 0.002, 50, 0.0001, 2,
                               [](CTolvaneDoc* d) { return d->GetJob()->GetMachineMargin(); },
                               [](CTolvaneDoc* d, double mm) { d->GetJob()->SetMachineMargin(mm); }});
  }
  const char* GetName() override { return "setmachiningmargin"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSetMachiningMargin theSetMachiningMarginCommand;

}  // namespace
