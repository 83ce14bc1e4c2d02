// The platform object: construction, access and command dispatch.
#include "CTolvane.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "AppFolders.h"
#include "Preferences.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Exception.h"
#include "tv/str.h"

wxDEFINE_EVENT(tvEVT_RUN_COMMAND, tvRunCommandEvent);

tvRunCommandEvent::tvRunCommandEvent(wxEventType type, int winid, const std::string& name)
    : wxEvent(winid, type), name(name) {}

tvRunCommandEvent::tvRunCommandEvent(wxEventType type, int winid, const std::string& name,
                                     const json_value& args)
    : wxEvent(winid, type), name(name), args(args) {}

// Clone uses this when wxWidgets copies an event for later delivery; name and args must come
// along, or the handler would receive an event without its command.
tvRunCommandEvent::tvRunCommandEvent(const tvRunCommandEvent& other)
    : wxEvent(other), name(other.name), args(other.args) {}

// The constructor runs inside this static's initialisation, so nothing it calls may come back
// through Get or getPlatform: re-entering the initialisation is undefined behaviour. Preferences
// have their own static for that reason and can be used from the constructor.
CTolvane* CTolvane::Get() {
  // Constructed once, thread-safely; lives until the process ends.
  static CTolvane* instance = [] {
    auto* platform = new CTolvane();
    registerGuiPlatform(platform);
    // Programs number their tools as the document's tool list shows them.
    setListedToolsSource([platform] {
      std::vector<std::shared_ptr<CTool>> tools;
      // The document is looked up on each call, not captured, so the list follows whichever
      // document the platform holds at that time.
      if (CTolvaneDoc* doc = platform->GetDocument()) {
        const CToolLibrary* library = doc->GetToolLibrary();
        for (int i = 0; i < library->GetCount(); ++i) tools.push_back(library->GetTool(i));
      }
      return tools;
    });
    return platform;
  }();
  return instance;
}

// The store starts without the user's file; config.json is loaded by the platform's constructor,
// so code that reads preferences should run after the first Get.
CPreferences* CTolvane::GetPreferences() {
  // Never destroyed: its file is written by the explicit saves.
  static CPreferences* store = new CPreferences();
  return store;
}

CTolvane::CTolvane() : document(std::make_shared<CTolvaneDoc>()) {
  CPreferences* prefs = GetPreferences();
  // The folders are made before the load, and a failure to make them does not stop construction.
  makeFolder(getUserDataDir());
  makeFolder(getMachinesDir());
  prefs->Load(getUserDataDir() + "config.json");
  prefs->SetDefaultWString("MachineDefinitionUuid", L"");
  prefs->SetDefaultWString("Material", L"");
  // Runs last, once the file is loaded and the default for "Material" is set.
  ApplyMaterialPreference();
}

CTolvane::~CTolvane() = default;

CMainFrame* CTolvane::GetMainFrame() { return getMainFrame(); }

CGLEngine* CTolvane::GetGLEngine() { return getGLEngine(); }

bool CTolvane::GetDisplayMM() { return getDisplayMM(); }

void CTolvane::UpdateSetupPanel() {
  if (MainFrameLink* link = getMainFrameLink()) link->UpdateSetupPanel();
}

void CTolvane::UpdateToolpathList() {
  if (MainFrameLink* link = getMainFrameLink()) link->UpdateToolpathList();
}

bool CTolvane::RunCommand(const std::string& name) { return RunCommand(name, json_value()); }

