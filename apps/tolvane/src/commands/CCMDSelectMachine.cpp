// "selectmachine": choose the current machine, or add, edit or delete the
// user's machine definitions. The list comes back after every add, edit or
// delete; Select or Cancel ends the command.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "dialogs/dlgMachineConfig.h"
#include "dialogs/dlgSelectMachine.h"

namespace {

const long kMachineDialogStyle = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;

// "*" for a built-in definition, then "company - " when there is a company, then the name.
wxString machineRowText(const CMachineDefinition& machine) {
  std::string text = machine.builtIn ? "*" : "";
  if (!machine.machineCompany.empty()) text += machine.machineCompany + " - ";
  text += machine.machineName;
  return wxString::FromUTF8(text);
}

class CCMDSelectMachine : public CCAMCommand {
public:
  CCMDSelectMachine() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc*, const json_value&) override {
    CommandRunGuard guard(this);
    while (ShowMachineDialog(platform)) {
    }
    return true;
  }

  // One showing of the list and what follows from it; true shows the list again.
  bool ShowMachineDialog(CTolvane* platform) {
    const std::vector<CMachineDefinition> machines = platform->GetMachineList();
    const std::string current = platform->GetCurrentMachineUuid();
    wxArrayString rows;
    int initial = 0;
    for (size_t i = 0; i < machines.size(); ++i) {
      rows.Add(machineRowText(machines[i]));
      if (machines[i].uuid == current) initial = static_cast<int>(i);
    }

    int result = wxID_CANCEL;
    int selected = wxNOT_FOUND;
    {
      dlgSelectMachine dialog(getMainWindow(), 10000, _("Select Machine"), wxDefaultPosition,
                              wxSize(400, 300), kMachineDialogStyle);
      dialog.machineNames_ = rows;
      dialog.selection_ = initial;
      result = dialog.Execute();
      selected = dialog.selection_;
    }
    if (result == wxID_CANCEL) return false;
    const bool haveRow = selected >= 0 && selected < static_cast<int>(machines.size());
    // Without a selected row only Add means anything; the rest ends like Cancel.
    if (!haveRow && result != wxID_ADD) return false;
    if (result == wxID_OK) {
      platform->SetCurrentMachineUuid(machines[selected].uuid);
      return false;
    }
    if (result == wxID_DELETE) {
      platform->DeleteMachineDefinition(machines[selected].uuid);
      return true;
    }

    CMachineDefinition machine = newMachineDefinition(std::string());
    if (result == wxID_EDIT) machine = machines[selected];
    dlgMachineConfig config(getMainWindow(), 10000, _("Machine Configuration"), wxDefaultPosition,
                            wxSize(400, 300), kMachineDialogStyle);
    config.machine_ = machine;
    config.isMM_ = platform->GetDisplayMM();
    if (config.ShowModal() == wxID_OK) {
      machine = config.machine_;
      platform->SaveMachineDefinition(machine);
      platform->SetCurrentMachineUuid(machine.uuid);
    }
    return true;
  }

  const char* GetName() override { return "selectmachine"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDSelectMachine theSelectMachineCommand;

}  // namespace
