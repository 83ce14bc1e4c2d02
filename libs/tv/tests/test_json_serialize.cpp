// Field-by-field serialisation, base64 text and the JSON forms of the geometric types.

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/dimension.h"
#include "tv/json.h"

namespace {

// Expected texts are compared character by character, so member order and the six decimals of
// doubles count as well as the values.
std::string compact(const json_value& v) {
  std::string out;
  v.WriteCompact(out);
  return out;
}

// REQUIRE ends the test case when the text does not parse, so callers can chain straight onto the
// returned value.
json_value parsed(const char* text) {
  json_value v;
  REQUIRE(v.Parse(text));
  return v;
}

// Exact on purpose: Pointf's own == accepts small differences and would hide a coordinate that
// changed on its way through the text.
bool samePointf(const Pointf& a, const Pointf& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// 1.5 and 2.25 are exact in a float and in six decimals, so a round trip must give back identical
// coordinates. The fourth argument is the normal, not a corner.
CFace2 sampleFace() {
  return CFace2(Point(0, 0, 0), Point(1.5, 0, 0), Point(0, 2.25, 1), Point(0, 0, 1));
}

}  // namespace

TEST_CASE("serialise scalars both ways") {
  SUBCASE("double, int, bool, byte and strings round-trip") {
    json_value rec;
    double d = 2.5;
    int32_t i = -7;
    bool b = true;
    uint8_t byte = 200;
    std::string s = "a\"b";
    std::wstring w = L"\u00e9t\u00e9";
    // The first argument of the Serialize family picks the direction: 0 writes the field into the
    // node, 1 reads the node into the field. Indexing by name adds the member.
    CHECK(rec["d"].SerializeDouble(0, d));
    CHECK(rec["i"].SerializeInt(0, i));
    CHECK(rec["b"].SerializeBool(0, b));
    CHECK(rec["y"].SerializeByte(0, byte));
    CHECK(rec["s"].SerializeString(0, s));
    CHECK(rec["w"].SerializeWString(0, w));
    // Members come out sorted by name, not in the order they were written. The quote is escaped,
    // and each wide é becomes the two UTF-8 bytes C3 A9.
    CHECK(compact(rec) == "{\"b\":true,\"d\":2.500000,\"i\":-7,\"s\":\"a\\\"b\",\"w\":\"\xC3\xA9t\xC3\xA9\",\"y\":200}");

    // Reading goes through reparsed text instead of rec, so types that only survive in memory
    // would be caught.
    json_value back = parsed(compact(rec).c_str());
    double d2 = 0;
    int32_t i2 = 0;
    bool b2 = false;
    uint8_t byte2 = 0;
    std::string s2;
    std::wstring w2;
    CHECK(back["d"].SerializeDouble(1, d2));
    CHECK(back["i"].SerializeInt(1, i2));
    CHECK(back["b"].SerializeBool(1, b2));
    CHECK(back["y"].SerializeByte(1, byte2));
    CHECK(back["s"].SerializeString(1, s2));
    CHECK(back["w"].SerializeWString(1, w2));
    CHECK(d2 == 2.5);
    CHECK(i2 == -7);
    CHECK(b2);
    CHECK(byte2 == 200);
    CHECK(s2 == s);
    CHECK(w2 == w);
  }
  SUBCASE("reads convert; failures leave the field alone") {
    json_value rec = parsed("{\"n\":\"12\",\"f\":3.75,\"big\":300,\"o\":{}}");
    int32_t i = 0;
    // The string "12" converts to 12, and 3.75 is cut to 3, not rounded to 4.
    CHECK(rec["n"].SerializeInt(1, i));
    CHECK(i == 12);
    CHECK(rec["f"].SerializeInt(1, i));
    CHECK(i == 3);
    uint8_t byte = 1;
    // A number too large for a byte is not a failure: the call still returns true.
    CHECK(rec["big"].SerializeByte(1, byte));
    CHECK(byte == 44);  // the low 8 bits of 300
    double d = 9;
    CHECK_FALSE(rec["o"].SerializeDouble(1, d));
    CHECK_FALSE(rec["absent"].SerializeDouble(1, d));
    CHECK(d == 9);
    std::string s = "keep";
    // Conversion does not run the other way: a string can be read as a number, but a number is not
    // read as a string.
    CHECK_FALSE(rec["f"].SerializeString(1, s));
    CHECK(s == "keep");
    // Reading through the family adds unset members, which the writers ignore.
    CHECK(rec.HasMember("absent"));
    CHECK(compact(rec) == "{\"big\":300,\"f\":3.750000,\"n\":\"12\",\"o\":{}}");
  }
  SUBCASE("long is written as a plain int") {
    json_value v;
    int32_t n = 123456;
    // The node reports an int afterwards, so the long readers have to accept int nodes or they
    // could not read what SerializeLong wrote.
    CHECK(v.SerializeLong(0, n));
    CHECK_FALSE(v.IsLong());
    CHECK(v.IsInt());
    int32_t out = 0;
    CHECK(v.GetLong(out, true));
    CHECK(out == 123456);
    out = 0;
    CHECK(v.SerializeLong(1, out));
    CHECK(out == 123456);
  }
  SUBCASE("int as bool") {
    json_value v;
    int32_t flag = 2;
    // Writing changes the caller's field too: 2 is stored as false and flag itself becomes 0.
    // Reading differs, since 3 below gives 1.
    CHECK(v.SerializeIntAsBool(0, flag));
    CHECK(flag == 0);
    CHECK(compact(v) == "false");
    flag = 1;
    v.SerializeIntAsBool(0, flag);
    CHECK(compact(v) == "true");
    int32_t read = 5;
    CHECK(parsed("3").SerializeIntAsBool(1, read));
    CHECK(read == 1);
    CHECK(parsed("0.0").SerializeIntAsBool(1, read));
    CHECK(read == 0);
    read = 7;
    // Unlike the other readers, a failed read does not keep the old value: 7 becomes 0.
    CHECK_FALSE(parsed("\"yes\"").SerializeIntAsBool(1, read));
    CHECK(read == 0);  // normalised even when unreadable
  }
  SUBCASE("strict double") {
    json_value rec = parsed("{\"a\":\"1.5\",\"b\":true,\"n\":null,\"o\":[1]}");
    float f = 0;
    // Strict still converts: the string "1.5" gives 1.5 and true gives 1. It differs in throwing
    // where the plain reader returns false.
    CHECK(rec["a"].SerializeDoubleStrict(1, f));
    CHECK(f == 1.5f);
    CHECK(rec["b"].SerializeDoubleStrict(1, f));
    CHECK(f == 1.0f);
    for (const char* name : {"n", "o", "missing"}) {
      CAPTURE(name);
      f = 4.0f;
      try {
        rec[name].SerializeDoubleStrict(1, f);
        // FAIL leaves through doctest's own exception, which the handler below does not match, so
        // a call that fails to throw is reported.
        FAIL("no exception");
      } catch (const json_archive_error& e) {
        CHECK(e.message == L"Cannot Read Double");
      }
      CHECK(f == 4.0f);
    }
    json_value w;
    // One third has no exact binary form, so the equality below holds only if the node keeps the
    // float's own value, without a detour through six-decimal text.
    float third = 1.0f / 3.0f;
    w.SerializeDoubleStrict(0, third);
    double widened = 0;
    CHECK(w.GetDouble(widened));
    CHECK(widened == static_cast<double>(third));
  }
}

TEST_CASE("serialise lengths, arrays and fixed contents") {
  SUBCASE("dimension") {
    json_value v;
    Dimension inch(0, 1.0);
    CHECK(v.SerializeDimension(0, inch));
    CHECK(compact(v) == "\"1.0000 in\"");
    Dimension d(0, 5.0);
    // d starts as 5 inches and ends as 25.4 mm: the unit is taken from the text along with the
    // number, with no conversion to the old unit.
    v.SetString("25.4 mm");
    CHECK(v.SerializeDimension(1, d));
    CHECK(d.ToString(-1, true) == "25.4000 mm");
    v.SetString("25.4");
    // A number without a unit is refused, and d keeps the value from the previous read.
    CHECK_FALSE(v.SerializeDimension(1, d));
    CHECK(d.ToString(-1, true) == "25.4000 mm");
  }
  SUBCASE("array") {
    json_value v = parsed("{\"a\":1}");
    // Reading only asks whether the node is an array. Writing replaces whatever was there, here
    // the object with its member, by an empty array.
    CHECK_FALSE(v.SerializeArray(1));
    CHECK(v.SerializeArray(0));
    CHECK(compact(v) == "[]");
    CHECK(v.SerializeArray(1));
  }
  SUBCASE("CheckInt and CheckString") {
    json_value v;
    // Writing stores the constant; reading returns true only if the stored value equals it.
    CHECK(v.CheckInt(0, 3));
    CHECK(compact(v) == "3");
    CHECK(v.CheckInt(1, 3));
    CHECK_FALSE(v.CheckInt(1, 4));
    CHECK(parsed("\"3\"").CheckInt(1, 3));  // read with convert
    CHECK(v.CheckString(0, "TVF"));
    CHECK(v.CheckString(1, "TVF"));
    CHECK_FALSE(v.CheckString(1, "TVG"));
    CHECK_FALSE(v.CheckString(1, "tvf"));
    CHECK(compact(v) == "\"TVF\"");
    // CheckString does not convert, so the number 3 does not match "3", although CheckInt accepts
    // the string "3" for 3.
    CHECK_FALSE(parsed("3").CheckString(1, "3"));
  }
}

TEST_CASE("base64 text of byte blobs") {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // The lengths 0 to 6 cover each remainder modulo 3: one byte left over ends in "==", two end in
  // "=", none needs padding.
  const Case cases[] = {
      {"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes);
    CHECK(base64Encode(c.bytes, static_cast<int>(std::strlen(c.bytes))) == c.text);
  }
  // FB FF BF splits into the six-bit values 62, 63, 62, 63, the last two letters of the alphabet;
  // the zero byte left over gives "AA==".
  const unsigned char high[] = {0xFB, 0xFF, 0xBF, 0x00};
  CHECK(base64Encode(high, 4) == "+/+/AA==");

  CHECK(isBase64Char('A'));
  CHECK(isBase64Char('z'));
  CHECK(isBase64Char('0'));
  CHECK(isBase64Char('+'));
  CHECK(isBase64Char('/'));
  // The padding sign does not count as a base64 character. '\xC3' is negative where char is
  // signed, so the test must also hold for values below 0.
  CHECK_FALSE(isBase64Char('='));
  CHECK_FALSE(isBase64Char('-'));
  CHECK_FALSE(isBase64Char('\xC3'));

  SUBCASE("binary strings and byte vectors round-trip through the tree") {
    // The explicit length keeps the leading zero byte; without it the string would stop there and
    // be empty.
    std::string blob("\x00\x01\xFE\xFF zip", 8);
    json_value rec;
    CHECK(rec["s"].SerializeBinaryString(0, blob));
    std::vector<uint8_t> bytes = {0, 255, 16};
    CHECK(rec["v"].SerializeBytes(0, bytes));
    // The bytes 00 FF 10 split into 0, 15, 60 and 16, which are A, P, 8 and Q.
    CHECK(compact(rec) == "{\"s\":\"AAH+/yB6aXA=\",\"v\":\"AP8Q\"}");

    json_value back = parsed(compact(rec).c_str());
    std::string blob2;
    // Five old elements show that reading replaces the vector's contents and does not append to
    // them.
    std::vector<uint8_t> bytes2 = {9, 9, 9, 9, 9};
    CHECK(back["s"].SerializeBinaryString(1, blob2));
    CHECK(back["v"].SerializeBytes(1, bytes2));
    CHECK(blob2 == blob);
    CHECK(bytes2 == bytes);

    std::vector<uint8_t> keep = {1};
    CHECK_FALSE(parsed("5").SerializeBytes(1, keep));
    CHECK(keep == std::vector<uint8_t>{1});
  }
}

TEST_CASE("point and box forms") {
  SUBCASE("pointToJson and its readers") {
    CHECK(compact(pointToJson(Point(1, 2, 3))) == "{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000}");
    CHECK(compact(pointfToJson(Pointf(0.5f, -1, 2))) == "{\"x\":0.500000,\"y\":-1.000000,\"z\":2.000000}");
    CHECK(compact(point2dToJson(Point2d(4, 5))) == "{\"x\":4.000000,\"y\":5.000000}");

    struct Case {
      const char* text;
      bool ok;
      Point expected;
    };
    // Once the value is an object or an array, a failed read gives the origin, not a partial
    // point: "[1,{},3]" ends as 0,0,0. Array items after the third are ignored, and coordinates
    // convert like other numbers.
    const Case cases[] = {
        {"{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000}", true, Point(1, 2, 3)},
        {"[1,2,3]", true, Point(1, 2, 3)},
        {"[1,2,3,4]", true, Point(1, 2, 3)},
        {"{\"x\":\"1.5\",\"y\":true,\"z\":-2}", true, Point(1.5, 1, -2)},
        {"{\"x\":1,\"y\":2}", false, Point(0, 0, 0)},
        {"[1,2]", false, Point(0, 0, 0)},
        {"[1,{},3]", false, Point(0, 0, 0)},
        {"5", false, Point(7, 8, 9)},  // neither form: unchanged
        {"\"[1,2,3]\"", false, Point(7, 8, 9)},
    };
    for (const Case& c : cases) {
      CAPTURE(c.text);
      Point p(7, 8, 9);
      CHECK(pointFromJson(parsed(c.text), p) == c.ok);
      CHECK(p.x == c.expected.x);
      CHECK(p.y == c.expected.y);
      CHECK(p.z == c.expected.z);
      Pointf pf(7, 8, 9);
      CHECK(pointfFromJson(parsed(c.text), pf) == c.ok);
      CHECK(samePointf(pf, Pointf(c.expected)));
    }
  }
  SUBCASE("SerializePoint reads every coordinate it can") {
    json_value v = parsed("{\"x\":1,\"z\":3}");
    Point p(7, 8, 9);
    // In contrast to pointFromJson, a missing coordinate keeps its old value while the others are
    // still read: 7,8,9 becomes 1,8,3, and the result is false.
    CHECK_FALSE(v.SerializePoint(1, p));
    CHECK(p.x == 1);
    CHECK(p.y == 8);
    CHECK(p.z == 3);
    Point2d q(5, 5);
    CHECK_FALSE(v.SerializePoint2d(1, q));
    CHECK(q.x == 1);
    CHECK(q.y == 5);

    json_value w;
    Point2d r(0.25, -4);
    CHECK(w.SerializePoint2d(0, r));
    CHECK(compact(w) == "{\"x\":0.250000,\"y\":-4.000000}");
    Point2d r2;
    CHECK(w.SerializePoint2d(1, r2));
    CHECK(r2.x == 0.25);
    CHECK(r2.y == -4);
  }
  SUBCASE("SerializePointStrict throws at the first unreadable coordinate") {
    json_value v = parsed("{\"x\":1,\"y\":null,\"z\":3}");
    Pointf p(7, 8, 9);
    CHECK_THROWS_AS(v.SerializePointStrict(1, p), json_archive_error);
    // The exception does not roll back: x was already set to 1, and z was never reached.
    CHECK(samePointf(p, Pointf(1, 8, 9)));
  }
  SUBCASE("boxes") {
    // The corners are given out of order; the box sorts each axis, so x runs from -1 to 3 and y
    // from 2 to 5.
    Box3 box(Point(3, 2, 1), Point(-1, 5, 0));
    json_value v;
    CHECK(v.SerializeBox(0, box));
    CHECK(compact(v) == compact(boxToJson(box)));
    CHECK(compact(v) ==
          "{\"max\":{\"x\":3.000000,\"y\":5.000000,\"z\":1.000000},"
          "\"min\":{\"x\":-1.000000,\"y\":2.000000,\"z\":0.000000}}");
    Box3 back;
    CHECK(parsed(compact(v).c_str()).SerializeBox(1, back));
    CHECK(back == box);

    Box3 keep(Point(0, 0, 0), Point(1, 1, 1));
    // With a corner missing, SerializeBox leaves the box alone, whereas boxFromJson below returns
    // false and still changes it.
    CHECK_FALSE(parsed("{\"min\":{\"x\":1,\"y\":2,\"z\":3}}").SerializeBox(1, keep));
    CHECK(keep == Box3(Point(0, 0, 0), Point(1, 1, 1)));

    // An empty box is written with its corners as they are.
    CHECK(compact(boxToJson(Box3())) ==
          "{\"max\":{\"x\":0.000000,\"y\":0.000000,\"z\":0.000000},"
          "\"min\":{\"x\":0.000000,\"y\":0.000000,\"z\":0.000000}}");

    Box3 fromJson;
    // Each corner may have its own form, array or object. The swapped corners are put in order
    // again: min 4,5,6 and max 1,2,3 give the box from 1,2,3 to 4,5,6.
    CHECK(boxFromJson(parsed("{\"min\":[4,5,6],\"max\":{\"x\":1,\"y\":2,\"z\":3}}"), fromJson));
    CHECK(fromJson == Box3(Point(1, 2, 3), Point(4, 5, 6)));
    CHECK_FALSE(boxFromJson(parsed("{\"max\":[1,2,3]}"), fromJson));
    CHECK(fromJson == Box3(Point(0, 0, 0), Point(1, 2, 3)));  // missing corner reads as the origin
    Box3 untouched(Point(9, 9, 9), Point(10, 10, 10));
    CHECK_FALSE(boxFromJson(parsed("[1,2,3]"), untouched));
    CHECK(untouched == Box3(Point(9, 9, 9), Point(10, 10, 10)));
  }
}

TEST_CASE("face forms") {
  const CFace2 face = sampleFace();
  SUBCASE("written and read back in the same order") {
    json_value v;
    CFace2 copy = face;
    CHECK(v.SerializeQuad(0, copy));
    // Three corners followed by the normal, so the normal is item 3.
    CHECK(v.Size() == 4);
    CHECK(compact(v.At(3)) == "{\"x\":0.000000,\"y\":0.000000,\"z\":1.000000}");
    CFace2 back;
    CHECK(parsed(compact(v).c_str()).SerializeQuad(1, back));
    CHECK(samePointf(back.p1, face.p1));
    CHECK(samePointf(back.p2, face.p2));
    CHECK(samePointf(back.p3, face.p3));
    CHECK(samePointf(back.normal, face.normal));
  }
  SUBCASE("three points fail and leave the face; a bad item throws") {
    CFace2 f = face;
    json_value three = parsed("[{\"x\":9,\"y\":9,\"z\":9},{\"x\":9,\"y\":9,\"z\":9},{\"x\":9,\"y\":9,\"z\":9}]");
    // Too few items is an ordinary failure, returned as false before any corner is stored.
    CHECK_FALSE(three.SerializeQuad(1, f));
    CHECK(samePointf(f.p1, face.p1));
    CHECK(samePointf(f.p2, face.p2));
    json_value bad = parsed("[{\"x\":1,\"y\":1,\"z\":1},{\"x\":1,\"z\":1},{\"x\":1,\"y\":1,\"z\":1},{\"x\":0,\"y\":0,\"z\":1}]");
    // The second item lacks y. The first one is readable, yet p1 stays as it was, so an exception
    // does not leave a half-read face.
    CHECK_THROWS_AS(bad.SerializeQuad(1, f), json_archive_error);
    CHECK(samePointf(f.p1, face.p1));
    CHECK_FALSE(parsed("{}").SerializeQuad(1, f));
  }
  SUBCASE("faceToJson scales the corners, not the normal") {
    // With factor 2 the corner 0,2.25,1 becomes 0,4.5,2, while the normal keeps its length of 1.
    json_value v = faceToJson(face, 2.0);
    REQUIRE(v.Size() == 4);
    CHECK(compact(v.At(1)) == "{\"x\":3.000000,\"y\":0.000000,\"z\":0.000000}");
    CHECK(compact(v.At(2)) == "{\"x\":0.000000,\"y\":4.500000,\"z\":2.000000}");
    CHECK(compact(v.At(3)) == "{\"x\":0.000000,\"y\":0.000000,\"z\":1.000000}");
  }
  SUBCASE("copyQuad") {
    CFace2 target;
    // The target comes first, the source second.
    copyQuad(target, face);
    CHECK(samePointf(target.p3, face.p3));
    CHECK(samePointf(target.normal, face.normal));
  }
}
