// "ListTools": opens the tool picker on the document's tool library so tools
// can be added, copied, edited and deleted. The picker changes the library
// itself; the tool it hands back is not used.
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "camlib/Tool.h"

class CCMDListTools : public CCAMCommand {
public:
  CCMDListTools() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc*, const json_value&) override {
    // Not marked running: nothing to end and no side-panel refresh after it.
    platform->PickTool(std::shared_ptr<CTool>());
    return true;
  }
  const char* GetName() override { return "ListTools"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDListTools theListToolsCommand;
