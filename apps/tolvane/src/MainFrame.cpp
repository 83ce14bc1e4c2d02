/*
 * Runs the main window: menu, key, mouse and window events become commands, view requests or
 * document calls, and the window's place is kept from one start to the next. RunCommand posts an
 * event whose handler queues the command with the platform and processes the queue; idle events
 * process it too. Refresh, fit and view-from-above requests made off the GUI thread come back to
 * it as menu events. The size, move, maximise and close handlers share the placement state:
 * ShowAtKeptPlace restores it, NoteNormalPlacement follows it and SaveWindowPlacement stores it.
 */
#include "MainFrame.h"

#include <gtk/gtk.h>

#include <spdlog/spdlog.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/gdicmn.h>
#include <wx/utils.h>

#include <cstdio>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "TolvaneApp.h"
#include "RecentFiles.h"
#include "commands/JobSaving.h"
#include "camlib/Geometry.h"
#include "tv/Box.h"
#include "tv/Transform.h"
#include "tv/utils.h"
#include "tolvane/TolvaneDoc.h"
#include "gui/UIScale.h"
#include "gui/WindowFit.h"
#include "view/GLEngine.h"
#include "view/GLView.h"
#include "view/Markers.h"
#include "view/RenderController.h"
#include "view/UICallback.h"

namespace {

// Set by the first createMainFrame and cleared by the frame's destructor; file_drop reaches the
// frame through it.
CMainFrame* g_mainFrame = nullptr;

}  // namespace

wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame)
  EVT_MENU(wxID_HELP, CMainFrame::OnHelp)
  EVT_CLOSE(CMainFrame::OnClose)
  EVT_MENU(wxID_EXIT, CMainFrame::OnExit)
  EVT_MENU(wxID_UNDO, CMainFrame::OnUndo)
  EVT_MENU(ID_SAVE_PROJECT, CMainFrame::OnSaveJob)
  EVT_MENU_RANGE(ID_COMMAND_FIRST, ID_COMMAND_LAST, CMainFrame::OnMenuCommand)
  EVT_MENU(ID_VIEW_ABOVE, CMainFrame::OnViewAboveEvent)
  EVT_MENU(ID_FIT_TO_WINDOW, CMainFrame::OnFitEvent)
  EVT_MENU(ID_MAIN_FRAME, CMainFrame::OnRefreshEvent)
  EVT_MENU(wxID_PREFERENCES, CMainFrame::OnPreferences)
  EVT_MENU(wxID_ABOUT, CMainFrame::OnAbout)
  EVT_MENU(ID_GETTING_STARTED, CMainFrame::OnGettingStarted)
  EVT_CHAR(CMainFrame::OnChar)
  EVT_MOUSEWHEEL(CMainFrame::OnMouseWheel)
  EVT_SIZE(CMainFrame::OnSize)
  EVT_MOVE(CMainFrame::OnMove)
  EVT_MAXIMIZE(CMainFrame::OnMaximize)
  EVT_MENU_RANGE(ID_RECENT_FIRST, ID_RECENT_LAST, CMainFrame::OnRecentFile)
  EVT_MENU_RANGE(ID_VIEW_PRESET_FIRST, ID_VIEW_PRESET_LAST, CMainFrame::OnViewPreset)
  EVT_IDLE(CMainFrame::OnProcessCommandQueue)
  EVT_SET_FOCUS(CMainFrame::OnSetFocus)
wxEND_EVENT_TABLE()

CMainFrame* createMainFrame() {
  if (!g_mainFrame)
    g_mainFrame = new CMainFrame(nullptr, wxString::FromUTF8(getVersionText()), wxPoint(50, 50), wxSize(700, 600),
                                 wxDEFAULT_FRAME_STYLE);
  return g_mainFrame;
}

wxString stripMenuMnemonic(const wxString& label) {
  wxString out = label;
  out.Replace("&", "");
  return out;
}

int leftPaneWidth(double uiScale) { return static_cast<int>(300 * uiScale); }

std::string manualUrl(const std::string& docsDir) {
  std::string path = docsDir + "Tolvane7.pdf";
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string url = "file://";
  if (path.empty() || path[0] != '/') url += "/";
  for (const char c : path) {
    if (c == ' ')
      url += "%20";
    else
      url += c;
  }
  return url;
}

