#pragma once
// tvOpPocket: clears the area inside picked contours. The contours (as picked,
// moved into the setup's frame) are the walls and islands of an offset
// pocketing at the cutter's widest radius within the pocket's depth (a tapered
// cutter's at the top of the cut), so that no part of the cutter enters a wall;
// an area too small for it is reported (GetWarnings). Its paths are cut in flat
// layers at equal depth steps, none deeper than the stepdown, from the top of
// the machining box down to the lowest point of all the contours (never below
// the box bottom). Each path is cut at all its
// depths, top first, with a rapid, a plunge and a retract round every pass.
// JSON type key "pocket"; the stepover is stored under "stepover", and an older
// object holding only "stepdown" gives that value to both steps.

#include <memory>
#include <string>

#include "camlib/ContourOp2D.h"

class tvOpPocket : public CContourOp2D {
public:
  // Rates 1 in/min, tolerance 0.001 in, stepover 0.1 in, rpm 1000, end mill
  // #102, stepdown unset, no contours, dirty.
  tvOpPocket();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  std::shared_ptr<CMachineOp> Clone() const override;
  std::string GetDefaultsKey() const override { return "pocketDefaults"; }
  std::string GetTypeKey() const override { return "pocket"; }
  json_value ToJSON() const override;
  // Missing or mistyped members keep their values; the contours are replaced
  // by the stored ones; always true.
  bool FromJSON(const json_value& value) override;

  // False without a tool, or when cancelled (moves empty, still dirty).
  // Contours that leave no room for the tool give no moves. Throws
  // tv::Exception for a stepover that is not above 0 or a stepdown that is set
  // but not above 0.
  bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) override;
  void SetStepover(Dimension stepover) override;
  Dimension GetStepover() const override { return m_stepover; }

  static std::shared_ptr<CMachineOp> Create();

private:
  Dimension m_stepover{0, 0.1};
};
