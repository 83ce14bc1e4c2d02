// Parsing under an address-space limit, in a forked child: a tree that would
// not fit is refused as it grows, memory running out is met the same way, and
// either way everything made is given back before the parse throws.

#include <doctest/doctest.h>

#include <malloc.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "../../camlib/tests/AddressLimit.h"
#include "tv/json.h"

#if TV_ADDRESS_LIMIT_WORKS
namespace {

// The most address space the process has held, in bytes.
size_t addressSpacePeak() { return statusBytes("VmPeak:"); }

// The bytes the allocator has handed out and not had back.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// An object of `count` members, each of them an object of three numbers.
std::string members(size_t count) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":{\"a\":1,\"b\":2,\"c\":3},";
  text.back() = '}';
  return text;
}

// Takes the items of the root's "list" and keeps nothing of them.
struct Dropping : json_item_taker {
  size_t items = 0;
  bool TakesItems(const std::vector<json_path_step>& path, const json_value&) override {
    return path.size() == 1 && path[0].name == "list";
  }
  void TakeItem(const json_value&, json_value&) override { ++items; }
};

constexpr size_t kRoom = size_t(256) << 20;

}  // namespace

TEST_CASE("JSON parsing with little memory: refused without a crash, and nothing kept") {
  // Exit codes of the child: 0 as expected, 1 parsed though it should not
  // have been, 2 refused though it should not have been, 3 no limit, 4 the
  // value changed, 5 memory made by the parse is still held, 6 the tree
  // filled the memory before it was refused, 7 an exception left the parse.
  const struct {
    const char* name;
    std::string text;
    bool taking;
    bool refused;
    bool early;  // refused by the count, well before the memory runs out
  } cases[] = {
      // About 136 bytes a value: a billion bytes of tree from 16 MB of text.
      {"eight million numbers", "[0" + repeatText(",0", 7999999) + "]", false, true, true},
      {"four million objects", "[{}" + repeatText(",{}", 3999999) + "]", false, true, true},
      {"half a million members", members(500000), false, true, true},
      // Text that fits, whose decoding takes more room than there is.
      {"a string of 100 MB", "[\"" + repeatText("x", size_t(100) << 20) + "\"]", false, true, false},
      // Taken items leave the tree as they come: any number of them fit.
      {"eight million taken numbers", "{\"list\":[0" + repeatText(",0", 7999999) + "]}", true, false, false},
      {"a small tree", "{\"a\":[1,2,3],\"b\":\"text\"}", false, false, false},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.name));
    CHECK(exitCodeUnderAddressLimit(kRoom, [&](size_t start) {
            json_value v = json_value::MakeString("before");
            const size_t heldBefore = heapInUse();
            bool parsed = false, threw = false;
            try {
              Dropping taker;
              parsed = c.taking ? v.ParseTaking(c.text, taker) : v.Parse(c.text);
            } catch (const std::bad_alloc&) {
              threw = true;
            }
            std::string text;
            if (threw != c.refused || (!threw && !parsed)) return threw ? 2 : 1;
            if (threw && (!v.GetString(text) || text != "before")) return 4;
            if (c.early && addressSpacePeak() > start + kRoom * 3 / 4) return 6;
            if (heapInUse() > heldBefore + (size_t(1) << 20)) return 5;
            return 0;
          }) == 0);
  }
}
#endif
