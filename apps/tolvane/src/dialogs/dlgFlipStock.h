#pragma once
// The stock size of a quick flip job: the model's size shown beside the
// stock's width, height and thickness, which are edited. Sizes travel in
// millimetres and are shown in millimetres or inches by displayMM.

#include <wx/dialog.h>

#include "tv/Primitives.h"

class wxButton;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class dlgFlipStock : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgFlipStock);

public:
  dlgFlipStock() { Init(); }
  dlgFlipStock(wxWindow* parent, wxWindowID id, const wxString& caption,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

  // Shows the picture, fills the fields and runs the dialog; true on OK.
  bool Execute();
  void FillControls();
  // Reads the stock fields; with check, also tests them (false at the first
  // failure, which is reported and focused).
  bool ReadControls(bool check);

  Point geometrySize{0, 0, 0};
  Point stockSize{0, 0, 0};
  bool displayMM = true;

  wxStaticBitmap* geometryPicture = nullptr;
  wxTextCtrl* geometryCtrl[3] = {nullptr, nullptr, nullptr};
  wxStaticBitmap* stockPicture = nullptr;
  wxTextCtrl* stockCtrl[3] = {nullptr, nullptr, nullptr};
  wxStaticText* unitsLabel = nullptr;
  wxButton* okButton = nullptr;
  wxButton* cancelButton = nullptr;

private:
  void Init();
  void CreateControls();
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
};
