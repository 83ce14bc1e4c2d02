/*
 * Shows the toolpaths of the chosen setup with their times and warnings, and passes the user's
 * actions to the inspection command. Choosing a setup makes ShowMachiningTime rebuild
 * shownOperations and the check list together, row for row, and then ShowWarnings builds the text
 * from the operations still ticked. Ticking a row changes the operation's output flag, which can
 * alter the tool numbers of other operations, so the warnings are built again. The helpers at the
 * top word the note on a tool that the program loads under a different number. Done and closing
 * the frame share one path that finishes the command once and then destroys the window.
 */
#include "dialogs/InspectDialog.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Preferences.h"
#include "camlib/MachineOp.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/ToolLine.h"
#include "gui/WindowFit.h"
#include "tv/str.h"
#include "tolvane/Job.h"

namespace {

// One way two cutters differ, in the unit lengths are shown in. The diameter
// of a tapered cutter is that of its tip.
// Where either cutter is named by its point, angles are point angles (twice
// the taper), as its name gives them.
std::string differenceText(const CutterDifference& d, bool mm, bool tapered, bool pointed) {
  const auto length = [mm](double valueMM) { return shownLength(valueMM, mm); };
  wxString what;
  std::string first, second;
  switch (d.what) {
    case CutterDifference::kDiameter: what = tapered ? _("tip diameter") : _("diameter"); break;
    case CutterDifference::kCorner: what = _("corner radius"); break;
    case CutterDifference::kFluteLength: what = _("flute length"); break;
    case CutterDifference::kOverallLength: what = _("overall length"); break;
    case CutterDifference::kShank: what = _("shank diameter"); break;
    case CutterDifference::kAngle: what = pointed ? _("point angle") : _("taper angle"); break;
    case CutterDifference::kFlutes: what = _("flutes"); break;
  }
  // Angles arrive as the taper, measured from the axis to one side, and are doubled for pointed
  // cutters: a taper of 45 is shown as 90.00 degrees. Flutes are a plain count without decimals,
  // and everything else is a length converted to the shown unit.
  if (d.what == CutterDifference::kAngle) {
    const double k = pointed ? 2 : 1;
    first = formatFixed(k * d.first, 2) + " " + _("degrees").utf8_string();
    second = formatFixed(k * d.second, 2) + " " + _("degrees").utf8_string();
  } else if (d.what == CutterDifference::kFlutes) {
    first = formatFixed(d.first, 0);
    second = formatFixed(d.second, 0);
  } else {
    first = length(d.first);
    second = length(d.second);
  }
  const std::string tmpl = _("{} {} against {}").utf8_string();
  return fmt::format(fmt::runtime(tmpl), what.utf8_string(), first, second);
}

// Joins the differences with commas, in the order cutterDifferences gives them. Both wording
// choices look at the pair, not at one cutter: a single tapered or pointed cutter is enough to
// switch the terms for both, so the two values in a difference are always the same kind of
// measure.
std::string differencesText(const CTool& a, const CTool& b, bool mm) {
  const bool tapered = a.GetTaperAngle() > 0 || b.GetTaperAngle() > 0;
  const bool pointed = isPointedCutter(a) || isPointedCutter(b);
  std::string listed;
  for (const CutterDifference& d : cutterDifferences(a, b))
    listed += (listed.empty() ? "" : ", ") + differenceText(d, mm, tapered, pointed);
  return listed;
}

// The operations every program of the job writes, setups in order.
std::vector<std::shared_ptr<CMachineOp>> writtenOperations(CJob& job) {
  // A disabled operation is left out even when its output flag is set. The order matters to
  // toolNumberNote, which looks for an earlier operation with the same cutter.
  std::vector<std::shared_ptr<CMachineOp>> written;
  for (const auto& setup : job.GetSetups())
    for (const auto& op : setup->GetOperations())
      if (op->GetOutputFlag() && op->IsEnabled()) written.push_back(op);
  return written;
}

// The note for an operation whose tool the programs load under another
// number than the tool carries (the job's one numbering, the program's own):
// the number, and why: the tool list lists the cutter so, the same cutter
// went out so before, or another cutter holds the tool's number.
std::string toolNumberNote(const std::vector<std::shared_ptr<CMachineOp>>& written, const CMachineOp& op, bool mm) {
  const auto tool = op.GetTool();
  // Looks for this very object, not an equal one, because two operations may share a tool and a
  // description. An operation that is not written has no number in the program and so gets no
  // note.
  const auto at = std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.get() == &op; });
  if (!tool || at == written.end()) return {};
  // written, tools and numbers share one index, so an operation without a tool keeps its place as
  // a null entry instead of being skipped. The loops below test for that null.
  std::vector<std::shared_ptr<CTool>> tools;
  for (const auto& w : written) tools.push_back(w->GetTool());
  const std::vector<std::shared_ptr<CTool>> listed = listedTools();
  const std::vector<int> numbers = programToolNumbers(tools, listed);
  const size_t k = static_cast<size_t>(at - written.begin());
  const int own = tool->GetToolNumber(), loaded = numbers[k];
  if (loaded == own) return {};
  const std::string self = cutterText(*tool, mm);
  // The reasons are tried in a fixed order and the first that fits is returned. The tool list
  // comes first: an entry must have both the loaded number and the same cutter to explain the
  // change.
  for (const auto& entry : listed)
    if (entry && entry->GetToolNumber() == loaded && sameCutter(*entry, *tool)) {
      const std::string tmpl =
          _("Its tool ({}) is tool {} in the tool list. The program loads it as tool {}, the number the tool list "
            "gives it.")
              .utf8_string();
      return fmt::format(fmt::runtime(tmpl), self, loaded, loaded);
    }
  // Only operations before this one are searched. If an earlier operation's cutter was loaded as
  // tool 2 and this identical cutter carries number 5, the note says that it is loaded as tool 2
  // like that one.
  for (size_t j = 0; j < k; ++j) {
    const auto other = tools[j];
    if (!other || numbers[j] != loaded || !sameCutter(*other, *tool)) continue;
    const std::string tmpl =
        _("Its tool ({}) is the cutter of \"{}\" ({}). The program loads it as tool {}, as it loads that one.")
            .utf8_string();
    return fmt::format(fmt::runtime(tmpl), self, toUtf8(written[j]->GetDescription()), cutterText(*other, mm), loaded);
  }
  // Here the whole program is searched, later operations included, for a different cutter loaded
  // under this tool's own number. Say two different cutters both carry 3 and numbers is {3, 4}:
  // for the second, own is 3 and loaded is 4, so the first is named as the holder of 3. The
  // operation itself cannot match, as its entry in numbers is not own.
  for (size_t j = 0; j < written.size(); ++j) {
    const auto other = tools[j];
    if (!other || numbers[j] != own || sameCutter(*other, *tool)) continue;
    const std::string tmpl =
        _("Its tool ({}) has the number {} of another tool, the tool of \"{}\" ({}), and differs from it in {}. "
          "The program loads this tool as tool {}, so that one number names one cutter.")
            .utf8_string();
    return fmt::format(fmt::runtime(tmpl), self, own, toUtf8(written[j]->GetDescription()), cutterText(*other, mm),
                       differencesText(*tool, *other, mm), loaded);
  }
  for (const auto& entry : listed) {
    if (!entry || entry->GetToolNumber() != own || sameCutter(*entry, *tool)) continue;
    const std::string tmpl =
        _("Its tool ({}) has the number {} of another tool in the tool list ({}), and differs from it in {}. The "
          "program loads this tool as tool {}, so that one number names one cutter.")
            .utf8_string();
    return fmt::format(fmt::runtime(tmpl), self, own, cutterText(*entry, mm), differencesText(*tool, *entry, mm),
                       loaded);
  }
  // The number changed but none of the reasons above fits, so no note is given.
  return {};
}

}  // namespace

