#pragma once
// CdlgProgramZero3A: program zero of a three-axis job. Z by three picture
// buttons (top, middle, bottom of the stock), X and Y by one of nine marks on
// a picture of the stock, or all three typed. The dialog never writes the
// job: the caller reads GetOffset (mm) and GetPositions (modes 0 min, 1 max,
// 2 middle, 3 custom) after OK.

#include <memory>
#include <vector>

#include <wx/dialog.h>
#include <wx/image.h>

#include "tv/Primitives.h"
#include "tv/dimension.h"

class CJob;
class wxBitmapButton;
class wxBoxSizer;
class wxPanel;
class wxTextCtrl;

struct ZeroGridPoint {
  int32_t x = 0, y = 0;  // top-left of the mark picture, panel pixels
  bool selected = false;
};

enum ProgramZeroId {
  ID_ZERO_DIALOG = 10088,
  ID_ZERO_Z_TEXT = 10003,
  ID_ZERO_X_TEXT = 10013,
  ID_ZERO_Y_TEXT = 10014,
  ID_ZERO_GEOMETRY = 10015,
  ID_ZERO_TOP = 10178,
  ID_ZERO_MIDDLE = 10179,
  ID_ZERO_BOTTOM = 10180,
  ID_ZERO_GRID = 10190,
};

class CdlgProgramZero3A : public wxDialog {
public:
  CdlgProgramZero3A();
  CdlgProgramZero3A(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                    const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();

  void SetValues(const Point& stockMin, const Point& stockMax, int units, bool displayMM);
  int Execute(std::shared_ptr<CJob> job);
  Point GetOffset() const;
  void GetPositions(int& x, int& y, int& z) const;

  void OnInitDialog(wxInitDialogEvent& event);
  void OnTopOfStock(wxCommandEvent& event);
  void OnMiddleOfStock(wxCommandEvent& event);
  void OnBottomOfStock(wxCommandEvent& event);
  void OnSetToGeometryZero(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnPaintGrid(wxPaintEvent& event);
  void OnGridLeftDown(wxMouseEvent& event);
  void OnXKeyDown(wxKeyEvent& event);
  void OnYKeyDown(wxKeyEvent& event);
  void OnZKeyDown(wxKeyEvent& event);

  // Selects mark i (0..8): X and Y offsets and modes from the stock.
  void SelectXYPosition(int i);
  // The first mark closer than 25 px to the panel point, or -1.
  int HitMark(int mx, int my) const;
  void ClearXYSelection();
  void ResetZButtonColours();
  const std::vector<ZeroGridPoint>& GetGridPoints() const { return gridPoints_; }
  wxBitmapButton* GetZButton(int mode) const;

private:
  void SetZ(int mode);
  void RefreshGrid();
  // Keys that move or delete leave the modes alone.
  static bool IsEditingKey(int code);

  wxBitmapButton* topButton_ = nullptr;
  wxBitmapButton* middleButton_ = nullptr;
  wxBitmapButton* bottomButton_ = nullptr;
  wxTextCtrl* zText_ = nullptr;
  wxBoxSizer* xyColumn_ = nullptr;
  wxPanel* gridPanel_ = nullptr;
  wxTextCtrl* xText_ = nullptr;
  wxTextCtrl* yText_ = nullptr;
  Dimension xOffset_, yOffset_, zOffset_;
  std::vector<ZeroGridPoint> gridPoints_;
  wxImage xyImage_, markImage_, selectedMarkImage_;
  int32_t displayMM_ = 1;
  Dimension stockMax_[3], stockMin_[3];
  wxColour noColour_;
  int32_t xMode_ = 0, yMode_ = 0, zMode_ = 1;
  bool gridBuilt_ = false;

  wxDECLARE_DYNAMIC_CLASS(CdlgProgramZero3A);
  wxDECLARE_EVENT_TABLE();
};
