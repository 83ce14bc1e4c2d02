// "SaveRelief3d": the document's relief as a triangle mesh (STL or DXF),
// either dense (two triangles per cell, written by the relief) or reduced:
// a Delaunay triangulation that keeps taking the grid point farthest from
// its surface until every point lies within a tolerance the user chooses,
// previewed as a wireframe in the view.
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CommandRunGuard.h"
#include "dialogs/dlgButtonDialog.h"
#include "dialogs/dlgTriangulate.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Delaunay.h"
#include "tv/FileWriter3d.h"
#include "tv/Transform.h"
#include "tv/ZData.h"
#include "view/ObjectRegistry.h"

namespace {

// Turns a relief into a mesh file, either by handing the chosen path to the relief or through a
// loop that asks for a tolerance, triangulates, shows the edges, then asks again or saves. A
// triangulation starts from one enclosing triangle and the grid's corners, then alternates between
// writing the heights of new faces into a pixel grid and inserting the cell where grid and relief
// differ most. The subdivision and the wireframe's id stay in the command object between these
// steps, and ShowWireframe needs the subdivision to exist. Leaving the loop drops both and shows
// the model again.
struct image_pixel {
  float z = 0;
  // Set once the cell has been tried as a mesh point, even if the insertion failed, so the search
  // does not pick it again.
  bool used = false;
};
using PixelGrid = CZData<image_pixel>;

// Includes x itself: 2.5 gives 2.5, 2.6 gives 3.5. Paired with the strict upper bound below, spans
// that share an edge never both claim a centre lying on it.
double firstPixelCentreFrom(double x) { return std::ceil(x - 0.5) + 0.5; }
double lastPixelCentreBefore(double x) { return std::ceil(x - 0.5) - 0.5; }

void rasterizeSpan(int width, int height, int row, double leftX, double leftZ, double rightX,
                   double rightZ, PixelGrid& grid) {
  // Triangles reaching to the enclosing triangle's corners extend far beyond the grid, so rows and
  // columns outside it are dropped here.
  if (row < 0 || row >= height) return;
  const float lx = static_cast<float>(leftX), lz = static_cast<float>(leftZ);
  const float dz = static_cast<float>(rightZ - leftZ), dx = static_cast<float>(rightX - leftX);
  for (double xc = firstPixelCentreFrom(leftX); xc <= lastPixelCentreBefore(rightX); xc += 1.0) {
    const int i = static_cast<int>(std::floor(xc));
    if (i < 0) continue;
    if (i >= width) break;
    // Linear between the ends: from x 1.5, z 10 to x 4.5, z 16, columns 1, 2 and 3 receive 10, 12
    // and 14.
    grid.GetData(i, row).z = lz + (static_cast<float>(xc) - lx) * dz / dx;
  }
}

// Writes the heights of the triangle (pixel coordinates) into the cells whose
// centres it covers; upper and left edges belong to it, lower and right not.
void rasterizeTriangle(Point a, Point b, Point c, PixelGrid& grid) {
  // Three swaps sort the corners by y, so a to c is the long edge and b splits the other side in
  // two.
  if (b.y < a.y) std::swap(a, b);
  if (c.y < a.y) std::swap(a, c);
  if (c.y < b.y) std::swap(b, c);
  if (c.y <= a.y) return;
  const int width = grid.GetWidth(), height = grid.GetHeight();
  auto along = [](const Point& p, const Point& q, double y, double& x, double& z) {
    const double t = (y - p.y) / (q.y - p.y);
    x = p.x + t * (q.x - p.x);
    z = p.z + t * (q.z - p.z);
  };
  for (double yc = firstPixelCentreFrom(a.y); yc <= lastPixelCentreBefore(c.y); yc += 1.0) {
    double longX, longZ, shortX, shortZ;
    along(a, c, yc, longX, longZ);
    // The strict test also keeps along() from dividing by zero: with a.y equal to b.y the first
    // branch is never taken, and with b.y equal to c.y the second is not.
    if (yc < b.y)
      along(a, b, yc, shortX, shortZ);
    else
      along(b, c, yc, shortX, shortZ);
    const int row = static_cast<int>(std::floor(yc));
    if (longX < shortX)
      rasterizeSpan(width, height, row, longX, longZ, shortX, shortZ, grid);
    else if (shortX < longX)
      rasterizeSpan(width, height, row, shortX, shortZ, longX, longZ, grid);
  }
}

wxString meshWildcard() {
  return _("Stereo Lithography File") + " (*.stl)|*.stl|" + _("DXF File") + " (*.dxf)|*.dxf";
}

// The chosen path, empty when cancelled.
wxString chooseMeshFile() {
  wxFileDialog dialog(nullptr, _("Select a file"), wxEmptyString, wxEmptyString, meshWildcard(),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
  wxString path = dialog.GetPath();
  // A name set on a GTK chooser that was never shown stays in the base.
  if (path.empty()) path = dialog.wxFileDialogBase::GetPath();
  return path;
}

// The short sleep keeps a loop waiting on a modeless dialog from using a whole processor core.
void pauseForEvents() {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  yieldToEvents();
}

class CCMDSaveRelief3d : public CCAMCommand {
public:
  CCMDSaveRelief3d() { Register(this); }
  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override;
  const char* GetName() override { return "SaveRelief3d"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return false; }
  bool SupportsReliefGeometry() override { return true; }

private:
  struct Outcome {
    bool interrupted = false;
    bool saveNow = false;
    // The worst error beyond the tolerance in the latest scan; 0 when no scan has run or none was
    // found.
    double largestError = 0;
  };
  Outcome Triangulate(tvReliefModel& relief, Dimension tolerance);
  void SaveTriangulation(const wxString& path);
  void ShowWireframe();

  std::unique_ptr<DelaunaySubdivision> triangulation;
  int wireframe = -1;
};

CCMDSaveRelief3d theSaveRelief3dCommand;

bool CCMDSaveRelief3d::Run(CTolvane*, CTolvaneDoc* doc, const json_value&) {
  CommandRunGuard guard(this);
  auto relief = std::dynamic_pointer_cast<tvReliefModel>(doc->GetGeometry());
  if (!relief) return false;
  triangulation.reset();

  const Dimension lowest(1, 0.01), highest(1, 10.0);
  Dimension shown(1, 0.2), last;
  dlgTriangulate dialog(getMainWindow(), ID_TRIANGULATE_DIALOG, _("Save As 3D"),
                        wxDefaultPosition, wxSize(400, 300), wxDEFAULT_DIALOG_STYLE);

  int road = wxID_CANCEL, faster = 0, slower = 0;
  {
    dlgButtonDialog chooser(getMainWindow(), 10052, _("Generic Dialog"));
    chooser.SetMessage(_("Save as 3D"), _("Select type of file:"));
    faster = chooser.AddButton(_("Faster but Larger"));
    slower = chooser.AddButton(_("Slower but Smaller"));
    road = chooser.ShowModal();
  }
  // The dense road returns from here before anything is hidden or drawn, so it needs none of the
  // cleanup at the end.
  if (road == faster) {
    const wxString path = chooseMeshFile();
    if (path.empty()) return true;
    return relief->SaveSurface(path.utf8_string());
  }
  if (road != slower) return true;

  for (;;) {
    SetHidesModel(triangulation != nullptr);
    dialog.Execute(lowest, highest, shown);
    while (dialog.IsShown()) pauseForEvents();
    const int code = dialog.GetReturnCode();
    if (code == wxID_CANCEL) break;
    // OK saves after triangulating, while a code other than OK or Cancel only previews. An
    // interrupted run overrides this: Save Now saves even from a preview, Stop brings the dialog
    // back even after OK.
    bool save = code == wxID_OK;
    const Dimension chosen = dialog.GetTolerance();
    Dimension next = chosen;
    // An unchanged tolerance reuses the mesh already built, so accepting a preview does not
    // compute it twice.
    if (chosen != last) {
      const Outcome outcome = Triangulate(*relief, chosen);
      if (outcome.interrupted) {
        save = outcome.saveNow;
        double value = outcome.largestError;
        // Interrupted before an error was measured: the relief's full height stands in as the
        // tolerance reached so far.
        if (value <= 0) {
          Point lo, hi;
          value = relief->QueryExtents(lo, hi) ? hi.z - lo.z : 0.0;
        }
        next = Dimension(1, value);
      }
    }
    // Cut down to four decimals, so 0.23456 becomes 0.2345. The same value goes into shown and
    // last, so confirming the offered tolerance after a stop can keep the partial mesh.
    next = Dimension(next.GetUnits(), std::floor(next.Value() * 10000) / 10000);
    shown = last = next;
    if (!save) continue;

    const wxString path = chooseMeshFile();
    if (path.empty()) break;
    SaveTriangulation(path);
    break;
  }

  scene2::object_registry::Instance().Remove(wireframe);
  SetHidesModel(false);
  refreshMainView();
  triangulation.reset();
  return true;
}

void CCMDSaveRelief3d::SaveTriangulation(const wxString& path) {
  std::shared_ptr<tv::FileWriter3d> writer = tv::makeFileWriter3d(path.ToStdWstring());
  if (!writer) {
    wxMessageBox(_("Invalid file extension"), _("Error"), wxOK);
    return;
  }
  if (!triangulation) return;
  std::vector<DelaunayFace> faces;
  triangulation->CollectTriangles(faces, true);
  writer->Open(path.ToStdWstring().c_str());
  // The normal is the cross product of the two edges leaving p2 and is not scaled to length 1.
  // Corners (0,0,0), (0,1,0), (1,0,0) give (0,0,1).
  for (const DelaunayFace& f : faces)
    writer->AddTriangle(f.p1, f.p2, f.p3, (f.p1 - f.p2).Cross(f.p3 - f.p2));
  writer->Close();
}

void CCMDSaveRelief3d::ShowWireframe() {
  auto& registry = scene2::object_registry::Instance();
  registry.Remove(wireframe);
  std::vector<CPolylinef> lines;
  lines.reserve(10000);
  triangulation->ForEachEdge(
      [&lines](Point a, Point b) { lines.emplace_back(Pointf(a), Pointf(b)); });
  wireframe = registry.AddPolylines(lines, scene2::color(1, 1, 1, 1));
  refreshMainView();
  // Lets pending clicks on the progress dialog's buttons through; the triangulation loop has no
  // other place where it handles events.
  yieldToEvents();
}

CCMDSaveRelief3d::Outcome CCMDSaveRelief3d::Triangulate(tvReliefModel& relief,
                                                         Dimension tolerance) {
  Outcome outcome;
  triangulation.reset();
  dlgButtonDialog progress(getMainWindow(), 10052, _("Generic Dialog"), wxDefaultPosition,
                           wxSize(400, 300), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  const int saveNow = progress.AddButton(_("Save Now"));
  progress.AddButton(_("Stop"));
  progress.SetMessage(_("Save as 3D"), _("Triangulating Geometry..."));
  progress.ShowCloseBox(false);
  progress.Show(true);

  const Box3 box = relief.GetTransformedBoundingBox(RigidTransform(), false);
  const double minX = box.min.x, minY = box.min.y, maxX = box.max.x, maxY = box.max.y;
  const double W = maxX - minX, H = maxY - minY;
  const double t = std::tan(60.0 * M_PI / 180.0);
  // Equilateral triangle around the box with a margin of 1: for W 100 and H 50, b is about 81, so
  // the base is about 162 wide and the apex about 140 above y0.
  const double y0 = minY - 1, b = (H + 2) / t + (W + 2) / 2, cx = minX + W / 2;
  triangulation = std::make_unique<DelaunaySubdivision>(Point(cx - b, y0, 0), Point(cx + b, y0, 0),
                                                        Point(cx, y0 + b * t, 0));

  const double tol = tolerance.ValueIn(true);
  const int width = relief.GetWidth(), height = relief.GetHeight();
  // Caps the passes at about a quarter of the cells; widening before the multiplication keeps
  // large grids from overflowing int.
  const long long limit = static_cast<long long>(width) * height / 4;
  PixelGrid grid(width, height, image_pixel{});
  std::vector<DelaunayFace> fresh;
  const double dx = relief.GetDx(), dy = relief.GetDy();
  // Rounds to the nearest cell and moves to its centre, so small errors in the division do no
  // harm: an offset of 1.4999999 with dx 0.5 still gives 3.5.
  auto toPixel = [&](const Point& p) {
    return Point(std::floor((p.x - minX) / dx + 0.5) + 0.5, std::floor((p.y - minY) / dy + 0.5) + 0.5,
                 p.z);
  };
  auto insert = [&](int x, int y) {
    Point p = relief.GetPoint(x, y);
    return triangulation->InsertSite(p, &fresh);
  };

  const int corners[4][2] = {{0, 0}, {0, height - 1}, {width - 1, 0}, {width - 1, height - 1}};
  for (const auto& c : corners) {
    insert(c[0], c[1]);
    grid.GetData(c[0], c[1]).used = true;
  }
  SetHidesModel(true);
  long long pass = 0;
  bool inserted = true;
  for (;;) {
    // The dialog's close box is off; a button hides the dialog, and its return code tells which
    // one.
    if (!progress.IsShown()) {
      outcome.interrupted = true;
      outcome.saveNow = progress.GetReturnCode() == saveNow;
      break;
    }
    // Redrawing every edge is slow, so it happens once per hundred passes; a stop is noticed at
    // the same rhythm.
    if (pass % 100 == 0) ShowWireframe();
    // Must come before the scan, which compares the relief with these heights. Only the faces
    // reported by the insertions are redrawn; other cells keep their values.
    for (const DelaunayFace& f : fresh)
      rasterizeTriangle(toPixel(f.p1), toPixel(f.p2), toPixel(f.p3), grid);
    fresh.clear();
    if (!inserted || pass > limit) break;
    inserted = false;
    ++pass;

    double best = 0;
    int bestX = -1, bestY = -1, fallbackX = -1, fallbackY = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const image_pixel& cell = grid.GetData(x, y);
        if (cell.used) continue;
        const double e = std::fabs(relief.GetZ(x, y) - cell.z);
        // The fallback is the cell that held the record before, not the second worst: errors 0.3,
        // 0.9, 0.5 in scan order leave 0.9 as best and 0.3 as fallback.
        if (e > tol && e > best) {
          fallbackX = bestX;
          fallbackY = bestY;
          best = e;
          bestX = x;
          bestY = y;
        }
      }
    outcome.largestError = best;
    if (bestX < 0) continue;
    if (!insert(bestX, bestY) && fallbackX >= 0 && insert(fallbackX, fallbackY))
      grid.GetData(fallbackX, fallbackY).used = true;
    // Retired even when its insertion failed. Each such pass uses up a cell, so the loop cannot
    // keep choosing the same one.
    grid.GetData(bestX, bestY).used = true;
    inserted = true;
  }

  // The box's outline goes in after the points, and after an interruption too, so a mesh saved
  // early gets its border as well.
  triangulation->InsertSegment(Point(minX, maxY, 0), Point(maxX, maxY, 0), nullptr);
  triangulation->InsertSegment(Point(maxX, maxY, 0), Point(maxX, minY, 0), nullptr);
  triangulation->InsertSegment(Point(maxX, minY, 0), Point(minX, minY, 0), nullptr);
  triangulation->InsertSegment(Point(minX, minY, 0), Point(minX, maxY, 0), nullptr);
  progress.Show(false);
  return outcome;
}

}  // namespace
