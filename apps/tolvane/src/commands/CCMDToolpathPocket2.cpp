// "toolpath_pocket": the contour command's run with a pocket as the kind of a
// new operation; the contour command's instance is the one that stays running.
#include "commands/CCMDToolpathContour2.h"

class CCMDToolpathPocket2 : public CCAMCommand {
public:
  CCMDToolpathPocket2() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    return getContourCommand().RunPocket(platform, doc, args);
  }
  const char* GetName() override { return "toolpath_pocket"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return false; }
  bool SupportsJobKind2() override { return false; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDToolpathPocket2 thePocketToolpathCommand;
