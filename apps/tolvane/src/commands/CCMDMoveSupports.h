#pragma once
// "MoveSupports": adds holding supports (tabs) to the polygon model by
// clicking round the part in the 3-D view. It traces the model's outline seen
// from above, asks for the support size, then, while the small "Add Supports"
// window is up, shows a red line from the nearest outline point to the mouse
// (cut off at the stock's edge); a left click builds a support along it, a
// right click removes the last support.
//
// A support runs level at the vertical position the dimensions dialog gives
// (the height of its middle), from the clicked point to the part along the
// shown line's direction, and reaches into the part at that height so that
// the two are joined; where the part has no surface at that height along the
// line, the user is told and no support is added. A position never set (the
// typed position of a fresh settings file, 0) keeps the shown line's ends.
//
// Run waits in its own loop until that window is hidden, Reset is called or
// the main window is hidden or going; the window is made on the heap, watched
// through a weak reference and closed with Destroy.

#include <type_traits>  // before wx/weakref.h, which needs it

#include <wx/weakref.h>

#include <memory>
#include <vector>

#include "CCAMCommand.h"
#include "dialogs/CdlgAddSupports.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/Primitives.h"
#include "tv/dimension.h"
#include "view/UICallback.h"

class CPolygonModel2;
namespace tv {
class scene_object;
}

class CCMDMoveSupports : public CCAMCommand, public UICallback {
public:
  CCMDMoveSupports();
  static CCMDMoveSupports* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "MoveSupports"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
  // Ends a picking phase that is waiting.
  void Reset() override;

  bool OnMouse(const MouseInfo& mouse) override;
  // Builds one fixed support from start (stock side) to end (the part).
  // False, with nothing added, when a support of the same size already runs
  // between the same two points.
  bool AddSupportBetween(const Point& start, const Point& end);
  // The support a left click on the line from start (stock side) to the
  // outline point end adds: level at the vertical position, or along the line
  // itself when no position was set. False (and a message) when the part has
  // no surface at that height along the line or the line starts in the part
  // there; false without a message for a copy of a support already placed.
  bool AddSupportAlong(const Point& start, const Point& end);

  bool IsPicking() const { return model != nullptr; }
  CdlgAddSupports* GetDialog() const { return dialog.get(); }
  const std::shared_ptr<tv::scene_object>& GetPreviewLine() const { return previewLine; }
  // The last line shown, from the stock side to the outline.
  void GetPreviewEnds(Point& start, Point& end) const {
    start = previewStart;
    end = previewEnd;
  }

private:
  Dimension supportWidth{0, 0.0};
  Dimension supportHeight{0, 0.0};
  Dimension supportZ{0, 0.0};
  double supportZMM = 0;
  bool levelSupports = false;  // the dialog set a vertical position
  std::shared_ptr<CPolygonModel2> model;
  CTolvaneDoc* document = nullptr;
  int units = 1;
  Box3 stockBox;
  std::vector<CPolyline2d> outlines;
  Plane pickPlane;
  std::shared_ptr<tv::scene_object> previewLine;
  Point previewStart, previewEnd;
  wxWeakRef<CdlgAddSupports> dialog;
  bool stopRequested = false;
};

// What a point on the pick plane gives: nothing (no outline, or its nearest
// outline point lies outside the stock in X or Y), a support line, or, for a
// point on the part, no line because there is no stock beside the part there.
enum class SupportLine { None, Line, Blocked };

// The support line for the point p on the pick plane: end is the outline
// point nearest to p in X and Y (at Z 0); start is p, cut back along the line
// to the stock's XY edge when it lies outside. A p inside the outline (on the
// part) starts the line from p mirrored through that outline point, so that
// every support runs from the stock across the outline into the part; Blocked
// when that mirrored start lies on the part again, beyond another stretch of
// the outline, or nowhere outside the outline once cut back to the stock.
// distance is p's distance to the outline point.
SupportLine supportLineForPoint(const Point& p, const std::vector<CPolyline2d>& outlines, const Box3& stock,
                                Point& start, Point& end, double& distance);
