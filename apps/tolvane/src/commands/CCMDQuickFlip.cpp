// "QuickFlip": turns the job into a two-sided job whose first side is cut from
// the top of a stock block and whose second side is cut from what remains
// after the block is turned over about X. Asks for the stock size, then for the
// first side's preparation (bottom offset, facing, reference edges), and from
// those places both setups' stock, zero and depth and sets up the top setup's
// facing and edge operations. Run again on such a job it edits the layout,
// offering the sizes in force or, when the model changed under the layout,
// the sizes handed over in its arguments (see QuickFlipLayout.h).
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppFolders.h"
#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "MainFrame.h"
#include "QuickFlipLayout.h"
#include "camlib/Geometry.h"
#include "camlib/MachineDefinition.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "commands/OutlineCheck.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/ToolLine.h"
#include "dialogs/dlgFlipOp2.h"
#include "dialogs/dlgFlipStock.h"
#include "tolvane/GeometryEdits.h"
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

// Whether any side of the job holds a toolpath.
bool holdsOperations(CJob& job) {
  for (const auto& setup : job.GetSetups())
    if (setup && setup->GetOperationCount() > 0) return true;
  return false;
}

const char* const kStockKey = "stockSize";
const char* const kOffsetKey = "bottomOffset";
const char* const kFacingKey = "facingDepth";
const char* const kEdgeKey = "edgeDistance";

// The layout in force, read back from the two sides' stocks; false without them.
bool layoutInForce(const std::vector<std::shared_ptr<cam_setup>>& setups, const Box3& modelBox, QuickFlipSizes& out) {
  auto topStock = setups[0]->GetStock();
  auto bottomStock = setups[1]->GetStock();
  if (!topStock || !bottomStock) return false;
  const Box3 f = topStock->GetBounds();
  const Box3 e = bottomStock->GetBounds();
  out.stock = f.max - f.min;
  out.bottomOffset = modelBox.min.z - f.min.z;
  out.facingDepth = f.max.z - e.max.z;
  // The second side's stock keeps the block's width where the edges leave
  // strips below them: the edge operation's margin is the distance.
  if (auto edges = findFirstOperation<tvOpStockEdgePrep>(setups[0]))
    out.edgeDistance = edges->GetParameters().xMargin;
  else
    out.edgeDistance = ((f.max.x - f.min.x) - (e.max.x - e.min.x)) / 2;
  return true;
}

// The sizes handed over in the arguments; false unless all are there and finite.
bool layoutFromArgs(const json_value& args, QuickFlipSizes& out) {
  const json_value& stock = args.Find(kStockKey);
  if (!stock.IsArray() || stock.Size() != 3) return false;
  double v[6] = {};
  for (int i = 0; i < 3; ++i)
    if (!stock.At(i).GetDouble(v[i], true)) return false;
  const char* keys[3] = {kOffsetKey, kFacingKey, kEdgeKey};
  for (int i = 0; i < 3; ++i)
    if (!args.Find(keys[i]).GetDouble(v[3 + i], true)) return false;
  for (double x : v)
    if (!std::isfinite(x)) return false;
  out.stock = Point(v[0], v[1], v[2]);
  out.bottomOffset = v[3];
  out.facingDepth = v[4];
  out.edgeDistance = v[5];
  return true;
}

// The preparation dialog's first values for a job new to the layout, in
// millimetres: 2 and 8 mm, or 0.08 and 0.375 in when inches are shown.
struct PreparationDefaults {
  double bottomOffset, facingDepth, edgeDistance, edgeDepth;
};

PreparationDefaults preparationDefaults(bool mm) {
  const double step = mm ? 2.0 : 2.032;
  return {step, step, step, mm ? 8.0 : 9.525};
}

