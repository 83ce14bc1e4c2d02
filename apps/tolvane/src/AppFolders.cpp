/*
 * Keeps the main window's pointers and the install root as file-level state, and offers path
 * building, folder and file helpers and image loading on top of it. The window accessors read what
 * setMainFrame stored, so before that call they answer null or do nothing. Install folders are
 * joined to the root on each call, so setAppDir has to run before they are asked for; the user
 * folders come from the environment and do not depend on it.
 */
#include "AppFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <spdlog/spdlog.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/window.h>

#include "CTolvane.h"
#include "tv/utils.h"

namespace {

CMainFrame* theMainFrame = nullptr;
MainFrameLink* theMainFrameLink = nullptr;
std::string appDir;

// An empty path stays empty: with no install root set, "img" becomes the relative "img/" and not
// "/img/" at the file system's root.
std::string withSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string installFolder(const char* name) { return withSeparator(getAppDir() + name); }

}  // namespace

// Both pointers are stored without ownership, so the window has to clear them before it dies;
// otherwise getMainWindow would call through a dangling link.
void setMainFrame(CMainFrame* frame, MainFrameLink* link) {
  theMainFrame = frame;
  theMainFrameLink = link;
}

CMainFrame* getMainFrame() { return theMainFrame; }

MainFrameLink* getMainFrameLink() { return theMainFrameLink; }

wxWindow* getMainWindow() {
  if (!theMainFrameLink) return nullptr;
  wxWindow* window = theMainFrameLink->GetWindow();
  if (!window || window->IsBeingDeleted()) return nullptr;
  return window;
}

CTolvane* getPlatform() { return CTolvane::Get(); }

CPreferences* getPreferences() { return CTolvane::GetPreferences(); }

CGLEngine* getGLEngine() { return theMainFrameLink ? theMainFrameLink->GetGLEngine() : nullptr; }

void refreshMainView() {
  if (theMainFrameLink) theMainFrameLink->RefreshView();
}

void yieldToEvents() {
  // wx asserts on a nested yield; a yield without a running loop does nothing.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop || loop->IsYielding()) return;
  loop->Yield();
}

void setAppDir(const std::string& path) { appDir = withSeparator(path); }

std::string getAppDir() { return appDir; }

char getPathSeparator() { return '/'; }

std::string getImageDir() { return installFolder("img"); }
std::string getDocsDir() { return installFolder("docs"); }
std::string getPostsDir() { return installFolder("Posts"); }
std::string getSampleFilesDir() { return installFolder("Sample Files"); }

std::string getUserDataDir() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  // "/cfg" and "/cfg/" both end up as "/cfg/tolvane/".
  return withSeparator(base) + "tolvane/";
}

std::string getMachinesDir() { return getUserDataDir() + "machines/"; }

bool makeFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty()) return false;
  fs::path target(path);
  if (fs::is_directory(target, ec)) return true;
  // Parents first, each new folder private to the user.
  fs::path partial;
  // For "/a/b/" partial grows as "/", "/a", "/a/b" and "/a/b/"; the last comes from the empty part
  // after the final slash and is skipped, since the folder exists by then.
  for (const auto& part : target) {
    partial /= part;
    if (partial.empty() || fs::is_directory(partial, ec)) continue;
    // EEXIST is tolerated because another process may create the folder between the check and
    // mkdir. If a plain file holds the name instead, the final is_directory test still gives
    // false.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(target, ec);
}

std::vector<std::string> listFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(path, ec), end;
  // The error_code overloads end the loop on failure instead of throwing; names gathered before a
  // failure midway are kept.
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool writeFileWhole(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and replaces the target in one step.
  const std::string temp = path + ".tmp";
  FILE* f = openFile(temp, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // ok comes last in both lines so that flush and close run even after a short write. Buffered
  // data may fail to reach the disk only here, so both results count.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) {
    fs::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temp, ec);
  return ok;
}

wxImage loadAppImage(const std::string& name) {
  const std::string path = getImageDir() + name;
  if (!fileExists(path)) {
    spdlog::info("IMAGE NOT FOUND: {}", name);
    return wxImage();
  }
  wxImage image;
  {
    wxLogNull quiet;  // a broken file is reported here, not in a box
    image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY);
  }
  if (!image.IsOk()) {
    spdlog::info("IMAGE ERROR: {}", name);
    return wxImage();
  }
  return image;
}
