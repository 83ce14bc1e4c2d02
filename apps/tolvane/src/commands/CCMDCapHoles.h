#pragma once
// "capholes": finds the circular holes of the polygon model, lists them in
// the hole dialog with markers in the 3-D view, and on OK closes every hole
// still enabled with flat caps, kept as one extra object of type 5 so the
// model's own faces stay untouched. "removecaps" deletes those objects again.

#include <type_traits>  // before wx/weakref.h, which needs it
#include <wx/weakref.h>

#include <vector>

#include "CCAMCommand.h"
#include "dialogs/dlgHoles.h"

class CCMDCapHoles : public CCAMCommand {
public:
  CCMDCapHoles();
  static CCMDCapHoles* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "capholes"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }

  // Rebuilds the markers from the open dialog's holes; nothing without one.
  void ShowHoleMarkers();
  void ClearHoleMarkers();

  // The open hole dialog (null outside the hole list step) and the marker
  // objects in the view.
  dlgHoles* GetDialog() const { return dialog.get(); }
  const std::vector<int>& GetMarkerIds() const { return markerIds; }

private:
  double bottomZ = 0;
  double topZ = 0;
  double markerOverhang = 20;
  wxWeakRef<dlgHoles> dialog;
  std::vector<int> markerIds;
};
