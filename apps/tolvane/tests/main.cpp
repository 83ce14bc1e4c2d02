// GUI test runner: starts the toolkit without a main window, turns every wx
// assertion into a failed check and every dialog that no DialogScript expects
// into a failed, cancelled one (never a box that waits for a person), and runs
// the doctest cases on the GUI thread. A warning or critical message of the
// toolkit's libraries (GLib, GDK, GTK, ...) fails the case that printed it;
// one printed outside any case makes the run end non-zero.
//
// Cases that need a process of their own (the platform object made from a
// prepared user data folder, say) belong to the test suite "fresh": a plain
// run leaves them out, and CTest runs each through its own --test-case filter
// (tv_add_gui_test in a tests/*.cmake file).
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include <glib.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "DialogHook.h"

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

// Registered first, so it is asked last: only dialogs that no script or
// wxTEST_DIALOG answered reach it.
class FailAnyDialog : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (tvtest::realModalDialogs() > 0) {
      --tvtest::realModalDialogs();
      return wxID_NONE;
    }
    FAIL_CHECK("unexpected dialog " << tvtest::describe(dialog));
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

int& toolkitWarningsOutsideCases() {
  static int count = 0;
  return count;
}

// The toolkit's file chooser reads the folder of a path set on it in the
// background. Destroyed before that ends, it later calls these on its
// destroyed list (a fault of the toolkit's own, GTK 3.24). Only a test answers
// a file dialog that fast (its script sets the path and the dialog is gone at
// once), and letting the reading end would change what the chooser returns, so
// exactly these messages are let through.
bool isDestroyedFileChooserMessage(const gchar* domain, const gchar* message) {
  if (!domain || !message || std::strcmp(domain, "Gtk") != 0) return false;
  static const char* const known[] = {
      "gtk_tree_view_get_selection: assertion 'GTK_IS_TREE_VIEW (tree_view)' failed",
      "gtk_tree_view_get_model: assertion 'GTK_IS_TREE_VIEW (tree_view)' failed",
      "gtk_tree_selection_unselect_all: assertion 'GTK_IS_TREE_SELECTION (selection)' failed",
      "gtk_tree_selection_get_mode: assertion 'GTK_IS_TREE_SELECTION (selection)' failed",
      "gtk_tree_selection_get_selected: assertion 'GTK_IS_TREE_SELECTION (selection)' failed",
  };
  for (const char* text : known)
    if (std::strcmp(message, text) == 0) return true;
  return false;
}

// Every message of the toolkit's libraries reaches this writer: those sent
// with the structured calls (GTK's own checks, "... in GtkScrollbar") and,
// through GLib's default handler, the plain ones.
GLogWriterOutput failOnToolkitWarning(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) return written;
  const gchar* domain = nullptr;
  const gchar* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (fields[i].length != -1) continue;  // not a string
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const gchar*>(fields[i].value);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const gchar*>(fields[i].value);
  }
  if (isDestroyedFileChooserMessage(domain, message)) return written;
  if (doctest::is_running_in_test) {
    const std::string text =
        std::string(domain ? domain : "") + " warning: " + std::string(message ? message : "");
    FAIL_CHECK(text);
  } else {
    ++toolkitWarningsOutsideCases();
  }
  return written;
}

bool hasTestCaseFilter(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--test-case=", 12) == 0 || std::strncmp(a, "-tc=", 4) == 0 ||
        std::strncmp(a, "--dt-test-case=", 15) == 0 || std::strncmp(a, "--test-suite=", 13) == 0 ||
        std::strncmp(a, "-ts=", 4) == 0)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(failOnToolkitWarning, nullptr, nullptr);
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
  FailAnyDialog failAnyDialog;
  failAnyDialog.Register();

  doctest::Context context;
  if (!hasTestCaseFilter(argc, argv)) context.addFilter("test-suite-exclude", "fresh");
  context.applyCommandLine(argc, argv);
  const int result = context.run();

  failAnyDialog.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  if (toolkitWarningsOutsideCases() > 0) {
    std::fprintf(stderr, "%d toolkit warning(s) printed outside the test cases\n",
                 toolkitWarningsOutsideCases());
    return result != 0 ? result : 1;
  }
  return result;
}