// The first side's preparation: the sizes given (the layout in force, or the
// ones handed over), else the first values of a job new to the layout; the
// operations' tools and edge depth.
void fillPreparation(dlgFlipOp2& dialog, bool existing, const QuickFlipSizes* sizes,
                     const std::vector<std::shared_ptr<cam_setup>>& setups) {
  const PreparationDefaults first = preparationDefaults(dialog.displayMM);
  dialog.bottomOffset = first.bottomOffset;
  dialog.facingDepth = first.facingDepth;
  dialog.edgeDistance = first.edgeDistance;
  dialog.edgeDepth = first.edgeDepth;
  dialog.faceEnabled = dialog.edgeEnabled = true;
  dialog.facingTool = dialog.edgeTool = nullptr;
  if (!existing) return;
  if (sizes) {
    dialog.bottomOffset = sizes->bottomOffset;
    dialog.facingDepth = sizes->facingDepth;
    dialog.edgeDistance = sizes->edgeDistance;
  }
  const auto face = findFirstOperation<tvOpFace>(setups[0]);
  const auto edge = findFirstOperation<tvOpStockEdgePrep>(setups[0]);
  if (edge) dialog.edgeDepth = edge->GetParameters().maxDepth;
  dialog.faceEnabled = face != nullptr;
  dialog.edgeEnabled = edge != nullptr;
  dialog.facingTool = face ? face->GetTool() : nullptr;
  dialog.edgeTool = edge ? edge->GetTool() : nullptr;
}

// How far a typed size may pass a limit: half the last digit shown (3
// decimals in millimetres, 4 in inches), so that the limit as shown is
// accepted and one shown step past it is not.
double shownSlack(bool mm) { return mm ? 0.0005 : 0.00005 * 25.4; }

// A length in the display unit, as the dialogs show it.
wxString shownLengthText(double valueMM, bool mm) { return wxString::FromUTF8(shownLength(valueMM, mm)); }

// Why the model does not fit in a block of that size, naming the least size
// that holds it, or empty when it does.
wxString fitProblem(const Point& stock, const Point& model, bool mm) {
  const double slack = shownSlack(mm);
  const double sizes[3][2] = {{stock.x, model.x}, {stock.y, model.y}, {stock.z, model.z}};
  const wxString names[3] = {_("Stock Width"), _("Stock Height"), _("Stock Thickness")};
  for (int i = 0; i < 3; ++i)
    if (sizes[i][0] < sizes[i][1] - slack)
      return wxString::Format(_("%s is too small for the geometry: the geometry needs at least %s."), names[i],
                              shownLengthText(sizes[i][1], mm));
  return wxString();
}

// The refusal of a preparation length beyond what the block allows.
wxString tooLarge(const wxString& field, double largestMM, bool mm) {
  return wxString::Format(_("%s is too large for the stock: this stock allows at most %s."), field,
                          shownLengthText(std::max(0.0, largestMM), mm));
}

// When the user last changed each of the preparation lengths that limit one
// another (0: never; larger is later): a conflict between two of them names
// the one changed last.
struct PrepChanges {
  int offset = 0, facing = 0, cutDepth = 0;
};

// Why the preparation would cut into the model or leave no second side, with
// the largest value the block allows for the field at fault, or empty when
// it is sound. The model stands the offset above the block's bottom and the
// facing takes its depth off the top over the whole block, so offset, model
// height and facing depth together fit in the block's thickness; the edges
// take their distance off each side, so it fits in the room the block leaves
// beside the model, and their cut goes no deeper than the first side cuts
// (down to the offset above the block's bottom).
// Of two fields in conflict, the one the user changed last is named, with
// the most it may be beside the others, as long as lowering it can help;
// else the other one. When neither was changed the offset is named against
// the facing depth, and the cut depth against the offset.
wxString sizeProblem(const Point& stock, const Point& model, double offset, double facing, double edge,
                     double edgeDepth, bool edgesEnabled, const PrepChanges& last, bool mm) {
  const double slack = shownSlack(mm);
  const double room = stock.z - model.z;
  // The most the offset may be beside the cut depth.
  const bool edgesLimitOffset = edgesEnabled && edgeDepth <= stock.z + slack;
  const double offsetBesideEdges = edgesLimitOffset ? stock.z - edgeDepth : stock.z;
  if (offset + facing > room + slack) {
    const bool offsetHelps = offset > 0 && facing <= room + slack;
    if (offsetHelps && !(last.facing > last.offset && facing > 0))
      return tooLarge(_("Offset from Stock Bottom"),
                      last.offset > last.cutDepth ? std::min(room - facing, offsetBesideEdges) : room - facing, mm);
    return tooLarge(_("Facing Depth"), room - offset, mm);
  }
  const double side = std::min(stock.x - model.x, stock.y - model.y) / 2;
  if (edge > side + slack) return tooLarge(_("Distance to Remove"), side, mm);
  const double deepest = stock.z - offset;
  if (edgesEnabled && edgeDepth > deepest + slack) {
    if (last.offset > last.cutDepth && offset > 0 && edgesLimitOffset)
      return wxString::Format(_("Offset from Stock Bottom is too large for the stock: the first side cuts no deeper "
                                "than the Offset from Stock Bottom above the stock's bottom, so with a Cut Depth of "
                                "%s this stock allows at most %s."),
                              shownLengthText(edgeDepth, mm), shownLengthText(std::max(0.0, offsetBesideEdges), mm));
    return wxString::Format(_("Cut Depth is too large for the stock: the first side cuts no deeper than the "
                              "Offset from Stock Bottom above the stock's bottom, so this stock allows at most %s."),
                            shownLengthText(std::max(0.0, deepest), mm));
  }
  return wxString();
}

