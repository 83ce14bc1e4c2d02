// "open_step_file": reads a STEP file, meshes each of its solids into one
// object of a new polygon model, makes that the document's model and prepares
// the job for it. The document is untouched until the file gave geometry.
// The file is read and meshed on a worker thread while a progress bar (with
// Cancel) shows; meanwhile no command may start.
#include <wx/evtloop.h>
#include <wx/intl.h>
#include <wx/numformatter.h>

#include <exception>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CCMDOpenStepFile.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "JobSaving.h"
#include "LoadSteps.h"
#include "QuickFlipLayout.h"
#include "MainFrame.h"
#include "Preferences.h"
#include "camlib/EventWatcher.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StepFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

namespace {

// Failed allocations throw std::bad_alloc while any holder lives, whatever
// handler the program set for them; the last to go puts it back. A reading
// left behind holds one until it ends.
class AllocationFailuresThrow {
public:
  AllocationFailuresThrow() {
    const std::lock_guard<std::mutex> guard(lock());
    if (holders()++ == 0) previous() = std::set_new_handler(nullptr);
  }
  ~AllocationFailuresThrow() {
    const std::lock_guard<std::mutex> guard(lock());
    if (--holders() == 0) std::set_new_handler(previous());
  }
  AllocationFailuresThrow(const AllocationFailuresThrow&) = delete;
  AllocationFailuresThrow& operator=(const AllocationFailuresThrow&) = delete;

private:
  static std::mutex& lock() {
    static std::mutex* const m = new std::mutex;
    return *m;
  }
  static int& holders() {
    static int n = 0;
    return n;
  }
  static std::new_handler& previous() {
    static std::new_handler handler = nullptr;
    return handler;
  }
};

// One reading at a time: a reading left behind ends before the next one
// starts, as the kernel's reader keeps state of its own.
std::mutex& readingLock() {
  static std::mutex* const m = new std::mutex;
  return *m;
}

StepFileReader& testReader() {
  static StepFileReader reader;
  return reader;
}

}  // namespace

void setStepFileReader(StepFileReader reader) { testReader() = std::move(reader); }

namespace {

// A face's surface as the user reads it: the reader's plain words, through
// the catalogue.
wxString surfaceWords(const std::string& surface) {
  // The words the reader gives, for the catalogue.
  [[maybe_unused]] static const char* const kWords[] = {
      wxTRANSLATE("plane"),          wxTRANSLATE("cylinder"),         wxTRANSLATE("cone"),
      wxTRANSLATE("sphere"),         wxTRANSLATE("torus"),            wxTRANSLATE("Bezier surface"),
      wxTRANSLATE("B-spline surface"), wxTRANSLATE("surface of revolution"), wxTRANSLATE("surface of extrusion"),
      wxTRANSLATE("offset surface"), wxTRANSLATE("surface")};
  return wxGetTranslation(wxString::FromUTF8(surface.empty() ? "surface" : surface));
}

wxString surfaceWords(const StepReadReport::CoarseFace& face) { return surfaceWords(face.surface); }

}  // namespace

// The meshing's deflection (mm): faces the reader did not mesh within it
// (meshed coarser, lying farther off, or left out) are named.
constexpr double kDeflection = 0.0025;
// Points kept farther apart than the deflection are told of: a part beyond
// 32 m from the origin.
constexpr double kFarSpacing = kDeflection;

