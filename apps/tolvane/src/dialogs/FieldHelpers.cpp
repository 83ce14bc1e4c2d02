/*
 * Moves values between dialog controls and plain variables, checks them, and loads the layouts
 * those controls come from. Setters format a value and write it without raising events; getters
 * parse the text back, and the length versions convert between millimetres and the display unit on
 * the way. Checks compare in the display unit and end in reject, which reports the problem and
 * returns false for the caller to pass on. The rest binds an operation's buttons and keeps its
 * last settings in the shared preferences document, whose members are keyed by the operation's
 * GetDefaultsKey.
 */
#include "dialogs/FieldHelpers.h"

#include <fmt/format.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "camlib/MachineOp.h"
#include "dialogs/EndDialog.h"
#include "tv/utils.h"

namespace {

// The reciprocal of 25.4, the factor getLengthText uses for the way back; the two must stay in
// step.
constexpr double kInchPerMM = 0.03937007874015748;

// Replaces the text without a text-changed event and clears the modified flag.
void replaceQuietly(wxTextCtrl* ctrl, const wxString& text) {
  const long caret = ctrl->GetInsertionPoint();
  ctrl->SetSelection(caret, caret);
  ctrl->ChangeValue(text);
  ctrl->SetModified(false);
}

// "-0.000" and its kin: a minus, a zero, one character, then only zeros.
bool isNegativeZero(const std::string& text) {
  // For "-0.000" the minus is at 0, the zero at 1, the skipped separator at 2, and the loop checks
  // the rest from 3. Skipping the separator unseen lets a comma pass as well as a point. "-0.010"
  // fails at its 1 and keeps its sign.
  const auto minus = text.find('-');
  if (minus == std::string::npos || minus + 3 >= text.size() || text[minus + 1] != '0') return false;
  for (size_t i = minus + 3; i < text.size(); ++i)
    if (text[i] != '0') return false;
  return true;
}

std::string lengthText(double lengthMM, bool mm, int decimals) {
  // Tiny values are cleared while still in millimetres, so the same lengths count as zero in both
  // units. After that 6.35 becomes "6.350" in millimetres and "0.2500" in inches.
  const double x = cleanTinyValue(lengthMM);
  const double factor = mm ? 1.0 : kInchPerMM;
  const int n = decimals >= 0 ? decimals : (mm ? 3 : 4);
  return formatFixed(x * factor, n);
}

// The result is false in every case, so a check can report and fail in one return statement.
// Without a control only the message is shown.
bool reject(wxTextCtrl* ctrl, const wxString& message) {
  getPlatform()->ShowError(message.ToStdWstring());
  if (ctrl) {
    ctrl->SelectAll();
    ctrl->SetFocus();
  }
  return false;
}

wxString betweenMessage(const wxString& name, const std::string& lo, const std::string& hi) {
  // The format string is known only at run time because it is translated, hence fmt::runtime. A
  // translation with more than three placeholders would make fmt throw.
  const std::string tmpl = _("{} must be between '{}' and '{}'").utf8_string();
  return wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), name.utf8_string(), lo, hi));
}

}  // namespace

void setUnitsCaption(wxWindow* window, bool mm) {
  window->SetLabel(mm ? _("All units are mm") : _("All units are in inches"));
}
void setUnitsSuffix(wxWindow* window, bool mm) { window->SetLabel(mm ? _("mm") : _("in")); }
void setFeedUnitsCaption(wxWindow* window, bool mm) { window->SetLabel(mm ? _("mm/min") : _("in/min")); }

void setTextValue(wxTextCtrl* ctrl, const std::string& text) { replaceQuietly(ctrl, wxString::FromUTF8(text)); }
void setTextValue(wxTextCtrl* ctrl, const std::wstring& text) { replaceQuietly(ctrl, wxString(text)); }
// The static type of the pointer picks the overload: a text control passed as a plain wxWindow
// lands here and gets a label instead of new text.
void setTextValue(wxWindow* window, const std::string& text) { window->SetLabel(wxString::FromUTF8(text)); }
void setTextValue(wxWindow* window, const std::wstring& text) { window->SetLabel(wxString(text)); }

void setLengthText(wxTextCtrl* ctrl, double lengthMM, bool mm, int decimals) {
  replaceQuietly(ctrl, lengthText(lengthMM, mm, decimals));
}
void setLengthText(wxControl* ctrl, double lengthMM, bool mm, int decimals) {
  ctrl->SetLabelText(lengthText(lengthMM, mm, decimals));
}
void setLengthLabel(wxControl* ctrl, double lengthMM, bool mm, int decimals) {
  ctrl->SetLabelText(lengthText(lengthMM, mm, decimals) + " " + (mm ? "mm" : "in"));
}

