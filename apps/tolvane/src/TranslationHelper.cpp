/*
 * Finds the installed languages, switches between them and remembers the choice. The constructor
 * calls Load, which applies the stored language if its catalogue is still installed;
 * AskUserForLanguage changes it, and the destructor stores the current one. Both ways of setting a
 * language go through UseLanguage, which owns the swap of m_locale. The store is opened afresh for
 * each Load and Save.
 */
#include "TranslationHelper.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <clocale>
#include <memory>

#include "AppFolders.h"
#include "Preferences.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"
#include "gui/ChoiceDialog.h"
#include "tolvane/AsciiStlReader.h"
#include "tolvane/Job.h"

namespace {

// Looks the text up at each call, so a later change of language takes effect without installing
// the hooks again. A text without a translation comes back unchanged.
std::wstring translate(const std::wstring& text) { return wxGetTranslation(wxString(text)).ToStdWstring(); }

// The store is a file in the user data folder.
std::unique_ptr<wxFileConfig> openStore() {
  const wxString path = wxString::FromUTF8(getUserDataDir()) + getVersionedAppName();
  return std::make_unique<wxFileConfig>(getVersionedAppName(), wxString(), path, wxString(),
                                        wxCONFIG_USE_LOCAL_FILE);
}

}  // namespace

wxString getVersionedAppName() { return wxString::Format("Tolvane%d", getMajorVersion()); }

void installTextTranslators() {
  setMachineOpTextTranslator(translate);
  setToolTextTranslator(translate);
  setJobTextTranslator(translate);
  setAsciiStlTextTranslator(translate);
}

wxTranslationHelper::wxTranslationHelper(wxApp& app, const wxString& searchPath, const wxString& catalog)
    : m_app(app), m_catalog(catalog), m_searchPath(searchPath) {
  Load();
}

wxTranslationHelper::~wxTranslationHelper() {
  // Must come before the delete, because Save reads the language from m_locale.
  Save(false);
  delete m_locale;
}

// Fills the two arrays in step: entry i of both describes the same language, which
// AskUserForLanguage relies on.
void wxTranslationHelper::GetInstalledLanguages(wxArrayString& names, wxArrayLong& identifiers) {
  names.Clear();
  identifiers.Clear();
  if (!wxDirExists(m_searchPath)) return;
  wxLogNull quiet;
  for (const std::string& folder : listFolder(m_searchPath.utf8_string() + "/")) {
    const wxString name = wxString::FromUTF8(folder);
    if (!wxDirExists(m_searchPath + "/" + name)) continue;
    wxLogTrace("tolvane", "wxTranslationHelper: Directory found = \"%s\"", name);
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(name);
    if (!info) continue;
    if (!wxFileExists(m_searchPath + "/" + name + "/" + m_catalog + ".mo")) continue;
    names.Add(info->Description);
    identifiers.Add(info->Language);
  }
}

void wxTranslationHelper::UseLanguage(int language) {
  // The old locale goes first: its destructor restores the locale that was set before it, and
  // would undo the new one if it ran later.
  delete m_locale;
  m_locale = new wxLocale(language);
  wxLocale::AddCatalogLookupPathPrefix(m_searchPath);
  wxLogTrace("tolvane", "wxTranslationHelper: Path Prefix = \"%s\"", m_searchPath);
  m_locale->AddCatalog(m_catalog);
  wxLogTrace("tolvane", "wxTranslationHelper: Catalog Name = \"%s\"", m_catalog);
  // File formats always use '.'.
  std::setlocale(LC_NUMERIC, "C");
}

bool wxTranslationHelper::AskUserForLanguage(wxArrayString& names, wxArrayLong& identifiers) {
  wxCHECK_MSG(names.Count() == identifiers.Count(), false,
              "Array of language names and identifiers should have the same size.");
  if (names.empty()) return false;
  const long index = chooseOne(_("Select the language"), _("Language"), names);
  if (index < 0) return false;
  UseLanguage(static_cast<int>(identifiers[index]));
  return true;
}

// A stored 1 means that no language was chosen, as Save writes it on reset or without a locale. A
// stored language that is no longer installed also gives false and leaves m_locale null.
bool wxTranslationHelper::Load() {
  auto store = openStore();
  long language = 1;
  if (!store->Read("Translation_Language", &language) || language == 1) return false;
  wxArrayString names;
  wxArrayLong identifiers;
  GetInstalledLanguages(names, identifiers);
  for (size_t i = 0; i < identifiers.size(); ++i) {
    if (identifiers[i] == language) {
      UseLanguage(static_cast<int>(language));
      return true;
    }
  }
  return false;
}

void wxTranslationHelper::Save(bool reset) {
  long value = 1;
  if (!reset && m_locale) value = m_locale->GetLanguage();
  auto store = openStore();
  store->Write("Translation_Language", value);
  // Writes the file now and not only when the store is destroyed.
  store->Flush();
}
