#pragma once
// The polyline picker's modeless list of chosen contours, from the layout
// "SELECT_CONTOURS": one row per chosen contour with its flip flag as the
// check mark, Flip and Remove for the selected row, OK and Cancel to end the
// picking. Every action goes to the picker that owns the dialog; once the
// picker lets go (Detach) the buttons do nothing.

#include <wx/dialog.h>

class PolylinePicker;
class wxCheckListBox;

class SelectDialog : public wxDialog {
public:
  SelectDialog(wxWindow* parent, PolylinePicker* picker);

  wxCheckListBox* GetList() const { return list_; }
  void Detach() { picker_ = nullptr; }

private:
  void OnCheck(int row);
  void OnFlip();
  void OnDelete();
  void OnEnd(int result);

  PolylinePicker* picker_;
  wxCheckListBox* list_ = nullptr;
};
