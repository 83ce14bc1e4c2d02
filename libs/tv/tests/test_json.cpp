// json_value: tree behaviour, typed getters and the exact texts of both writers.

#include <doctest/doctest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tv/dimension.h"
#include "tv/json.h"

namespace {

// Sets a German numeric locale (decimal comma) for the scope when the system has one.
struct CommaLocale {
  bool active = false;
  // setlocale returns null for a name the system does not know, so the first name that works is
  // kept. With none, active stays false and the locale is unchanged.
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active = true;
        break;
      }
    }
  }
  // Goes back to "C", the locale a program starts in, and not to whatever was set before. Without
  // this, later tests would run with a decimal comma.
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
};

// One tree with an array, an int, a nested object and a double. The members need no set-up:
// appending to an unset member makes it an array, and indexing one makes it an object.
json_value workedExample() {
  json_value v;
  v["a"].AppendInt(1);
  v["a"].AppendBool(true);
  v["a"].AppendString("x");
  v["n"].SetInt(3);
  v["o"]["k"].SetInt(2);
  v["v"].SetDouble(1.5);
  return v;
}

// The writer's success flag is dropped, so a value that writes nothing shows up as an empty
// string.
std::string indented(const json_value& v, int depth = 0) {
  std::string out;
  v.Write(out, depth);
  return out;
}

std::string compact(const json_value& v) {
  std::string out;
  v.WriteCompact(out);
  return out;
}

}  // namespace

TEST_CASE("json writers produce the exact indented and compact texts") {
  json_value v = workedExample();
  std::string out = "prefix";
  // Write appends, so what the string held before must still stand in front.
  CHECK(v.Write(out));
  // Members of the root object get no tab, those one level down get one. An object ends with a
  // line feed after its brace, which puts a following comma on a line of its own; arrays stay on
  // one line.
  CHECK(out == "prefix{\n\"a\":[1,true,\"x\"],\n\"n\":3,\n\"o\":{\n\t\"k\":2\n\t}\n,\n\"v\":1.500000\n}\n");
  CHECK(compact(v) == "{\"a\":[1,true,\"x\"],\"n\":3,\"o\":{\"k\":2},\"v\":1.500000}");

  SUBCASE("depth indents the member lines and the closing brace") {
    json_value o;
    o["k"].SetLong(-5);
    o["j"].SetBool(false);
    CHECK(indented(o, 2) == "{\n\t\t\"j\":false,\n\t\t\"k\":-5\n\t\t}\n");
  }
  SUBCASE("an object inside an array keeps its line feeds") {
    json_value a;
    a.Append(json_value::MakeObject());
    a.At(0)["k"].SetInt(1);
    a.AppendInt(2);
    // The items of an array add no line feed themselves; the one before the comma comes from the
    // inner object's closing brace.
    CHECK(indented(a) == "[{\n\t\"k\":1\n\t}\n,2]");
    CHECK(compact(a) == "[{\"k\":1},2]");
  }
}

TEST_CASE("json writers on empty, unset and null values") {
  json_value v;
  std::string out;
  // A value never set has no text: both writers return false and append nothing, unlike the empty
  // object and array below.
  CHECK_FALSE(v.Write(out));
  CHECK_FALSE(v.WriteCompact(out));
  CHECK(out.empty());

  v.SetObject();
  CHECK(indented(v) == "{\n}\n");
  CHECK(compact(v) == "{}");
  v.SetArray();
  CHECK(indented(v) == "[]");

  SUBCASE("unset members and items are skipped") {
    json_value o;
    o["b"];  // created, never given a value
    o["c"].SetInt(1);
    // Unset items before and after the 4 must not leave stray commas behind.
    o["d"].Append(json_value());
    o["d"].AppendInt(4);
    o["d"].Append(json_value());
    CHECK(compact(o) == "{\"c\":1,\"d\":[4]}");
    CHECK(indented(o) == "{\n\"c\":1,\n\"d\":[4]\n}\n");
  }
  SUBCASE("null at the top writes nothing; inside a tree it writes null") {
    json_value n = json_value::MakeNull();
    CHECK_FALSE(n.Write(out));
    CHECK_FALSE(n.WriteCompact(out));
    CHECK(out.empty());

    json_value o;
    o["m"].SetNull();
    o["a"].Append(json_value::MakeNull());
    o["a"].AppendInt(1);
    CHECK(compact(o) == "{\"a\":[null,1],\"m\":null}");
    CHECK(indented(o) == "{\n\"a\":[null,1],\n\"m\":null\n}\n");
    json_value back;
    // The null must survive as a value: after reading back, m is present as null and the list
    // still has two items, not one.
    REQUIRE(back.Parse(indented(o)));
    CHECK(back.Find("m").IsNull());
    CHECK(back.Find("a").Size() == 2);
  }
}

