#pragma once
// CdlgImageSettings: the size, depth, pixel density and grey direction of a
// relief made from a picture. X and Y stay in the picture's proportion; while
// "Allow Resize" is unticked the density follows the size (picture width / X)
// and typing a density sets the size. Lengths are held in millimetres and the
// density in pixels per millimetre; the fields show the display unit. The
// caller sets every value before ShowModal and reads them after wxID_OK.

#include <wx/dialog.h>

class wxCheckBox;
class wxRadioButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxUpdateUIEvent;

enum {
  ID_IMAGE_SETTINGS_DIALOG = 10038,
  ID_IMAGE_ALLOW_RESIZE = 10000,
  ID_IMAGE_DENSITY = 10036,
  ID_IMAGE_X_SIZE = 10053,
  ID_IMAGE_Y_SIZE = 10054,
  ID_IMAGE_Z_SIZE = 10055,
  ID_IMAGE_BLACK_LOW = 10061,
  ID_IMAGE_BLACK_HIGH = 10062,
};

class CdlgImageSettings : public wxDialog {
public:
  CdlgImageSettings();
  CdlgImageSettings(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                    const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // wxID_OK when the settings were accepted; wxID_CANCEL when cancelled or
  // when the picture is empty (then nothing is shown).
  int ShowModal() override;

  void SetImageWidth(int width) { imageWidth_ = width; }
  void SetImageHeight(int height) { imageHeight_ = height; }
  void SetSizeX(double mm) { sizeX_ = mm; }
  void SetSizeY(double mm) { sizeY_ = mm; }
  void SetSizeZ(double mm) { sizeZ_ = mm; }
  void SetPixelsPerMM(double density) { pixelsPerMM_ = density; }
  void SetAllowResize(bool allow) { allowResize_ = allow; }
  void SetBlackIsLow(bool low) { blackIsLow_ = low; }
  void SetDisplayMM(bool mm) { isMM_ = mm; }
  double GetSizeX() const { return sizeX_; }
  double GetSizeY() const { return sizeY_; }
  double GetSizeZ() const { return sizeZ_; }
  double GetPixelsPerMM() const { return pixelsPerMM_; }
  bool GetAllowResize() const { return allowResize_; }
  bool GetBlackIsLow() const { return blackIsLow_; }

  wxStaticBoxSizer* sizeSizer_ = nullptr;
  wxTextCtrl* xSizeText_ = nullptr;
  wxTextCtrl* ySizeText_ = nullptr;
  wxTextCtrl* zSizeText_ = nullptr;
  wxStaticText* densityLabel_ = nullptr;
  wxTextCtrl* densityText_ = nullptr;
  wxStaticText* unitsLabel_ = nullptr;
  wxCheckBox* allowResizeCheck_ = nullptr;
  wxRadioButton* blackLowRadio_ = nullptr;
  wxRadioButton* blackHighRadio_ = nullptr;

private:
  void CreateControls();
  void OnXSizeText(wxCommandEvent& event);
  void OnYSizeText(wxCommandEvent& event);
  void OnDensityText(wxCommandEvent& event);
  void OnUpdateDensity(wxUpdateUIEvent& event);
  void OnOK(wxCommandEvent& event);
  // Reads X, Y, Z and the density (per millimetre) from the fields.
  void ReadFields();
  // The density field in the display unit.
  void WriteDensity();

  bool allowResize_ = true;
  double pixelsPerMM_ = 0;
  int imageHeight_ = 0;
  double sizeX_ = 0;
  double sizeY_ = 0;
  double sizeZ_ = 0;
  int imageWidth_ = 0;
  bool blackIsLow_ = true;
  bool isMM_ = true;
  bool updating_ = false;

  wxDECLARE_DYNAMIC_CLASS(CdlgImageSettings);
  wxDECLARE_EVENT_TABLE();
};
