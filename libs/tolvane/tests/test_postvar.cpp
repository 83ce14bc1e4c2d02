/*
 * Checks how PostVar turns numbers into program words from definitions of the form
 * [name|mode|prefix|format|scale]. A value is multiplied by the scale, formatted and prefixed;
 * mode '#' then gives the text only when it is new, while '@' or an empty mode gives it every
 * time. Because a variable remembers its last value, the order of calls within a case is part of
 * what is tested. The last case repeats a few formats under a locale with a decimal comma.
 */
#include <doctest/doctest.h>

#include <clocale>
#include <string>
#include <vector>

#include "tolvane/PostVar.h"

namespace {

// Switches LC_NUMERIC to a German locale for the scope, when one is installed.
class GermanNumbers {
public:
  GermanNumbers() {
    // A null name only asks for the current locale. The answer is copied into a string because a
    // later setlocale call may overwrite the buffer it points to.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    m_old = old != nullptr ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        m_active = true;
        break;
      }
  }
  ~GermanNumbers() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
  bool Active() const { return m_active; }

private:
  std::string m_old;
  bool m_active = false;
};

// Takes the variable by reference, since each Format changes what the next one returns: a modal
// variable gives 1.00 and then nothing for 1, 1.
std::vector<std::string> formatAll(PostVar& v, const std::vector<double>& values) {
  std::vector<std::string> out;
  for (double x : values) out.push_back(v.Format(x));
  return out;
}

}  // namespace

TEST_CASE("PostVar number formats and scale texts") {
  for (const char* ok : {"1.3", "+1.3", "1", "+1", "01.3", "05.1", "001.0", "+0.9"}) {
    CAPTURE(ok);
    CHECK(PostVar::ValidateNumFormat(ok));
  }
  // Width and decimals are one digit each. Zeros may stand before the width, so "01.3" passes
  // while "10" and "+1.03" do not.
  for (const char* bad : {"+10.3", "10", "+10", "+1.03", "10a", "+a1", "", "1.", ".3", "+", "1.3.1"}) {
    CAPTURE(bad);
    CHECK_FALSE(PostVar::ValidateNumFormat(bad));
  }
  for (const char* ok : {"1", "1.0", "1.00", "11.0", "-11.0", "+11.0", "-11", "+11"}) {
    CAPTURE(ok);
    CHECK(PostVar::ValidateScale(ok));
  }
  // Definitions are read by other rules than this check: "0.5x" loads there as 0.5, and "+2" is
  // refused there although "+11" passes here.
  for (const char* bad : {"-", "+", "1.", ".1", ".", "", "1a", "1.0.0"}) {
    CAPTURE(bad);
    CHECK_FALSE(PostVar::ValidateScale(bad));
  }
}

