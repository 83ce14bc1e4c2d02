// "GeomProps": shows the model's extents and triangle count.
#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "dialogs/CdlgGeomProp.h"
#include "tolvane/TolvaneDoc.h"

namespace {

class CCMDGeometryProps : public CCAMCommand {
public:
  CCMDGeometryProps() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    // This shared pointer keeps the geometry alive while the dialog, which gets only a raw
    // pointer, is open. Empty geometry is let through; only null is refused.
    std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
    if (!geometry) return false;
    auto* dialog = new CdlgGeomProp(getMainWindow(), geometry.get(), platform->GetDisplayMM() ? 1 : 0);
    dialog->ShowModal();
    // A wxWidgets dialog made with new is released by Destroy, not delete. ShowModal returns only
    // after the dialog closes, so nothing uses it by then.
    dialog->Destroy();
    return true;
  }
  const char* GetName() override { return "GeomProps"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDGeometryProps theGeometryPropsCommand;

}  // namespace
