#pragma once
// tvOpStockEdgePrep: squares the side faces of the stock. At each depth the
// cutter's centre runs round the box it is given on closed rectangles: the
// innermost placed so that the widest part of the cutter in the stock (at the
// top of the cut: a ball's or bull nose's round, or a taper, is narrower
// nearer its tip) runs the X margin inside the two faces across X and the Y
// margin inside the two faces across Y, and as many more outward as the strip
// needs, each no further from the next than the stepover nor than the
// cutter's width at the tolerance above its tip, the outermost within that
// half-width of the faces. So a strip of that width comes off each side, its
// floor at depth within the tolerance wherever the cutter's shape lets it
// reach, and nothing inside the margin is cut. The loops of one depth are cut
// outermost first as one path; depths are evenly spaced, none deeper than the
// stepdown, from the top of the box down to the maximum depth (never below the
// box bottom). A margin beyond half the box takes the whole box. A setup gives
// it the stock's own outline, whatever its machine margin.
// JSON type key "stockEdgePrep".

#include <memory>
#include <string>

#include "camlib/StockOp2D.h"
#include "tv/Polyline.h"

// The stock edge parameters, shared with the stock preparation dialog.
struct StockEdgePrepParams : StockOpParams {
  StockEdgePrepParams() { stepdown = 2.0; }
  double xMargin = 2.0;  // mm inside the faces at min x and max x
  double yMargin = 2.0;  // mm inside the faces at min y and max y
};

class tvOpStockEdgePrep : public CStockOp2D {
public:
  tvOpStockEdgePrep();

  bool Output(COutput* output, const std::shared_ptr<tv::progress>& progress) override;
  std::wstring GetDisplayName() const override;
  std::shared_ptr<CMachineOp> Clone() const override;
  std::string GetDefaultsKey() const override { return "stockEdgePrepDefaults"; }
  std::string GetTypeKey() const override { return "stockEdgePrep"; }
  json_value ToJSON() const override;
  // Missing or mistyped members keep their values; contours are appended;
  // always true.
  bool FromJSON(const json_value& value) override;

  // Fills the move list and the edge path. A stepdown of 0 or below counts as
  // 1 mm. False without a tool. Throws tv::Exception for a NaN stepdown or
  // margin, a maximum depth below 0, or a strip that would need more than
  // 100000 loops. The setup origin is not used.
  bool Calculate(Box3 box, Point origin, std::shared_ptr<tv::progress> progress) override;
  bool MeasuredFromStock() const override { return true; }

  const StockEdgePrepParams& GetParameters() const { return m_params; }
  // Replaces the whole record, tool included; marks dirty.
  void SetParameters(const StockEdgePrepParams& params);
  // Stores both margins; marks dirty.
  void SetMargins(double x, double y);
  // The innermost closed rectangle of the cutter centre at the last depth of
  // the last calculation, z = 0.
  const CPolyline& GetEdgePath() const { return m_edgePath; }

  static std::shared_ptr<CMachineOp> Create();

protected:
  StockOpParams& Params() override { return m_params; }
  const StockOpParams& Params() const override { return m_params; }

private:
  StockEdgePrepParams m_params;
  CPolyline m_edgePath;
};
