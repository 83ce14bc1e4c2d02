/*
 * Writes the preferences document to its file and answers the program's option and version
 * questions. Display options go through the shared preferences object in memory and reach the disk
 * with the next Save, at the latest when that object is destroyed. Other options are fixed values
 * or are passed on to the edge settings.
 */
#include "Preferences.h"

#include <fmt/format.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "tolvane/EdgeSettings.h"
#include "tv/utils.h"

#ifndef TV_BUILD_NUMBER
// Used only when the build does not define the number itself.
#define TV_BUILD_NUMBER 54
#endif

CPreferences::~CPreferences() { Save(); }

bool CPreferences::Save() {
  if (path.empty()) return true;
  std::string text;
  document.Write(text, 0);
  if (!writeFileWhole(path, text)) {
    wxMessageBox(_("Coudn't open preferences file for writing"), _("Error"), wxOK | wxCENTRE,
                 getMainWindow());
    return false;
  }
  // Reached only after a successful write, so a failed save leaves the store marked as changed.
  changed = false;
  return true;
}

// Option accessors.
bool getDisplayMM() {
  // The default: GetBool leaves it alone when the key is absent or does not convert.
  bool mm = false;
  getPreferences()->GetBool("DisplayMM", mm);
  return mm;
}

void setDisplayMM(bool mm) { getPreferences()->SetBool("DisplayMM", mm); }

// Read on every frame of the 3-D view, so an absent key is simply the default:
// the getter's missing-key log line would otherwise repeat with every paint.
bool getDisplayThickLines() {
  const CPreferences* prefs = getPreferences();
  bool thick = true;
  if (prefs->HasKey("DisplayThickLines")) prefs->GetBool("DisplayThickLines", thick);
  return thick;
}

void setDisplayThickLines(bool thick) { getPreferences()->SetBool("DisplayThickLines", thick); }

double getGridSpacing() { return 1.0; }
double getGridExtent() { return 100.0; }
bool getShowGeometryEdges() { return getFindEdges(); }
void setShowGeometryEdges(bool show) { setFindEdges(show); }
bool isAppendEnabled() { return false; }
bool isStartupSkipSet() { return false; }
long getBuildNumber() { return TV_BUILD_NUMBER; }
int getMajorVersion() { return 9; }

std::string getVersionText() {
  const std::string title = fmt::format("Tolvane V{}", getMajorVersion());
  // Pads the build to two digits: 54 gives "V9.54", 7 would give "V9.07".
  return fmt::format("{}.{:02d}", title, getBuildNumber());
}

std::string getWebSiteUrl() { return "https://www.tolvane.example/"; }

std::string getGettingStartedUrl() {
  return getWebSiteUrl() + fmt::format("gettingstarted-v{}", getMajorVersion());
}

