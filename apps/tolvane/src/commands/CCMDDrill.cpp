#include "commands/CCMDDrill.h"

#include <wx/busyinfo.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "Preferences.h"
#include "camlib/OpDrilling.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "commands/HoleSearch.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/dlgSelectDrills.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/dimension.h"
#include "view/Scene.h"

namespace {

CCMDDrill theDrillCommand;

constexpr double kDegrees = M_PI / 180.0;

// Groups the enabled holes by diameter with the fewest groups whose holes all
// lie within 0.005 of their group's diameter, largest first, diameters rounded
// to 2 decimals; the spot-drill group of every enabled hole goes in front.
// Groups left without holes by the clustering are dropped.
CDrillGroupList groupHoles(const std::vector<CHole>& holes) {
  CDrillGroupList groups;
  for (int k = 1; k <= 99; ++k)
    if (clusterHoleDiameters(holes, k, groups, true, 100) < 0.005) break;
  CDrillGroupList kept;
  for (const CDrillGroup& g : groups)
    if (!g.holes.empty()) kept.push_back(g);
  kept.SortDescending();
  kept.RoundDiameters(2);

  CDrillGroup spot;
  spot.spotDrill = true;
  spot.tipAngle = 118;
  spot.spotDepth = 3.0;
  for (const CHole& h : holes)
    if (h.enabled) spot.holes.push_back(h);
  spot.MergeCoincident(0.127);
  kept.insert(kept.begin(), spot);
  return kept;
}

// The remembered drills, for writing: the settings are marked changed.
json_value& rememberedDrills() {
  json_value& drills = getPreferences()->SetDirty().GetDocument()["drills"];
  if (!drills.IsObject()) drills.SetObject();
  return drills;
}

// Gives each group the values remembered under its key. Answers, per group,
// whether its tool number was remembered.
std::vector<bool> restoreDrills(CDrillGroupList& groups) {
  // Reading leaves the settings unchanged (a cancelled table writes nothing).
  const json_value& drills = getPreferences()->GetDocument().Find("drills");
  std::vector<bool> rememberedTool(groups.size(), false);
  for (size_t i = 0; i < groups.size(); ++i) {
    CDrillGroup& g = groups[i];
    const json_value& saved = drills.Find(drillGroupKey(g));
    if (!saved.IsObject()) continue;
    g.tipAngle = 0;
    g.rpm = 5000;
    g.breakThru = 0;
    g.spotDepth = 0;
    g.toolNumber = 1;
    g.plungeRate = 100;
    auto readDouble = [&](const char* key, double& out) {
      const json_value& v = saved.Find(key);
      if (v.IsDouble()) v.GetDouble(out);
    };
    readDouble("tipAngle", g.tipAngle);
    readDouble("breakThru", g.breakThru);
    readDouble("spotDepth", g.spotDepth);
    readDouble("plungeRate", g.plungeRate);
    int32_t n = 0;
    if (saved.Find("rpm").GetInt(n, true)) g.rpm = n;
    if (saved.Find("toolNumber").GetInt(n, true)) {
      g.toolNumber = n;
      rememberedTool[i] = true;
    }
  }
  return rememberedTool;
}

// Groups without a remembered tool number get numbers of their own, in list
// order from 1 (the spot drill first), passing over the numbers remembered
// drills use: one number for two drills would make the controller keep the
// first drill in the spindle.
void numberNewDrills(CDrillGroupList& groups, const std::vector<bool>& rememberedTool) {
  std::set<int32_t> taken;
  for (size_t i = 0; i < groups.size(); ++i)
    if (rememberedTool[i]) taken.insert(groups[i].toolNumber);
  int32_t next = 1;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (rememberedTool[i]) continue;
    while (taken.count(next) != 0) ++next;
    groups[i].toolNumber = next++;
  }
}

void saveDrills(const CDrillGroupList& groups) {
  json_value& drills = rememberedDrills();
  for (const CDrillGroup& g : groups) {
    json_value& saved = drills[drillGroupKey(g)];
    if (!saved.IsObject()) saved.SetObject();
    saved["tipAngle"].SetDouble(g.tipAngle);
    saved["rpm"].SetInt(g.rpm);
    saved["breakThru"].SetDouble(g.breakThru);
    saved["spotDepth"].SetDouble(g.spotDepth);
    saved["toolNumber"].SetInt(g.toolNumber);
    saved["plungeRate"].SetDouble(g.plungeRate);
  }
}

// The drill of a group: a flat drill of the group's diameter, or, with a tip
// angle, a pointed one whose flutes reach up to that diameter. It is kept in
// the unit lengths are shown in, as the drill table shows it, so that the
// operation's name ("0.236 Drill" in inches) reads in that unit too.
std::shared_ptr<CTool> makeDrill(const CDrillGroup& g, bool displayMM) {
  auto tool = makeTool();
  tool->SetMetric(displayMM);
  if (g.tipAngle != 0) {
    tool->SetDiameterMM(0.0254);
    tool->SetTaperAngle(g.tipAngle / 2);
    tool->SetFluteLengthMM(taperHeightAtRadius(0.0254, g.tipAngle / 2, g.diameter / 2));
  } else {
    tool->SetDiameterMM(g.diameter);
    tool->SetFluteLengthMM(1.0);
  }
  tool->SetShaftDiameterMM(g.diameter);
  tool->SetToolNumber(g.toolNumber);
  tool->SetPlungerate(Dimension(1, g.plungeRate));
  tool->SetRpm(g.rpm);
  return tool;
}

}  // namespace

