// "no_file_loaded": shows the welcome screen. It may start while another
// command runs, and the commands it starts ("Open" among them) may run while
// it is open.
#include <spdlog/spdlog.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "camlib/EventWatcher.h"
#include "dialogs/NoFileDialog.h"

namespace {

class CCMDNoFileLoaded : public CCAMCommand, public CEventWatcher {
public:
  CCMDNoFileLoaded() : CCAMCommand(true) { CCAMCommand::Register(this); }
  bool Run(CTolvane*, CTolvaneDoc*, const json_value&) override {
    CommandRunGuard guard(this);
    NoFileDialog dialog(getMainWindow());
    if (!dialog.IsBuilt()) {
      spdlog::error("The welcome screen's layout lacks {}", dialog.Missing());
      return true;
    }
    dialog.ShowModal();
    return true;
  }
  const char* GetName() override { return "no_file_loaded"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDNoFileLoaded theNoFileLoadedCommand;

}  // namespace
