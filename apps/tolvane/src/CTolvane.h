#pragma once
// CTolvane: the platform object. One process-wide instance (Get) owns the
// document, the cached machine list and the queue of deferred commands, loads
// the preferences and runs commands by name. It is the library's GuiPlatform:
// library code and commands reach the user through its dialogs.
//
// Everything here runs on the GUI thread. Until the main window exists its
// share of the work (panel refreshes, the Undo item, dialog parents) is
// skipped.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>

#include "camlib/GuiPlatform.h"
#include "camlib/MachineDefinition.h"
#include "camlib/Material.h"
#include "CCAMCommand.h"
#include "tv/json.h"

class CGLEngine;
class CMainFrame;
class CPreferences;
class CTolvaneDoc;
class wxWindow;

// A command waiting in the platform's queue.
struct QueuedCommand {
  std::string name;
  json_value args;
};

// Carries a command name and its arguments to the main window, which queues
// and runs it once the caller has returned.
class tvRunCommandEvent : public wxEvent {
public:
  tvRunCommandEvent(wxEventType type, int winid, const std::string& name);
  tvRunCommandEvent(wxEventType type, int winid, const std::string& name, const json_value& args);
  tvRunCommandEvent(const tvRunCommandEvent& other);
  wxEvent* Clone() const override { return new tvRunCommandEvent(*this); }

  std::string name;
  json_value args;
};
wxDECLARE_EVENT(tvEVT_RUN_COMMAND, tvRunCommandEvent);

class CTolvane : public GuiPlatform {
public:
  // The instance, made on first use, which also registers it as the
  // library's platform.
  static CTolvane* Get();
  ~CTolvane() override;

  CMainFrame* GetMainFrame();
  CTolvaneDoc* GetDocument() { return document.get(); }
  std::shared_ptr<CTolvaneDoc> GetDocumentPtr() { return document; }
  // The process-wide store, made on first use and never destroyed.
  static CPreferences* GetPreferences();
  CGLEngine* GetGLEngine();
  bool GetDisplayMM();
  void UpdateSetupPanel();
  void UpdateToolpathList();

  // Commands.
  bool RunCommand(const std::string& name);
  // False without a message for an unknown or disabled name and while a
  // blocking command runs (unless this one may start while busy) and while a
  // document loads; false after an exception, which is shown in an "Error" box.
  bool RunCommand(const std::string& name, const json_value& args);
  // Set while a file is read into a new document: no command may start then,
  // not even one that may start while busy, so none acts on the document
  // about to be replaced.
  void SetDocumentLoading(bool loading) { documentLoading = loading; }
  bool IsDocumentLoading() const { return documentLoading; }
  void QueueCommand(const std::string& name);
  void QueueCommand(const std::string& name, const json_value& args);
  // Runs queued commands, oldest first, while no command at all is running.
  void ProcessCommandQueue();
  size_t GetQueuedCommandCount() const { return commandQueue.size(); }
  bool IsCommandRunning(bool onlyBlocking);
  bool IsCloseBlocked();
  CCAMCommand* FindCommand(const std::string& name);
  void ResetAllCommands();
  void EnableAllCommands();
  bool DisableCommand(const std::string& name);
  // The name when a command has it; otherwise throws tv::Exception
  // "Command <name> cannot be validated.".
  std::string ValidateCommandName(const std::string& name);
  bool OfferArguments(std::shared_ptr<CommandArguments> args);

  // GuiPlatform: modal dialogs.
  void ShowError(std::wstring text) override;
  void ShowWarning(std::wstring text) override;
  void ShowMessage(std::wstring text, std::wstring title) override;
  bool AskYesNo(std::wstring text, std::wstring title) override;
  bool GetDouble(std::wstring prompt, double& value, double min, double max,
                 std::wstring unit) override;
  bool GetDimension(std::wstring prompt, Dimension& value, double minMM, double maxMM,
                    double minInch, double maxInch) override;
  bool GetLong(std::wstring prompt, int& value, int min, int max) override;
  bool GetText(std::wstring prompt, std::wstring& value) override;
  bool ShowWebDialog(std::string address, std::wstring title, bool modal, int width,
                     int height) override;
  std::shared_ptr<CTool> PickTool(std::shared_ptr<CTool> tool) override;
  // A length kept in millimetres, shown and entered in the display unit; an
  // entry outside the range is brought into it.
  bool GetLengthInRange(std::wstring prompt, double& lengthMM, double minMM, double maxMM,
                        double minInch, double maxInch);

  // The dialogs that live with other code register here. The web dialog
  // shows an address (modal ones are destroyed after they return) and is
  // false when it could not show the page; the tool picker returns the
  // chosen library index, negative for none. Setting returns the former one.
  using WebDialogFunction = std::function<bool(wxWindow* parent, const std::string& address,
                                               const wxString& title, bool modal, int width,
                                               int height)>;
  using ToolPickerFunction = std::function<int(wxWindow* parent, int preselected)>;
  static WebDialogFunction SetWebDialogFunction(WebDialogFunction fn);
  static void SetToolPickerFunction(ToolPickerFunction fn);

  // Machines: the presets, then the user's files of the machines folder.
  std::vector<CMachineDefinition> GetMachineList();
  CMachineDefinition GetCurrentMachine();
  std::string GetCurrentMachineUuid();
  void SetCurrentMachineUuid(const std::string& uuid);
  // Writes the machine file (temporary file renamed over it) and updates the
  // cached list. False, with "Machine definition could not be saved" shown and
  // nothing written, for an unsafe uuid or a failed write.
  bool SaveMachineDefinition(const CMachineDefinition& machine);
  // Deletes the user file of that uuid (never anything for an unsafe one) and
  // drops the cached list.
  void DeleteMachineDefinition(const std::string& uuid);

  // Materials: the built-in table, built once.
  const std::vector<CMaterial>& GetBuiltInMaterials();
  // Remembers the material's desc as the preference "Material".
  void SetMaterial(const CMaterial& material);

private:
  CTolvane();
  void ShowCommandError(const std::wstring& text);
  void ApplyMaterialPreference();

  std::shared_ptr<CTolvaneDoc> document;
  std::vector<CMachineDefinition> machineCache;
  std::deque<QueuedCommand> commandQueue;
  bool documentLoading = false;
};
