/*
 * Keeps the document's drawable objects in the display registry in step with the model and the
 * job, with the registry ids held in one process-wide DisplayState. updateGeometryDisplay compares
 * the geometry's address and change count with the cached ones: on a match it only moves and
 * recolours the model objects, otherwise it removes and rebuilds model and table. updateJobDisplay
 * replaces the job's objects at every call that gets past its checks. documentDisplayStamp only
 * hashes document data and leaves the registry alone.
 */
#include "view/DisplayBuffers.h"

#include <cmath>

#include "camlib/MachineDefinition.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/DisplayMeshes.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/changecount.h"
#include "view/DisplayStamp.h"
#include "view/Markers.h"
#include "view/ObjectRegistry.h"
#include "view/ViewShell.h"

namespace {

// A model object's mesh and edge objects, which follow its pending
// placement and show its arrange state.
struct PlacedObject {
  // Weak, so the display does not keep a removed object alive; showPlacements skips an entry whose
  // object is gone.
  std::weak_ptr<tvPolygonObject> object;
  int meshId = -1;
  // Stays -1 for an object without edge polylines.
  int edgeId = -1;
};

// modelIds holds meshes, edges and supports, while placed repeats the ids of those that follow a
// placement. geometry is only compared as an address and never dereferenced, so it may outlast the
// object it points to.
struct DisplayState {
  std::vector<int> modelIds;
  std::vector<PlacedObject> placed;
  std::vector<int> jobIds;
  std::vector<int> tableIds;
  const CGeometry* geometry = nullptr;
  ChangeCount changeCount;
  bool built = false;
};

// Allocated at the first call and never destroyed, so a call during program exit still finds it.
DisplayState& state() {
  static DisplayState* const s = new DisplayState;
  return *s;
}

const scene2::color kTablePlate(0.29f, 0.29f, 0.29f, 0.35f);
constexpr double kTenthInchInMM = 2.54;

const scene2::color kHighlighted(1.0f, 0.85f, 0.3f);
const scene2::color kSelected(0.25f, 0.55f, 1.0f);
const scene2::color kHighlightedSelected(0.55f, 0.8f, 1.0f);

scene2::color objectColour(const tvPolygonObject& object) {
  if (object.IsSelected()) return object.IsHighlighted() ? kHighlightedSelected : kSelected;
  return object.IsHighlighted() ? kHighlighted : scene2::gold;
}

// Placements and arrange states change without a new change count: they are
// applied to the existing display objects in every frame.
void showPlacements(scene2::object_registry& registry, const std::vector<PlacedObject>& placed) {
  for (const PlacedObject& p : placed) {
    const std::shared_ptr<tvPolygonObject> object = p.object.lock();
    if (!object) continue;
    // The mesh keeps the object's own coordinates and the placement goes into the transform, so
    // moving an object needs no new mesh. The edges get the same matrix to stay on the faces.
    const glm::mat4 matrix = object->GetPlacement().GetMatrix(object->GetBounds());
    registry.SetTransform(p.meshId, matrix);
    registry.SetColor(p.meshId, objectColour(*object));
    if (p.edgeId >= 0) registry.SetTransform(p.edgeId, matrix);
  }
}

void addPolygonModel(scene2::object_registry& registry, CPolygonModel2& model,
                     std::vector<int>& ids, std::vector<PlacedObject>& placed) {
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const std::shared_ptr<tvPolygonObject> object = model.GetObject(i);
    PlacedObject entry;
    entry.object = object;
    // Read in place: a large model's faces are not copied for the display.
    const tvPolygonObject& faces = *object;
    // The lambda holds only a reference to the object, so it must not be called once the object is
    // gone.
    entry.meshId = registry.AddMesh(
        static_cast<size_t>(faces.GetTriangleCount()),
        [&faces](size_t k) -> const CFace2& { return faces.GetTriangle(static_cast<int>(k)); }, objectColour(*object));
    ids.push_back(entry.meshId);
    std::vector<CPolylinef> edges;
    object->AppendEdgePolylines(edges);
    if (!edges.empty()) {
      entry.edgeId = registry.AddPolylines(edges, scene2::dim_grey);
      ids.push_back(entry.edgeId);
    }
    placed.push_back(entry);
  }
  // The rebuild path of updateGeometryDisplay does not call this itself; without it a rebuilt
  // object would stand unplaced until the next frame. Supports, added next, get no PlacedObject
  // and so are never moved by it.
  showPlacements(registry, placed);
  for (int i = 0; i < model.GetSupportCount(); ++i)
    ids.push_back(registry.AddMesh(model.GetSupport(i).GetTriangles(), scene2::red));
}

}  // namespace

