// Parses inside a taker: the state of a taking parse belongs to that parse,
// so a taker may decode other text (plainly or taking) while it is called.

#include <doctest/doctest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tv/json.h"

namespace {

const char* const kText = R"({"a": 1, "list": [{"v": 1}, {"v": 2}, {"v": 3}], "z": [4, 5]})";

// Takes the root's "list"; for each item it receives it parses `inner` with
// `innerParse` and keeps the item's "v" and what the inner parse gave.
struct NestingTaker : json_item_taker {
  enum class Inner { none, plain, taking };
  Inner inner = Inner::none;
  std::vector<int> taken;
  std::vector<std::string> innerTexts;
  int innerTaken = 0;

  bool TakesItems(const std::vector<json_path_step>& path, const json_value&) override {
    return path.size() == 1 && !path[0].item && path[0].name == "list";
  }
  void TakeItem(const json_value&, json_value& item) override {
    int32_t v = 0;
    item.Find("v").GetInt(v);
    taken.push_back(v);
    json_value other;
    const std::string text = R"({"list": [7, 8], "deep": {"list": [9]}})";
    if (inner == Inner::plain) {
      REQUIRE(other.Parse(text));
    } else if (inner == Inner::taking) {
      struct Counting : json_item_taker {
        int& count;
        explicit Counting(int& c) : count(c) {}
        bool TakesItems(const std::vector<json_path_step>& path, const json_value&) override {
          return path.size() == 1 && path[0].name == "list";
        }
        void TakeItem(const json_value&, json_value&) override { ++count; }
      } counting(innerTaken);
      REQUIRE(other.ParseTaking(text, counting));
    }
    if (inner != Inner::none) {
      std::string written;
      other.WriteCompact(written);
      innerTexts.push_back(written);
    }
  }
};

}  // namespace

TEST_CASE("a taker that parses JSON while it is called still gets every item") {
  const struct {
    NestingTaker::Inner inner;
    const char* innerText;  // the inner tree as written back
    int innerTaken;         // items the inner taking parse handed over, in all
  } cases[] = {
      {NestingTaker::Inner::none, "", 0},
      {NestingTaker::Inner::plain, R"({"deep":{"list":[9]},"list":[7,8]})", 0},
      {NestingTaker::Inner::taking, R"({"deep":{"list":[9]},"list":[]})", 6},
  };
  for (const auto& c : cases) {
    CAPTURE(static_cast<int>(c.inner));
    NestingTaker taker;
    taker.inner = c.inner;
    json_value root;
    REQUIRE(root.ParseTaking(kText, taker));
    CHECK(taker.taken == std::vector<int>{1, 2, 3});
    // The taken list stays empty in the tree; the rest is all there.
    std::string written;
    root.WriteCompact(written);
    CHECK(written == R"({"a":1,"list":[],"z":[4,5]})");
    if (c.inner != NestingTaker::Inner::none) {
      REQUIRE(taker.innerTexts.size() == 3);
      for (const std::string& t : taker.innerTexts) CHECK(t == c.innerText);
    }
    CHECK(taker.innerTaken == c.innerTaken);
  }
}

TEST_CASE("ParseTakingItems may be called inside its own taker") {
  std::vector<int> outer, inner;
  const std::function<void()> begin = [] {};
  const std::function<void(json_value&)> takeInner = [&](json_value& item) {
    int32_t v = 0;
    item.GetInt(v);
    inner.push_back(v);
  };
  const std::function<void(json_value&)> takeOuter = [&](json_value& item) {
    int32_t v = 0;
    item.Find("v").GetInt(v);
    outer.push_back(v);
    json_value other;
    CHECK(other.ParseTakingItems(R"({"list": [10, 20]})", "list", begin, takeInner));
  };
  json_value root;
  REQUIRE(root.ParseTakingItems(kText, "list", begin, takeOuter));
  CHECK(outer == std::vector<int>{1, 2, 3});
  CHECK(inner == std::vector<int>{10, 20, 10, 20, 10, 20});
  CHECK(root.Find("list").IsArray());
  CHECK(root.Find("list").Size() == 0);
  CHECK(root.Find("z").Size() == 2);
}

namespace {

// Counts the calls that got the context they should have.
struct Seen {
  int right = 0, wrong = 0;
};
Seen* g_expected = nullptr;
int g_value = 0;

void* noted(void* context) {
  ++(context == g_expected ? g_expected->right : g_expected->wrong);
  return &g_value;
}

}  // namespace

TEST_CASE("the decoder hands its context to every value callback") {
  Seen seen;
  g_expected = &seen;
  __JSONObjectDecoder d{};
  d.makeString = [](void* c, const uint16_t*, const uint16_t*) { return noted(c); };
  d.addMember = [](void* c, void*, void*, void*) { noted(c); };
  d.addItem = [](void* c, void*, void*) { noted(c); };
  d.makeTrue = noted;
  d.makeFalse = noted;
  d.makeNull = noted;
  d.makeObject = noted;
  d.makeArray = noted;
  d.makeInt = [](void* c, int32_t) { return noted(c); };
  d.makeLong = [](void* c, int64_t) { return noted(c); };
  d.makeDouble = [](void* c, double) { return noted(c); };
  d.releaseValue = [](void* c, void*) { noted(c); };
  d.allocate = std::malloc;
  d.deallocate = std::free;
  d.reallocate = std::realloc;
  d.context = &seen;
  const std::string text = R"({"s": "x", "t": true, "f": false, "n": null, "i": 1, "l": 9999999999, "d": 1.5, "a": [1]})";
  CHECK(JSON_DecodeObject(&d, text.c_str(), text.size()) == &g_value);
  // The object; 8 names, 8 values and 8 members added; the array's item and its adding.
  CHECK(seen.right == 1 + 8 + 8 + 8 + 2);
  CHECK(seen.wrong == 0);
  // A failure releases what was made, with the context too.
  seen = Seen();
  const std::string bad = R"({"s": [1, )";
  CHECK(JSON_DecodeObject(&d, bad.c_str(), bad.size()) == nullptr);
  CHECK(seen.right > 0);
  CHECK(seen.wrong == 0);
  g_expected = nullptr;
}
