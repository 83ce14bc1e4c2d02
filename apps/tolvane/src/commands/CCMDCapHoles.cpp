#include "commands/CCMDCapHoles.h"

#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <memory>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "commands/GeometryChange.h"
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

// Checks the found holes with two flat probes dropped at each centre: one a
// little narrower, one a little wider than the hole. A real opening lets the
// narrow probe sink below the wide one; anything else (a boss, a hole that is
// already capped) is dropped from the list.
void verifyHoles(CPolygonModel2& model, std::vector<CHole>& holes, double unit, double modelBottomZ) {
  auto target = model.BuildCLGeometry(0.125 * unit, 0.002 * unit, 0.002 * unit, std::make_shared<tv::progress>());
  if (!target) return;
  auto dropAt = [&](const CHole& h, double radius) {
    const drop_cutter probe(radius, radius, 0, 10 * unit, radius, 0);
    tv::cl_point p(Point(h.centre.x, h.centre.y, modelBottomZ - 100000));
    target->DropCutter(p, probe, 0);
    return static_cast<double>(p.z);
  };
  for (size_t i = 0; i < holes.size();) {
    CHole& h = holes[i];
    const double zs = dropAt(h, 0.95 * h.diameter / 2);
    const double zl = dropAt(h, 1.05 * h.diameter / 2);
    if (zs + 1e-8 >= zl) {
      h.enabled = false;
      holes.erase(holes.begin() + static_cast<long>(i));
      continue;
    }
    if (zs <= modelBottomZ) {
      h.type = 2;
      h.zmin = modelBottomZ;
    } else {
      h.type = 1;
      h.zmin = zs;
    }
    h.zmax = zl;
    ++i;
  }
}

// Flat fills of every profile of the enabled holes, facing up.
std::vector<CFace2> capFaces(const std::vector<CHole>& holes) {
  std::vector<CFace2> faces;
  CTessellator& tess = CTessellator::Instance();
  for (const CHole& h : holes) {
    if (!h.enabled) continue;
    for (const CPolylinef& profile : h.profiles) {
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
  tess.triangles.clear();
  return faces;
}

// A main window that has been hidden (the program is closing) ends the wait;
// without any main window (no GUI shell) the dialog alone decides.
bool mainWindowGone() {
  wxWindow* main = getMainWindow();
  return main && !main->IsShown();
}

}  // namespace

CCMDCapHoles::CCMDCapHoles() { Register(this); }

CCMDCapHoles* CCMDCapHoles::Get() { return &theCapHolesCommand; }

bool CCMDCapHoles::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  if (!model) return false;
  const bool mm = doc->GetUnits() == 1;
  const double unit = mm ? 25.4 : 1.0;
  markerOverhang = mm ? 20.0 : 1.0;

  dlgHoles holesDialog(getMainWindow(), 10191, _("Hole Locations"), wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
  Point modelMin, modelMax;
  model->QueryExtents(modelMin, modelMax);
  holesDialog.diameterTolerance_ = 0.005;
  holesDialog.topZ_ = modelMax.z;
  holesDialog.bottomZ_ = modelMin.z;

  Box3 range(modelMin, modelMax);
  if (auto stock = doc->GetJob()->GetStock()) range.Extend(stock->GetBounds());
  bottomZ = range.GetMin().z;
  topZ = range.GetMax().z;

  const double tolerance = 0.005 * unit;
  for (const auto& object : model->GetObjects()) collectHolesFromEdges(object, holesDialog.holes_, tolerance);
  if (holesDialog.holes_.empty()) {
    wxMessageBox(_("No holes were detected"), _("Error"), wxOK | wxCENTRE, nullptr);
    return true;
  }

  {
    wxBusyInfo busy(_("Analyzing Geometry"));
    verifyHoles(*model, holesDialog.holes_, unit, modelMin.z);
  }
  dialog = &holesDialog;
  ShowHoleMarkers();
  refreshMainView();

  holesDialog.ShowModal();
  while (holesDialog.IsShown()) {
    if (mainWindowGone()) {
      holesDialog.Hide();
      break;
    }
    yieldToEvents();
    sleepMilliseconds(30);
    if (holesDialog.changed_) {
      ShowHoleMarkers();
      refreshMainView();
      holesDialog.changed_ = false;
    }
  }
  const int answer = holesDialog.GetReturnCode();
  refreshMainView();
  dialog = nullptr;
  if (answer != wxID_OK) {
    ClearHoleMarkers();
    return true;
  }

  auto caps = makePolygonObject(tvPolygonObject::kHoleCap, capFaces(holesDialog.holes_));
  caps->SetType(tvPolygonObject::kHoleCap);
  if (caps->GetTriangleCount() > 0) model->AddObject(caps);
  ClearHoleMarkers();
  geometryChanged(*doc);
  return true;
}

void CCMDCapHoles::ShowHoleMarkers() {
  if (!dialog) return;
  ClearHoleMarkers();
  const int selected = dialog->GetSelectedRow();
  std::vector<CPolylinef> lines;
  std::vector<CFace2> selectedMesh, otherMesh;
  for (size_t i = 0; i < dialog->holes_.size(); ++i) {
    const CHole& h = dialog->holes_[i];
    const bool isSelected = static_cast<int>(i) == selected;
    if (!h.enabled && !isSelected) continue;
    CPolylinef line;
    line.Add(Pointf(Point(h.centre.x, h.centre.y, topZ)));
    line.Add(Pointf(Point(h.centre.x, h.centre.y, bottomZ)));
    lines.push_back(line);
    makeCylinderMesh(Point(h.centre.x, h.centre.y, h.zmin), Point(h.centre.x, h.centre.y, h.zmax + markerOverhang),
                     0.95 * h.diameter / 2, 100, isSelected ? selectedMesh : otherMesh);
  }
  auto& registry = scene2::object_registry::Instance();
  if (!lines.empty()) markerIds.push_back(registry.AddPolylines(lines, scene2::color(1, 1, 1, 1)));
  if (!selectedMesh.empty()) markerIds.push_back(registry.AddMesh(selectedMesh, scene2::color(1.0f, 0.2f, 0.2f, 0.8f)));
  if (!otherMesh.empty()) markerIds.push_back(registry.AddMesh(otherMesh, scene2::color(0.9f, 0.9f, 0.9f, 0.35f)));
}

void CCMDCapHoles::ClearHoleMarkers() { scene2::object_registry::Instance().RemoveAll(markerIds); }

namespace {

class CCMDRemoveCaps : public CCAMCommand {
public:
  CCMDRemoveCaps() { Register(this); }

  bool Run(CTolvane*, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
    if (!model) return false;
    bool removed = false;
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
