/*
 * Offers a mouse event to the registered objects one after another until one claims it. Dispatch
 * puts the engine and pointer into shared state and calls the handlers; a handler calls
 * HitPolyline, which reads that state and sets the flag that ends the loop.
 */
#include "view/Pickable.h"

#include <algorithm>
#include <vector>

#include "view/GLEngine.h"

namespace {

struct PickState {
  std::vector<Pickable*> registry;
  CGLEngine* engine = nullptr;
  bool handled = false;
  Point pickPoint;
};

// Allocated once and never deleted, so a Pickable destroyed during program exit can still
// unregister.
PickState& state() {
  static PickState* const s = new PickState;
  return *s;
}

}  // namespace

Pickable::Pickable() { state().registry.push_back(this); }

Pickable::~Pickable() {
  auto& r = state().registry;
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

bool Pickable::Dispatch(CGLEngine* engine, double x, double y, bool click) {
  PickState& s = state();
  s.engine = engine;
  int width = 0, height = 0;
  if (engine) engine->GetViewSize(width, height);
  s.handled = false;
  s.pickPoint.x = x;
  // Turns the y axis over: in a view 600 pixels high, y = 100 becomes 500.
  s.pickPoint.y = height - y;
  // The size is read again before every call: a pickable may remove itself.
  for (size_t i = 0; i < s.registry.size() && !s.handled; ++i) {
    if (click)
      s.registry[i]->OnClick();
    else
      s.registry[i]->OnMouseMove();
  }
  return s.handled;
}

bool Pickable::DispatchClick(CGLEngine* engine, double x, double y) {
  return Dispatch(engine, x, y, true);
}

bool Pickable::DispatchMouseMove(CGLEngine* engine, double x, double y) {
  return Dispatch(engine, x, y, false);
}

bool Pickable::HitPolyline(const CPolylinef& path, double tolerance) {
  PickState& s = state();
  if (!s.engine || path.Size() == 0) return false;
  CPolyline screen;
  screen.Reserve(path.Size());
  for (const Pointf& p : path.m_points) screen.Add(Point(s.engine->ProjectToScreen(p)));
  const double d = screen.DistanceXY(s.pickPoint);
  // A negative distance counts as a miss. With tolerance 1.5 the pointer must be nearer than 15
  // pixels; exactly 15 misses.
  if (d >= 0 && d < 10 * tolerance) {
    s.handled = true;
    return true;
  }
  return false;
}

bool Pickable::HitPolyline(const CPolyline& path, double tolerance) {
  return HitPolyline(CPolylinef(path), tolerance);
}

Point Pickable::GetPickPoint() { return state().pickPoint; }
