#pragma once
// tvProgressBar: the progress display that the application hands into long
// computations. The application implements it with a progress dialog; library
// code only calls it from the thread that owns it (the user-interface thread)
// and reads Update's answer to learn whether the user pressed Cancel.
//
// Multi-step mode gives each step 200 units; GetNextProgress hands out a bar
// that reports into the next step's part of the range as if it were a bar of
// its own. The defaults below serve bars without a dialog (test doubles).

#include <memory>
#include <string>

class tvProgressBar {
public:
  virtual ~tvProgressBar() = default;

  // Moves the bar; false once the user has cancelled (or nothing is shown).
  virtual bool Update(int position) = 0;
  // The work of this bar is done.
  virtual void Finish() {}
  virtual void Show() = 0;
  virtual void Hide() {}
  // Replaces the text; shown with the next Update.
  virtual void SetMessage(const std::wstring& message) = 0;
  virtual bool IsShown() const { return false; }
  // Range of Update's positions and the text shown with them; leaves
  // multi-step mode.
  virtual void SetRange(int min, int max, const std::wstring& message) = 0;
  // Multi-step mode: the range becomes 0..steps*200.
  virtual void StartMulti(int steps, const std::wstring& message) { SetRange(0, steps * 200, message); }
  // The bar of the next step of a multi-step bar.
  virtual std::shared_ptr<tvProgressBar> GetNextProgress() { return nullptr; }
};
