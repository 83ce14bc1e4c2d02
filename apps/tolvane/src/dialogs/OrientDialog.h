#pragma once
// OrientDialog: the small modeless dialog of "orientgeometry". Six radio
// buttons choose the face that points up, Flip turns to the opposite face, OK
// ends the command; the model's size is shown in the display units.

#include <string>

#include <wx/dialog.h>

class CTolvaneDoc;
class wxRadioButton;
class wxStaticText;

class OrientDialog : public wxDialog {
public:
  explicit OrientDialog(wxWindow* parent);
  // False when the layout or one of its controls is missing; MissingControl
  // names it.
  bool CreateControls(wxWindow* parent);
  bool IsComplete() const { return missing.empty(); }
  const std::string& MissingControl() const { return missing; }
  void UpdateFromDocument(CTolvaneDoc* doc);
  // The radio button of an orientation code (0 Top ... 5 Right).
  wxRadioButton* GetFaceButton(int code) const;

private:
  wxRadioButton* faces[6] = {};
  wxStaticText* sizeTexts[3] = {};
  std::string missing;
};
