#pragma once
// tvRopSmoothRelief: the relief operation that evens out a relief's heights.
// Edit asks for a smoothness level through the level editor the application
// installs (its smoothing dialog); Apply runs the relief smoother for the
// operation's iterations under a progress display, storing and showing the
// intermediate result every ten iterations, and leaves a record that restores
// the heights from before. A cancelled Apply keeps the heights reached so far
// and still succeeds.

#include <functional>
#include <memory>

#include "tolvane/ReliefOperation.h"

class tvRopSmoothRelief : public tvReliefOperation {
public:
  static constexpr int kMaxIterations = 500;

  // Level clamped to 0..100; iterations of 0 or less, or above 500, become 500.
  tvRopSmoothRelief(int level, int iterations);
  // Parameters copied, dirty, revision of the source + 1.
  tvRopSmoothRelief(const tvRopSmoothRelief& other);
  tvRopSmoothRelief& operator=(const tvRopSmoothRelief&) = delete;

  std::shared_ptr<tvReliefOperation> Clone() const override;
  bool AppliesTo(const CGeometry*) const override { return true; }
  // A black 20 x 20 picture.
  ReliefImage GetIcon() const override;
  // "Smooth (Level=50, 500 Iterations)".
  std::wstring GetDescription() const override;
  // "tv.AddSmoothOperation(50,500)".
  std::string GetScript(const std::string& text) const override;
  const char* GetName() const override { return "Smooth Relief"; }
  bool CanApply(const CGeometry* geometry) const override { return AppliesTo(geometry); }
  // False for a geometry that is not a relief.
  bool Apply(CGeometry* geometry, std::shared_ptr<undo::tvUndo>& undoRecord,
             tvProgressBar* progress) override;
  bool ChangesHeights() const override { return true; }
  bool ChangesSize() const override { return false; }
  // Accepted: level = the editor's level clamped to 0..99, 500 iterations.
  // Refused (or no editor installed): false, the record emptied, nothing changed.
  bool Edit(CGeometry* geometry, std::shared_ptr<undo::tvUndo>& undoRecord) override;
  bool IsEnabled() const override { return enabled; }
  void SetEnabled(bool flag) override { enabled = flag; }
  bool IsDirty() const override { return dirty; }
  int32_t GetRevision() const override { return revision; }
  bool CopyParameters(const tvReliefOperation& other) override;
  size_t GetObjectSize() const override { return sizeof(*this); }

  int GetLevel() const { return level; }
  int GetIterations() const { return iterations; }

private:
  bool enabled = true;
  bool dirty = false;
  int32_t revision = 0;
  int32_t level;
  int32_t iterations;
};

// Level 50, 500 iterations.
std::shared_ptr<tvReliefOperation> createSmoothReliefOperation();

// Services the application supplies at start-up. The level editor shows the
// smoothing dialog ("Smooth Bitmap", starting at the given level) and answers
// false when the user cancelled; the view refresher redraws the main view.
// Either may be empty.
void setSmoothLevelEditor(std::function<bool(int& level)> editor);
void setReliefViewRefresher(std::function<void()> refresher);
