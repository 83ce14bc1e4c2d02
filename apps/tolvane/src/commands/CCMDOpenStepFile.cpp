// "open_step_file": reads a STEP file, meshes each of its solids into one
// object of a new polygon model, makes that the document's model and prepares
// the job for it. The document is untouched until the file gave geometry.
// The file is read and meshed on a worker thread while a progress bar (with
// Cancel) shows; meanwhile no command may start.
#include <wx/evtloop.h>
#include <wx/intl.h>

#include <exception>
#include <functional>

#include "AppFolders.h"
#include "CCAMCommand.h"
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
    {
      DocumentLoading loading(platform);
      bool read = true;
      std::exception_ptr failure;
      const bool cancelled = runShowingProgress(
          _("Open STEP File"), _("Reading and meshing the STEP file..."),
          [&](const std::function<bool(double)>& progress) {
            read = loadStepFile(toUtf8(path), *model, true, progress);
          },
          failure);
      // Cancelled: the document stays as it was, and nothing more is said.
      if (cancelled || !read) return false;
      // A failure the reader could not catch (out of memory) counts as a
      // file without geometry.
      if (failure) model = std::make_shared<CPolygonModel2>();
    }
    if (model->IsEmpty()) {
      platform->ShowMessage(L"The file contained no geometry", L"STEP Load Error");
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
      frame->FitToWindow();
      frame->RefreshView();
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
      frame->CallAfter([frame] {
        frame->FitToWindow();
        frame->RefreshView();
        CTolvane::Get()->QueueCommand("FitToWindow");
      });
    } else {
      finishDocumentLoad(path, replace);
    }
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