TEST_CASE("json members are kept in byte order of their names") {
  json_value v;
  v["z"].SetInt(1);
  v["B"].SetInt(2);
  v["a"].SetInt(3);
  // Capital B (0x42) sorts before small a (0x61), whatever order the members were added in.
  // Indexes into the names follow this sorted order.
  CHECK(compact(v) == "{\"B\":2,\"a\":3,\"z\":1}");
  CHECK(v.MemberCount() == 3);
  CHECK(v.GetMemberName(0) == "B");
  CHECK(v.GetMemberName(2) == "z");
  // Indexes outside 0 to count - 1 give an empty name instead of failing.
  CHECK(v.GetMemberName(3).empty());
  CHECK(v.GetMemberName(-1).empty());
  std::string name;
  v.GetMemberName(name, 1);
  CHECK(name == "a");
  CHECK(v.HasMember("a"));
  CHECK(v.RemoveMember("a"));
  CHECK_FALSE(v.RemoveMember("a"));
  CHECK_FALSE(v.HasMember("a"));
  CHECK(json_value::MakeInt(1).MemberCount() == 0);
  CHECK(json_value::MakeInt(1).GetMemberName(0).empty());
}

TEST_CASE("json object and array access change kinds as documented") {
  SUBCASE("operator[] creates an unset member; Find changes nothing") {
    json_value v;
    v.SetObject();
    const json_value& missing = v.Find("x");
    // The addresses are compared because a failed Find returns one shared value, not a new one.
    CHECK(&missing == &json_value::Missing());
    CHECK_FALSE(missing.IsSet());
    CHECK(v.MemberCount() == 0);
    v["x"];
    CHECK(v.MemberCount() == 1);
    // A member can exist and still be unset, so HasMember and IsSet answer different questions,
    // and the writers skip such a member.
    CHECK(v.HasMember("x"));
    CHECK_FALSE(v.Find("x").IsSet());
    CHECK(compact(v) == "{}");
    // Find on a value that is no object gives the shared missing value too. That reference does
    // not belong to the temporary it was called on.
    CHECK(&json_value::MakeInt(3).Find("x") == &json_value::Missing());
  }
  SUBCASE("a member written into an array turns it into an empty object") {
    json_value v;
    v.AppendInt(1);
    // The array's item 1 is lost here; the kinds are not merged.
    v["k"].SetInt(2);
    CHECK(v.IsObject());
    CHECK(v.Size() == 0);
    CHECK(compact(v) == "{\"k\":2}");
  }
  SUBCASE("appending to an object turns it into an empty array") {
    json_value v;
    v["k"].SetInt(2);
    v.AppendDouble(0.5);
    CHECK(v.IsArray());
    CHECK(v.MemberCount() == 0);
    CHECK(compact(v) == "[0.500000]");
  }
  SUBCASE("EraseItem moves later items up") {
    json_value v;
    for (int i = 0; i < 4; ++i) v.AppendInt(i);
    // Reserving room must not add items: the size is still 3 after one of four is erased.
    v.Reserve(10);
    v.EraseItem(1);
    CHECK(compact(v) == "[0,2,3]");
    CHECK(v.Size() == 3);
    CHECK(json_value::MakeString("s").Size() == 0);
  }
  SUBCASE("a setter empties the value first") {
    json_value v = workedExample();
    v.SetBool(true);
    CHECK(v.MemberCount() == 0);
    CHECK(compact(v) == "true");
  }
}

TEST_CASE("json copies are deep and independent") {
  json_value a = workedExample();
  json_value b(a);
  // One change is made inside a nested object and one inside an array, so a copy sharing either
  // with the original would show in a.
  b["o"]["k"].SetInt(7);
  b["a"].EraseItem(0);
  CHECK(compact(a) == "{\"a\":[1,true,\"x\"],\"n\":3,\"o\":{\"k\":2},\"v\":1.500000}");
  CHECK(compact(b) == "{\"a\":[true,\"x\"],\"n\":3,\"o\":{\"k\":7},\"v\":1.500000}");

  SUBCASE("assigning a value's own member keeps the member's contents") {
    // The source lives inside the value being replaced. Clearing the target before the source is
    // copied or moved out would destroy it.
    a.Assign(a["o"]);
    CHECK(compact(a) == "{\"k\":2}");
  }
  SUBCASE("swap exchanges everything") {
    json_value s = json_value::MakeString("t");
    s.Swap(a);
    CHECK(compact(a) == "\"t\"");
    CHECK(s.MemberCount() == 4);
  }
}

