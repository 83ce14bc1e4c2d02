/*
 * Turns a path, chosen in a dialog, passed as an argument or handed over by the main window, into
 * a queued loading command. Run and OpenFile both end in dispatch, which checks the file, maps its
 * extension to a command name and asks about a changed job before queuing. No file is read here,
 * so a true result means the request was dealt with, not that a model was loaded.
 */
#include "CCMDOpen.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <filesystem>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "MainFrameHooks.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

CCMDOpen theOpenCommand;

// The main window opens recent and dropped files through "Open".
const bool hookInstalled = [] {
  // The hook ignores both flags, so files opened this way never replace a model within the current
  // job.
  mainFrameHooks().openFile = [](const std::wstring& path, bool, bool) {
    return CCMDOpen::Get()->OpenFile(path);
  };
  return true;
}();

bool isRegularFile(const std::wstring& path) {
  std::error_code ec;
  // With the error code overload a missing or unreadable path gives false instead of throwing; a
  // folder gives false too.
  return std::filesystem::is_regular_file(std::filesystem::path(toUtf8(path)), ec);
}

// Steps shared by OpenFile and openFileByExtension.
bool dispatch(const std::wstring& path, bool replace) {
  if (!isRegularFile(path)) return false;
  const wxFileName name(path);
  // A name ending in a dot, such as "part.", has an extension that is empty, so both tests are
  // needed.
  if (!name.HasExt() || name.GetExt().empty()) {
    wxMessageBox(_("No Extension - Cannot determine type"), _("Error"), wxOK | wxCENTRE,
                 getMainWindow());
    return false;
  }
  const std::string command = openCommandForExtension(name.GetExt().ToStdWstring());
  if (command.empty()) return false;
  // A new file takes the place of the job (a replaced model keeps it). Keeping
  // a changed job when asked is the user's choice, not a failure to report.
  CTolvane* platform = CTolvane::Get();
  // Asked only after the extension is known to have a loader, so an unsupported file never costs
  // the user the current job. The image and STEP loaders don't ask again when they are given a
  // filename.
  if (!replace && !confirmCloseJob(platform, platform->GetDocument())) return true;
  json_value args = json_value::MakeObject();
  args["filename"].SetString(toUtf8(path));
  if (replace) args["replace"].SetBool(true);
  platform->QueueCommand(command, args);
  return true;
}

}  // namespace

std::string openCommandForExtension(const std::wstring& extension) {
  // The table is in lower case and compared exactly: "STL" becomes "stl" and gives open_stl_file.
  const std::string ext = wxString(extension).Lower().utf8_string();
  static const struct {
    const char* ext;
    const char* command;
  } table[] = {
      {"png", "open_image_file"}, {"jpg", "open_image_file"}, {"jpeg", "open_image_file"},
      {"bmp", "open_image_file"}, {"stl", "open_stl_file"},   {"tvf", "open_tvf_file"},
      {"tvs", "open_tvs_file"},   {"dxf", "Extrude2D"},       {"svg", "Extrude2D"}, {"svgz", "Extrude2D"},
      {"step", "open_step_file"}, {"stp", "open_step_file"},
  };
  for (const auto& row : table)
    if (ext == row.ext) return row.command;
  return std::string();
}

bool openFileByExtension(const std::wstring& path, bool replace) { return dispatch(path, replace); }

wxString openFileWildcard() {
  wxString w = _("All Tolvane Files");
  w += "|" + bothCasePatterns("*.bmp;*.jpg;*.jpeg;*.png;*.stl;*.step;*.stp;*.dxf;*.svg;*.tvf;*.tvs");
  w += "|STEP Files |" + bothCasePatterns("*.step;*.stp");
  w += "|Tolvane Files |" + bothCasePatterns("*.tvf;*.tvs");
  w += "|3D Files |" + bothCasePatterns("*.stl");
  w += "|2D Files |" + bothCasePatterns("*.svg;*.dxf");
  w += "|Image Files |" + bothCasePatterns("*.bmp;*.jpg;*.jpeg;*.png");
  return w;
}

void showNoPolygonGeometry() {
  wxMessageBox(_("There is no polygon geometry loaded.  Please load a file first."), _("Error"),
               wxOK | wxCENTRE, getMainWindow());
}

bool hasPolygonGeometry(CTolvaneDoc* doc) {
  if (!doc) return false;
  // The cast gives null for a relief as well as for no model, so the pointer is tested before the
  // objects are counted.
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  return model && model->GetObjectCount() > 0;
}

CCMDOpen::CCMDOpen() { Register(this); }

CCMDOpen* CCMDOpen::Get() { return &theOpenCommand; }

bool CCMDOpen::Run(CTolvane*, CTolvaneDoc*, const json_value& args) {
  CommandRunGuard guard(this);
  std::wstring path;
  args.Find("filename").GetWString(path);
  if (path.empty()) {
    path = selectFileToOpen(openFileWildcard()).ToStdWstring();
    if (path.empty()) return false;
  }
  // Events are handled while the guard still marks the command as running; OpenFile below then
  // takes its nested branch.
  yieldToEvents();
  return OpenFile(path);
}

bool CCMDOpen::OpenFile(const std::wstring& path) {
  // Nested inside Run the command is already marked; the guard then must not
  // end it early.
  if (IsRunning()) return dispatch(path, false);
  CommandRunGuard guard(this);
  return dispatch(path, false);
}
