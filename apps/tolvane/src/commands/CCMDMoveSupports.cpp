/*
 * Places supports on a polygon model from mouse clicks in the 3-D view. Run gathers the outlines,
 * sizes, stock box and pick plane into members, installs the command as the view's mouse callback
 * and pumps events until picking ends. Mouse events handled meanwhile reach OnMouse, which turns
 * the cursor into a line with supportLineForPoint, previews it, and sends a left click through
 * AddSupportAlong and AddSupportBetween to the model. A non-null model marks the picking phase:
 * without it OnMouse and both adding methods do nothing, so it is set before the callback is
 * installed and dropped after the callback is removed.
 */
#include "commands/CCMDMoveSupports.h"

#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "AppFolders.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "Preferences.h"
#include "camlib/Stock.h"
#include "commands/GeometryChange.h"
#include "dialogs/CdlgAddSupports.h"
#include "dialogs/CdlgSupportDimensions.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonSupport.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Transform.h"
#include "tv/utils.h"
#include "view/GLEngine.h"
#include "view/Scene.h"

namespace {

// Constructed during static initialisation, when its constructor registers it. It has internal
// linkage, so other source files reach it through Get.
CCMDMoveSupports theMoveSupportsCommand;

// These keys name the stored sizes and are used alike for the defaults, the reads and the writes
// in Run; a renamed key no longer finds the value saved under the old one.
const char* const kWidthKey = "SupportWidth";
const char* const kHeightKey = "SupportHeight";
const char* const kZKey = "SupportZ";
constexpr int kOutlineDivisions = 8000;
// The dimensions dialog's kind of position for a typed value.
constexpr int kTypedPosition = 3;

void showBox(const wxString& text, const wxString& title) { wxMessageBox(text, title, wxOK | wxCENTRE, nullptr); }

// The main window has been hidden or is going (the program is closing);
// without any main window the dialog alone decides.
bool mainWindowGone() {
  MainFrameLink* link = getMainFrameLink();
  if (!link) return false;
  wxWindow* main = link->GetWindow();
  return !main || main->IsBeingDeleted() || !main->IsShown();
}

// Whether q lies inside the outlines, a hole's inside counting as outside
// (even-odd over every edge, the closing one included).
bool insideOutlines(const Point2d& q, const std::vector<CPolyline2d>& outlines) {
  // Each outline's winding number has the parity of its crossings.
  int winding = 0;
  for (const CPolyline2d& outline : outlines) winding += outline.WindingNumber(q);
  // A point in a hole is wound once by the outer outline and once by the hole, giving 0 or ±2,
  // which is even and so outside. Comparing with 0 rather than 1 matters because -1 % 2 is -1 in
  // C++.
  return winding % 2 != 0;
}

// Whether the segment from a to b meets an outline anywhere but at a.
bool crossesOutlines(const Point2d& a, const Point2d& b, const std::vector<CPolyline2d>& outlines) {
  // Solves a + t(b - a) = c + u(d - c) for each edge. From (0,0) to (10,0) against the edge
  // (4,-1)-(4,1), den is 20, t is 0.4 and u is 0.5, so they cross.
  const double rx = b.x - a.x, ry = b.y - a.y;
  for (const CPolyline2d& outline : outlines) {
    const int n = outline.Size();
    for (int i = 0; i < n; ++i) {
      // The modulo adds the closing edge from the last point to the first. If an outline repeats
      // its first point at the end, that edge has no length, den is 0 and it is skipped.
      const Point2d c = outline.GetPoint(i), d = outline.GetPoint((i + 1) % n);
      const double sx = d.x - c.x, sy = d.y - c.y;
      const double den = rx * sy - ry * sx;
      // Parallel edges, collinear ones included, have no single crossing and would divide by zero.
      if (den == 0) continue;
      const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den;
      const double u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
      // The lower limit on t is a fraction of the segment's length. It leaves out the contact at
      // a, which the caller places on an outline, where rounding may give a t slightly above 0.
      if (t > 1e-9 && t <= 1 && u >= 0 && u <= 1) return true;
    }
  }
  return false;
}

// Without a job or a stock the result is a default-constructed box.
Box3 stockBounds(CTolvaneDoc& doc) {
  if (auto job = doc.GetJob())
    if (auto stock = job->GetStock()) return stock->GetBounds();
  return Box3();
}

}  // namespace