// The block first offered for a job new to the layout: the current stock,
// grown where the preparation dialog's first values would not fit in it, so
// that the two dialogs' first values are accepted together and the facing
// and edge cuts keep off the model.
Point firstStockSize(const Point& current, const Point& model, bool mm) {
  const PreparationDefaults first = preparationDefaults(mm);
  return Point(std::max(current.x, model.x + 2 * first.edgeDistance),
               std::max(current.y, model.y + 2 * first.edgeDistance),
               std::max(current.z, model.z + first.bottomOffset + first.facingDepth));
}

// The block of the given size laid round the model box as the layout lays it
// (centred on the model in X and Y, its bottom the offset below the model's),
// and what is left of it for the second side once the top is faced and the
// edges are cut. `inside` is the block with its top faced and the edge
// distance off every side; the second side's zero is its corner at minimum X
// and maximum Y of the faced top. Where the edges are off or stop short of
// the block's bottom (edgesThrough false), strips of the block's full width
// stay below them, and the second side's stock keeps that width.
struct FlipStocks {
  std::shared_ptr<CStock> top, remaining;
  Box3 inside;
  Point bottomZero;
};

FlipStocks layoutStocks(const Box3& modelBox, const QuickFlipSizes& sizes, bool edgesThrough) {
  FlipStocks made;
  const auto block = makeRectStock(Point(0, 0, 0), sizes.stock)->CenteredAt(modelBox);
  made.top = block->TopAt(modelBox, sizes.bottomOffset);
  const Box3 h = made.top->GetBounds();
  const double edge = sizes.edgeDistance;
  made.inside = Box3(Point(h.min.x + edge, h.min.y + edge, h.min.z),
                     Point(h.max.x - edge, h.max.y - edge, h.max.z - sizes.facingDepth));
  made.remaining = edgesThrough ? makeRectStock(made.inside.min, made.inside.max)
                                : makeRectStock(h.min, Point(h.max.x, h.max.y, made.inside.max.z));
  made.bottomZero = Point(made.inside.min.x, made.inside.max.y, made.inside.max.z);
  return made;
}

// Whether reference edges cut that deep go through a block that high.
bool edgesCutThrough(bool enabled, double cutDepth, double blockHeight) {
  return enabled && cutDepth >= blockHeight - 1e-9;
}

// Gives both setups their stock, frame and depth, and the first side's
// facing and edge operations the depth and margins the layout asks of them.
void applyLayout(CJob& job, const std::vector<std::shared_ptr<cam_setup>>& setups, const FlipStocks& stocks,
                 const QuickFlipSizes& sizes) {
  const Box3 h = stocks.top->GetBounds();
  job.SetQuickFlipStocks(stocks.top, stocks.remaining, (h.max.z - h.min.z) - sizes.bottomOffset, stocks.bottomZero);
  if (auto face = findFirstOperation<tvOpFace>(setups[0])) face->SetMaxDepth(sizes.facingDepth);
  if (auto edges = findFirstOperation<tvOpStockEdgePrep>(setups[0]))
    edges->SetMargins(sizes.edgeDistance, sizes.edgeDistance);
}

}  // namespace

bool quickFlipSizesInForce(CTolvaneDoc& doc, QuickFlipSizes& out) {
  auto geometry = doc.GetGeometry();
  auto job = doc.GetJob();
  if (!geometry || !job || !job->IsQuickFlip()) return false;
  const auto setups = job->GetSetups();
  return setups.size() == 2 && layoutInForce(setups, geometry->GetBoundingBox(true), out);
}

