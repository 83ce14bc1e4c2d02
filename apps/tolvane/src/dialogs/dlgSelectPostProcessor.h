/*
 * The dialog can be built in one step, or with the default constructor followed by Create. Create
 * makes the controls, so the list and label methods may be called only after it.
 */
#pragma once
// A small modal list of post-processor names with the picked one repeated
// under "Current Selection".

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxListBox;
class wxStaticBox;
class wxStaticText;

class dlgSelectPostProcessor : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(dlgSelectPostProcessor);
  wxDECLARE_EVENT_TABLE();

public:
  dlgSelectPostProcessor() { Init(); }
  dlgSelectPostProcessor(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);

  void SetPostList(const std::vector<std::wstring>& names);
  int GetSelection() const;
  void SetSelection(int row);
  // Returns what the label shows: the picked name, or the placeholder before the first pick.
  wxString GetSelectionText() const;

  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

private:
  void Init();
  void CreateControls();
  void OnListBoxSelected(wxCommandEvent& event);

  // The three controls are child windows, which wxWidgets destroys with the dialog, so they are
  // not deleted here.
  wxListBox* listBox_ = nullptr;
  wxStaticBox* selectionBox_ = nullptr;
  wxStaticText* selectionText_ = nullptr;
  std::vector<std::wstring> postNames_;
};
