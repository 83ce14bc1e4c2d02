/*
 * Runs an interactive session on the polygon model, in which input changes only each object's
 * placement until Finish decides its fate. Run takes the model, puts up a reference square and a
 * modeless dialog, and registers the command as the view's callback. From then on OnMouse toggles
 * selection, while OnKey and the dialog's buttons change the placements of whatever is selected.
 * The held model pointer doubles as the active flag, so handlers that arrive after Finish has
 * moved it away do nothing. Every ending goes through Finish, which bakes or resets the placements
 * and takes down dialog, marker and callback.
 */
#include "commands/CCMDArrange.h"

#include <wx/event.h>
#include <wx/intl.h>

#include <cmath>
#include <cwctype>
#include <limits>
#include <utility>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "camlib/Stock.h"
#include "commands/GeometryChange.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include <spdlog/spdlog.h>
#include "view/GLEngine.h"
#include "view/Scene.h"

namespace {

// Constructing this file-scope object is what registers the command; Get hands out the same
// instance, so all session state lives here.
CCMDArrange theArrangeCommand;

constexpr double kTurnStep = 45.0;
constexpr double kFlipTurn = 180.0;
constexpr double kStepMM = 5.0;
// Moves are made in millimetres even when inches are displayed, so only the size of the step
// changes with the display unit.
constexpr double kStepInch = 6.35;  // a quarter inch in millimetres
constexpr double kMarkerEdge = 3.0;

// A red 100 x 100 square at the origin, shown until something is selected.
std::vector<CFace2> referenceSquare() {
  // The two triangles share the diagonal from (100,0) to (0,100). Their corners wind in opposite
  // directions, and each given normal agrees with its own winding: up for the first, down for the
  // second.
  return {CFace2(Point(0, 0, 0), Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, 1)),
          CFace2(Point(100, 100, 0), Point(100, 0, 0), Point(0, 100, 0), Point(0, 0, -1))};
}

}  // namespace

CCMDArrange::CCMDArrange() { Register(this); }

CCMDArrange* CCMDArrange::Get() { return &theArrangeCommand; }

bool CCMDArrange::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  auto polygons = std::dynamic_pointer_cast<CPolygonModel2>(doc->GetGeometry());
  if (!polygons) {
    getPlatform()->ShowError(_("The Arrange command is only valid for Polygon Models").ToStdWstring());
    return true;
  }
  // Setting model makes IsActive true; from here on only Finish ends the session.
  model = std::move(polygons);
  marker = tv::scene::Instance().AddTriangles(referenceSquare(), scene2::color(1, 0, 0, 1));

  CGLEngine* engine = getGLEngine();
  if (engine) engine->ResetViewAngles();
  if (CMainFrame* frame = getMainFrame()) frame->FitToWindow();
  refreshMainView();

  BeginCommand();
  if (engine) engine->SetUICallback(this);

  geometryBox = model->GetBoundingBox(true);
  // Cleared first because the command object outlives a run: without a job or stock, the box of an
  // earlier run would otherwise remain. The bounds are read once here, so AlignZ works with the
  // stock as it was at the start.
  stockBox = Box3();
  if (auto job = doc->GetJob())
    if (auto stock = job->GetStock()) stockBox = stock->GetBounds();

  auto* window = new dlgArrange(getMainWindow(), 10000, _("Arrange Objects"), wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  dialog = window;
  window->SetTarget(this);
  // The argument is the number of selected objects; OnMouse passes a new count as the mouse moves
  // over the view.
  window->EnableActions(0);
  window->Show();
  return true;
}

void CCMDArrange::Reset() {
  if (IsActive()) Finish(false);
}

