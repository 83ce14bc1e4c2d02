// "FitToWindow": fits the 3-D view to the model.
#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"

namespace {

class CCMDFitToWindow : public CCAMCommand {
public:
  CCMDFitToWindow() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc*, const json_value&) override {
    CommandRunGuard guard(this);
    // Without a main frame there is nothing to fit, and the command still reports success.
    if (CMainFrame* frame = getMainFrame()) {
      // The view is refreshed before the fit and again after it; without the second refresh
      // nothing here would ask for a redraw of the newly fitted view.
      frame->RefreshView();
      frame->DoFitToWindow();
      frame->RefreshView();
    }
    return true;
  }
  const char* GetName() override { return "FitToWindow"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDFitToWindow theFitToWindowCommand;

}  // namespace
