/*
 * Builds the dialog's controls in code and moves values between them and the public members.
 * Execute loads the pictures, lets FillControls write members into controls and runs modally; OK
 * and the tool buttons come back through ReadControls. Create must run before Execute, because the
 * control pointers are null until then. Reading stores input before it is checked, so a caller may
 * use the members only when Execute returns true.
 */
#include "dialogs/dlgFlipOp2.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/Tool.h"
#include "dialogs/EndDialog.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/ToolLine.h"

namespace {
enum {
  ID_BOTTOM_OFFSET = 10001,
  ID_EDGE_ENABLE = 10002,
  ID_FACE_ENABLE = 10003,
  ID_FACE_TOOL = 10004,
  ID_FACING_DEPTH = 10005,
  ID_EDGE_TOOL = 10006,
  ID_EDGE_DISTANCE = 10007,
  ID_EDGE_DEPTH = 10008,
};

// A null tool is a normal state here: both tool members start out null.
void showTool(wxStaticText* label, const std::shared_ptr<CTool>& tool) {
  if (tool)
    showToolLine(label, *tool);
  else
    label->SetLabel(_("No Tool Selected"));
}
}  // namespace

// Objects made through the class info use the default constructor, which builds no window; they
// need Create before any method touches the controls.
wxIMPLEMENT_DYNAMIC_CLASS(dlgFlipOp2, wxDialog);

