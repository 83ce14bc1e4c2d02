/*
 * Brings a job's toolpaths up to date, draws them one setup at a time, simulates the cutting and
 * writes a program for each setup. Run calculates, times and draws, then opens a modeless dialog,
 * so the command stays begun after Run returns, until Finish ends it. Times, lines and simulation
 * come from replaying the operations' Output into different sinks. The view is reached through
 * inspectDisplay, whose functions may be empty, so each use has a check or a fallback. Simulating
 * and writing run on a worker thread while the GUI thread polls.
 */
#include "commands/CCMDInspectToolpath.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <wx/busyinfo.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "AppFolders.h"
#include "CTolvane.h"
#include "Preferences.h"
#include "ProgressBars.h"
#include "camlib/Geometry.h"
#include "camlib/MachineDefinition.h"
#include "camlib/MachineLimitedOutput.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "commands/OutlineCheck.h"
#include "dialogs/CPostList.h"
#include "dialogs/InspectDialog.h"
#include "tolvane/CalcTimeOutput.h"
#include "tolvane/CutsimOutput.h"
#include "tolvane/Job.h"
#include "tolvane/PolylineOutput.h"
#include "tolvane/PostOutput.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/Exception.h"
#include "tv/Transform.h"
#include "tv/progress.h"
#include "tv/str.h"
#include "tv/utils.h"
#include "view/ObjectRegistry.h"

#include <glm/gtc/type_ptr.hpp>

namespace {
// The view's display-object registry; GUI thread only.
InspectDisplay registryDisplay() {
  // refreshView, makeProgressBar and makeCalculationBar are left empty here, so their callers take
  // the fallbacks: refreshMainView and the popup progress bar.
  InspectDisplay d;
  auto& registry = scene2::object_registry::Instance();
  d.addPolylines = [&registry](const std::vector<CPolylinef>& lines, float r, float g, float b, float a) {
    return registry.AddPolylines(lines, scene2::color(r, g, b, a));
  };
  d.addMesh = [&registry](const std::vector<CFace2>& faces, float r, float g, float b, float a) {
    return registry.AddMesh(faces, scene2::color(r, g, b, a));
  };
  d.setTransform = [&registry](int id, const std::array<float, 16>& m) {
    registry.SetTransform(id, glm::make_mat4(m.data()));
  };
  d.setVisible = [&registry](int id, bool on) { registry.SetVisible(id, on); };
  d.removeAll = [&registry](const std::vector<int>& ids) {
    // The registry gets a copy, so the caller's list stays as it was whatever RemoveAll does to
    // its argument.
    std::vector<int> copy = ids;
    registry.RemoveAll(copy);
  };
  return d;
}
}  // namespace

InspectDisplay& inspectDisplay() {
  // Built on the first call and shared from then on. The reference is not const, so a function
  // replaced through it takes effect for later calls.
  static InspectDisplay display = registryDisplay();
  return display;
}

