#pragma once
// TolvaneApp: start-up and shut-down of the program.

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gdicmn.h>

class wxLocale;

class TolvaneApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;

 private:
  wxLocale* m_locale = nullptr;
};

// Where the main window goes: the saved size (1024 x 800 when none is saved)
// and the saved position kept at least 20 px inside, all within the client
// area (the usable part of the display, whose origin is added).
wxRect placeMainWindow(const wxRect& saved, const wxRect& clientArea);

// The install root for the executable's path: its folder with a trailing '/'.
std::string findInstallRoot(const std::string& executablePath);

// Handles the switches that act before any window: "-v" writes buildnum.txt
// and ends, "--crash" faults. Arguments are compared in lower case. Returns
// false when start-up must end.
bool handleCommandLine(const std::vector<std::string>& args);

// Loads the catalogue of the first language folder under localeDir that holds
// "tolvane.mo"; null (English) when there is none. LC_NUMERIC stays "C".
wxLocale* loadFirstCatalogue(const std::string& localeDir);
