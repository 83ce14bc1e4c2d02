#pragma once
// Where the 3-D view meets the rest of the application: the platform's
// document, the preferences it reads, the current machine, the running
// commands and the main window's refresh. One place, so the view's own files
// stay free of the shell's headers.

#include <memory>

class CMachineDefinition;
class CTolvaneDoc;

namespace viewShell {

// The platform's document; null when there is none.
std::shared_ptr<CTolvaneDoc> document();
double gridSpacing();
double gridExtent();
bool displayThickLines();
CMachineDefinition currentMachine();
// True when any registered command is running with its hide-model flag set.
bool anyCommandHidesModel();
// True when the main window is the active top-level window.
bool mainFrameIsActive();
// Asks the main window to redraw its view (any thread).
void refreshMainView();

}  // namespace viewShell
