#pragma once
// dlgTriangulate: the tolerance of a reduced relief mesh, chosen without a
// modal loop. Execute opens one pass and shows the dialog; the dialog hides
// itself when a button ends the pass and leaves how in its return code:
// ID_TRIANGULATE_PREVIEW for Preview, wxID_OK for Save, wxID_CANCEL for
// Cancel. Preview and Save accept only a tolerance within the given bounds.

#include <wx/dialog.h>

#include "tv/dimension.h"

class wxButton;
class wxTextCtrl;

enum {
  ID_TRIANGULATE_DIALOG = 10058,
  ID_TRIANGULATE_TOLERANCE = 10060,
  ID_TRIANGULATE_PREVIEW = 10063,
};

class dlgTriangulate : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgTriangulate);
  wxDECLARE_EVENT_TABLE();

public:
  dlgTriangulate();
  // size is in device-independent pixels.
  dlgTriangulate(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                 const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // Opens a pass showing tolerance, accepting minimum..maximum; Preview
  // starts disabled. The return code keeps its former value until a button
  // sets it.
  bool Execute(Dimension minimum, Dimension maximum, Dimension tolerance);
  Dimension GetTolerance() const { return tolerance_; }

  void OnToleranceText(wxCommandEvent& event);
  void OnPreview(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  wxTextCtrl* toleranceText_ = nullptr;
  wxButton* previewButton_ = nullptr;
  Dimension tolerance_;
  Dimension minTolerance_;
  Dimension maxTolerance_;

private:
  void CreateControls();
  // The field's text taken and checked against the bounds; a refusal is
  // reported and leaves the pass open.
  bool AcceptTolerance();
};