template <typename T>
T* InspectDialog::Find(const char* name) {
  return findLayoutControl<T>(this, name, missing_);
}

InspectDialog::InspectDialog(wxWindow* parent, CCMDInspectToolpath* command) : command_(command) {
  // CreateControls can fail before the window exists or after it, when only a control is missing.
  // A plain frame is created only in the first case, since a window must not be created twice. The
  // close handler is bound here for both, because CreateControls returns before reaching its own
  // binding.
  if (!CreateControls(parent)) {
    // Without its layout the dialog still offers Done through its frame.
    if (!GetHandle()) Create(parent, wxID_ANY, _("Inspect Toolpaths"));
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnDone(); });
    wxLogError(_("The inspection layout is incomplete: %s is missing."), wxString::FromUTF8(missing_));
    return;
  }
  ShowMachiningTime();
}

InspectDialog::~InspectDialog() {
  // The command is told only while it still points at this dialog, so destroying an old dialog
  // does not disturb the record of another one.
  if (command_ && command_->GetDialog() == this) command_->DialogDestroyed();
}

bool InspectDialog::CreateControls(wxWindow* parent) {
  if (!loadDialogLayout(this, parent, "INSPECT_TOOLPATH", missing_)) return false;
  listCtrl = Find<wxCheckListBox>("idList");
  warningsLabel = Find<wxStaticText>("idWarningsLabel");
  warningsCtrl = Find<wxTextCtrl>("idWarnings");
  setupCtrl = Find<wxChoice>("idSetup");
  simulateCtrl = Find<wxButton>("idSimulate");
  showGeometryCtrl = Find<wxCheckBox>("idShowGeometry");
  showRapidsCtrl = Find<wxCheckBox>("idShowRapids");
  auto* save = Find<wxButton>("idSave");
  auto* done = Find<wxButton>("idDone");
  // All lookups run before this test, and nothing below it checks for null. The handlers are bound
  // only once every control is known to exist.
  if (!missing_.empty()) return false;

  setupCtrl->Clear();
  // Entries are added in the job's setup order, so the selected index serves directly as an index
  // into GetSetups in ShowMachiningTime.
  if (auto job = command_->GetJob())
    for (const auto& setup : job->GetSetups()) setupCtrl->Append(wxString(setup->GetDescription()));
  if (setupCtrl->GetCount() > 0) setupCtrl->SetSelection(0);
  showGeometryCtrl->SetValue(true);
  showRapidsCtrl->SetValue(true);
  simulateCtrl->SetLabel(_("Simulate Toolpath"));

  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
  done->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDone(); });
  simulateCtrl->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSimulate(); });
  showGeometryCtrl->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnShowGeometry(); });
  showRapidsCtrl->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnShowRapids(); });
  setupCtrl->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSetupChoice(); });
  listCtrl->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { OnToolpathCheck(e.GetInt()); });
  // Closing the frame ends the inspection like Done, so the command never
  // stays running behind a window that is gone.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnDone(); });
  return true;
}

