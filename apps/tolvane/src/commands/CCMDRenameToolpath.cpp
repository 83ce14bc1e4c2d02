// "rename_toolpath": asks for a new description of the operation named by
// "UUID" and gives it to every copy of that operation, so all setups agree.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "camlib/MachineOp.h"
#include "commands/OperationCommandSupport.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

// Looks up one operation to get the current description as the prompt's starting text, then writes
// the confirmed text to each entry that findOperationCopies returns for the same UUID. The global
// object at the end registers the command from its constructor, during static initialisation.
class CCMDRenameToolpath : public CCAMCommand {
public:
  CCMDRenameToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    // A run without a UUID has nothing to rename and counts as success, while a UUID that matches
    // no operation shows an error and fails.
    if (uuid.empty()) return true;
    auto job = doc->GetJob();
    auto op = findOperationByUuid(job, uuid);
    if (!op) {
      platform->ShowError(_("Toolpath not found").ToStdWstring());
      return false;
    }
    std::wstring name = op->GetDescription();
    // The prompt gets the old description in name and hands the new one back in it; if declined,
    // no copy is touched and the run still returns true.
    if (platform->GetText(_("Enter new toolpath name").ToStdWstring(), name)) {
      for (const auto& copy : findOperationCopies(job, uuid)) copy->SetDescription(name);
    }
    return true;
  }
  const char* GetName() override { return "rename_toolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDRenameToolpath theRenameToolpathCommand;
