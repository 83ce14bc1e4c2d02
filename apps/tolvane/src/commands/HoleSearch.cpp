/*
 * Supports hole detection and its list dialog. probeHoles measures candidates by dropping two
 * cutters at each centre and removes those that are no holes. waitForHoleList keeps events flowing
 * while the list is open and reports changes through a callback, and holeMarkerShapes turns the
 * rows into lines and cylinders for display.
 */
#include "commands/HoleSearch.h"

#include <wx/window.h>

#include <memory>

#include "AppFolders.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "dialogs/dlgHoles.h"
#include "tolvane/DisplayMeshes.h"
#include "tolvane/PolygonModel2.h"
#include "tv/progress.h"
#include "tv/utils.h"

void probeHoles(CPolygonModel2& model, std::vector<CHole>& holes, const HoleProbe& probe, double modelBottomZ) {
  auto target = model.BuildCLGeometry(probe.reach, probe.minSize, probe.minSize, std::make_shared<tv::progress>());
  if (!target) return;
  auto dropAt = [&](const CHole& h, double radius) {
    const drop_cutter cutter(radius, radius, 0, probe.fluteLength, radius, 0);
    // The start lies far below the model, so a result at or under modelBottomZ means the cutter
    // met no floor.
    tv::cl_point p(Point(h.centre.x, h.centre.y, modelBottomZ - 100000));
    target->DropCutter(p, cutter, 0);
    return static_cast<double>(p.z);
  };
  for (size_t i = 0; i < holes.size();) {
    CHole& h = holes[i];
    const double inner = dropAt(h, probe.narrow * h.diameter / 2);
    const double outer = dropAt(h, probe.wide * h.diameter / 2);
    // A hole lets the narrow cutter sink deeper than the wide one. With bottom 0, results 2 and 10
    // give type 1 from 2 to 10; a narrow result below 0 gives type 2 from 0. Equal heights remove
    // the entry, and i stays put because the next one moves into its place.
    if (inner + 1e-8 >= outer) {
      holes.erase(holes.begin() + static_cast<long>(i));
      continue;
    }
    if (inner <= modelBottomZ) {
      h.type = 2;
      h.zmin = modelBottomZ;
    } else {
      h.type = 1;
      h.zmin = inner;
    }
    h.zmax = outer;
    ++i;
  }
}

int waitForHoleList(const wxWeakRef<dlgHoles>& dialog, const std::function<void()>& onChange,
                    bool& mainWindowClosed) {
  mainWindowClosed = false;
  // Without a main window at the start (no GUI shell) the list alone decides.
  const wxWeakRef<wxWindow> main(getMainWindow());
  const bool hadMain = main.get() != nullptr;
  auto mainGone = [&] { return hadMain && (!main || main->IsBeingDeleted() || !main->IsShown()); };
  while (dialog && dialog->IsShown()) {
    if (mainGone()) break;
    yieldToEvents();
    // The events just handled may have closed either window, so both are tested again before the
    // dialog is touched.
    if (mainGone() || !dialog) break;
    sleepMilliseconds(30);
    if (dialog->changed_) {
      onChange();
      dialog->changed_ = false;
    }
  }
  if (mainGone()) {
    mainWindowClosed = true;
    if (dialog) dialog->Hide();
    return wxID_CANCEL;
  }
  return dialog ? dialog->GetReturnCode() : wxID_CANCEL;
}

HoleListGuard::~HoleListGuard() {
  if (dialog && !dialog->IsBeingDeleted()) dialog->Destroy();
}

HoleMarkerShapes holeMarkerShapes(const dlgHoles& list, double topZ, double bottomZ, double rise, int segments) {
  HoleMarkerShapes shapes;
  const int selected = list.GetSelectedRow();
  for (size_t i = 0; i < list.holes_.size(); ++i) {
    const CHole& h = list.holes_[i];
    const bool isSelected = static_cast<int>(i) == selected;
    // The selected row is drawn even when disabled.
    if (!h.enabled && !isSelected) continue;
    CPolylinef line;
    line.Add(Pointf(Point(h.centre.x, h.centre.y, topZ)));
    line.Add(Pointf(Point(h.centre.x, h.centre.y, bottomZ)));
    shapes.lines.push_back(line);
    // Slightly slimmer than the hole: diameter 10 gives radius 4.75.
    makeCylinderMesh(Point(h.centre.x, h.centre.y, h.zmin), Point(h.centre.x, h.centre.y, h.zmax + rise),
                     0.95 * h.diameter / 2, segments, isSelected ? shapes.selectedMesh : shapes.otherMesh);
  }
  return shapes;
}