void updateGeometryDisplay(const std::shared_ptr<CGeometry>& geometry, CGLEngine*) {
  // Nothing is cached on this return, so the next call tries again; with a null geometry the
  // objects already shown stay until clearGeometryDisplay.
  if (!geometry || !haveGLBufferFunctions()) return;
  DisplayState& s = state();
  // The whole change count (its id too): a new geometry that happens to sit
  // at a freed one's address still rebuilds.
  const ChangeCount count = geometry->GetChangeCount();
  scene2::object_registry& registry = scene2::object_registry::Instance();
  if (s.built && s.geometry == geometry.get() && s.changeCount == count) {
    showPlacements(registry, s.placed);
    return;
  }

  registry.RemoveAll(s.modelIds);
  s.placed.clear();
  registry.RemoveAll(s.tableIds);
  s.geometry = geometry.get();
  s.changeCount = count;
  s.built = true;

  if (auto* model = dynamic_cast<CPolygonModel2*>(geometry.get()))
    addPolygonModel(registry, *model, s.modelIds, s.placed);
  if (auto* relief = dynamic_cast<tvReliefModel*>(geometry.get())) {
    std::vector<CFace2> triangles;
    buildReliefTriangles(*relief, triangles);
    s.modelIds.push_back(registry.AddMesh(triangles, scene2::gold));
  }

  // The machine table: under the model, centred on it, as large as the travel.
  const Box3 box = geometry->GetBoundingBox(false);
  Point c = box.GetCenter();
  c.z = box.min.z;
  const CMachineDefinition machine = viewShell::currentMachine();
  // Half the travel to each side: a machine of 300 by 200 gives u = (150, 100, 0) and a plate of
  // 300 by 200. The machine is read only during a rebuild, so another one shows after
  // clearGeometryDisplay or a new change count.
  const Point u(machine.x / 2, machine.y / 2, 0);
  std::vector<CFace2> plate;
  makeRectangleQuad(c - u, c + u, plate);
  s.tableIds.push_back(registry.AddMesh(plate, kTablePlate));
  std::vector<CPolylinef> outline;
  makeRectangleOutline(c - u, c + u, outline);
  s.tableIds.push_back(registry.AddPolylines(outline, scene2::white));
}

void updateJobDisplay(const std::shared_ptr<CJob>& job, CGLEngine*, bool navigating) {
  if (!job || !haveGLBufferFunctions()) return;
  DisplayState& s = state();
  scene2::object_registry& registry = scene2::object_registry::Instance();
  registry.RemoveAll(s.jobIds);

  for (const std::shared_ptr<cam_setup>& setup : job->GetSetups())
    if (setup) buildProgramZeroMarker(registry, *job, *setup, navigating, s.jobIds);

  const std::shared_ptr<CStock> stock = job->GetStock();
  const Box3 stockBox = stock ? stock->GetBounds() : Box3();
  const double top = stockBox.max.z;

  // Boundaries are drawn from copies: a calculation may be reading the job's
  // own polylines on another thread.
  std::vector<CPolylinef> lines;
  for (const CPolyline& boundary : job->GetBoundaryPolylines()) {
    CPolyline copy = boundary;
    // Loops are lifted to the top of the stock, whatever height they have in the job.
    copy.SetZ(top);
    copy.Close();
    lines.emplace_back(copy);
  }
  s.jobIds.push_back(registry.AddPolylines(lines, scene2::magenta));

  lines.clear();
  for (const CPolyline& exclusion : job->GetExclusionPolylines()) {
    CPolylinef copy(exclusion);
    copy.SetZ(top);
    makeHatchLines(copy, kTenthInchInMM, lines);
  }
  s.jobIds.push_back(registry.AddPolylines(lines, scene2::red));

  lines.clear();
  makeBoxWireframe(stockBox.min, stockBox.max, lines);
  s.jobIds.push_back(registry.AddPolylines(lines, scene2::white));
}