namespace {

// Initialised by a constant, so it is already null when the constructor of the global command at
// the end of the file runs and sets it.
CCMDInspectToolpath* theInstance = nullptr;
// Stands in for registry ids when the display has no add function. It counts up from 1 and so
// stays clear of -1, which marks the absence of a simulation.
int nextLocalId = 1;

int addLines(const std::vector<CPolylinef>& lines, float r, float g, float b) {
  auto& d = inspectDisplay();
  return d.addPolylines ? d.addPolylines(lines, r, g, b, 1.0f) : nextLocalId++;
}

void removeIds(const std::vector<int>& ids) {
  if (!ids.empty() && inspectDisplay().removeAll) inspectDisplay().removeAll(ids);
}

void refreshView() {
  if (inspectDisplay().refreshView)
    inspectDisplay().refreshView();
  else
    refreshMainView();
}

void showBox(const wxString& text, const wxString& title, wxWindow* parent = nullptr) {
  wxMessageDialog box(parent, text, title, wxOK);
  box.ShowModal();
}

// Whether the setup has toolpaths: an operation that is enabled. (Toolpaths
// the user unticked for this save still make a program, as asked.)
bool hasToolpaths(const cam_setup& setup) {
  // Fetched once, so that begin and end belong to the same list.
  const auto ops = setup.GetOperations();
  return std::any_of(ops.begin(), ops.end(), [](const auto& op) { return op->IsEnabled(); });
}

// The text of whatever a worker threw, for "Error: ".
std::wstring describeCurrentException() {
  // Call this only from inside a catch block: a bare throw with no exception in flight ends the
  // program. Rethrowing lets one function sort the types for its callers.
  try {
    throw;
  } catch (const std::exception& e) {
    return toWide(std::string(e.what()));
  } catch (const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring(L"unknown error");
  } catch (const char* text) {
    return text ? toWide(std::string(text)) : std::wstring(L"unknown error");
  } catch (...) {
    return L"unknown error";
  }
}

// Runs work on one worker thread while the GUI thread polls the progress
// behind a modal progress dialog with Cancel. The loop ends on Cancel, when
// the progress is complete, or when the worker has ended. Returns false when
// cancelled; error receives the worker's exception text.
bool runWithProgress(const std::wstring& title, const std::shared_ptr<tv::progress>& progress,
                     int pollMilliseconds, const std::function<void()>& work, std::wstring& error) {
  std::atomic<bool> done{false};
  // A plain string shared by two threads: the worker writes it before it ends, and this thread
  // reads it only after the join.
  std::wstring workerError;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // An exception that left the thread's function would end the program, so it is turned into
      // text here.
      workerError = describeCurrentException();
    }
    done = true;
  });
  bool cancelled = false;
  {
    auto bar = inspectDisplay().makeProgressBar ? inspectDisplay().makeProgressBar(title)
                                                : makePopupProgressBar(title);
    bar->SetRange(0, 1000, std::wstring());
    bar->Show();
    for (;;) {
      auto label = std::make_shared<std::wstring>();
      // The fraction runs to 1 and the bar to 1000, so 0.5 is shown as 500.
      const double fraction = progress->GetFraction(label);
      if (label && !label->empty()) bar->SetMessage(*label);
      if (!bar->Update(static_cast<int>(fraction * 1000))) {
        // This only asks the work to stop. The worker ends when it notices, and the join below
        // waits for that.
        progress->Cancel();
        cancelled = true;
        break;
      }
      // The done flag covers work that ends short of a full fraction, for example by throwing;
      // without it the loop would go on until the user pressed Cancel.
      if (fraction >= 1.0 || done) break;
      sleepMilliseconds(pollMilliseconds);
    }
    // A cancel outlives the resets of the tree: once sent it is only waited for.
    worker.join();
    bar->Hide();
  }
  error = workerError;
  // The two results are independent: work that was cancelled and also threw returns false with
  // error filled in.
  return !cancelled;
}

// After a cancelled calculation: which toolpaths are left to calculate.
void reportUncalculated(CTolvane* platform, CJob& job) {
  wxString text = _("The calculation was cancelled. These toolpaths are not calculated:");
  int count = 0;
  for (const auto& setup : job.GetSetups())
    for (const auto& op : setup->GetOperations())
      if (op->IsEnabled() && op->IsDirty()) {
        text += "\n[" + wxString(setup->GetDescription()) + "] " + wxString(op->GetDescription());
        ++count;
      }
  // With nothing left to list, the text drops the sentence that introduces the list.
  if (count == 0) text = _("The calculation was cancelled.");
  platform->ShowMessage(text.ToStdWstring(), _("Calculate Setup").ToStdWstring());
}

}  // namespace

std::array<float, 16> setupGLMatrix(const std::shared_ptr<cam_setup>& setup) {
  // The result is set as the transform of the toolpath lines and of the simulated part, which are
  // produced in the setup's own frame.
  return toGLMatrix(setup->GetFrame().GetTransform().ToMatrix4());
}

CCMDInspectToolpath::CCMDInspectToolpath() {
  theInstance = this;
  Register(this);
}

CCMDInspectToolpath::~CCMDInspectToolpath() {
  // Cleared only if it still points here, so destroying an older object does not unset a newer
  // one.
  if (theInstance == this) theInstance = nullptr;
}

CCMDInspectToolpath* CCMDInspectToolpath::Instance() { return theInstance; }

