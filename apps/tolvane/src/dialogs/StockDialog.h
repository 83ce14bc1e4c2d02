#pragma once
// StockDialog: the stock as three sizes or six margins around the model's
// box, all in millimetres (the fields show inches when displayMM is false).
// Changing a size centres the model on that axis; changing a margin grows
// the stock, or with "fixed stock" slides the model inside it.

#include <string>

#include <wx/dialog.h>

class wxCheckBox;
class wxTextCtrl;

class StockDialog : public wxDialog {
public:
  StockDialog();
  // False when the layout or a control is missing; MissingControl names it.
  bool CreateControls();
  bool IsComplete() const { return missing.empty(); }
  const std::string& MissingControl() const { return missing; }

  bool RunModal();
  void FillControls();
  bool ReadControls(bool validate);

  void OnXSize();
  void OnYSize();
  void OnZSize();
  void OnLeftMargin();
  void OnRightMargin();
  void OnFrontMargin();
  void OnBackMargin();
  void OnBottomMargin();
  void OnTopMargin();
  void OnCenterX();
  void OnCenterY();
  void OnCenterZ();
  void OnFitGeometry();
  // Applies every field typed since it was last applied, then ends the
  // dialog with OK when the sizes are valid and the stock holds the model.
  void OnOK();
  // Runs the change handler of every field marked modified, in field order
  // (sizes, then margins), on the text it shows.
  void ApplyTypedFields();
  // False, with an error naming the side and the field selected, when the
  // stock the fields give leaves part of the model outside it.
  bool HoldsGeometry();

  bool fixedStock = false;
  double sizeX = 0, sizeY = 0, sizeZ = 0;
  double marginRight = 0, marginLeft = 0, marginBack = 0, marginFront = 0, marginTop = 0,
         marginBottom = 0;
  double geometrySizeX = 0, geometrySizeY = 0, geometrySizeZ = 0;
  bool displayMM = true;

  // The text field of an XRC id ("idXSize" ...), null when missing.
  wxTextCtrl* Field(const char* name) const;

private:
  // A length from the field: no number, NaN or infinity read as 0.
  double ReadLength(wxTextCtrl* ctrl) const;
  void BindField(wxTextCtrl* ctrl, void (StockDialog::*handler)());

  wxTextCtrl* xSize = nullptr;
  wxTextCtrl* ySize = nullptr;
  wxTextCtrl* zSize = nullptr;
  wxTextCtrl* leftMargin = nullptr;
  wxTextCtrl* rightMargin = nullptr;
  wxTextCtrl* frontMargin = nullptr;
  wxTextCtrl* backMargin = nullptr;
  wxTextCtrl* bottomMargin = nullptr;
  wxTextCtrl* topMargin = nullptr;
  wxCheckBox* fixedBox = nullptr;
  wxWindow* unitsText = nullptr;
  std::string missing;
};
