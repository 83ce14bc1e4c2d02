// The JSON text decoder: accepted forms, the exact failure messages, the units
// it hands to makeString, and that a failure leaves no value behind.

#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tv/json.h"

namespace {

// A value made by the recording callbacks; counts the live ones.
struct Node {
  // Each constructor adds one and each destructor takes one away, so a nonzero count once every
  // owner is gone means a value was leaked. It is shared by all the tests here, so a tree still
  // held by one Result shows up in the count.
  static int live;
  char kind;  // s string, t f n literals, o object, a array, i int, l long, d double
  std::u16string units;
  int64_t integer = 0;
  double number = 0.0;
  std::vector<std::unique_ptr<Node>> kids;  // objects: name, value, name, value...
  explicit Node(char k) : kind(k) { ++live; }
  ~Node() { --live; }
};
int Node::live = 0;

// Both counters run on across decodes. A test that reads them has to zero them first.
int allocations = 0;
int reallocations = 0;

// Fills a decoder with callbacks that build a tree of Node. Values travel as raw pointers until
// addMember or addItem puts them into the container's kids, which then owns them, so deleting the
// root frees the whole tree.
__JSONObjectDecoder recorder() {
  __JSONObjectDecoder d{};
  d.makeString = [](void*, const uint16_t* first, const uint16_t* last) -> void* {
    auto* n = new Node('s');
    // The string is the range from first up to but not including last, with no terminator, so a
    // unit of zero inside it is kept.
    n->units.assign(first, last);
    return n;
  };
  d.addMember = [](void*, void* o, void* name, void* value) {
    // Name and value take two neighbouring places, so an object with one member has two kids.
    static_cast<Node*>(o)->kids.emplace_back(static_cast<Node*>(name));
    static_cast<Node*>(o)->kids.emplace_back(static_cast<Node*>(value));
  };
  d.addItem = [](void*, void* a, void* item) { static_cast<Node*>(a)->kids.emplace_back(static_cast<Node*>(item)); };
  d.makeTrue = [](void*) -> void* { return new Node('t'); };
  d.makeFalse = [](void*) -> void* { return new Node('f'); };
  d.makeNull = [](void*) -> void* { return new Node('n'); };
  d.makeObject = [](void*) -> void* { return new Node('o'); };
  d.makeArray = [](void*) -> void* { return new Node('a'); };
  d.makeInt = [](void*, int32_t v) -> void* {
    auto* n = new Node('i');
    n->integer = v;
    return n;
  };
  d.makeLong = [](void*, int64_t v) -> void* {
    auto* n = new Node('l');
    n->integer = v;
    return n;
  };
  d.makeDouble = [](void*, double v) -> void* {
    auto* n = new Node('d');
    n->number = v;
    return n;
  };
  d.releaseValue = [](void*, void* v) { delete static_cast<Node*>(v); };
  d.allocate = [](size_t n) -> void* {
    ++allocations;
    return std::malloc(n);
  };
  d.deallocate = [](void* p) { std::free(p); };
  d.reallocate = [](void* p, size_t n) -> void* {
    ++reallocations;
    return std::realloc(p, n);
  };
  // Both error fields start out dirty. A successful decode has to clear them, or decode() would
  // copy "stale" and the checks for an empty error would fail.
  d.errorText = "stale";
  d.errorPosition = "stale";
  return d;
}

struct Result {
  std::unique_ptr<Node> root;
  std::string error;
  long position = -1;  // offset of errorPosition in the text
};

// Runs one decode with a fresh recorder and takes ownership of the root. The position is turned
// into an offset while the text is still alive, and stays -1 when the decoder reports none.
Result decode(const std::string& text) {
  __JSONObjectDecoder d = recorder();
  Result r;
  r.root.reset(static_cast<Node*>(JSON_DecodeObject(&d, text.c_str(), text.size())));
  if (d.errorText) r.error = d.errorText;
  if (d.errorPosition) r.position = d.errorPosition - text.c_str();
  return r;
}

}  // namespace

