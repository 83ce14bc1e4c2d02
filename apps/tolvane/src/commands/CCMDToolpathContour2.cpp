/*
 * Runs the contour and pocket commands as a small state machine that outlives the call that
 * started it. Start makes or finds the operation, EditOperation fills the dialog from it, and
 * ShowDialog then either writes the result back, gives up, or hands over to the picker.
 * OnPickingDone takes the selection and queues the dialog again, so the two windows alternate. The
 * operation, the working list of contours and both windows are members shared by these steps, and
 * Finish is the common way to clear them.
 */
#include "commands/CCMDToolpathContour2.h"

#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/GuiPlatform.h"
#include "camlib/OpContour.h"
#include "camlib/OpPocket.h"
#include "camlib/Tool.h"
#include "commands/OperationCommandSupport.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/RoughDialog.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// The stepover the dialog opens with: percent of the tool diameter, 10..100;
// 50 without a usable tool.
double openingStepoverPercent(const std::shared_ptr<CTool>& tool, double stepoverMM) {
  // The negated comparison also turns away a NaN diameter, which would pass a plain "<= 0" test.
  if (!tool || !(tool->GetDiameterMM() > 0)) return 50.0;
  // Small stepovers are raised: 0.3 mm on a 6 mm tool is 5 percent and opens as 10.
  return std::max(stepoverPercent(tool, stepoverMM), 10.0);
}

// A new operation without remembered settings of its kind opens with its
// tool's values, the ones the tool button would fill in: depth per pass,
// stepover, feed and plunge rates and spindle speed. Without usable automatic
// feeds the operation keeps its own values (its step down stays unset).
void applyToolFirstValues(CMachineOp2D& op, CTolvane* platform, CTolvaneDoc* doc) {
  const auto tool = op.GetTool();
  if (!tool) return;
  const FeedsAndSpeedsResult feeds =
      calculateToolFeeds(platform->GetCurrentMachine(), doc->GetMaterial(), tool, false);
  // All values are checked before the first one is set, so the operation gets the whole set or
  // none of it. NaN fails these tests as well.
  if (!feeds.IsValid() || !(feeds.feedrate > 0) || !(feeds.stepdown > 0) || !(feeds.rpm > 0)) return;
  applyFeedsAndSpeed(op, feeds);
  op.SetStepdownMM(feeds.stepdown);
  // Percent back to millimetres, by the formula ShowDialog uses: 45 percent of 6 mm is stored as
  // 2.7 mm.
  op.SetStepoverMM(stepoverPercent(tool, feeds.stepover) * tool->GetDiameterMM() / 100.0);
}

}  // namespace

size_t keepContoursOfModel(std::vector<CContourRef>& contours, const CPolygonModel2& model) {
  // Collecting the identifiers first makes each contour one lookup instead of a walk through the
  // whole model. A model without edges leaves the set empty, and then every contour goes.
  std::unordered_set<std::string> present;
  for (int i = 0; i < model.GetObjectCount(); ++i) {
    const auto object = model.GetObject(i);
    const auto edges = object ? object->GetEdges() : nullptr;
    if (!edges) continue;
    for (const PolygonEdge& edge : *edges) present.insert(edge.uuid);
  }
  const size_t before = contours.size();
  // The surviving contours keep their order.
  contours.erase(std::remove_if(contours.begin(), contours.end(),
                                [&](const CContourRef& c) { return present.count(c.GetUuid()) == 0; }),
                 contours.end());
  return before - contours.size();
}

CCMDToolpathContour2::CCMDToolpathContour2() { Register(this); }

CCMDToolpathContour2::~CCMDToolpathContour2() {
  // At exit the windows went with the frame; the picker only leaves the registry.
  picker_.reset();
}

bool CCMDToolpathContour2::Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) {
  return Start(platform, doc, args, false);
}

bool CCMDToolpathContour2::RunPocket(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) {
  return Start(platform, doc, args, true);
}

bool CCMDToolpathContour2::Start(CTolvane* platform, CTolvaneDoc* doc, const json_value& args,
                                 bool pocket) {
  editing_ = false;
  const std::string uuid = readUuidArgument(args);
  if (uuid.empty()) {
    std::shared_ptr<CMachineOp2D> op;
    if (pocket)
      op = std::make_shared<tvOpPocket>();
    else
      op = std::make_shared<tvOpContour>();
    // Asked before prepareNewOperation, so the answer describes the state before this operation
    // was set up.
    const bool remembered = hasOpSettings(op);
    prepareNewOperation(op);
    if (!remembered) applyToolFirstValues(*op, platform, doc);
    operation_ = op;
  } else {
    // May give null for an unknown identifier; EditOperation tests for that and ends the run.
    operation_ = findOperationByUuid(doc->GetJob(), uuid);
    editing_ = true;
  }
  platform_ = platform;
  doc_ = doc;
  return EditOperation();
}

