#include "dialogs/NoFileDialog.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <chrono>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"

namespace {

// Item ids of the pop-up menus.
enum { kListToolsItem = 10000, kSetMachineItem = 10001, kGettingStartedItem = 10001 };

// What a recent file's link shows: its name and extension, no folder.
wxString linkLabel(const std::wstring& path) {
  const wxFileName name(path);
  return name.GetName() + "." + name.GetExt();
}

// The toolkit's native link on GTK reads its label as mnemonic text, so a file
// name's underscores would show doubled ("mount__rush.stl") and an ampersand
// would vanish. The generic link draws its label as it is; it takes the
// layout link's place, id and name.
wxGenericHyperlinkCtrl* plainLink(wxHyperlinkCtrl* layoutLink) {
  auto* link = new wxGenericHyperlinkCtrl(layoutLink->GetParent(), layoutLink->GetId(), layoutLink->GetLabel(),
                                          layoutLink->GetURL(), wxDefaultPosition, wxDefaultSize,
                                          layoutLink->GetWindowStyle(), layoutLink->GetName());
  link->MoveAfterInTabOrder(layoutLink);
  if (wxSizer* sizer = layoutLink->GetContainingSizer()) {
    sizer->Replace(layoutLink, link);
    layoutLink->SetContainingSizer(nullptr);
  }
  layoutLink->Destroy();
  return link;
}

// The toolkit holds a new main window's first showing back until the window
// manager has told it the size of its frame. A dialog shown meanwhile reaches
// the screen first, as a window of its own, and the owner then opens above it.
// So this waits, running only the window system's own events (no clicks,
// timers or commands), until the owner is really shown, a few seconds at most.
void waitUntilShownOnScreen(wxWindow* owner) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop || !owner || !owner->IsShown() || !owner->GetHandle()) return;
  GtkWidget* widget = owner->GetHandle();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!gtk_widget_get_mapped(widget) && std::chrono::steady_clock::now() < giveUp) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(5);
  }
}

}  // namespace

NoFileDialog::NoFileDialog(wxWindow* parent) {
  if (loadDialogLayout(this, parent, "WELCOME_DIALOG", missing_)) CreateControls();
}

NoFileDialog::~NoFileDialog() = default;

void NoFileDialog::CreateControls() {
  load_ = findLayoutControl<wxButton>(this, "idLoad", missing_);
  load2_ = findLayoutControl<wxButton>(this, "idLoad2", missing_);
  setup_ = findLayoutControl<wxButton>(this, "idSetup", missing_);
  help_ = findLayoutControl<wxButton>(this, "idHelp", missing_);
  const char* const linkNames[NUM_RECENT_FILES] = {"idLink0", "idLink1", "idLink2", "idLink3", "idLink4"};
  wxHyperlinkCtrl* layoutLinks[NUM_RECENT_FILES] = {};
  for (int i = 0; i < NUM_RECENT_FILES; ++i)
    layoutLinks[i] = findLayoutControl<wxHyperlinkCtrl>(this, linkNames[i], missing_);
  auto* dummy = findLayoutControl<wxStaticText>(this, "idRecentFilesDummy", missing_);
  if (!missing_.empty()) return;
  for (int i = 0; i < NUM_RECENT_FILES; ++i) links_[i] = plainLink(layoutLinks[i]);

  dummy->Destroy();
  for (int i = 0; i < recent_.GetCount() && i < NUM_RECENT_FILES; ++i) {
    const std::wstring path = recent_.Get(i);
    if (path.empty()) {
      links_[i]->Destroy();
      links_[i] = nullptr;
      continue;
    }
    links_[i]->SetLabel(linkLabel(path));
    links_[i]->SetURL(wxString(path));
    links_[i]->Bind(wxEVT_HYPERLINK, [this, i, path](wxHyperlinkEvent&) { OpenRecentFile(i, path); });
  }
  load_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenFile(); });
  load2_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenFile(); });
  setup_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PopupMenu(MakeSetupMenu().get()); });
  help_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PopupMenu(MakeHelpMenu().get()); });
  Layout();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
}

int NoFileDialog::ShowModal() {
  waitUntilShownOnScreen(GetParent());
  return wxDialog::ShowModal();
}

wxGenericHyperlinkCtrl* NoFileDialog::GetLink(int i) const {
  return i >= 0 && i < NUM_RECENT_FILES ? links_[i] : nullptr;
}

void NoFileDialog::EndWithOk() { endDialog(this, wxID_OK); }

void NoFileDialog::OpenFile() {
  if (CTolvane::Get()->RunCommand("Open")) EndWithOk();
}

void NoFileDialog::OpenRecentFile(int i, const std::wstring& path) {
  CTolvane* platform = CTolvane::Get();
  CCAMCommand* open = platform->FindCommand("open");
  json_value args = json_value::MakeObject();
  args["filename"].SetString(wxString(path).utf8_string());
  if (open && open->Run(platform, platform->GetDocument(), args)) {
    recent_.MoveToFront(i);
    EndWithOk();
    return;
  }
  wxMessageBox(_("Couldn't Open File."), _("Error"), wxOK | wxCENTRE, this);
}

std::unique_ptr<wxMenu> NoFileDialog::MakeSetupMenu() {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(kListToolsItem, _("List Tools"));
  menu->Append(kSetMachineItem, _("Set Machine"));
  menu->Bind(wxEVT_MENU, [](wxCommandEvent&) { CTolvane::Get()->RunCommand("ListTools"); }, kListToolsItem);
  menu->Bind(wxEVT_MENU, [](wxCommandEvent&) { CTolvane::Get()->RunCommand("selectmachine"); },
             kSetMachineItem);
  return menu;
}

std::unique_ptr<wxMenu> NoFileDialog::MakeHelpMenu() {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(kGettingStartedItem, _("Getting Started"));
  menu->Bind(
      wxEVT_MENU,
      [](wxCommandEvent& event) {
        if (CMainFrame* frame = getMainFrame()) frame->OnGettingStarted(event);
      },
      kGettingStartedItem);
  return menu;
}
