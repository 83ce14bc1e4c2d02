#pragma once
// CStockOp2D: what facing and stock edge preparation share. Both are driven by
// the machining box alone, keep their parameters as millimetre doubles in one
// record (StockOpParams and its extension), cut flat passes at evenly spaced
// depths from the top of the box down to a maximum depth, and have the same
// rates, flags, contour list, automatic feeds and common JSON keys.
//
// JSON: the stepdown under "stepdown", the stepover under "stepover" and the
// maximum depth under "maxDepth". An older object that holds only "stepdown"
// (it held the stepover there) gives that value to both steps.

#include <memory>
#include <string>
#include <vector>

#include "camlib/MachineOp.h"
#include "camlib/Move.h"

class CTool;
class CMachineDefinition;
class CMaterial;

// Lengths in mm, rates in mm per minute.
struct StockOpParams {
  double feedrate = 1000.0;
  double plungerate = 300.0;
  double tolerance = 0.025;  // kept and written, not used by the computation
  int rpm = 10000;
  double entryAngle = 0.0;   // degrees; kept and written, not used
  double stepover = 3.0;     // distance between parallel passes
  double stepdown = 1.0;     // largest depth of one pass
  double maxDepth = 2.0;     // below the top of the machining box
  std::shared_ptr<CTool> tool;  // end mill #102 in a new operation
};

// The radius, in mm, of the tool's body `height` mm above its tip: the flat of
// the tip, then the corner's round (the whole tip of a ball), then for a
// tapered cutter its flank, never beyond the shaft. A flat pass of the tool
// leaves its floor within `height` out to this radius from its centre, and a
// cut `height` deep is no wider than this at the top.
double cutterRadiusAtHeightMM(const CTool& tool, double height);

class CStockOp2D : public CMachineOp2D {
public:
  // Empties the move list; the dirty flag is left as it is.
  void Invalidate() override { m_moves.clear(); }
  std::shared_ptr<CTool> GetTool() const override { return Params().tool; }
  // A tool is stored and its rpm copied; an empty one is ignored. Marks dirty.
  void SetTool(std::shared_ptr<CTool> tool) override;
  int GetRpm() const override { return Params().rpm; }
  void SetRpm(int rpm) override { Params().rpm = rpm; }
  Dimension GetFeedrate() const override { return Dimension(1, Params().feedrate); }
  void SetFeedrate(Dimension feedrate) override { Params().feedrate = feedrate.ToMM(); }
  Dimension GetPlungerate() const override { return Dimension(1, Params().plungerate); }
  void SetPlungerate(Dimension plungerate) override { Params().plungerate = plungerate.ToMM(); }
  Dimension GetTolerance() const override { return Dimension(1, Params().tolerance); }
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
  Dimension GetStepdown() const override { return Dimension(1, Params().stepdown); }
  void SetStepover(Dimension stepover) override;
  Dimension GetStepover() const override { return Dimension(1, Params().stepover); }

  double GetMaxDepth() const { return Params().maxDepth; }
  // Marks dirty only when the value changes.
  void SetMaxDepth(double maxDepth);
  double GetEntryAngle() const { return Params().entryAngle; }
  void SetEntryAngle(double degrees);
  // Applies the automatic feeds and speeds of the tool: tool, feed, plunge,
  // rpm, stepover and stepdown, in that order. Does nothing (false) without a
  // tool or when the feeds calculation refuses its inputs.
  bool ApplyAutomaticFeeds(const CMachineDefinition& machine, const CMaterial& material,
                           std::shared_ptr<CTool> tool);
  // The same with the operation's own tool.
  bool ApplyAutomaticFeeds(const CMachineDefinition& machine, const CMaterial& material);

  const MoveList& GetMoves() const { return m_moves; }
  int GetMoveCount() const { return static_cast<int>(m_moves.size()); }

protected:
  CStockOp2D() = default;
  CStockOp2D(const CStockOp2D&) = default;
  CStockOp2D& operator=(const CStockOp2D&) = default;

  // The derived class's parameter record.
  virtual StockOpParams& Params() = 0;
  virtual const StockOpParams& Params() const = 0;

  bool OutputWithHeader(COutput* output, const std::shared_ptr<tv::progress>& progress,
                        const wchar_t* label, const char* header) {
    return OutputMoves(output, progress, m_enabled, m_outputFlag, label, header, m_moves);
  }
  // The common members: the framework's keys, the steps, "entryAngle",
  // "maxDepth" and "contours".
  void WriteStockOpJSON(json_value& object) const;
  // Reads what WriteStockOpJSON writes; missing or mistyped members keep their
  // values; contours are appended to the list.
  void ReadStockOpJSON(const json_value& object);
  // Reads a millimetre number into a double; false, field unchanged, when the
  // member is missing or not a number.
  static bool ReadMM(const json_value& object, const char* key, double& field);

  // The tolerance the passes' floors are held to: the stored one, raised to
  // the minimum tolerance (a NaN one counts as the minimum).
  double FloorTolerance() const;
  // Top and bottom of the passes: the box top, and the box top minus the
  // maximum depth (never below the box bottom).
  void PassRange(const Box3& box, double& top, double& bottom) const;
  // Appends, for every height, an XY rapid to the path's start, a plunge, the
  // path at that height and a retract.
  void AppendPasses(const CPolyline& path, const std::vector<double>& heights);

  bool m_enabled = true;
  bool m_outputFlag = true;
  std::vector<CContourRef> m_contours;
  MoveList m_moves;
};