bool CCMDToolpathContour2::EditOperation() {
  if (!operation_) {
    Finish();
    return false;
  }
  // Taken from the operation, not from the command that was called, so editing a pocket through
  // the contour command still opens the pocket form.
  pocket_ = std::dynamic_pointer_cast<tvOpPocket>(operation_) != nullptr;
  const auto tool = operation_->GetTool();
  // A 6.35 mm tool gives 3.175. Without a tool the radius is 3.0, and one below 0.025, such as
  // 0.02 from a 0.04 mm tool, is replaced by 1.0.
  pickerRadius_ = tool ? tool->GetDiameterMM() / 2 : 3.0;
  if (pickerRadius_ < 0.025) pickerRadius_ = 1.0;
  BeginCommand();

  if (!std::dynamic_pointer_cast<CPolygonModel2>(doc_->GetGeometry())) {
    getGuiPlatform()->ShowError(_("Contour toolpaths require a polygon geometry").ToStdWstring());
    operation_.reset();
    EndCommand();
    return false;
  }
  auto op2d = std::dynamic_pointer_cast<CMachineOp2D>(operation_);
  if (!op2d) {
    Finish();
    return false;
  }
  // A working copy: dropping lost outlines here and picking later change only this list. The
  // operation's own contours are replaced when the dialog is confirmed, so a cancel keeps them.
  polylines_ = op2d->GetContours();
  const size_t gone = keepContoursOfModel(polylines_, *std::dynamic_pointer_cast<CPolygonModel2>(doc_->GetGeometry()));
  if (gone > 0) {
    const std::string tmpl =
        wxPLURAL("{} outline of this toolpath is no longer in the drawing and was dropped.",
                 "{} outlines of this toolpath are no longer in the drawing and were dropped.", gone)
            .utf8_string();
    // The translated template is known only at run time, hence fmt::runtime; the count both
    // selects the plural form and fills the placeholder.
    getGuiPlatform()->ShowWarning(wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), gone)).ToStdWstring());
  }
  auto* dialog = new ContourDialog(getMainFrameLink() ? getMainFrameLink()->GetWindow() : nullptr);
  // A weak reference, because wxWidgets deletes the window: it turns null by itself if the window
  // goes first.
  dialog_ = dialog;
  if (!dialog->GetMissingControl().empty()) {
    reportIncompleteLayout(platform_, dialog->GetMissingControl());
    Finish();
    return false;
  }
  dialog->tool = tool;
  dialog->stepover = openingStepoverPercent(tool, op2d->GetStepover().ToMM());
  // An unset step down (one pass at full depth) opens empty, not as a number.
  const Dimension stepdown = op2d->GetStepdown();
  dialog->stepdown = stepdown.IsSet() ? stepdown.ToMM() : std::nan("");
  dialog->feedrate = operation_->GetFeedrate().ToMM();
  dialog->plungerate = operation_->GetPlungerate().ToMM();
  dialog->rpm = operation_->GetRpm();
  dialog->pocket = pocket_;
  dialog->displayMM = platform_->GetDisplayMM();
  ShowDialog();
  return true;
}

void CCMDToolpathContour2::ShowDialog() {
  ContourDialog* dialog = dialog_.get();
  auto op = std::dynamic_pointer_cast<CMachineOp2D>(operation_);
  if (!dialog || !op) {
    Finish();
    return;
  }
  // Refreshed on each turn, since picking may have changed the list. The other fields stay as the
  // user left them, because the same dialog object is shown again.
  dialog->polylineCount = static_cast<int>(polylines_.size());
  const int code = dialog->Execute();
  if (code == wxID_OK) {
    op->SetTool(dialog->tool);
    const double diameter = dialog->tool ? dialog->tool->GetDiameterMM() : 0.0;
    // 50 percent of a 6 mm tool becomes 3 mm; without a tool the diameter counts as 0 and so does
    // the stepover.
    op->SetStepoverMM(dialog->stepover * diameter / 100.0);
    if (std::isnan(dialog->stepdown))
      op->SetStepdown(Dimension());
    else
      op->SetStepdownMM(dialog->stepdown);
    op->SetFeedrateMM(dialog->feedrate);
    op->SetPlungerateMM(dialog->plungerate);
    op->SetRpm(dialog->rpm);
    // Without this the picked contours would be added to the former ones.
    op->ClearContours();
    for (const CContourRef& c : polylines_) op->AddContour(c);
    // Must come before Finish, which empties operation_ and polylines_.
    handOperationToJob(doc_->GetJob(), op, editing_);
    saveOpSettings(op);
    Finish();
  } else if (code == wxID_CANCEL) {
    Finish();
  } else {
    // Any code other than OK or Cancel asks for the picker; the command stays running.
    StartPicking();
  }
}

void CCMDToolpathContour2::StartPicking() {
  if (picker_) return;
  wxWindow* parent = getMainFrameLink() ? getMainFrameLink()->GetWindow() : nullptr;
  // The current list goes in as the starting selection.
  picker_ = std::make_unique<PolylinePicker>(
      parent, polylines_, [this](int result) { OnPickingDone(result); }, pickerRadius_);
}

void CCMDToolpathContour2::OnPickingDone(int) {
  // From the destructor of a picker Finish is already deleting: nothing to read.
  if (!picker_) return;
  // Read before the picker is deleted, as the selection lives in it.
  picker_->GetSelected(polylines_);
  // reset() nulls the pointer before deleting, so a callback from the destructor stops at the test
  // above.
  picker_.reset();
  // The dialog comes back once the picker's button handler has returned.
  wxTheApp->CallAfter([this] {
    // By the time this runs, Finish may have dropped the operation or a new picker may be open; in
    // either case the dialog must stay away.
    if (operation_ && !picker_) ShowDialog();
  });
}

void CCMDToolpathContour2::Finish() {
  // Moving the picker out empties picker_ before its destructor runs, which OnPickingDone relies
  // on.
  std::unique_ptr<PolylinePicker> picker = std::move(picker_);
  picker.reset();
  if (ContourDialog* dialog = dialog_.get()) dialog->Destroy();
  dialog_ = nullptr;
  operation_.reset();
  polylines_.clear();
  // Finish is also reached before BeginCommand, when no operation was found, so there may be no
  // run to end.
  if (IsRunning()) EndCommand();
}

void CCMDToolpathContour2::Reset() { Finish(); }

CCMDToolpathContour2 theContourToolpathCommand;

CCMDToolpathContour2& getContourCommand() { return theContourToolpathCommand; }
