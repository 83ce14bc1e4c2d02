/*
 * Hands out the user interface in force: a platform registered once or, until then, a console one
 * that prints messages and prompts to standard output and answers without waiting for input.
 */
#include "camlib/GuiPlatform.h"

#include <iostream>

#include "tv/str.h"

GuiPlatform::~GuiPlatform() = default;

namespace {

GuiPlatform* registeredPlatform = nullptr;

void printLine(const std::wstring& text) { std::cout << toUtf8(text) << std::endl; }

}  // namespace

void NullPlatform::ShowError(std::wstring text) { ShowMessage(std::move(text), L"Error"); }

void NullPlatform::ShowWarning(std::wstring text) { ShowMessage(std::move(text), L"Warning"); }

void NullPlatform::ShowMessage(std::wstring text, std::wstring title) {
  printLine(title + L":" + text);
}

// Answers yes without reading input, so whatever hangs on the question goes ahead.
bool NullPlatform::AskYesNo(std::wstring text, std::wstring title) {
  printLine(L"YES/NO Dialog: " + title + L":" + text);
  return true;
}

// Returns false with the reference untouched: the caller's value stays as it was.
bool NullPlatform::GetDouble(std::wstring prompt, double&, double, double, std::wstring) {
  printLine(L"Get Double Dialog: " + prompt);
  return false;
}

bool NullPlatform::GetDimension(std::wstring prompt, Dimension&, double, double, double, double) {
  printLine(L"Get Dimension Dialog: " + prompt);
  return false;
}

bool NullPlatform::GetLong(std::wstring prompt, int&, int, int) {
  printLine(L"Get Long Dialog: " + prompt);
  return false;
}

bool NullPlatform::GetText(std::wstring prompt, std::wstring&) {
  printLine(L"Get Text Dialog: " + prompt);
  return false;
}

bool NullPlatform::ShowWebDialog(std::string, std::wstring, bool, int, int) { return false; }

std::shared_ptr<CTool> NullPlatform::PickTool(std::shared_ptr<CTool> tool) { return tool; }

// The first platform wins: null, or a call after one has succeeded, returns false. Only the
// pointer is kept, so the object must outlive its use.
bool registerGuiPlatform(GuiPlatform* platform) {
  if (platform == nullptr || registeredPlatform != nullptr) return false;
  registeredPlatform = platform;
  return true;
}

// Never null. A pointer fetched before registration still leads to the console.
GuiPlatform* getGuiPlatform() {
  static NullPlatform console;
  return registeredPlatform != nullptr ? registeredPlatform : &console;
}
