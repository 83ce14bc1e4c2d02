// "Append": a placeholder; it only says when no polygon model is loaded.
#include "CCMDOpen.h"

namespace {

class CCMDAppend : public CCAMCommand {
public:
  CCMDAppend() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    if (!hasPolygonGeometry(doc)) showNoPolygonGeometry();
    return false;
  }
  const char* GetName() override { return "Append"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDAppend theAppendCommand;

}  // namespace
