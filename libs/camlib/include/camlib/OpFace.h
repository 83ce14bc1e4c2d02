#pragma once
// tvOpFace: faces the top of the stock. The machining box rectangle is cleared
// with one zig-zag of passes along X, no further apart than the stepover nor
// than the cutter's width at the tolerance above its tip (all of a flat end;
// less for a ball, a bull nose's corner or a V's point), the outermost ones within that
// half-width (less the tolerance) of the box's sides, so that the whole top
// comes to depth within the tolerance whatever the box's size; every pass is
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
  // or stepdown that is not above 0, a maximum depth below 0 (NaN too), or a
  // cutter too narrow at its tip to face the box.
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