bool CCMDInspectToolpath::Run(CTolvane* platformIn, CTolvaneDoc* doc, const json_value&) {
  // No scope guard is used, because the command must stay begun while the dialog is open. The ends
  // are the fail lambda, the catch block below and Finish; a new early return after this line has
  // to go through fail.
  BeginCommand();
  platform = platformIn;
  document = doc;
  showGeometry = true;
  showRapids = true;
  auto geometry = doc->GetGeometry();
  job = doc->GetJob();
  auto fail = [this]() {
    EndCommand();
    return false;
  };
  try {
    if (!geometry || geometry->IsEmpty()) {
      platform->ShowWarning(_("No file loaded").ToStdWstring());
      return fail();
    }
    if (!job || job->GetNumSetups() == 0) {
      platform->ShowError(_("Job has no setups").ToStdWstring());
      return fail();
    }
    // Only the first setup must have operations. A later one may be empty, and SaveToolpaths
    // passes over it with a notice.
    if (job->GetSetup(0)->GetOperationCount() == 0) {
      platform->ShowError(_("Job has no machine operations").ToStdWstring());
      return fail();
    }
    // An outline that is no longer an edge of the drawing is never cut; an
    // operation left without outlines calculates nothing, and the user is told.
    {
      const std::vector<LostOutlines> lost = dropOutlinesNotInModel(*doc);
      const auto empty = operationsWithoutOutlines(*doc);
      warnAboutOutlines(platform, lost, empty);
      for (const auto& op : empty) {
        op->Invalidate();
        // Cleared after Invalidate, so that the operation is not counted as dirty below nor listed
        // by reportUncalculated.
        op->ClearDirty();
      }
    }
    int dirty = 0;
    double largest = 0;
    const double margin = job->GetMachineMargin();
    std::vector<std::shared_ptr<CMachineOp>> wider;  // tools wider than the margin
    for (const auto& setup : job->GetSetups())
      for (const auto& op : setup->GetOperations()) {
        if (op->IsDirty()) ++dirty;
        if (auto tool = op->GetTool()) {
          largest = std::max(largest, tool->GetDiameterMM());
          // The comparison is strict: with a margin of 6 mm a 6 mm tool is not listed, an 8 mm one
          // is. Operations without a tool are left out, which the two margin methods rely on when
          // they read the tool's diameter.
          if (tool->GetDiameterMM() > margin) wider.push_back(op);
        }
      }
    // When nothing is dirty, both the margin question and the calculation are skipped.
    if (dirty > 0) {
      if (!job->GetMachineEntireStock() && largest > margin && ShouldAskMargin(wider, margin)) {
        const bool mm = getDisplayMM();
        // The diameter is shown in the display unit: 12.7 mm becomes 12.7 / 25.4, written as 0.500
        // in.
        const std::string tail = fmt::format(" {:0.3f} {}?", mm ? largest : largest / 25.4, mm ? "mm" : "in");
        const wxString text =
            _("It is recommended that the \"Distance Around Geometry\" is set to the diameter of your biggest "
              "tool.  Would you like to change it to") +
            wxString::FromUTF8(tail);
        wxMessageDialog box(nullptr, text, _("Warning"), wxYES_NO);
        if (box.ShowModal() == wxID_YES) {
          // Set before Calculate, so that this calculation already works with the new margin.
          job->SetMachineMargin(largest);
          platform->UpdateSetupPanel();
          platform->UpdateToolpathList();
        } else {
          RememberMarginDeclined(wider, margin);
        }
      }
      spdlog::info("CCMDInspectToolpath::Run");
      const auto start = std::chrono::steady_clock::now();
      std::wstring message;
      const std::wstring title = _("Calculate Setup").ToStdWstring();
      auto bar = inspectDisplay().makeCalculationBar ? inspectDisplay().makeCalculationBar(title)
                                                     : makePopupProgressBar(title);
      const bool ok = job->Calculate(geometry, bar, message);
      // Released before any error or cancel message is shown.
      bar.reset();
      if (!ok) {
        // A failure without a message is taken as a cancel, and the toolpaths still missing are
        // listed instead.
        if (!message.empty())
          platform->ShowError(message);
        else
          reportUncalculated(platform, *job);
        return fail();
      }
      const double seconds =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
              .count() /
          1e6;
      spdlog::info("CCMDInspectToolpath::Run completed in: {} sec", seconds);
    }
    selectedSetup = 0;
    operationMinutes.clear();
    for (const auto& setup : job->GetSetups()) operationMinutes.emplace_back(setup->GetOperationCount(), 0.0);
    ComputeMachiningTimes();
    refreshView();
    // Must come before the drawing, which leaves out operations whose output flag is off, such as
    // those unticked earlier.
    includeAllOperationsInOutput(job);
    UpdateToolpathDisplay();
    dialog = new InspectDialog(getMainWindow(), this);
    dialog->Show();
    refreshView();
    return true;
  } catch (...) {
    // Takes down whatever was already drawn and the dialog if it was made, then ends the command
    // before the exception goes on to the caller.
    RemoveDisplayObjects();
    if (dialog) {
      dialog->Destroy();
      dialog = nullptr;
    }
    EndCommand();
    throw;
  }
}