void setNumberText(wxTextCtrl* ctrl, double value, int decimals) {
  const int n = decimals >= 0 ? decimals : 3;
  replaceQuietly(ctrl, commaToPoint(fmt::format("{:.{}f}", cleanTinyValue(value), n)));
}
void setIntText(wxTextCtrl* ctrl, int value) { replaceQuietly(ctrl, fmt::format("{}", value)); }
void setChoiceFlag(wxChoice* choice, bool flag) { choice->SetSelection(flag ? 1 : 0); }
void setChoiceIndex(wxChoice* choice, int index) { choice->SetSelection(index); }
void setCheckValue(wxCheckBox* box, bool value) { box->SetValue(value); }

bool getTextValue(wxTextCtrl* ctrl, std::string& out) {
  out = ctrl->GetValue().utf8_string();
  return true;
}
bool getTextValue(wxTextCtrl* ctrl, std::wstring& out) {
  out = ctrl->GetValue().ToStdWstring();
  return true;
}
bool getLengthText(wxTextCtrl* ctrl, double& outMM, bool mm) {
  const double v = parseNumber(ctrl->GetValue().utf8_string().c_str());
  // An entry of 0.5 in inches is stored as 12.7.
  outMM = mm ? v : v * 25.4;
  return true;
}
bool getNumberText(wxTextCtrl* ctrl, double& out) {
  out = parseNumber(ctrl->GetValue().utf8_string().c_str());
  return true;
}
bool getIntText(wxTextCtrl* ctrl, int& out) {
  const std::string text = ctrl->GetValue().utf8_string();
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  const long long v = std::strtoll(start, &end, 10);
  bool whole = end != start && *end == '\0';
  // The second and third tests catch values that fit a long long but not an int: "3000000000"
  // stores INT_MAX and returns false. Clamping lets a later range check refuse the entry, where a
  // plain cast could turn it into an acceptable number.
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN) {
    out = v < 0 ? INT_MIN : INT_MAX;
    return false;
  }
  out = static_cast<int>(v);
  return whole;
}
bool getIntText(wxTextCtrl* ctrl, long& out) {
  int v = 0;
  // Goes through the int version, so the limits are those of int even where long is wider.
  const bool ok = getIntText(ctrl, v);
  out = v;
  return ok;
}
bool getChoiceFlag(wxChoice* choice, bool& out) {
  // No selection is reported as a negative index and therefore reads as false.
  out = choice->GetSelection() > 0;
  return true;
}
bool getChoiceIndex(wxChoice* choice, int& out) {
  out = choice->GetSelection();
  // The output is overwritten even when nothing is selected, so a caller that wants to keep its
  // old value must read into a local first, as ReadValues does.
  if (out < 0) out = -1;
  return out >= 0;
}
bool getCheckValue(wxCheckBox* box, bool& out) {
  out = box->GetValue();
  return out;
}

bool checkLengthRange(wxTextCtrl* ctrl, double valueMM, bool mm, double minMM, double maxMM,
                      double minInch, double maxInch, const wxString& name, bool namesUnit) {
  const double v = mm ? valueMM : valueMM / 25.4;
  const double lo = mm ? minMM : minInch;
  const double hi = mm ? maxMM : maxInch;
  // NaN compares false with everything and would slip through the two negated comparisons, so it
  // is refused by name. Only the bounds of the display unit count: 50.8 mm shown in inches is
  // tested as 2 against minInch and maxInch.
  if (!(lo > v) && !(v > hi) && !std::isnan(v)) return true;
  const int n = mm ? 3 : 4;
  const std::string unit = namesUnit ? (mm ? " mm" : " in") : "";
  return reject(ctrl, betweenMessage(name, formatFixed(lo, n) + unit, formatFixed(hi, n) + unit));
}

bool checkLengthPositive(wxTextCtrl* ctrl, double valueMM, bool mm, const wxString& name) {
  const double v = mm ? valueMM : valueMM / 25.4;
  // NaN is not greater than zero either, so it is refused here without a test of its own.
  if (v > 0) return true;
  const std::string tmpl = _("{} must be greater than zero").utf8_string();
  return reject(ctrl, wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), name.utf8_string())));
}

bool checkNumberRange(wxTextCtrl* ctrl, double value, int decimals, double min, double max,
                      const wxString& name) {
  // The decimals shape only the bounds in the message; the value is compared unrounded.
  if (!(min > value) && !(value > max) && !std::isnan(value)) return true;
  return reject(ctrl, betweenMessage(name, formatFixed(min, decimals),
                                     formatFixed(max, decimals)));
}

bool checkIntRange(wxTextCtrl* ctrl, int value, int min, int max, const wxString& name) {
  if (min <= value && value <= max) return true;
  return reject(ctrl, betweenMessage(name, fmt::format("{}", min), fmt::format("{}", max)));
}

double feedrateBoundMM() {
  const double machine = getPlatform()->GetCurrentMachine().maxFeedrate;
  // An infinite or NaN maximum falls back to 10000 and so cannot lift the limit altogether.
  return std::isfinite(machine) ? std::max(10000.0, machine) : 10000.0;
}