uint64_t documentDisplayStamp(CTolvaneDoc* document) {
  scene2::StampHasher h;
  // A null document gives the hasher's start value; without a job the stamp ends after the
  // geometry, the null job and the program-zero setting.
  if (!document) return h.Value();
  const std::shared_ptr<CGeometry> geometry = document->GetGeometry();
  h.Add(geometry.get());
  if (geometry) {
    const ChangeCount count = geometry->GetChangeCount();
    h.Add(count.GetId()).Add(count.GetCount());
  }
  const std::shared_ptr<CJob> job = document->GetJob();
  h.Add(job.get()).Add(getShowFullProgramZero());
  if (!job) return h.Value();
  // Add hashes raw bytes, so points go in number by number; whole structs could carry padding that
  // differs between equal values.
  const auto addPoint = [&h](const Point& p) { h.Add(p.x).Add(p.y).Add(p.z); };
  for (const std::shared_ptr<cam_setup>& setup : job->GetSetups()) {
    h.Add(setup.get());
    if (!setup) continue;
    const SetupTransform frame = setup->GetFrame();
    addPoint(frame.GetOrigin());
    addPoint(frame.GetXAxis());
    addPoint(frame.GetYAxis());
    addPoint(frame.GetZAxis());
    h.Add(setup->GetMaxDepth());
  }
  const std::shared_ptr<CStock> stock = job->GetStock();
  h.Add(stock.get());
  if (stock) {
    const Box3 box = stock->GetBounds();
    addPoint(box.min);
    addPoint(box.max);
  }
  for (const auto* loops : {&job->GetBoundaryPolylines(), &job->GetExclusionPolylines()}) {
    // The counts keep the loop borders in the hash: the same seven points split 3 and 4 or 4 and 3
    // would otherwise give one stamp.
    h.Add(loops->size());
    for (const CPolyline& loop : *loops) {
      h.Add(loop.Size());
      for (int i = 0; i < loop.Size(); ++i) addPoint(loop[i]);
    }
  }
  return h.Value();
}

Box3 getDisplayBounds(const std::shared_ptr<CJob>&) {
  return scene2::object_registry::Instance().GetBoundingBox();
}

// Reaches the ids held at this moment; objects added by a later rebuild are not touched by an
// earlier call.
void showGeometryDisplay(bool shown) {
  scene2::object_registry& registry = scene2::object_registry::Instance();
  for (int id : state().modelIds) registry.SetVisible(id, shown);
}

const std::vector<int>& getModelDisplayIds() { return state().modelIds; }
const std::vector<int>& getTableDisplayIds() { return state().tableIds; }
const std::vector<int>& getJobDisplayIds() { return state().jobIds; }

void clearGeometryDisplay() {
  DisplayState& s = state();
  scene2::object_registry::Instance().RemoveAll(s.modelIds);
  scene2::object_registry::Instance().RemoveAll(s.tableIds);
  s.placed.clear();
  s.geometry = nullptr;
  // Clearing this makes the next rebuild happen even for the same geometry and change count.
  s.built = false;
}

void clearDocumentDisplay() {
  clearGeometryDisplay();
  scene2::object_registry::Instance().RemoveAll(state().jobIds);
}
