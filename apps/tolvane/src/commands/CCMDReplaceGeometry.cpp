// "ReplaceGeometry": loads another model in place of the current one; the
// job keeps its operations and boundaries.
#include <wx/intl.h>

#include "CCMDOpen.h"
#include "CommandRunGuard.h"
#include "LoadSteps.h"

namespace {

// Checks that the document holds polygon geometry, builds a file filter, and passes the chosen
// path to the opener shared with the open command. It does no loading itself, so the result of the
// load does not affect what Run returns.
class CCMDReplaceGeometry : public CCAMCommand {
public:
  CCMDReplaceGeometry() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    if (!hasPolygonGeometry(doc)) {
      showNoPolygonGeometry();
      return false;
    }
    wxString w = _("All Tolvane Files");
    // wxWidgets reads the filter as label and pattern pairs split by "|", so each label needs its
    // pattern list right after it.
    w += "|" + bothCasePatterns("*.stl;*.step;*.stp;*.dxf;*.svg");
    w += "|STEP Files |" + bothCasePatterns("*.step;*.stp");
    w += "|3D Files |" + bothCasePatterns("*.stl");
    w += "|2D Files |" + bothCasePatterns("*.svg;*.dxf");
    const wxString path = selectFileToOpen(w);
    // An empty path skips the load, and the run still counts as success.
    if (!path.empty()) openFileByExtension(path.ToStdWstring(), true);
    return true;
  }
  const char* GetName() override { return "ReplaceGeometry"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDReplaceGeometry theReplaceGeometryCommand;

}  // namespace
