/*
 * Carries the program from tolvaneMain to OnExit. tolvaneMain deals with the self-test and version
 * switches before the toolkit starts; otherwise wxEntry creates the TolvaneApp object and calls
 * OnInit. OnInit prepares the data folder, crash handlers and log, gives up if a self-check fails,
 * and then brings up language, resources, main window, tools and preference defaults in that
 * order. OnExit saves preferences and tools before it closes the log.
 */
#include "TolvaneApp.h"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/xrc/xmlres.h>

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CrashHandler.h"
#include "MainFrame.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "TranslationHelper.h"
#include "view/Markers.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/PostVar.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/selfcheck.h"
#include "tv/utils.h"

namespace {

// Keeps '.' as the decimal point in the C library's number functions. It has to be called again
// whenever a wxLocale has been created, because that changes the C locale.
void keepDecimalPoint() { std::setlocale(LC_NUMERIC, "C"); }

// The thread pool must exist before the logger that is built on it. Messages pass through a queue
// of 8192 entries to one worker thread; when the queue is full the caller waits, so no message is
// dropped. The log file is emptied at each start.
void startLogger(const std::string& logPath) {
  spdlog::init_thread_pool(8192, 1);
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(logPath, true);
  auto logger = std::make_shared<spdlog::async_logger>(
      "multi_sink", spdlog::sinks_init_list{console, file}, spdlog::thread_pool(), spdlog::async_overflow_policy::block);
  spdlog::set_default_logger(logger);
  spdlog::flush_every(std::chrono::seconds(3));
  spdlog::set_pattern("[%H:%M:%S] [%^ %L %$] [thread %t] %v");
  spdlog::info("App::OnInit() SPDLOG");
}

// Runs the second check even when the first fails, so that one start logs both failures.
bool runSelfChecks() {
  bool ok = true;
  if (!PostVarSelfTest()) {
    spdlog::error("Start-up self-check failed: post processor variables");
    ok = false;
  }
  if (!tv::CTest::RunAll()) {
    spdlog::error("Start-up self-checks failed");
    ok = false;
  }
  return ok;
}

void loadToolLibrary(CToolLibrary* library) {
  const std::string folder = getUserDataDir();
  if (library->LoadJSON(folder + "tools.json")) return;
  // The older format only when it is really there: importing a missing file
  // would give one stand-in tool and block the default tools.
  if (fileExists(folder + "tools_v6.txt")) library->LoadLegacy(folder + "tools_v6.txt");
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TolvaneApp);

wxRect placeMainWindow(const wxRect& saved, const wxRect& client) {
  // A size kept is given back as it was; 1024 x 800 only when there is none.
  const int w = std::min(saved.width > 0 ? saved.width : 1024, client.width);
  // With nothing saved and a client area of 1920 x 1040 at (0, 40), the result is 1024 x 800 at
  // (20, 60).
  const int h = std::min(saved.height > 0 ? saved.height : 800, client.height);
  // The saved position is relative to the client area. The upper limit is applied last and so wins
  // over the 20 px margin: in a width of 1920 a saved x of 1900 becomes 1720, which keeps 200 px
  // of the window in view.
  const int x = std::min(std::max(saved.x, 20), client.width - 200);
  const int y = std::min(std::max(saved.y, 20), client.height - 200);
  return wxRect(client.x + x, client.y + y, w, h);
}

// Cuts the file name off, then one build folder name at the end: "/opt/tolvane/Debug/tolvane"
// gives "/opt/tolvane/", and "/opt/tolvane/tolvane" gives the same. A path without '/' gives empty
// text, and a file directly under the root gives "/".
std::string findInstallRoot(const std::string& executablePath) {
  const size_t slash = executablePath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return slash == 0 ? "/" : std::string();
  std::string folder = executablePath.substr(0, slash);
  static const char* const configFolders[] = {"Release-wx2.8.7", "Release-wx2.6.0", "debug-2.8.7",
                                              "debug-wx254",     "Release-NoOpt",   "Debug"};
  for (const char* name : configFolders) {
    const size_t n = std::strlen(name);
    if (folder.size() >= n && folder.compare(folder.size() - n, n, name) == 0) {
      folder.erase(folder.size() - n);
      break;
    }
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool handleCommandLine(const std::vector<std::string>& args) {
  for (std::string arg : args) {
    // Works on the loop's own copy, so the caller's list keeps its case. Only A to Z change; the
    // bytes of other UTF-8 characters stay as they are.
    std::transform(arg.begin(), arg.end(), arg.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (arg == "--crash") forceCrash();
    if (arg == "-v") {
      if (FILE* f = std::fopen("buildnum.txt", "wb")) {
        std::fprintf(f, "BUILDNUM %ld", getBuildNumber());
        std::fclose(f);
      }
      // Start-up ends here even if buildnum.txt could not be opened.
      return false;
    }
  }
  return true;
}

// localeDir must end in '/', since names are appended directly. The caller owns the returned
// locale. Folders whose name is no known language are passed over, and the order of listFolder
// decides which one is first.
wxLocale* loadFirstCatalogue(const std::string& localeDir) {
  wxLogNull quiet;
  for (const std::string& name : listFolder(localeDir)) {
    const std::string folder = localeDir + name;
    if (!wxFileName::DirExists(wxString::FromUTF8(folder))) continue;
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(wxString::FromUTF8(name));
    if (!info || !fileExists(folder + "/tolvane.mo")) continue;
    // The search path has to be known before AddCatalog looks for the file.
    wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(localeDir));
    auto* locale = new wxLocale(info->Language);
    locale->AddCatalog("tolvane");
    // The wxLocale constructor has just switched the C locale to the language's own, which may use
    // a decimal comma.
    keepDecimalPoint();
    return locale;
  }
  return nullptr;
}

bool TolvaneApp::OnInit() {
  keepDecimalPoint();
  // The name decides the user data folder; set it before anything asks.
  SetAppName("Tolvane");
  const std::string dataDir = getUserDataDir();
  makeFolder(dataDir);
  const std::string logPath = dataDir + "tolvane_log.txt";
  installCrashHandlers(dataDir, logPath, getBuildNumber());
  startLogger(logPath);

  if (!__builtin_cpu_supports("sse2")) {
    wxMessageBox(_("Tolvane Requires SSE2 support.  You must have a Pentium 4 or newer CPU."), _("Error"),
                 wxOK | wxCENTRE);
    return false;
  }
  wxInitAllImageHandlers();
  std::vector<std::string> args;
  // The running application's arguments (this object may be started by a test).
  wxApp* running = wxTheApp ? wxTheApp : this;
  const wxArrayString& given = running->argv.GetArguments();
  for (size_t i = 1; i < given.size(); ++i) args.push_back(given[i].utf8_string());
  if (!handleCommandLine(args)) return false;

  setAppDir(findInstallRoot(wxStandardPaths::Get().GetExecutablePath().utf8_string()));
  if (!runSelfChecks()) {
    spdlog::critical("Start-up stopped: a self-check failed");
    // OnExit does not run when OnInit returns false, so the queued messages, including the reason
    // for stopping, are written out here.
    spdlog::shutdown();
    return false;
  }

  CTolvane* platform = CTolvane::Get();
  CPreferences* prefs = CTolvane::GetPreferences();
  makeFolder(dataDir);
  makeFolder(dataDir + "locale/");
  m_locale = loadFirstCatalogue(dataDir + "locale/");
  installTextTranslators();

  wxXmlResource::Get()->InitAllHandlers();
  for (const std::string& name : listFolder(getImageDir())) {
    // The length test keeps the subtraction from wrapping round on short names, and also skips a
    // file called just ".xrc".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xrc") == 0)
      wxXmlResource::Get()->Load(wxString::FromUTF8(getImageDir() + name));
  }

  CMainFrame* frame = createMainFrame();
  const wxImage icon = loadAppImage("tolvane_icon.png");
  if (icon.IsOk()) {
    wxIcon windowIcon;
    windowIcon.CopyFromBitmap(wxBitmap(icon));
    frame->SetIcon(windowIcon);
  }

  loadToolLibrary(platform->GetDocument()->GetToolLibrary());

  prefs->SetDefaultWString("LastOpenPath", L"");
  prefs->SetDefaultWString("LastSavePath", L"");
  prefs->SetDefaultDouble("RoughingPercent", 20.0);
  prefs->SetDefaultBool("DisplayThickLines", true);
  prefs->SetDefaultBool("ShowFullProgramZero", true);
  prefs->SetDefaultDimension("RetractHeight", Dimension(0, 0.1));
  for (const char* key : {"WindowPosX", "WindowPosY", "WindowSizeX", "WindowSizeY"}) prefs->SetDefaultLong(key, 0);
  prefs->SetDefaultBool("WindowMaximized", false);

  bool fullZero = true;
  prefs->GetBool("ShowFullProgramZero", fullZero);
  setShowFullProgramZero(fullZero);
  prefs->Save();

  frame->ShowAtKeptPlace();
  frame->LayoutChildren();
  frame->RefreshView();
  frame->BuildMenus();
  // Runs from the event loop after OnInit has returned. The menus are built a second time because
  // this call follows OnFirstActivate, which the build above came before.
  frame->CallAfter([frame] {
    frame->OnFirstActivate();
    frame->BuildMenus();
  });
  return true;
}

// Reached only after a successful OnInit. The log is closed after both saves, so they can still
// write to it; deleting m_locale is harmless when no catalogue was loaded.
int TolvaneApp::OnExit() {
  CTolvane::GetPreferences()->Save();
  CTolvane::Get()->GetDocument()->GetToolLibrary()->Save();
  spdlog::shutdown();
  delete m_locale;
  m_locale = nullptr;
  return wxApp::OnExit();
}

int tolvaneMain(int argc, char** argv) {
  // Our own switch, before the toolkit: the start-up self-checks and the
  // libraries' own cases.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--self-test") == 0) {
      keepDecimalPoint();
      // A failure in RunAll skips PostVarSelfTest, but the doctest cases below still run; the exit
      // code is 0 only if everything passed.
      const bool checks = tv::CTest::RunAll() && PostVarSelfTest();
      doctest::Context context;
      context.setOption("no-run", false);
      const int cases = context.run();
      return checks && cases == 0 ? 0 : 1;
    }
  }
  // "-v" ends the program without a window; it is a success, not a failed start.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Stops collecting at "--crash", so that the fault is not raised here but in OnInit, which
    // reads the arguments again once the crash handlers are installed.
    if (arg == "--crash") break;
    args.push_back(arg);
  }
  if (!handleCommandLine(args)) return 0;
  return wxEntry(argc, argv);
}