bool CCMDArrange::OnMouse(const MouseInfo& mouse) {
  if (!model) return false;
  // A right click ends the session before any picking, since Finish has already released the model
  // the code below needs.
  if (mouse.rightPressed) {
    Finish(false);
    return false;
  }
  CGLEngine* engine = getGLEngine();
  Point origin, direction;
  if (!engine || !engine->Unproject(Point(mouse.x, mouse.y, 0), origin, direction)) return false;

  // The smallest stored box under the mouse wins; the lowest index among equals.
  bool hitSomething = false;
  int candidate = -1;
  double candidateVolume = 0;
  const int count = model->GetObjectCount();
  for (int i = 0; i < count; ++i) {
    const Box3 bounds = model->GetObject(i)->GetBounds();
    Point hit;
    if (!intersectRayBox(origin, direction, bounds.GetMin(), bounds.GetMax(), hit)) continue;
    hitSomething = true;
    const double volume = bounds.Volume();
    // The strict comparison keeps the first of equal boxes: volumes 27, 8 and 8 choose index 1.
    // Taking the smallest lets a small part be picked when a larger box around it is hit too.
    if (candidate < 0 || candidateVolume > volume) {
      candidate = i;
      candidateVolume = volume;
    }
  }

  int selected = 0;
  for (int j = 0; j < count; ++j) {
    const auto object = model->GetObject(j);
    // Set on each object at every mouse event, so the highlight follows the mouse and goes out
    // when nothing is hit (candidate is -1).
    object->SetHighlighted(j == candidate);
    if (object->IsSelected()) ++selected;
  }
  if (dialog) dialog->EnableActions(selected);

  if (candidate >= 0 && mouse.leftPressed) {
    const auto object = model->GetObject(candidate);
    // A click toggles one object and leaves the others as they are, so a selection of several is
    // built up click by click.
    object->SetSelected(!object->IsSelected());
    const Box3 bounds = SelectionBounds();
    if (bounds.IsValid()) {
      const Point centre = bounds.GetCenter();
      // The marker sits in the middle of the joint XY extent, at the highest Z of the selection.
      // Assigning it also releases the red reference square, or the previous marker.
      markerPosition = Point(centre.x, centre.y, bounds.GetMax().z);
      marker = tv::scene::Instance().AddPointMarkers({Pointf(markerPosition)}, kMarkerEdge / 2,
                                                     scene2::color(0, 0, 1, 1));
    } else {
      marker.reset();
    }
  }

  Point planeHit;
  // The plane lies at the lowest Z of the model as measured in Run. The hit point is only logged
  // and has no effect on the result.
  if (intersectRayPlane(origin, direction, Point(0, 0, 1), Point(0, 0, geometryBox.GetMin().z), planeHit))
    spdlog::info("Plane Inter {:.2f},{:.2f},{:.2f}", planeHit.x, planeHit.y, planeHit.z);
  refreshMainView();
  return hitSomething;
}

bool CCMDArrange::OnKey(wxKeyEvent& event, bool keyDown) {
  // Auto-repeat is dropped, so holding a key makes one step and not a run of them.
  if (!model || !keyDown || event.IsAutoRepeat()) return false;
  const int code = event.GetKeyCode();
  if (code == WXK_ESCAPE || code == WXK_BACK) {
    Finish(false);
    return true;
  }
  if (code == WXK_RETURN) {
    Finish(true);
    return true;
  }

  const double step = getPlatform()->GetDisplayMM() ? kStepMM : kStepInch;
  Point offset;
  switch (code) {
    case WXK_RIGHT: offset.x = step; break;
    case WXK_LEFT: offset.x = -step; break;
    case WXK_UP: offset.y = step; break;
    case WXK_DOWN: offset.y = -step; break;
    default: break;
  }
  wchar_t ch = static_cast<wchar_t>(event.GetUnicodeKey());
  // Key-down events report letters in upper case whatever the shift state, so the case is rebuilt
  // from Shift: X alone turns by +45 degrees, Shift+X by -45.
  if (!event.ShiftDown()) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
  double ax = 0, ay = 0, az = 0;
  switch (ch) {
    case L'x': ax = kTurnStep; break;
    case L'X': ax = -kTurnStep; break;
    case L'y': ay = kTurnStep; break;
    case L'Y': ay = -kTurnStep; break;
    case L'z': az = kTurnStep; break;
    case L'Z': az = -kTurnStep; break;
    default: break;
  }
  // A key that gives neither a turn nor an offset is reported as not handled.
  if (ax == 0 && ay == 0 && az == 0 && offset.Distance(Point()) <= 1e-5) return false;
  MoveSelection(ax, ay, az, offset);
  refreshMainView();
  return true;
}

void CCMDArrange::MoveSelection(double ax, double ay, double az, const Point& offset) {
  if (!model) return;
  for (const auto& object : model->GetObjects()) {
    if (!object->IsSelected()) continue;
    // Works on a copy of the placement and writes it back, so turns and steps add up over many
    // keys. The turn is applied before the offset.
    CObjectTransform placement = object->GetPlacement();
    placement.Rotate(ax, ay, az);
    placement.Translate(offset);
    object->SetPlacement(placement);
  }
}

Box3 CCMDArrange::SelectionBounds() const {
  Box3 bounds;
  if (!model) return bounds;
  for (const auto& object : model->GetObjects())
    if (object->IsSelected()) bounds.Extend(object->GetPlacedBounds());
  return bounds;
}

