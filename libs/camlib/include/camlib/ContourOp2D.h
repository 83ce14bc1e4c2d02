#pragma once
// CContourOp2D: what the contour and pocket operations share. Both are driven
// by contours picked from the model, keep their lengths as Dimension values
// (new ones in inches) and compute in millimetres, cut flat passes in equal
// steps from the top of the machining box down to the contours' lowest point,
// and store the same keys: the framework's common ones, "stepdown",
// "entryAngle" and "contours" (read back in place of the list held).

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"
#include "tv/Polyline2d.h"
#include "tv/Primitives.h"

class CTool;

class CContourOp2D : public CMachineOp2D {
public:
  // Empties the move list and the warnings; the dirty flag is left as it is.
  void Invalidate() override {
    m_moves.clear();
    m_warnings.clear();
  }
  std::shared_ptr<CTool> GetTool() const override { return m_tool; }
  // A tool is stored and its rpm copied; an empty one is ignored. Marks dirty.
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return m_rpm; }
  void SetRpm(int rpm) override { m_rpm = rpm; }
  Dimension GetFeedrate() const override { return m_feedrate; }
  void SetFeedrate(Dimension feedrate) override { m_feedrate = feedrate; }
  Dimension GetPlungerate() const override { return m_plungerate; }
  void SetPlungerate(Dimension plungerate) override { m_plungerate = plungerate; }
  Dimension GetTolerance() const override { return m_tolerance; }
  void SetTolerance(Dimension tolerance) override;
  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  void SetOutputFlag(bool output) override { m_outputFlag = output; }
  bool GetOutputFlag() const override { return m_outputFlag; }
  bool GetFlag() const override { return true; }

  void AddContour(const CContourRef& contour) override;
  const std::vector<CContourRef>& GetContours() const override { return m_contours; }
  void ClearContours() override;
  void SetStepdown(Dimension stepdown) override;
  Dimension GetStepdown() const override { return m_stepdown; }

  double GetEntryAngle() const { return m_entryAngle; }
  // Degrees; kept and written, no computation uses it. Marks dirty.
  void SetEntryAngle(double degrees);

  const MoveList& GetMoves() const { return m_moves; }
  int GetMoveCount() const { return static_cast<int>(m_moves.size()); }
  // A point well inside the area the loops bound by the even-odd rule (the
  // middle of its widest stretch across the middle of the loops' box, or of
  // some other row when that one misses it), so that a warning names a place
  // in the area itself, not in an island or a bay it wraps round. The box's
  // centre when the loops bound no area.
  static Point2d PointInside(const std::vector<CPolyline2d>& loops);

protected:
  explicit CContourOp2D(int rpm);
  CContourOp2D(const CContourOp2D&) = default;
  CContourOp2D& operator=(const CContourOp2D&) = default;

  // The common keys and "stepdown" (then whatever the derived class adds
  // before "contours", which WriteContoursJSON writes).
  void WriteContourOpJSON(json_value& object) const;
  // Reads the common keys; "stepdown" into the stepdown. Missing or mistyped
  // members keep their values.
  void ReadContourOpJSON(const json_value& object);
  // Replaces the contour list with the stored one (every element, also one
  // whose read reported a failure) when "contours" is an array.
  void ReadContoursJSON(const json_value& object);

  // The stepdown to cut with, in mm: +infinity (one pass) when it was never
  // set. Throws tv::Exception naming the operation for one that is not above 0.
  double StepdownForPasses(const char* operation) const;
  // Appends an XY rapid to the path's start, a plunge to its first z, the
  // path as one feed move and a retract.
  void AppendPass(const CPolyline& path);
  // Once the passes are built: when there are some and none goes below the
  // stock's top, warns that the operation cuts nothing, and why. Both heights
  // in the program's coordinates; outlineBottom is the picked outlines' lowest
  // point.
  void WarnWhenNothingCut(double top, double outlineBottom);
  // Warns of the places (each its outline and holes) in parts the tool does
  // cut that are too narrow for it, named at a point inside each, moved by
  // `shift` into the model's frame. Nothing when there are none.
  void WarnNarrowParts(const std::vector<std::vector<CPolyline2d>>& parts, const Point2d& shift, double radius);

  std::vector<CContourRef> m_contours;
  Dimension m_feedrate{0, 1.0};
  Dimension m_plungerate{0, 1.0};
  Dimension m_tolerance{0, 0.001};
  int m_rpm;
  double m_entryAngle = 0.0;
  bool m_enabled = true;
  bool m_outputFlag = true;
  std::shared_ptr<CTool> m_tool;  // end mill #102 in a new operation
  MoveList m_moves;
  Dimension m_stepdown;  // unset in a new operation: one pass at full depth
};
