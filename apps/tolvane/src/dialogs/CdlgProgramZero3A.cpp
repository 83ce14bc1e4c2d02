/*
 * Lets the user place the program zero on the stock box, by picking a mark or button or by typing
 * coordinates. The caller runs SetValues first, for the stock limits and display unit, then
 * Execute, which loads the job's current zero and shows the dialog. Picks set the offsets and a
 * mode for each axis and push them into the text fields; typing sets the mode to 3, which matches
 * no mark or button. The job is only read here, so after wxID_OK the caller fetches the result
 * with GetOffset and GetPositions.
 */
#include "CdlgProgramZero3A.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "AppFolders.h"
#include "DimensionValidator.h"
#include "tolvane/Job.h"

namespace {

// Mark offsets from the picture's top-left and the modes they choose.
struct MarkRow {
  // A mode picks a point along one axis of the stock: 0 the minimum, 1 the maximum, 2 the middle,
  // as byMode applies them.
  int dx, dy, xMode, yMode;
};
// The table index is also the index into gridPoints_, so the order ties drawing, hit testing and
// selection together. Entry 4, with modes 2 and 2, is the centre of the stock; entry 6, with 0 and
// 0, is its minimum corner.
const MarkRow kMarks[9] = {{63, 7, 0, 1},  {123, 7, 2, 1},  {183, 7, 1, 1},
                           {33, 37, 0, 2}, {93, 37, 2, 2},  {153, 37, 1, 2},
                           {3, 67, 0, 0},  {63, 67, 2, 0},  {123, 67, 1, 0}};

// Any mode other than 0 or 1 yields the midpoint, so mode 3 must not be passed here. Limits of 10
// and 30 give (10 + 30) / 2 = 20.
Dimension byMode(int mode, const Dimension& lo, const Dimension& hi) {
  if (mode == 0) return lo;
  if (mode == 1) return hi;
  Dimension mid = lo + hi;
  mid.SetValue(mid.Value() / 2.0);
  return mid;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CdlgProgramZero3A, wxDialog);

wxBEGIN_EVENT_TABLE(CdlgProgramZero3A, wxDialog)
  EVT_INIT_DIALOG(CdlgProgramZero3A::OnInitDialog)
  EVT_BUTTON(ID_ZERO_TOP, CdlgProgramZero3A::OnTopOfStock)
  EVT_BUTTON(ID_ZERO_MIDDLE, CdlgProgramZero3A::OnMiddleOfStock)
  EVT_BUTTON(ID_ZERO_BOTTOM, CdlgProgramZero3A::OnBottomOfStock)
  EVT_BUTTON(ID_ZERO_GEOMETRY, CdlgProgramZero3A::OnSetToGeometryZero)
  EVT_BUTTON(wxID_OK, CdlgProgramZero3A::OnOK)
  EVT_BUTTON(wxID_CANCEL, CdlgProgramZero3A::OnCancel)
wxEND_EVENT_TABLE()

CdlgProgramZero3A::CdlgProgramZero3A() = default;

CdlgProgramZero3A::CdlgProgramZero3A(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, parent ? parent->FromDIP(size) : size, style);
}

bool CdlgProgramZero3A::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                               const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  CreateControls();
  GetSizer()->Fit(this);
  // The fitted size becomes the smallest client size, so the dialog cannot be made too small for
  // its controls.
  SetMinClientSize(GetClientSize());
  Centre(wxBOTH);
  return true;
}

