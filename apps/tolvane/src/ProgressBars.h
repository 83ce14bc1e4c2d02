#pragma once
// Progress dialogs with a Cancel button for long operations.
//
// CPopupProgressBar is the application's tvProgressBar: a modal progress
// dialog, made anew by every Show. tvSubProgressBar maps a step of a
// multi-step bar into its part of the parent's range. The second family,
// tv::gui::ProgressBarInt, is a bar made of equal parts (CompositeBar) that
// hands each part out as a ChildBar. All of them live on the GUI thread.

#include <camlib/ProgressBar.h>

#include <memory>
#include <string>

class wxGenericProgressDialog;
class wxWindow;

class CPopupProgressBar : public tvProgressBar,
                          public std::enable_shared_from_this<CPopupProgressBar> {
 public:
  explicit CPopupProgressBar(const std::wstring& title);
  ~CPopupProgressBar() override;

  bool Update(int position) override;
  void Finish() override;
  void Show() override;
  void Hide() override;
  void SetMessage(const std::wstring& message) override;
  bool IsShown() const override;
  void SetRange(int min, int max, const std::wstring& message) override;
  void StartMulti(int steps, const std::wstring& message) override;
  std::shared_ptr<tvProgressBar> GetNextProgress() override;

  int GetPosition() const { return position_; }
  int GetMaximum() const { return maximum_; }

 private:
  int maximum_ = 0, minimum_ = 0, position_ = 0;
  bool canAbort_ = true, modal_ = true;
  std::wstring message_, title_;
  wxGenericProgressDialog* dialog_ = nullptr;
  bool messagePending_ = false;
  bool multi_ = false;
  int steps_ = 0, nextStep_ = -1;
};

class tvSubProgressBar : public tvProgressBar,
                         public std::enable_shared_from_this<tvSubProgressBar> {
 public:
  // The parent is not owned and must outlive this bar.
  tvSubProgressBar(tvProgressBar* parent, int low, int high);

  bool Update(int position) override;
  void Finish() override;
  void Show() override;
  void Hide() override {}
  void SetMessage(const std::wstring& message) override;
  bool IsShown() const override;
  void SetRange(int min, int max, const std::wstring& message) override;
  void StartMulti(int steps, const std::wstring& message) override;
  std::shared_ptr<tvProgressBar> GetNextProgress() override;

 private:
  int low_, high_;
  tvProgressBar* parent_;
  int minimum_ = 0, maximum_ = 1;
  bool multi_ = false;
  int steps_ = 0, nextStep_ = -1;
};

std::shared_ptr<tvProgressBar> makePopupProgressBar(const std::wstring& title);

// Maps position within minimum..maximum onto low..high, truncated toward zero;
// an empty range maps to low.
int mapProgress(int position, int minimum, int maximum, int low, int high);

namespace tv::gui {

class ProgressBarInt {
 public:
  virtual ~ProgressBarInt() = default;
  virtual void SetRange(int min, int max, const std::wstring& message) = 0;
  virtual bool Update(int position) = 0;
  virtual void Finish() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetMessage(const std::wstring& message) = 0;
  virtual bool IsShown() const = 0;
};

class CompositeBar : public ProgressBarInt, public std::enable_shared_from_this<CompositeBar> {
 public:
  CompositeBar(const std::wstring& title, int parts);
  ~CompositeBar() override;

  void SetRange(int min, int max, const std::wstring& message) override;
  bool Update(int position) override;
  void Finish() override {}
  void Show() override;
  void Hide() override;
  void SetMessage(const std::wstring& message) override { message_ = message; }
  bool IsShown() const override;

  // A bar over part index (units index*200 .. index*200+200); a non-empty
  // label becomes the composite's message and stays.
  std::shared_ptr<ProgressBarInt> GetChild(int index, const std::wstring& label);

  int GetPosition() const { return position_; }

 private:
  int parts_;
  int maximum_, minimum_ = 0, position_ = 0;
  bool canAbort_ = true, modal_ = true;
  std::wstring message_, title_;
  wxGenericProgressDialog* dialog_ = nullptr;
  bool cancelled_ = false;
};

class ChildBar : public ProgressBarInt {
 public:
  ChildBar(std::shared_ptr<CompositeBar> parent, int low, int high);

  void SetRange(int min, int max, const std::wstring& message) override;
  bool Update(int position) override;
  void Finish() override;
  void Show() override { parent_->Show(); }
  void Hide() override {}
  void SetMessage(const std::wstring& message) override;
  bool IsShown() const override { return parent_->IsShown(); }
  void SetFixedMessage(const std::wstring& message);

 private:
  int minimum_ = 0, maximum_ = 0;
  std::shared_ptr<CompositeBar> parent_;
  int low_, high_;
  bool fixedMessage_ = false;
};

}  // namespace tv::gui

std::shared_ptr<tv::gui::CompositeBar> makeCompositeBar(const std::wstring& title, int parts);
