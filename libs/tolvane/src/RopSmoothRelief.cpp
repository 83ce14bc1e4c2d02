/*
 * A relief operation that smooths heights by a level and an iteration count, with hooks for
 * choosing the level and for refreshing the view. Edit changes the settings, and Apply runs the
 * smoother on a relief and writes the heights back; both record the change in dirty and revision.
 */
#include "tolvane/RopSmoothRelief.h"

#include <algorithm>

#include "camlib/ProgressBar.h"
#include "tolvane/ReliefSmoother.h"

namespace {

std::function<bool(int&)>& levelEditor() {
  static std::function<bool(int&)> editor;
  return editor;
}

std::function<void()>& viewRefresher() {
  static std::function<void()> refresher;
  return refresher;
}

// Zero, negative and too large counts all become the maximum, which is what the -1 in
// createSmoothReliefOperation relies on.
int clampIterations(int n) { return n <= 0 || n > tvRopSmoothRelief::kMaxIterations ? tvRopSmoothRelief::kMaxIterations : n; }

}  // namespace

void setSmoothLevelEditor(std::function<bool(int&)> editor) { levelEditor() = std::move(editor); }

void setReliefViewRefresher(std::function<void()> refresher) {
  viewRefresher() = std::move(refresher);
}

tvRopSmoothRelief::tvRopSmoothRelief(int lvl, int n)
    : level(std::clamp(lvl, 0, 100)), iterations(clampIterations(n)) {}

tvRopSmoothRelief::tvRopSmoothRelief(const tvRopSmoothRelief& other)
    : tvReliefOperation(),
      enabled(other.enabled),
      dirty(true),
      revision(other.revision + 1),
      level(other.level),
      iterations(other.iterations) {}

std::shared_ptr<tvReliefOperation> tvRopSmoothRelief::Clone() const {
  return std::make_shared<tvRopSmoothRelief>(*this);
}

ReliefImage tvRopSmoothRelief::GetIcon() const { return ReliefImage(20, 20); }

std::wstring tvRopSmoothRelief::GetDescription() const {
  return L"Smooth (Level=" + std::to_wstring(level) + L", " + std::to_wstring(iterations) +
         L" Iterations)";
}

std::string tvRopSmoothRelief::GetScript(const std::string&) const {
  return "tv.AddSmoothOperation(" + std::to_string(level) + "," + std::to_string(iterations) + ")";
}

bool tvRopSmoothRelief::CopyParameters(const tvReliefOperation& other) {
  const auto* smooth = dynamic_cast<const tvRopSmoothRelief*>(&other);
  if (!smooth) return false;
  enabled = smooth->enabled;
  level = smooth->level;
  iterations = smooth->iterations;
  dirty = true;
  revision = smooth->revision + 1;
  return true;
}

bool tvRopSmoothRelief::Edit(CGeometry*, std::shared_ptr<undo::tvUndo>& undoRecord) {
  // An operation outside a shared pointer gets a record that cannot undo.
  auto record = std::make_shared<UndoEditParameters>(weak_from_this().lock());
  record->SetName(L"Edit Smooth Parameters");
  undoRecord = record;
  // The editor works on a copy of the level, so a cancelled edit changes nothing.
  int chosen = level;
  if (!levelEditor() || !levelEditor()(chosen)) {
    undoRecord.reset();
    return false;
  }
  level = std::clamp(chosen, 0, 99);
  // Apply leaves iterations at the number of steps it ran, so an edit starts again from the
  // maximum.
  iterations = kMaxIterations;
  dirty = true;
  ++revision;
  return true;
}

bool tvRopSmoothRelief::Apply(CGeometry* geometry, std::shared_ptr<undo::tvUndo>& undoRecord,
                              tvProgressBar* progress) {
  if (!CanApply(geometry)) return false;
  auto* relief = dynamic_cast<tvReliefModel*>(geometry);
  if (!relief) return false;
  undoRecord = relief->MakeReplaceUndo();
  CReliefSmoother smoother;
  smoother.SetLevel(level);
  smoother.Load(relief);
  if (progress) {
    progress->SetRange(0, iterations, L"Smoothing Relief");
    progress->Show();
  }
  smoother.Downsample(1);
  // Cancelling at i = 40 leaves iterations at 40, which the description, the script and the next
  // Apply then use.
  iterations = smoother.Run(iterations, [&](int i) {
    // Cancel is heard and the relief updated only at every tenth step, beginning with step 0.
    if (i % 10 != 0) return true;
    if (progress && !progress->Update(i)) return false;
    smoother.Upsample();
    smoother.Store(relief);
    // Drops the speed gathered so far, so that the cells start the next ten steps from rest.
    smoother.ResetVelocity();
    if (viewRefresher()) viewRefresher()();
    return true;
  });
  // Steps since the last update are not in the relief yet: of 25, those numbered 20 to 24.
  smoother.Upsample();
  smoother.Store(relief);
  dirty = false;
  ++revision;
  return true;
}

std::shared_ptr<tvReliefOperation> createSmoothReliefOperation() {
  return std::make_shared<tvRopSmoothRelief>(50, -1);
}
