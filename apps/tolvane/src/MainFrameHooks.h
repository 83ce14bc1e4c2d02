#pragma once
// What the main window asks of the parts it holds but does not define: the
// side panel, the open command and the preferences dialog. Each part
// fills in its entries when the program loads; an empty entry means the part
// is not there and the frame skips that work.

#include <functional>
#include <string>



class wxWindow;

struct MainFrameHooks {
  // The side panel.
  std::function<wxWindow*(wxWindow* parent)> createLeftPane;
  std::function<void(wxWindow*)> updateSetupPanel;
  std::function<void(wxWindow*)> updateToolpathList;
  // Files and dialogs.
  std::function<bool(const std::wstring& path, bool flag1, bool flag2)> openFile;
  std::function<void(wxWindow* parent)> showPreferences;
};

MainFrameHooks& mainFrameHooks();