TEST_CASE("json scalars are written exactly") {
  struct Case {
    json_value value;
    const char* text;
  };
  // A double gets six decimals where those serve: -0.0000004 would become zero and is written as
  // -4e-07, while 0.000001 fits and stays plain. From 1e15 up the text has only the digits needed,
  // such as 1234567890123456.8. In strings the quote and the backslash are escaped, but tab and
  // line feed go out raw.
  const Case cases[] = {
      {json_value::MakeDouble(2.5), "2.500000"},
      // What six decimals cannot carry is written so that it reads back equal.
      {json_value::MakeDouble(-0.0000004), "-4e-07"},
      {json_value::MakeDouble(1e-7), "1e-07"},
      {json_value::MakeDouble(1e20), "1e+20"},
      {json_value::MakeDouble(-0.0), "-0.000000"},
      {json_value::MakeDouble(0.000001), "0.000001"},
      {json_value::MakeDouble(999999999999999.0), "999999999999999.000000"},
      {json_value::MakeDouble(1234567890123456.8), "1234567890123456.8"},
      {json_value::MakeDouble(-1234.5678915), "-1234.567892"},
      {json_value::MakeInt(-5), "-5"},
      {json_value::MakeLong(-2147483647 - 1), "-2147483648"},
      {json_value::MakeBool(false), "false"},
      {json_value::MakeString("\"\\\n"), "\"\\\"\\\\\n\""},
      {json_value::MakeString("tab\t\xC3\xA9"), "\"tab\t\xC3\xA9\""},
      {json_value::MakeWString(L"\u00e9"), "\"\xC3\xA9\""},
      // inf and nan have no JSON form: null keeps the file readable.
      {json_value::MakeDouble(std::numeric_limits<double>::infinity()), "null"},
      {json_value::MakeDouble(std::nan("")), "null"},
  };
  // Both writers must agree on scalars: the line feed after a closing brace belongs to objects
  // only. Kept as a lambda so that the same table runs under two locales.
  auto check = [&] {
    for (const Case& c : cases) {
      CAPTURE(c.text);
      CHECK(compact(c.value) == c.text);
      CHECK(indented(c.value) == c.text);
    }
  };
  SUBCASE("C locale") { check(); }
  SUBCASE("a decimal-comma locale still writes '.'") {
    CommaLocale german;
    if (!german.active) return;  // locale not installed here
    check();
  }
}

TEST_CASE("json text round-trips through the writer and parser") {
  json_value v;
  v["s"].SetString("\"\\\n");
  v["d"].SetDouble(-123.4567891);
  v["k"].AppendString("\xC3\xA9");
  std::string text;
  REQUIRE(v.Write(text));
  CHECK(text.find("\"\\\"\\\\\n\"") != std::string::npos);  // the seven characters
  json_value back;
  REQUIRE(back.Parse(text));
  std::string s;
  CHECK(back.Find("s").GetString(s));
  CHECK(s == "\"\\\n");
  double d = 0;
  CHECK(back.Find("d").GetDouble(d));
  // Only six decimals were written, so the seventh of -123.4567891 is gone and an exact comparison
  // with the original would fail.
  CHECK(d == doctest::Approx(-123.456789).epsilon(1e-12));
  std::string again;
  back.Write(again);
  // Rounding happens once: the value read back writes the same text again.
  CHECK(again == text);
}

TEST_CASE("json text holding a zero byte reads back") {
  // Found by fuzzing: a "\u0000" read from a file was written raw and the text
  // then ended there when read again.
  json_value v;
  // The zero byte sits in a string value and in a member name, since both are written as quoted
  // text.
  REQUIRE(v.Parse("[\"a\\u0000b\", {\"k\\u0000\": 1}]"));
  std::string text;
  REQUIRE(v.Write(text));
  // No raw zero byte may reach the text; it has to go out in escaped form.
  CHECK(text.find('\0') == std::string::npos);
  json_value back;
  REQUIRE(back.Parse(text));
  std::string s;
  CHECK(back.At(0).GetString(s));
  // The length is given because a string built from the literal alone would end at the zero byte.
  CHECK(s == std::string("a\0b", 3));
  std::string again;
  back.Write(again);
  CHECK(again == text);
}