CCMDMoveSupports::CCMDMoveSupports() { Register(this); }

CCMDMoveSupports* CCMDMoveSupports::Get() { return &theMoveSupportsCommand; }

// Only sets a flag; Run's loop sees it on its next check and does the cleanup itself. A Reset that
// arrives while one of Run's dialogs is open is kept and ends the loop before its first pass.
void CCMDMoveSupports::Reset() { stopRequested = true; }

bool CCMDMoveSupports::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  // Cleared at the start because Reset leaves it set; otherwise a Reset from before this run would
  // end the picking at once.
  stopRequested = false;
  levelSupports = false;
  CPreferences* prefs = getPreferences();
  prefs->SetDefaultDimension(kWidthKey, supportWidth);
  prefs->SetDefaultDimension(kHeightKey, supportHeight);
  prefs->SetDefaultDimension(kZKey, supportZ);

  const auto geometry = doc->GetGeometry();
  if (!geometry) return false;
  if (geometry->IsEmpty()) {
    showBox(_("No file loaded"), _("Warning"));
    return false;
  }
  auto polygons = std::dynamic_pointer_cast<CPolygonModel2>(geometry);
  stockBox = stockBounds(*doc);
  if (!polygons) {
    showBox(_("Supports can only be added to a polygon job"), _("Error"));
    return false;
  }

  {
    wxBusyInfo busy(_("Calculating outlines..."));
    // Lets pending events through so that the busy message can paint before the outline
    // calculation blocks this thread.
    yieldToEvents();
    outlines = computeModelOutline(polygons->GetObjects(), kOutlineDivisions);
  }
  if (outlines.empty()) {
    showBox(_("No outlines found"), _("Error"));
    return false;
  }
  units = doc->GetUnits();

  if (polygons->GetSupportCount() > 0) {
    wxMessageDialog question(getMainWindow(), _("Do you want to delete existing supports?"), wxString(),
                             wxYES_NO);
    if (question.ShowModal() == wxID_YES) {
      polygons->ClearSupports();
      geometryChanged(*doc);
    }
  }

  if (CGLEngine* engine = getGLEngine()) engine->ResetViewAngles();
  if (CMainFrame* frame = getMainFrame()) frame->FitToWindow();
  refreshMainView();

  const bool displayMM = getDisplayMM();
  prefs->GetDimension(kWidthKey, supportWidth);
  prefs->GetDimension(kHeightKey, supportHeight);
  prefs->GetDimension(kZKey, supportZ);
  supportWidth.ConvertUnits(displayMM);
  supportHeight.ConvertUnits(displayMM);
  supportZ.ConvertUnits(displayMM);

  {
    CdlgSupportDimensions sizes(getMainWindow(), 10018, _("Support Dimensions"), wxDefaultPosition,
                                wxSize(400, 300), wxDEFAULT_DIALOG_STYLE);
    const Box3 box = polygons->GetTransformedBoundingBox(RigidTransform(), true);
    // Cancel returns before the sizes are stored and before model is set, so no picking state
    // needs undoing.
    if (sizes.Execute(supportWidth, supportHeight, supportZ, Dimension(units, box.GetMax().z),
                      Dimension(units, box.GetMin().z)) != wxID_OK)
      return false;
    // The geometry's top, middle and bottom always give a position; a typed
    // one does once the user has typed it (0 included). Only the 0 a fresh
    // settings file offers, never chosen, keeps the shown line's ends.
    levelSupports = sizes.GetAlignment() != kTypedPosition || sizes.IsPositionChosen();
  }
  // Stored as soon as the dialog is accepted, so the sizes are kept even if no support is placed
  // afterwards.
  prefs->SetDimension(kWidthKey, supportWidth);
  prefs->SetDimension(kHeightKey, supportHeight);
  prefs->SetDimension(kZKey, supportZ);
  supportZMM = supportZ.ValueIn(true);

  stockBox = stockBounds(*doc);
  // A horizontal plane halfway up the stock: with the stock from Z -10 to 0, the cursor is
  // projected onto Z -5.
  pickPlane = Plane(Point(0, 0, (stockBox.GetMin().z + stockBox.GetMax().z) / 2), Point(0, 0, 1));
  // The move leaves polygons empty, so code from here on must use model.
  model = std::move(polygons);
  document = doc;

  auto* window = new CdlgAddSupports(getMainWindow(), 10016, _("Add Supports"), wxDefaultPosition,
                                     wxSize(400, 300), wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxSYSTEM_MENU);
  dialog = window;
  if (wxWindow* main = getMainWindow()) window->Move(main->GetPosition());
  window->Show();
  // Installed last, when the model, plane, outlines and sizes that OnMouse reads are all in place.
  if (CGLEngine* engine = getGLEngine()) engine->SetUICallback(this);

  // yieldToEvents is where clicks are handled and the window can be closed or destroyed, so the
  // weak reference is tested again on each pass before IsShown is called.
  while (!stopRequested && dialog && dialog->IsShown() && !mainWindowGone()) {
    sleepMilliseconds(10);
    yieldToEvents();
  }

  // The window may already be gone, so it is fetched from the weak reference and not from the raw
  // pointer. Destroy puts off deleting a top-level window until its pending events are done.
  if (CdlgAddSupports* open = dialog.get()) {
    open->Hide();
    open->Destroy();
  }
  dialog = nullptr;
  // Another callback may have been installed meanwhile; only this command's own is removed.
  if (CGLEngine* engine = getGLEngine())
    if (engine->GetUICallback() == this) engine->SetUICallback(nullptr);
  refreshMainView();
  model.reset();
  document = nullptr;
  previewLine.reset();
  return true;
}

bool CCMDMoveSupports::OnMouse(const MouseInfo& mouse) {
  if (!model) return true;
  Point p;
  if (CGLEngine* engine = getGLEngine()) {
    if (!engine->ScreenToPlane(static_cast<int>(mouse.x), static_cast<int>(mouse.y), pickPlane, p)) p = Point();
  }
  Point start, end;
  double best = 0;
  // start and end are meaningful only for SupportLine::Line, so both other results return before
  // they are used.
  const SupportLine line = supportLineForPoint(p, outlines, stockBox, start, end, best);
  if (line == SupportLine::Blocked) {
    previewLine.reset();
    if (mouse.leftPressed)
      showBox(_("A support runs from the stock round the part into the part, and there is no stock next to the "
                "part here. Click in the stock round the part, or nearer its edge, to add a support."),
              _("Supports"));
    return true;
  }
  if (line == SupportLine::None) return true;
  // At distance 0 the cursor is on the outline and gives no direction to draw, so the previous
  // preview and its stored ends stay.
  if (best > 0) {
    CPolylinef line;
    line.Add(Pointf(start));
    line.Add(Pointf(end));
    previewLine = tv::scene::Instance().AddPolyline(line, scene2::color(1, 0, 0, 1));
    // Without the depth test the line stays visible where the model would cover it.
    previewLine->SetDepthTested(false);
    previewStart = start;
    previewEnd = end;
  }
  if (mouse.leftPressed) {
    AddSupportAlong(start, end);
    refreshMainView();
    return true;
  }
  // The count test keeps the index from becoming -1 on a model without supports.
  if (mouse.rightPressed && model->GetSupportCount() > 0) {
    model->RemoveSupport(model->GetSupportCount() - 1);
    if (document) geometryChanged(*document);
    return true;
  }
  return false;
}

bool CCMDMoveSupports::AddSupportBetween(const Point& start, const Point& end) {
  if (!model) return false;
  const double width = supportWidth.ValueIn(true), height = supportHeight.ValueIn(true);
  // Clicks beyond the stock along one line cut back to the same start: a
  // second tab on the first would add nothing.
  constexpr double kSame = 1e-9;
  for (int i = 0; i < model->GetSupportCount(); ++i) {
    const PolygonSupport& placed = model->GetSupport(i);
    // Ends and size must all match, in millimetres: the same line with a support 0.5 mm wider is
    // still added.
    if (placed.GetStart().Distance(start) <= kSame && placed.GetEnd().Distance(end) <= kSame &&
        std::fabs(placed.GetWidth() - width) <= kSame && std::fabs(placed.GetHeight() - height) <= kSame)
      return false;
  }
  {
    wxBusyInfo busy(_("Building Support"));
    PolygonSupport support;
    support.SetEnds(start, end);
    support.SetSize(width, height);
    model->AddSupport(support, stockBox);
  }
  if (document) geometryChanged(*document);
  return true;
}

