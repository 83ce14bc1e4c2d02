// "OpenSamples": "Open" with the file dialog starting in the sample files.
#include "AppFolders.h"
#include "CCMDOpen.h"
#include "Preferences.h"
#include "tv/str.h"

namespace {

// Lends the "LastOpenPath" preference to the samples folder for the length of one "Open" run, then
// puts the user's own value back, also after a cancelled dialog.
class CCMDOpenSamples : public CCAMCommand {
public:
  CCMDOpenSamples() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CPreferences* prefs = getPreferences();
    std::wstring remembered;
    prefs->GetWString("LastOpenPath", remembered);
    prefs->SetWString("LastOpenPath", toWide(getSampleFilesDir()));
    // Called directly, not queued: the dialog must have closed before the next line restores the
    // preference. A folder stored during the run is overwritten.
    const bool result = CCMDOpen::Get()->Run(platform, doc, args);
    prefs->SetWString("LastOpenPath", remembered);
    return result;
  }
  const char* GetName() override { return "OpenSamples"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDOpenSamples theOpenSamplesCommand;

}  // namespace