void InspectDialog::ShowMachiningTime() {
  // Cleared before the early returns, so no operation of a previous setup stays behind to be
  // ticked or warned about.
  shownOperations.clear();
  auto job = command_->GetJob();
  if (!job || !setupCtrl) return;
  const int index = setupCtrl->GetSelection();
  const auto setups = job->GetSetups();
  // The choice gives -1 when nothing is selected, as with a job without setups. ShowWarnings then
  // runs on an empty list and hides the warning box.
  if (index < 0 || index >= static_cast<int>(setups.size())) {
    ShowWarnings();
    return;
  }
  listCtrl->Clear();
  const auto ops = setups[index]->GetOperations();
  const auto& minutes = command_->GetOperationMinutes();
  for (size_t i = 0; i < ops.size(); ++i) {
    // Skipping disabled operations makes rows and operation indices differ. With the second of
    // three operations disabled, the third is row 1 while its minutes stay at index 2. Hence
    // minutes is read with i, and OnToolpathCheck goes through shownOperations.
    if (!ops[i]->IsEnabled()) continue;
    shownOperations.push_back(ops[i]);
    double m = 0;
    // Both bounds are tested because the times may not cover every setup or operation; one without
    // a time is shown as 0.0 minutes.
    if (index < static_cast<int>(minutes.size()) && i < minutes[index].size()) m = minutes[index][i];
    const wxString row = wxString(ops[i]->GetDescription()) + " (" + wxString::FromUTF8(formatFixed(m, 1)) + " " +
                         _("minutes") + ")";
    const int n = listCtrl->Append(row);
    listCtrl->Check(n, ops[i]->GetOutputFlag());
  }
  ShowWarnings();
}