bool CCMDMoveSupports::AddSupportAlong(const Point& start, const Point& end) {
  if (!model) return false;
  if (!levelSupports) return AddSupportBetween(start, end);
  // Half the larger side of the cross-section: a support 6 mm wide and 2 mm high gives a reach of
  // 3 mm.
  const double reach = std::max(supportWidth.ValueIn(true), supportHeight.ValueIn(true)) / 2;
  Point s, e;
  // A two-sided job leaves only what both of its sides leave standing.
  const bool bothSides = document && document->GetJob() && !document->GetJob()->IsThreeAxis();
  bool startsInPart = false;
  // startsInPart is read only after a failure and picks which of the two messages the user sees.
  if (!levelSupportEnds(*model, start, end, supportZMM, reach, s, e, bothSides, &startsInPart)) {
    if (startsInPart) {
      showBox(wxString::Format(_("At the support height (%s) this line starts inside the part, so the support "
                                 "would not reach the stock and was not added. Click in the stock round the "
                                 "part."),
                               wxString(supportZ.ToWString(-1, true))),
              _("Warning"));
      return false;
    }
    showBox(wxString::Format(_("The part has no surface at the support height (%s) along this line, so no "
                               "support was added."),
                             wxString(supportZ.ToWString(-1, true))),
            _("Warning"));
    return false;
  }
  // The levelled ends go on, so the check for copies compares the supports as built and not the
  // lines as clicked.
  return AddSupportBetween(s, e);
}

SupportLine supportLineForPoint(const Point& p, const std::vector<CPolyline2d>& outlines, const Box3& stock,
                                Point& start, Point& end, double& distance) {
  const Point2d q(p.x, p.y);
  bool found = false;
  Point2d nearest;
  for (const CPolyline2d& outline : outlines) {
    const Point2d c = outline.ClosestPoint(q);
    const double d = c.Distance(q);
    // The first outline always sets distance, so the caller's value does not matter; on a tie the
    // earlier outline wins. With no outlines distance is left untouched.
    if (!found || d < distance) {
      found = true;
      distance = d;
      nearest = c;
    }
  }
  if (!found) return SupportLine::None;
  const Point e(nearest.x, nearest.y, 0);
  if (!stock.ContainsXY(e)) return SupportLine::None;
  Point s = p;
  // A point on the part: the tab crosses the outline at the same place from
  // the stock's side, as from the point mirrored through the outline.
  const bool onPart = distance > 0 && insideOutlines(q, outlines);
  // With p at (8,5) on the part and the outline point at (10,5), the start becomes (12,5), equally
  // far out on the other side.
  if (onPart) s = Point(2 * e.x - p.x, 2 * e.y - p.y, p.z);
  if (distance > 0) {
    const Point lo = stock.GetMin(), hi = stock.GetMax();
    // Cuts s back along the line so that its direction is kept: with s.x 12, e.x 10 and the stock
    // ending at 11, the factor is 0.5 and s.x becomes 11. The strict tests on e keep the divisors
    // from being zero. Each cut only moves s towards e, which lies within the stock, so a Y cut
    // cannot undo an X cut.
    if (s.x > hi.x && e.x < hi.x) s = e + (s - e) * ((hi.x - e.x) / (s.x - e.x));
    if (s.x < lo.x && e.x > lo.x) s = s + (e - s) * ((lo.x - s.x) / (e.x - s.x));
    if (s.y > hi.y && e.y < hi.y) s = e + (s - e) * ((hi.y - e.y) / (s.y - e.y));
    if (s.y < lo.y && e.y > lo.y) s = s + (e - s) * ((lo.y - s.y) / (e.y - s.y));
  }
  // Mirrored onto the part again, beyond another stretch of the outline, or
  // outside the stock (the outline meets the stock's edge there): no stock
  // there to start from.
  if (onPart && (Point2d(s.x, s.y).Distance(nearest) <= 0 || !stock.ContainsXY(s) ||
                 insideOutlines(Point2d(s.x, s.y), outlines) ||
                 crossesOutlines(nearest, Point2d(s.x, s.y), outlines)))
    return SupportLine::Blocked;
  // The only place that writes start and end; on None and Blocked the caller's points keep their
  // values, though distance may have changed.
  start = s;
  end = e;
  return SupportLine::Line;
}
