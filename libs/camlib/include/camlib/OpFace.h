#pragma once
// tvOpFace: faces the top of the stock. The machining box rectangle is cleared
// with one zig-zag of passes along X, no further apart than the stepover, the
// outermost ones within the cutter's radius (less the tolerance) of the box's
// sides so that the whole top is cut whatever the box's size, and every pass is
// repeated at evenly spaced depths, none deeper than the stepdown, from the
// top of the box down to the maximum depth (never below the box bottom). Each
// facing path is cut at all its depths, top first, before the next path; every
// pass starts with an XY rapid to the path start and ends with a retract.
// JSON type key "face".

#include <memory>
#include <string>
#include <vector>

#include "camlib/StockOp2D.h"
#include "tv/Polyline.h"

// The facing parameters, shared with the facing dialog.
struct FaceParams : StockOpParams {
  double extraDistance = 0.0;  // mm; kept and written, not used by the facing
};

class tvOpFace : public CStockOp2D {
public:
  tvOpFace();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  std::shared_ptr<CMachineOp> Clone() const override;
  std::string GetDefaultsKey() const override { return "faceDefaults"; }
  std::string GetTypeKey() const override { return "face"; }
  json_value ToJSON() const override;
  // Missing or mistyped members keep their values; contours are appended;
  // always true.
  bool FromJSON(const json_value& value) override;

  // Fills the move list and the facing paths. False without a tool, or when
  // cancelled (moves empty, still dirty). Throws tv::Exception for a stepover
  // or stepdown that is not above 0, or a maximum depth below 0 (NaN too).
  // The setup origin is not used: the box is already in the setup's frame.
  bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) override;

  const FaceParams& GetParameters() const { return m_params; }
  // Replaces the whole record, tool included; marks dirty.
  void SetParameters(const FaceParams& params);
  // The facing paths of the last calculation, at z = 0.
  const std::vector<CPolyline>& GetPaths() const { return m_paths; }

  static std::shared_ptr<CMachineOp> Create();

protected:
  StockOpParams& Params() override { return m_params; }
  const StockOpParams& Params() const override { return m_params; }

private:
  FaceParams m_params;
  std::vector<CPolyline> m_paths;
};
