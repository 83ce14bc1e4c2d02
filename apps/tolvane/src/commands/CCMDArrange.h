#pragma once
// "arrange": the user picks objects of the polygon model in the 3-D view and
// changes their pending placements: 45-degree turns about X, Y or Z (keys x y
// z, upper case turns back), steps in X and Y (arrow keys), a flip, and a Z
// alignment against the stock. Return, "Done" or the dialog's close box bake
// the placements into the triangles; Escape, Backspace or a right click throw
// them away, and so does Reset (the main window closing).
//
// Run returns at once and leaves the command marked running until Finish; the
// view hands its mouse and keys to the command first meanwhile. The dialog is
// made on the heap, watched through a weak reference and closed with Destroy.

#include <type_traits>  // before wx/weakref.h, which needs it

#include <wx/weakref.h>

#include <memory>

#include "CCAMCommand.h"
#include "dialogs/dlgArrange.h"
#include "tv/Box.h"
#include "tv/Primitives.h"
#include "view/UICallback.h"

class CPolygonModel2;
namespace tv {
class scene_object;
}

class CCMDArrange : public CCAMCommand, public UICallback, public dlgArrangeTarget {
public:
  CCMDArrange();
  static CCMDArrange* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "arrange"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  // Discards an active arrange.
  void Reset() override;

  bool OnMouse(const MouseInfo& mouse) override;
  bool OnKey(wxKeyEvent& event, bool keyDown) override;

  void Flip() override;
  void AlignZ(bool toStockBottom, double offset) override;
  void Done() override;
  void RotateAbout(int axis, double degrees) override;

  // Ends the arranging: apply bakes the placements, otherwise they are reset.
  void Finish(bool apply);

  bool IsActive() const { return model != nullptr; }
  dlgArrange* GetDialog() const { return dialog.get(); }
  const std::shared_ptr<tv::scene_object>& GetMarker() const { return marker; }
  Point GetMarkerPosition() const { return markerPosition; }

private:
  // Adds the turns (degrees) and the offset to every selected object's placement.
  void MoveSelection(double ax, double ay, double az, const Point& offset);
  // Union of the placed bounds of the selected objects; invalid without one.
  Box3 SelectionBounds() const;

  std::shared_ptr<CPolygonModel2> model;
  Box3 geometryBox;
  Box3 stockBox;
  wxWeakRef<dlgArrange> dialog;
  std::shared_ptr<tv::scene_object> marker;
  Point markerPosition;
};

// Slab test on the infinite line through origin along direction: true when it
// passes through the box (touching is not enough); hit is where it enters.
bool intersectRayBox(const Point& origin, const Point& direction, const Point& boxMin, const Point& boxMax,
                     Point& hit);
// The line met with the plane; false only when the parameter, in single
// precision, is exactly 0.
bool intersectRayPlane(const Point& origin, const Point& direction, const Point& normal, const Point& planePoint,
                       Point& hit);
