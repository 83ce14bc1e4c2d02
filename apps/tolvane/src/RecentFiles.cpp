/*
 * Reads the preferences once, in the constructor; after that Get answers from memory, while Add
 * and MoveToFront reorder the array and then call Save.
 */
#include "RecentFiles.h"

#include <utility>

#include <wx/debug.h>

#include "AppFolders.h"
#include "Preferences.h"

namespace {

std::string keyOf(int i) { return "Recent" + std::to_string(i); }

}  // namespace

CRecentFiles::CRecentFiles() {
  CPreferences* prefs = getPreferences();
  for (int i = 0; i < NUM_RECENT_FILES; ++i) {
    prefs->SetDefaultWString(keyOf(i), L"");
    prefs->GetWString(keyOf(i), slots[i]);
  }
}

std::wstring CRecentFiles::Get(int i) const {
  wxCHECK_MSG(i >= 0 && i < NUM_RECENT_FILES, std::wstring(), "i < NUM_RECENT_FILES");
  return slots[i];
}

// With slots A B C D E, adding F gives F A B C D, while adding D gives D B C A E.
void CRecentFiles::Add(const std::wstring& path) {
  int found = -1;
  for (int i = 0; i < NUM_RECENT_FILES; ++i) {
    if (slots[i] == path) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    // Runs from the last slot down, so each text is moved on before its slot is overwritten.
    for (int i = NUM_RECENT_FILES - 1; i > 0; --i) slots[i] = std::move(slots[i - 1]);
    slots[0] = path;
  } else if (found > 0) {
    std::swap(slots[found], slots[0]);
  }
  Save();
}

void CRecentFiles::MoveToFront(int i) {
  if (i <= 0 || i >= NUM_RECENT_FILES) return;
  std::swap(slots[i], slots[0]);
  Save();
}

void CRecentFiles::Save() {
  CPreferences* prefs = getPreferences();
  for (int i = 0; i < NUM_RECENT_FILES; ++i) prefs->SetWString(keyOf(i), slots[i]);
}
