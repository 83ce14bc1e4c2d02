#pragma once
// "Open": asks for a file (or takes "filename") and queues the command that
// loads that kind of file. Its OpenFile is also how the main window's recent
// files and dropped files are opened.

#include <string>

#include "CCAMCommand.h"

class CCMDOpen : public CCAMCommand {
public:
  CCMDOpen();
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "Open"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }

  // Queues the loader of an existing file; false for a missing file, a name
  // without an extension (after saying so) or an unknown extension. A changed
  // job is asked about first; when the user keeps it nothing is queued (true).
  bool OpenFile(const std::wstring& path);
  static CCMDOpen* Get();
};

// The loading command for a file extension (any case, without the dot);
// empty for an extension no command loads.
std::string openCommandForExtension(const std::wstring& extension);
// OpenFile's dispatch without marking "Open" running; with replace the loader
// is told to keep the job's operations.
bool openFileByExtension(const std::wstring& path, bool replace);
// The open dialog's wildcard for every kind "Open" loads.
wxString openFileWildcard();
// The message when a command needs a polygon model and there is none.
void showNoPolygonGeometry();
// The document holds a polygon model with at least one object.
bool hasPolygonGeometry(CTolvaneDoc* doc);
