/*
 * Moves a length between a text field and the Dimension it is bound to, refusing text that does
 * not parse or breaks a range or policy. SetValidator clones the validator, so Copy decides what
 * the one in use knows. CheckValue is the shared test that parses into a copy and recolours the
 * field; Validate, TransferToWindow and OnKillFocus build on it. On confirmation Validate runs
 * before TransferFromWindow, which checks nothing beyond the parse itself.
 */
#include "dialogs/DimensionValidator.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <clocale>
#include <string>

const wxColour invalidFieldColour(255, 255, 140);

namespace {

// Characters a length may be typed with: digits, sign, decimal marks, the
// letters of "in" and "mm" and the blank before the unit.
const wxString kLengthChars = "1234567890-.,iInNmM ";

// printf-style numbers with '.' whatever the process locale.
wxString formatWithPoint(const wxString& tmpl, const wxString& text, double a, double b) {
  // setlocale returns a pointer that its next call may overwrite, so the name is copied before
  // switching. The template must take the text and then two numbers: "3" with limits 0 and 2.5
  // gives '3' should be between 0.0000 and 2.5000.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  const wxString result = wxString::Format(tmpl, text, a, b);
  std::setlocale(LC_NUMERIC, saved.c_str());
  return result;
}

Dimension parsedOrUnchanged(Dimension start, const wxString& text) {
  start.FromString(text.utf8_string(), true);
  return start;
}

}  // namespace

bool PositiveDimPolicy::IsValid(Dimension value) const { return value > Dimension::Zero(); }
wxString PositiveDimPolicy::GetErrorMessage(Dimension) const { return _("value must be greater than zero."); }

bool PositiveOrZeroDimPolicy::IsValid(Dimension value) const {
  return value.IsSet() && value >= Dimension::Zero();
}
wxString PositiveOrZeroDimPolicy::GetErrorMessage(Dimension) const {
  return _("value must be zero or greater.");
}

wxIMPLEMENT_DYNAMIC_CLASS(CDimensionValidator, wxValidator);

wxBEGIN_EVENT_TABLE(CDimensionValidator, wxValidator)
  EVT_CHAR(CDimensionValidator::OnChar)
  EVT_KILL_FOCUS(CDimensionValidator::OnKillFocus)
  EVT_SET_FOCUS(CDimensionValidator::OnSetFocus)
  EVT_LEFT_DOWN(CDimensionValidator::OnLeftDown)
wxEND_EVENT_TABLE()

CDimensionValidator::CDimensionValidator() = default;

CDimensionValidator::CDimensionValidator(Dimension* value) : value_(value) {}

CDimensionValidator::CDimensionValidator(double min, double max, Dimension* value)
    : value_(value), min_(min), max_(max), checkRange_(true) {}

CDimensionValidator::CDimensionValidator(const CDimensionValidator& other) : wxValidator() {
  Copy(other);
}

CDimensionValidator::~CDimensionValidator() = default;

// errormsg_ is left out, so a clone starts without a message. A new setting must be added here or
// it is lost when the validator is attached to a control. value_ and the policy are shared with
// the source, not duplicated.
bool CDimensionValidator::Copy(const CDimensionValidator& other) {
  wxValidator::Copy(other);
  value_ = other.value_;
  min_ = other.min_;
  max_ = other.max_;
  checkRange_ = other.checkRange_;
  policy_ = other.policy_;
  label_ = other.label_;
  colourChanged_ = other.colourChanged_;
  savedColour_ = other.savedColour_;
  return true;
}

wxObject* CDimensionValidator::Clone() const { return new CDimensionValidator(*this); }

wxTextCtrl* CDimensionValidator::GetTextCtrl() const { return wxDynamicCast(m_validatorWindow, wxTextCtrl); }

bool CDimensionValidator::CheckValidator() const {
  wxCHECK_MSG(m_validatorWindow, false, "No window associated with validator");
  wxCHECK_MSG(GetTextCtrl(), false, "wxTextValidator is only for wxTextCtrl's");
  return true;
}

bool CDimensionValidator::CheckValue() {
  if (!CheckValidator()) return false;
  wxTextCtrl* ctrl = GetTextCtrl();
  if (!ctrl->IsEnabled()) return true;

  errormsg_.clear();
  bool valid = true;
  const wxString text = ctrl->GetValue();
  Dimension working = BoundOrDefault();
  if (!working.FromString(text.utf8_string(), true)) {
    errormsg_ = wxString::Format(_("'%s' is not a dimension"), text);
    valid = false;
  } else if (checkRange_ && (working.Value() > max_ || working.Value() < min_)) {
    errormsg_ = formatWithPoint(_("'%s' should be between %2.4f and %2.4f"), text, min_, max_);
    valid = false;
  }
  // A policy refusal leaves errormsg_ empty; Validate asks the policy itself for the wording.
  valid = valid && policy_.IsValid(working);

  // The colour is saved on the change from accepted to refused alone; saving on each failure would
  // store the warning colour as the original.
  if (!valid && !colourChanged_) {
    colourChanged_ = true;
    savedColour_ = ctrl->GetBackgroundColour();
    ctrl->SetBackgroundColour(invalidFieldColour);
    ctrl->Refresh();
  } else if (valid && colourChanged_) {
    colourChanged_ = false;
    ctrl->SetBackgroundColour(savedColour_);
    ctrl->Refresh();
  }
  return valid;
}

