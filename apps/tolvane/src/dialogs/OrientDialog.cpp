/*
 * Builds a modeless dialog and wires it to the shared orient command object. Choosing a face or
 * pressing Flip goes straight to that command, and UpdateFromDocument brings the command's
 * orientation and the model's size back to the controls. Creation stores the name of the first
 * absent layout or control in missing; events are bound and the display refreshed only while that
 * string is empty.
 */
#include "OrientDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <cmath>

#include "FieldHelpers.h"
#include "Preferences.h"
#include "camlib/Geometry.h"
#include "commands/CCMDOrientGeometry.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/str.h"

namespace {
// The position in this table is the code passed to SetOrientation, so the order has to follow the
// orientation codes.
const char* const kFaceNames[6] = {"idTop", "idBottom", "idFront", "idBack", "idLeft", "idRight"};
}

OrientDialog::OrientDialog(wxWindow* parent) { CreateControls(parent); }

bool OrientDialog::CreateControls(wxWindow* parent) {
  if (!loadDialogLayout(this, parent, "ORIENT_DIALOG", missing)) return false;
  auto find = [this](const char* name) {
    wxWindow* w = FindWindow(wxXmlResource::GetXRCID(name));
    if (!w && missing.empty()) missing = name;
    return w;
  };
  for (int i = 0; i < 6; ++i) faces[i] = dynamic_cast<wxRadioButton*>(find(kFaceNames[i]));
  const char* sizeNames[3] = {"idSizeX", "idSizeY", "idSizeZ"};
  for (int i = 0; i < 3; ++i) sizeTexts[i] = dynamic_cast<wxStaticText*>(find(sizeNames[i]));
  auto* flip = dynamic_cast<wxButton*>(find("idFlip"));
  auto* ok = dynamic_cast<wxButton*>(find("idOk"));
  // A control of another class gets past find but casts to null. These checks name it too, so the
  // code below can use the pointers untested.
  for (int i = 0; i < 6 && missing.empty(); ++i)
    if (!faces[i]) missing = kFaceNames[i];
  for (int i = 0; i < 3 && missing.empty(); ++i)
    if (!sizeTexts[i]) missing = sizeNames[i];
  if (missing.empty() && !flip) missing = "idFlip";
  if (missing.empty() && !ok) missing = "idOk";
  if (!missing.empty()) return false;

  faces[kOrientTop]->SetValue(true);
  for (int i = 0; i < 6; ++i)
    faces[i]->Bind(wxEVT_RADIOBUTTON, [i](wxCommandEvent&) {
      CCMDOrientGeometry* cmd = CCMDOrientGeometry::Get();
      cmd->SetOrientation(i);
      cmd->Reorient();
    });
  flip->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { CCMDOrientGeometry::Get()->Flip(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
  return true;
}

wxRadioButton* OrientDialog::GetFaceButton(int code) const {
  return code >= 0 && code < 6 ? faces[code] : nullptr;
}

void OrientDialog::UpdateFromDocument(CTolvaneDoc* doc) {
  if (!IsComplete() || !doc || !doc->GetGeometry()) return;
  const bool mm = getDisplayMM();
  const Box3 box = doc->GetGeometry()->GetBoundingBox(true);
  // A model without valid bounds shows zero sizes.
  const Point size = box.IsValid() ? box.max - box.min : Point(0, 0, 0);
  setLengthLabel(sizeTexts[0], size.x, mm);
  setLengthLabel(sizeTexts[1], size.y, mm);
  setLengthLabel(sizeTexts[2], size.z, mm);
  const int code = CCMDOrientGeometry::Get()->GetOrientation();
  // SetValue sends no wxEVT_RADIOBUTTON, so following the command here does not start another
  // Reorient.
  if (code >= 0 && code < 6) faces[code]->SetValue(true);
}