CMainFrame::CMainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, ID_MAIN_FRAME, title, pos, size, style, "frame") {
  m_guiThreadId = std::this_thread::get_id();
  // A window owns and deletes its drop target, so the frame and the canvas each need an object of
  // their own.
  SetDropTarget(new file_drop);
  m_recentFiles = std::make_unique<CRecentFiles>();
  enableAllCommands();

  wxGLAttributes display;
  display.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  if (!wxGLCanvas::IsDisplaySupported(display)) spdlog::error("The requested OpenGL attributes are not supported");
  m_view = new GLView(this, display, wxGLContextAttrs(), "tvGLCanvas");
  m_view->SetDropTarget(new file_drop);

  wxAcceleratorEntry entries[11];
  entries[0].Set(wxACCEL_CTRL, 'Z', wxID_UNDO);
  entries[1].Set(wxACCEL_CTRL, 'F', ID_FIT_TO_WINDOW);
  entries[2].Set(wxACCEL_CTRL, 'A', ID_VIEW_ABOVE);
  // Fills entries 3 to 9: Ctrl+1 to Ctrl+7 send the seven preset ids in order, which OnViewPreset
  // turns back into an index.
  for (int i = 0; i < 7; ++i) entries[3 + i].Set(wxACCEL_CTRL, '1' + i, ID_VIEW_PRESET_FIRST + i);
  entries[10].Set(wxACCEL_CTRL, 'S', ID_SAVE_PROJECT);
  SetAcceleratorTable(wxAcceleratorTable(11, entries));
  SetMinSize(wxSize(700, 700));

  Bind(tvEVT_RUN_COMMAND, &CMainFrame::OnRunCommandEvent, this, ID_MAIN_FRAME);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleFullProgramZero, this, ID_TOGGLE_ZERO_MARKER);

  // Without the hook there is no left pane, and LayoutChildren gives the view the full width.
  m_leftPane = mainFrameHooks().createLeftPane ? mainFrameHooks().createLeftPane(this) : nullptr;
  setMainFrame(this, this);
}

CMainFrame::~CMainFrame() {
  setMainFrame(nullptr, nullptr);
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

// Returns before the command has run: the event waits for the event loop, and OnRunCommandEvent
// takes it from there. Callers must not count on any effect of the command on the next line.
void CMainFrame::RunCommand(const std::string& name) {
  tvRunCommandEvent event(tvEVT_RUN_COMMAND, ID_MAIN_FRAME, name);
  event.SetEventObject(this);
  GetEventHandler()->AddPendingEvent(event);
}

void CMainFrame::RunCommand(const std::string& name, const json_value& args) {
  tvRunCommandEvent event(tvEVT_RUN_COMMAND, ID_MAIN_FRAME, name, args);
  event.SetEventObject(this);
  GetEventHandler()->AddPendingEvent(event);
}

void CMainFrame::OnRunCommandEvent(tvRunCommandEvent& event) {
  CTolvane* platform = CTolvane::Get();
  platform->QueueCommand(event.name, event.args);
  platform->ProcessCommandQueue();
}

void CMainFrame::OnProcessCommandQueue(wxIdleEvent& event) {
  CTolvane::Get()->ProcessCommandQueue();
  event.Skip();
}

// ---- view requests ------------------------------------------------------------------

void CMainFrame::RefreshView() {
  if (!OnGuiThread()) {
    // The event table sends this id to OnRefreshEvent, which calls RefreshView again on the GUI
    // thread. QueueEvent takes ownership of the event.
    GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, ID_MAIN_FRAME));
    return;
  }
  if (m_view) {
    m_view->RequestRender();
    m_view->Redraw();
  }
}

void CMainFrame::OnRefreshEvent(wxCommandEvent&) { RefreshView(); }

void CMainFrame::FitToWindow() {
  if (!OnGuiThread()) {
    GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, ID_FIT_TO_WINDOW));
    return;
  }
  // On the GUI thread the fit is left to the view to do later; a request from another thread ends
  // in DoFitToWindow instead, which fits at once.
  if (m_view) m_view->PostFitToWindow();
}

void CMainFrame::OnFitEvent(wxCommandEvent&) { DoFitToWindow(); }

void CMainFrame::DoFitToWindow() {
  if (!m_view) return;
  // The scene is drawn before the fit is asked for, so the order of these three calls matters.
  m_view->RequestRender();
  m_view->Redraw();
  m_view->FitToWindow();
}

