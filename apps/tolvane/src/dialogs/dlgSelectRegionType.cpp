/*
 * Offers eight shape buttons and a list of regions, and turns the user's choice into the result of
 * the modal loop. The table kShapes drives it: CreateControls builds the buttons from it,
 * LoadPictures finds their images in it and OnShapeButton maps a button id to the code passed to
 * EndModal. A right-click on a list row takes another path: it posts EVT_DELETE_REGION and leaves
 * the dialog open.
 */
#include "dialogs/dlgSelectRegionType.h"

#include <wx/bmpbndl.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "AppFolders.h"

wxDEFINE_EVENT(EVT_DELETE_REGION, wxCommandEvent);

namespace {
// The shape, list and Done ids tie the controls to the event table, so each of them must stay
// distinct. ID_DELETE_MENU equals ID_EXCLUDE_CENTER_RECT, but the two do not collide: one arrives
// as a menu event bound to the menu, the other as a button event.
enum {
  ID_REGION_CENTER_RECT = 10152,
  ID_REGION_CORNER_RECT = 10153,
  ID_REGION_CIRCLE = 10154,
  ID_REGION_POLYGON = 10155,
  ID_EXCLUDE_CENTER_RECT = 10000,
  ID_EXCLUDE_CORNER_RECT = 10001,
  ID_EXCLUDE_CIRCLE = 10002,
  ID_EXCLUDE_POLYGON = 10003,
  ID_REGION_LIST = 10004,
  ID_CLEAR_ALL = 10163,
  ID_DONE = 10164,
  ID_DELETE_MENU = 10000,
};

struct ShapeButton {
  int id;
  // Passed to EndModal, so it must not be 0, the result of Done and of closing the window.
  int code;
  const char* picture;
  const char* tip;
  const char* name;  // only the first of each group has one
};

// The order matters: entries 0 to 3 fill regionButtons_ and 4 to 7 fill excludeButtons_, and
// GetShapeButton uses the same split. The codes skip 5, so a code cannot be worked out as index +
// 1: entry 4 has code 6.
const ShapeButton kShapes[8] = {
    {ID_REGION_CENTER_RECT, 1, "region_rect_center_edge.png", "Rectangle (Center, Corner)", "BTN_CENTER_RECT"},
    {ID_REGION_CORNER_RECT, 2, "region_rect_edge_edge.png", "Rectangle (Corner, Corner)", nullptr},
    {ID_REGION_CIRCLE, 3, "region_circle_center_edge.png", "Circle (Center, Corner)", nullptr},
    {ID_REGION_POLYGON, 4, "region_polygon.png", "Polygon", nullptr},
    {ID_EXCLUDE_CENTER_RECT, 6, "exclude_rect_center_edge.png", "Exclude Rectangle (Center, Corner)",
     "BTN_EXCLUDE_CENTER_RECT"},
    {ID_EXCLUDE_CORNER_RECT, 7, "exclude_rect_edge_edge.png", "Exclude Rectangle (Corner, Corner)", nullptr},
    {ID_EXCLUDE_CIRCLE, 8, "exclude_circle_center_edge.png", "Exclude Circle (Center, Corner)", nullptr},
    {ID_EXCLUDE_POLYGON, 9, "exclude_polygon.png", "Exclude Polygon", nullptr},
};
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgSelectRegionType, wxDialog);

wxBEGIN_EVENT_TABLE(dlgSelectRegionType, wxDialog)
  EVT_CLOSE(dlgSelectRegionType::OnClose)
  EVT_BUTTON(ID_REGION_CENTER_RECT, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_REGION_CORNER_RECT, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_REGION_CIRCLE, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_REGION_POLYGON, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_EXCLUDE_CENTER_RECT, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_EXCLUDE_CORNER_RECT, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_EXCLUDE_CIRCLE, dlgSelectRegionType::OnShapeButton)
  EVT_BUTTON(ID_EXCLUDE_POLYGON, dlgSelectRegionType::OnShapeButton)
  EVT_LISTBOX(ID_REGION_LIST, dlgSelectRegionType::OnListSelected)
  EVT_BUTTON(ID_DONE, dlgSelectRegionType::OnDone)
wxEND_EVENT_TABLE()

dlgSelectRegionType::dlgSelectRegionType() { Init(); }

dlgSelectRegionType::dlgSelectRegionType(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const wxPoint& pos, const wxSize& size, long style) {
  Init();
  // The static FromDIP takes its scale from the parent, because this window has not been created
  // yet.
  Create(parent, id, caption, pos, wxWindow::FromDIP(size, parent), style);
}

void dlgSelectRegionType::Init() {
  // The button arrays have no initialisers in the class, so they hold garbage until this has run.
  for (int i = 0; i < 4; ++i) regionButtons_[i] = excludeButtons_[i] = nullptr;
  regionList_ = nullptr;
  clearAllButton_ = nullptr;
}