TEST_CASE("json Parse replaces the value only on success") {
  json_value v;
  v["keep"].SetInt(1);
  std::wstring error;
  // Empty, blank, a missing value, an unclosed array and a missing colon: each fails with the same
  // message, and the earlier tree must be intact after every one.
  for (const char* bad : {"", "   ", "{\"a\":}", "[1,2", "{\"a\" 1}"}) {
    CAPTURE(bad);
    CHECK_FALSE(v.Parse(bad));
    error.clear();
    CHECK_FALSE(v.ParseWithError(std::string(bad), error));
    CHECK(error == L"No JSON decoded");
    CHECK(compact(v) == "{\"keep\":1}");
  }
  SUBCASE("a repeated member name keeps the later value") {
    // The later value may be of another kind: a goes from the number 1 to a list.
    REQUIRE(v.Parse("{\"a\":1,\"b\":2,\"a\":[3]}"));
    CHECK(compact(v) == "{\"a\":[3],\"b\":2}");
  }
  SUBCASE("the wide form keeps the low 8 bits of each unit") {
    REQUIRE(v.ParseWithError(std::wstring(L"{\"w\":\"ok\"}"), error));
    CHECK(compact(v) == "{\"w\":\"ok\"}");
    // U+0141 narrows to 0x41, the letter A.
    REQUIRE(v.ParseWithError(std::wstring(L"[\"a\u0141\"]"), error));
    CHECK(compact(v) == "[\"aA\"]");
  }
  SUBCASE("integers beyond 32 bits read as doubles, never wrapped") {
    // 2147483647 is the last value read as an int. One more becomes a double, as does 4294967296,
    // which would be 0 if cut to 32 bits. The lowest 32-bit value reads as a long, and 1e19 is
    // beyond even a signed 64-bit integer.
    REQUIRE(v.Parse("[2147483647,2147483648,4294967296,3000000000,-2147483648,10000000000000000000]"));
    CHECK(v.At(0).IsInt());
    CHECK(v.At(1).IsDouble());
    CHECK(v.At(4).IsLong());
    double d = 0;
    CHECK((v.At(5).GetDouble(d) && d == 1e19));
    CHECK(compact(v) ==
          "[2147483647,2147483648.000000,4294967296.000000,3000000000.000000,-2147483648,1e+19]");
  }
}