void CMainFrame::ShowViewAbove() {
  if (!OnGuiThread()) {
    wxCommandEvent event(wxEVT_MENU, ID_VIEW_ABOVE);
    GetEventHandler()->AddPendingEvent(event);
    return;
  }
  if (!m_view) return;
  // The angles are reset before the fit, which is then made for the new direction.
  m_view->GetEngine()->ResetViewAngles();
  FitToWindow();
  m_view->Refresh(true);
}

void CMainFrame::OnViewAboveEvent(wxCommandEvent&) { ShowViewAbove(); }

CGLEngine* CMainFrame::GetGLEngine() { return m_view ? m_view->GetEngine() : nullptr; }

void CMainFrame::FocusView() {
  if (m_view) m_view->SetFocus();
}

void CMainFrame::OnSetFocus(wxFocusEvent&) { FocusView(); }

// Turns the view to one of seven angle pairs around the centre of the part. Ctrl+5 sends the first
// preset id plus 4, so i is 4 and the angles are 180 and -90. A box from (0, 0, 0) to (50, 50, 6)
// puts the pan target at (25, 25, 3). With no document, geometry, view or valid box, nothing
// changes.
void CMainFrame::OnViewPreset(wxCommandEvent& event) {
  static const double angles[7][2] = {{0, 0}, {0, 180}, {-90, -90}, {90, -90}, {180, -90}, {0, -90}, {-45, -45}};
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  if (!doc || !doc->GetGeometry() || !m_view) return;
  const Box3 box = doc->GetGeometry()->GetTransformedBoundingBox(RigidTransform(), true);
  if (!box.IsValid()) return;
  const int i = event.GetId() - ID_VIEW_PRESET_FIRST;
  if (i < 0 || i > 6) return;
  m_view->GetEngine()->SetPanTarget((box.GetMin() + box.GetMax()) * 0.5);
  m_view->GetEngine()->SetViewAngles(angles[i][0], angles[i][1]);
  FitToWindow();
  RefreshView();
}

void CMainFrame::OnToggleFullProgramZero(wxCommandEvent&) {
  CPreferences* prefs = getPreferences();
  bool full = true;
  prefs->GetBool("ShowFullProgramZero", full);
  prefs->SetBool("ShowFullProgramZero", !full);
  setShowFullProgramZero(!full);
}

void CMainFrame::RefreshAfterLoad() {
  // Steps recorded before the load must not be undone into what is loaded now.
  if (CTolvaneDoc* doc = CTolvane::Get()->GetDocument()) doc->ClearUndo();
  BuildMenus();
  if (m_view) m_view->GetEngine()->SetRenderController(createStandardRenderController());
  FocusView();
  if (m_view) m_view->GetEngine()->SetIsometricView();
  DoFitToWindow();
  // Fits a second time once the events now in progress are done, when the layout may have changed
  // the view's size.
  CallAfter([this] {
    FitToWindow();
    RefreshView();
  });
}

void CMainFrame::AddRecentFile(const std::wstring& path) {
  if (path.empty()) return;
  wxFileName name(path);
  // The list gets an absolute path, so an entry still leads to its file when a later start has
  // another working directory.
  name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                 wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
  m_recentFiles->Add(name.GetFullPath().ToStdWstring());
}

void CMainFrame::UpdateSetupPanel() {
  if (m_leftPane && mainFrameHooks().updateSetupPanel) mainFrameHooks().updateSetupPanel(m_leftPane);
}

void CMainFrame::UpdateToolpathList() {
  if (m_leftPane && mainFrameHooks().updateToolpathList) mainFrameHooks().updateToolpathList(m_leftPane);
}

void CMainFrame::UpdateUndoMenuItem() {
  if (!m_menuBar) return;
  wxMenuItem* item = m_menuBar->FindItem(wxID_UNDO);
  if (!item) return;
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  const bool canUndo = doc && doc->CanUndo();
  // Touches the item only when its state really changes, as this runs after each change of the
  // undo stack.
  if (item->IsEnabled() != canUndo) item->Enable(canUndo);
}

void CMainFrame::OnUndoStackChanged(CTolvaneDoc*) { UpdateUndoMenuItem(); }

// ---- window events -----------------------------------------------------------------

void CMainFrame::OnClose(wxCloseEvent& event) {
  CTolvane* platform = CTolvane::Get();
  // A blocked close is refused before the user is asked about the job.
  if (event.CanVeto() && platform->IsCloseBlocked()) {
    event.Veto();
    return;
  }
  // A close that cannot be refused (the session ends) asks nothing.
  if (event.CanVeto() && !confirmCloseJob(platform, platform->GetDocument())) {
    event.Veto();
    return;
  }
  platform->ResetAllCommands();
  // The placement must be read while the window still exists: the skipped event goes on to the
  // default handler, which destroys the frame.
  SaveWindowPlacement();
  event.Skip();
}

