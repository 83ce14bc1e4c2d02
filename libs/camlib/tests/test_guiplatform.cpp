/*
 * Pins down the console platform, which stands in for a user interface by writing messages and
 * prompts to std::cout and giving fixed answers. Output is captured by swapping the stream's
 * buffer, then compared byte for byte. The registry test works on process-wide state, so it
 * accepts either a fresh registry or one already filled.
 */
#include <doctest/doctest.h>

#include <iostream>
#include <sstream>

#include "camlib/GuiPlatform.h"
#include "camlib/Tool.h"

namespace {

// Captures what is written to std::cout for its lifetime.
struct CaptureCout {
  std::ostringstream text;
  // Must stay declared after the text buffer: members are built in declaration order, and the swap
  // that fills this one needs the buffer to exist.
  std::streambuf* old;
  CaptureCout() : old(std::cout.rdbuf(text.rdbuf())) {}
  // Runs before the members are destroyed, so std::cout never points at a dead buffer.
  ~CaptureCout() { std::cout.rdbuf(old); }
  std::string str() const { return text.str(); }
};

}  // namespace

TEST_CASE("console platform: texts and fixed answers") {
  NullPlatform console;
  GuiPlatform& p = console;

  SUBCASE("messages") {
    CaptureCout out;
    p.ShowError(L"Bad file");
    p.ShowWarning(L"Check the stock");
    p.ShowMessage(L"Done", L"Export");
    p.ShowMessage(L"Gr\u00f6\u00dfe", L"\u00dcber");
    // The title comes before the text, and wide characters come out as UTF-8: U+00DC becomes C3
    // 9C. The literals are split after an escape because a following b or e would be read as
    // another hex digit.
    CHECK(out.str() ==
          "Error:Bad file\nWarning:Check the stock\nExport:Done\n\xc3\x9c" "ber:Gr\xc3\xb6\xc3\x9f" "e\n");
  }
  SUBCASE("yes/no is answered yes") {
    CaptureCout out;
    CHECK(p.AskYesNo(L"Replace the model?", L"Open"));
    CHECK(out.str() == "YES/NO Dialog: Open:Replace the model?\n");
  }
  SUBCASE("value requests answer false and leave the value") {
    CaptureCout out;
    double d = 2.5;
    CHECK_FALSE(p.GetDouble(L"Depth", d, 0, 10, L"mm"));
    CHECK(d == 2.5);
    Dimension len(1, 3.0);
    CHECK_FALSE(p.GetDimension(L"Length", len, 0, 100, 0, 4));
    CHECK(len.Value() == 3.0);
    int n = 7;
    CHECK_FALSE(p.GetLong(L"Count", n, 1, 9));
    CHECK(n == 7);
    std::wstring t = L"keep";
    CHECK_FALSE(p.GetText(L"Name", t));
    CHECK(t == L"keep");
    // Only the prompt is written, in call order, without limits, units or current values.
    CHECK(out.str() ==
          "Get Double Dialog: Depth\nGet Dimension Dialog: Length\nGet Long Dialog: Count\n"
          "Get Text Dialog: Name\n");
  }
  SUBCASE("web pages are not shown and a tool choice keeps the tool") {
    CaptureCout out;
    CHECK_FALSE(p.ShowWebDialog("<p>hi</p>", L"Help", true, 400, 300));
    auto tool = std::make_shared<CTool>();
    CHECK(p.PickTool(tool) == tool);
    CHECK(p.PickTool(nullptr) == nullptr);
    CHECK(out.str().empty());
  }
}

TEST_CASE("platform registry: the console until one is registered, then the first one only") {
  // A registered platform stays for the whole test run, so it behaves like the console.
  static NullPlatform first, second;
  GuiPlatform* before = getGuiPlatform();
  REQUIRE(before != nullptr);
  CHECK(getGuiPlatform() == before);
  CHECK_FALSE(registerGuiPlatform(nullptr));
  CHECK(getGuiPlatform() == before);

  if (registerGuiPlatform(&first)) {
    CHECK(dynamic_cast<NullPlatform*>(before) != nullptr);  // the console answered before
    CHECK(getGuiPlatform() == &first);
  } else {
    CHECK(getGuiPlatform() == before);  // something registered earlier in this run
  }
  // Read again because either branch above may have led here; the second registration must leave
  // whichever platform is now in place.
  const GuiPlatform* now = getGuiPlatform();
  CHECK_FALSE(registerGuiPlatform(&second));
  CHECK(getGuiPlatform() == now);
}
