#pragma once
// tvOpContour: cuts beside picked contours. Each contour is offset by the
// cutter's widest radius within its depth (a tapered cutter's at the top of the
// cut; inside, or outside when the reference is flipped) into tool-centre loops.
// The picked contours together say what material stays (a loop cut outside
// keeps its inside less the loops nested in it): where a loop comes nearer
// other material than that radius it is cut back into open pieces, which with
// the neighbour's join into a path round both, and a warning names the places
// (GetWarnings). A contour too small for the cutter is reported the same way.
// Every loop is cut as a flat closed loop (a piece as an open one) at equal
// depth steps, none deeper than the stepdown, from the top of the machining box
// down to the loop's own height (the contour's lowest point). Loops are cut one after the
// other, each at all its depths, top first, with a rapid, a plunge and a
// retract round every pass. JSON type key "contour".

#include <memory>
#include <string>

#include "camlib/ContourOp2D.h"

class tvOpContour : public CContourOp2D {
public:
  // Rates 1 in/min, tolerance 0.001 in, rpm 5000, end mill #102, stepdown
  // unset, no contours, dirty.
  tvOpContour();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  std::shared_ptr<CMachineOp> Clone() const override;
  std::string GetDefaultsKey() const override { return "contourDefaults"; }
  std::string GetTypeKey() const override { return "contour"; }
  json_value ToJSON() const override;
  // Missing or mistyped members keep their values; the contours are replaced
  // by the stored ones; always true.
  bool FromJSON(const json_value& value) override;

  // Rewrites each reference's offset loops and fills the move list; the loops
  // are moved by minus the setup origin into the setup's frame. False without
  // a tool (still dirty). A contour too small for the tool adds nothing.
  // Throws tv::Exception for a stepdown that is set but not above 0.
  bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) override;

  static std::shared_ptr<CMachineOp> Create();
};
