#pragma once
// CToolLibrary: the user's list of cutting tools, kept as "tools.json" (an
// array of tool objects) and importable from the legacy binary "tools_v6.txt".
//
// Invariants: every tool in the list was valid when it was added; no two tools
// share an identifier; the list keeps insertion order. Tools are shared: callers that change a tool they
// took out change the library's tool. Paths are UTF-8.

#include <memory>
#include <string>
#include <vector>

#include "camlib/Tool.h"
#include "tv/json.h"

class CToolLibrary {
public:
  CToolLibrary() = default;
  ~CToolLibrary() = default;

  int GetCount() const { return static_cast<int>(tools.size()); }
  bool IsValidIndex(int i) const { return i >= 0 && i < GetCount(); }
  // Empty for an index outside the list.
  std::shared_ptr<CTool> GetTool(int i) const;
  // Index of that very object, -1 when absent.
  int IndexOf(const std::shared_ptr<CTool>& tool) const;
  // Index of the tool with that identifier, -1 when none (or the text is empty).
  int IndexOfUuid(const std::string& uuid) const;
  // Index of the first tool of the same geometry, -1 when none.
  int FindSameGeometry(const std::shared_ptr<CTool>& tool) const;
  // Index of a library tool that holds the tool's number but is another
  // cutter (another geometry), -1 when none: a program naming that number
  // would name two tools.
  int FindNumberClash(const CTool& tool) const;
  // Index of the first tool of the same geometry under any number, -1 when none.
  int FindSameCutter(const CTool& tool) const;
  // The smallest tool number above `number` that no library tool holds.
  int FreeNumberAbove(int number) const;
  // A valid tool joins the library under a number no other cutter holds:
  // the library's tool of the same geometry when there is one (nothing
  // added); else the tool itself when its number is free of other cutters;
  // else the library's tool of the same cutter under another number, or a
  // copy of the tool (an identifier of its own) under the next free number.
  // Returns the library's tool, empty when the tool is not valid.
  std::shared_ptr<CTool> AddUnderOwnNumber(const std::shared_ptr<CTool>& tool);
  // Adds a valid tool. A tool whose identifier the library already holds
  // replaces that entry in its place instead of being appended a second time.
  bool AddIfValid(const std::shared_ptr<CTool>& tool);
  // The library's tool of the same geometry when there is one (nothing added);
  // else the given tool, appended when valid.
  std::shared_ptr<CTool> AddTool(const std::shared_ptr<CTool>& tool);
  bool RemoveAt(int i);
  std::shared_ptr<CTool> FindByUuid(const std::string& uuid) const;
  bool RemoveByUuid(const std::string& uuid);

  json_value ToJSON() const;
  // False (library unchanged) for a value that is not an array; unreadable,
  // invalid and duplicate items (same geometry as an earlier item, or an
  // identifier an earlier item already carries) are skipped.
  bool FromJSON(const json_value& v);

  // Loads "tools.json". False for a missing, empty, unparsable or non-array
  // file, the library then empty; the path is kept for Save either way.
  bool LoadJSON(const std::string& path);
  bool LoadJSON(const std::wstring& path);
  // Writes the library to the path of the last LoadJSON (true and nothing
  // written when there is none). The text goes to a temporary file that is
  // renamed over the old one, so a failed write never leaves a cut file; an
  // existing file that does not parse is first kept aside as "<name>.bad"
  // (or "<name>.bad1", ...). False when the file could not be written.
  bool Save();

  // Imports the legacy binary file. Never fails: a missing or damaged file
  // leaves the library holding one default ball mill.
  bool LoadLegacy(const std::string& path);
  bool LoadLegacy(const std::wstring& path);

  const std::string& GetJsonPath() const { return jsonPath; }
  const std::string& GetLegacyPath() const { return legacyPath; }

  void Release();

private:
  std::vector<std::shared_ptr<CTool>> tools;
  std::string legacyPath;
  std::string jsonPath;
};
