// The platform's user-interaction services: message boxes, questions and
// value entry in modal dialogs, the web-page dialog and the tool picker.
#include <algorithm>
#include <charconv>

#include <spdlog/spdlog.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/valtext.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "camlib/ToolLibrary.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

CTolvane::WebDialogFunction& webDialogFunction() {
  static CTolvane::WebDialogFunction fn;
  return fn;
}

CTolvane::ToolPickerFunction& toolPickerFunction() {
  static CTolvane::ToolPickerFunction fn;
  return fn;
}

// Skips blanks and an optional '+', accepts ',' as the decimal point.
std::string numberText(const wxString& text) {
  std::string s = text.utf8_string();
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return std::string();
  s.erase(0, i);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

// The number at the start of the text, ignoring what follows it; false when
// the text does not begin with one.
bool leadingDouble(const wxString& text, double& out) {
  const std::string s = numberText(text);
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return false;
  out = v;
  return true;
}

bool leadingInt(const wxString& text, int& out) {
  const std::string s = numberText(text);
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc()) return false;
  out = v;
  return true;
}

// Every window has a title: a box or prompt that comes without one of its own
// is titled with the program's name.
wxString windowTitle(const wxString& title) {
  if (!title.empty() || !wxTheApp) return title;
  return wxTheApp->GetAppDisplayName();
}

// The text-entry dialog of every value request; false on Cancel.
bool askText(const wxString& prompt, wxString& text, bool numeric) {
  wxTextEntryDialog dialog(getMainWindow(), prompt, windowTitle(wxEmptyString), text,
                           wxOK | wxCANCEL | wxCENTRE);
  if (numeric) dialog.SetTextValidator(wxFILTER_NUMERIC);
  if (dialog.ShowModal() != wxID_OK) return false;
  text = dialog.GetValue();
  return true;
}

double clampTo(double v, double lo, double hi) { return std::max(std::min(v, hi), lo); }

}  // namespace

CTolvane::WebDialogFunction CTolvane::SetWebDialogFunction(WebDialogFunction fn) {
  WebDialogFunction former = std::move(webDialogFunction());
  webDialogFunction() = std::move(fn);
  return former;
}

void CTolvane::SetToolPickerFunction(ToolPickerFunction fn) { toolPickerFunction() = std::move(fn); }

void CTolvane::ShowError(std::wstring text) { ShowMessage(std::move(text), _("Error").ToStdWstring()); }

void CTolvane::ShowWarning(std::wstring text) {
  ShowMessage(std::move(text), _("Warning").ToStdWstring());
}

void CTolvane::ShowMessage(std::wstring text, std::wstring title) {
  wxMessageBox(wxString(text), windowTitle(wxString(title)), wxOK | wxCENTRE, getMainWindow());
}

bool CTolvane::AskYesNo(std::wstring text, std::wstring title) {
  wxMessageDialog dialog(getMainWindow(), wxString(text), windowTitle(wxString(title)), wxYES_NO | wxCENTRE);
  dialog.SetYesNoLabels(_("Yes"), _("No"));
  return dialog.ShowModal() == wxID_YES;
}

bool CTolvane::GetDouble(std::wstring prompt, double& value, double min, double max,
                         std::wstring unit) {
  wxString message(prompt);
  if (!unit.empty()) message += " (" + wxString(unit) + ")";
  wxString text = wxString::FromUTF8(formatNumber(value, 3));
  if (!askText(message, text, true)) return false;
  double number = value;
  leadingDouble(text, number);
  if (min != max && (number < min || number > max)) return false;
  value = number;
  return true;
}

bool CTolvane::GetDimension(std::wstring prompt, Dimension& value, double minMM, double maxMM,
                            double minInch, double maxInch) {
  const bool mm = getDisplayMM();
  value.ConvertUnits(mm);
  const int decimals = value.IsMM() ? 3 : 4;
  const wxString message = wxString(prompt) + (value.IsMM() ? " (mm)" : " (in)");
  const double lo = mm ? minMM : minInch;
  const double hi = mm ? maxMM : maxInch;
  double shown = value.Value();
  if (lo != hi) shown = clampTo(shown, lo, hi);
  wxString text = wxString::FromUTF8(formatNumber(shown, decimals));
  if (!askText(message, text, true)) return false;
  double number = shown;
  leadingDouble(text, number);
  if (lo != hi) number = clampTo(number, lo, hi);
  value.SetValue(number);
  return true;
}

bool CTolvane::GetLengthInRange(std::wstring prompt, double& lengthMM, double minMM,
                                double maxMM, double minInch, double maxInch) {
  const bool mm = getDisplayMM();
  const wxString message = wxString(prompt) + (mm ? " (mm)" : " (in)");
  const double lo = mm ? minMM : minInch;
  const double hi = mm ? maxMM : maxInch;
  double shown = mm ? lengthMM : lengthMM / 25.4;
  if (lo != hi) shown = clampTo(shown, lo, hi);
  wxString text = wxString::FromUTF8(formatNumber(shown, mm ? 3 : 4));
  if (!askText(message, text, true)) return false;
  double number = shown;
  leadingDouble(text, number);
  if (lo != hi) number = clampTo(number, lo, hi);
  lengthMM = mm ? number : number * 25.4;
  return true;
}

bool CTolvane::GetLong(std::wstring prompt, int& value, int min, int max) {
  wxString text = wxString::Format("%d", value);
  if (!askText(wxString(prompt), text, true)) return false;
  int number = value;
  leadingInt(text, number);
  if (min != max && (number < min || number > max)) return false;
  value = number;
  return true;
}

bool CTolvane::GetText(std::wstring prompt, std::wstring& value) {
  wxString text(value);
  if (!askText(wxString(prompt), text, false)) return false;
  value = text.ToStdWstring();
  return true;
}

bool CTolvane::ShowWebDialog(std::string address, std::wstring title, bool modal, int width,
                             int height) {
  if (!webDialogFunction()) {
    spdlog::error("No web dialog to show {}", address);
    return false;
  }
  return webDialogFunction()(getMainWindow(), address, wxString(title), modal, width, height);
}

std::shared_ptr<CTool> CTolvane::PickTool(std::shared_ptr<CTool> tool) {
  CToolLibrary* library = document->GetToolLibrary();
  int index = library->IndexOf(tool);
  // A copy of a library tool, even one taken before the tool was edited in
  // the library, preselects that tool instead of adding a twin.
  if (index < 0 && tool) index = library->IndexOfUuid(tool->GetUuid());
  if (index < 0 && tool && tool->IsValid()) {
    // A tool whose number the library gives another cutter joins under a
    // free number, so that no program names two tools with one number.
    index = library->IndexOf(library->AddUnderOwnNumber(tool));
  }
  if (!toolPickerFunction()) {
    spdlog::info("No tool picker to choose a tool");
    return tool;
  }
  const int chosen = toolPickerFunction()(getMainWindow(), index);
  if (std::shared_ptr<CTool> picked = library->GetTool(chosen)) return picked;
  return tool;
}
