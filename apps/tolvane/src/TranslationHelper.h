#pragma once
// Interface languages: the catalogues installed under the "locale" folder
// (one sub-folder per language holding "<catalogue>.mo"), the user's choice of
// one, and its memory in the per-user configuration "Tolvane9".

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/string.h>

class wxApp;
class wxLocale;

class wxTranslationHelper {
 public:
  wxTranslationHelper(wxApp& app, const wxString& searchPath, const wxString& catalog);
  ~wxTranslationHelper();

  void GetInstalledLanguages(wxArrayString& names, wxArrayLong& identifiers);
  bool AskUserForLanguage(wxArrayString& names, wxArrayLong& identifiers);
  bool Load();
  void Save(bool reset);
  wxLocale* GetLocale() { return m_locale; }

 private:
  void UseLanguage(int language);

  wxApp& m_app;
  wxLocale* m_locale = nullptr;
  wxString m_catalog;
  wxString m_searchPath;
};

// "Tolvane9": the name of the per-user configuration store.
wxString getVersionedAppName();

// Hands the catalogue lookup to the libraries' text hooks.
void installTextTranslators();