bool CCMDInspectToolpath::ShouldAskMargin(const std::vector<std::shared_ptr<CMachineOp>>& wider,
                                          double margin) const {
  // The question is due when at least one operation has no matching refusal. A refusal matches
  // only the same operation, tool, diameter and margin: after declining for an 8 mm tool at a
  // margin of 6, raising the margin to 7 or the tool to 10 mm brings the question back.
  return std::any_of(wider.begin(), wider.end(), [&](const std::shared_ptr<CMachineOp>& op) {
    const auto tool = op->GetTool();
    return std::none_of(declinedMargins.begin(), declinedMargins.end(), [&](const DeclinedMargin& d) {
      // An operation that is gone locks to null and so matches none of the live ones.
      return d.op.lock() == op && d.tool.lock() == tool && d.diameter == tool->GetDiameterMM() &&
             d.margin == margin;
    });
  });
}

void CCMDInspectToolpath::RememberMarginDeclined(const std::vector<std::shared_ptr<CMachineOp>>& wider,
                                                 double margin) {
  // One answer per operation: the latest replaces the earlier, and those of
  // operations that are gone are dropped.
  declinedMargins.erase(std::remove_if(declinedMargins.begin(), declinedMargins.end(),
                                       [&](const DeclinedMargin& d) {
                                         const auto op = d.op.lock();
                                         return !op || std::find(wider.begin(), wider.end(), op) != wider.end();
                                       }),
                        declinedMargins.end());
  for (const auto& op : wider) {
    const auto tool = op->GetTool();
    // Diameter and margin are stored as values, so that later changes to the tool or the job can
    // be told from what was declined.
    declinedMargins.push_back({op, tool, tool->GetDiameterMM(), margin});
  }
}

void CCMDInspectToolpath::ComputeMachiningTimes() {
  if (!job) return;
  wxBusyInfo busy(_("Calculating Machining Time"));
  const int units = document ? document->GetUnits() : 1;
  auto progress = std::make_shared<tv::progress>();
  const auto setups = job->GetSetups();
  // Timed at the rates the written program will hold: the machine's limits.
  const CMachineDefinition machine = CTolvane::Get()->GetCurrentMachine();
  operationMinutes.resize(setups.size());
  for (size_t i = 0; i < setups.size(); ++i) {
    const auto ops = setups[i]->GetOperations();
    operationMinutes[i].assign(ops.size(), 0.0);
    for (size_t j = 0; j < ops.size(); ++j) {
      // A fresh output for each operation makes its time stand alone, starting from zero at the
      // retract height. The operation writes into the limiting wrapper, which feeds this one, and
      // the time is read from here.
      CCalcTimeOutput out;
      out.SetUnits(units);
      CMachineLimitedOutput limited(out, machine);
      limited.SetRetractHeight(job->GetRetractZForFrame(setups[i]->GetFrame()));
      limited.Retract();
      limited.SetFeedrate(ops[j]->GetFeedrate().ToMM());
      limited.SetPlungeRate(ops[j]->GetPlungerate().ToMM());
      ops[j]->Output(&limited, progress);
      operationMinutes[i][j] = out.GetMachiningTime();
    }
  }
}

std::string CCMDInspectToolpath::SpindleSpeedNote(const CMachineOp& op) const {
  // The same limits the written program and the machining time go through.
  return spindleSpeedChangeText(CTolvane::Get()->GetCurrentMachine(), op.GetRpm());
}

void CCMDInspectToolpath::UpdateToolpathDisplay() {
  // The old lines go before the early returns, so a missing job or one without setups leaves none
  // behind.
  removeIds(feedLineIds);
  removeIds(rapidLineIds);
  feedLineIds.clear();
  rapidLineIds.clear();
  if (!job) return;
  // An index left over from a job with more setups falls back to the first. The next line handles
  // a job with none, for which 0 is out of range too.
  if (selectedSetup < 0 || selectedSetup >= static_cast<int>(job->GetSetupCount())) selectedSetup = 0;
  if (job->GetSetupCount() == 0) return;
  auto setup = job->GetSetup(selectedSetup);
  const auto matrix = setupGLMatrix(setup);
  // One output takes the setup's operations in turn and is retracted once, unlike the timing,
  // where each operation has its own.
  PolylineOutput out;
  out.SetRetractHeight(job->GetRetractZForFrame(setup->GetFrame()));
  out.Retract();
  auto& display = inspectDisplay();
  for (const auto& op : setup->GetOperations()) {
    if (!op->IsEnabled() || !op->GetOutputFlag()) continue;
    op->Output(&out, std::make_shared<tv::progress>());
    std::vector<CPolylinef> rapids, feeds;
    out.GetPolylines(rapids, feeds);
    // Feed moves are green and rapids red.
    const int feedId = addLines(feeds, 0, 1, 0);
    if (display.setTransform) display.setTransform(feedId, matrix);
    feedLineIds.push_back(feedId);
    if (showRapids) {
      const int rapidId = addLines(rapids, 1, 0, 0);
      if (display.setTransform) display.setTransform(rapidId, matrix);
      rapidLineIds.push_back(rapidId);
    }
  }
  refreshView();
}

