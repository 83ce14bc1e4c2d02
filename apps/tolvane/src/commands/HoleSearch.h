#pragma once
// What the hole commands share: the probe test that keeps only real openings
// among the hole candidates, and the wait while the modeless hole list is
// open.

#include <type_traits>  // before wx/weakref.h, which needs it
#include <wx/weakref.h>

#include <functional>
#include <vector>

#include "camlib/HoleDetection.h"

class CPolygonModel2;
class dlgHoles;

// Two flat probes dropped at each candidate's centre, narrower and wider than
// the hole (radii narrow and wide times the hole radius). A real opening lets
// the narrow one sink below the wide one; other candidates (a boss, a capped
// hole) are removed. A kept hole becomes a through hole (type 2, zmin the
// model's bottom) when the narrow probe reaches the bottom, else a blind one
// (type 1, zmin where the probe stopped); zmax is where the wide probe stopped.
struct HoleProbe {
  double narrow = 0.9;
  double wide = 1.1;
  double reach = 3.175;      // of the drop-cutter model
  double minSize = 0.0508;   // faces smaller than this enter as points
  double fluteLength = 254;  // of both probes
};
void probeHoles(CPolygonModel2& model, std::vector<CHole>& holes, const HoleProbe& probe, double modelBottomZ);

// Shows nothing itself: waits, letting events run every 30 ms, while the hole
// list is shown, and runs onChange whenever the list raised its changed flag
// (the flag is cleared). When the main window that was there at the start is
// hidden, being deleted or gone, the wait ends at once: the list is hidden if
// it still exists, mainWindowClosed is set and wxID_CANCEL returned, and
// neither the list nor the view is touched again. Otherwise the list's return
// code.
int waitForHoleList(const wxWeakRef<dlgHoles>& dialog, const std::function<void()>& onChange,
                    bool& mainWindowClosed);

// The marker shapes of the holes the list shows enabled or selected: a line
// from topZ down to bottomZ through each centre, and a cylinder of 0.95 times
// the hole's radius from its bottom to `rise` above its rim (the selected
// row's in selectedMesh, the others in otherMesh).
struct HoleMarkerShapes {
  std::vector<CPolylinef> lines;
  std::vector<CFace2> selectedMesh;
  std::vector<CFace2> otherMesh;
};
HoleMarkerShapes holeMarkerShapes(const dlgHoles& list, double topZ, double bottomZ, double rise, int segments);

// Destroys the hole list when the command's run ends, unless the main window
// already took it down with itself.
class HoleListGuard {
public:
  explicit HoleListGuard(wxWeakRef<dlgHoles>& dialog) : dialog(dialog) {}
  ~HoleListGuard();
  HoleListGuard(const HoleListGuard&) = delete;
  HoleListGuard& operator=(const HoleListGuard&) = delete;

private:
  wxWeakRef<dlgHoles>& dialog;
};
