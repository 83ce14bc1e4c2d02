#pragma once
// "drill": turns the circular holes of the polygon model into drilling
// operations. The holes a narrow probe enters deeper than a wide one are
// listed in the hole list while the view marks them; the holes the user keeps
// are grouped by diameter, a spot-drill group covering all of them is put in
// front, the user sets a drill per group (remembered per diameter under
// "drills" in the preferences), and every enabled group with holes becomes
// one drilling operation. Editing a drilling operation is refused.

#include <type_traits>  // before wx/weakref.h, which needs it
#include <wx/weakref.h>

#include <memory>
#include <vector>

#include "CCAMCommand.h"
#include "camlib/HoleDetection.h"
#include "dialogs/dlgHoles.h"

namespace tv {
class scene_object;
}

// The depth the drill of `group` goes to at hole h: the hole's bottom, less
// the group's breakthrough for a through hole. A spot drill stops at the mark
// depth below the rim instead when that is higher: the smallest of its
// greatest depth and the depths at which its point reaches half its own and
// half the hole's diameter.
double drillDepth(const CDrillGroup& group, const CHole& h);

// The preferences key of a group's remembered drill: "6.3500 mm", with
// "-spot" for the spot-drill group.
std::string drillGroupKey(const CDrillGroup& group);

class CCMDDrill : public CCAMCommand {
public:
  CCMDDrill();
  static CCMDDrill* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "drill"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return false; }
  bool SupportsJobKind2() override { return false; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
  // The main window may not close through its close box while the hole list is open.
  bool BlocksClose() override { return holesDialog.get() != nullptr; }

  // Rebuilds the markers from the open hole list; none without one.
  void UpdateHoleMarkers();

  dlgHoles* GetHolesDialog() const { return holesDialog.get(); }
  size_t GetMarkerCount() const { return markers.size(); }

private:
  wxWeakRef<dlgHoles> holesDialog;
  double boxMinZ = 0;
  double boxMaxZ = 0;
  int markerRise = 20;
  std::vector<std::shared_ptr<tv::scene_object>> markers;
};
