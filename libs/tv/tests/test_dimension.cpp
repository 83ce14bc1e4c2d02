/*
 * Pins down how Dimension, a number tagged with unit code 0 for inches or 1 for millimetres,
 * converts, compares, calculates, prints and parses. The default unit and the numeric locale are
 * process-wide state, so tests that change them put them back before they end. The expected
 * doubles are compared exactly in most conversion checks, which ties them to the order and kind of
 * floating-point operations used.
 */
#include <doctest/doctest.h>

#include <clocale>
#include <cstring>
#include <sstream>
#include <string>

#include "tv/Exception.h"
#include "tv/dimension.h"
#include "tv/str.h"

namespace {

// Sets the default unit for the scope and puts back the one before, so tests
// do not depend on their order.
struct DefaultUnits {
  // This initializer runs before the constructor body, so it reads the old default through a
  // default-constructed Dimension before SetDefaultUnits replaces it.
  bool wasInch = Dimension().IsInch();
  explicit DefaultUnits(bool inch) { Dimension::SetDefaultUnits(inch); }
  ~DefaultUnits() { Dimension::SetDefaultUnits(wasInch); }
};

// Returns the text of the tv::Exception that f throws, or an empty string when f returns normally,
// so a later find() yields npos and the check fails. The plain function pointer accepts only
// lambdas without captures.
std::string assertionText(void (*f)()) {
  try {
    f();
  } catch (const tv::Exception& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace

TEST_CASE("Dimension units, conversions and the unset value") {
  uint64_t bits;
  const double unset = TV_UNSET_VALUE;
  // Copying the bytes compares the exact bit pattern; a comparison of doubles could not tell apart
  // two literals that round alike.
  std::memcpy(&bits, &unset, sizeof bits);
  CHECK(bits == 0xFFE5F8BD9E331DD2ull);

  SUBCASE("default unit and invalid codes") {
    {
      DefaultUnits inch(true);
      CHECK(Dimension().IsInch());
      CHECK(Dimension(2.0).IsInch());
      CHECK(Dimension::Zero().IsInch());
      // A code other than 0 or 1 falls back to the default unit, so 7 means inches here and
      // millimetres further down.
      CHECK(Dimension(7, 2.0).IsInch());
      CHECK(Dimension(-1, 2.0).GetUnits() == 0);
    }
    DefaultUnits mm(false);
    CHECK(Dimension(7, 2.0).IsMM());
    CHECK(Dimension(-1, 2.0).IsMM());
    // Code 0 is valid and therefore stays inches although the default is now millimetres.
    CHECK(Dimension(0, 2.0).IsInch());
    CHECK(Dimension::Zero().Value() == 0.0);
    CHECK_FALSE(Dimension().IsSet());
  }
  SUBCASE("conversions multiply and never divide") {
    // 25.4 * 0.03937007874015748 lands one step below 1, while 25.4 / 25.4 would be exactly 1, so
    // this literal tells the two apart.
    CHECK(Dimension::FromMM(25.4).ToInch() == 0.9999999999999999);
    CHECK(Dimension::FromInch(2.0).ToMM() == 50.8);
    CHECK(Dimension::FromInch(2.0).ValueIn(true) == 50.8);
    CHECK(Dimension::FromMM(3.0).ValueInUnitsOf(Dimension::FromMM(1)) == 3.0);
    CHECK(Dimension::ConvertValue(1.0, 0, 1) == 25.4);
    CHECK(Dimension::ConvertValue(25.4, 1, 0) == 0.9999999999999999);
    CHECK(Dimension::ConvertValue(5.0, 1, 1) == 5.0);
    Dimension d = Dimension::FromMM(10);
    d.ConvertUnits(Dimension::FromInch(0));
    CHECK(d.IsInch());
    CHECK(d.ConvertToMMIf(false).IsInch());
    CHECK(d.ConvertToMMIf(true).IsMM());
    CHECK(d.SetInch(3).Value() == 3.0);
    CHECK(d.IsInch());
  }
  SUBCASE("an unset length converts to itself and orders below all others") {
    Dimension d(1, TV_UNSET_VALUE);
    d.ConvertToInch();
    CHECK(d.IsInch());
    CHECK_FALSE(d.IsSet());
    // Scaling the marker like an ordinary number would change it, and the length would then pass
    // for a set one.
    CHECK(d.ToMM() == TV_UNSET_VALUE);
    CHECK(d < Dimension::FromMM(-1e300));
    d.ConvertUnits(true);
    CHECK(d.IsMM());
    CHECK_FALSE(d.IsSet());
  }
}

TEST_CASE("Dimension comparisons are exact and arithmetic keeps the left unit") {
  // The comparison happens in inches: 25.4 mm becomes 0.9999999999999999, which is below 1.0. In
  // millimetres both sides would be 25.4 and equal.
  CHECK_FALSE(Dimension(1, 25.4) == Dimension(0, 1.0));
  CHECK(Dimension(1, 25.4) != Dimension(0, 1.0));
  CHECK(Dimension(1, 25.4) < Dimension(0, 1.0));
  CHECK(Dimension(0, 1.0) >= Dimension(1, 25.4));
  CHECK(Dimension(1, 0.0) == Dimension(0, -0.0));
  CHECK(Dimension(1, 254.0) == Dimension(0, 254.0 * 0.03937007874015748));
  CHECK(Dimension(1, 25.4).ApproxEqual(Dimension(0, 1.0), 1e-9));
  // As doubles, 25.5 - 25.4 is slightly more than 0.1, so the pair falls outside the tolerance.
  CHECK_FALSE(Dimension(1, 25.4).ApproxEqual(Dimension(1, 25.5), 0.1));

  const Dimension inchSum = Dimension(0, 1.0) + Dimension(1, 25.4);
  CHECK(inchSum.IsInch());
  // 1.0 + 0.9999999999999999 rounds to exactly 2.0, so the conversion error does not show.
  CHECK(inchSum.Value() == 2.0);
  const Dimension mmSum = Dimension(1, 25.4) + Dimension(0, 1.0);
  CHECK(mmSum.IsMM());
  CHECK(mmSum.Value() == 50.8);
  CHECK((Dimension(1, 10.0) - Dimension(1, 4.0)).Value() == 6.0);
  CHECK((Dimension(0, 2.0) * Dimension(0, 3.0)).Value() == 6.0);
  CHECK((Dimension(0, 2.0) * 4.0).Value() == 8.0);
  CHECK((Dimension(1, 2.0) / 4.0).Value() == 0.5);
  CHECK(Dimension(0, 3.0).Ratio(Dimension(0, 1.5)) == 2.0);
  Dimension acc(1, 1.0);
  acc += Dimension(0, 1.0);
  CHECK(acc.IsMM());
  CHECK(acc.Value() == 26.4);

  SUBCASE("unset operands stop with the named condition") {
    CHECK(assertionText([] { (void)(Dimension() + Dimension(1, 1.0)); }).find("val_ != TV_UNSET_VALUE") !=
          std::string::npos);
    CHECK(assertionText([] { (void)(Dimension() * 2.0); }).find("dimension.cpp") != std::string::npos);
    CHECK_THROWS_AS((void)Dimension().ToString(2, true), tv::Exception);
    CHECK_THROWS_AS((void)Dimension().ToWString(2, true), tv::Exception);
    // The left operand is set here, so the message has to name the condition on the other one.
    CHECK(assertionText([] { (void)Dimension(1, 1.0).ApproxEqual(Dimension(), 1.0); })
              .find("other.val_ != TV_UNSET_VALUE") != std::string::npos);
  }
}

TEST_CASE("Dimension text never shows a negative zero") {
  struct Case {
    Dimension d;
    int decimals;
    bool unit;
    const char* text;
  };
  // Halves round away from zero, so 0.5 gives 1. The results fit rounding after scaling: 2.675 *
  // 100 is 267.5 and goes up, but 1.005 * 100 is 100.49999999999999 and goes down. A decimals
  // value of -1 gives four places for inches.
  const Case cases[] = {
      {Dimension(1, -0.0004), 3, true, "0.000 mm"}, {Dimension(0, 0.1), -1, true, "0.1000 in"},
      {Dimension(1, 0.5), 0, false, "1"},           {Dimension(1, -0.5), 0, false, "-1"},
      {Dimension(1, 2.675), 2, false, "2.68"},      {Dimension(1, 1.005), 2, false, "1.00"},
      {Dimension(0, 1.0), 0, true, "1 in"},         {Dimension(1, 25.4), 3, true, "25.400 mm"},
      {Dimension(1, -0.4), 0, true, "0 mm"},        {Dimension(0, -1.23456), -1, false, "-1.2346"},
  };
  auto check = [&] {
    for (const Case& c : cases) {
      CAPTURE(c.text);
      CHECK(c.d.ToString(c.decimals, c.unit) == c.text);
      CHECK(c.d.ToWString(c.decimals, c.unit) == toWide(c.text));
    }
    std::ostringstream os;
    os << Dimension(1, 3.14159);
    CHECK(os.str() == "3.14 mm");
  };
  SUBCASE("C locale") { check(); }
  SUBCASE("German numeric locale") {
    bool active = false;
    // setlocale returns null and changes nothing for a locale that is not installed. If none of
    // the names works, the checks are skipped.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (!active && std::setlocale(LC_NUMERIC, name) != nullptr) active = true;
    if (active) check();
    // The locale belongs to the whole process and would otherwise leak into later tests.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST_CASE("Dimension::FromString") {
  DefaultUnits mm(false);
  SUBCASE("accepted texts, narrow and wide") {
    struct Case {
      const char* text;
      double value;
      int units;
    };
    // A comma is a decimal point and not a thousands separator, so "1,000 mm" is 1.0. Outer white
    // space is ignored, and one blank may stand before the unit.
    const Case cases[] = {
        {"5mm", 5.0, 1},       {"5 MM", 5.0, 1},        {"5 Inch", 5.0, 0},        {"1,000 mm", 1.0, 1},
        {"+,25 in", 0.25, 0},  {"\t 2.5 inch \n", 2.5, 0}, {"-3. mm", -3.0, 1},
    };
    for (const Case& c : cases) {
      CAPTURE(c.text);
      // Starting from 99 keeps a parse that writes nothing from passing.
      Dimension d(0, 99.0);
      CHECK(d.FromString(std::string(c.text), false));
      CHECK(d.Value() == doctest::Approx(c.value));
      CHECK(d.GetUnits() == c.units);
      Dimension w(0, 99.0);
      CHECK(w.FromString(toWide(c.text), false));
      CHECK(w.Value() == doctest::Approx(c.value));
      CHECK(w.GetUnits() == c.units);
    }
  }
  SUBCASE("rejected texts leave the object unchanged") {
    for (const char* text : {"5  mm", "5", "\t", "mm", "5 inches", "5e3 mm", ".", "-", "", "1.023 mn",
                             " - 1.023mm", "1..023 2mm", "5 m m"}) {
      CAPTURE(text);
      Dimension d(0, 7.0);
      CHECK_FALSE(d.FromString(std::string(text), false));
      CHECK(d.IsInch());
      CHECK(d.Value() == 7.0);
      CHECK_FALSE(d.FromString(toWide(text), false));
      CHECK(d.Value() == 7.0);
    }
  }
  SUBCASE("a missing unit keeps the object's unit only when allowed") {
    Dimension d(0, 1.0);
    CHECK(d.FromString(std::string("  198789  "), true));
    CHECK(d.Value() == 198789.0);
    CHECK(d.IsInch());
    CHECK_FALSE(d.FromString(std::string("2"), false));
    CHECK(d.Value() == 198789.0);
    // An unset object has the default unit, which the guard at the top of the case made
    // millimetres.
    Dimension fresh;
    CHECK(fresh.FromString(std::wstring(L"1.023"), true));
    CHECK(fresh.IsMM());
  }
  SUBCASE("a German locale does not change the decimal point") {
    bool active = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (!active && std::setlocale(LC_NUMERIC, name) != nullptr) active = true;
    Dimension d;
    // A parser that followed a German locale would stop at the period and read 1. Both separators
    // must work whether or not such a locale was found.
    CHECK(d.FromString(std::string("1.5 mm"), false));
    CHECK(d.Value() == 1.5);
    CHECK(d.FromString(std::string("2,25 in"), false));
    CHECK(d.Value() == 2.25);
    std::setlocale(LC_NUMERIC, "C");
  }
  SUBCASE("overlong text is refused, not matched") {
    // Trimmed, this text would be a valid "1 mm", so the refusal comes from its length.
    const std::string longText = std::string(100000, ' ') + "1 mm";
    Dimension d(1, 3.0);
    CHECK_FALSE(d.FromString(longText, false));
    CHECK_FALSE(d.FromString(std::string(100000, '1') + " mm", false));
    CHECK_FALSE(d.FromString(toWide(longText), true));
    CHECK(d.Value() == 3.0);
    CHECK_FALSE(isDimensionText(std::string(100000, '1') + "mm"));
  }
}

// This test is stricter than FromString: it refuses a comma, outer blanks and a missing unit.
// "inch" and "Inch" pass, but "INCH" does not.
TEST_CASE("isDimensionText needs a unit and a plain number") {
  for (const char* text : {"1mm", "1 in", "2.5inch", "-.5 MM", "+3. Inch", "7 iN"}) {
    CAPTURE(text);
    CHECK(isDimensionText(text));
  }
  for (const char* text : {"1", "1,5mm", " 1mm", "1mm ", "1  mm", "1 INCH", "mm", "1 cm", ""}) {
    CAPTURE(text);
    CHECK_FALSE(isDimensionText(text));
  }
}
