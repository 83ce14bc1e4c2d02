#pragma once
// "setmaxdepth": the deepest cut of every setup. The command object also
// watches the stock: a new stock resets the maximum depth to its full height.

#include <functional>

#include "CCAMCommand.h"
#include "camlib/EventWatcher.h"
#include "tv/Box.h"

class wxWindow;

class CCMDSetMaxDepth : public CCAMCommand, public CEventWatcher {
public:
  // The depth dialog: (parent, display mm, stock box, current depth mm,
  // chosen depth mm) -> the modal result.
  using DepthDialog =
      std::function<int(wxWindow* parent, bool displayMM, const Box3& stock, double depth, double& chosen)>;

  CCMDSetMaxDepth();
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "setmaxdepth"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  void OnStockChanged(std::shared_ptr<CStock> stock) override;

  // The dialog lives with the other toolpath dialogs, which install it.
  static void SetDepthDialog(DepthDialog dialog);
};
