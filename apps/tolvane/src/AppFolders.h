#pragma once
// The program's folders and its few process-wide objects, reached through
// free accessors on the GUI thread.
//
// Folders beside the program hang below the install root (the executable's
// folder, set once at start-up); every folder path ends with '/'. The user
// data folder is $XDG_CONFIG_HOME/tolvane/ when that variable holds an
// absolute path, else $HOME/.config/tolvane/; its name never depends on the
// executable's, so the program and its tests share one layout.

#include <string>
#include <vector>

class CGLEngine;
class CMainFrame;
class CPreferences;
class CTolvane;
class wxImage;
class wxWindow;

// What the shell asks of the main window. The main window implements it and
// registers with setMainFrame once it exists (and clears it when it goes);
// until then these requests do nothing.
class MainFrameLink {
public:
  virtual ~MainFrameLink() = default;
  virtual wxWindow* GetWindow() = 0;
  virtual CGLEngine* GetGLEngine() = 0;
  // May be called from any thread.
  virtual void RefreshView() = 0;
  virtual void UpdateSetupPanel() = 0;
  virtual void UpdateToolpathList() = 0;
  virtual void UpdateUndoMenuItem() = 0;
};

void setMainFrame(CMainFrame* frame, MainFrameLink* link);
// Null before the main window exists.
CMainFrame* getMainFrame();
MainFrameLink* getMainFrameLink();
// The main window as the parent of dialogs; null before it exists or while it
// is being destroyed.
wxWindow* getMainWindow();

CTolvane* getPlatform();
CPreferences* getPreferences();
// Null without a main window.
CGLEngine* getGLEngine();
void refreshMainView();
// Lets the event loop process pending events once; does nothing while the
// loop is already yielding or when no loop runs.
void yieldToEvents();

// Install root, with a trailing '/' when not empty.
void setAppDir(const std::string& path);
std::string getAppDir();
char getPathSeparator();
std::string getImageDir();
std::string getDocsDir();
std::string getPostsDir();
std::string getSampleFilesDir();

std::string getUserDataDir();
std::string getMachinesDir();
// Creates the folder with its parents (mode 0700 for new ones); true when it
// exists afterwards.
bool makeFolder(const std::string& path);
// The names of the entries of a folder (files and folders), sorted by bytes;
// empty when it cannot be read.
std::vector<std::string> listFolder(const std::string& path);
// Writes the whole text beside the target and renames it over the target, so
// a failed write never leaves a cut file (nor a stray temporary one).
bool writeFileWhole(const std::string& path, const std::string& text);

// An image from the image folder; an invalid image (and a log line) when the
// file is missing or unreadable.
wxImage loadAppImage(const std::string& name);
