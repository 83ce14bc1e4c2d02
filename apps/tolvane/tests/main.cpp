// GUI test runner: starts the toolkit without a main window, turns every wx
// assertion into a failed check (never a box that waits for a person) and runs
// the doctest cases on the GUI thread.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <clocale>
#include <string>

namespace {

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  const std::string text = std::string("wx assertion failed: ") + cond.utf8_string() + " (" +
                           msg.utf8_string() + ") in " + func.utf8_string() + " at " +
                           file.utf8_string() + ":" + std::to_string(line);
  FAIL_CHECK(text);
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new GuiTestApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv)) return 2;
  wxTheApp->SetAppName("Tolvane");
  wxTheApp->CallOnInit();
  wxSetAssertHandler(failOnAssert);
  wxLog::SetActiveTarget(new wxLogStderr);
  // GTK sets the locale from the environment; file formats always use '.'.
  std::setlocale(LC_NUMERIC, "C");

  doctest::Context context(argc, argv);
  const int result = context.run();

  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
