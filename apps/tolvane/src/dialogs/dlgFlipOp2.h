#pragma once
// The first side's preparation of a quick flip job: how far the model sits
// above the stock bottom, the facing of the stock top and the reference edges
// cut round it, each with its tool. Lengths travel in millimetres and are
// shown in millimetres or inches by displayMM; the caller sets every value
// before Execute and reads them back after OK.

#include <wx/dialog.h>

#include <memory>

class CTool;
class wxButton;
class wxCheckBox;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class dlgFlipOp2 : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgFlipOp2);

public:
  dlgFlipOp2() = default;
  dlgFlipOp2(wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
             long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);

  // Shows the pictures, fills the controls and runs the dialog; true on OK.
  bool Execute();
  void FillControls();
  // Controls into the values; with validate, also checks them (false at the
  // first failure, which is reported and focused).
  bool ReadControls(bool validate);
  void OnSelectFacingTool(wxCommandEvent& event);
  void OnSelectEdgeTool(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  std::shared_ptr<CTool> facingTool;
  std::shared_ptr<CTool> edgeTool;
  double bottomOffset = 0;
  double facingDepth = 0;
  double edgeDistance = 0;
  double edgeDepth = 0;
  bool faceEnabled = false;
  bool edgeEnabled = false;
  bool displayMM = true;

  wxStaticBitmap* offsetPicture = nullptr;
  wxStaticBitmap* facePicture = nullptr;
  wxStaticBitmap* edgePicture = nullptr;
  wxTextCtrl* bottomOffsetCtrl = nullptr;
  wxTextCtrl* facingDepthCtrl = nullptr;
  wxTextCtrl* edgeDistanceCtrl = nullptr;
  wxTextCtrl* edgeDepthCtrl = nullptr;
  wxCheckBox* faceEnableBox = nullptr;
  wxCheckBox* edgeEnableBox = nullptr;
  wxButton* faceToolButton = nullptr;
  wxButton* edgeToolButton = nullptr;
  wxStaticText* faceToolLabel = nullptr;
  wxStaticText* edgeToolLabel = nullptr;
  wxStaticText* unitsLabel = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

private:
  void CreateControls();
  void BindEvents();
  void PickTool(std::shared_ptr<CTool>& tool);
};