bool layQuickFlipRoundModel(CTolvaneDoc& doc, const QuickFlipSizes& sizes) {
  auto geometry = doc.GetGeometry();
  auto job = doc.GetJob();
  if (!geometry || geometry->IsEmpty() || !job || !job->IsQuickFlip()) return false;
  const auto setups = job->GetSetups();
  if (setups.size() != 2) return false;
  const Box3 model = geometry->GetBoundingBox(true);
  const auto edges = findFirstOperation<tvOpStockEdgePrep>(setups[0]);
  const FlipStocks stocks = layoutStocks(
      model, sizes, edges && edgesCutThrough(edges->IsEnabled(), edges->GetParameters().maxDepth, sizes.stock.z));
  // The model must lie inside the faced top and the edges: they may cut
  // everything of the block outside it.
  const Box3 g = stocks.inside;
  constexpr double kSlack = 1e-6;
  if (model.min.x < g.min.x - kSlack || model.min.y < g.min.y - kSlack || model.min.z < g.min.z - kSlack ||
      model.max.x > g.max.x + kSlack || model.max.y > g.max.y + kSlack || model.max.z > g.max.z + kSlack)
    return false;
  applyLayout(*job, setups, stocks, sizes);
  return true;
}

void keepQuickFlipRoundModel(CTolvane* platform, CTolvaneDoc& doc, const QuickFlipSizes& sizes) {
  auto job = doc.GetJob();
  if (!job || !job->IsQuickFlip() || layQuickFlipRoundModel(doc, sizes)) return;
  // The block cannot hold this model: its facing and edges would cut it. The
  // top side's other operations are kept on a plain three-axis job.
  std::vector<std::shared_ptr<CMachineOp>> kept;
  const auto setups = job->GetSetups();
  if (!setups.empty())
    for (const auto& op : setups[0]->GetOperations())
      if (!std::dynamic_pointer_cast<tvOpFace>(op) && !std::dynamic_pointer_cast<tvOpStockEdgePrep>(op))
        kept.push_back(op);
  job->Reset();
  for (const auto& op : kept) job->GetSetup(0)->AddOperation(op);
  fitStockAndZeroToGeometry(doc.shared_from_this());
  job->MarkOperationsDirty();
  if (platform)
    platform->ShowMessage(
        _("The new model does not fit in the Quick Flip stock: its facing and edge cuts would cut into the model. "
          "The job is now a three-axis job without those two operations, its stock fitted to the model. Use "
          "Quick Flip to lay out a stock for it again.")
            .ToStdWstring(),
        _("Quick Flip").ToStdWstring());
}

ReplacedModelFit::ReplacedModelFit(CTolvaneDoc& doc) : quickFlip(quickFlipSizesInForce(doc, sizes)) {}

void ReplacedModelFit::Fit(CTolvane* platform, CTolvaneDoc& doc) const {
  if (quickFlip && doc.GetJob()->IsQuickFlip()) {
    keepQuickFlipRoundModel(platform, doc, sizes);
  } else {
    fitStockAndZeroToGeometry(doc.shared_from_this());
  }
  // The old toolpaths were made for another model, and outlines picked in the
  // old drawing are not cut in the new one.
  doc.GetJob()->MarkOperationsDirty();
  const std::vector<LostOutlines> lost = dropOutlinesNotInModel(doc);
  if (platform && !lost.empty()) warnAboutOutlines(platform, lost, operationsWithoutOutlines(doc));
}

json_value quickFlipLayoutArgs(CTolvaneDoc& doc) {
  json_value args = json_value::MakeObject();
  auto geometry = doc.GetGeometry();
  auto job = doc.GetJob();
  if (!geometry || !job || !job->IsQuickFlip()) return args;
  const auto setups = job->GetSetups();
  QuickFlipSizes sizes;
  if (setups.size() != 2 || !layoutInForce(setups, geometry->GetBoundingBox(true), sizes)) return args;
  json_value& stock = args[kStockKey];
  stock.SetArray();
  for (double v : {sizes.stock.x, sizes.stock.y, sizes.stock.z}) stock.AppendDouble(v);
  args[kOffsetKey].SetDouble(sizes.bottomOffset);
  args[kFacingKey].SetDouble(sizes.facingDepth);
  args[kEdgeKey].SetDouble(sizes.edgeDistance);
  return args;
}

