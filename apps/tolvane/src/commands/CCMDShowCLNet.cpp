/*
 * Draws the cutter-location net as scene objects that the command itself keeps alive. Run first
 * drops what the former run left, then builds the cutter, the target geometry and the net in that
 * order, since each is an input of the next. Rows and columns become polylines and the bends
 * become one set of markers. The two member vectors hold the results, so replacing their contents
 * is what changes the view.
 */
#include "commands/CCMDShowCLNet.h"

#include <cmath>
#include <list>

#include "CommandRunGuard.h"
#include "AppFolders.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "camlib/Tunables.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Polyline.h"
#include "tv/progress.h"
#include "view/Scene.h"

namespace {

CCMDShowCLNet theShowCLNetCommand;

}  // namespace

// One green polyline per net line, each kept in `kept`.
void addNetLinesToScene(tv::scene& scene, const std::vector<tv::cl_net::line_t>& lines,
                        std::vector<std::shared_ptr<tv::scene_object>>& kept) {
  for (const tv::cl_net::line_t& line : lines) {
    CPolylinef polyline;
    polyline.Reserve(static_cast<int>(line.size()));
    for (const tv::cl_point& p : line) polyline.Add(p.x, p.y, p.z);
    kept.push_back(scene.AddPolyline(polyline, scene2::color(0, 1, 0, 1)));
  }
}

CCMDShowCLNet::CCMDShowCLNet() { Register(this); }

CCMDShowCLNet* CCMDShowCLNet::Get() { return &theShowCLNetCommand; }

bool CCMDShowCLNet::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  // Cleared before the checks below, so a run that finds no model or stock still empties the view
  // of the old net.
  netLineObjects.clear();
  bendMarkerObjects.clear();
  refreshMainView();

  std::shared_ptr<CGeometry> geometry = doc ? doc->GetGeometry() : nullptr;
  std::shared_ptr<CJob> job = doc ? doc->GetJob() : nullptr;
  std::shared_ptr<CStock> stock = job ? job->GetStock() : nullptr;
  if (!geometry || geometry->IsEmpty() || !stock) return true;

  // The test values are in inches; the document works in millimetres.
  const double unit = doc->GetUnits() == 1 ? 25.4 : 1.0;
  // For a document with unit code 1 this gives 0.0254, and the radius below becomes 3.175, a 6.35
  // mm cutter.
  const double tolerance = 0.001 * unit;
  const double radius = 0.125 * unit;

  tv::cl_net net(0.001);
  const drop_cutter cutter(radius, radius, 0, 1.0 * unit, radius, 0);
  const double step = cutter.StepoverForScallop(tolerance / std::sqrt(2.0));
  auto progress = std::make_shared<tv::progress>();
  // Two shares: child 0 follows the building of the target geometry, child 1 the net.
  progress->Split(2);
  std::shared_ptr<tv::cl_geometry> target = geometry->BuildCLGeometry(
      cutter.GetMaxRadius(), cutter.StepoverForScallop(0.001 / 3.0), tolerance, progress->Child(0));
  if (!target) return true;
  const Box3 box = stock->GetBounds();
  net.Build(target, box, step, tolerance / getClToleranceDivisor(), cutter, box.min.z, tolerance,
            progress->Child(1));

  // Needs the finished net, so it follows Build.
  std::list<tv::cl_point> bends;
  net.FindBends(bends, getClNetBendAngle());

  tv::scene& scene = tv::scene::Instance();
  addNetLinesToScene(scene, net.GetRows(), netLineObjects);
  addNetLinesToScene(scene, net.GetColumns(), netLineObjects);
  std::vector<Pointf> points;
  points.reserve(bends.size());
  for (const tv::cl_point& p : bends) points.emplace_back(p.x, p.y, p.z);
  bendMarkerObjects.push_back(scene.AddPointMarkers(points, 0.003 * unit, scene2::color(1, 0, 0, 1)));
  refreshMainView();
  return true;
}
