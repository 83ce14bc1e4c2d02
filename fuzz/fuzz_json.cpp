// JSON: the decoder over any bytes, then the typed getters and both writers on
// whatever it decoded; text a writer produced decodes again.

#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  json_value root;
  std::wstring error;
  if (!root.ParseWithError(text, error)) return 0;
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