void CdlgProgramZero3A::CreateControls() {
  const int b = FromDIP(5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* zBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Z Position"));
  top->Add(zBox, 0, wxEXPAND | wxALL, b);
  wxWindow* zParent = zBox->GetStaticBox();
  auto* zButtons = new wxBoxSizer(wxHORIZONTAL);
  zBox->Add(zButtons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  topButton_ = new wxBitmapButton(zParent, ID_ZERO_TOP, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
  topButton_->SetToolTip(_("Top of stock"));
  middleButton_ = new wxBitmapButton(zParent, ID_ZERO_MIDDLE, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
  middleButton_->SetToolTip(_("Middle of stock"));
  bottomButton_ = new wxBitmapButton(zParent, ID_ZERO_BOTTOM, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
  bottomButton_->SetToolTip(_("Bottom of stock"));
  for (wxWindow* w : {static_cast<wxWindow*>(topButton_), static_cast<wxWindow*>(middleButton_),
                      static_cast<wxWindow*>(bottomButton_)})
    zButtons->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  auto* zRow = new wxBoxSizer(wxHORIZONTAL);
  zBox->Add(zRow, 0, wxALIGN_CENTER_HORIZONTAL | wxRIGHT | wxBOTTOM, b);
  zRow->Add(new wxStaticText(zParent, wxID_STATIC, _("Z")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  zText_ = new wxTextCtrl(zParent, ID_ZERO_Z_TEXT, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(120), -1));
  zRow->Add(zText_, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  auto* xyBox = new wxStaticBoxSizer(wxHORIZONTAL, this, _("XY Position"));
  top->Add(xyBox, 0, wxEXPAND | wxALL, b);
  wxWindow* xyParent = xyBox->GetStaticBox();
  xyColumn_ = new wxBoxSizer(wxVERTICAL);
  xyBox->Add(xyColumn_, 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  gridPanel_ = new wxPanel(xyParent, ID_ZERO_GRID, wxDefaultPosition, FromDIP(wxSize(200, 120)), 0);
  xyColumn_->Add(gridPanel_, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  auto* xyGrid = new wxFlexGridSizer(4, 0, 0);
  xyColumn_->Add(xyGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, b);
  xyGrid->Add(new wxStaticText(xyParent, wxID_STATIC, _("X")), 0, wxALIGN_CENTER | wxALL, 5);
  xText_ = new wxTextCtrl(xyParent, ID_ZERO_X_TEXT, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(120), -1));
  xyGrid->Add(xText_, 0, wxALIGN_CENTER | wxALL, b);
  xyGrid->Add(new wxStaticText(xyParent, wxID_STATIC, _("Y")), 0, wxALIGN_CENTER | wxALL, 5);
  yText_ = new wxTextCtrl(xyParent, ID_ZERO_Y_TEXT, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(120), -1));
  xyGrid->Add(yText_, 0, wxALIGN_CENTER | wxALL, b);

  auto* geometryRow = new wxBoxSizer(wxHORIZONTAL);
  top->Add(geometryRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  geometryRow->Add(new wxButton(this, ID_ZERO_GEOMETRY, _("Set to Geometry Zero")), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, b);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, b);

  // The validators tie each field to its offset member: TransferDataToWindow shows the members and
  // TransferDataFromWindow reads the typed text back. Code that changes an offset must call the
  // former for the change to be seen.
  zText_->SetValidator(CDimensionValidator(&zOffset_));
  xText_->SetValidator(CDimensionValidator(&xOffset_));
  yText_->SetValidator(CDimensionValidator(&yOffset_));
  // Paint, mouse and key events do not travel up to the parent as command events do, so they are
  // bound on the controls themselves and not listed in the dialog's event table.
  gridPanel_->Bind(wxEVT_PAINT, &CdlgProgramZero3A::OnPaintGrid, this, ID_ZERO_GRID);
  gridPanel_->Bind(wxEVT_LEFT_DOWN, &CdlgProgramZero3A::OnGridLeftDown, this, ID_ZERO_GRID);
  xText_->Bind(wxEVT_KEY_DOWN, &CdlgProgramZero3A::OnXKeyDown, this, ID_ZERO_X_TEXT);
  yText_->Bind(wxEVT_KEY_DOWN, &CdlgProgramZero3A::OnYKeyDown, this, ID_ZERO_Y_TEXT);
  zText_->Bind(wxEVT_KEY_DOWN, &CdlgProgramZero3A::OnZKeyDown, this, ID_ZERO_Z_TEXT);

  wxImage image;
  const std::pair<const char*, wxBitmapButton*> pictures[] = {
      {"program_zero_bottom.png", bottomButton_}, {"program_zero_mid.png", middleButton_},
      {"program_zero_top.png", topButton_}};
  for (const auto& p : pictures) {
    image = loadAppImage(p.first);
    // A picture that fails to load leaves its button blank but working, with the tooltip to
    // identify it.
    if (image.IsOk()) p.second->SetBitmapLabel(wxBitmap(image));
  }
  gridPanel_->SetMinSize(FromDIP(wxSize(200, 120)));
  // The marks are built now, not when the modal loop starts, because Execute indexes gridPoints_
  // before it calls ShowModal. Without this call the vector would still be empty there.
  wxInitDialogEvent init;
  OnInitDialog(init);
}

// The event is not skipped, so the wxWidgets default handler, which would fill the fields from the
// validators, does not run. Execute does that transfer itself.
void CdlgProgramZero3A::OnInitDialog(wxInitDialogEvent&) {
  if (gridBuilt_) return;  // the modal loop's own init event keeps the marks
  markImage_ = loadAppImage("rb_unchecked.png");
  selectedMarkImage_ = loadAppImage("rb_checked.png");
  xyImage_ = loadAppImage("program_zero_xy.png");
  // A missing picture counts as 0 by 0, so the marks are then offset from the centre of the panel.
  const int imgW = xyImage_.IsOk() ? xyImage_.GetWidth() : 0;
  const int imgH = xyImage_.IsOk() ? xyImage_.GetHeight() : 0;
  const wxSize size = FromDIP(wxSize(200, 120));
  gridPanel_->SetSize(size);
  xyColumn_->Layout();
  // Centres the picture in the panel. With an unscaled 200 by 120 panel, a 190 by 80 picture would
  // start at (5, 20) and put mark 4 at (98, 57). OnPaintGrid centres the background by the same
  // rule, so the two must stay alike.
  const int xoff = (size.x - imgW) / 2;
  const int yoff = (size.y - imgH) / 2;
  gridPoints_.assign(9, ZeroGridPoint());
  for (int i = 0; i < 9; ++i) {
    gridPoints_[i].x = xoff + kMarks[i].dx;
    gridPoints_[i].y = yoff + kMarks[i].dy;
  }
  gridBuilt_ = true;
}

// Must run before Execute, which uses the display unit stored here; the limits serve the later
// picks. Units describes the incoming numbers, and displayMM the unit they are converted to.
void CdlgProgramZero3A::SetValues(const Point& stockMin, const Point& stockMax, int units, bool displayMM) {
  const double lo[3] = {stockMin.x, stockMin.y, stockMin.z};
  const double hi[3] = {stockMax.x, stockMax.y, stockMax.z};
  for (int i = 0; i < 3; ++i) {
    stockMin_[i] = Dimension(units, lo[i]);
    stockMax_[i] = Dimension(units, hi[i]);
    stockMin_[i].ConvertUnits(displayMM);
    stockMax_[i].ConvertUnits(displayMM);
  }
  // Starting offsets are the minimum X and Y and the maximum Z; Execute replaces them with the
  // job's own zero.
  xOffset_ = stockMin_[0];
  yOffset_ = stockMin_[1];
  zOffset_ = stockMax_[2];
  displayMM_ = displayMM ? 1 : 0;
}

// The job must not be null. Old highlights are cleared first because the dialog object can be
// shown again with another job.
int CdlgProgramZero3A::Execute(std::shared_ptr<CJob> job) {
  ResetZButtonColours();
  ClearXYSelection();
  job->GetProgramZeroModes(xMode_, yMode_, zMode_);
  const Point zero = job->GetProgramZero();
  // The job's zero is taken as millimetres and converted to the display unit before the fields are
  // filled.
  xOffset_ = Dimension::FromMM(zero.x);
  yOffset_ = Dimension::FromMM(zero.y);
  zOffset_ = Dimension::FromMM(zero.z);
  for (Dimension* d : {&xOffset_, &yOffset_, &zOffset_}) d->ConvertUnits(displayMM_ != 0);
  TransferDataToWindow();
  // Mode 3 gives no button here and matches no row of kMarks below, so a typed zero opens with
  // nothing highlighted.
  if (wxBitmapButton* button = GetZButton(zMode_)) button->SetForegroundColour(wxColour(0, 0, 255));
  for (int i = 0; i < 9; ++i)
    if (kMarks[i].xMode == xMode_ && kMarks[i].yMode == yMode_) gridPoints_[i].selected = true;
  return ShowModal();
}

// Converts back to millimetres, whatever unit is displayed. Picks change the offsets at once, even
// if the dialog is then cancelled, so the result should be used only after wxID_OK.
Point CdlgProgramZero3A::GetOffset() const {
  return Point(xOffset_.ToMM(), yOffset_.ToMM(), zOffset_.ToMM());
}

void CdlgProgramZero3A::GetPositions(int& x, int& y, int& z) const {
  x = xMode_;
  y = yMode_;
  z = zMode_;
}

wxBitmapButton* CdlgProgramZero3A::GetZButton(int mode) const {
  return mode == 1 ? topButton_ : mode == 2 ? middleButton_ : mode == 0 ? bottomButton_ : nullptr;
}

void CdlgProgramZero3A::ResetZButtonColours() {
  for (wxBitmapButton* b : {topButton_, middleButton_, bottomButton_})
    if (b) b->SetForegroundColour(noColour_);
}

void CdlgProgramZero3A::ClearXYSelection() {
  for (ZeroGridPoint& p : gridPoints_) p.selected = false;
}

void CdlgProgramZero3A::RefreshGrid() {
  // Refresh only marks the panel for repainting; Update makes the repaint happen at once, so the
  // new mark appears without delay.
  gridPanel_->Refresh(true);
  gridPanel_->Update();
}

// The mode must be 0, 1 or 2: byMode would treat 3 as the middle, and GetZButton would return
// null, which is dereferenced below.
void CdlgProgramZero3A::SetZ(int mode) {
  ResetZButtonColours();
  zOffset_ = byMode(mode, stockMin_[2], stockMax_[2]);
  TransferDataToWindow();
  ResetZButtonColours();
  GetZButton(mode)->SetForegroundColour(wxColour(0, 0, 255));
  zMode_ = mode;
}

void CdlgProgramZero3A::OnTopOfStock(wxCommandEvent&) { SetZ(1); }
void CdlgProgramZero3A::OnMiddleOfStock(wxCommandEvent&) { SetZ(2); }
void CdlgProgramZero3A::OnBottomOfStock(wxCommandEvent&) { SetZ(0); }

void CdlgProgramZero3A::SelectXYPosition(int i) {
  if (i < 0 || i > 8) return;
  // Index 2 has modes 1 and 1, so it sets X and Y to their maximums. Z and its mode are left
  // alone.
  xOffset_ = byMode(kMarks[i].xMode, stockMin_[0], stockMax_[0]);
  yOffset_ = byMode(kMarks[i].yMode, stockMin_[1], stockMax_[1]);
  TransferDataToWindow();
  ClearXYSelection();
  gridPoints_[i].selected = true;
  xMode_ = kMarks[i].xMode;
  yMode_ = kMarks[i].yMode;
}

int CdlgProgramZero3A::HitMark(int mx, int my) const {
  for (size_t i = 0; i < gridPoints_.size(); ++i) {
    const int dx = gridPoints_[i].x - mx, dy = gridPoints_[i].y - my;
    // A click counts when it is less than 25 pixels (625 = 25 * 25) from the mark's drawing
    // position, its top-left corner. Neighbouring circles overlap and the lowest index wins: a
    // click at offset (48, 22) is 450 in squared distance from both mark 0 at (63, 7) and mark 3
    // at (33, 37), and selects mark 0.
    if (dx * dx + dy * dy < 625) return static_cast<int>(i);
  }
  return -1;
}

void CdlgProgramZero3A::OnGridLeftDown(wxMouseEvent& event) {
  const int i = HitMark(event.GetX(), event.GetY());
  // A click away from the marks changes nothing, so typed coordinates and their modes survive it.
  if (i < 0) return;
  SelectXYPosition(i);
  RefreshGrid();
}

void CdlgProgramZero3A::OnPaintGrid(wxPaintEvent& event) {
  auto* panel = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!panel) panel = gridPanel_;
  // A paint handler must create a wxPaintDC even if it draws nothing; on Windows the area would
  // otherwise stay invalid and paint events would keep coming.
  wxPaintDC dc(panel);
  const wxBitmap mark = markImage_.IsOk() ? wxBitmap(markImage_) : wxBitmap();
  const wxBitmap selected = selectedMarkImage_.IsOk() ? wxBitmap(selectedMarkImage_) : wxBitmap();
  const wxBitmap background = xyImage_.IsOk() ? wxBitmap(xyImage_) : wxBitmap();
  const wxSize client = panel->GetClientSize();
  if (background.IsOk() && background.GetWidth() > 0 && background.GetHeight() > 0)
    dc.DrawBitmap(background, (client.x - background.GetWidth()) / 2,
                  (client.y - background.GetHeight()) / 2, false);
  // Both mark pictures are needed, since either may be drawn. The marks come after the background
  // so that they lie on top of it.
  if (mark.IsOk() && selected.IsOk())
    for (const ZeroGridPoint& p : gridPoints_) dc.DrawBitmap(p.selected ? selected : mark, p.x, p.y, false);
}

// Tells the key handlers which keys leave the chosen position in force. Any key not listed, digits
// included, turns the mode to 3.
bool CdlgProgramZero3A::IsEditingKey(int code) {
  switch (code) {
    case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN:
    case WXK_NUMPAD_LEFT: case WXK_NUMPAD_RIGHT: case WXK_NUMPAD_UP: case WXK_NUMPAD_DOWN:
    case WXK_PAGEUP: case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEUP: case WXK_NUMPAD_PAGEDOWN:
    case WXK_HOME: case WXK_END: case WXK_NUMPAD_HOME: case WXK_NUMPAD_END:
    case WXK_TAB: case WXK_NUMPAD_TAB: case WXK_BACK: case WXK_DELETE: case WXK_NUMPAD_DELETE:
      return true;
    default:
      return false;
  }
}

void CdlgProgramZero3A::OnXKeyDown(wxKeyEvent& event) {
  // Skipping hands the key on to the text control; without it nothing could be typed.
  event.Skip();
  if (IsEditingKey(event.GetKeyCode())) return;
  ClearXYSelection();
  // A mark stands for X and Y together, so typing in either field releases both axes.
  xMode_ = yMode_ = 3;
  RefreshGrid();
}

void CdlgProgramZero3A::OnYKeyDown(wxKeyEvent& event) { OnXKeyDown(event); }

void CdlgProgramZero3A::OnZKeyDown(wxKeyEvent& event) {
  event.Skip();
  if (IsEditingKey(event.GetKeyCode())) return;
  zMode_ = 3;
  // The key-down event comes before the character is inserted, so this reads the text as it was
  // before the key; OnOK reads the final text.
  TransferDataFromWindow();
  ResetZButtonColours();
}

void CdlgProgramZero3A::OnSetToGeometryZero(wxCommandEvent&) {
  TransferDataFromWindow();
  xOffset_.SetValue(0);
  yOffset_.SetValue(0);
  zOffset_.SetValue(0);
  TransferDataToWindow();
  ClearXYSelection();
  ResetZButtonColours();
  // The zero is now a fixed coordinate and not a point of the stock, so all three axes take mode 3
  // and no highlight remains.
  xMode_ = yMode_ = zMode_ = 3;
  RefreshGrid();
}

void CdlgProgramZero3A::OnOK(wxCommandEvent&) {
  if (!Validate()) return;
  // The last typed text reaches the offsets only here, so the transfer must come before the dialog
  // ends and GetOffset is called.
  TransferDataFromWindow();
  EndModal(wxID_OK);
}

void CdlgProgramZero3A::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }
