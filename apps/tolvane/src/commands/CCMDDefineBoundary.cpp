/*
 * Alternates between a modal chooser and mouse drawing to build the job's boundary and exclusion
 * loops. Run checks the document, fixes the drawing plane and opens the chooser; the chosen mode
 * then decides how OnMouse reads clicks. A completed shape goes through AddRegion, which stores it
 * and opens the chooser again, until the chooser is closed or Finish is called. While idle_ is
 * set, mouse input is swallowed without effect. Since the chooser runs nested inside the handlers,
 * the command may already have ended when a call returns, so callers must return or check again
 * before using its state.
 */
#include "commands/CCMDDefineBoundary.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include <cmath>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "dialogs/dlgButtonDialog.h"
#include "dialogs/dlgSelectRegionType.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "view/GLEngine.h"
#include "view/Scene.h"

namespace {

CCMDDefineBoundary theDefineBoundaryCommand;

// Number of corners in a stored circle, one every 3.6 degrees.
constexpr int kCirclePoints = 100;

// These tests treat a mode and its Exclude twin alike, because both draw the same shape; exclude_
// alone decides which list receives it.
bool isPolygonMode(int mode) { return mode == CCMDDefineBoundary::Polygon || mode == CCMDDefineBoundary::ExcludePolygon; }
bool isCenterRectangle(int mode) {
  return mode == CCMDDefineBoundary::CenterRectangle || mode == CCMDDefineBoundary::ExcludeCenterRectangle;
}
bool isCornerRectangle(int mode) {
  return mode == CCMDDefineBoundary::CornerRectangle || mode == CCMDDefineBoundary::ExcludeCornerRectangle;
}
bool isCircle(int mode) { return mode == CCMDDefineBoundary::Circle || mode == CCMDDefineBoundary::ExcludeCircle; }

wxString promptFor(int mode) {
  if (isCenterRectangle(mode)) return _("Click on center and corner");
  if (isCornerRectangle(mode)) return _("Click on two corners");
  if (isCircle(mode)) return _("Click on center and edge");
  return _("Click on each point.  Right click to end polyline.");
}

// The shape the two points give in the current mode; empty for a shape
// without width, height or radius, which is never stored.
CPolyline shapeFor(int mode, const Point& first, const Point& second) {
  // A circle needs only some distance between the points, a rectangle needs both width and height.
  // From (0,0) to (10,0) a circle of radius 10 results, but no rectangle.
  const double dx = second.x - first.x, dy = second.y - first.y;
  if (isCircle(mode)) return std::hypot(dx, dy) > 0 ? circleFromCenter(first, second) : CPolyline();
  if (dx == 0 || dy == 0) return CPolyline();
  if (isCenterRectangle(mode)) return rectangleFromCenter(first, second);
  if (isCornerRectangle(mode)) return rectangleFromCorners(first, second);
  return CPolyline();
}

std::shared_ptr<tv::scene_object> scenePolyline(const CPolylinef& line, const scene2::color& c) {
  return tv::scene::Instance().AddPolyline(line, c);
}

}  // namespace

CPolyline rectangleFromCorners(const Point& a, const Point& b) {
  // The corners (1,2) and (4,6) give (1,2), (4,2), (4,6), (1,6), all at the height of a. The first
  // point is not repeated at the end.
  const double dx = b.x - a.x, dy = b.y - a.y;
  CPolyline loop;
  loop.Add(a);
  loop.Add(a + Point(dx, 0, 0));
  loop.Add(Point(b.x, b.y, a.z));
  loop.Add(a + Point(0, dy, 0));
  return loop;
}

CPolyline rectangleFromCenter(const Point& centre, const Point& corner) {
  // The second point is one corner and the opposite one is mirrored through the centre: centre
  // (10,10) with corner (13,12) gives (7,8), (13,8), (13,12), (7,12), twice as wide and high as
  // the distances clicked.
  const double dx = corner.x - centre.x, dy = corner.y - centre.y;
  const Point p = centre - Point(dx, dy, 0);
  CPolyline loop;
  loop.Add(p);
  loop.Add(p + Point(2 * dx, 0, 0));
  loop.Add(p + Point(2 * dx, 2 * dy, 0));
  loop.Add(p + Point(0, 2 * dy, 0));
  return loop;
}

CPolyline circleFromCenter(const Point& centre, const Point& edge) {
  // The radius is measured in XY only, and the loop lies at the centre's height. The last corner
  // is at 356.4 degrees, so the starting point is not stored twice.
  const double r = std::hypot(edge.x - centre.x, edge.y - centre.y);
  CPolyline loop;
  for (int i = 0; i < kCirclePoints; ++i) {
    const double a = i * 2 * M_PI / kCirclePoints;
    loop.Add(centre + Point(r * std::cos(a), r * std::sin(a), 0));
  }
  return loop;
}

bool undoRemoveRegion::Undo() {
  CTolvaneDoc* doc = CTolvane::Get()->GetDocument();
  auto job = doc ? doc->GetJob() : nullptr;
  if (!job) return false;
  // Swapping leaves the replaced lists in this object, so a second call would bring them back. The
  // lists belong to the job of the document current at that moment.
  job->GetBoundaryPolylines().swap(boundary_);
  job->GetExclusionPolylines().swap(exclusion_);
  job->MarkOperationsDirty();
  return true;
}

CCMDDefineBoundary::CCMDDefineBoundary() { Register(this); }

CCMDDefineBoundary* CCMDDefineBoundary::Get() { return &theDefineBoundaryCommand; }

bool CCMDDefineBoundary::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  // The members are set before the checks, so each failing path resets what it has taken;
  // BeginCommand comes only after the last check and needs no undoing.
  geometry_ = doc->GetGeometry();
  if (!geometry_) return false;
  job_ = doc->GetJob();
  if (!job_) {
    geometry_.reset();
    return false;
  }
  if (geometry_->IsEmpty()) {
    geometry_.reset();
    job_.reset();
    wxMessageBox(_("No file loaded."), _("Error"), wxOK, getMainWindow());
    return false;
  }
  BeginCommand();
  doc_ = doc;

  if (CGLEngine* engine = getGLEngine()) engine->ResetViewAngles();
  if (CMainFrame* frame = getMainFrame()) frame->FitToWindow();
  refreshMainView();

  const auto stock = job_->GetStock();
  // All points are drawn at the height of the stock's top, or at z = 0 without stock.
  const double top = stock ? stock->GetBounds().GetMax().z : 0.0;
  drawPlane_ = Plane(Point(0, 0, top), Point(0, 0, 1));

  idle_ = true;
  firstPointSet_ = 0;
  polygonPoints_.Clear();
  shapePreview_ = scenePolyline(CPolylinef(), scene2::magenta);
  guidePreview_ = scenePolyline(CPolylinef(), scene2::red);
  // The palette is modal, so this returns only after a mode was picked or the command ended.
  ShowRegionChooser();
  return true;
}

void CCMDDefineBoundary::DestroyPrompt() {
  // A window destroyed by wxWidgets can linger until the event loop deletes it; the test avoids a
  // second Destroy in that time.
  if (prompt_ && !prompt_->IsBeingDeleted()) prompt_->Destroy();
  prompt_ = nullptr;
}

// The state between two drawings: it drops the view callback, unfinished points and the old
// prompt, asks for the next mode, then arms the mouse again. It is entered from Run, after each
// stored region, and when the prompt is cancelled or closed.
void CCMDDefineBoundary::ShowRegionChooser() {
  if (!IsRunning() || !doc_) return;
  regionMode_ = None;
  if (CGLEngine* engine = getGLEngine()) engine->SetUICallback(nullptr);
  polygonPoints_.Clear();
  idle_ = true;
  DestroyPrompt();

  // Held weakly because the main window may delete the palette while it is open; the pointer is
  // tested again after ShowModal.
  wxWeakRef<dlgSelectRegionType> palette(new dlgSelectRegionType(
      getMainWindow(), 10151, _("Select Region Type"), wxDefaultPosition, wxSize(267, 185),
      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL));
  // Both handlers run only while the palette lives: they are its own.
  dlgSelectRegionType* shown = palette.get();
  shown->GetClearAllButton()->Bind(wxEVT_BUTTON, [this, shown](wxCommandEvent&) {
    ClearRegions();
    FillRegionList(shown);
  });
  shown->Bind(EVT_DELETE_REGION, [this, shown](wxCommandEvent& event) {
    DeleteRegion(event.GetInt());
    FillRegionList(shown);
  });
  FillRegionList(palette.get());
  const int result = palette->ShowModal();
  if (palette) palette->Destroy();

  // The result is itself the mode: 1 to 4 draw a boundary and 6 to 9 an exclusion, so 7 sets
  // exclude_ and becomes the mode. Anything else, such as closing the palette, ends the command.
  if ((result >= 1 && result <= 4) || (result >= 6 && result <= 9)) {
    exclude_ = result >= 6;
    regionMode_ = result;
  } else {
    Finish();
    return;
  }
  if (!IsRunning()) return;  // ended while the palette was open
  if (CGLEngine* engine = getGLEngine()) engine->SetUICallback(this);

  auto* prompt = new dlgButtonDialog(getMainWindow(), 10052, _("Generic Dialog"), wxDefaultPosition,
                                     wxSize(400, 300), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  prompt_ = prompt;
  prompt->SetMessage(_("Create Region"), promptFor(regionMode_));
  // Cancel gives up only the current drawing and goes back to the chooser; regions already stored
  // stay.
  prompt->AddButton(_("Cancel"), [this] { ShowRegionChooser(); });
  prompt->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    // Not from inside the close event: the prompt goes with the chooser.
    wxTheApp->CallAfter([this] { ShowRegionChooser(); });
  });
  if (wxWindow* main = getMainWindow()) prompt->Move(main->GetPosition());
  prompt->Show();

  // Cleared last, so OnMouse takes no clicks until mode and prompt are ready.
  idle_ = false;
  firstPointSet_ = 0;
  polygonPoints_.Clear();
}

void CCMDDefineBoundary::FillRegionList(dlgSelectRegionType* palette) {
  wxListBox* list = palette->GetRegionList();
  list->Clear();
  if (!job_) return;
  const size_t regions = job_->GetBoundaryPolylines().size();
  const size_t exclusions = job_->GetExclusionPolylines().size();
  // Boundaries come before exclusions, and DeleteRegion relies on this order to turn a list row
  // into an entry.
  for (size_t n = 1; n <= regions; ++n) list->Append(wxString::Format(_("Region %zu"), n));
  for (size_t m = 1; m <= exclusions; ++m) list->Append(wxString::Format(_("Exclude %zu"), m));
}

bool CCMDDefineBoundary::Project(const MouseInfo& mouse, Point& out) const {
  CGLEngine* engine = getGLEngine();
  if (!engine) return false;
  // Finds the point of the drawing plane under the mouse; false means there is none, and callers
  // then ignore the position.
  return engine->ScreenToPlane(static_cast<int>(mouse.x), static_cast<int>(mouse.y), drawPlane_, out);
}

bool CCMDDefineBoundary::OnMouse(const MouseInfo& mouse) {
  // All paths return true, so the view gets no mouse event back while this command holds the
  // callback.
  if (!IsRunning() || !geometry_ || idle_) return true;
  Point p;
  if (mouse.leftPressed) {
    if (!Project(mouse, p)) return true;
    if (isPolygonMode(regionMode_)) {
      polygonPoints_.Add(p);
      cursorPoint_ = p;
    } else if (firstPointSet_ == 0) {
      firstPoint_ = p;
      firstPointSet_ = 1;
      cursorPoint_ = p;
    } else {
      // Keeps both points at exactly the same height, whatever rounding the projection brings.
      p.z = firstPoint_.z;
      const CPolyline loop = shapeFor(regionMode_, firstPoint_, p);
      if (loop.Size() > 0) {
        AddRegion(loop);
        // Must return at once: AddRegion has already run the chooser, so a new drawing may be
        // under way or the command may be over.
        return true;
      }
      cursorPoint_ = p;  // no size yet: wait for another click
    }
    UpdatePreview();
    return true;
  }
  if (mouse.rightPressed) {
    if (isPolygonMode(regionMode_)) {
      // With fewer than three points nothing is stored and drawing goes on. Otherwise the chooser
      // has run in between, hence the test that follows.
      ClosePolygon();
      if (idle_ || !IsRunning()) return true;
    }
    UpdatePreview();
    return true;
  }
  if (Project(mouse, p)) {
    cursorPoint_ = p;
    refreshMainView();
  }
  UpdatePreview();
  return true;
}

bool CCMDDefineBoundary::OnKey(wxKeyEvent& event, bool) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    // Escape ends the whole command and not just the current shape; regions stored so far remain
    // in the job.
    Finish();
    return true;
  }
  return false;
}

void CCMDDefineBoundary::ClosePolygon() {
  if (polygonPoints_.Size() <= 2) return;
  // A copy, because AddRegion leads to ShowRegionChooser, which clears polygonPoints_.
  const CPolyline loop = polygonPoints_;
  AddRegion(loop);
}

void CCMDDefineBoundary::AddRegion(const CPolyline& loop) {
  if (!job_) return;
  // Taken before the loop is added, so that undo returns to the lists without it.
  PushRegionUndo();
  (exclude_ ? job_->GetExclusionPolylines() : job_->GetBoundaryPolylines()).push_back(loop);
  shapePreview_.reset();
  guidePreview_.reset();
  job_->MarkOperationsDirty();
  // The chooser opens again for the next region; the previews come back with
  // the next drawing.
  shapePreview_ = scenePolyline(CPolylinef(), scene2::magenta);
  guidePreview_ = scenePolyline(CPolylinef(), scene2::red);
  refreshMainView();
  // Has to stay the last step: it may end the command, after which job_ is null.
  ShowRegionChooser();
}

void CCMDDefineBoundary::PushRegionUndo() {
  if (!doc_ || !job_) return;
  // Both lists are handed over whatever has changed, so one kind of undo entry serves adding,
  // deleting and clearing.
  doc_->PushUndo(std::make_shared<undoRemoveRegion>(job_->GetBoundaryPolylines(), job_->GetExclusionPolylines()));
}

void CCMDDefineBoundary::ClearRegions() {
  if (!job_) return;
  PushRegionUndo();
  job_->GetBoundaryPolylines().clear();
  job_->GetExclusionPolylines().clear();
  job_->MarkOperationsDirty();
  refreshMainView();
}

void CCMDDefineBoundary::DeleteRegion(int index) {
  if (!job_) return;
  auto& boundary = job_->GetBoundaryPolylines();
  auto& exclusion = job_->GetExclusionPolylines();
  // A negative index turns into a huge unsigned number and fails both range tests below, so
  // nothing is deleted and no undo entry is made.
  const size_t i = static_cast<size_t>(index);
  if (i < boundary.size()) {
    PushRegionUndo();
    boundary.erase(boundary.begin() + static_cast<long>(i));
  } else if (i - boundary.size() < exclusion.size()) {
    PushRegionUndo();
    exclusion.erase(exclusion.begin() + static_cast<long>(i - boundary.size()));
  } else {
    return;
  }
  job_->MarkOperationsDirty();
  refreshMainView();
}

