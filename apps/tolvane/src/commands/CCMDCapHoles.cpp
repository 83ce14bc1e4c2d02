/*
 * Gathers circular holes from the edges of every polygon object, lets the user choose among them
 * in a dialog, and tessellates the profiles of the chosen ones into a separate cap object. The
 * hole list lives in the dialog: detection fills it, the markers are drawn from it and the caps
 * are built from it, so it must be read before the dialog goes. Markers are registry objects whose
 * ids the command keeps, and they are rebuilt as a whole after changes. A second command finds the
 * cap objects again by their type and removes them.
 */
#include "commands/CCMDCapHoles.h"

#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <memory>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "commands/GeometryChange.h"
#include "commands/HoleSearch.h"
#include "camlib/HoleDetection.h"
#include "camlib/Stock.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "dialogs/dlgHoles.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/DisplayMeshes.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/Tessellator.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/progress.h"
#include "tv/utils.h"
#include "view/ObjectRegistry.h"

namespace {

CCMDCapHoles theCapHolesCommand;

// Flat fills of every profile of the enabled holes, facing up.
std::vector<CFace2> capFaces(const std::vector<CHole>& holes) {
  std::vector<CFace2> faces;
  CTessellator& tess = CTessellator::Instance();
  for (const CHole& h : holes) {
    if (!h.enabled) continue;
    for (const CPolylinef& profile : h.profiles) {
      // The tessellator is a shared instance that collects its output in triangles, so it is
      // emptied before each profile; otherwise earlier triangles would be added again.
      tess.triangles.clear();
      tess.SetWindingRule(CTessellator::kWindingOdd);
      tess.BeginPolygon();
      tess.AddContour(profile);
      tess.EndPolygon();
      for (const TessTriangle& t : tess.triangles) {
        CFace2 face(t.p[0], t.p[1], t.p[2], Point(0, 0, 1));
        face.RecalcNormal();
        faces.push_back(face);
      }
    }
  }
  // Leaves no triangles behind for the next user of the shared tessellator.
  tess.triangles.clear();
  return faces;
}

}  // namespace

CCMDCapHoles::CCMDCapHoles() { Register(this); }

CCMDCapHoles* CCMDCapHoles::Get() { return &theCapHolesCommand; }

