/*
 * Keeps an ordered list of shared tools and loads and saves it. Additions look for an equal cutter
 * first or replace the entry with the same identifier, depending on the method used. LoadJSON
 * remembers its path and Save writes back to that path, moving unparsable content aside
 * beforehand. LoadLegacy reads the older binary form but does not set the path for Save. The
 * searches return an index, or -1 when nothing fits, and rely on the list holding no null
 * pointers.
 */
#include "camlib/ToolLibrary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

#include "tv/binaryfile.h"
#include "tv/str.h"
#include "tv/utils.h"

std::shared_ptr<CTool> CToolLibrary::GetTool(int i) const {
  return IsValidIndex(i) ? tools[static_cast<size_t>(i)] : std::shared_ptr<CTool>();
}

// Compares pointers, so an equal tool held in another object is not found.
int CToolLibrary::IndexOf(const std::shared_ptr<CTool>& tool) const {
  for (size_t i = 0; i < tools.size(); ++i)
    if (tools[i] == tool) return static_cast<int>(i);
  return -1;
}

int CToolLibrary::IndexOfUuid(const std::string& uuid) const {
  // An empty identifier matches nothing, so tools without one never replace each other in
  // AddIfValid.
  if (uuid.empty()) return -1;
  for (size_t i = 0; i < tools.size(); ++i)
    if (tools[i]->GetUuid() == uuid) return static_cast<int>(i);
  return -1;
}

int CToolLibrary::FindSameGeometry(const std::shared_ptr<CTool>& tool) const {
  if (!tool) return -1;
  for (size_t i = 0; i < tools.size(); ++i)
    if (tools[i]->IsSameGeometry(*tool)) return static_cast<int>(i);
  return -1;
}

// Finds an entry that has this tool's number but a different geometry.
int CToolLibrary::FindNumberClash(const CTool& tool) const {
  for (size_t i = 0; i < tools.size(); ++i)
    if (tools[i]->GetToolNumber() == tool.GetToolNumber() && !tools[i]->IsSameGeometry(tool))
      return static_cast<int>(i);
  return -1;
}

int CToolLibrary::FindSameCutter(const CTool& tool) const {
  CTool renumbered(tool);
  for (size_t i = 0; i < tools.size(); ++i) {
    // Taking over each entry's number in turn neutralises the number test in IsSameGeometry,
    // leaving only the cutter itself to compare.
    renumbered.SetToolNumber(tools[i]->GetToolNumber());
    if (tools[i]->IsSameGeometry(renumbered)) return static_cast<int>(i);
  }
  return -1;
}

int CToolLibrary::FreeNumberAbove(int number) const {
  // The search starts at 1 at the lowest, even for a negative number. With 101 and 102 held,
  // asking above 101 gives 103.
  int n = std::max(number, 0) + 1;
  for (;;) {
    const bool held = std::any_of(tools.begin(), tools.end(),
                                  [n](const std::shared_ptr<CTool>& t) { return t->GetToolNumber() == n; });
    if (!held) return n;
    ++n;
  }
}

// Returns the entry to use, which may not be the tool passed in. If 101 is held by another cutter,
// the tool joins as a copy under the next free number, say 102, and adding it again returns that
// copy. The caller's tool keeps its number.
std::shared_ptr<CTool> CToolLibrary::AddUnderOwnNumber(const std::shared_ptr<CTool>& tool) {
  if (!tool || !tool->IsValid()) return {};
  const int same = FindSameGeometry(tool);
  if (same >= 0) return tools[static_cast<size_t>(same)];
  if (FindNumberClash(*tool) < 0) return AddIfValid(tool) ? tool : std::shared_ptr<CTool>();
  // The cutter may have joined under a free number before.
  const int renumbered = FindSameCutter(*tool);
  if (renumbered >= 0) return tools[static_cast<size_t>(renumbered)];
  // Everything but the identifier: the copy is a tool of its own.
  auto copy = std::make_shared<CTool>();
  json_value fields = tool->ToJSON();
  // With the original identifier in the copy, AddIfValid could overwrite an entry that already
  // carries it.
  fields["uuid"].SetString(copy->GetUuid());
  if (!copy->FromJSON(fields)) return {};
  copy->SetToolNumber(FreeNumberAbove(tool->GetToolNumber()));
  return AddIfValid(copy) ? copy : std::shared_ptr<CTool>();
}

bool CToolLibrary::AddIfValid(const std::shared_ptr<CTool>& tool) {
  if (!tool || !tool->IsValid()) return false;
  // A tool with a known identifier takes the old entry's place, so its index and the order of the
  // list are kept.
  const int same = IndexOfUuid(tool->GetUuid());
  if (same >= 0)
    tools[static_cast<size_t>(same)] = tool;
  else
    tools.push_back(tool);
  return true;
}

std::shared_ptr<CTool> CToolLibrary::AddTool(const std::shared_ptr<CTool>& tool) {
  const int found = FindSameGeometry(tool);
  if (found >= 0) return tools[static_cast<size_t>(found)];
  AddIfValid(tool);
  return tool;
}

bool CToolLibrary::RemoveAt(int i) {
  if (!IsValidIndex(i)) return false;
  // Tools after this one move down by one, so indices held by callers become stale.
  tools.erase(tools.begin() + i);
  return true;
}

std::shared_ptr<CTool> CToolLibrary::FindByUuid(const std::string& uuid) const {
  for (const auto& t : tools)
    if (t->GetUuid() == uuid) return t;
  return {};
}

bool CToolLibrary::RemoveByUuid(const std::string& uuid) {
  const size_t before = tools.size();
  tools.erase(std::remove_if(tools.begin(), tools.end(),
                             [&](const std::shared_ptr<CTool>& t) { return t->GetUuid() == uuid; }),
              tools.end());
  return tools.size() != before;
}

