#pragma once
// CdlgGeomProp: the read-only "Geometry Properties" dialog: the model's
// minimum and maximum corners and size in the display units and, for a
// triangle model, its triangle count.

#include <wx/dialog.h>

class CGeometry;
class wxSizer;

enum GeomPropId {
  ID_GEOMPROP_MIN_X = 20037,  // then Y, Z; max X 20040, Y, Z; size X 20043, Y, Z
  ID_GEOMPROP_TRIANGLES = 20070,
};

wxSizer* createGeomPropControls(wxWindow* parent, bool callFit, bool setSizer);

class CdlgGeomProp : public wxDialog {
public:
  // units: 0 inches, 1 millimetres. Throws tv::Exception for no geometry.
  CdlgGeomProp(wxWindow* parent, CGeometry* geometry, int units);
  ~CdlgGeomProp() override;

  void OnOK(wxCommandEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};