class CCMDQuickFlip : public CCAMCommand {
public:
  CCMDQuickFlip() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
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
    // The layout sets the stock, zero and depth of both sides itself: only
    // toolpaths are lost. A job that holds some is asked about first; one
    // without any is not. Either is turned over only once both dialogs are
    // accepted, so a Cancel anywhere leaves the job as it was, toolpaths and
    // all.
    if (!existing && holdsOperations(*job) &&
        !platform->AskYesNo(_("All existing toolpaths and setup will be deleted.  Continue?").ToStdWstring(),
                            _("Warning").ToStdWstring()))
      return false;
    auto setups = job->GetSetups();
    if (existing ? setups.size() != 2 : setups.empty()) {
      showError(_("Quick Flip job requires two setups"));
      return false;
    }
    const Box3 modelBox = geometry->GetBoundingBox(true);
    const Point modelSize = modelBox.max - modelBox.min;
    // The sizes to offer: those handed over (the layout as the user made it,
    // before the model changed under it), else the layout in force.
    QuickFlipSizes sizes;
    const bool haveSizes = existing && (layoutFromArgs(args, sizes) || layoutInForce(setups, modelBox, sizes));

    const long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL;
    dlgFlipStock stockDialog(getMainFrame(), 10000, _("Stock Dimensions"), wxDefaultPosition,
                             wxSize(400, 300), style);
    stockDialog.displayMM = mm;
    stockDialog.geometrySize = modelSize;
    const auto current = setups[0]->GetStock();
    const Box3 currentBox = current ? current->GetBounds() : modelBox;
    stockDialog.stockSize =
        haveSizes ? sizes.stock : firstStockSize(currentBox.max - currentBox.min, modelSize, mm);
    // A block the model does not fit in is refused and asked again as typed.
    for (;;) {
      if (!stockDialog.Execute()) return false;
      const wxString problem = fitProblem(stockDialog.stockSize, modelSize, mm);
      if (problem.empty()) break;
      showError(problem);
    }
    const Point size = stockDialog.stockSize;

    dlgFlipOp2 prep(getMainFrame(), 10000, _("Quick Flip Setup"), wxDefaultPosition, wxSize(400, 300), style);
    prep.displayMM = mm;
    fillPreparation(prep, existing, haveSizes ? &sizes : nullptr, setups);
    // Sizes that would cut into the model or leave no second side are
    // refused and asked again as typed.
    // When the user changed the offset, the facing depth and the cut depth;
    // a round that changes none keeps the answer. Of two changed in one
    // round, the cut depth counts as later than the offset, and the offset
    // as later than the facing depth. Turning the edges on puts their cut
    // depth in force, as typing it would.
    PrepChanges last;
    for (int round = 1;; ++round) {
      const double shownOffset = prep.bottomOffset, shownFacing = prep.facingDepth, shownDepth = prep.edgeDepth;
      const bool shownEdges = prep.edgeEnabled;
      if (!prep.Execute()) return false;
      // What the user changed, beyond the rounding of the shown text.
      const auto changed = [mm](double now, double shown) { return std::fabs(now - shown) > shownSlack(mm); };
      if (changed(prep.facingDepth, shownFacing)) last.facing = 3 * round;
      if (changed(prep.bottomOffset, shownOffset)) last.offset = 3 * round + 1;
      if (prep.edgeEnabled && (changed(prep.edgeDepth, shownDepth) || !shownEdges)) last.cutDepth = 3 * round + 2;
      const wxString problem = sizeProblem(size, modelSize, prep.bottomOffset, prep.facingDepth, prep.edgeDistance,
                                           prep.edgeDepth, prep.edgeEnabled, last, mm);
      if (problem.empty()) break;
      showError(problem);
    }
    const double offset = prep.bottomOffset, facing = prep.facingDepth, edge = prep.edgeDistance;
    if (!existing) {
      job->MakeQuickFlipJob();
      setups = job->GetSetups();
    }

    QuickFlipSizes made;
    made.stock = size;
    made.bottomOffset = offset;
    made.facingDepth = facing;
    made.edgeDistance = edge;
    const FlipStocks stocks =
        layoutStocks(modelBox, made, edgesCutThrough(prep.edgeEnabled, prep.edgeDepth, size.z));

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
    edges->ApplyAutomaticFeeds(machine, material);
    edges->SetEnabled(prep.edgeEnabled);
    applyLayout(*job, setups, stocks, made);

    job->SetMachineEntireStock(false);
    job->SetMachineMargin(5.0);
    // The new block is larger than the model: the view is fitted to it.
    if (CMainFrame* frame = getMainFrame()) {
      frame->FitToWindow();
      frame->RefreshView();
    }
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