json_value CToolLibrary::ToJSON() const {
  json_value v;
  v.SetArray();
  for (const auto& t : tools) v.Append(t->ToJSON());
  return v;
}

bool CToolLibrary::FromJSON(const json_value& v) {
  if (!v.IsArray()) return false;
  // Cleared only after the array check, so a value of another kind leaves the library as it was.
  // Items that cannot be read are skipped without failing the load.
  tools.clear();
  for (int i = 0; i < v.Size(); ++i) {
    auto tool = makeTool();
    if (!tool->FromJSON(v.At(i))) continue;
    // A second item with an identifier already read is a stale copy of that
    // tool; the first one stays.
    if (IndexOfUuid(tool->GetUuid()) >= 0) continue;
    // AddTool also drops an item whose geometry and number are already present, so the library can
    // end up shorter than the array.
    AddTool(tool);
  }
  return true;
}

// The file's lines joined without their line breaks; empty when unreadable.
static std::string readJoinedLines(const std::string& path) {
  std::string text;
  if (path.empty() || !readFileToString(path, text)) return {};
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  return text;
}

bool CToolLibrary::LoadJSON(const std::string& path) {
  // Remembered even if loading fails, so a later Save still has its target.
  jsonPath = path;
  tools.clear();
  try {
    const std::string text = readJoinedLines(path);
    if (text.empty()) return false;
    json_value v;
    std::wstring error;
    if (!v.ParseWithError(text, error)) {
      std::cout << "ERROR: the JSON document is not well-formed:\n" << toUtf8(error) << "\n";
      return false;
    }
    if (!FromJSON(v)) return false;
  } catch (const std::bad_alloc&) {
    // A file whose values take more memory than there is is no library; it
    // is kept aside before the next save like any other unreadable one.
    tools.clear();
    std::cout << "ERROR: the tool library is too large for the memory available\n";
    return false;
  }
  jsonPath = path;
  return true;
}

bool CToolLibrary::LoadJSON(const std::wstring& path) { return LoadJSON(toUtf8(path)); }

// A file at path that holds text but no JSON is renamed to the first free
// "<path>.bad", "<path>.bad1", ... so that a save never destroys it. False
// when such a file could not be moved.
static bool keepAsideUnparsable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (!fs::exists(target, ec)) return true;
  try {
    std::string text;
    // Line breaks are removed just as in LoadJSON, so both judge the same text. Empty or parsable
    // content may be overwritten and stays where it is.
    if (readFileToString(path, text)) {
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
                 text.end());
      json_value v;
      if (text.empty() || v.Parse(text)) return true;
    }
  } catch (const std::bad_alloc&) {
    // Too large to read back: kept aside as unreadable.
  }
  for (int n = 0; n < 1000; ++n) {
    const fs::path aside(path + ".bad" + (n == 0 ? std::string() : std::to_string(n)));
    if (fs::exists(aside, ec)) continue;
    fs::rename(target, aside, ec);
    return !ec;
  }
  return false;
}

// Without a path there is nothing to write, which counts as success. The text goes to a temporary
// file that is then renamed over the target, so an interrupted write does not leave a half-written
// library there.
bool CToolLibrary::Save() {
  if (jsonPath.empty()) return true;
  std::string text;
  ToJSON().WriteCompact(text);
  if (!keepAsideUnparsable(jsonPath)) return false;

  const std::string temp = jsonPath + ".tmp";
  FILE* f = openFile(temp, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // A full disk may show up only when buffers are flushed or the file is closed, so both results
  // count. The use of &= makes sure the file is closed after an earlier failure.
  ok &= std::fflush(f) == 0;
  ok &= std::fclose(f) == 0;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, jsonPath, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

// Reads a count, that many tool records and a checksum. Records carry no identifier, so each tool
// gets a new one on every load.
bool CToolLibrary::LoadLegacy(const std::string& path) {
  legacyPath = path;
  tools.clear();
  tv::binary_file file;
  bool ok = false;
  if (file.Open(path, false)) {
    int32_t count = 0;
    if (file.ReadInt(count)) {
      ok = true;
      for (int32_t i = 0; i < count; ++i) {
        CTool tool;
        if (!tool.ReadBinary(file)) {
          ok = false;
          break;
        }
        // An invalid tool is left out, but its record has been consumed, so the next one still
        // starts at the right place.
        if (tool.IsValid()) tools.push_back(std::make_shared<CTool>(tool));
      }
      // CheckCrc stands first so that it runs even when a record was short.
      ok = file.CheckCrc() && ok;
    }
    file.Close();
  }
  if (ok && !tools.empty()) return true;

  // Anything missing, short or damaged: start over with one ball mill.
  tools.clear();
  auto tool = makeTool();
  tool->SetDiameter(0.125);
  tool->SetCornerRadius(0.0625);
  tool->SetFluteLength(1.0);
  tool->SetFeedrate(Dimension(0, 5.0));
  tool->SetPlungerate(Dimension(0, 5.0));
  tool->SetRpm(5000);
  tool->SetStepover(Dimension(0, 0.01));
  AddIfValid(tool);
  return true;
}

bool CToolLibrary::LoadLegacy(const std::wstring& path) { return LoadLegacy(toUtf8(path)); }

void CToolLibrary::Release() {
  // Swapping with an empty vector also frees its storage, which clear need not do. Tools still
  // shared elsewhere live on, and with the path gone Save does nothing.
  std::vector<std::shared_ptr<CTool>>().swap(tools);
  legacyPath.clear();
  jsonPath.clear();
}