double drillDepth(const CDrillGroup& group, const CHole& h) {
  double depth = h.type == 2 ? h.zmin - group.breakThru : h.zmin;
  if (group.spotDrill) {
    const double t = std::tan((90.0 - group.tipAngle / 2) * kDegrees);
    const double mark = std::min({group.spotDepth, group.diameter / 2 * t, h.diameter / 2 * t});
    depth = std::max(depth, h.zmax - mark);
  }
  return depth;
}

std::string drillGroupKey(const CDrillGroup& group) {
  return Dimension(1, group.diameter).ToString(-1, true) + (group.spotDrill ? "-spot" : "");
}

CCMDDrill::CCMDDrill() { Register(this); }

CCMDDrill* CCMDDrill::Get() { return &theDrillCommand; }

bool CCMDDrill::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) {
  CommandRunGuard guard(this);
  if (!readUuidArgument(args).empty()) {
    platform->ShowMessage(_("Drill edit not supported").ToStdWstring(), std::wstring());
    return false;
  }
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  if (!model) return false;
  auto job = doc->GetJob();
  if (!job || job->GetNumSetups() == 0) {
    platform->ShowError(_("Job has no setups").ToStdWstring());
    return false;
  }
  markerRise = 20;

  // Made on the heap: closing the main window destroys it with the window.
  wxWeakRef<dlgHoles> list(new dlgHoles(getMainWindow(), wxID_ANY, _("Hole Locations"), wxDefaultPosition,
                                        wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP));
  HoleListGuard destroyLater(list);
  list->isMM_ = platform->GetDisplayMM();
  list->diameterTolerance_ = 0.005;

  Point modelMin, modelMax;
  model->QueryExtents(modelMin, modelMax);
  Box3 box(modelMin, modelMax);
  if (auto stock = job->GetStock()) {
    box = stock->GetBounds();
    box.Extend(modelMin);
    box.Extend(modelMax);
  }
  boxMinZ = box.GetMin().z;
  boxMaxZ = box.GetMax().z;
  list->topZ_ = modelMax.z;
  list->bottomZ_ = modelMin.z;

  std::vector<CHole>& holes = list->holes_;
  for (int i = 0; i < model->GetObjectCount(); ++i) collectHolesFromEdges(model->GetObject(i), holes, 0.127);
  if (holes.empty()) {
    platform->ShowError(_("No holes were detected").ToStdWstring());
    return true;
  }
  {
    wxBusyInfo busy(_("Analyzing Geometry"));
    probeHoles(*model, holes, HoleProbe(), modelMin.z);
  }

  holesDialog = list;
  UpdateHoleMarkers();
  refreshMainView();
  list->ShowModal();
  bool mainWindowClosed = false;
  const int answer = waitForHoleList(list, [this] {
    UpdateHoleMarkers();
    refreshMainView();
  }, mainWindowClosed);
  markers.clear();
  holesDialog = nullptr;
  if (mainWindowClosed) return true;
  refreshMainView();
  if (answer != wxID_OK) return true;

  CDrillGroupList groups = groupHoles(holes);
  numberNewDrills(groups, restoreDrills(groups));
  {
    dlgSelectDrills drills(getMainWindow(), 10195, _("Select Drills"), wxDefaultPosition, wxSize(400, 300),
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    drills.isMM_ = platform->GetDisplayMM();
    drills.groups_ = &groups;
    if (drills.ShowModal() != wxID_OK) return true;
  }
  saveDrills(groups);

  for (const CDrillGroup& g : groups) {
    if (g.holes.empty() || !g.enabled) continue;
    auto op = std::make_shared<tvOpDrilling>();
    for (const CHole& h : g.holes)
      if (h.enabled) op->AddLocation(h.centre.x, h.centre.y, drillDepth(g, h), h.diameter, h.zmax);
    if (op->GetLocations().empty()) continue;
    op->SetTool(makeDrill(g, platform->GetDisplayMM()));
    op->SetPlungerate(Dimension(1, g.plungeRate));
    op->SetEnabled(true);
    op->SetSpotDrill(g.spotDrill);
    handOperationToJob(job, op, false);
  }
  return true;
}

void CCMDDrill::UpdateHoleMarkers() {
  markers.clear();
  if (!holesDialog) return;
  const HoleMarkerShapes shapes = holeMarkerShapes(*holesDialog, boxMaxZ, boxMinZ, markerRise, 120);
  tv::scene& scene = tv::scene::Instance();
  if (!shapes.lines.empty()) markers.push_back(scene.AddPolylines(shapes.lines, scene2::color(1, 1, 1, 1)));
  if (!shapes.otherMesh.empty())
    markers.push_back(scene.AddTriangles(shapes.otherMesh, scene2::color(0.49f, 0.49f, 0.49f, 1)));
  if (!shapes.selectedMesh.empty())
    markers.push_back(scene.AddTriangles(shapes.selectedMesh, scene2::color(0.49f, 0.25f, 0.25f, 1)));
}
