#pragma once
// NoFileDialog: the welcome screen. Buttons open a file, reach the tool list
// and the machine set-up, or the getting-started page; up to five links reopen
// recently used files. Every action runs another command by name or opens a
// web page; the screen itself changes nothing. It ends with OK once a file
// has been opened.

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "RecentFiles.h"

class wxButton;
class wxGenericHyperlinkCtrl;
class wxMenu;

class NoFileDialog : public wxDialog {
public:
  explicit NoFileDialog(wxWindow* parent);
  ~NoFileDialog() override;

  // Shown above its owner, the main window: while the toolkit still holds the
  // owner's first showing back, this waits for it (see the source).
  int ShowModal() override;

  // False when the layout "WELCOME_DIALOG" or one of its controls is missing.
  bool IsBuilt() const { return missing_.empty(); }
  const std::string& Missing() const { return missing_; }

  // The link of recent file i, null when that entry is empty.
  wxGenericHyperlinkCtrl* GetLink(int i) const;
  const CRecentFiles& GetRecentFiles() const { return recent_; }

  // Runs "Open"; a file opened ends the dialog with OK.
  void OpenFile();
  // Opens recent file i through "open"; on success it moves to the front and
  // the dialog ends with OK, otherwise "Couldn't Open File." and it stays.
  void OpenRecentFile(int i, const std::wstring& path);
  // The pop-up menus of the set-up and help buttons, items bound.
  std::unique_ptr<wxMenu> MakeSetupMenu();
  std::unique_ptr<wxMenu> MakeHelpMenu();

private:
  void CreateControls();
  void EndWithOk();

  wxButton* load_ = nullptr;
  wxButton* load2_ = nullptr;
  wxButton* setup_ = nullptr;
  wxButton* help_ = nullptr;
  wxGenericHyperlinkCtrl* links_[NUM_RECENT_FILES] = {};
  CRecentFiles recent_;
  std::string missing_;
};