wxRect CMainFrame::CurrentPlacement() {
  // The place kept is the frame's outer corner, title bar and border
  // included, from the client area's corner: the point start-up moves the
  // window to. The window's own position is that of its inside, below the
  // title bar, and would open it lower at every start.
  const wxRect shown = windowOnScreen(this);
  // With the client area starting at (0, 30) and the frame's corner at (50, 80), the place kept is
  // (50, 50). When the place on screen is not known, the window's own position stands in.
  const wxPoint pos =
      (shown.IsEmpty() ? GetPosition() : shown.GetPosition()) - wxGetClientDisplayRect().GetPosition();
  return wxRect(pos, GetSize());
}

// Both sides must reach the client area's: a window of full width and half height does not count
// as filling it.
bool CMainFrame::FillsClientArea() {
  const wxRect area = wxGetClientDisplayRect();
  const wxSize size = GetSize();
  return size.x >= area.width && size.y >= area.height;
}

// The window manager reports a maximise or a restore as two things, the new
// size and the new state, in either order and with the toolkit's own layout
// in between; a busy machine changes the order. So a place is taken for the
// normal one only while the state is normal, no change of state is on its
// way, and the window does not fill the screen (the maximised size reported
// before the state).
void CMainFrame::NoteNormalPlacement() {
  // Goes first because it may settle m_wantedState, which is tested below.
  NoteWindowState();
  if (!IsShown() || IsMaximized() || IsIconized() || IsFullScreen()) return;
  if (m_wantedState != 0 || m_openedMaximized || m_givingSizeBack || FillsClientArea()) return;
  m_normalPlacement = CurrentPlacement();
}

// Brings the state flags up to date with what the window manager reports. m_wantedState is 1 on
// the way to maximised, -1 on the way back and 0 when settled; it returns to 0 only when the
// reported state matches the wanted one.
void CMainFrame::NoteWindowState() {
  const bool maximized = IsMaximized();
  if (maximized) m_seenMaximized = true;
  if ((m_wantedState > 0 && maximized) || (m_wantedState < 0 && !maximized)) m_wantedState = 0;
  // Opened maximised, the window may have been made larger by its frame on
  // its way (its inside kept) before the window manager maximised it, and it
  // would be restored at that size: it is given its kept size back instead.
  if (m_openedMaximized && m_seenMaximized && !maximized && !IsIconized() && m_wantedState == 0) {
    m_openedMaximized = false;
    const wxSize kept = m_normalPlacement.GetSize();
    if (!m_normalPlacement.IsEmpty() && GetSize() != kept) {
      // Holds NoteNormalPlacement off until the size has been given back; otherwise the wrong size
      // would be noted as the normal one.
      m_givingSizeBack = true;
      CallAfter([this, kept] {
        // Cleared before NoteNormalPlacement below, which would return early with it set. The
        // state is checked again because the window may have been maximised or iconized in the
        // meantime.
        m_givingSizeBack = false;
        if (!IsMaximized() && !IsIconized() && m_wantedState == 0) SetSize(kept);
        NoteNormalPlacement();
      });
    }
  }
}

void CMainFrame::Maximize(bool maximize) {
  // Set before the call, because size and state events may follow from it at once. A request for
  // the state the window already has sets nothing, since no change would come to clear it.
  if (maximize != IsMaximized()) m_wantedState = maximize ? 1 : -1;
  wxFrame::Maximize(maximize);
}

void CMainFrame::OnMaximize(wxMaximizeEvent& event) {
  NoteWindowState();
  event.Skip();
}

void CMainFrame::SaveWindowPlacement() {
  CPreferences* prefs = getPreferences();
  // A maximised window keeps the place and size it had before, to go back
  // to; so does one closed on its way to or from maximised.
  NoteNormalPlacement();
  // On its way, it is kept as it was going to be.
  const bool maximized = m_wantedState != 0 ? m_wantedState > 0 : IsMaximized();
  // The normal place is empty if none was ever noted; the present one is then the best there is.
  const wxRect placement = m_normalPlacement.IsEmpty() ? CurrentPlacement() : m_normalPlacement;
  prefs->SetLong("WindowPosX", placement.x);
  prefs->SetLong("WindowPosY", placement.y);
  prefs->SetLong("WindowSizeX", placement.width);
  prefs->SetLong("WindowSizeY", placement.height);
  prefs->SetBool("WindowMaximized", maximized);
}

