// "Extrude2D": reads a DXF or SVG drawing, asks its units (unless the DXF
// header names them or the SVG states its size in mm, cm, in, pt or pc) and the
// part's thickness, and makes the slab over its closed outlines the document's
// model; the open outlines left out are named once the units are known. The
// document is untouched until the slab is built. The slab is built
// on a worker thread while a progress bar (with Cancel) shows, as a job file is
// read; no command can start meanwhile, so the tessellator is the worker's alone.
#include <wx/busyinfo.h>
#include <wx/choicdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "QuickFlipLayout.h"
#include "Preferences.h"
#include "camlib/EventWatcher.h"
#include "commands/GeometryChange.h"
#include "gui/ChoiceDialog.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/SvgImport.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Box.h"
#include "tv/str.h"

namespace {

std::wstring tr(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// Asks whether the drawing is in millimetres or inches, showing its size read
// both ways in the display unit. With `css`, the drawing read at 96 pixels to
// the inch is offered first, and chosen by default. `choice` receives the index
// of the answer; false when cancelled.
bool askDrawingUnits(const std::vector<CPolyline>& closed, const std::vector<CPolyline>* css,
                     int& choice) {
  const auto size = [](const std::vector<CPolyline>& outlines) {
    Box3 box;
    for (const CPolyline& p : outlines) box.Extend(p.GetBounds());
    return std::pair{box.max.x - box.min.x, box.max.y - box.min.y};
  };
  const auto [w, h] = size(closed);
  const bool mm = getDisplayMM();
  const double f = mm ? 1.0 : 1.0 / 25.4;
  const double g = mm ? 25.4 : 1.0;
  const wxString word = mm ? "mm" : "in";
  wxArrayString choices;
  if (css) {
    const auto [cw, ch] = size(*css);
    choices.Add(wxString::Format(_("File is px (96 per inch): (%.2f, %.2f %s)"), cw * g, ch * g, word));
  }
  choices.Add(wxString::Format(_("File is MM: (%.2f, %.2f %s)"), w * f, h * f, word));
  choices.Add(wxString::Format(_("File is Inch: (%.2f, %.2f %s)"), w * g, h * g, word));
  ChoiceDialog dialog(getMainWindow(), _("What are the units for this file?"), _("Select Units"), choices);
  // Every choice in sight without scrolling.
  for (wxWindow* child : dialog.GetChildren())
    if (auto* list = dynamic_cast<wxListBox*>(child)) {
      const int rows = static_cast<int>(choices.size()) + 1;
      list->SetMinSize(wxSize(-1, rows * list->GetCharHeight() * 2));
      dialog.GetSizer()->SetSizeHints(&dialog);
    }
  dialog.SetSelection(0);
  if (dialog.ShowModal() != wxID_OK) return false;
  choice = dialog.GetSelection();
  return true;
}

// Tells the user of the parts of a drawing that were left out or not applied
// (a clip or a mask read whole), naming the first ten; nothing when none were.
void warnLeftOut(CTolvane* platform, const std::vector<std::string>& leftOut) {
  if (leftOut.empty()) return;
  constexpr size_t kShown = 10;
  wxString text = _("Parts of the drawing were left out or not applied:");
  for (size_t i = 0; i < std::min(kShown, leftOut.size()); ++i)
    text += "\n" + wxString::FromUTF8(leftOut[i]);
  if (leftOut.size() > kShown)
    text += "\n" + wxString::Format(_("and %zu more."), leftOut.size() - kShown);
  platform->ShowWarning(text.ToStdWstring());
}

// Reads an SVG drawing at 96 pixels to the inch (SVG's own, at which
// renderers draw a drawing sized in pixels, in percent or not at all). A size in
// an absolute unit makes that reading the drawing, its units known; otherwise
// it goes to `css` and the drawing is read again at 72 (from the same reading
// of the file). The user is told of elements left out. False when the file
// cannot be read, with the reason in `why`.
bool readSvgDrawing(CTolvane* platform, const std::string& path, DrawingOutlines& drawing,
                    DrawingOutlines& css, std::string& why) {
  SvgImportReport report;
  std::string text;
  if (!readSvgFile(path.c_str(), text, &report) || !importSvgText(text, css.closed, css.open, &report, 96)) {
    why = report.error;
    return false;
  }
  const SvgSizeUnit sizeUnit = report.sizeUnit;
  if (sizeUnit == SvgSizeUnit::Pixels || sizeUnit == SvgSizeUnit::None) {
    report = SvgImportReport();
    if (!importSvgText(text, drawing.closed, drawing.open, &report)) {
      why = report.error;
      return false;
    }
    warnLeftOut(platform, report.leftOut);
    return true;
  }
  warnLeftOut(platform, report.leftOut);
  drawing = std::move(css);
  css = DrawingOutlines();
  drawing.unitsKnown = true;
  drawing.metric = sizeUnit == SvgSizeUnit::Metric;
  drawing.scale = 25.4;  // the import's inches
  return true;
}

// Builds the slab on a worker thread while the progress bar shows. Null when
// no slab results or the user pressed Cancel; a Cancel pressed as the work
// ends still discards it. An exception of the work is raised again here, on
// the calling thread.
std::shared_ptr<CPolygonModel2> extrudeShowingProgress(CTolvane* platform,
                                                       const std::vector<CPolyline>& closed,
                                                       double thickness) {
  DocumentLoading loading(platform);
  std::shared_ptr<CPolygonModel2> model;
  std::exception_ptr failure;
  const bool stopped = runShowingProgress(
      _("Extrude 2D"), _("Building the solid..."),
      [&](const std::function<bool(double)>& progress) { model = makeExtrudedModel(closed, thickness, progress); },
      failure);
  if (failure) std::rethrow_exception(failure);
  if (stopped) model.reset();
  return model;
}

class CCMDExtrude2D : public CCAMCommand {
public:
  CCMDExtrude2D() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    bool replace = false;
    const json_value& replaceArg = args.Find("replace");
    if (replaceArg.IsBool()) replaceArg.GetBool(replace);
    std::wstring path;
    args.Find("filename").GetWString(path);
    if (path.empty()) {
      path = selectFileToOpen(_("2D files (*.dxf *.svg)|") + bothCasePatterns("*.dxf;*svg"))
                 .ToStdWstring();
      if (path.empty()) return false;
      if (!replace && !confirmCloseJob(platform, doc)) return false;
    }
    const wxFileName name(path);
    if (!name.HasExt() || name.GetExt().empty()) return false;

    DrawingOutlines drawing;
    const wxString ext = name.GetExt().Lower();
    bool read = true;
    DrawingOutlines css;  // an SVG drawing at 96 pixels to the inch, when its size is not absolute
    std::string why;      // why a drawing could not be read, when the reader says
    if (ext == "dxf") {
      std::vector<std::string> problems;
      {
        wxBusyInfo busy(_("Loading File..."), getMainWindow());
        read = gatherDxfOutlines(toUtf8(path), drawing, &problems);
      }
      if (read) warnLeftOut(platform, problems);
    } else if (ext == "svg" || ext == "svgz") {
      // A compressed drawing is refused by the reader, saying so.
      read = readSvgDrawing(platform, toUtf8(path), drawing, css, why);
    }
    if (!read) {
      platform->ShowError(why.empty() ? tr("Couldn't Open File.")
                                      : tr("Couldn't Open File.") + L"\n" + wxString::FromUTF8(why).ToStdWstring());
      return false;
    }
    if (drawing.closed.empty()) {
      if (ext == "dxf")
        platform->ShowMessage(tr("The DXF file contained no closed vectors."), tr("DXF Error"));
      else
        platform->ShowMessage(tr("The SVG file contained no closed vectors."), tr("SVG Error"));
      return false;
    }

    bool metric = drawing.metric;
    double factor = drawing.scale;
    if (!drawing.unitsKnown) {
      const bool offerCss = ext == "svg" || ext == "svgz";
      int choice = 0;
      if (!askDrawingUnits(drawing.closed, offerCss ? &css.closed : nullptr, choice)) return false;
      if (offerCss && choice == 0) {
        drawing = std::move(css);  // in inches, as the inch choice
        metric = false;
      } else {
        metric = choice == (offerCss ? 1 : 0);
      }
      factor = metric ? 1.0 : 25.4;
    }
    // Refused before the thickness is asked: the outlines in millimetres must
    // fit the model's range and keep their shape in its single precision.
    for (CPolyline& p : drawing.closed) p *= factor;
    Point where;
    switch (checkExtrusionRange(drawing.closed, 0, &where)) {
      case ExtrusionRange::Fits:
        break;
      case ExtrusionRange::TooFar:
        platform->ShowError(
            wxString::Format(_("The drawing %s has coordinates too far from the origin (more "
                               "than %lld mm); it cannot be extruded."),
                             name.GetFullName(), static_cast<long long>(kMaxModelCoordinate))
                .ToStdWstring());
        return false;
      case ExtrusionRange::Collapses:
        platform->ShowError(
            wxString::Format(_("The drawing %s has an outline near (%.3f, %.3f) mm too small to "
                               "keep its shape so far from the origin; it cannot be extruded."),
                             name.GetFullName(), where.x, where.y)
                .ToStdWstring());
        return false;
    }
    const std::string openNote = openOutlinesNote(drawing.open, factor, getDisplayMM());
    if (!openNote.empty()) warnLeftOut(platform, {openNote});
    Dimension thickness(1, metric ? 1.0 : 25.4);
    const double defaultMM = thickness.Value();
    double thicknessMM = defaultMM;
    if (platform->GetDimension(tr("Enter Geometry Thickness"), thickness, 0.01, 1000, 0.001, 10))
      thicknessMM = thickness.ToMM();

    auto model = extrudeShowingProgress(platform, drawing.closed, thicknessMM);
    if (!model) return false;

    notifyDocumentLoaded();
    std::shared_ptr<CTolvaneDoc> shared = doc->shared_from_this();
    const ReplacedModelFit fit(*doc);  // the layout the job was made with, before the model goes
    setDocumentGeometry(shared, model);
    if (replace && doc->GetJob()->GetStock()) {
      fit.Fit(platform, *doc);
      geometryChanged(*doc);
    } else {
      resetJobForGeometry(shared, getRetractHeightPreference());
    }
    finishDocumentLoad(path, replace);
    return true;
  }
  const char* GetName() override { return "Extrude2D"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDExtrude2D theExtrude2DCommand;

}  // namespace
