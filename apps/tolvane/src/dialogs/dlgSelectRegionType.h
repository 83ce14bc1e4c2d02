#pragma once
// dlgSelectRegionType: the palette from which the user picks the next
// machining region or keep-out region to draw, and which lists the job's
// regions. Its modal loop ends with the shape's code (1 to 4 regions, 6 to 9
// keep-out regions) or 0 for "Done" and the close box. It edits nothing
// itself: its owner fills the list, handles "Clear All" and the
// EVT_DELETE_REGION event that a right-click "Delete" on a row posts (the
// row's index in the event's integer).

#include <wx/dialog.h>

class wxBitmapButton;
class wxButton;
class wxListBox;
class wxMouseEvent;

wxDECLARE_EVENT(EVT_DELETE_REGION, wxCommandEvent);

class dlgSelectRegionType : public wxDialog {
public:
  dlgSelectRegionType();
  dlgSelectRegionType(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                      const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();

  wxListBox* GetRegionList() const { return regionList_; }
  wxButton* GetClearAllButton() const { return clearAllButton_; }
  // index 0..3 regions, 4..7 keep-out regions.
  wxBitmapButton* GetShapeButton(int index) const;
  // Posts the delete request of a row, as the row's "Delete" menu item does.
  void PostDeleteRegion(int row);

private:
  void Init();
  void LoadPictures();
  void OnClose(wxCloseEvent& event);
  void OnShapeButton(wxCommandEvent& event);
  void OnDone(wxCommandEvent& event);
  void OnListSelected(wxCommandEvent& event);
  void OnListRightDown(wxMouseEvent& event);

  wxBitmapButton* regionButtons_[4];
  wxBitmapButton* excludeButtons_[4];
  wxListBox* regionList_ = nullptr;
  wxButton* clearAllButton_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS(dlgSelectRegionType);
  wxDECLARE_EVENT_TABLE();
};