// Shows the window where SaveWindowPlacement left it. It is moved and shown at its normal size
// even if it was maximised, so that it has a normal size to be restored to.
void CMainFrame::ShowAtKeptPlace() {
  CPreferences* prefs = getPreferences();
  int32_t px = 0, py = 0, sx = 0, sy = 0;
  bool maximized = false;
  prefs->GetLong("WindowPosX", px);
  prefs->GetLong("WindowPosY", py);
  prefs->GetLong("WindowSizeX", sx);
  prefs->GetLong("WindowSizeY", sy);
  prefs->GetBool("WindowMaximized", maximized);
  const wxRect place = placeMainWindow(wxRect(px, py, sx, sy), wxGetClientDisplayRect());
  Move(place.GetPosition());
  ShowFramed(place.GetSize());
  // Written directly, in the same coordinates as CurrentPlacement, relative to the client area's
  // corner. It replaces whatever the events of the move and the showing have noted.
  m_normalPlacement = wxRect(place.GetPosition() - wxGetClientDisplayRect().GetPosition(), place.GetSize());
  if (maximized) {
    // Must be set before Maximize, so that the sizes reported on the way are not taken for the
    // normal one.
    m_openedMaximized = true;
    Maximize();
  }
}

void CMainFrame::OnMove(wxMoveEvent& event) {
  NoteNormalPlacement();
  event.Skip();
}

// File > Close ends without a close event; the next start still opens the
// window where and as large as it was left.
void CMainFrame::OnExit(wxCommandEvent&) {
  if (!confirmCloseJob(CTolvane::Get(), CTolvane::Get()->GetDocument())) return;
  SaveWindowPlacement();
  Destroy();
}

void CMainFrame::OnUndo(wxCommandEvent&) {
  if (CTolvaneDoc* doc = CTolvane::Get()->GetDocument()) doc->Undo();
  // An undo can change toolpaths and setup alike, so the menu item, both lists and the view are
  // all brought up to date.
  UpdateUndoMenuItem();
  UpdateToolpathList();
  UpdateSetupPanel();
  RefreshView();
}

void CMainFrame::OnSaveJob(wxCommandEvent&) { RunCommand("SaveJob"); }

void CMainFrame::OnPreferences(wxCommandEvent&) {
  if (mainFrameHooks().showPreferences) mainFrameHooks().showPreferences(this);
  UpdateSetupPanel();
  UpdateToolpathList();
}

void CMainFrame::OnHelp(wxCommandEvent&) { wxLaunchDefaultBrowser(wxString::FromUTF8(manualUrl(getDocsDir()))); }

// Through the desktop's opener, which shows nothing when no browser opens.
void CMainFrame::OnGettingStarted(wxCommandEvent&) { shellOpen(getGettingStartedUrl()); }

void CMainFrame::OnAbout(wxCommandEvent&) {
  wxString text = wxString::Format(_("%s Build %ld"), wxString::FromUTF8(getVersionText()), getBuildNumber());
  text += "\n\n" + _("Build Date: ") + "02/20/2025";
  const double uiScale = getUIScale();
  text += "\n\n" + wxString::Format("DPI Scaling: %.2f\n", uiScale);
  text += wxString::Format("Content Scaling: %.2f\n", GetContentScaleFactor());
  text += "\n\n" + _("Data Directory:") + "\n" + wxString::FromUTF8(getUserDataDir());
  text += _("\n\n64-Bit Version");
  wxMessageDialog box(this, text, _("About") + " " + wxString::FromUTF8(getVersionText()),
                      wxYES_NO | wxCENTRE);
  box.SetYesNoLabels(_("Ok"), _("Open Data Directory"));
  // The No button carries the label "Open Data Directory", so wxID_NO is the request to open it
  // and not a refusal.
  if (box.ShowModal() == wxID_NO) wxLaunchDefaultApplication(wxString::FromUTF8(getUserDataDir()));
}

void CMainFrame::OnChar(wxKeyEvent& event) {
  if (m_view) {
    UICallback* callback = m_view->GetEngine()->GetUICallback();
    // The view's callback has the first claim on a key; one it handles goes no further.
    if (callback && callback->OnKey(event, true)) return;
  }
  const int code = event.GetKeyCode();
  // The four arrow key codes are consecutive, left to down. They end here without Skip, so the
  // default handling does not see them.
  if (code >= WXK_LEFT && code <= WXK_DOWN) return;
  event.Skip();
}

