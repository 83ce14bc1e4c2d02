/*
 * Keeps the list of command objects and answers questions about it: lookup by name, run state, and
 * offering command-line words to each command in turn. Commands enter through Register and leave
 * through their destructor, and the list holds plain pointers it does not own. BeginCommand and
 * EndCommand flip the flags that countRunningCommands reads, which is how one running command
 * holds back others. Two helpers for commands, a file dialog and a preference read, close the
 * file.
 */
#include "CCAMCommand.h"

#include <wx/filedlg.h>
#include <wx/intl.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "tv/str.h"

namespace {

// Built on first use, so command objects constructed during static
// initialisation always find it.
std::vector<CCAMCommand*>& commandRegistry() {
  static std::vector<CCAMCommand*> registry;
  return registry;
}

// ASCII letters only: GTK sets the process locale, and names are ASCII.
bool sameNameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both names must be used up: "Pocket" against "pock" leaves the loop at i = 4 with 'e' still to
  // come, so a mere prefix does not match.
  return a[i] == '\0' && i == b.size();
}

}  // namespace

CCAMCommand::CCAMCommand(bool allowWhileBusy) : allowWhileBusy(allowWhileBusy) {}

// A static command that registers in its constructor finishes construction after the registry
// does, so it is destroyed earlier at exit and this call still finds a live list.
CCAMCommand::~CCAMCommand() { Unregister(this); }

bool CCAMCommand::HandleArguments(CTolvane*, CTolvaneDoc*, std::shared_ptr<CommandArguments>) {
  return false;
}

bool CCAMCommand::IsSpecial() { return false; }
bool CCAMCommand::BlocksClose() { return false; }
void CCAMCommand::Reset() {}

// GetName is virtual, so the call belongs in the concrete class's constructor; in the base
// constructor the override is not yet reachable. On a name clash the first command stays and the
// new one is left out of the list.
CCAMCommand* CCAMCommand::Register(CCAMCommand* cmd) {
  if (!cmd) return nullptr;
  const char* name = cmd->GetName();
  if (CCAMCommand* existing = findCommand(name ? name : "")) return existing;
  commandRegistry().push_back(cmd);
  return cmd;
}

// An object that is not listed, such as one Register turned away as a duplicate, passes through
// without effect.
void CCAMCommand::Unregister(CCAMCommand* cmd) {
  auto& registry = commandRegistry();
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if (*it == cmd) {
      registry.erase(it);
      return;
    }
  }
}

void CCAMCommand::BeginCommand() {
  running = true;
  // Each run starts with the model shown, so SetHidesModel takes effect only when called after
  // BeginCommand.
  hidesModel = false;
}

void CCAMCommand::EndCommand() {
  // The flags are cleared before the panels refresh, so the refresh already sees the command as
  // finished.
  running = false;
  hidesModel = false;
  CTolvane* platform = getPlatform();
  platform->UpdateSetupPanel();
  platform->UpdateToolpathList();
}

CCAMCommand* findCommand(const std::string& name) {
  for (CCAMCommand* cmd : commandRegistry()) {
    const char* own = cmd->GetName();
    if (own && sameNameIgnoringCase(own, name)) return cmd;
  }
  return nullptr;
}

int getCommandCount() { return static_cast<int>(commandRegistry().size()); }

CCAMCommand* getCommandAt(int index) {
  auto& registry = commandRegistry();
  if (index < 0 || index >= static_cast<int>(registry.size())) return nullptr;
  return registry[static_cast<size_t>(index)];
}

void enableAllCommands() {
  for (CCAMCommand* cmd : commandRegistry()) cmd->Enable();
}

bool disableCommand(const std::string& name) {
  CCAMCommand* cmd = findCommand(name);
  if (!cmd) return false;
  cmd->Disable();
  return true;
}

void resetAllCommands() {
  // A copy: a command's Reset may not change the registry under us.
  const std::vector<CCAMCommand*> commands = commandRegistry();
  for (CCAMCommand* cmd : commands) cmd->Reset();
}

// With one ordinary and one busy-capable command running, the count is 2 for false and 1 for true.
int countRunningCommands(bool onlyBlocking) {
  int count = 0;
  for (CCAMCommand* cmd : commandRegistry()) {
    if (!cmd->IsRunning()) continue;
    if (onlyBlocking && cmd->CanRunWhileBusy()) continue;
    ++count;
  }
  return count;
}

bool offerArgumentsToCommands(CTolvane* platform, CTolvaneDoc* doc,
                              std::shared_ptr<CommandArguments> args) {
  if (countRunningCommands(false) > 0) return false;
  const std::vector<CCAMCommand*> commands = commandRegistry();
  for (CCAMCommand* cmd : commands) {
    // The commands share one argument vector, so a change made by a command that declines is seen
    // by the next.
    if (cmd->HandleArguments(platform, doc, args)) return true;
  }
  return false;
}

wxString selectFileToOpen(const wxString& wildcard) {
  CPreferences* prefs = getPreferences();
  std::wstring lastPath;
  prefs->GetWString("LastOpenPath", lastPath);
  wxFileDialog dialog(getMainWindow(), _("Select a file"), wxString(lastPath), wxEmptyString,
                      wildcard, wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
  // Cancelling returns before the preference is written, so the remembered folder stays as it was.
  if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
  const wxString path = dialog.GetPath();
  wxString folder = dialog.GetDirectory();
  if (folder.empty()) {
    // Some toolkits report the folder only through the path.
    folder = path.BeforeLast('/');
  }
  prefs->SetWString("LastOpenPath", folder.ToStdWstring());
  return path;
}

Dimension getRetractHeightPreference() {
  // The default is set first and the call's result is not checked, because height simply keeps
  // this value when the preference cannot be read.
  Dimension height(0, 0.1);
  getPreferences()->GetDimension("RetractHeight", height);
  return height;
}