bool CCMDCapHoles::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  if (!model) return false;
  const bool mm = doc->GetUnits() == 1;
  // Lengths below are written in inches and scaled to the document's unit: the tolerance 0.005
  // becomes 0.127 in millimetres and the probe's reach 0.125 becomes 3.175.
  const double unit = mm ? 25.4 : 1.0;
  markerOverhang = mm ? 20.0 : 1.0;

  // Made on the heap: the main window may destroy it with itself while the
  // list waits.
  wxWeakRef<dlgHoles> holesDialog(new dlgHoles(getMainWindow(), 10191, _("Hole Locations"), wxDefaultPosition,
                                               wxSize(400, 300),
                                               wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP | wxTAB_TRAVERSAL));
  HoleListGuard destroyLater(holesDialog);
  Point modelMin, modelMax;
  model->QueryExtents(modelMin, modelMax);
  holesDialog->diameterTolerance_ = 0.005;
  holesDialog->topZ_ = modelMax.z;
  holesDialog->bottomZ_ = modelMin.z;

  Box3 range(modelMin, modelMax);
  if (auto stock = doc->GetJob()->GetStock()) range.Extend(stock->GetBounds());
  // The marker range covers model and stock together, whereas the dialog was given the extents of
  // the model alone.
  bottomZ = range.GetMin().z;
  topZ = range.GetMax().z;

  const double tolerance = 0.005 * unit;
  // A reference into the dialog, so the holes found and probed here are the very ones it lists.
  std::vector<CHole>& holes = holesDialog->holes_;
  for (const auto& object : model->GetObjects()) collectHolesFromEdges(object, holes, tolerance);
  if (holes.empty()) {
    wxMessageBox(_("No holes were detected"), _("Error"), wxOK | wxCENTRE, nullptr);
    return true;
  }

  {
    // The busy notice lasts as long as this block and is gone before the dialog opens.
    wxBusyInfo busy(_("Analyzing Geometry"));
    HoleProbe probe;
    probe.narrow = 0.95;
    probe.wide = 1.05;
    probe.reach = 0.125 * unit;
    probe.minSize = 0.002 * unit;
    probe.fluteLength = 10 * unit;
    probeHoles(*model, holes, probe, modelMin.z);
  }
  // Must be set before ShowHoleMarkers, which returns at once without a dialog.
  dialog = holesDialog.get();
  ShowHoleMarkers();
  refreshMainView();

  holesDialog->ShowModal();
  bool mainWindowClosed = false;
  // The callback redraws the markers from the dialog's current holes. The answer used below is the
  // one returned here; the result of ShowModal is ignored.
  const int answer = waitForHoleList(holesDialog, [this] {
    ShowHoleMarkers();
    refreshMainView();
  }, mainWindowClosed);
  dialog = nullptr;
  // When the main window has closed, the dialog may have gone with it, so this path leaves without
  // touching holesDialog or the view.
  if (mainWindowClosed) {
    ClearHoleMarkers();
    return true;
  }
  refreshMainView();
  if (answer != wxID_OK) {
    ClearHoleMarkers();
    return true;
  }

  auto caps = makePolygonObject(tvPolygonObject::kHoleCap, capFaces(holesDialog->holes_));
  caps->SetType(tvPolygonObject::kHoleCap);
  // With every hole disabled there are no triangles, and no empty object is added to the model.
  if (caps->GetTriangleCount() > 0) model->AddObject(caps);
  ClearHoleMarkers();
  geometryChanged(*doc);
  return true;
}

void CCMDCapHoles::ShowHoleMarkers() {
  if (!dialog) return;
  // Old markers go first, since the code below only appends ids and would otherwise leave two sets
  // in the view.
  ClearHoleMarkers();
  const HoleMarkerShapes shapes = holeMarkerShapes(*dialog, topZ, bottomZ, markerOverhang, 100);
  auto& registry = scene2::object_registry::Instance();
  if (!shapes.lines.empty()) markerIds.push_back(registry.AddPolylines(shapes.lines, scene2::color(1, 1, 1, 1)));
  // Selected holes are drawn in a nearly opaque red, the others in a fainter grey; an empty shape
  // gets no registry object.
  if (!shapes.selectedMesh.empty())
    markerIds.push_back(registry.AddMesh(shapes.selectedMesh, scene2::color(1.0f, 0.2f, 0.2f, 0.8f)));
  if (!shapes.otherMesh.empty())
    markerIds.push_back(registry.AddMesh(shapes.otherMesh, scene2::color(0.9f, 0.9f, 0.9f, 0.35f)));
}

void CCMDCapHoles::ClearHoleMarkers() { scene2::object_registry::Instance().RemoveAll(markerIds); }

namespace {

// Deletes every object of the cap type, whichever run of the capping command added it, and leaves
// all other objects alone.
class CCMDRemoveCaps : public CCAMCommand {
public:
  CCMDRemoveCaps() { Register(this); }

  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
    if (!model) return false;
    bool removed = false;
    // The index advances only when nothing was removed, because removal moves the next object into
    // place i. With caps at 1 and 2, the second is found at 1 on the next pass.
    for (int i = 0; i < model->GetObjectCount();) {
      if (model->GetObject(i)->GetType() == tvPolygonObject::kHoleCap) {
        model->RemoveObject(i);
        removed = true;
      } else {
        ++i;
      }
    }
    // Removing an object leaves the change count alone; the view and the
    // toolpath caches must still see that the model changed.
    if (removed) model->IncrementChangeCount();
    // Sent even when no cap was found; only the change count depends on a removal.
    geometryChanged(*doc);
    return true;
  }
  const char* GetName() override { return "removecaps"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDRemoveCaps theRemoveCapsCommand;

}  // namespace