void CMainFrame::OnMouseWheel(wxMouseEvent& event) {
  if (!m_view) {
    event.Skip();
    return;
  }
  // The wheel is passed to the view even when the frame received the event.
  m_view->OnMouseWheel(event);
}

void CMainFrame::ShowFramed(const wxSize& size) {
  SetSize(size);
  // Remembers the size before the window manager adds its frame; OnSize compares against it.
  m_framedSize = GetSize();
  // A realized window is shown as it is; the window manager's frame comes later.
  gtk_widget_realize(GetHandle());
  Show();
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  // The frame's arrival makes the window larger by the frame (a few pixels to
  // each side, a title bar); any other change (the user's, the window
  // manager's own placement) is kept. A window on its way to maximised gets
  // its size back when it is restored (NoteWindowState).
  if (m_framedSize != wxDefaultSize && GetSize() != m_framedSize) {
    // From 700 x 700 to 710 x 735 the growth is 10 and 35, which is taken for the frame, and the
    // old size is given back. At 900 x 700 the growth of 200 is over the limit, and the new size
    // stays.
    const wxSize grown = GetSize() - m_framedSize;
    if (grown.x >= 0 && grown.y >= 0 && grown.x < 100 && grown.y < 100 && !IsMaximized() && m_wantedState <= 0 &&
        !m_openedMaximized) {
      m_givingSizeBack = true;
      // The size is set after this event has been handled, not from inside it. The remembered size
      // is captured by value because the member is reset below before this runs.
      CallAfter([this, size = m_framedSize] {
        m_givingSizeBack = false;
        if (!IsMaximized() && m_wantedState <= 0) SetSize(size);
        NoteNormalPlacement();
      });
    }
    // The comparison is made once: after the first differing size, later changes are taken as they
    // come.
    m_framedSize = wxDefaultSize;
  }
  // Comes after the check above, whose m_givingSizeBack keeps the grown size from being noted.
  NoteNormalPlacement();
  if (!m_view) {
    std::fputs("SIZE FAIL\n", stdout);
    event.Skip();
    return;
  }
  // The event is not skipped here, as the children are placed by this call.
  LayoutChildren();
}

// The pane takes a fixed scaled width and the view the rest. At a scale of 1.5 the pane is 450
// wide, and in a client area of 1200 the view starts at 450 and is 750 wide.
void CMainFrame::LayoutChildren() {
  const wxSize client = GetClientSize();
  int panelWidth = 0;
  if (m_leftPane) {
    panelWidth = leftPaneWidth(getUIScale());
    m_leftPane->Show();
    m_leftPane->SetSize(0, 0, panelWidth, client.y);
  }
  if (m_view) m_view->SetSize(panelWidth, 0, client.x - panelWidth, client.y);
}

// ---- files -------------------------------------------------------------------------

void CMainFrame::OpenRecentFile(int index) {
  // A file is not opened while a command is running.
  if (CTolvane::Get()->IsCommandRunning(true)) return;
  if (index < 0 || index >= m_recentFiles->GetCount()) return;
  // A copy taken before MoveToFront, after which the index stands for another entry.
  const std::wstring path = m_recentFiles->Get(index);
  if (path.empty()) return;
  m_recentFiles->MoveToFront(index);
  const bool opened = mainFrameHooks().openFile && mainFrameHooks().openFile(path, false, false);
  if (!opened) wxMessageBox(_("Couldn't Open File."), _("Error"), wxOK | wxCENTRE);
}

void CMainFrame::OnRecentFile(wxCommandEvent& event) { OpenRecentFile(event.GetId() - ID_RECENT_FIRST); }

// Opens only the first of the files dropped together. An empty drop counts as done, and a missing
// openFile hook is reported like a file that failed to open.
bool CMainFrame::OpenDroppedFiles(const wxArrayString& files) {
  if (files.empty()) return true;
  const bool opened = mainFrameHooks().openFile && mainFrameHooks().openFile(files[0].ToStdWstring(), true, false);
  if (!opened) wxMessageBox(_("Couldn't Open File."), _("Error"), wxOK, this);
  RefreshView();
  return opened;
}

bool file_drop::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  // Without a main frame, only an empty drop is accepted.
  return g_mainFrame ? g_mainFrame->OpenDroppedFiles(files) : files.empty();
}
