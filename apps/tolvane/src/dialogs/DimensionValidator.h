#pragma once
// CDimensionValidator: binds a single-line text field to a Dimension. It writes
// the length with its unit, lets only length characters be typed, checks the
// text when the field loses the focus or the dialog is confirmed, paints a field
// that does not hold an acceptable length and stores what the user typed, unit
// included, into the bound Dimension.
//
// The bound Dimension is not owned and must outlive the dialog's use of the
// validator. An instance created by class name is bound to nothing and checks
// its text as if bound to a length in the default unit.

#include <wx/colour.h>
#include <wx/string.h>
#include <wx/validate.h>

#include <memory>

#include "tv/dimension.h"

class wxTextCtrl;

// Painted behind every field whose text is refused.
extern const wxColour invalidFieldColour;

struct DimensionValidatorPolicyImpl {
  virtual ~DimensionValidatorPolicyImpl() = default;
  virtual bool IsValid(Dimension value) const = 0;
  virtual wxString GetErrorMessage(Dimension value) const = 0;
};

// Accepts lengths greater than zero.
struct PositiveDimPolicy : DimensionValidatorPolicyImpl {
  bool IsValid(Dimension value) const override;
  wxString GetErrorMessage(Dimension value) const override;
};

// Accepts lengths of zero or more.
struct PositiveOrZeroDimPolicy : DimensionValidatorPolicyImpl {
  bool IsValid(Dimension value) const override;
  wxString GetErrorMessage(Dimension value) const override;
};

// A shared policy; an empty one accepts everything.
class DimensionValidatorPolicy {
public:
  DimensionValidatorPolicy() = default;
  explicit DimensionValidatorPolicy(std::shared_ptr<DimensionValidatorPolicyImpl> impl)
      : impl_(std::move(impl)) {}
  bool IsValid(Dimension value) const { return !impl_ || impl_->IsValid(value); }
  wxString GetErrorMessage(Dimension value) const {
    return impl_ ? impl_->GetErrorMessage(value) : wxString();
  }

private:
  std::shared_ptr<DimensionValidatorPolicyImpl> impl_;
};

class CDimensionValidator : public wxValidator {
public:
  CDimensionValidator();
  explicit CDimensionValidator(Dimension* value);
  // Range check on the parsed number in the unit it has; bounds inclusive.
  CDimensionValidator(double min, double max, Dimension* value);
  CDimensionValidator(const CDimensionValidator& other);
  ~CDimensionValidator() override;

  wxObject* Clone() const override;
  bool Validate(wxWindow* parent) override;
  bool TransferToWindow() override;
  bool TransferFromWindow() override;
  // Checks the text, keeps the message and paints or restores the field.
  virtual bool CheckValue();

  bool CheckValidator() const;
  void SetLabel(const wxString& label) { label_ = label; }
  void SetPolicy(std::shared_ptr<DimensionValidatorPolicyImpl> policy) {
    policy_ = DimensionValidatorPolicy(std::move(policy));
  }
  const wxString& GetErrorMessage() const { return errormsg_; }

private:
  bool Copy(const CDimensionValidator& other);
  wxTextCtrl* GetTextCtrl() const;
  Dimension BoundOrDefault() const { return value_ ? *value_ : Dimension(); }

  void OnChar(wxKeyEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnLeftDown(wxMouseEvent& event);

  Dimension* value_ = nullptr;
  double min_ = 0.0;
  double max_ = 0.0;
  bool checkRange_ = false;
  wxString errormsg_;
  bool colourChanged_ = false;
  wxColour savedColour_;
  wxString label_;
  DimensionValidatorPolicy policy_;

  wxDECLARE_DYNAMIC_CLASS(CDimensionValidator);
  wxDECLARE_EVENT_TABLE();
};

CDimensionValidator makePositiveDimValidator(Dimension* value, const wxString& label);
CDimensionValidator makePositiveOrZeroDimValidator(Dimension* value, const wxString& label);
