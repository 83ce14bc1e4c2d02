#pragma once
// CdlgPickTool2: chooses a tool from the document's tool library and keeps the
// library up to date (Add, Delete, Copy, Edit act on it at once). Row i always
// shows library tool i. "Done", Escape and the close box hand back the lowest
// selected row; activating a row hands back that row.

#include <wx/dialog.h>

class wxListCtrl;
class wxListEvent;
class CToolLibrary;

class CdlgPickTool2 : public wxDialog {
public:
  CdlgPickTool2(wxWindow* parent, long selected);

  void FillToolList();
  void SelectRow(long row);
  long GetSelectedIndex();
  wxListCtrl* GetList() const { return list_; }

  // The library index to hand back, -1 for none.
  long selectedIndex = -1;

  // The button handlers' work, callable without a click.
  void AddTool();
  void DeleteTool();
  void EditTool();
  void CopyTool();

private:
  CToolLibrary* Library();
  void SaveLibrary();
  void OnDone(wxCommandEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  void OnCopy(wxCommandEvent& event);
  void OnItemActivated(wxListEvent& event);
  void OnItemSelected(wxListEvent& event);
  void OnClose(wxCloseEvent& event);

  wxListCtrl* list_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