void InspectDialog::ShowWarnings() {
  if (!warningsCtrl || !warningsLabel) return;
  // One paragraph per warning of every shown operation, led by its name, with
  // lengths in the unit the user reads them in; the heading names that unit.
  // A toolpath ticked out of the program is not written: nothing to warn of.
  const bool mm = getDisplayMM();
  std::vector<std::shared_ptr<CMachineOp>> written;
  // Numbers are worked out over the written operations of the whole job, not just the shown setup,
  // since a clash may lie in another setup.
  if (auto job = command_->GetJob()) written = writtenOperations(*job);
  wxString text;
  for (const auto& op : shownOperations) {
    if (!op->GetOutputFlag()) continue;
    std::vector<std::string> warnings = op->GetWarnings(mm);
    // A spindle speed the machine cannot run is changed in the program.
    const std::string speed = command_->SpindleSpeedNote(*op);
    if (!speed.empty()) warnings.push_back(speed);
    const std::string number = toolNumberNote(written, *op, mm);
    if (!number.empty()) warnings.push_back(number);
    for (const std::string& warning : warnings) {
      if (!text.empty()) text += "\n\n";
      text += wxString(op->GetDescription()) + ": " + wxString::FromUTF8(warning);
    }
  }
  const wxString heading = mm ? _("Toolpath warnings (places in mm, measured from program zero):")
                              : _("Toolpath warnings (places in inches, measured from program zero):");
  // ChangeValue sets the text without sending a text event, unlike SetValue.
  warningsCtrl->ChangeValue(text);
  const bool any = !text.empty();
  const wxSize box = any ? WarningsBoxSize(text) : warningsCtrl->GetMinSize();
  // The window is laid out and resized only if visibility, heading or box size changed, so ticking
  // a row that leaves these alone does not make the frame jump. When there is no text, the box
  // keeps its present minimum size and hiding alone decides.
  if (warningsLabel->IsShown() != any || warningsCtrl->IsShown() != any || warningsLabel->GetLabel() != heading ||
      warningsCtrl->GetMinSize() != box) {
    warningsLabel->SetLabel(heading);
    warningsLabel->Show(any);
    warningsCtrl->Show(any);
    warningsCtrl->SetMinSize(box);
    Layout();
    // SetSizeHints fits the frame to its sizer and sets its minimum size; the grown frame is then
    // brought back onto the display.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    keepOnDisplay(this);
  }
}

wxSize InspectDialog::WarningsBoxSize(const wxString& text) const {
  // Wide enough for a warning to take a few lines, and high enough to show
  // every line without scrolling, up to a third of the screen.
  const int width = std::max(warningsCtrl->FromDIP(kWarningsWidth), listCtrl ? listCtrl->GetBestSize().x : 0);
  const wxSize frame = warningsCtrl->GetSizeFromTextSize(width, 0);
  // The difference between frame.x and width is what the control adds around its text, and it is
  // taken off to get the room for wrapping: with a width of 440 and a frame.x of 450, text wraps
  // at 430. The floor of 1 keeps the wrapping width positive.
  const int textWidth = std::max(width - (frame.x - width), 1);
  const int lines = wrappedLineCount(warningsCtrl, text, textWidth);
  const int lineHeight = warningsCtrl->GetCharHeight();
  // The cap is a third of the display's usable height but at least four text lines: 1080 pixels
  // give 360. The height below allows one line more than counted, so 6 lines of 16 pixels ask for
  // 112 plus the border, well under that cap.
  const int most = std::max(wxDisplay(this).GetClientArea().height / 3, 4 * lineHeight);
  const int height = std::min(warningsCtrl->GetSizeFromTextSize(width, (lines + 1) * lineHeight).y, most);
  return wxSize(width, height);
}

void InspectDialog::OnSave() { command_->Save(); }

void InspectDialog::OnDone() {
  // The flag is set before Finish, so a second Done or a close event arriving meanwhile returns at
  // once and the command is finished only once. Destroy comes last, and for a top-level window
  // wxWidgets puts off the deletion until pending events are handled.
  if (finished_) return;
  finished_ = true;
  command_->Finish();
  Destroy();
}

void InspectDialog::OnSimulate() {
  // SetValue sends no checkbox event, so the command is told separately that the geometry is
  // shown.
  if (showGeometryCtrl) showGeometryCtrl->SetValue(true);
  command_->SetShowGeometry(true);
  // The button serves as a toggle: its label follows what Simulate returns, true offering to hide
  // the simulation and false offering to start it.
  const bool started = command_->Simulate();
  if (simulateCtrl) simulateCtrl->SetLabel(started ? _("Hide Simulation") : _("Simulate Toolpath"));
}

void InspectDialog::OnShowGeometry() { command_->SetShowGeometry(showGeometryCtrl->GetValue()); }

void InspectDialog::OnShowRapids() { command_->SetShowRapids(showRapidsCtrl->GetValue()); }

void InspectDialog::OnSetupChoice() {
  // The command switches setup first, then the list and warnings are rebuilt for the same
  // selection.
  command_->SelectSetup(setupCtrl->GetSelection());
  ShowMachiningTime();
}

void InspectDialog::OnToolpathCheck(int row) {
  // The flag is set on the operation itself, so it must precede ShowWarnings, which reads it to
  // decide what is written and numbered. The display is updated last, with the new flag in place.
  if (row >= 0 && row < static_cast<int>(shownOperations.size()))
    shownOperations[row]->SetOutputFlag(listCtrl->IsChecked(row));
  // The program's tool numbers follow what it writes: the notes on shared
  // numbers are made again.
  ShowWarnings();
  command_->UpdateToolpathDisplay();
}
