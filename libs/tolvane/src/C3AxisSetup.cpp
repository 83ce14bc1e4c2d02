#include "tolvane/C3AxisSetup.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "camlib/Geometry.h"
#include "camlib/MachineOp.h"
#include "camlib/Output.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "tv/Exception.h"
#include "tv/progress.h"
#include "tv/str.h"

namespace {

std::wstring tr(const wchar_t* text) { return translateMachineOpText(text); }

constexpr int kBarRange = 1000;

// Whether an enabled operation cuts on the model. The model's machinable form
// is made only then: a facing cuts the stock alone, and the form of a large
// model (every vertex welded) costs far more than the facing.
bool usesModel(const cam_setup& setup) {
  for (const auto& op : setup.GetOperations())
    if (op->IsEnabled() && op->UsesModelGeometry()) return true;
  return false;
}

}  // namespace

C3AxisSetup::~C3AxisSetup() = default;

std::shared_ptr<cam_setup> makeSetup(const std::wstring& description) {
  return std::make_shared<C3AxisSetup>(description);
}

bool calculateSetup(const std::shared_ptr<cam_setup>& setup, const std::shared_ptr<CGeometry>& geometry,
                    const std::shared_ptr<tvProgressBar>& bar, std::wstring& message,
                    std::chrono::milliseconds interval) {
  if (!setup) throw tv::Exception("calculateSetup: no setup");
  if (!bar) throw tv::Exception("calculateSetup: no progress bar");

  std::shared_ptr<CAMGeometry> camGeometry = geometry && usesModel(*setup) ? geometry->GetCAMGeometry() : nullptr;
  const auto root = std::make_shared<tv::progress>();

  // Written by the worker; read by this thread only after the join.
  int status = kSetupStatusNotCompleted;
  bool result = false;
  bool threw = false;
  std::string error;
  // The worker's end, told under the lock so that a wait for it never misses it.
  std::mutex endMutex;
  std::condition_variable endSignal;
  bool finished = false;
  const auto waitForEnd = [&](std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(endMutex);
    return endSignal.wait_for(lock, timeout, [&] { return finished; });
  };

  std::thread worker([&] {
    try {
      result = setup->Calculate(camGeometry, root, status);
    } catch (const std::exception& e) {
      threw = true;
      error = e.what();
    } catch (...) {
      threw = true;
    }
    {
      std::lock_guard<std::mutex> lock(endMutex);
      finished = true;
    }
    endSignal.notify_all();
  });

  bar->SetRange(0, kBarRange, tr(L"Calculate Setup"));
  bar->Show();
  std::shared_ptr<std::wstring> shownLabel;
  bool answer = true;
  double fraction = 0.0;
  do {
    std::shared_ptr<std::wstring> label;
    fraction = root->GetFraction(label);
    answer = bar->Update(static_cast<int>(fraction * kBarRange));
    if (label && label != shownLabel) {
      bar->SetMessage(*label);
      shownLabel = label;
    }
    if (!answer) {
      root->Cancel();
      break;
    }
    // Sleeps until the next update, or less when the worker ends first.
    if (waitForEnd(interval)) {
      // The bar shows where the work ended: its end when it is all done,
      // not where it stood one interval before.
      const double last = root->GetFraction();
      if (last > fraction) bar->Update(static_cast<int>(last * kBarRange));
      break;
    }
  } while (fraction < 1.0);

  // A cancel outlives the resets of the tree: once sent it is only waited for.
  worker.join();

  // The worker's own answer says whether every enabled operation holds its
  // toolpath. A Cancel that came when the work was already done (the bar at
  // its end, the worker not yet returned) stopped nothing: the run is
  // reported as finished, as the operations hold it.
  const bool workDone = !threw && result && status == kSetupStatusDone;
  const bool cancelled = !answer && !workDone;
  // What the cancel stopped keeps no half-made moves; it stays to be calculated.
  if (cancelled)
    for (const auto& op : setup->GetOperations())
      if (op->IsDirty()) op->Invalidate();

  if (status == kSetupStatusOutOfMemory) {
    message = tr(L"There was not enough memory available to generate\n") +
              tr(L"a toolpath at the specified tolerance.  Try reducing\n") +
              tr(L"the tolerance or using a smaller geometry.\n");
    return false;
  }
  if (status == kSetupStatusNoOperations) {
    message = tr(L"No machine operations enabled");
    return false;
  }
  if (cancelled) return false;
  // Operations whose tool cannot cut were left out: each is named with why,
  // so that no program is taken as complete without them.
  std::wstring unfit;
  for (const auto& op : setup->GetOperations()) {
    if (!op->IsEnabled() || !op->IsDirty()) continue;
    const std::wstring why = whyNotCalculable(*op);
    if (!why.empty()) unfit += L"\n\"" + op->GetDescription() + L"\": " + why + L".";
  }
  if (!unfit.empty())
    unfit = tr(L"These toolpaths were not calculated:") + unfit + L"\n" +
            tr(L"Choose a valid tool for them and calculate again.");
  if (threw) {
    message = tr(L"The toolpaths could not be calculated.");
    if (!error.empty()) message += L"\n" + toWide(error);
    if (!unfit.empty()) message += L"\n" + unfit;
    return false;
  }
  if (!unfit.empty()) {
    message = unfit;
    return false;
  }
  if (!result) {
    message = tr(L"The toolpaths could not be calculated.");
    return false;
  }
  return true;
}