bool CTolvane::RunCommand(const std::string& name, const json_value& args) {
  CCAMCommand* cmd = findCommand(name);
  if (!cmd) {
    spdlog::error("No command is registered as \"{}\"", name);
    return false;
  }
  if (!cmd->IsEnabled()) return false;
  if (documentLoading) return false;
  // While an ordinary command runs, only a busy-capable one may start. While only busy-capable
  // ones run, the count is 0 and any command passes this test.
  if (countRunningCommands(true) > 0 && !cmd->CanRunWhileBusy()) return false;

  // Doubles as the failure flag: each handler puts a prefix before the text, so an exception with
  // an empty message is still noticed below.
  std::wstring failure;
  const std::wstring tail = (_("\nProgram may be in an unstable state.\n") +
                             _("Please exit and restart.\n")).ToStdWstring();
  bool result = false;
  try {
    result = cmd->Run(this, document.get(), args);
  } catch (const std::length_error& e) {
    // length_error derives from std::exception, so its handler has to stand before the general one
    // to be reached.
    failure = (_("Memory Allocation Error: ") + wxString::FromUTF8(e.what())).ToStdWstring();
  } catch (const std::exception& e) {
    failure = (_("Error: ") + wxString::FromUTF8(e.what())).ToStdWstring();
  } catch (const char* text) {
    failure = (_("Error: ") + wxString::FromUTF8(text ? text : "")).ToStdWstring();
  } catch (...) {
    failure = (_("Error: ") + "unknown exception").ToStdWstring();
  }
  if (!failure.empty()) {
    // A command that began without a guard must not stay marked running.
    if (cmd->IsRunning()) cmd->EndCommand();
    // The box is modal and runs its own event loop, so it opens only after the command has been
    // ended; events handled meanwhile do not find it still running.
    ShowCommandError(failure + tail);
    return false;
  }

  // The command itself may have closed the main window. getMainWindow would not do here, since it
  // gives null both for a dying window and for none at all, and only the first must stop the work:
  // without a window the command's result is still returned.
  wxWindow* window = getMainFrameLink() ? getMainFrameLink()->GetWindow() : nullptr;
  if (window && window->IsBeingDeleted()) return false;
  if (MainFrameLink* link = getMainFrameLink()) link->UpdateUndoMenuItem();
  return result;
}

void CTolvane::ShowCommandError(const std::wstring& text) {
  wxMessageBox(wxString(text), _("Error"), wxOK | wxCENTRE, getMainWindow());
}

void CTolvane::QueueCommand(const std::string& name) { QueueCommand(name, json_value()); }

void CTolvane::QueueCommand(const std::string& name, const json_value& args) {
  commandQueue.push_back(QueuedCommand{name, args});
}

void CTolvane::ProcessCommandQueue() {
  // A running command that may start while busy holds the queue too.
  while (!commandQueue.empty() && countRunningCommands(false) == 0) {
    // The entry is copied and removed before it runs, because the command may queue more or
    // re-enter this method; it would otherwise run twice. The result is ignored, so a command that
    // RunCommand refuses is not put back. If a command is still marked running when it returns,
    // the rest wait for the next call.
    QueuedCommand next = commandQueue.front();
    commandQueue.pop_front();
    RunCommand(next.name, next.args);
  }
}

bool CTolvane::IsCommandRunning(bool onlyBlocking) { return countRunningCommands(onlyBlocking) > 0; }

bool CTolvane::IsCloseBlocked() {
  for (int i = 0; i < getCommandCount(); ++i) {
    CCAMCommand* cmd = getCommandAt(i);
    // Both conditions are needed: a command that blocks closing does so only during its run.
    if (cmd->IsRunning() && cmd->BlocksClose()) return true;
  }
  return false;
}

CCAMCommand* CTolvane::FindCommand(const std::string& name) { return findCommand(name); }

void CTolvane::ResetAllCommands() { resetAllCommands(); }

void CTolvane::EnableAllCommands() { enableAllCommands(); }

bool CTolvane::DisableCommand(const std::string& name) { return disableCommand(name); }

std::string CTolvane::ValidateCommandName(const std::string& name) {
  if (!findCommand(name)) throw tv::Exception("Command " + name + " cannot be validated.");
  // Returns the caller's spelling, not the registered one: "POCKET" comes back as "POCKET" even if
  // the command is named "Pocket".
  return name;
}

bool CTolvane::OfferArguments(std::shared_ptr<CommandArguments> args) {
  if (IsCommandRunning(false)) return false;
  return offerArgumentsToCommands(this, document.get(), std::move(args));
}