bool dlgSelectRegionType::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style);
  CreateControls();
  // The buttons must exist before they can take pictures, and the pictures must be in place before
  // SetSizeHints measures the content.
  LoadPictures();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgSelectRegionType::CreateControls() {
  const int b = FromDIP(3);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  // Builds one titled box with a row of four buttons, from kShapes[first] to kShapes[first + 3],
  // and stores the pointers in the given array.
  auto group = [&](const wxString& label, int first, wxBitmapButton** buttons) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, label);
    top->Add(box, 0, wxEXPAND | wxALL, b);
    auto* grid = new wxGridSizer(4, 0, 0);
    box->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
    for (int i = 0; i < 4; ++i) {
      const ShapeButton& s = kShapes[first + i];
      // The buttons are children of the static box, not of the dialog. Their click events still
      // reach the dialog's event table, since command events travel up through the parents.
      buttons[i] = s.name ? new wxBitmapButton(box->GetStaticBox(), s.id, wxBitmapBundle(), wxDefaultPosition,
                                               wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator, s.name)
                          : new wxBitmapButton(box->GetStaticBox(), s.id, wxBitmapBundle(), wxDefaultPosition,
                                               wxDefaultSize, wxBU_AUTODRAW);
      // The table holds plain text, so the tip is translated here, when the control is made.
      buttons[i]->SetToolTip(wxGetTranslation(s.tip));
      grid->Add(buttons[i], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, b);
    }
  };
  group(_("Add Region to Machine"), 0, regionButtons_);
  group(_("Add Keepout Region"), 4, excludeButtons_);

  regionList_ = new wxListBox(this, ID_REGION_LIST, wxDefaultPosition, wxSize(-1, FromDIP(123)), 0, nullptr,
                              wxLB_SINGLE);
  top->Add(regionList_, 0, wxEXPAND | wxALL, b);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  // The event table has no entry for this button; the owner reaches it through GetClearAllButton.
  clearAllButton_ = new wxButton(this, ID_CLEAR_ALL, _("Clear All"));
  buttons->Add(clearAllButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(FromDIP(3), FromDIP(3), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(FromDIP(3), FromDIP(3), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, ID_DONE, _("Done")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  // Mouse events do not travel up to the parent window, so an entry in the dialog's event table
  // would not see this click; it has to be bound on the list itself.
  regionList_->Bind(wxEVT_RIGHT_DOWN, &dlgSelectRegionType::OnListRightDown, this);
}

void dlgSelectRegionType::LoadPictures() {
  wxLogNull quiet;  // a missing picture leaves its button without one
  for (int i = 0; i < 8; ++i) {
    wxImage image;
    const wxString path = wxString::FromUTF8(getImageDir() + kShapes[i].picture);
    // Skips just this picture; the remaining buttons still get theirs.
    if (!image.LoadFile(path, wxBITMAP_TYPE_ANY) || !image.IsOk()) continue;
    GetShapeButton(i)->SetBitmap(wxBitmapBundle::FromBitmap(wxBitmap(image)));
  }
}

wxBitmapButton* dlgSelectRegionType::GetShapeButton(int index) const {
  if (index < 0 || index >= 8) return nullptr;
  // Index 5, for example, gives excludeButtons_[1], the corner-to-corner keep-out rectangle.
  return index < 4 ? regionButtons_[index] : excludeButtons_[index - 4];
}

// The event is queued rather than handled at once, so a handler that changes the list runs after
// the right-click handling that led here. wxPostEvent queues a copy, which is why a local event is
// enough.
void dlgSelectRegionType::PostDeleteRegion(int row) {
  wxCommandEvent request(EVT_DELETE_REGION, 0);
  request.SetInt(row);
  wxPostEvent(this, request);
}

// The event is not skipped, so closing the window just ends the modal loop; the dialog object
// remains for its owner to destroy.
void dlgSelectRegionType::OnClose(wxCloseEvent&) { EndModal(0); }

void dlgSelectRegionType::OnShapeButton(wxCommandEvent& event) {
  // The ids are distinct, so one entry matches. ID_EXCLUDE_CIRCLE, for example, ends the loop with
  // 8.
  for (const ShapeButton& s : kShapes)
    if (s.id == event.GetId()) EndModal(s.code);
}

void dlgSelectRegionType::OnDone(wxCommandEvent&) { EndModal(0); }

// Skipping passes the event on to further handlers; nothing is done with the selection here.
void dlgSelectRegionType::OnListSelected(wxCommandEvent& event) { event.Skip(); }

void dlgSelectRegionType::OnListRightDown(wxMouseEvent& event) {
  // Takes the row under the pointer, which need not be the selected one.
  const int row = regionList_->HitTest(event.GetPosition());
  if (row == wxNOT_FOUND) {
    event.Skip();
    return;
  }
  auto* menu = new wxMenu;
  menu->Append(ID_DELETE_MENU, _("Delete"), wxString(), wxITEM_NORMAL);
  // The row is captured by value, so the request names the row that was clicked even if the
  // selection differs.
  menu->Bind(wxEVT_MENU, [this, row](wxCommandEvent&) { PostDeleteRegion(row); }, ID_DELETE_MENU);
  regionList_->PopupMenu(menu, event.GetPosition());
  event.Skip();
  // PopupMenu returns once the menu is dismissed and does not take ownership, so the menu is
  // deleted here.
  delete menu;
}
