// "definestock2": sizes and places the stock around the model through the
// stock dialog; an accepted stock is one undoable change.
#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "Preferences.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "dialogs/StockDialog.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Margins are the gaps between the model box g and the stock box s, positive where the stock
// reaches past the model. For a model from x = 0 to 100 in stock from -5 to 110, sizeX is 115,
// marginLeft 5 and marginRight 10.
void fillFromBoxes(StockDialog& dialog, const Box3& g, const Box3& s) {
  dialog.geometrySizeX = g.max.x - g.min.x;
  dialog.geometrySizeY = g.max.y - g.min.y;
  dialog.geometrySizeZ = g.max.z - g.min.z;
  dialog.sizeX = s.max.x - s.min.x;
  dialog.sizeY = s.max.y - s.min.y;
  dialog.sizeZ = s.max.z - s.min.z;
  dialog.marginLeft = g.min.x - s.min.x;
  dialog.marginFront = g.min.y - s.min.y;
  dialog.marginBottom = g.min.z - s.min.z;
  dialog.marginRight = s.max.x - g.max.x;
  dialog.marginBack = s.max.y - g.max.y;
  dialog.marginTop = s.max.z - g.max.z;
  dialog.fixedStock = false;
  dialog.displayMM = getDisplayMM();
}

class CCMDDefineStock2 : public CCAMCommand {
public:
  CCMDDefineStock2() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    std::shared_ptr<CJob> job = doc->GetJob();
    if (job->IsQuickFlip()) {
      platform->QueueCommand("QuickFlip");
      return true;
    }
    CommandRunGuard guard(this);
    std::shared_ptr<CGeometry> geometry = doc->GetGeometry();
    if (!geometry) return false;
    if (geometry->IsEmpty()) {
      wxMessageBox(_("No file loaded"), _("Warning"), wxOK | wxCENTRE);
      return false;
    }
    std::shared_ptr<CStock> stock = job->GetStock();
    if (!stock) return false;
    StockDialog dialog;
    if (!dialog.IsComplete()) {
      platform->ShowError(wxString::Format(_("The stock dialog is missing its control \"%s\"."),
                                           dialog.MissingControl())
                              .ToStdWstring());
      return false;
    }
    // Both boxes are measured once, before the loop, so each pass shows the dialog with the stock
    // as it stood when the command started, not with the values of a refused attempt.
    const Box3 g = geometry->GetBoundingBox(true);
    const Box3 s = stock->GetBounds();
    for (;;) {
      fillFromBoxes(dialog, g, s);
      // Cancelling leaves only the loop: the support rebuild and the view refresh below still run,
      // and the command returns true.
      if (!dialog.RunModal()) break;
      // The near corner comes from the left, front and bottom margins and the far one from the
      // sizes; the other three margins are not read back. With the model starting at x = 0,
      // marginLeft 5 and sizeX 115 give stock from -5 to 110.
      const Point min(g.min.x - dialog.marginLeft, g.min.y - dialog.marginFront,
                      g.min.z - dialog.marginBottom);
      const Point max = min + Point(dialog.sizeX, dialog.sizeY, dialog.sizeZ);
      Box3 box;
      box.Extend(min);
      box.Extend(max);
      if (!platform->GetCurrentMachine().FitsInTravel(box, 1)) {
        wxMessageDialog question(getMainFrame(), _("The stock is larger than your machine.  Continue?"),
                                 _("Warning"), wxYES_NO);
        // Any answer but Yes reopens the dialog; the job's stock has not been touched yet.
        if (question.ShowModal() != wxID_YES) continue;
      }
      // Without a record there is no undo step to push, and the loop ends all the same.
      if (auto record = setStockWithUndo(doc->shared_from_this(), stock->FromBox(box)))
        doc->PushUndo(record);
      break;
    }
    // Only a polygon model with supports needs this. The stock is fetched from the job again
    // because the change above may have replaced the one held in the local pointer.
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(geometry);
    if (model && model->GetSupportCount() > 0) {
      wxBusyInfo busy(_("Rebuilding Geometry Supports"));
      model->RebuildSupports(job->GetStock()->GetBounds());
    }
    if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
    return true;
  }
  const char* GetName() override { return "definestock2"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

// Constructing this object at program start registers the command.
CCMDDefineStock2 theDefineStock2Command;

}  // namespace