// The inch floor is a round figure of its own, not the converted metric one. A machine maximum of
// 15000 mm/min is about 590 in/min and leaves 1000 in force, while 30000 raises the bound to about
// 1181.
double feedrateBoundInch() { return std::max(1000.0, feedrateBoundMM() / 25.4); }

int rpmBound() { return std::max(100000, getPlatform()->GetCurrentMachine().maxRPM); }

std::string formatFixed(double value, int decimals) {
  // A negative count is used by its size, so -2 gives two decimals; the default that lengthText
  // and setNumberText choose for negative counts is not applied here.
  const int n = std::abs(decimals);
  std::string text = fmt::format("{:.{}f}", value, n);
  if (isNegativeZero(text)) text = fmt::format("{:.{}f}", 0.0, n);
  return commaToPoint(text);
}

std::wstring formatFixedW(double value, int decimals) {
  const std::string text = formatFixed(value, decimals);  // ASCII only
  return std::wstring(text.begin(), text.end());
}

double cleanTinyValue(double x) { return (x > -1e-5 && x < 1e-5) ? 0.0 : x; }

bool loadOpSettings(const std::shared_ptr<CMachineOp>& op) {
  CPreferences& prefs = getPreferences()->SetDirty();
  json_value& member = prefs.GetDocument()[op->GetDefaultsKey()];
  const bool ok = op->FromJSON(member);
  // Runs after FromJSON and even when that fails, so the operation leaves with a fresh id whatever
  // was loaded.
  op->NewUuid();
  return ok;
}

bool hasOpSettings(const std::shared_ptr<CMachineOp>& op) {
  // Looks the key up with Find and does not mark the preferences dirty, so asking changes nothing
  // that needs saving.
  return getPreferences()->GetDocument().Find(op->GetDefaultsKey()).IsObject();
}

bool saveOpSettings(const std::shared_ptr<CMachineOp>& op) {
  CPreferences& prefs = getPreferences()->SetDirty();
  prefs.GetDocument()[op->GetDefaultsKey()].Assign(op->ToJSON());
  return true;
}

void setBundleBitmap(const std::string& name, wxStaticBitmap* ctrl, double scale) {
  const wxImage image = loadAppImage(name);
  if (!image.IsOk()) return;
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  wxVector<wxBitmap> bitmaps;
  bitmaps.push_back(wxBitmap(image));
  // An image of 300 by 150 at scale 3 gets a control of 100 by 50 and bitmaps of 300, 150 and 100
  // pixels in width. The size tests leave out a reduction that would round down to zero, such as a
  // third of a 2-pixel side.
  if (w / 2 > 0 && h / 2 > 0) bitmaps.push_back(wxBitmap(image.Scale(w / 2, h / 2, wxIMAGE_QUALITY_HIGH)));
  if (w / 3 > 0 && h / 3 > 0) bitmaps.push_back(wxBitmap(image.Scale(w / 3, h / 3, wxIMAGE_QUALITY_HIGH)));
  ctrl->SetSize(static_cast<int>(std::lround(w / scale)), static_cast<int>(std::lround(h / scale)));
  ctrl->SetBitmap(wxBitmapBundle::FromBitmaps(bitmaps));
}

bool loadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* name, std::string& missing) {
  bool loaded;
  {
    // Silences wxWidgets' own messages until the inner block ends, so the caller can report the
    // failure once through missing.
    wxLogNull quiet;
    loaded = wxXmlResource::Get()->LoadDialog(dialog, parent, name);
  }
  if (!loaded) missing = name;
  return loaded;
}

wxWindow* findLayoutWindow(wxWindow* window, const char* name) {
  // GetXRCID maps names such as "wxID_OK" to the stock ids, so standard buttons are found the same
  // way as named controls.
  return window->FindWindow(wxXmlResource::GetXRCID(name));
}

bool bindOperationButtons(wxDialog* dialog, std::string& missing, std::function<void()> onTool,
                          std::function<bool()> confirm) {
  auto* toolButton = findLayoutControl<wxButton>(dialog, "idToolButton", missing);
  auto* ok = findLayoutControl<wxButton>(dialog, "wxID_OK", missing);
  auto* cancel = findLayoutControl<wxButton>(dialog, "wxID_CANCEL", missing);
  // Only its presence matters here, so the pointer is dropped; a failed lookup still shows in
  // missing.
  findLayoutControl<wxStaticText>(dialog, "idUnitsText", missing);
  if (!missing.empty()) return false;
  // The buttons keep their own copies of the callbacks, which can run for as long as the dialog
  // exists, so whatever they capture must live that long. An empty function would throw when its
  // button is pressed.
  toolButton->Bind(wxEVT_BUTTON, [onTool = std::move(onTool)](wxCommandEvent&) { onTool(); });
  ok->Bind(wxEVT_BUTTON, [dialog, confirm = std::move(confirm)](wxCommandEvent&) {
    if (confirm()) endDialog(dialog, wxID_OK);
  });
  cancel->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { endDialog(dialog, wxID_CANCEL); });
  dialog->SetEscapeId(wxID_CANCEL);
  return true;
}
