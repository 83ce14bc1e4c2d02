#pragma once
// CMainFrame: the program's only top-level window: the menu bar built from the
// registered commands, the workflow side panel on the left and the 3-D view
// filling the rest. Menu items, accelerators, dropped files and posted
// run-command events become commands run through the platform object.
//
// RefreshView, FitToWindow and ShowViewAbove may be called from any thread;
// off the GUI thread they only post an event to the frame.

#include <map>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include <wx/dnd.h>
#include <wx/frame.h>

#include "AppFolders.h"
#include "camlib/EventWatcher.h"
#include "tv/json.h"

class CGLEngine;
class CRecentFiles;
class GLView;


class tvRunCommandEvent;
class wxMenu;
class wxMenuBar;
class wxMenuItem;

// Window and menu ids of the frame.
enum MainFrameId {
  ID_LEFT_PANE = 10000,
  ID_VIEW_ABOVE = 11005,
  ID_FIT_TO_WINDOW = 11006,
  ID_MAIN_FRAME = 11010,
  ID_TOGGLE_ZERO_MARKER = 11012,
  ID_VIEW_PRESET_FIRST = 11013,
  ID_VIEW_PRESET_LAST = 11019,
  ID_GETTING_STARTED = 11020,
  ID_SAVE_PROJECT = 11021,
  ID_RECENT_FIRST = 15011,
  ID_RECENT_LAST = 15020,
  ID_COMMAND_FIRST = 16004,
  ID_COMMAND_LAST = 17004,
};

class CMainFrame : public wxFrame, public CEventWatcher, public MainFrameLink {
 public:
  CMainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);
  ~CMainFrame() override;

  // Posts the command; it runs from the event loop, never inside the caller.
  void RunCommand(const std::string& name);
  void RunCommand(const std::string& name, const json_value& args);

  void RefreshView() override;
  void FitToWindow();
  void ShowViewAbove();
  void DoFitToWindow();
  void RefreshAfterLoad();
  void AddRecentFile(const std::wstring& path);
  void UpdateSetupPanel() override;
  void UpdateToolpathList() override;
  void UpdateUndoMenuItem() override;
  wxWindow* GetWindow() override { return this; }
  CGLEngine* GetGLEngine() override;
  void FocusView();

  // Menus.
  void BuildMenus();
  void UpdateMenuEnabling(wxMenuBar* bar);
  wxMenuBar* GetMenus() const { return m_menuBar; }
  // The command name behind a menu label (mnemonics ignored); empty for none.
  std::string CommandForLabel(const wxString& label) const;

  // The one-time work after start-up (demonstration part, default tools,
  // units question).
  void OnFirstActivate();

  // Opens recent entry index (as the menu item of id 15011 + index does).
  void OpenRecentFile(int index);
  CRecentFiles* GetRecentFiles() { return m_recentFiles.get(); }
  GLView* GetView() { return m_view; }
  wxWindow* GetLeftPane() { return m_leftPane; }
  // Opens the first of the files; true when there was nothing to open.
  bool OpenDroppedFiles(const wxArrayString& files);
  // Lays out the panel and the view in the client area.
  void LayoutChildren();
  // Shows the window at once at this outer size, its frame included. The
  // toolkit would otherwise hold the showing back until the window manager has
  // said how large the frame is, and then lay the window out once at the size
  // of the frame alone (its panel and menu bar at less than nothing). Shown at
  // once, the toolkit keeps the inside when the frame is known and makes the
  // window larger by the frame; the window is given back this size then.
  void ShowFramed(const wxSize& size);
  // Shows the window where and as large as it was left (the preferences
  // "WindowPosX" .. "WindowSizeY"), maximised again when it was closed so
  // ("WindowMaximized"); its normal place and size are then those it had
  // before it was maximised.
  void ShowAtKeptPlace();
  // Asks the window manager to maximise or restore the window; until it has,
  // the window is on its way and its place is not taken for the normal one.
  void Maximize(bool maximize = true) override;

  void OnUndoStackChanged(CTolvaneDoc* doc) override;
  // Opens the getting-started page (also from the welcome screen).
  void OnGettingStarted(wxCommandEvent& event);

 private:
  void AddMenuItem(const wxString& label, const char* name, wxMenu* menu);
  void OnMenuCommand(wxCommandEvent& event);
  void OnRunCommandEvent(tvRunCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnExit(wxCommandEvent& event);
  // Keeps the window's place and size for the next start.
  void SaveWindowPlacement();
  void OnUndo(wxCommandEvent& event);
  void OnSaveJob(wxCommandEvent& event);
  void OnViewAboveEvent(wxCommandEvent& event);
  void OnFitEvent(wxCommandEvent& event);
  void OnRefreshEvent(wxCommandEvent& event);
  void OnPreferences(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMove(wxMoveEvent& event);
  // The window's place (its frame's outer corner, from the client area's
  // corner) and outer size as they stand.
  wxRect CurrentPlacement();
  // Notes the place and size while the window stands settled in its normal
  // state: neither maximised nor minimised nor on its way to or from either.
  // The ones to keep when it closes maximised.
  void NoteNormalPlacement();
  // Follows the window's state as the window manager reports it; gives a
  // window opened maximised its kept normal size once it is restored.
  void NoteWindowState();
  // True while the window fills the screen's client area: maximised, though
  // the window manager may not have said so yet.
  bool FillsClientArea();
  void OnMaximize(wxMaximizeEvent& event);
  void OnRecentFile(wxCommandEvent& event);
  void OnViewPreset(wxCommandEvent& event);
  void OnProcessCommandQueue(wxIdleEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnToggleFullProgramZero(wxCommandEvent& event);
  bool OnGuiThread() const { return std::this_thread::get_id() == m_guiThreadId; }

  GLView* m_view = nullptr;
  wxWindow* m_leftPane = nullptr;
  std::map<std::wstring, std::string> m_menuCommands;
  wxMenuBar* m_menuBar = nullptr;
  std::unique_ptr<CRecentFiles> m_recentFiles;
  std::thread::id m_guiThreadId;
  bool m_inMenuCommand = false;
  wxSize m_framedSize = wxDefaultSize;  // the outer size to give back once the frame is known
  wxRect m_normalPlacement;              // the last place and size while settled in the normal state
  int m_wantedState = 0;                 // 1 maximise, -1 restore asked of the window manager and not yet seen
  bool m_openedMaximized = false;        // opened maximised and not restored since
  bool m_seenMaximized = false;          // the window manager has shown it maximised
  bool m_givingSizeBack = false;         // a size of its own is about to be given back to the window

  wxDECLARE_EVENT_TABLE();
};

// Accepts dropped files on the frame and the view.
class file_drop : public wxFileDropTarget {
 public:
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;
};

// The frame, made on the first call.
CMainFrame* createMainFrame();

wxString stripMenuMnemonic(const wxString& label);
// Side panel width for a UI scale: 300 px scaled, truncated.
int leftPaneWidth(double uiScale);
// The help address of a manual in a folder: "file://" + absolute path with
// spaces as %20.
std::string manualUrl(const std::string& docsDir);