void CCMDDefineBoundary::UpdatePreview() {
  // shape shows what has been fixed by clicks, or the figure spanned up to the cursor; guide shows
  // the polygon edges still open. Both stay empty before the first click, which wipes the previous
  // preview.
  CPolylinef shape, guide;
  if (isPolygonMode(regionMode_)) {
    const int n = polygonPoints_.Size();
    if (n == 1) {
      const Point p1 = polygonPoints_[0];
      // A single point has no length to draw, so a small mark reaching 0.25 to each side stands in
      // for it.
      shape.Add(Pointf(p1 - Point(0.25, 0, 0)));
      shape.Add(Pointf(p1 + Point(0.25, 0, 0)));
      shape.Add(Pointf(p1 - Point(0, 0.25, 0)));
      shape.Add(Pointf(p1 + Point(0, 0.25, 0)));
      guide.Add(Pointf(p1));
      guide.Add(Pointf(cursorPoint_));
    } else if (n == 2) {
      shape.Add(Pointf(polygonPoints_[0]));
      shape.Add(Pointf(polygonPoints_[1]));
      guide.Add(Pointf(polygonPoints_[1]));
      guide.Add(Pointf(cursorPoint_));
    } else if (n > 2) {
      for (int i = 0; i < n; ++i) shape.Add(Pointf(polygonPoints_[i]));
      // From three points on, the guide runs from the first point over the cursor to the last,
      // showing the two edges that a click there and closing would add.
      guide.Add(Pointf(polygonPoints_[0]));
      guide.Add(Pointf(cursorPoint_));
      guide.Add(Pointf(polygonPoints_[n - 1]));
    }
  } else if (firstPointSet_ == 1 && (isCenterRectangle(regionMode_) || isCornerRectangle(regionMode_))) {
    const CPolyline corners = isCenterRectangle(regionMode_) ? rectangleFromCenter(firstPoint_, cursorPoint_)
                                                             : rectangleFromCorners(firstPoint_, cursorPoint_);
    for (int i = 0; i < corners.Size(); ++i) shape.Add(Pointf(corners[i]));
    // The stored loop leaves out the repeated first corner, so the preview adds it to draw the
    // fourth side.
    shape.Add(Pointf(corners[0]));
  } else if (firstPointSet_ == 1 && isCircle(regionMode_)) {
    const double r = std::hypot(cursorPoint_.x - firstPoint_.x, cursorPoint_.y - firstPoint_.y);
    for (int i = 0; i < kCirclePoints; ++i) {
      // Dividing by 99 puts the last point at a full turn, on top of the first, which closes the
      // drawn ring. circleFromCenter divides by 100, as its loop must not repeat a point.
      const double a = i * 2 * M_PI / (kCirclePoints - 1);
      shape.Add(Pointf(firstPoint_ + Point(r * std::cos(a), r * std::sin(a), 0)));
    }
  }
  shapePreview_ = scenePolyline(shape, scene2::magenta);
  guidePreview_ = scenePolyline(guide, scene2::red);
  refreshMainView();
}

void CCMDDefineBoundary::Finish() {
  if (CGLEngine* engine = getGLEngine())
    if (engine->GetUICallback() == this) engine->SetUICallback(nullptr);
  regionMode_ = None;
  DestroyPrompt();
  doc_ = nullptr;
  geometry_.reset();
  job_.reset();
  idle_ = true;
  polygonPoints_.Clear();
  firstPointSet_ = 0;
  shapePreview_.reset();
  guidePreview_.reset();
  refreshMainView();
  // Finish can come a second time, as when Reset ends the command while the palette is open and
  // the chooser then finishes too; the test keeps EndCommand from running twice.
  if (IsRunning()) EndCommand();
}

void CCMDDefineBoundary::Reset() {
  if (IsRunning()) Finish();
}
