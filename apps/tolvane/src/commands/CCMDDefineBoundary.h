#pragma once
// "DefineBoundary": the user draws machining regions and keep-out regions
// with the mouse in the 3-D view, on the plane through the top of the stock.
// A palette offers the shapes (rectangle from centre and corner or from two
// corners, circle, polygon) and lists, deletes and clears the job's regions;
// while a shape is drawn the command is the view's interaction hook and a
// small prompt window says what to click. Every add, delete and clear is one
// undo step. A region is one closed loop (last point not repeated); a
// rectangle or circle without width, height or radius is not stored.

#include <type_traits>  // before wx/weakref.h, which needs it
#include <wx/weakref.h>

#include <memory>
#include <vector>

#include "CCAMCommand.h"
#include "camlib/Undo.h"
#include "dialogs/dlgButtonDialog.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "view/UICallback.h"

class CGeometry;
class CJob;
class dlgSelectRegionType;

namespace tv {
class scene_object;
}

// The region shapes; points on the plane of the first point's z.
CPolyline rectangleFromCorners(const Point& a, const Point& b);
CPolyline rectangleFromCenter(const Point& centre, const Point& corner);
// 100 points counter-clockwise from +x; the first is not repeated.
CPolyline circleFromCenter(const Point& centre, const Point& edge);

// Puts back the job's region lists as they were before a change.
class undoRemoveRegion : public undo::tvUndo {
public:
  undoRemoveRegion(std::vector<CPolyline> boundary, std::vector<CPolyline> exclusion)
      : boundary_(std::move(boundary)), exclusion_(std::move(exclusion)) {}
  double GetValue() const override { return 0.0; }
  std::wstring GetName() const override { return L"Undo Remove Region"; }
  void SetName(std::wstring) override {}
  bool CanUndo() const override { return true; }
  bool Undo() override;
  bool CanRedo() const override { return false; }

private:
  std::vector<CPolyline> boundary_;
  std::vector<CPolyline> exclusion_;
};

class CCMDDefineBoundary : public CCAMCommand, public UICallback {
public:
  // The palette's result codes; exclusions are the region codes plus 5.
  enum RegionMode {
    None = 0,
    CenterRectangle = 1,
    CornerRectangle = 2,
    Circle = 3,
    Polygon = 4,
    ExcludeCenterRectangle = 6,
    ExcludeCornerRectangle = 7,
    ExcludeCircle = 8,
    ExcludePolygon = 9,
  };

  CCMDDefineBoundary();
  static CCMDDefineBoundary* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "DefineBoundary"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
  // The main window closes: the drawing ends as with Escape.
  void Reset() override;

  bool OnMouse(const MouseInfo& mouse) override;
  bool OnMouseWheel(wxMouseEvent&) override { return false; }
  bool OnKey(wxKeyEvent& event, bool keyDown) override;

  // Removes every region as one undo step.
  void ClearRegions();
  // Removes the region at a palette row (regions first, then exclusions);
  // other rows change nothing.
  void DeleteRegion(int index);
  // Fills the palette's list from the job.
  void FillRegionList(dlgSelectRegionType* palette);
  void Finish();

  int GetRegionMode() const { return regionMode_; }
  dlgButtonDialog* GetPrompt() const { return prompt_.get(); }
  const CPolyline& GetPolygonPoints() const { return polygonPoints_; }

private:
  void ShowRegionChooser();
  void AddRegion(const CPolyline& loop);
  void PushRegionUndo();
  void ClosePolygon();
  void UpdatePreview();
  void DestroyPrompt();
  bool Project(const MouseInfo& mouse, Point& out) const;

  int regionMode_ = None;
  bool idle_ = true;
  Plane drawPlane_;
  CTolvaneDoc* doc_ = nullptr;
  std::shared_ptr<CGeometry> geometry_;
  wxWeakRef<dlgButtonDialog> prompt_;
  CPolyline polygonPoints_;
  Point firstPoint_;
  Point cursorPoint_;
  int firstPointSet_ = 0;
  std::shared_ptr<CJob> job_;
  bool exclude_ = false;
  std::shared_ptr<tv::scene_object> shapePreview_;
  std::shared_ptr<tv::scene_object> guidePreview_;
};
