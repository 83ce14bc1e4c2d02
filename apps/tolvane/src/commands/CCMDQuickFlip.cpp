// "QuickFlip": turns the job into a two-sided job whose first side is cut from
// the top of a stock block and whose second side is cut from what remains
// after the block is turned over about X. Asks for the stock size, then for the
// first side's preparation (bottom offset, facing, reference edges), and from
// those places both setups' stock, zero and depth and sets up the top setup's
// facing and edge operations. Run again on such a job it edits the layout.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <memory>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "camlib/Geometry.h"
#include "camlib/MachineDefinition.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "dialogs/dlgFlipOp2.h"
#include "dialogs/dlgFlipStock.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

namespace {

template <class T>
std::shared_ptr<T> findFirstOperation(const std::shared_ptr<cam_setup>& setup) {
  for (const auto& op : setup->GetOperations())
    if (auto found = std::dynamic_pointer_cast<T>(op)) return found;
  return nullptr;
}

void showError(const wxString& text) { wxMessageBox(text, _("Error"), wxOK | wxCENTRE); }

// The first side's preparation from the job in force, or the defaults of a
// job new to the layout (2 and 8 mm; 0.08 and 0.375 in shown in inches).
void fillPreparation(dlgFlipOp2& dialog, bool existing, const Box3& modelBox,
                     const std::vector<std::shared_ptr<cam_setup>>& setups) {
  const bool mm = dialog.displayMM;
  dialog.bottomOffset = dialog.facingDepth = dialog.edgeDistance = mm ? 2.0 : 2.032;
  dialog.edgeDepth = mm ? 8.0 : 9.525;
  dialog.faceEnabled = dialog.edgeEnabled = true;
  dialog.facingTool = dialog.edgeTool = nullptr;
  if (!existing) return;
  auto topStock = setups[0]->GetStock();
  auto bottomStock = setups[1]->GetStock();
  if (topStock && bottomStock) {
    const Box3 f = topStock->GetBounds();
    const Box3 e = bottomStock->GetBounds();
    dialog.bottomOffset = modelBox.min.z - f.min.z;
    dialog.facingDepth = f.max.z - e.max.z;
    dialog.edgeDistance = ((f.max.x - f.min.x) - (e.max.x - e.min.x)) / 2;
  }
  const auto face = findFirstOperation<tvOpFace>(setups[0]);
  const auto edge = findFirstOperation<tvOpStockEdgePrep>(setups[0]);
  if (edge) dialog.edgeDepth = edge->GetParameters().maxDepth;
  dialog.faceEnabled = face != nullptr;
  dialog.edgeEnabled = edge != nullptr;
  dialog.facingTool = face ? face->GetTool() : nullptr;
  dialog.edgeTool = edge ? edge->GetTool() : nullptr;
}

// Why the sizes cannot make a second side, or empty when they can.
wxString sizeProblem(const Point& stock, double offset, double facing, double edge) {
  if (2 * edge >= stock.x || 2 * edge >= stock.y) return _("Distance to Remove is too large for the stock");
  if (facing >= stock.z) return _("Facing Depth is too large for the stock");
  if (offset >= stock.z) return _("Offset from Stock Bottom is too large for the stock");
  return wxString();
}

}  // namespace

class CCMDQuickFlip : public CCAMCommand {
public:
  CCMDQuickFlip() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value&) override {
    CommandRunGuard guard(this);
    auto geometry = doc->GetGeometry();
    if (!geometry) return false;
    if (geometry->IsEmpty()) {
      showError(_("No file loaded"));
      return false;
    }
    if (!std::dynamic_pointer_cast<CPolygonModel2>(geometry)) {
      showError(_("Only polygon models are supported"));
      return false;
    }
    const bool mm = platform->GetDisplayMM();
    auto job = doc->GetJob();
    const bool existing = job->IsQuickFlip();
    if (!existing) {
      if (!platform->AskYesNo(_("All existing toolpaths and setup will be deleted.  Continue?").ToStdWstring(),
                              _("Warning").ToStdWstring()))
        return false;
      job->MakeQuickFlipJob();
    }
    const auto setups = job->GetSetups();
    if (setups.size() != 2) {
      showError(_("Quick Flip job requires two setups"));
      return false;
    }
    const Box3 modelBox = geometry->GetBoundingBox(true);
    const auto current = setups[0]->GetStock();
    const Box3 currentBox = current ? current->GetBounds() : modelBox;

    const long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL;
    dlgFlipStock stockDialog(getMainFrame(), 10000, _("Stock Dimensions"), wxDefaultPosition,
                             wxSize(400, 300), style);
    stockDialog.displayMM = mm;
    stockDialog.geometrySize = modelBox.max - modelBox.min;
    stockDialog.stockSize = currentBox.max - currentBox.min;
    if (!stockDialog.Execute()) return false;
    const Point size = stockDialog.stockSize;
    const auto block = makeRectStock(Point(0, 0, 0), size)->CenteredAt(modelBox);

    dlgFlipOp2 prep(getMainFrame(), 10000, _("Quick Flip Setup"), wxDefaultPosition, wxSize(400, 300), style);
    prep.displayMM = mm;
    fillPreparation(prep, existing, modelBox, setups);
    // Sizes that leave no second side are refused and asked again as typed.
    for (;;) {
      if (!prep.Execute()) return false;
      const wxString problem = sizeProblem(size, prep.bottomOffset, prep.facingDepth, prep.edgeDistance);
      if (problem.empty()) break;
      showError(problem);
    }
    const double offset = prep.bottomOffset, facing = prep.facingDepth, edge = prep.edgeDistance;

    const auto top = block->TopAt(modelBox, offset);
    const Box3 h = top->GetBounds();
    const auto remaining = makeRectStock(Point(h.min.x + edge, h.min.y + edge, h.min.z),
                                         Point(h.max.x - edge, h.max.y - edge, h.max.z - facing));
    const Box3 g = remaining->GetBounds();
    job->SetQuickFlipStocks(top, remaining, (h.max.z - h.min.z) - offset);

    const CMachineDefinition machine = platform->GetCurrentMachine();
    const CMaterial material = doc->GetMaterial();
    auto face = findFirstOperation<tvOpFace>(setups[0]);
    if (!face) {
      face = std::dynamic_pointer_cast<tvOpFace>(tvOpFace::Create());
      setups[0]->AddOperation(face);
    }
    face->SetTool(prep.facingTool);
    face->SetMaxDepth(facing);
    face->ApplyAutomaticFeeds(machine, material);
    face->SetEnabled(prep.faceEnabled);

    auto edges = findFirstOperation<tvOpStockEdgePrep>(setups[0]);
    if (!edges) {
      edges = std::dynamic_pointer_cast<tvOpStockEdgePrep>(tvOpStockEdgePrep::Create());
      setups[0]->AddOperation(edges);
    }
    edges->SetMaxDepth(prep.edgeDepth);
    edges->SetTool(prep.edgeTool);
    edges->SetMargins(((h.max.x - h.min.x) - (g.max.x - g.min.x)) / 2,
                      ((h.max.y - h.min.y) - (g.max.y - g.min.y)) / 2);
    edges->ApplyAutomaticFeeds(machine, material);
    edges->SetEnabled(prep.edgeEnabled);

    job->SetMachineEntireStock(false);
    job->SetMachineMargin(5.0);
    if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
    return true;
  }
  const char* GetName() override { return "QuickFlip"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return false; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return false; }
};

CCMDQuickFlip theQuickFlipCommand;