std::wstring stepReadNotes(const StepReadReport& report) {
  constexpr size_t kNamed = 8;
  wxString text;
  // Faces coarser for their budget, and faces coarser because the file
  // places their edges only within a wider tolerance, told apart. Faces
  // holding open sides are told with their solid's open sides below.
  for (const bool loose : {false, true}) {
    std::vector<const StepReadReport::CoarseFace*> faces;
    for (const StepReadReport::CoarseFace& f : report.coarseFaces)
      if ((f.fileTolerance > 0) == loose) faces.push_back(&f);
    if (faces.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += loose ? wxString::Format(wxPLURAL("%zu face was meshed coarser, as the file places its edges only within "
                                              "a wider tolerance:",
                                              "%zu faces were meshed coarser, as the file places their edges only "
                                              "within a wider tolerance:",
                                              faces.size()),
                                     faces.size())
                  : wxString::Format(wxPLURAL("%zu face was not meshed as asked (within %.4f mm of its surface):",
                                              "%zu faces were not meshed as asked (within %.4f mm of their surface):",
                                              faces.size()),
                                     faces.size(), kDeflection);
    for (size_t i = 0; i < faces.size() && i < kNamed; ++i) {
      const StepReadReport::CoarseFace& f = *faces[i];
      if (f.failed && f.deviation < 0)
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): left out, the mesher failed on it"), f.solid,
                                        f.face, surfaceWords(f));
      else if (f.failed)
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): the mesher failed on it; filled from its "
                                          "boundary, within %.4f mm"),
                                        f.solid, f.face, surfaceWords(f), f.deviation);
      else if (f.deviation < 0 && f.tooLarge)
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): left out, too large to mesh"), f.solid, f.face,
                                        surfaceWords(f));
      else if (f.deviation < 0)
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): left out, its boundary crosses itself"), f.solid,
                                        f.face, surfaceWords(f));
      else if (loose)
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): within %.4f mm (its edges within %.4f mm)"),
                                        f.solid, f.face, surfaceWords(f), f.deviation, f.fileTolerance);
      else
        text += "\n" + wxString::Format(_("solid %d, face %d (%s): within %.4f mm"), f.solid, f.face,
                                        surfaceWords(f), f.deviation);
    }
    if (faces.size() > kNamed) text += "\n...";
  }
  // Far from the origin the model keeps its points more coarsely than the
  // meshing's deflection: say where the part lies and how finely they are
  // kept.
  const float farthest = static_cast<float>(report.farthest);
  const double spacing = static_cast<double>(std::nextafter(farthest, std::numeric_limits<float>::infinity()) - farthest);
  if (spacing > kFarSpacing)
    text += (text.empty() ? "" : "\n") + wxString::Format(_("The part lies %.0f m from the origin, where the model keeps its points "
                                       "%.4f mm apart."),
                                     report.farthest / 1000, spacing);
  if (!report.openSolids.empty()) {
    if (!text.empty()) text += "\n\n";
    text += wxString::Format(wxPLURAL("%zu solid came in with open places in its mesh:",
                                      "%zu solids came in with open places in their mesh:", report.openSolids.size()),
                             report.openSolids.size());
    for (size_t i = 0; i < report.openSolids.size() && i < kNamed; ++i) {
      const StepReadReport::OpenSolid& solid = report.openSolids[i];
      text += "\n" + wxString::Format(wxPLURAL("solid %d: %zu triangle side not met by a neighbour",
                                               "solid %d: %zu triangle sides not met by a neighbour",
                                               solid.openSides),
                                      solid.solid, solid.openSides);
      // The faces those sides belong to.
      for (size_t k = 0; k < solid.faces.size() && k < kNamed; ++k)
        text += (k == 0 ? _(", on ") : wxString(", ")) +
                wxString::Format(_("face %d (%s)"), solid.faces[k].face, surfaceWords(solid.faces[k].surface));
      if (solid.faces.size() > kNamed) text += ", ...";
    }
    if (report.openSolids.size() > kNamed) text += "\n...";
  }
  return text.ToStdWstring();
}

namespace {

class CCMDOpenStepFile : public CCAMCommand {
public:
  CCMDOpenStepFile() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    bool replace = false;
    const json_value& replaceArg = args.Find("replace");
    if (replaceArg.IsBool()) replaceArg.GetBool(replace);
    std::wstring path;
    args.Find("filename").GetWString(path);
    if (path.empty()) {
      path = selectFileToOpen(_("Step files (*.step)|") + bothCasePatterns("*.step"))
                 .ToStdWstring();
      if (path.empty()) return false;
      if (!replace && !confirmCloseJob(platform, doc)) return false;
    }

