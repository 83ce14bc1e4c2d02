#pragma once
// GuiPlatform: how library code and commands reach the user (messages, yes/no
// questions, value entry, web pages, tool choice). The application registers
// its dialog-based platform once at start-up; until then, and in programs that
// never register one (tests, tools), getGuiPlatform answers NullPlatform, which
// prints to the standard output and answers every question in a fixed way.
//
// In every asking operation false means nothing was entered and the value is
// to be treated as unchanged.

#include <memory>
#include <string>

#include "tv/dimension.h"

class CTool;

class GuiPlatform {
public:
  virtual ~GuiPlatform();
  virtual void ShowError(std::wstring text) = 0;
  virtual void ShowWarning(std::wstring text) = 0;
  virtual void ShowMessage(std::wstring text, std::wstring title) = 0;
  virtual bool AskYesNo(std::wstring text, std::wstring title) = 0;
  // When min differs from max an entry outside [min, max] is refused.
  virtual bool GetDouble(std::wstring prompt, double& value, double min, double max,
                         std::wstring unit) = 0;
  // A length in the user's unit, brought into the range given for that unit
  // (no range when its two bounds are equal).
  virtual bool GetDimension(std::wstring prompt, Dimension& value, double minMM, double maxMM,
                            double minInch, double maxInch) = 0;
  virtual bool GetLong(std::wstring prompt, int& value, int min, int max) = 0;
  virtual bool GetText(std::wstring prompt, std::wstring& value) = 0;
  // Shows the page at address (UTF-8); a width or height above 0 sets the dialog's size.
  virtual bool ShowWebDialog(std::string address, std::wstring title, bool modal, int width,
                             int height) = 0;
  // The chosen tool, starting from the one given.
  virtual std::shared_ptr<CTool> PickTool(std::shared_ptr<CTool> tool) = 0;
};

// Console fallback: each text goes to the standard output as one UTF-8 line.
// Yes/no questions answer yes, value requests answer false, a tool choice keeps
// the proposed tool, web pages are not shown.
class NullPlatform : public GuiPlatform {
public:
  void ShowError(std::wstring text) override;
  void ShowWarning(std::wstring text) override;
  void ShowMessage(std::wstring text, std::wstring title) override;
  bool AskYesNo(std::wstring text, std::wstring title) override;
  bool GetDouble(std::wstring prompt, double& value, double min, double max,
                 std::wstring unit) override;
  bool GetDimension(std::wstring prompt, Dimension& value, double minMM, double maxMM,
                    double minInch, double maxInch) override;
  bool GetLong(std::wstring prompt, int& value, int min, int max) override;
  bool GetText(std::wstring prompt, std::wstring& value) override;
  bool ShowWebDialog(std::string address, std::wstring title, bool modal, int width,
                     int height) override;
  std::shared_ptr<CTool> PickTool(std::shared_ptr<CTool> tool) override;
};

// Registers the process's platform once: false (the first one kept) when one is
// already registered, and false for a null pointer. The object must outlive
// every use; it is not owned.
bool registerGuiPlatform(GuiPlatform* platform);
// The registered platform, or the console fallback; never null.
GuiPlatform* getGuiPlatform();
