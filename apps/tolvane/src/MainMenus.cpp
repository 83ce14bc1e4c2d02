// The menu bar, built from the registered commands and greyed by job type and
// kind of geometry.

#include <wx/filename.h>
#include <wx/menu.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "RecentFiles.h"
#include "camlib/Geometry.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// The last id handed to a command item. AddMenuItem raises it before use, so after the reset in
// BuildMenus the first item gets 16005, the second 16006; a skipped command uses up no id.
int lastMenuCommandId = ID_COMMAND_FIRST;

// The three spaces become part of the title, so a search for a menu by its title has to allow for
// them. The bar owns the menu from here on.
void appendPaddedMenu(wxMenuBar* bar, wxMenu* menu, const wxString& title) { bar->Append(menu, title + "   "); }

// Gathers the items depth first, a submenu's own entry before its contents. Recent files are left
// out with their whole submenu: their labels are file names, and a file called "Open" would
// otherwise be taken for the command of that label. The comparison needs the same translated text
// that BuildMenus gives the submenu.
void collectMenuItems(std::vector<wxMenuItem*>& list, wxMenu* menu) {
  const wxString recent = _("Recent Files");
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->GetItemLabel() == recent) continue;
    list.push_back(item);
    if (item->GetSubMenu()) collectMenuItems(list, item->GetSubMenu());
  }
}

// Not the opposite of isRelief: without a document or geometry both are false, and geometry then
// rules out no command.
bool isPolygonModel(CTolvaneDoc* doc) { return doc && doc->GetGeometry() && doc->GetGeometry()->IsPolygonal(); }

bool isRelief(CTolvaneDoc* doc) { return doc && doc->GetGeometry() && !doc->GetGeometry()->IsPolygonal(); }

}  // namespace

// Built on the first call, so a part may fill in its entries while the program's static objects
// are still being set up, in whatever order that happens. The callers share this one object.
MainFrameHooks& mainFrameHooks() {
  static MainFrameHooks hooks;
  return hooks;
}

// Adds nothing when the command is not registered or is disabled, so the menus shrink to the
// commands at hand. The link from item to command is the translated label without its mnemonic,
// not the id. Labels must therefore be unique across the whole bar: a second item with the same
// text would take over the first one's entry.
void CMainFrame::AddMenuItem(const wxString& label, const char* name, wxMenu* menu) {
  CCAMCommand* command = findCommand(name);
  if (!command || !command->IsEnabled()) return;
  ++lastMenuCommandId;
  menu->Append(lastMenuCommandId, label, wxString());
  m_menuCommands[stripMenuMnemonic(label).ToStdWstring()] = name;
}

std::string CMainFrame::CommandForLabel(const wxString& label) const {
  const auto it = m_menuCommands.find(stripMenuMnemonic(label).ToStdWstring());
  return it == m_menuCommands.end() ? std::string() : it->second;
}

