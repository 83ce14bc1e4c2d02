// Preferences: any file loads without an exception (one that does not parse
// is moved aside and the settings stay as they were); every stored setting is
// read through each typed getter, and the document written reads again.

#include <filesystem>
#include <string>

#include "FuzzCommon.h"
#include "Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: destroying saves, and saving belongs to the program.
  static CPreferences& prefs = *new CPreferences;
  const std::string path = fuzz::writeScratch(data, size, ".json");
  prefs.GetDocument() = json_value::MakeObject();
  prefs.Load(path);
  std::error_code ec;
  std::filesystem::remove(path + ".bad", ec);
  if (!std::filesystem::exists(path, ec)) {
    fuzz::check(prefs.GetDocument().IsObject() && prefs.GetDocument().MemberCount() == 0,
                "an unreadable file changed the settings");
  }
  const json_value& section = prefs.GetDocument().Find("GLOBAL_PREFS");
  if (section.IsObject()) {
    for (int i = 0; i < section.MemberCount() && i < 256; ++i) {
      const std::string name = section.GetMemberName(i);
      bool b = false;
      int32_t l = 0;
      int n = 0;
      double d = 0;
      std::string s;
      std::wstring w;
      Dimension dim;
      prefs.GetBool(name, b);
      prefs.GetLong(name, l);
      prefs.GetInt(name, n);
      prefs.GetDouble(name, d);
      prefs.GetString(name, s);
      prefs.GetWString(name, w);
      prefs.GetDimension(name, dim);
    }
  }
  std::string text;
  if (prefs.GetDocument().Write(text, 0)) {
    json_value again;
    fuzz::check(again.Parse(text), "written settings do not decode");
  }
  return 0;
}