TEST_CASE("decoder failures give the exact messages and release every value") {
  struct Case {
    std::string text;
    const char* message;
  };
  // The messages are compared whole, so their wording counts exactly as it stands. The literal
  // "\xC3" "A" is split because a hex escape takes every hex digit that follows and would swallow
  // the A.
  const Case cases[] = {
      {"", "Expected object or value"},
      {" \t\r\n", "Expected object or value"},
      {"[,1]", "Expected object or value"},
      {"x", "Expected object or value"},
      {"[truex]", "Unexpected character in found when decoding array value"},
      {"[1 2]", "Unexpected character in found when decoding array value"},
      {"[1", "Unexpected character in found when decoding array value"},
      {"tru", "Unexpected character found when decoding 'true'"},
      {"fals", "Unexpected character found when decoding 'false'"},
      {"nul1", "Unexpected character found when decoding 'null'"},
      {"\"\xC0\x80\"", "Overlong 2 byte UTF-8 sequence detected when decoding 'string'"},
      {"\"\xE0\x80\x80\"", "Overlong 3 byte UTF-8 sequence detected when encoding string"},
      {"\"\xF0\x80\x80\x80\"", "Overlong 4 byte UTF-8 sequence detected when decoding 'string'"},
      {"\"\xFF\"", "Invalid UTF-8 sequence length when decoding 'string'"},
      {"\"\xC3" "A\"", "Invalid octet in UTF-8 sequence when decoding 'string'"},
      {"[\"abc", "Unmatched ''\"' when when decoding 'string'"},
      {"\"\\", "Unterminated escape sequence when decoding 'string'"},
      {"\"\\q\"", "Unrecognized escape sequence when decoding 'string'"},
      {"\"\\u12", "Unterminated unicode escape sequence when decoding 'string'"},
      {"\"\\u12g4\"", "Unexpected character in unicode escape sequence when decoding 'string'"},
      {"\"\\ud83dx\\u0041\"", "Unpaired high surrogate when decoding 'string'"},
      {"\"\\ud83d\\ud83d\"", "Unpaired high surrogate when decoding 'string'"},
      {"{1:2}", "Key name of object must be 'string' when decoding 'object'"},
      {"{[\"a\"]:2}", "Key name of object must be 'string' when decoding 'object'"},
      {"{{\"a\":\"b\"}:2}", "Key name of object must be 'string' when decoding 'object'"},
      {"{\"a\" 1}", "No ':' found when decoding object value"},
      {"{\"a\":1 \"b\":2}", "Unexpected character in found when decoding object value"},
      {"{\"a\":[1,{\"b\":[tru]}]}", "Unexpected character found when decoding 'true'"},
      {std::string(600, '[') , "Nesting too deep when decoding value"},
      {std::string(300, '[') + std::string(300, '{'), "Nesting too deep when decoding value"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    Result r = decode(c.text);
    CHECK(r.root == nullptr);
    CHECK(r.error == c.message);
    CHECK(r.position >= 0);
    // An offset equal to the size is allowed, since a text that breaks off fails at its end.
    CHECK(r.position <= static_cast<long>(c.text.size()));
    // The root is null here, so any live node is one the decoder made before the failure and did
    // not release, such as the name "a" and the number 1 in the nested "tru" case.
    CHECK(Node::live == 0);
  }
}

TEST_CASE("a callback that throws leaves no value behind") {
  // The n-th value made, or the n-th adding of one, throws; whichever it is,
  // every value made so far is released as the exception passes.
  static int calls = 0, throwAt = 0;
  // The counters are static so that lambdas without captures can reach them. The callbacks
  // replaced below count their calls; the others stay as recorder() set them.
  __JSONObjectDecoder d = recorder();
  d.makeString = [](void*, const uint16_t* first, const uint16_t* last) -> void* {
    // The count goes up before the comparison, so throwAt 1 hits the first call and 0 never
    // matches. Throwing before the new means the callback itself leaves nothing behind.
    if (++calls == throwAt) throw std::runtime_error("no room");
    auto* n = new Node('s');
    n->units.assign(first, last);
    return n;
  };
  d.makeInt = [](void*, int32_t v) -> void* {
    if (++calls == throwAt) throw std::runtime_error("no room");
    auto* n = new Node('i');
    n->integer = v;
    return n;
  };
  d.makeObject = [](void*) -> void* {
    if (++calls == throwAt) throw std::runtime_error("no room");
    return new Node('o');
  };
  d.makeArray = [](void*) -> void* {
    if (++calls == throwAt) throw std::runtime_error("no room");
    return new Node('a');
  };
  // The adders own what they are given, even when they throw.
  d.addMember = [](void*, void* o, void* name, void* value) {
    // Both pointers get an owner before the throw can happen, so unwinding deletes name and value
    // together.
    std::unique_ptr<Node> n(static_cast<Node*>(name)), v(static_cast<Node*>(value));
    if (++calls == throwAt) throw std::runtime_error("no room");
    static_cast<Node*>(o)->kids.push_back(std::move(n));
    static_cast<Node*>(o)->kids.push_back(std::move(v));
  };
  d.addItem = [](void*, void* a, void* item) {
    std::unique_ptr<Node> i(static_cast<Node*>(item));
    if (++calls == throwAt) throw std::runtime_error("no room");
    static_cast<Node*>(a)->kids.push_back(std::move(i));
  };
  const std::string text = R"({"a": [1, [2, {"b": "c"}], 3], "d": {"e": [4, 5]}, "f": "g"})";
  throwAt = 0;
  calls = 0;
  // A run without a throw counts the calls. With one call for each value and each adding, this
  // text gives 3 objects, 3 arrays, 7 strings, 5 integers, 5 members and 7 items, 30 in all.
  std::unique_ptr<Node> whole(static_cast<Node*>(JSON_DecodeObject(&d, text.c_str(), text.size())));
  REQUIRE(whole);
  whole.reset();
  const int total = calls;
  // Guards the loop below: with a small total it would pass after trying hardly any throw points.
  REQUIRE(total > 20);
  for (throwAt = 1; throwAt <= total; ++throwAt) {
    CAPTURE(throwAt);
    calls = 0;
    // The same decoder is used again after every throw, so an aborted decode must not spoil the
    // next one.
    CHECK_THROWS_AS(JSON_DecodeObject(&d, text.c_str(), text.size()), std::runtime_error);
    CHECK(Node::live == 0);
  }
  throwAt = 0;
}

TEST_CASE("decoder error position is one byte before the read position") {
  // The 'x' is at offset 3 and the read position still stands on it, so 2 is reported. In the next
  // text the ';' at offset 2 has been read, the position is 3, and the result is again 2.
  CHECK(decode("[1,x]").position == 2);   // at the 'x', not yet consumed
  CHECK(decode("[1;2]").position == 2);   // the ';' was consumed
  CHECK(decode("").position == 0);        // never before the text
}

TEST_CASE("decoder nesting cap") {
  std::string ok = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
  Result r = decode(ok);
  REQUIRE(r.root);
  CHECK(r.error.empty());
  // One more bracket pair makes the depth JSON_MAX_DEPTH + 1, the first depth that is refused.
  std::string deep = "[" + ok + "]";
  CHECK(decode(deep).error == "Nesting too deep when decoding value");
  // Hostile depth far beyond the stack fails cleanly too.
  CHECK(decode(std::string(1000000, '[')).error == "Nesting too deep when decoding value");
  // r still owns the deep tree, so it has to go before the count can be zero.
  r.root.reset();
  CHECK(Node::live == 0);
}

TEST_CASE("decoder accepts the lenient forms") {
  SUBCASE("containers and trailing commas") {
    Result r = decode("[1,2,]");
    REQUIRE(r.root);
    CHECK(r.root->kind == 'a');
    // The trailing comma ends the list without adding an item.
    CHECK(r.root->kids.size() == 2);
    CHECK(r.error.empty());
    r = decode(" {\"a\":1,} ");
    REQUIRE(r.root);
    CHECK(r.root->kids.size() == 2);
    CHECK(decode("[]").root->kids.empty());
    CHECK(decode("{}").root->kind == 'o');
    // Decoding stops after the first complete value and ignores what follows it, here and in
    // "true5".
    CHECK(decode("{\"a\":1} [2] garbage").root->kind == 'o');
    CHECK(decode("true5").root->kind == 't');
    CHECK(decode("null").root->kind == 'n');
    CHECK(decode("false").root->kind == 'f');
  }
  SUBCASE("numbers") {
    struct Case {
      const char* text;
      char kind;
      int64_t integer;
      double number;
    };
    // Plain integers from -2147483647 to 2147483647 come as 'i', -2147483648 alone as 'l', and
    // anything further out as 'd'. A fraction or exponent mark gives 'd' even for a whole value,
    // as in "1.". In "0.1234567899" the tenth decimal is dropped, not rounded.
    const Case cases[] = {
        {"007", 'i', 7, 0},
        {"-", 'i', 0, 0},
        {"-12", 'i', -12, 0},
        {"2147483647", 'i', 2147483647, 0},
        {"-2147483647", 'i', -2147483647, 0},
        {"-2147483648", 'l', -2147483648LL, 0},
        // Integers beyond 32 bits are doubles: nothing wraps.
        {"2147483648", 'd', 0, 2147483648.0},
        {"9223372036854775807", 'd', 0, 9223372036854775807.0},
        {"9223372036854775808", 'd', 0, 9223372036854775808.0},
        {"-100000000000000000000", 'd', 0, -1e20},
        {"10000000000000000000.000000", 'd', 0, 1e19},   // a retract written before
        {"1.7e35", 'd', 0, 1.7e35},
        {"-1e-07", 'd', 0, -1e-7},
        {"1234567890123456.8", 'd', 0, 1234567890123456.8},
        {"1e400", 'd', 0, HUGE_VAL},
        {"1.", 'd', 0, 1.0},
        {"1e", 'd', 0, 1.0},
        {"1.5e2", 'd', 0, 150.0},
        {"1.5E+2", 'd', 0, 150.0},
        {"25e-1", 'd', 0, 2.5},
        {"-0.5", 'd', 0, -0.5},
        {"0.1234567899", 'd', 0, 0.123456789},
        {"3.25]", 'd', 0, 3.25},
    };
    for (const Case& c : cases) {
      CAPTURE(c.text);
      Result r = decode(c.text);
      REQUIRE(r.root);
      CHECK(r.root->kind == c.kind);
      // Only the field that belongs to the kind is compared; the other column is filler. Doubles
      // must match exactly, with no tolerance.
      if (c.kind == 'd') CHECK(r.root->number == c.number);
      else CHECK(r.root->integer == c.integer);
    }
  }
}

TEST_CASE("decoder strings are handed on as UTF-16 units") {
  struct Case {
    std::string text;
    std::u16string units;
  };
  // The four bytes F0 9F 98 80 are U+1F600. Less 0x10000 that is 0xF600, whose upper bits 0x3D
  // give D83D and lower ten bits 0x200 give DE00, the same pair as the escaped form. A lone byte
  // 0x80 passes through as one unit.
  const Case cases[] = {
      {"\"a\tb\nc\"", u"a\tb\nc"},
      {"\"\\u00e9\"", u"\u00e9"},
      {"\"\xC3\xA9\"", u"\u00e9"},
      {"\"\\ud83d\\ude00\"", std::u16string{0xD83D, 0xDE00}},
      {"\"\xF0\x9F\x98\x80\"", std::u16string{0xD83D, 0xDE00}},
      {"\"\x80\"", std::u16string{0x80}},
      {"\"\xED\xA0\xBD\"", std::u16string{0xD83D}},  // encoded surrogate kept as it is
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", u"\"/\\\b\f\n\r\t"},
      {"\"\\uDC00\\u0000\"", std::u16string{0xDC00, 0x0000}},
      {"\"\\ud83dab\\ude00\"", std::u16string{'a', 'b', 0xD83D, 0xDE00}},  // between escapes: stored first
      {"\"x\\ud83d\"", u"x"},  // a held high surrogate with no partner is dropped
      {"\"\"", u""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    Result r = decode(c.text);
    REQUIRE(r.root);
    CHECK(r.root->kind == 's');
    CHECK(r.root->units == c.units);
  }
}

TEST_CASE("decoder moves long strings to a heap buffer") {
  allocations = reallocations = 0;
  std::string small = "[\"" + std::string(1000, 'q') + "\"]";
  REQUIRE(decode(small).root);
  // A string of 1000 characters must fit the decoder's local buffer without a call to allocate.
  CHECK(allocations == 0);

  std::string big(70000, 'z');
  // A differing character in the middle makes a shifted or lost piece show up when the contents
  // are compared.
  big[1234] = '\t';
  std::string text = "[\"" + big + "\",\"" + big + "y\"]";
  Result r = decode(text);
  REQUIRE(r.root);
  REQUIRE(r.root->kids.size() == 2);
  CHECK(r.root->kids[0]->units == std::u16string(big.begin(), big.end()));
  CHECK(r.root->kids[1]->units.size() == big.size() + 1);
  // Two long strings, the second one longer, cost a single allocate, so the heap buffer must be
  // kept from one string to the next. Growth through reallocate would land in the other counter,
  // which is not checked.
  CHECK(allocations == 1);

  // Through the tree: a text longer than the local buffer reads whole.
  json_value v;
  REQUIRE(v.Parse(text));
  std::string s;
  CHECK(v.At(0).GetString(s));
  CHECK(s == big);
}

TEST_CASE("decoder with the tree callbacks builds json values") {
  json_value v;
  REQUIRE(v.Parse("{\"s\":\"\\u00e9\\ud83d\\ude00\",\"n\":null,\"b\":[true,false],\"i\":-4,\"d\":0.5}"));
  std::string s;
  CHECK(v.Find("s").GetString(s));
  // Units are converted one by one: the pair becomes two three-byte sequences.
  CHECK(s == "\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  CHECK(v.Find("n").IsNull());
  CHECK(v.Find("b").Size() == 2);
  CHECK(v.Find("i").IsInt());
  CHECK(v.Find("d").IsDouble());
  // Written and read again, the text keeps the same units.
  std::string text;
  v.WriteCompact(text);
  json_value back;
  REQUIRE(back.Parse(text));
  std::string s2;
  back.Find("s").GetString(s2);
  // The decoded strings are compared, not the texts, so the writer may choose its own form for
  // these characters as long as they read back the same.
  CHECK(s2 == s);
}
