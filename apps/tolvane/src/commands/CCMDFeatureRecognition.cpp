// "feature_recognition": run by name only. Checks that a polygon model is
// loaded and redraws the view; it changes nothing in the document.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "camlib/GuiPlatform.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDFeatureRecognition : public CCAMCommand {
public:
  CCMDFeatureRecognition() { Register(this); }

  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    // A missing document counts as missing geometry and ends the command without a message; only a
    // geometry that exists but is empty is reported to the user.
    auto geometry = doc ? doc->GetGeometry() : nullptr;
    if (!geometry) return false;
    if (geometry->IsEmpty()) {
      // The platform argument is left unnamed and unused, so the message goes through the global
      // one.
      getGuiPlatform()->ShowMessage(_("No file loaded").ToStdWstring(),
                                    _("Warning").ToStdWstring());
      return false;
    }
    // The cast serves only as a type test and its result is dropped. Geometry of another class
    // ends the command silently, before the redraw.
    if (!std::dynamic_pointer_cast<CPolygonModel2>(geometry)) return false;
    refreshMainView();
    return true;
  }
  const char* GetName() override { return "feature_recognition"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDFeatureRecognition theFeatureRecognitionCommand;

}  // namespace
