/*
 * Asks for a maximum cutting depth as a typed number, or takes it from the middle or bottom of the
 * stock. Prepare converts the stock box and the depth from millimetres to the display unit, and
 * the dialog works in that unit until GetDepthMM converts back. A validator links the text field
 * to depth_, so code that changes depth_ must call TransferDataToWindow to show it. At program
 * start the file registers a function with CCMDSetMaxDepth that runs the dialog.
 */
#include "dialogs/dlgSetMaxDepth3.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "commands/CCMDSetMaxDepth.h"
#include "gui/UIScale.h"

namespace {
enum { ID_DEPTH = 10166, ID_MIDDLE = 10167, ID_BOTTOM = 10168, ID_DIALOG = 10157 };

wxBitmap loadPicture(const char* name) {
  // Registers the PNG handler if it is not there yet, so repeated calls add no duplicates. wxImage
  // takes ownership of the handler.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  // A failed load gives wxNullBitmap, which callers test with IsOk before use.
  if (!image.LoadFile(wxString::FromUTF8(getImageDir() + name), wxBITMAP_TYPE_ANY)) return wxNullBitmap;
  return wxBitmap(image);
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(dlgSetMaxDepth3, wxDialog);

// OK and Cancel need no entries: wxDialog handles their standard ids, and on OK it validates the
// field and copies it to depth_ before closing.
wxBEGIN_EVENT_TABLE(dlgSetMaxDepth3, wxDialog)
  EVT_BUTTON(ID_MIDDLE, dlgSetMaxDepth3::OnUseMiddle)
  EVT_BUTTON(ID_BOTTOM, dlgSetMaxDepth3::OnUseBottom)
wxEND_EVENT_TABLE()

dlgSetMaxDepth3::dlgSetMaxDepth3(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style) {
  Init();
  Create(parent, id, title, pos, size, style);
}

void dlgSetMaxDepth3::Init() {
  topSizer_ = nullptr;
  picture_ = nullptr;
  unitsLabel_ = nullptr;
  middleButton_ = nullptr;
  bottomButton_ = nullptr;
}

bool dlgSetMaxDepth3::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, title, pos, parent ? parent->FromDIP(size) : size, style, "dialog");
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgSetMaxDepth3::CreateControls() {
  const int b = static_cast<int>(scaleByUI(5));
  topSizer_ = new wxBoxSizer(wxVERTICAL);
  SetSizer(topSizer_);
  // Adds a centred horizontal row to the top sizer; the rows appear in the order of the calls.
  auto row = [&]() {
    auto* r = new wxBoxSizer(wxHORIZONTAL);
    topSizer_->Add(r, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
    return r;
  };
  const int flags = wxALIGN_CENTER_VERTICAL | wxALL;
  auto* r1 = row();
  const int sw = static_cast<int>(scaleByUI(10)), sh = static_cast<int>(scaleByUI(5));
  r1->Add(sw, sh, 0, flags, b);
  r1->Add(new wxStaticText(this, wxID_STATIC, _("Enter Maximum Cutting Depth")), 0, flags, b);
  r1->Add(sw, sh, 0, flags, b);

  auto* r2 = row();
  picture_ = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition,
                                wxSize(-1, static_cast<int>(scaleByUI(50))));
  r2->Add(picture_, 0, flags, b);
  auto* field = new wxTextCtrl(this, ID_DEPTH, wxEmptyString, wxDefaultPosition,
                               wxSize(static_cast<int>(scaleByUI(80)), -1), 0);
  field->SetName("tcDepth_");
  r2->Add(field, 0, flags, b);
  unitsLabel_ = new wxStaticText(this, wxID_STATIC, "(Inch)");
  r2->Add(unitsLabel_, 0, flags, b);

  auto* r3 = row();
  r3->Add(new wxStaticText(this, wxID_STATIC, _("Or..")), 0, flags, b);
  middleButton_ = new wxBitmapButton(this, ID_MIDDLE, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
  bottomButton_ = new wxBitmapButton(this, ID_BOTTOM, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
  if (ShowToolTips()) {
    middleButton_->SetToolTip(_("Use Middle of Stock"));
    bottomButton_->SetToolTip(_("Use Bottom of Stock"));
  }
  r3->Add(middleButton_, 0, flags, b);
  r3->Add(bottomButton_, 0, flags, b);

  auto* r4 = row();
  r4->Add(new wxButton(this, wxID_OK, _("OK")), 0, flags, b);
  r4->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, flags, b);

  // Shows up to three decimals without trailing zeros, so 0.5 appears as 0.5 and not 0.500.
  // SetValidator stores a clone, so this local may go out of scope, but the clone keeps the
  // address of depth_.
  wxFloatingPointValidator<double> validator(3, &depth_, wxNUM_VAL_NO_TRAILING_ZEROES);
  field->SetValidator(validator);

  const wxBitmap picture = loadPicture("maxdepth.png");
  if (picture.IsOk()) picture_->SetBitmap(picture);
  const wxBitmap bottom = loadPicture("maxdepthbot.png");
  if (bottom.IsOk()) bottomButton_->SetBitmapLabel(bottom);
  const wxBitmap middle = loadPicture("maxdepthmid.png");
  if (middle.IsOk()) middleButton_->SetBitmapLabel(middle);
  topSizer_->Layout();
  // Runs after the pictures are set, as they change the size of the buttons.
  topSizer_->Fit(this);
}

void dlgSetMaxDepth3::Prepare(int units, Box3 stock, double depthMM) {
  // The units are 1 for millimetres and 0 for inches. The inch factor is 1/25.4, so a depth of
  // 12.7 mm becomes 0.5.
  const double factor = units == 1 ? 1.0 : 0.03937007874015748;
  units_ = units;
  // The box was passed by value, so scaling it leaves the caller's stock alone. stock_ must share
  // the unit of depth_, because the two stock buttons compute one from the other.
  stock.Scale(factor);
  stock_ = stock;
  depth_ = depthMM * factor;
  unitsLabel_->SetLabel(units == 0 ? "(Inches)" : "(mm)");
  TransferDataToWindow();
}

int dlgSetMaxDepth3::Execute(int units, Box3 stock, double depthMM) {
  Prepare(units, stock, depthMM);
  return ShowModal();
}

// Undoes the scaling in Prepare: 0.5 inch gives 12.7 mm again.
double dlgSetMaxDepth3::GetDepthMM() const { return units_ == 1 ? depth_ : depth_ * 25.4; }

void dlgSetMaxDepth3::OnUseMiddle(wxCommandEvent&) {
  const double top = stock_.max.z, bottom = stock_.min.z;
  // Depth is measured downwards from the top of the stock, so this is half its height. With the
  // top at 5 and the bottom at -15 the middle lies at -5, and the depth is 5 - (-5) = 10.
  depth_ = top - (top + bottom) / 2;
  TransferDataToWindow();
}

void dlgSetMaxDepth3::OnUseBottom(wxCommandEvent&) {
  // The full height of the stock: top 5 and bottom -15 give 20. As with the middle button, this
  // replaces what was typed and leaves the dialog open.
  depth_ = stock_.max.z - stock_.min.z;
  TransferDataToWindow();
}

wxBitmap dlgSetMaxDepth3::GetBitmapResource(const wxString&) { return wxNullBitmap; }
wxIcon dlgSetMaxDepth3::GetIconResource(const wxString&) { return wxNullIcon; }

// "setmaxdepth" shows this dialog.
namespace {
// The constant exists for its initialiser, which runs during static initialisation and installs
// the dialog function without a call from elsewhere.
const bool depthDialogInstalled = [] {
  CCMDSetMaxDepth::SetDepthDialog(
      [](wxWindow* parent, bool displayMM, const Box3& stock, double depth, double& chosen) {
        dlgSetMaxDepth3 dialog(parent, ID_DIALOG, _("Set Max Depth"), wxDefaultPosition, wxSize(350, 200),
                               wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
        const int result = dialog.Execute(displayMM ? 1 : 0, stock, depth);
        // The caller's value is written only on OK and in millimetres, whatever the display unit;
        // on cancel it stays untouched.
        if (result == wxID_OK) chosen = dialog.GetDepthMM();
        return result;
      });
  return true;
}();
}  // namespace