void CCMDInspectToolpath::RemoveSimulation() {
  if (simulationObjectId != -1) removeIds({simulationObjectId});
  // With -1 in place a second call does nothing, so callers need not check first.
  simulationObjectId = -1;
}

void CCMDInspectToolpath::SelectSetup(int index) {
  selectedSetup = index;
  ComputeMachiningTimes();
  // The simulation shows the setup chosen before, so it is removed and the model brought back
  // before the new lines are drawn.
  RemoveSimulation();
  SetHidesModel(false);
  UpdateToolpathDisplay();
}

void CCMDInspectToolpath::SetShowGeometry(bool shown) {
  showGeometry = shown;
  // While a simulation stands it takes the model's place, so the switch acts on the simulated part
  // and the model stays hidden.
  if (simulationObjectId != -1) {
    if (inspectDisplay().setVisible) inspectDisplay().setVisible(simulationObjectId, shown);
  } else {
    SetHidesModel(!shown);
  }
  refreshView();
}

void CCMDInspectToolpath::SetShowRapids(bool shown) {
  showRapids = shown;
  UpdateToolpathDisplay();
}

bool CCMDInspectToolpath::SimulateSetup(const std::shared_ptr<tv::progress>& progress,
                                        const std::shared_ptr<cam_setup>& setup, std::vector<CFace2>& faces) {
  const int units = document ? document->GetUnits() : 1;
  auto stock = setup->GetStock();
  // Simulate runs this method on the worker thread, where runWithProgress catches the exception
  // and hands its text back as the error.
  if (!stock) throw tv::Exception("The setup has no stock to simulate.");
  const Box3 box = stock->GetBoundsInFrame(setup->GetFrame().GetTransform());
  CCutsimOutput sim(box.min, box.max, units);
  // The height is measured from the stock's top in the setup's frame: a top at 20 with a retract
  // height of 5 gives 25.
  sim.SetRetractHeight(box.max.z + job->GetRetractHeight());
  sim.Retract();
  const auto ops = setup->GetOperations();
  progress->Split(static_cast<int>(ops.size()));
  for (size_t i = 0; i < ops.size(); ++i) {
    auto child = progress->Child(static_cast<int>(i));
    sim.SetFeedrate(ops[i]->GetFeedrate().ToMM());
    sim.SetPlungeRate(ops[i]->GetPlungerate().ToMM());
    sim.SetTool(ops[i]->GetTool());
    ops[i]->Output(&sim, child);
    // Closes the operation's share of the progress even if its Output did not, so the total keeps
    // advancing.
    child->Finish();
    // A cancel ends the method before the costly step of turning the result into triangles,
    // leaving faces empty.
    if (progress->IsCancelled()) return false;
  }
  std::vector<tri> triangles;
  sim.Render(triangles);
  faces.reserve(triangles.size());
  for (const tri& t : triangles) {
    const Point a(t.p[0]), b(t.p[1]), c(t.p[2]);
    // The normal follows the corner order: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Its length is
    // twice the triangle's area, not 1.
    faces.emplace_back(a, b, c, (b - a).Cross(c - a));
  }
  progress->Finish();
  return true;
}

