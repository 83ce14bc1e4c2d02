/*
 * Forwards the view's questions to the application's global functions, with a null document or a
 * default machine as the answer when there is no platform.
 */
#include "view/ViewShell.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "camlib/MachineDefinition.h"
#include "tolvane/TolvaneDoc.h"

namespace viewShell {

std::shared_ptr<CTolvaneDoc> document() {
  CTolvane* platform = getPlatform();
  return platform ? platform->GetDocumentPtr() : nullptr;
}

double gridSpacing() { return getGridSpacing(); }
double gridExtent() { return getGridExtent(); }
bool displayThickLines() { return getDisplayThickLines(); }

CMachineDefinition currentMachine() {
  CTolvane* platform = getPlatform();
  return platform ? platform->GetCurrentMachine() : CMachineDefinition();
}

// Null entries are skipped; with no commands the result is false.
bool anyCommandHidesModel() {
  bool hidden = false;
  // Every command is asked.
  for (int i = 0; i < getCommandCount(); ++i)
    if (CCAMCommand* command = getCommandAt(i); command && command->HidesModel()) hidden = true;
  return hidden;
}

// Focus in a separate dialog gives false, since that dialog is its own top-level parent.
bool mainFrameIsActive() {
  wxWindow* main = getMainWindow();
  if (!main) return false;
  wxWindow* active = wxGetActiveWindow();
  return active && wxGetTopLevelParent(active) == main;
}

// The leading :: picks the global function; without it this one would call itself endlessly.
void refreshMainView() { ::refreshMainView(); }

}  // namespace viewShell
