// JSON: the decoder over any bytes, then the typed getters and both writers on
// whatever it decoded; text a writer produced decodes again. The same bytes go
// through the taking parse too, whose taker takes the items of the arrays the
// input's hash picks and puts each back where the plain parse keeps it: it
// then must decode what the plain parse decodes, into the same tree, unless
// the taker stops it, when it fails and leaves the value as it was.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tv/Box.h"
#include "tv/Primitives.h"
#include "tv/json.h"

namespace {

void visit(json_value& v, int depth) {
  bool b;
  int32_t i;
  double d;
  std::string s;
  std::wstring w;
  v.GetBool(b, true);
  v.GetInt(i, true);
  v.GetLong(i, true);
  v.GetDouble(d, true);
  v.GetString(s);
  v.GetWString(w);
  Point p;
  pointFromJson(v, p);
  Box3 box;
  boxFromJson(v, box);
  if (depth > 64) return;
  if (v.IsArray())
    for (int k = 0; k < v.Size(); ++k) visit(v.At(k), depth + 1);
  if (v.IsObject())
    for (int k = 0; k < v.MemberCount(); ++k) visit(v[v.GetMemberName(k)], depth + 1);
}

// Equal trees; numbers by value, as a point list taken as numbers comes back
// as doubles.
bool same(const json_value& a, const json_value& b) {
  const auto number = [](const json_value& v) { return v.IsInt() || v.IsLong() || v.IsDouble(); };
  if (number(a) || number(b)) {
    double x = 0, y = 0;
    return number(a) && number(b) && a.GetDouble(x, true) && b.GetDouble(y, true) &&
           (x == y || (std::isnan(x) && std::isnan(y)));
  }
  if (a.IsArray() != b.IsArray() || a.IsObject() != b.IsObject() || a.IsString() != b.IsString() ||
      a.IsBool() != b.IsBool() || a.IsNull() != b.IsNull() || a.IsSet() != b.IsSet())
    return false;
  if (a.IsString()) {
    std::wstring x, y;
    return a.GetWString(x) && b.GetWString(y) && x == y;
  }
  if (a.IsBool()) {
    bool x = false, y = false;
    return a.GetBool(x) && b.GetBool(y) && x == y;
  }
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (int k = 0; k < a.Size(); ++k)
      if (!same(a.At(k), b.At(k))) return false;
  }
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (int k = 0; k < a.MemberCount(); ++k) {
      const std::string name = a.GetMemberName(k);
      if (name != b.GetMemberName(k) || !same(a.Find(name), b.Find(name))) return false;
    }
  }
  return true;
}

// Takes the items of the arrays whose path picks a set bit of `choice` (all
// of them when every bit is set), point lists as numbers when asked, and puts
// each item back at the end of its array, which the decoder leaves alone.
// With `stopAfter` at or above 0 it stops the parse once that many items have
// come.
struct RestoringTaker : json_item_taker {
  uint32_t choice = ~0u;
  bool points = false;
  int stopAfter = -1;
  int handed = 0;
  bool stopped = false;
  bool nestedParsed = false;

  bool TakesItems(const std::vector<json_path_step>& path, const json_value& array) override {
    fuzz::check(array.IsArray() && array.Size() == 0, "a taker is offered a container that is no new array");
    uint32_t h = static_cast<uint32_t>(path.size());
    for (const json_path_step& step : path) {
      h = h * 31 + (step.item ? 1u : 2u);
      for (char c : step.name) h = h * 131 + static_cast<uint8_t>(c);
    }
    return (choice >> (h % 32)) & 1;
  }
  bool TakesPoints(const json_value&) override { return points; }
  void TakeItem(const json_value& array, json_value& item) override {
    // A taker may decode other text while it is called.
    std::string text;
    if (!nestedParsed && item.WriteCompact(text)) {
      nestedParsed = true;
      json_value again;
      fuzz::check(again.Parse(text), "an item written inside a taker does not decode");
    }
    const_cast<json_value&>(array).AppendOwned(new json_value(std::move(item)));
    ++handed;
  }
  void TakePoints(const json_value& array, const double* xyz, size_t count) override {
    auto item = std::make_unique<json_value>(json_value::MakeArray());
    for (size_t k = 0; k < count; ++k) {
      json_value point = json_value::MakeObject();
      point["x"].SetDouble(xyz[k * 3]);
      point["y"].SetDouble(xyz[k * 3 + 1]);
      point["z"].SetDouble(xyz[k * 3 + 2]);
      item->Append(point);
    }
    const_cast<json_value&>(array).AppendOwned(item.release());
    ++handed;
  }
  bool Stopped() override {
    stopped = stopAfter >= 0 && handed >= stopAfter;
    return stopped;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  json_value root;
  std::wstring error;
  const bool decoded = root.ParseWithError(text, error);

  uint32_t hash = 2166136261u;
  for (size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 16777619u;
  for (int pass = 0; pass < 2; ++pass) {
    RestoringTaker taker;
    if (pass == 1) {
      taker.choice = hash;
      taker.points = (hash >> 7) & 1;
      taker.stopAfter = (hash >> 3) & 1 ? static_cast<int>((hash >> 11) % 8) : -1;
    } else {
      taker.points = true;
    }
    json_value taken = json_value::MakeInt(7);
    const bool parsed = taken.ParseTaking(text, taker);
    if (taker.stopped) {
      int32_t seven = 0;
      fuzz::check(!parsed, "a stopped taking parse succeeds");
      fuzz::check(taken.IsInt() && taken.GetInt(seven) && seven == 7, "a stopped taking parse changes the value");
      continue;
    }
    fuzz::check(parsed == decoded, "the taking parse and the plain parse disagree on the text");
    if (decoded) fuzz::check(same(root, taken), "the taking parse gives another tree than the plain parse");
  }
  if (!decoded) return 0;
  visit(root, 0);
  for (int compact = 0; compact < 2; ++compact) {
    std::string out;
    const bool written = compact ? root.WriteCompact(out) : root.Write(out, 0);
    if (!written) continue;
    json_value again;
    fuzz::check(again.Parse(out), "written JSON does not decode");
  }
  return 0;
}