void CCMDArrange::Flip() {
  // The bounds are valid only when something is selected, so this is the test for an empty
  // selection.
  if (!SelectionBounds().IsValid()) return;
  MoveSelection(kFlipTurn, 0, 0, Point());
  refreshMainView();
}

void CCMDArrange::RotateAbout(int axis, double degrees) {
  if (!SelectionBounds().IsValid()) return;
  // Axis 0, 1 or 2 stands for X, Y or Z; any other value gives three zero turns.
  MoveSelection(axis == 0 ? degrees : 0, axis == 1 ? degrees : 0, axis == 2 ? degrees : 0, Point());
  refreshMainView();
}

void CCMDArrange::AlignZ(bool toStockBottom, double offset) {
  if (!model) return;
  for (const auto& object : model->GetObjects()) {
    if (!object->IsSelected()) continue;
    const Box3 b = object->GetPlacedBounds();
    // Each object is aligned by its own placed bounds, not as a group. A positive offset points
    // into the stock from either side: with the stock bottom at -20, an object bottom at 3 and
    // offset 1, dz is -22; with the stock top at 0, an object top at 12 and offset 2, dz is -14.
    const double dz = toStockBottom ? stockBox.GetMin().z - b.GetMin().z + offset
                                    : stockBox.GetMax().z - b.GetMax().z - offset;
    CObjectTransform placement = object->GetPlacement();
    placement.Translate(0, 0, dz);
    object->SetPlacement(placement);
  }
}

void CCMDArrange::Done() { Finish(true); }

void CCMDArrange::Finish(bool apply) {
  // The model is moved out before anything else, so IsActive is already false if the teardown
  // below leads back into this command.
  std::shared_ptr<CPolygonModel2> finished = std::move(model);
  model.reset();
  if (finished) {
    for (const auto& object : finished->GetObjects()) {
      object->SetSelected(false);
      object->SetHighlighted(false);
      if (!apply) object->SetPlacement(CObjectTransform());
    }
    if (apply) finished->ApplyPlacements();
  }
  if (dlgArrange* window = dialog.get()) {
    // Destroy deletes a top-level window later, from the event loop, so the dialog is detached
    // first and can't call back into a finished session.
    window->SetTarget(nullptr);
    window->Destroy();
  }
  dialog = nullptr;
  marker.reset();
  EndCommand();
  if (CGLEngine* engine = getGLEngine())
    if (engine->GetUICallback() == this) engine->SetUICallback(nullptr);
  // Only baking changes the geometry itself; a discarded session needs no change notice.
  if (apply && finished) {
    if (CTolvaneDoc* doc = getPlatform()->GetDocument()) geometryChanged(*doc);
  }
  refreshMainView();
}

bool intersectRayBox(const Point& origin, const Point& direction, const Point& boxMin, const Point& boxMax,
                     Point& hit) {
  // The line's range starts infinite both ways, and each axis narrows it to the stretch between
  // its two box planes. From (0.5, 0.5, 10) along (0, 0, -1) into the unit cube, Z gives 10 and 9,
  // swapped to 9 and 10, so the line enters at z = 1.
  double tEnter = -std::numeric_limits<double>::infinity();
  double tExit = std::numeric_limits<double>::infinity();
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {boxMin.x, boxMin.y, boxMin.z};
  const double hi[3] = {boxMax.x, boxMax.y, boxMax.z};
  for (int k = 0; k < 3; ++k) {
    const double inv = 1.0 / d[k];
    double t0 = (lo[k] - o[k]) * inv;
    double t1 = (hi[k] - o[k]) * inv;
    if (inv < 0) std::swap(t0, t1);
    tEnter = std::max(t0, tEnter);
    tExit = std::min(t1, tExit);
    // Once the range is empty the line misses. Equality counts as a miss too, so a box without
    // thickness along the line is not hit.
    if (tEnter >= tExit) return false;
  }
  hit = origin + direction * tEnter;
  return true;
}

bool intersectRayPlane(const Point& origin, const Point& direction, const Point& normal, const Point& planePoint,
                       Point& hit) {
  const double dotPoint = normal.Dot(planePoint - origin);
  const double dotDirection = normal.Dot(direction);
  // Solves normal · (origin + t * direction - planePoint) = 0 for t. From z = 10 along (0, 0, -1)
  // to the plane z = 0, that is -10 / -1 = 10.
  const float t = static_cast<float>(dotPoint / dotDirection);
  // A line parallel to the plane meets it nowhere (or everywhere).
  if (t == 0.0f || !std::isfinite(t)) return false;
  hit = origin + direction * static_cast<double>(t);
  return true;
}