dlgFlipOp2::dlgFlipOp2(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool dlgFlipOp2::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, title, pos, size, style, "dialog");
  CreateControls();
  // Fits the window to its contents and makes that the minimum size, so the size argument does not
  // decide the final size. Centring depends on the result and follows it.
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void dlgFlipOp2::CreateControls() {
  const int border = FromDIP(5);
  const wxSize fieldSize(FromDIP(80), -1);
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* offsetBox = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Geometry Offset"));
  top->Add(offsetBox, 0, wxEXPAND | wxALL, border);
  // Controls in a static box sizer are made children of its box, not of the dialog; the groups
  // below do the same.
  wxStaticBox* offsetParent = offsetBox->GetStaticBox();
  offsetPicture = new wxStaticBitmap(offsetParent, wxID_STATIC, wxBitmapBundle());
  offsetBox->Add(offsetPicture, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  offsetBox->Add(new wxStaticText(offsetParent, wxID_STATIC, _("Offset from Stock Bottom")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, border);
  bottomOffsetCtrl = new wxTextCtrl(offsetParent, ID_BOTTOM_OFFSET, wxEmptyString, wxDefaultPosition, fieldSize);
  offsetBox->Add(bottomOffsetCtrl, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  // A group with its picture, a spacer and a two-column grid: Enable, the
  // tool line, then the lengths.
  auto group = [&](const wxString& title, wxStaticBitmap** picture, int enableId, wxCheckBox** enable,
                   int toolId, wxButton** toolButton, wxStaticText** toolLabel) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, title);
    top->Add(box, 0, wxEXPAND | wxALL, border);
    wxStaticBox* parent = box->GetStaticBox();
    *picture = new wxStaticBitmap(parent, wxID_STATIC, wxBitmapBundle());
    box->Add(*picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    // Proportion 10 gives this spacer the row's spare width, which pushes the grid to the right.
    box->Add(5, 5, 10, wxALL, border);
    auto* grid = new wxGridSizer(0, 2, 0, 0);
    box->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    *enable = new wxCheckBox(parent, enableId, _("Enable"));
    (*enable)->SetValue(false);
    grid->Add(*enable, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
    // Fills the cell beside the check box. The grid places items two to a row in the order added,
    // so without it the tool button would move up beside Enable and the later labels would part
    // from their fields.
    grid->Add(5, 5, 0, wxALIGN_CENTER | wxALL, border);
    *toolButton = new wxButton(parent, toolId, _("Select Tool"));
    grid->Add(*toolButton, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
    *toolLabel = new wxStaticText(parent, wxID_STATIC, _("No Tool Selected"));
    grid->Add(*toolLabel, 0, wxALIGN_CENTER | wxALL, border);
    return std::make_pair(parent, grid);
  };
  auto face = group(_("Face Top of Stock"), &facePicture, ID_FACE_ENABLE, &faceEnableBox, ID_FACE_TOOL,
                    &faceToolButton, &faceToolLabel);
  face.second->Add(new wxStaticText(face.first, wxID_STATIC, _("Facing Depth")), 0, wxALIGN_CENTER | wxALL,
                   border);
  facingDepthCtrl = new wxTextCtrl(face.first, ID_FACING_DEPTH, wxEmptyString, wxDefaultPosition, fieldSize);
  face.second->Add(facingDepthCtrl, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);

  auto edges = group(_("Cut Reference Edges"), &edgePicture, ID_EDGE_ENABLE, &edgeEnableBox, ID_EDGE_TOOL,
                     &edgeToolButton, &edgeToolLabel);
  edges.second->Add(new wxStaticText(edges.first, wxID_STATIC, _("Distance to Remove")), 0,
                    wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
  edgeDistanceCtrl = new wxTextCtrl(edges.first, ID_EDGE_DISTANCE, wxEmptyString, wxDefaultPosition, fieldSize);
  edges.second->Add(edgeDistanceCtrl, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);
  edges.second->Add(new wxStaticText(edges.first, wxID_STATIC, _("Cut Depth")), 0,
                    wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
  edgeDepthCtrl = new wxTextCtrl(edges.first, ID_EDGE_DEPTH);
  edges.second->Add(edgeDepthCtrl, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, border);

  unitsLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString);
  top->Add(unitsLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
  okButton = new wxButton(this, wxID_OK, _("OK"));
  buttons->Add(okButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
  cancelButton = new wxButton(this, wxID_CANCEL, _("Cancel"));
  buttons->Add(cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

  BindEvents();
}

// Runs after the buttons exist, since it dereferences them. The handlers do not call Skip, so a
// click on OK does not go on to wxDialog's own closing code and OnOK can keep the dialog open.
void dlgFlipOp2::BindEvents() {
  faceToolButton->Bind(wxEVT_BUTTON, &dlgFlipOp2::OnSelectFacingTool, this);
  edgeToolButton->Bind(wxEVT_BUTTON, &dlgFlipOp2::OnSelectEdgeTool, this);
  okButton->Bind(wxEVT_BUTTON, &dlgFlipOp2::OnOK, this);
  cancelButton->Bind(wxEVT_BUTTON, &dlgFlipOp2::OnCancel, this);
}

bool dlgFlipOp2::Execute() {
  // The pictures were created empty, so they are loaded before Layout and Fit measure the
  // contents.
  setBundleBitmap("z_offset.png", offsetPicture, 3);
  setBundleBitmap("face_depth.png", facePicture, 3);
  setBundleBitmap("edge_dimensions.png", edgePicture, 3);
  Layout();
  Fit();
  FillControls();
  return ShowModal() == wxID_OK;
}

// Replaces whatever the controls hold, also while the dialog is open after a tool was picked. The
// closing Layout makes room for tool lines whose text has changed.
void dlgFlipOp2::FillControls() {
  setUnitsCaption(unitsLabel, displayMM);
  setCheckValue(edgeEnableBox, edgeEnabled);
  setCheckValue(faceEnableBox, faceEnabled);
  setLengthText(bottomOffsetCtrl, bottomOffset, displayMM);
  setLengthText(facingDepthCtrl, facingDepth, displayMM);
  setLengthText(edgeDistanceCtrl, edgeDistance, displayMM);
  setLengthText(edgeDepthCtrl, edgeDepth, displayMM);
  showTool(faceToolLabel, facingTool);
  showTool(edgeToolLabel, edgeTool);
  Layout();
}

// The check boxes are read first because the tool checks depend on them. A missing tool returns
// before the lengths are read: the length members keep their earlier values and the typed text
// waits in the fields for the next OK.
bool dlgFlipOp2::ReadControls(bool validate) {
  getCheckValue(edgeEnableBox, edgeEnabled);
  getCheckValue(faceEnableBox, faceEnabled);
  if (validate && faceEnabled && !facingTool) {
    getPlatform()->ShowError(_("No facing tool selected").ToStdWstring());
    return false;
  }
  if (validate && edgeEnabled && !edgeTool) {
    getPlatform()->ShowError(_("No edge tool selected").ToStdWstring());
    return false;
  }
  getLengthText(bottomOffsetCtrl, bottomOffset, displayMM);
  getLengthText(facingDepthCtrl, facingDepth, displayMM);
  getLengthText(edgeDistanceCtrl, edgeDistance, displayMM);
  getLengthText(edgeDepthCtrl, edgeDepth, displayMM);
  // The chain below stops at the first check that fails. Cut Depth is tested only when edges are
  // cut: with edgeEnabled false the last term is already true and checkLengthRange is not called
  // for it.
  if (!validate) return true;
  // The facing depth and the edge distance shape the second side's stock even
  // when their operation is off, so they are always checked.
  // Named as the dialog labels them.
  return checkLengthRange(bottomOffsetCtrl, bottomOffset, displayMM, 0, 200, 0, 8, _("Offset from Stock Bottom"),
                          true) &&
         checkLengthRange(facingDepthCtrl, facingDepth, displayMM, 0, 200, 0, 8, _("Facing Depth"), true) &&
         checkLengthRange(edgeDistanceCtrl, edgeDistance, displayMM, 0, 200, 0, 8, _("Distance to Remove"), true) &&
         (!edgeEnabled ||
          checkLengthRange(edgeDepthCtrl, edgeDepth, displayMM, 0, 200, 0, 8, _("Cut Depth"), true));
}

// The parameter refers to facingTool or edgeTool itself, so assigning it updates the member. The
// picker gets a clone, or null if there is no tool yet; a null result leaves tool and fields as
// they are.
void dlgFlipOp2::PickTool(std::shared_ptr<CTool>& tool) {
  std::shared_ptr<CTool> copy = tool ? tool->Clone() : nullptr;
  std::shared_ptr<CTool> picked = getPlatform()->PickTool(copy);
  if (!picked) return;
  tool = picked;
  // Saves what was typed before FillControls rewrites the fields. With facingDepth at 0 and 12
  // typed in millimetres, this stores 12 and the refill shows 12 again, not 0. Nothing is
  // validated, as other entries may be unfinished.
  ReadControls(false);
  FillControls();
}

void dlgFlipOp2::OnSelectFacingTool(wxCommandEvent&) { PickTool(facingTool); }

void dlgFlipOp2::OnSelectEdgeTool(wxCommandEvent&) { PickTool(edgeTool); }

void dlgFlipOp2::OnOK(wxCommandEvent&) {
  if (ReadControls(true)) endDialog(this, wxID_OK);
}

void dlgFlipOp2::OnCancel(wxCommandEvent&) { endDialog(this, wxID_CANCEL); }