std::vector<std::shared_ptr<CTool>> programTools(const std::vector<std::shared_ptr<cam_setup>>& setups) {
  std::vector<std::shared_ptr<CTool>> tools;
  for (const auto& setup : setups) {
    if (!setup) continue;
    for (const auto& op : setup->GetOperations())
      if (op->GetOutputFlag() && op->IsEnabled()) tools.push_back(op->GetTool());
  }
  return tools;
}

bool outputSetup(const std::shared_ptr<cam_setup>& setup, COutput* output, double retractHeight,
                 bool header, bool indexing, std::shared_ptr<tv::progress> progress,
                 const std::vector<std::shared_ptr<CTool>>& jobTools) {
  if (!setup || !output) return false;
  const std::vector<std::shared_ptr<CMachineOp>> ops = setup->GetOperations();
  if (ops.empty()) return false;
  if (!progress) progress = std::make_shared<tv::progress>();

  output->SetRetractHeight(retractHeight);
  output->SetFeedrate(ops.front()->GetFeedrate().ToMM());
  output->SetPlungeRate(ops.front()->GetPlungerate().ToMM());

  const SetupTransform frame = setup->GetFrame();
  if (output->WantsHeader() && header) {
    const std::shared_ptr<CStock> stock = setup->GetStock();
    const Box3 bounds = stock->GetBounds();
    output->SetBounds(bounds.min, bounds.max);
    output->SetStock(frame.GetTransform(), stock);
    output->Begin();
  }

  // The numbers the program loads the written operations' tools under: the
  // job's one numbering, which follows the tool list (the job's tools first,
  // so that every program of the job names a cutter alike).
  std::vector<std::shared_ptr<CTool>> numbered = jobTools;
  const std::vector<std::shared_ptr<CTool>> written = programTools({setup});
  numbered.insert(numbered.end(), written.begin(), written.end());
  std::vector<int> numbers = programToolNumbers(numbered, listedTools());
  numbers.erase(numbers.begin(), numbers.end() - static_cast<std::ptrdiff_t>(written.size()));

  progress->Split(static_cast<int>(ops.size()));
  bool first = true;
  size_t next = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& op = ops[i];
    const auto child = progress->Child(static_cast<int>(i));
    if (!op->GetOutputFlag() || !op->IsEnabled()) {
      child->Finish();
      continue;
    }
    std::shared_ptr<CTool> tool;
    op->GetToolInto(tool);
    const int number = numbers[next++];
    if (tool) {
      tool = tool->Clone();
      tool->SetRpm(op->GetRpm());
      tool->SetToolNumber(number);
    }
    output->SetTool(tool);
    if (first) {
      first = false;
      output->Retract();
      if (indexing) {
        const double angle = frame.GetIndexAngle();
        output->Comment(fmt::format("Indexing 4th axis to {} degrees", angle));
        output->RotaryMove(angle);
      }
    }
    output->SetFeedrate(op->GetFeedrate().ToMM());
    output->SetPlungeRate(op->GetPlungerate().ToMM());
    op->Output(output, child);
    if (progress->IsCancelled()) return false;
  }
  progress->Finish();
  output->SetSpindleSpeed(0);
  return true;
}