TEST_CASE("PostVar definitions: modes, prefixes, scales") {
  SUBCASE("always variable with a prefix other than its name") {
    PostVar v("[X|@|Y|1.3|1]");
    CHECK(v.GetName() == "X");
    CHECK(formatAll(v, {1, 2, 2}) == std::vector<std::string>{"Y1.000", "Y2.000", "Y2.000"});
  }
  SUBCASE("modal variable and the forcing calls") {
    PostVar v("[X|#||1.2|1]");
    CHECK(formatAll(v, {1, 1, 2}) == std::vector<std::string>{"1.00", "", "2.00"});
    // The value is 2 already, so without forcing there is nothing to take. Passing true makes the
    // same value due again, and Refresh and FormatAlways return the text whether it is due or not.
    v.SetValue(2, false);
    CHECK(v.Take() == "");
    v.SetValue(2, true);
    CHECK(v.Take() == "2.00");
    CHECK(v.Refresh() == "2.00");
    CHECK(v.FormatAlways(2) == "2.00");
    CHECK(v.Format(2) == "");
  }
  SUBCASE("a modal text is handed out once, an always text every time") {
    PostVar modal("[X|#|X|1.1]");
    modal.SetValue(3, false);
    CHECK(modal.Take() == "X3.0");
    CHECK(modal.Take() == "");
    PostVar always("[X|@|X|1.1]");
    always.SetValue(3, false);
    CHECK(always.Take() == "X3.0");
    CHECK(always.Take() == "X3.0");
  }
  SUBCASE("signed format, missing scale and lone bar") {
    for (const char* def : {"[X|#| X|+1.2|1]", "[X|#| X|+1.2|]", "[X|#| X|+1.2]"}) {
      CAPTURE(def);
      PostVar v(def);
      CHECK(formatAll(v, {1, 1, 2}) == std::vector<std::string>{" X+1.00", "", " X+2.00"});
    }
  }
  SUBCASE("negative scale flips the written sign, not the value") {
    // 1 times -10 gives -10.00 and -2 gives +20.00; GetValue still returns the number from before
    // scaling.
    PostVar v("[X|#| X|+1.2|-10]");
    CHECK(formatAll(v, {1, 1, 2, -2}) == std::vector<std::string>{" X-10.00", "", " X-20.00", " X+20.00"});
    CHECK(v.GetValue() == -2);
  }
  SUBCASE("scale text read as its leading number") {
    PostVar hundred("[X|@||1.1|1e2]");
    CHECK(hundred.Format(1) == "100.0");
    PostVar letters("[X|@||1.1|abc]");
    CHECK(letters.Format(5) == "0.0");
    PostVar half("[X|@||1.2|0.5x]");
    CHECK(half.Format(3) == "1.50");
  }
  SUBCASE("empty mode is always, zero padding and width") {
    // Width 5 with a leading zero and no decimals pads 7 to 00007.
    PostVar v("[N||N|05.0]");
    CHECK(v.Format(7) == "N00007");
    CHECK(v.Format(7) == "N00007");
  }
  SUBCASE("rereading a definition keeps the value") {
    PostVar v("[X|#|X|1.3]");
    v.Format(2);
    // The kept value is put into the new format at once: 2 times 10 with prefix A gives A20.0.
    REQUIRE(v.ReadFormat("[X|#|A|1.1|10]"));
    CHECK(v.GetValue() == 2);
    CHECK(v.GetText() == "A20.0");
    CHECK(v.Format(1) == "A10.0");
  }
  SUBCASE("a failed read changes nothing") {
    PostVar v("[X|#|X|1.3]");
    v.Format(2);
    CHECK_FALSE(v.ReadFormat("[X|#|X|10.3]"));
    CHECK(v.GetName() == "X");
    CHECK(v.Refresh() == "X2.000");
  }
  SUBCASE("an empty variable prints like %f") {
    PostVar v;
    CHECK(v.Format(0.1) == "0.100000");
  }
  SUBCASE("unset variable writes even an equal value once") {
    PostVar v("[X|#|X|1.1]");
    // Makes the next value count as a change even when it equals the stored one; after that write
    // the usual comparison applies again.
    v.SetUnset();
    CHECK(v.Format(0) == "X0.0");
    CHECK(v.Format(0) == "");
  }
  SUBCASE("huge values are written whole") {
    PostVar v("[X|@|X|1.0]");
    const std::string text = v.Format(1e300);
    // 1e300 has 301 digits before the decimal point, plus the X. A text cut to a fixed buffer
    // would come out shorter.
    CHECK(text.size() == 302);
    CHECK(text.compare(0, 2, "X1") == 0);
  }
}

TEST_CASE("PostVar rejects malformed definitions") {
  for (const char* bad : {"[X|#|X|]", "[X|#|X|10.3]", "[X|!|X|1.3]", "X|#|X|1.3", "[X|#|X-|1.3]",
                          "[X|#|X|1.3|+2]", "[|#|X|1.3]", "[X|#|X]", "[X|#|X|1.3|1|2]", "[X|#|X|1.3] "}) {
    CAPTURE(bad);
    PostVar v;
    CHECK_FALSE(v.ReadFormat(bad));
    bool threw = false;
    try {
      // The braces matter: with parentheses this would declare a function named p, and nothing
      // would be constructed or thrown.
      PostVar p{std::string(bad)};
    } catch (const char* message) {
      threw = std::string(message) == "PostVar::PostVar() Error reading format";
    }
    CHECK(threw);
  }
}

TEST_CASE("PostVar writes '.' under a comma-decimal locale") {
  GermanNumbers german;
  if (!german.Active()) {
    MESSAGE("no German locale installed; decimal mark check skipped");
    return;
  }
  PostVar v("[X|@|X|+1.3|2]");
  CHECK(v.Format(1.25) == "X+2.500");
  // Tests reading as well as writing: a scale read by the locale's rules would stop at the '.' and
  // give 0, not 0.5.
  PostVar scaled("[X|@||1.2|0.5]");
  CHECK(scaled.Format(3) == "1.50");
  CHECK(PostVarSelfTest());
}
