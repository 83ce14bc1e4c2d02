/*
 * Offers two ways to the same three angles. A picture button goes through Pick, which ends the
 * dialog and stores a fixed triple, while OK validates the typed fields and lets their validators
 * write into the angle members. Init must run before Create, because the validators are given the
 * addresses of those members and show their values when the dialog opens. Both ways finish with
 * wxID_OK, so the opener cannot tell which one was used and needs only the angles.
 */
#include "dialogs/dlgRotateGeometry.h"

#include <wx/bmpbndl.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "AppFolders.h"
#include "dialogs/EndDialog.h"

namespace {

enum {
  ID_ANGLE_X = 10170,
  ID_ANGLE_Y = 10171,
  ID_ANGLE_Z = 10172,
  ID_BOTTOM = 10173,
  ID_FRONT = 10174,
  ID_BACK = 10175,
  ID_LEFT = 10176,
  ID_RIGHT = 10177,
};

// A missing or unreadable file leaves the button without a picture.
void setPicture(wxBitmapButton* button, const char* file) {
  // LoadFile can decode only formats with a registered handler. The lookup first keeps the five
  // calls from registering PNG again, and wxImage takes ownership of the handler.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  if (!image.LoadFile(wxString::FromUTF8(getImageDir() + file), wxBITMAP_TYPE_ANY)) return;
  button->SetBitmap(wxBitmapBundle(wxBitmap(image)));
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgRotateGeometry, wxDialog);

wxBEGIN_EVENT_TABLE(dlgRotateGeometry, wxDialog)
  EVT_BUTTON(ID_BOTTOM, dlgRotateGeometry::OnBottom)
  EVT_BUTTON(ID_FRONT, dlgRotateGeometry::OnFront)
  EVT_BUTTON(ID_BACK, dlgRotateGeometry::OnBack)
  EVT_BUTTON(ID_LEFT, dlgRotateGeometry::OnLeft)
  EVT_BUTTON(ID_RIGHT, dlgRotateGeometry::OnRight)
  EVT_BUTTON(wxID_OK, dlgRotateGeometry::OnOK)
wxEND_EVENT_TABLE()

dlgRotateGeometry::dlgRotateGeometry(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

void dlgRotateGeometry::Init() {
  bottomButton_ = nullptr;
  frontButton_ = nullptr;
  backButton_ = nullptr;
  leftButton_ = nullptr;
  rightButton_ = nullptr;
  aboutCenter_ = true;
  angleX_ = 0.0;
  angleY_ = 0.0;
  angleZ_ = 0.0;
}

bool dlgRotateGeometry::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  // The angle fields sit inside a group box, so validation must reach them.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS | wxWS_EX_VALIDATE_RECURSIVELY);
  // A null parent has no scale to convert with, so the size is then passed on unscaled.
  wxDialog::Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style, "dialog");
  CreateControls();
  // SetSizeHints fits the dialog to its contents and makes that the minimum, so it needs the
  // finished controls, and Centre needs the final size. The requested size does not outlast this
  // call.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgRotateGeometry::CreateControls() {
  const int b = 5;
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* pickGroup = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Pick side to machine"));
  top->Add(pickGroup, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  wxStaticBox* pickBox = pickGroup->GetStaticBox();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  pickGroup->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  // Buttons appear in the order of these calls, and each starts without a bitmap until setPicture
  // gives it one.
  auto makeButton = [&](int id) {
    auto* button = new wxBitmapButton(pickBox, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                      wxBU_AUTODRAW);
    buttons->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
    return button;
  };
  bottomButton_ = makeButton(ID_BOTTOM);
  frontButton_ = makeButton(ID_FRONT);
  backButton_ = makeButton(ID_BACK);
  leftButton_ = makeButton(ID_LEFT);
  rightButton_ = makeButton(ID_RIGHT);

  auto* angleGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("Enter rotation angles"));
  top->Add(angleGroup, 0, wxEXPAND | wxALL, b);
  wxStaticBox* angleBox = angleGroup->GetStaticBox();
  auto* grid = new wxFlexGridSizer(3, 0, 0);
  angleGroup->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  // Each row ties a label and a control id to the member its validator fills, so a further angle
  // would need only another entry here.
  const struct {
    const char* label;
    int id;
    double* value;
    wxSize size;
  } rows[] = {{"X", ID_ANGLE_X, &angleX_, wxSize(80, -1)},
              {"Y", ID_ANGLE_Y, &angleY_, wxDefaultSize},
              {"Z", ID_ANGLE_Z, &angleZ_, wxDefaultSize}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticText(angleBox, wxID_STATIC, wxGetTranslation(row.label)), 0,
              wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, b);
    auto* field = new wxTextCtrl(angleBox, row.id, wxEmptyString, wxDefaultPosition, row.size, 0);
    // Shows at most three decimals and drops trailing zeroes, so 90.0 appears as "90" and 22.5 as
    // "22.5". Zero is not shown as blank, and an emptied field accordingly fails its transfer,
    // which keeps the dialog open on OK. SetValidator stores a clone, so this local may go out of
    // scope, but the pointer to the angle member is kept and must stay valid.
    wxFloatingPointValidator<double> validator(3, row.value, wxNUM_VAL_NO_TRAILING_ZEROES);
    field->SetValidator(validator);
    grid->Add(field, 0, wxEXPAND | wxALL, b);
    grid->Add(new wxStaticText(angleBox, wxID_STATIC, _("Degrees")), 0,
              wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, b);
  }

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  auto* ok = new wxButton(this, wxID_OK, _("OK"));
  ok->SetDefault();
  row->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  row->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  // The pictures are loaded before Create fits the dialog, so the fitted size allows for them.
  setPicture(bottomButton_, "rotate-bottom.png");
  setPicture(frontButton_, "rotate-front.png");
  setPicture(backButton_, "rotate-back.png");
  setPicture(leftButton_, "rotate-left.png");
  setPicture(rightButton_, "rotate-right.png");
}

wxBitmap dlgRotateGeometry::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgRotateGeometry::GetIconResource(const wxString&) { return wxNullIcon; }

// Typed text is neither validated nor transferred here, so a half-typed angle cannot block a
// picture. The angles are stored after endDialog, which makes them the last values written. An
// opener in ShowModal resumes only after this handler has returned and therefore sees them.
void dlgRotateGeometry::Pick(double x, double y, double z) {
  endDialog(this, wxID_OK);
  angleX_ = x;
  angleY_ = y;
  angleZ_ = z;
}

// The standard OK, also for a dialog that is only shown.
void dlgRotateGeometry::OnOK(wxCommandEvent&) {
  if (Validate() && TransferDataFromWindow()) endDialog(this, wxID_OK);
}

// Bottom is a half turn about X, Front and Back are opposite quarter turns about X, and Left and
// Right are opposite quarter turns about Y. Z is zero in all five.
void dlgRotateGeometry::OnBottom(wxCommandEvent&) { Pick(180, 0, 0); }
void dlgRotateGeometry::OnFront(wxCommandEvent&) { Pick(90, 0, 0); }
void dlgRotateGeometry::OnBack(wxCommandEvent&) { Pick(-90, 0, 0); }
void dlgRotateGeometry::OnLeft(wxCommandEvent&) { Pick(0, -90, 0); }
void dlgRotateGeometry::OnRight(wxCommandEvent&) { Pick(0, 90, 0); }