TEST_CASE("json GetInt and GetLong conversions") {
  struct Case {
    json_value value;
    bool plainOk;   // without convert
    bool convertOk;
    int32_t expected;
  };
  // Doubles round down, so -2.5 gives -3 and 2.9 gives 2, and those outside the 32-bit range are
  // refused. Text behaves differently: leading digits are enough, text without a number converts
  // to 0 and still succeeds, and a number too large is held at 2147483647. Null, object and unset
  // never convert.
  const Case cases[] = {
      {json_value::MakeInt(42), true, true, 42},
      {json_value::MakeLong(-7), false, true, -7},
      {json_value::MakeBool(true), false, true, 1},
      {json_value::MakeDouble(-2.5), false, true, -3},
      {json_value::MakeDouble(2.9), false, true, 2},
      {json_value::MakeDouble(2147483647.0), false, true, 2147483647},
      {json_value::MakeDouble(-2147483648.0), false, true, -2147483647 - 1},
      {json_value::MakeDouble(2147483648.0), false, false, 0},
      {json_value::MakeDouble(-2147483649.0), false, false, 0},
      {json_value::MakeDouble(std::nan("")), false, false, 0},
      {json_value::MakeString("12abc"), false, true, 12},
      {json_value::MakeString(" -8"), false, true, -8},
      {json_value::MakeString("abc"), false, true, 0},
      {json_value::MakeString("99999999999"), false, true, 2147483647},
      {json_value::MakeNull(), false, false, 0},
      {json_value::MakeObject(), false, false, 0},
      {json_value(), false, false, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    c.value.WriteCompact(shown);
    CAPTURE(shown);
    // 555 is no expected result, so finding it afterwards proves that a refused call left the
    // output alone.
    int32_t out = 555;
    CHECK(c.value.GetInt(out) == c.plainOk);
    CHECK(out == (c.plainOk ? c.expected : 555));
    out = 555;
    CHECK(c.value.GetInt(out, true) == c.convertOk);
    CHECK(out == (c.convertOk ? c.expected : 555));
    // GetLong: the same with the roles of int and long exchanged.
    out = 555;
    // Without conversion GetLong accepts longs alone, even where an int holds the very same
    // number.
    CHECK(c.value.GetLong(out) == c.value.IsLong());
    out = 555;
    CHECK(c.value.GetLong(out, true) == c.convertOk);
    CHECK(out == (c.convertOk ? c.expected : 555));
  }
}

TEST_CASE("json GetBool and GetDouble conversions") {
  SUBCASE("GetBool") {
    struct Case {
      json_value value;
      bool plainOk, convertOk, expected;
    };
    // Anything but zero counts as true, NaN included. Text is refused even when it reads "true",
    // though GetInt and GetDouble do convert text.
    const Case cases[] = {
        {json_value::MakeBool(true), true, true, true},
        {json_value::MakeDouble(0.0), false, true, false},
        {json_value::MakeDouble(std::nan("")), false, true, true},
        {json_value::MakeInt(-1), false, true, true},
        {json_value::MakeLong(0), false, true, false},
        {json_value::MakeString("true"), false, false, false},
        {json_value::MakeNull(), false, false, false},
    };
    for (const Case& c : cases) {
      bool out = false;
      CHECK(c.value.GetBool(out) == c.plainOk);
      // Starts as the opposite of the expected answer, so that a conversion which succeeds without
      // writing is caught.
      bool conv = !c.expected;
      CHECK(c.value.GetBool(conv, true) == c.convertOk);
      if (c.convertOk) CHECK(conv == c.expected);
      else CHECK(conv == !c.expected);
    }
  }
  SUBCASE("GetDouble") {
    struct Case {
      json_value value;
      bool plainOk, convertOk;
      double expected;
    };
    // Text is read as far as it forms a number: "2.5e1x" gives 25, and "abc" gives 0 with success.
    const Case cases[] = {
        {json_value::MakeDouble(1.25), true, true, 1.25},
        {json_value::MakeInt(-3), false, true, -3.0},
        {json_value::MakeLong(5), false, true, 5.0},
        {json_value::MakeBool(true), false, true, 1.0},
        {json_value::MakeString("2.5e1x"), false, true, 25.0},
        {json_value::MakeString("  -0.75"), false, true, -0.75},
        {json_value::MakeString("abc"), false, true, 0.0},
        {json_value::MakeArray(), false, false, 0.0},
    };
    auto check = [&] {
      for (const Case& c : cases) {
        double out = 99.0;
        CHECK(c.value.GetDouble(out) == c.plainOk);
        out = 99.0;
        CHECK(c.value.GetDouble(out, true) == c.convertOk);
        CHECK(out == (c.convertOk ? c.expected : 99.0));
      }
    };
    check();
    // With a decimal comma in force, a reader that follows the locale would stop "2.5e1x" at the
    // point and give 2.
    CommaLocale german;
    if (german.active) check();  // text is read with '.' whatever the locale
  }
  SUBCASE("strings") {
    std::string s = "old";
    std::wstring w = L"old";
    CHECK_FALSE(json_value::MakeInt(1).GetString(s));
    CHECK_FALSE(json_value::MakeInt(1).GetWString(w));
    CHECK(s == "old");
    CHECK(w == L"old");
    CHECK(json_value::MakeString("\xE2\x82\xAC").GetWString(w));
    // The three UTF-8 bytes become one wide character, which fits a 16-bit wchar_t as well as a
    // 32-bit one.
    CHECK(w == std::wstring(1, wchar_t(0x20AC)));
  }
}

TEST_CASE("json lengths are stored as text with their unit") {
  json_value v;
  v.SetDimension(Dimension(1, 25.4));
  std::string text;
  CHECK(v.GetString(text));
  CHECK(text == "25.4000 mm");
  // Starts as 3 inches, so the check shows that reading replaces the unit along with the number.
  Dimension d(0, 3.0);
  CHECK(v.GetDimension(d));
  CHECK(d.ToString(-1, true) == "25.4000 mm");

  Dimension keep(0, 3.0);
  // A bare number is refused, as text or as a double, since nothing tells its unit; the earlier 3
  // inches must remain.
  v.SetString("25.4");  // no unit
  CHECK_FALSE(v.GetDimension(keep));
  CHECK(keep.ToString(-1, true) == "3.0000 in");
  CHECK_FALSE(json_value::MakeDouble(25.4).GetDimension(keep));
}

TEST_CASE("json numbers survive writing and reading") {
  const double values[] = {1e19,     -8.4e18,   1.7e35,    2.5e300,  1e15,      -1e15,     999999999999999.9,
                           1e-7,     -1e-7,     4e-7,      9.99e-7,  1e-300,    5e-324,    1234.5678901,
                           0.1,      -0.000001, 123456.5,  0.0,      -0.0,      33.333333, 1e14 + 0.125};
  for (const double v : values) {
    CAPTURE(v);
    std::string first;
    REQUIRE(json_value::MakeDouble(v).Write(first));
    json_value read;
    REQUIRE(read.Parse(first));
    double back = 0;
    REQUIRE(read.GetDouble(back));
    // From 1e-6 up to 1e15 the text may be off by half a sixth decimal, 5e-7. The allowance grows
    // with the size because doubles themselves get coarser: near 1e15 they are 0.125 apart.
    const double a = std::fabs(v);
    // Six decimals carry ordinary values; what they cannot carry reads back equal.
    if (a >= 1e15 || (a < 1e-6 && a != 0)) CHECK(back == v);
    else CHECK(std::fabs(back - v) <= 5e-7 * (1 + 1e-9 * a));
    // Writing must be stable: whatever the first text lost, reading and writing again may lose no
    // more.
    std::string second;
    REQUIRE(read.Write(second));
    CHECK(second == first);
  }
}

// The number the reader takes from a value's written text.
static bool readsBackAs(const json_value& v, double& d) {
  json_value back;
  return back.Parse("[" + compact(v) + "]") && back.At(0).GetDouble(d);
}

TEST_CASE("json floats are written in a form that reads back as the same float") {
  // Six decimals are used only if they give the same float again. 0.0000012f would come back as
  // 0.000001, so it is written as 1.2e-06.
  struct Case {
    float value;
    const char* text;  // the expected text, or null when only the round trip matters
  } cases[] = {
      {1.0f, "1.000000"},          {30.0f, "30.000000"},   {-2.5f, "-2.500000"},    {0.0f, "0.000000"},
      {0.0000012f, "1.2e-06"},     {1e-6f, "1e-06"},       {1.2345678f, nullptr},   {-0.1f, "-0.100000"},
      {3.4028235e38f, nullptr},    {1e-45f, nullptr},      {16777217.0f, nullptr},  {123456.79f, nullptr},
      {9.999999e14f, nullptr},     {1e20f, "1e+20"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    json_value v;
    v.SetFloat(c.value);
    if (c.text) CHECK(compact(v) == c.text);
    double d = 0;
    REQUIRE(readsBackAs(v, d));
    // The text need not give the float's exact value as a double; it has to land on the same float
    // once narrowed.
    CHECK(static_cast<float>(d) == c.value);
  }
  // Every float in a sweep of magnitudes reads back as itself.
  int wrong = 0;
  // Multiplying by 1.0137 visits about 2,700 floats over sixteen powers of ten. Misses are counted
  // and checked once, not one by one.
  for (float f = 1e-8f; f < 1e8f; f *= 1.0137f) {
    json_value v;
    v.SetFloat(f);
    double d = 0;
    if (!readsBackAs(v, d) || static_cast<float>(d) != f) ++wrong;
  }
  CHECK(wrong == 0);
  // A double keeps its six decimals.
  json_value d;
  d.SetFloat(1.5f);
  // The value held a float just before. Its longer float form must not carry over to the double,
  // which would then be written as 1.2e-06.
  d.SetDouble(0.0000012);
  CHECK(compact(d) == "0.000001");
}

TEST_CASE("json exact doubles are written in a form that reads back as the same double") {
  // The six-decimal form is kept where it reads back as the same double, as for -25.4. For 0.1 +
  // 0.2 it would read back as 0.3, a neighbouring double, so more digits are needed.
  struct Case {
    double value;
    const char* text;  // the expected text, or null when only the round trip matters
  } cases[] = {
      {1.5, "1.500000"},  {-25.4, "-25.400000"}, {0.0, "0.000000"}, {1.5738741159439087, "1.5738741159439087e+00"},
      {0.1 + 0.2, nullptr}, {27.22001326084137, nullptr}, {-215000.00000001, nullptr}, {1e-9, "1e-09"},
      {1e300, nullptr},   {-0.1, "-0.100000"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    json_value v;
    v.SetExactDouble(c.value);
    if (c.text) CHECK(compact(v) == c.text);
    double d = 0;
    REQUIRE(readsBackAs(v, d));
    CHECK(d == c.value);
  }
  // Every float's value and a sweep of doubles read back as themselves.
  int wrong = 0;
  for (double x = 1e-7; x < 1e9; x *= 1.0137) {
    // A float widened to a double usually has a long decimal form, so the third value tests many
    // digits even where x itself is short.
    for (double value : {x, -x, static_cast<double>(static_cast<float>(x))}) {
      json_value v;
      v.SetExactDouble(value);
      double d = 0;
      if (!readsBackAs(v, d) || d != value) ++wrong;
    }
  }
  CHECK(wrong == 0);
}

TEST_CASE("json ParseTakingItems hands over the items of one root member") {
  // Each row gives the text, the items that must be handed over in order, how often a list begins,
  // and what stays in the tree. A list that was taken stays as an empty array, so the member
  // itself is still there.
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> taken;  // compact texts of the items handed over
    int begins;
    const char* rest;  // the tree left
  } cases[] = {
      {"the member's items", "{\"a\":1,\"ops\":[1,{\"x\":[2]},\"s\"],\"z\":[3]}", {"1", "{\"x\":[2]}", "\"s\""}, 1,
       "{\"a\":1,\"ops\":[],\"z\":[3]}"},
      {"a nested member of that name stays", "{\"b\":{\"ops\":[1]},\"ops\":[2]}", {"2"}, 1,
       "{\"b\":{\"ops\":[1]},\"ops\":[]}"},
      {"a string value of that name is no member name", "{\"k\":\"ops\",\"m\":[1]}", {}, 0,
       "{\"k\":\"ops\",\"m\":[1]}"},
      {"a root array is left alone", "[\"ops\",[1,2]]", {}, 0, "[\"ops\",[1,2]]"},
      {"each list of that name begins anew", "{\"ops\":[1],\"ops\":[2,3]}", {"1", "2", "3"}, 2, "{\"ops\":[]}"},
      {"a member that is not a list", "{\"ops\":{\"a\":[1]}}", {}, 0, "{\"ops\":{\"a\":[1]}}"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    json_value v;
    std::vector<std::string> taken;
    int begins = 0;
    // The first callback runs when a matching list begins, the second for each item. With two
    // lists named ops there are two begins but one running sequence of items, 1, 2, 3.
    REQUIRE(v.ParseTakingItems(
        c.text, "ops", [&] { ++begins; }, [&](json_value& item) { taken.push_back(compact(item)); }));
    CHECK(taken == c.taken);
    CHECK(begins == c.begins);
    CHECK(compact(v) == c.rest);
  }
  // Text that does not decode fails and leaves the value as it was.
  json_value v = json_value::MakeInt(4);
  CHECK_FALSE(v.ParseTakingItems("{\"ops\":[1,2", "ops", [] {}, [](json_value&) {}));
  CHECK(compact(v) == "4");
}

namespace {

// Takes the items of the arrays at one path (items as "[]"), keeping each
// item's compact text, or "points:" and the numbers of a point list.
struct PathTaker : json_item_taker {
  std::vector<std::string> path;
  // Off by default, so lists come as whole items through TakeItem; a test that wants numbers
  // switches it on.
  bool points = false;
  std::vector<std::string> taken;
  // The lengths are compared first, so an array deeper or higher than the path never matches, and
  // path[i] is only read within its bounds.
  bool TakesItems(const std::vector<json_path_step>& steps, const json_value&) override {
    if (steps.size() != path.size()) return false;
    for (size_t i = 0; i < steps.size(); ++i)
      if ((steps[i].item ? std::string("[]") : steps[i].name) != path[i]) return false;
    return true;
  }
  void TakeItem(const json_value&, json_value& item) override { taken.push_back(compact(item)); }
  bool TakesPoints(const json_value&) override { return points; }
  void TakePoints(const json_value&, const double* xyz, size_t count) override {
    std::string text = "points:";
    // xyz holds three numbers for each point, so count is the number of points and not of doubles.
    // to_string keeps six decimals, which is how closely the two readings are compared.
    for (size_t i = 0; i < 3 * count; ++i) text += std::to_string(xyz[i]) + ";";
    taken.push_back(text);
  }
};

// The numbers a tree gives the item's points, as TakePoints lists them; empty
// when a point is not an object of three readable numbers.
std::string pointsOfTree(const char* item) {
  json_value v;
  REQUIRE(v.Parse(item));
  std::string text = "points:";
  for (int i = 0; i < v.Size(); ++i)
    for (const char* name : {"x", "y", "z"}) {
      double d = 0;
      // Conversion is on because a coordinate such as 1 is stored as an int, which GetDouble
      // otherwise refuses.
      if (!v.At(i).Find(name).GetDouble(d, true)) return std::string();
      text += std::to_string(d) + ";";
    }
  return text;
}

}  // namespace

TEST_CASE("json ParseTaking hands over the items of the arrays at a path") {
  PathTaker taker;
  taker.path = {"m", "objs", "[]", "t"};
  json_value v;
  // Only the arrays m.objs[any].t match. The second t is an object, [6] sits one level too high
  // and the last objs is outside m, so these stay in the tree untouched.
  REQUIRE(v.ParseTaking("{\"m\":{\"objs\":[{\"t\":[1,[2]],\"u\":[3]},{\"t\":{\"a\":[4]}},{\"t\":[5]}],\"t\":[6]},"
                        "\"objs\":[{\"t\":[7]}]}",
                        taker));
  CHECK(taker.taken == std::vector<std::string>{"1", "[2]", "5"});
  CHECK(compact(v) == "{\"m\":{\"objs\":[{\"t\":[],\"u\":[3]},{\"t\":{\"a\":[4]}},{\"t\":[]}],\"t\":[6]},\"objs\":[{\"t\":[7]}]}");
}

TEST_CASE("json point lists taken while decoding read as the tree reads them") {
  // Items of the plain form come as numbers; any other item comes whole, and
  // the numbers a tree reads from it are the same where it has them.
  struct Case {
    // The plain form is x, y and z in that order, unescaped and with bare numbers. Another order,
    // a fourth member, quoted or missing numbers, or a comma before the closing brace make the
    // item come whole. An empty list counts as points, and a comma after the last point is
    // allowed.
    const char* item;
    bool asPoints;
  } cases[] = {
      {"[{\"x\":1,\"y\":-2.5,\"z\":3e2},{\"x\":0.0000015,\"y\":-0,\"z\":-2147483648}]", true},
      {"[ {\n\t\"x\" : 1.123456789123 ,\"y\":12345678901234567,\"z\":-}\n, {\"x\":1e-7,\"y\":2.,\"z\":1e}\n ]", true},
      {"[]", true},
      {"[{\"x\":1,\"y\":2,\"z\":3},]", true},
      {"[{\"y\":2,\"x\":1,\"z\":3}]", false},
      {"[{\"x\":1,\"y\":2,\"z\":3,\"w\":4}]", false},
      {"[{\"x\":\"1\",\"y\":2,\"z\":3}]", false},
      {"[{\"\\u0078\":1,\"y\":2,\"z\":3}]", false},
      {"[{\"x\":1,\"y\":2,\"z\":3,}]", false},
      {"[[1,2,3]]", false},
      {"[{\"x\":1,\"y\":2}]", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.item);
    PathTaker taker;
    taker.path = {"t"};
    taker.points = true;
    json_value v;
    // The item becomes the only one in the array t, so exactly one hand-over is expected,
    // whichever form it takes.
    REQUIRE(v.ParseTaking(std::string("{\"t\":[") + c.item + "]}", taker));
    REQUIRE(taker.taken.size() == 1);
    const std::string& got = taker.taken[0];
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    CHECK((got.rfind("points:", 0) == 0) == c.asPoints);
    if (c.asPoints) CHECK(got == pointsOfTree(c.item));
    else CHECK(got == compact([&] { json_value item; item.Parse(c.item); return item; }()));
  }
  // Text that breaks off inside a point list fails like any other.
  PathTaker taker;
  taker.path = {"t"};
  taker.points = true;
  json_value v;
  // The first text ends inside the list; the second closes it properly but has a stray x behind
  // it. A complete point list does not rescue the text around it.
  CHECK_FALSE(v.ParseTaking("{\"t\":[[{\"x\":1,\"y\":2,\"z\":3}", taker));
  CHECK_FALSE(v.ParseTaking("{\"t\":[[{\"x\":1,\"y\":2,\"z\":3}]x]}", taker));
}

TEST_CASE("json ParseTaking stopped by its taker fails and leaves the value as it was") {
  // Stopped after the n-th item handed over, the last one included; point
  // lists come as numbers.
  struct Stopping : json_item_taker {
    int stopAfter = 0;
    int handed = 0;
    // Accepts every array and every point list, so the count of hand-overs alone decides when to
    // stop.
    bool TakesItems(const std::vector<json_path_step>&, const json_value&) override { return true; }
    bool TakesPoints(const json_value&) override { return true; }
    void TakeItem(const json_value&, json_value&) override { ++handed; }
    void TakePoints(const json_value&, const double*, size_t) override { ++handed; }
    bool Stopped() override { return handed >= stopAfter; }
  };
  // The texts end the last item in different surroundings: before the end of the text, before
  // another member, in a root array, and with point lists, two of them empty.
  for (const char* text : {"{\"t\":[1,2,3]}", "{\"t\":[1,2,3],\"u\":4}", "[[1],[2],[3]]",
                           "{\"t\":[[{\"x\":1,\"y\":2,\"z\":3}],[],[]]}"}) {
    for (int n = 1; n <= 3; ++n) {
      const std::string shown = text;
      CAPTURE(shown);
      CAPTURE(n);
      Stopping taker;
      taker.stopAfter = n;
      json_value v = json_value::MakeInt(7);
      // With n = 3 everything has been handed over already and the text itself is valid, yet the
      // parse must still report failure.
      CHECK_FALSE(v.ParseTaking(text, taker));
      CHECK(taker.handed == n);
      int32_t i = 0;
      CHECK((v.GetInt(i) && i == 7));
    }
  }
}

TEST_CASE("json Write with writers puts their text where their values stand") {
  json_value v;
  REQUIRE(v.Parse("{\"a\":{\"list\":[],\"n\":1},\"b\":[[]],\"c\":[]}"));
  // The map is keyed by the address of a value in the tree. The tree must therefore stay as it is
  // between filling the map and writing, or the keys no longer point at the right values.
  json_value_writers writers;
  writers[&v["a"]["list"]] = [](std::string& out, int depth) { out += "<" + std::to_string(depth) + ">"; };
  writers[&v["b"].At(0)] = [](std::string& out, int depth) { out += "(" + std::to_string(depth) + ")"; };
  std::string text;
  // A writer replaces just the value's own text; names, commas and line feeds still come from
  // Write. Both writers get depth 2, one as a member of a nested object and one as an item of a
  // root member's array. The list c has no writer and stays [].
  REQUIRE(v.Write(text, 0, writers));
  CHECK(text == "{\n\"a\":{\n\t\"list\":<2>,\n\t\"n\":1\n\t}\n,\n\"b\":[(2)],\n\"c\":[]\n}\n");
  // Written text of floats and strings as the tree writes them.
  for (float f : {0.0f, -1.5f, 1.2e-7f, 3.4e38f, 0.1f, 123456.789f}) {
    json_value item;
    item.SetFloat(f);
    std::string tree, direct;
    item.Write(tree, 0);
    // Code that writes its own text can use these two helpers, so their output must equal the
    // tree's to the byte, including the choice of form for floats like 1.2e-7f.
    json_value::AppendFloatText(direct, f);
    CHECK(tree == direct);
  }
  json_value s = json_value::MakeString("a\"b\\c");
  std::string tree, direct;
  s.Write(tree, 0);
  // The surrounding quotes are part of what is appended, along with the escapes.
  json_value::AppendQuotedText(direct, "a\"b\\c");
  CHECK(tree == direct);
}
