/*
 * Builds a small dialog with an instruction text and one button, laid out by a sizer. The button
 * is tied to its handler by its id in the event table, and the handler merely hides the window.
 */
#include "dialogs/CdlgAddSupports.h"

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
enum { ID_DONE = 10017 };
}

wxIMPLEMENT_DYNAMIC_CLASS(CdlgAddSupports, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgAddSupports, wxDialog)
  EVT_BUTTON(ID_DONE, CdlgAddSupports::OnDoneClick)
wxEND_EVENT_TABLE()

CdlgAddSupports::CdlgAddSupports(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style) {
  // The size is scaled to the display's resolution through the parent; without a parent it is used
  // as given.
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgAddSupports::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  // Fits the window to its contents and makes that its smallest size; centring comes after because
  // it needs the final size.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void CdlgAddSupports::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  const int border = FromDIP(5);
  top->Add(new wxStaticText(this, wxID_STATIC,
                            _("Click the area surrounding the \ngeometry below to add supports.\n\n"
                              "Right-click anywhere to delete the \nlast support")),
           0, wxEXPAND | wxALL, border);
  top->Add(new wxButton(this, ID_DONE, _("Done")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
}

// Hiding leaves the object alive, so whoever owns it can still ask whether it is shown.
void CdlgAddSupports::OnDoneClick(wxCommandEvent&) { Show(false); }

wxBitmap CdlgAddSupports::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon CdlgAddSupports::GetIconResource(const wxString&) { return wxNullIcon; }
