#pragma once
// tvProgressBar: the progress display that the application hands into long
// computations. The application implements it with a progress dialog; library
// code only calls it from the thread that owns it (the user-interface thread)
// and reads Update's answer to learn whether the user pressed Cancel.

#include <string>

class tvProgressBar {
public:
  virtual ~tvProgressBar() = default;

  // Range of Update's positions and the text shown with them.
  virtual void SetRange(int min, int max, const std::wstring& message) = 0;
  virtual void Show() = 0;
  // Moves the bar; false once the user has cancelled.
  virtual bool Update(int position) = 0;
  // Replaces the text; shown with the next Update.
  virtual void SetMessage(const std::wstring& message) = 0;
};