bool CDimensionValidator::Validate(wxWindow* parent) {
  if (!CheckValidator()) return false;
  wxTextCtrl* ctrl = GetTextCtrl();
  if (!ctrl->IsEnabled()) return true;

  const bool ok = CheckValue();
  const wxString text = ctrl->GetValue();
  const Dimension fresh = parsedOrUnchanged(Dimension(), text);

  wxString message;
  // Policy wording takes precedence. In a field labelled Height, "0" gives "Height value must be
  // greater than zero."; without a label the typed text in quotes stands in its place. Parse and
  // range failures that the policy lets through use errormsg_.
  if (policy_.IsValid(fresh)) {
    if (ok) return true;
    wxASSERT_MSG(!errormsg_.empty(), "you forgot to set errormsg");
    message = errormsg_;
  } else {
    message = label_.empty() ? "\"" + text + "\" " : label_ + " ";
    message += policy_.GetErrorMessage(fresh);
  }
  ctrl->SetFocus();
  ctrl->SelectAll();
  wxMessageBox(message, _("Validation conflict"), wxOK | wxICON_EXCLAMATION, parent);
  return false;
}

bool CDimensionValidator::TransferToWindow() {
  if (!CheckValidator()) return false;
  if (value_) {
    // An unset length has no text; the empty field is then shown as refused.
    const wxString text =
        value_->IsSet() ? wxString(value_->ToWString(value_->IsInch() ? 4 : 3, true)) : wxString();
    GetTextCtrl()->SetValue(text);
  }
  // The check serves to set the colour here; its result is dropped so a dialog can open on a
  // length that is not acceptable.
  CheckValue();
  return true;
}

bool CDimensionValidator::TransferFromWindow() {
  if (!CheckValidator()) return false;
  if (!value_) return true;
  return value_->FromString(GetTextCtrl()->GetValue().utf8_string(), true);
}

void CDimensionValidator::OnChar(wxKeyEvent& event) {
  if (!m_validatorWindow) {
    event.Skip();
    return;
  }
  const int code = event.GetKeyCode();
  // Codes below 32, 127 and those above 300 pass, which keeps Backspace, Tab, Delete and the arrow
  // keys working. Among the rest "m" passes and "x" is swallowed; the order of the characters is
  // left to the parse.
  if (code >= 32 && code <= 300 && code != 127 && kLengthChars.Find(wxUniChar(code)) == wxNOT_FOUND) {
    if (!wxValidator::IsSilent()) wxBell();
    return;  // swallowed
  }
  event.Skip();
}

void CDimensionValidator::OnKillFocus(wxFocusEvent& event) {
  if (m_validatorWindow && CheckValidator() && CheckValue()) {
    wxTextCtrl* ctrl = GetTextCtrl();
    ctrl->Freeze();
    // Reading must precede writing, or the old length would replace the typed text.
    TransferFromWindow();
    TransferToWindow();
    ctrl->Thaw();
    wxWindow* parent = ctrl->GetParent();
    if (!ctrl->IsBeingDeleted() && parent && parent->IsShown()) {
      wxUpdateUIEvent update(ctrl->GetId());
      update.SetEventObject(ctrl);
      ctrl->GetEventHandler()->ProcessEvent(update);
    }
  }
  event.Skip();
}

void CDimensionValidator::OnSetFocus(wxFocusEvent& event) {
  if (wxTextCtrl* ctrl = GetTextCtrl()) ctrl->SelectAll();
  event.Skip();
}

// The focusing click is not skipped: the control's own handling would place the caret and undo the
// selection made by OnSetFocus.
void CDimensionValidator::OnLeftDown(wxMouseEvent& event) {
  if (!m_validatorWindow) return;
  if (wxWindow::FindFocus() == m_validatorWindow) {
    event.Skip();
    return;
  }
  m_validatorWindow->SetFocus();  // the first click selects the whole text
}

CDimensionValidator makePositiveDimValidator(Dimension* value, const wxString& label) {
  CDimensionValidator v(value);
  v.SetPolicy(std::make_shared<PositiveDimPolicy>());
  if (!label.empty()) v.SetLabel(label);
  return v;
}

CDimensionValidator makePositiveOrZeroDimValidator(Dimension* value, const wxString& label) {
  CDimensionValidator v(value);
  v.SetPolicy(std::make_shared<PositiveOrZeroDimPolicy>());
  if (!label.empty()) v.SetLabel(label);
  return v;
}
