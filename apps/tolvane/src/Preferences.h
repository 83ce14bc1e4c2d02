#pragma once
// CPreferences: everything the program remembers between runs, held as one
// JSON document ("config.json" in the user data folder). Named settings live
// in the object "GLOBAL_PREFS"; other code keeps its own members at the top
// level (operation defaults, drills) through SetDirty()/GetDocument().
//
// All reads and writes go to memory; the file is read by Load and written by
// Save. Members the program does not know survive a load and a save. A file
// that does not parse is moved aside (config.json.bad, .bad1, ...) before
// anything can overwrite it; Save writes a temporary file and renames it, so
// a failed save leaves the old file whole.

#include <string>

#include "tv/dimension.h"
#include "tv/json.h"

class CPreferences {
public:
  CPreferences();
  // Saves.
  ~CPreferences();
  CPreferences(const CPreferences&) = delete;
  CPreferences& operator=(const CPreferences&) = delete;

  void Load(const std::string& path);
  // True when written, or when no path was loaded. False (the "Error" box
  // shown, the old file intact) when the file cannot be written.
  bool Save();
  const std::string& GetPath() const { return path; }
  bool IsChanged() const { return changed; }

  // Exact, case-sensitive names inside "GLOBAL_PREFS".
  bool HasKey(const std::string& name) const;
  void RemoveKey(const std::string& name);
  // Marks the store changed and returns it; the caller then edits the document.
  CPreferences& SetDirty();
  json_value& GetDocument() { return document; }
  const json_value& GetDocument() const { return document; }
  // Forgets every "dontask_" answer.
  void ClearDontAskAnswers();

  // Getters: false, with out unchanged, when the key is absent or its value
  // does not convert (callers pass their default in out).
  bool GetBool(const std::string& name, bool& out) const;
  bool GetLong(const std::string& name, int32_t& out) const;
  bool GetInt(const std::string& name, int& out) const;
  bool GetDouble(const std::string& name, double& out) const;
  bool GetString(const std::string& name, std::string& out) const;
  bool GetWString(const std::string& name, std::wstring& out) const;
  // The stored text must carry its unit.
  bool GetDimension(const std::string& name, Dimension& out) const;

  void SetBool(const std::string& name, bool value);
  void SetLong(const std::string& name, int32_t value);
  void SetDouble(const std::string& name, double value);
  void SetString(const std::string& name, const std::string& value);
  void SetWString(const std::string& name, const std::wstring& value);
  void SetDimension(const std::string& name, const Dimension& value);

  // Store only when the key is absent, whatever kind an existing value has.
  void SetDefaultBool(const std::string& name, bool value);
  void SetDefaultLong(const std::string& name, int32_t value);
  void SetDefaultDouble(const std::string& name, double value);
  void SetDefaultWString(const std::string& name, const std::wstring& value);
  void SetDefaultDimension(const std::string& name, const Dimension& value);

private:
  const json_value& Member(const std::string& name) const;
  json_value& Slot(const std::string& name);

  json_value document;
  std::string path;
  bool changed = false;
};

// Option accessors.
bool getDisplayMM();
void setDisplayMM(bool mm);
bool getDisplayThickLines();
void setDisplayThickLines(bool thick);
double getGridSpacing();
double getGridExtent();
bool getShowGeometryEdges();
void setShowGeometryEdges(bool show);
bool isAppendEnabled();
bool isStartupSkipSet();
long getBuildNumber();
int getMajorVersion();
// "Tolvane V9.54"
std::string getVersionText();
std::string getGettingStartedUrl();
std::string getWebSiteUrl();
const char* getDontAskPrefix();