    auto model = std::make_shared<CPolygonModel2>();
    StepReadReport report;
    {
      DocumentLoading loading(platform);
      // The reading's own: a reading left behind after Cancel goes on with
      // them, and whatever it makes is dropped with them.
      auto read = std::make_shared<bool>(true);
      auto readReport = std::make_shared<StepReadReport>();
      std::exception_ptr failure;
      // While the file is read, a failed allocation is an exception the
      // reading answers (nothing changes), not the end of the program.
      auto throwing = std::make_shared<AllocationFailuresThrow>();
      const WorkOutcome outcome = runLeavingBehind(
          _("Open STEP File"), _("Reading and meshing the STEP file..."),
          [model, read, readReport, throwing, reader = testReader(),
           file = toUtf8(path)](const std::function<bool(double)>& progress) {
            const std::lock_guard<std::mutex> one(readingLock());
            // Cancelled while a reading left behind was ending.
            if (!progress(0)) return;
            *read = reader ? reader(file, *model, progress, readReport.get())
                           : loadStepFile(file, *model, true, progress, readReport.get());
          },
          failure);
      throwing.reset();
      // Cancelled: the document stays as it was, and nothing more is said.
      if (outcome != WorkOutcome::kFinished || !*read) return false;
      report = *readReport;
      if (failure) {
        model = std::make_shared<CPolygonModel2>();
        try {
          std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
          report.outOfMemory = true;
        } catch (...) {
          // Any other failure counts as a file without geometry.
        }
      }
    }
    if (report.triangleLimit > 0) {
      model.reset();
      platform->ShowError(wxString::Format(_("The STEP file is too large to mesh: its solids need more than %s "
                                             "triangles."),
                                           wxNumberFormatter::ToString(static_cast<long>(report.triangleLimit)))
                              .ToStdWstring());
      return false;
    }
    if (report.outOfMemory) {
      model.reset();
      platform->ShowError((_("Memory Allocation Error: ") + _("there is not enough memory to read and mesh the STEP file.") +
                           _("\nProgram may be in an unstable state.\n") + _("Please exit and restart.\n"))
                              .ToStdWstring());
      return false;
    }
    if (report.damaged) {
      // Refused before or while the kernel read it: not a file without geometry.
      model.reset();
      platform->ShowMessage(_("The STEP file is damaged and could not be read.").ToStdWstring(), L"STEP Load Error");
      return false;
    }
    if (model->IsEmpty()) {
      std::wstring text = L"The file contained no geometry";
      if (report.solids == 0 && (report.looseFaces > 0 || report.looseShells > 0)) {
        const wxString faces = wxString::Format(wxPLURAL("%d face", "%d faces", report.looseFaces), report.looseFaces);
        const wxString shells =
            wxString::Format(wxPLURAL("%d shell", "%d shells", report.looseShells), report.looseShells);
        text += L"\n" + (report.looseShells > 0
                              ? wxString::Format(_("It holds %s in %s and no solid; only solids are read."), faces, shells)
                              : wxString::Format(_("It holds %s and no solid; only solids are read."), faces))
                             .ToStdWstring();
      }
      // Faces left out are named here too: they may be all the file held.
      const std::wstring notes = stepReadNotes(report);
      if (!notes.empty()) text += L"\n\n" + notes;
      platform->ShowMessage(text, L"STEP Load Error");
      return false;
    }
    notifyDocumentLoaded();
    std::shared_ptr<CTolvaneDoc> shared = doc->shared_from_this();
    const ReplacedModelFit fit(*doc);  // the layout the job was made with, before the model goes
    setDocumentGeometry(shared, model);
    if (replace && doc->GetJob()->GetStock()) {
      fit.Fit(platform, *doc);
    } else {
      resetJobForGeometry(shared, getRetractHeightPreference());
    }

    if (CMainFrame* frame = getMainFrame()) {
      if (!replace) doc->MarkUnchanged();
      frame->AddRecentFile(path);
      frame->RefreshAfterLoad();
      // The model drawn fitted before any message about it; the fit redraws
      // the view (each extra redraw of a large model costs seconds where the
      // drawing is done without a graphics card). The load's own refresh
      // fits and redraws once more after this event.
      frame->FitToWindow();
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
      CTolvane::Get()->QueueCommand("FitToWindow");
    } else {
      finishDocumentLoad(path, replace);
    }
    if (const std::wstring notes = stepReadNotes(report); !notes.empty()) platform->ShowWarning(notes);
    json_value orientArgs = json_value::MakeObject();
    orientArgs["fileUnitsFixed"].SetBool(true);
    platform->QueueCommand("orientgeometry", orientArgs);
    return true;
  }
  const char* GetName() override { return "open_step_file"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDOpenStepFile theOpenStepFileCommand;

}  // namespace
