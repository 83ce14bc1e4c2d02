// "SetAreaToMachine": machine the area of the geometry only, or the whole
// stock (which also sets the machining margin to 0).
#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "gui/ChoiceDialog.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Shows a list of two and stores the answer in the job; the position in the list is the value.
class CCMDAreaToMachine : public CCAMCommand {
public:
  CCMDAreaToMachine() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    std::shared_ptr<CJob> job = doc->GetJob();
    wxArrayString items;
    items.Add(_("Machine Geometry Only"));
    items.Add(_("Machine Whole Stock"));
    // The order of the items matters: 0 is geometry only and 1 is whole stock, both for the
    // preselected entry and for the answer.
    const int index =
        chooseOne(_("Select the area to machine."), wxEmptyString, items, job->GetMachineEntireStock() ? 1 : 0);
    // A negative index means the dialog was cancelled: the job stays untouched, yet Run still
    // returns true.
    if (index >= 0) job->SetMachineEntireStock(index != 0);
    return true;
  }
  const char* GetName() override { return "SetAreaToMachine"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

// Constructing this object registers the command, so it must stay at namespace scope.
CCMDAreaToMachine theAreaToMachineCommand;

}  // namespace
