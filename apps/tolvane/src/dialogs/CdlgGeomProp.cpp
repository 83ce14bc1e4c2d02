/*
 * Fills a small modal dialog with the extents of a geometry. The constructor does nearly all the
 * work: createGeomPropControls builds labels with consecutive ids, then the constructor queries
 * the extents, converts them if needed and finds each label again by id to set its text. The two
 * halves share nothing but those ids, so the label layout and the order of the values must change
 * together.
 */
#include "CdlgGeomProp.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "camlib/Geometry.h"
#include "tolvane/PolygonModel2.h"
#include "tv/Exception.h"
#include "tv/dimension.h"

wxBEGIN_EVENT_TABLE(CdlgGeomProp, wxDialog)
  EVT_BUTTON(wxID_OK, CdlgGeomProp::OnOK)
wxEND_EVENT_TABLE()

wxSizer* createGeomPropControls(wxWindow* parent, bool callFit, bool setSizer) {
  const int w = parent->FromDIP(75);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, _("Geometry Dimensions"));
  top->Add(box, 0, wxEXPAND | wxALL, 5);
  auto* grid = new wxFlexGridSizer(4, 0, 20);
  box->Add(grid, 0, wxALIGN_CENTER | wxALL, 5);
  wxWindow* boxWindow = box->GetStaticBox();
  auto add = [&](wxWindow* item) { grid->Add(item, 0, wxALIGN_CENTER | wxALL, 5); };
  // The spacer takes the first of the four columns, so the X, Y and Z headings stand above the
  // value columns and not above the row names.
  grid->Add(w, 20, 0, wxALIGN_CENTER | wxALL, 5);
  for (const char* axis : {"X", "Y", "Z"})
    add(new wxStaticText(boxWindow, wxID_ANY, _(axis), wxDefaultPosition, wxSize(w, -1), wxALIGN_CENTRE));
  const char* rows[3] = {"Min", "Max", "Size"};
  // The id follows from row and column: Max Z is r = 1, c = 2, so 20037 + 3 + 2 = 20042, which the
  // constructor fills from values[5], hi.z.
  for (int r = 0; r < 3; ++r) {
    add(new wxStaticText(boxWindow, wxID_ANY, _(rows[r])));
    for (int c = 0; c < 3; ++c)
      add(new wxStaticText(boxWindow, ID_GEOMPROP_MIN_X + 3 * r + c, _("text"), wxDefaultPosition,
                           wxSize(w, -1)));
  }
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(new wxStaticText(parent, ID_GEOMPROP_TRIANGLES, wxEmptyString), 0, wxALIGN_CENTER | wxALL, 5);
  top->Add(line, 0, wxALIGN_CENTER | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(parent, wxID_OK, _("OK")), 0, wxALIGN_CENTER | wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  if (setSizer) {
    parent->SetSizer(top);
    if (callFit) top->SetSizeHints(parent);
  }
  return top;
}

CdlgGeomProp::CdlgGeomProp(wxWindow* parent, CGeometry* geometry, int units)
    : wxDialog(parent, wxID_ANY, _("Geometry Properties"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
  if (!geometry) throw tv::Exception("CdlgGeomProp::CdlgGeomProp() Invalid Geometry");
  createGeomPropControls(this, true, true);
  Centre(wxBOTH);
  Point lo, hi;
  geometry->QueryExtents(lo, hi);
  const int decimals = units == 1 ? 2 : 3;
  // The extents are divided for inches and used as they are for millimetres: 50.8 becomes 2.
  if (units != 1) {
    lo = lo / 25.4;
    hi = hi / 25.4;
  }
  const double values[9] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  for (int i = 0; i < 9; ++i) {
    wxWindow* label = FindWindow(ID_GEOMPROP_MIN_X + i);
    if (!label) throw tv::Exception("Cannot find window");
    label->SetLabel(Dimension(units, values[i]).ToWString(decimals, true));
  }
  wxWindow* triangles = FindWindow(ID_GEOMPROP_TRIANGLES);
  if (!triangles) throw tv::Exception("Cannot find window");
  if (auto* model = dynamic_cast<CPolygonModel2*>(geometry))
    triangles->SetLabel(wxString::Format(_("%ld Triangles"), static_cast<long>(model->GetTriangleCount())));
  else
    triangles->SetLabel(wxEmptyString);
  // The new texts can be wider than the placeholders, so the layout and the minimum size are
  // worked out again.
  Layout();
  GetSizer()->SetSizeHints(this);
}

CdlgGeomProp::~CdlgGeomProp() = default;

void CdlgGeomProp::OnOK(wxCommandEvent&) { EndModal(1); }
