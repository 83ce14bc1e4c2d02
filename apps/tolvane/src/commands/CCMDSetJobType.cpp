// "SetJobType": the kind of job the document holds. A relief or a 2-D model
// can only be a three-axis job: it is rebuilt as one at once, after a question
// when the job holds toolpaths (No keeps the job as it is). A 3-D model's kind
// is chosen in SelectJobDialog. Three-axis and flip rebuild the job (its
// toolpaths are dropped after the same question, the stock refitted); quick
// flip runs "QuickFlip" afterwards.
#include <wx/intl.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/SelectJobDialog.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// The command's ending: the menus follow the new job kind.
void finishJobTypeCommand(CCAMCommand* command) {
  command->EndCommand();
  if (CMainFrame* frame = getMainFrame()) {
    frame->Refresh(true);
    frame->BuildMenus();
    frame->RefreshView();
  }
}

// The three-axis job a relief or a 2-D model must have. Its toolpaths are
// dropped only when the user says so; No leaves the job untouched.
bool makeOnlyJobKind(CTolvane* platform, CTolvaneDoc* doc) {
  if (!agreeToReplaceJob(platform, doc)) return true;
  return setupThreeAxisJob(doc);
}

}  // namespace

class CCMDSetJobType : public CCAMCommand {
public:
  CCMDSetJobType() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    auto geometry = doc->GetGeometry();
    if (!geometry) return false;
    BeginCommand();
    struct Finish {
      CCAMCommand* command;
      ~Finish() { finishJobTypeCommand(command); }
    } finish{this};
    if (std::dynamic_pointer_cast<tvReliefModel>(geometry)) return makeOnlyJobKind(platform, doc);
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(geometry);
    if (!model || model->GetTriangleCount() == 0) return false;
    if (model->Is2D()) return makeOnlyJobKind(platform, doc);
    SelectJobDialog dialog(platform->GetMainFrame(), doc);
    if (!dialog.IsComplete()) {
      reportIncompleteLayout(platform, dialog.MissingControl());
      return false;
    }
    dialog.ShowModal();
    return true;
  }
  const char* GetName() override { return "SetJobType"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDSetJobType theSetJobTypeCommand;
