// The preferences document in memory: loading, the typed getters and setters.
// Nothing here opens a window, so the reading can be tested and fuzzed alone.

#include <filesystem>
#include <new>

#include <spdlog/spdlog.h>

#include "Preferences.h"
#include "tv/utils.h"

namespace {

const char* const kSection = "GLOBAL_PREFS";

void logMissing(const std::string& name) {
  spdlog::info("Preference {} can't be read (Doesn't exist)", name);
}

// Moves an unreadable file to the first free "<path>.bad", "<path>.bad1", ...
// Returns the new name, empty when it could not be moved.
std::string moveAside(const std::string& path) {
  namespace fs = std::filesystem;
  // The error code overloads keep file system errors from throwing out of Load.
  std::error_code ec;
  for (int n = 0; n < 1000; ++n) {
    // Tries ".bad", ".bad1" and so on up to ".bad999". If all are taken, the file stays where it
    // is and the result is empty.
    const std::string aside = path + ".bad" + (n == 0 ? std::string() : std::to_string(n));
    if (fs::exists(aside, ec)) continue;
    // A failed rename ends the search; later names are not tried.
    fs::rename(path, aside, ec);
    return ec ? std::string() : aside;
  }
  return std::string();
}

}  // namespace

CPreferences::CPreferences() = default;

void CPreferences::Load(const std::string& file) {
  // Set before anything is read, so that a later Save has its target even when the file is missing
  // or broken, as on a first run.
  path = file;
  if (path.empty()) {
    changed = false;
    return;
  }
  std::string text;
  // A missing or empty file leaves the document as it was.
  if (!readFileToString(path, text) || text.empty()) return;
  // Parsed into a separate value, so a broken file cannot leave the document half replaced.
  json_value parsed;
  std::wstring error;
  bool read = false;
  try {
    read = parsed.ParseWithError(text, error);
  } catch (const std::bad_alloc&) {
    // Too large for the memory: unreadable like any other broken file.
  }
  if (!read) {
    // Kept aside, so the next save cannot destroy the user's settings.
    const std::string aside = moveAside(path);
    spdlog::info("ERROR: the preferences JSON document is not well-formed");
    if (!aside.empty()) spdlog::info("The unreadable preferences were kept as {}", aside);
    return;
  }
  // Replaces the document as a whole and merges nothing: values set before Load are lost, so
  // defaults belong after it.
  document = std::move(parsed);
  changed = false;
}

// Gives the shared missing value when the section is absent or not an object, so callers get a
// valid reference in every case.
const json_value& CPreferences::Member(const std::string& name) const {
  const json_value& section = document.Find(kSection);
  if (!section.IsObject()) return json_value::Missing();
  return section.Find(name);
}

// Tests for presence only. A key whose value has the wrong kind still counts, and its getter then
// fails without the log line.
bool CPreferences::HasKey(const std::string& name) const {
  const json_value& section = document.Find(kSection);
  return section.IsObject() && section.HasMember(name);
}

// The way in for the setters. A root or section that is not an object is replaced by an empty one,
// and whatever it held is gone. The store is marked as changed even if the value written equals
// the old one.
json_value& CPreferences::Slot(const std::string& name) {
  if (!document.IsObject()) document.SetObject();
  json_value& section = document[kSection];
  if (!section.IsObject()) section.SetObject();
  changed = true;
  return section[name];
}

void CPreferences::RemoveKey(const std::string& name) {
  // HasKey has already shown that the section is an object, so the lookup here cannot add a
  // section just to remove something from it.
  if (HasKey(name)) document[kSection].RemoveMember(name);
  changed = true;
}

CPreferences& CPreferences::SetDirty() {
  changed = true;
  return *this;
}

// Works in two passes, because removing members while walking them by index would shift the ones
// that follow. With no matching name the store is not marked as changed.
void CPreferences::ClearDontAskAnswers() {
  const std::string prefix = getDontAskPrefix();
  std::vector<std::string> names;
  const json_value& section = document.Find(kSection);
  if (!section.IsObject()) return;
  for (int i = 0; i < section.MemberCount(); ++i) {
    std::string name = section.GetMemberName(i);
    // Compares the first eight characters: "dontask_units" matches, while the shorter "dontask"
    // does not.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  for (const auto& name : names) RemoveKey(name);
}

// Getters: absent keys log; values convert where the JSON tree allows.
bool CPreferences::GetBool(const std::string& name, bool& out) const {
  // The comma operator logs first and then returns false.
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetBool(out, true);
}

bool CPreferences::GetLong(const std::string& name, int32_t& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetLong(out, true);
}

bool CPreferences::GetInt(const std::string& name, int& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  // Converted through a local, so out changes only once the conversion has succeeded.
  int32_t v = out;
  if (!Member(name).GetInt(v, true)) return false;
  out = v;
  return true;
}

bool CPreferences::GetDouble(const std::string& name, double& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetDouble(out, true);
}

bool CPreferences::GetString(const std::string& name, std::string& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetString(out);
}

bool CPreferences::GetWString(const std::string& name, std::wstring& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetWString(out);
}

bool CPreferences::GetDimension(const std::string& name, Dimension& out) const {
  if (!HasKey(name)) return logMissing(name), false;
  return Member(name).GetDimension(out);
}

// Setters: log a key that is new (the same line as a failed read), then store.
void CPreferences::SetBool(const std::string& name, bool value) {
  // Has to come before Slot, which adds the key and would make it look present.
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetBool(value);
}

void CPreferences::SetLong(const std::string& name, int32_t value) {
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetLong(value);
}

void CPreferences::SetDouble(const std::string& name, double value) {
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetDouble(value);
}

void CPreferences::SetString(const std::string& name, const std::string& value) {
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetString(value);
}

void CPreferences::SetWString(const std::string& name, const std::wstring& value) {
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetWString(value);
}

void CPreferences::SetDimension(const std::string& name, const Dimension& value) {
  if (!HasKey(name)) logMissing(name);
  Slot(name).SetDimension(value);
}

// Unlike the plain setters, the SetDefault functions do not log a new key. When the key exists
// Slot is never reached, so setting the defaults again at each start does not mark the store as
// changed.
void CPreferences::SetDefaultBool(const std::string& name, bool value) {
  if (!HasKey(name)) Slot(name).SetBool(value);
}

void CPreferences::SetDefaultLong(const std::string& name, int32_t value) {
  if (!HasKey(name)) Slot(name).SetLong(value);
}

void CPreferences::SetDefaultDouble(const std::string& name, double value) {
  if (!HasKey(name)) Slot(name).SetDouble(value);
}

void CPreferences::SetDefaultWString(const std::string& name, const std::wstring& value) {
  if (!HasKey(name)) Slot(name).SetWString(value);
}

void CPreferences::SetDefaultDimension(const std::string& name, const Dimension& value) {
  if (!HasKey(name)) Slot(name).SetDimension(value);
}

// Part of the stored key names: with another prefix, ClearDontAskAnswers would no longer find
// answers saved under this one.
const char* getDontAskPrefix() { return "dontask_"; }
