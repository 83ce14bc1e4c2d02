#pragma once
// CCAMCommand: the base of every user action. Each command class has exactly
// one global instance, which registers itself by name while the program loads
// (constructor of the concrete class calls Register). The platform looks
// commands up by name, ignoring ASCII case, and runs them on the GUI thread.
//
// Run state: BeginCommand sets running (and clears hidesModel), EndCommand
// clears both and refreshes the side panel. Use CommandRunGuard so a command
// is ended on every way out of Run. A command left running blocks every
// other command that may not start while busy.

#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "tv/dimension.h"
#include "tv/json.h"

class CTolvane;
class CTolvaneDoc;

// What offerArgumentsToCommands hands to the commands: the words of a
// command line.
using CommandArguments = std::vector<std::string>;

class CCAMCommand {
public:
  explicit CCAMCommand(bool allowWhileBusy = false);
  CCAMCommand(const CCAMCommand&) = delete;
  CCAMCommand& operator=(const CCAMCommand&) = delete;
  // Removes the command from the registry.
  virtual ~CCAMCommand();

  // The command's work. args is an object whose keys the command defines, or
  // unset when the caller gave none.
  virtual bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) = 0;
  virtual bool HandleArguments(CTolvane* platform, CTolvaneDoc* doc,
                               std::shared_ptr<CommandArguments> args);
  // The registered name, constant per class.
  virtual const char* GetName() = 0;
  // Compatibility answers: they enable menu items, never refuse a run.
  virtual bool SupportsOneSidedJob() = 0;
  virtual bool SupportsTwoSidedJob() = 0;
  virtual bool SupportsJobKind2() = 0;
  virtual bool SupportsPolygonGeometry() = 0;
  virtual bool SupportsReliefGeometry() = 0;
  virtual bool IsSpecial();
  virtual bool BlocksClose();
  // Called on every command when the main window closes.
  virtual void Reset();

  // Adds cmd unless a command of the same name (ignoring ASCII case) is
  // registered; returns the command that holds the name.
  static CCAMCommand* Register(CCAMCommand* cmd);
  static void Unregister(CCAMCommand* cmd);

  bool IsEnabled() const { return enabled; }
  void Enable() { enabled = true; }
  void Disable() { enabled = false; }
  bool IsRunning() const { return running; }
  bool CanRunWhileBusy() const { return allowWhileBusy; }
  void BeginCommand();
  void EndCommand();
  void SetHidesModel(bool hide) { hidesModel = hide; }
  bool HidesModel() const { return running && hidesModel; }

private:
  bool allowWhileBusy;
  bool enabled = true;
  bool running = false;
  bool hidesModel = false;
};

// The registry, in registration order.
CCAMCommand* findCommand(const std::string& name);
int getCommandCount();
CCAMCommand* getCommandAt(int index);
void enableAllCommands();
bool disableCommand(const std::string& name);
void resetAllCommands();
// Running commands; with onlyBlocking those that may start while busy are
// not counted.
int countRunningCommands(bool onlyBlocking);
// False at once while any command runs; otherwise true at the first command
// whose HandleArguments takes the arguments.
bool offerArgumentsToCommands(CTolvane* platform, CTolvaneDoc* doc,
                              std::shared_ptr<CommandArguments> args);

// Whether the command suits the document's job type and kind of model: what
// enables its menu item.
bool commandAppliesToDocument(CCAMCommand* command, CTolvaneDoc* doc);

// The open dialog of the file commands: starts in "LastOpenPath" and stores
// the chosen folder there. Empty when the user cancelled.
wxString selectFileToOpen(const wxString& wildcard);
// The preference "RetractHeight", 0.1 inch when absent or unreadable.
Dimension getRetractHeightPreference();