// Builds the whole bar anew, with the label map and the id counter reset so that nothing of the
// former bar stays behind. It needs m_recentFiles to exist.
void CMainFrame::BuildMenus() {
  wxMenuBar* old = GetMenuBar();
  // The frame must let go of the old bar before it is deleted, or it would keep a pointer to a
  // dead object.
  SetMenuBar(nullptr);
  delete old;
  m_menuBar = new wxMenuBar;
  m_menuCommands.clear();
  lastMenuCommandId = ID_COMMAND_FIRST;

  auto* file = new wxMenu;
  AddMenuItem(_("&Open"), "Open", file);
  AddMenuItem(_("Open 2D DXF"), "Extrude2D", file);
  // isAppendEnabled() returns false at present, so this item stays out even when the command is
  // registered.
  if (isAppendEnabled()) AddMenuItem(_("&Append Check Surface"), "Append", file);
  AddMenuItem(_("Save Relief as &Bitmap"), "SaveReliefAsBitmap", file);
  AddMenuItem(_("&Save Relief as STL"), "SaveRelief3d", file);
  AddMenuItem(_("&Save Project"), "SaveJob", file);
  // Items appended directly, here and below, have fixed ids and no entry in the label map;
  // UpdateMenuEnabling leaves them as they are.
  file->Append(wxID_EXIT, _("&Close"), wxString());
  auto* recent = new wxMenu;
  for (int i = 0; i < m_recentFiles->GetCount(); ++i) {
    const std::wstring path = m_recentFiles->Get(i);
    if (path.empty()) continue;
    // The id follows the index in the list, not the position in the menu: if entry 1 is empty,
    // entry 2 still gets 15013, which leads back to index 2.
    recent->Append(ID_RECENT_FIRST + i, wxFileName(path).GetFullName(), wxString());
  }
  // An empty submenu is not attached, so no menu owns it and it has to be deleted here.
  if (recent->GetMenuItemCount() > 0)
    file->AppendSubMenu(recent, _("Recent Files"));
  else
    delete recent;
  appendPaddedMenu(m_menuBar, file, _("&File"));

  auto* edit = new wxMenu;
  edit->Append(wxID_UNDO, _("Undo"), wxString());
  edit->Append(wxID_PREFERENCES, _("Preferences"), wxString());
  appendPaddedMenu(m_menuBar, edit, _("&Edit"));

  auto* view = new wxMenu;
  view->Append(ID_VIEW_ABOVE, _("View &Above"), wxString());
  view->Append(ID_FIT_TO_WINDOW, _("&Fit to Window"), wxString());
  view->Append(ID_TOGGLE_ZERO_MARKER, _("Toggle Zero Marker Size"), wxString());
  appendPaddedMenu(m_menuBar, view, _("&View"));

  auto* geometry = new wxMenu;
  AddMenuItem(_("Replace Geometry"), "ReplaceGeometry", geometry);
  AddMenuItem(_("Set Geometry Size"), "SetGeometrySize", geometry);
  AddMenuItem(_("&Scale Geometry"), "ScaleGeometry", geometry);
  AddMenuItem(_("&Rotate Geometry"), "RotateGeometry", geometry);
  AddMenuItem(_("Geometry &Properties"), "GeomProps", geometry);
  appendPaddedMenu(m_menuBar, geometry, _("&Geometry"));

  auto* relief = new wxMenu;
  AddMenuItem(_("Smooth Relief"), "SmoothBitmap", relief);
  appendPaddedMenu(m_menuBar, relief, _("&Relief"));

  auto* job = new wxMenu;
  AddMenuItem(_("Select Machine"), "selectmachine", job);
  AddMenuItem(_("List Tools"), "ListTools", job);
  AddMenuItem(_("Set Job Type"), "SetJobType", job);
  AddMenuItem(_("Define Stock"), "definestock2", job);
  AddMenuItem(_("Set Program Zero"), "SetProgramZero3a", job);
  AddMenuItem(_("Set &Retract Height"), "RetractHeight", job);
  AddMenuItem(_("Set Max &Depth"), "setmaxdepth", job);
  AddMenuItem(_("Set Machine Region"), "DefineBoundary", job);
  auto* caps = new wxMenu;
  AddMenuItem(_("Cap All Holes"), "capholes", caps);
  AddMenuItem(_("Remove Caps"), "removecaps", caps);
  job->AppendSubMenu(caps, _("Cap Holes"));
  AddMenuItem(_("Set Geometry Supports"), "MoveSupports", job);
  appendPaddedMenu(m_menuBar, job, _("&Job Setup"));

  auto* toolpaths = new wxMenu;
  AddMenuItem(_("Roughing"), "roughing_toolpath", toolpaths);
  AddMenuItem(_("Unified Finishing"), "finishing3d_toolpath", toolpaths);
  AddMenuItem(_("Cutout"), "cutout_toolpath", toolpaths);
  toolpaths->AppendSeparator();
  AddMenuItem(_("Parallel Finishing"), "parallel_finish_toolpath", toolpaths);
  AddMenuItem(_("Waterline Finishing"), "waterline_finish_toolpath", toolpaths);
  AddMenuItem(_("Pencil Finishing"), "pencil_finish_toolpath", toolpaths);
  toolpaths->AppendSeparator();
  AddMenuItem(_("Contour (2D)"), "toolpath_contour", toolpaths);
  AddMenuItem(_("Pocket (2D)"), "toolpath_pocket", toolpaths);
  AddMenuItem(_("Drilling"), "drill", toolpaths);
  appendPaddedMenu(m_menuBar, toolpaths, _("Toolpaths"));

  auto* help = new wxMenu;
  help->Append(ID_GETTING_STARTED, _("Getting Started"), wxString());
  AddMenuItem(_("Add Default Tools"), "add_default_tools", help);
  if (!isStartupSkipSet()) AddMenuItem(_("Check for Updates"), "CheckForUpdates", help);
  help->Append(wxID_ABOUT, _("About"), wxString());
  appendPaddedMenu(m_menuBar, help, _("&Help"));

  // Items are greyed before the bar is attached, which is why the bar is passed as an argument
  // rather than fetched from the frame.
  UpdateMenuEnabling(m_menuBar);
  UpdateUndoMenuItem();
  SetMenuBar(m_menuBar);
}

// Each test can only rule the command out. A two-sided job (type 1) on a relief needs both
// SupportsTwoSidedJob and SupportsReliefGeometry. With no document or job the type is -1, which
// restricts nothing, so with no document at all every registered command applies.
bool commandAppliesToDocument(CCAMCommand* command, CTolvaneDoc* doc) {
  if (!command) return false;
  const int jobType = doc && doc->GetJob() ? doc->GetJob()->GetJobType() : -1;
  const bool oneSided = jobType == 0, twoSided = jobType == 1, kind2 = false;
  const bool polygon = isPolygonModel(doc), relief = isRelief(doc);
  if (oneSided && !command->SupportsOneSidedJob()) return false;
  if (twoSided && !command->SupportsTwoSidedJob()) return false;
  if (kind2 && !command->SupportsJobKind2()) return false;
  if (polygon && !command->SupportsPolygonGeometry()) return false;
  if (relief && !command->SupportsReliefGeometry()) return false;
  return true;
}

void CMainFrame::UpdateMenuEnabling(wxMenuBar* bar) {
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  std::vector<wxMenuItem*> items;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) collectMenuItems(items, bar->GetMenu(i));
  for (wxMenuItem* item : items) {
    // Separators, submenu titles and fixed items yield no command name and are passed over.
    const std::string name = CommandForLabel(item->GetItemLabel());
    if (name.empty()) continue;
    CCAMCommand* command = findCommand(name);
    if (!command) continue;
    item->Enable(commandAppliesToDocument(command, doc));
  }
}

// Goes from the event's id to the item, from its label to the command name, and runs that with
// empty arguments. A menu event that arrives while a command is still running from here, say from
// a dialog's event loop, is dropped rather than queued.
void CMainFrame::OnMenuCommand(wxCommandEvent& event) {
  if (m_inMenuCommand || !m_menuBar) return;
  m_inMenuCommand = true;
  // Clears the flag on every way out, the early returns and exceptions included; a flag left set
  // would block the menu for good.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{m_inMenuCommand};
  wxMenuItem* item = m_menuBar->FindItem(event.GetId());
  if (!item) return;
  const std::string name = CommandForLabel(item->GetItemLabel());
  if (name.empty()) return;
  CTolvane::Get()->RunCommand(name, json_value());
}