bool CCMDInspectToolpath::Simulate() {
  // Works as a toggle: with a simulation on show the call removes it, sets the model's visibility
  // from showGeometry again and returns false. True is returned only when a new simulation has
  // been put up.
  if (simulationObjectId != -1) {
    RemoveSimulation();
    SetHidesModel(!showGeometry);
    refreshView();
    return false;
  }
  if (!job) return false;
  const auto setups = job->GetSetups();
  if (setups.empty()) return false;
  if (selectedSetup < 0 || selectedSetup >= static_cast<int>(setups.size())) selectedSetup = 0;
  auto setup = setups[selectedSetup];
  if (!setup) return false;
  auto progress = std::make_shared<tv::progress>();
  std::vector<CFace2> faces;
  bool finished = false;
  std::wstring error;
  // The lambda fills finished and faces on the worker; they can be read below because
  // runWithProgress joins the thread before returning.
  const bool notCancelled = runWithProgress(
      _("Simulating Toolpath").ToStdWstring(), progress, 250,
      [&] { finished = SimulateSetup(progress, setup, faces); }, error);
  if (!error.empty()) {
    platform->ShowError(L"Error: " + error);
    return false;
  }
  // Both are tested: Cancel can be pressed just as the work completes, and the result is then
  // discarded.
  if (!notCancelled || !finished) {
    refreshView();
    return false;
  }
  simulationFaces = std::move(faces);
  auto& display = inspectDisplay();
  simulationObjectId = display.addMesh ? display.addMesh(simulationFaces, 0.25f, 0.25f, 0.25f, 1.0f) : nextLocalId++;
  if (display.setTransform) display.setTransform(simulationObjectId, setupGLMatrix(setup));
  if (display.setVisible) display.setVisible(simulationObjectId, showGeometry);
  SetHidesModel(true);
  refreshView();
  return true;
}

void CCMDInspectToolpath::Save() {
  if (job) SaveToolpaths(document, job);
}

// Works from its arguments and touches none of the inspection's state, so it does not depend on a
// Run before it.
void CCMDInspectToolpath::SaveToolpaths(CTolvaneDoc* doc, std::shared_ptr<CJob> saveJob) {
  if (!checkPostsFolder()) return;
  Dimension arcTolerance(0, 0.001);
  if (saveJob->GetSetupCount() > 0) {
    auto first = saveJob->GetSetup(0)->GetOperation(0);
    // The first operation of the first setup sets the arc tolerance for the programs of all
    // setups; the default above serves when there is none.
    if (first) arcTolerance = first->GetTolerance();
  }
  for (size_t i = 0; i < saveJob->GetSetupCount(); ++i) {
    const std::wstring name = saveJob->GetSetupName(i);
    // A side with nothing to write (a quick flip's second side before it has
    // operations) gets no file question and no empty program.
    if (!hasToolpaths(*saveJob->GetSetup(i))) {
      showBox(wxString::Format(_("%s has no toolpaths; no program is written for it."), wxString(name)),
              _("Save Toolpaths"));
      continue;
    }
    CPostOutput output(arcTolerance);
    // No file for this setup moves on to the next instead of ending the save.
    if (!openPostOutputFile(output, name)) continue;
    output.SetUnits(doc ? doc->GetUnits() : 1);
    output.SetHomePosition(Point(0, 0, saveJob->GetRetractZ()));
    auto progress = std::make_shared<tv::progress>();
    std::wstring error;
    // Feeds and spindle speeds beyond the current machine are written at its limits.
    CMachineLimitedOutput limited(output, CTolvane::Get()->GetCurrentMachine());
    const bool completed = runWithProgress(
        _("Writing Toolpath").ToStdWstring(), progress, 100,
        [&] { saveJob->OutputSetup(i, &limited, progress); }, error);
    const std::wstring path = output.GetOutputPath();
    // Closed whatever the outcome, and before the removal below, since Windows does not normally
    // delete a file that is still open.
    const bool closed = output.Close();
    if (!completed) {
      // A cancelled program is incomplete, so it is deleted rather than left where it could be
      // run.
      std::remove(toUtf8(path).c_str());
      showBox(wxString::Format(_("Writing was cancelled; %s was removed."), wxString(path)), _("Warning"));
      continue;
    }
    if (!error.empty()) {
      showBox(wxString(L"Error: " + error), _("Error"));
    } else if (!closed) {
      showBox(wxString(output.GetError()), _("Error"));
    }
  }
}

// Leaves the redraw to the caller; Finish refreshes the view afterwards.
void CCMDInspectToolpath::RemoveDisplayObjects() {
  RemoveSimulation();
  removeIds(feedLineIds);
  removeIds(rapidLineIds);
  feedLineIds.clear();
  rapidLineIds.clear();
}

void CCMDInspectToolpath::Finish() {
  // Puts back the operations unticked for saving, so the choice ends with this inspection. It
  // needs the job, which is therefore released only at the end.
  if (job) includeAllOperationsInOutput(job);
  RemoveDisplayObjects();
  refreshView();
  EndCommand();
  job.reset();
  document = nullptr;
}

CCMDInspectToolpath theInspectToolpathCommand;
