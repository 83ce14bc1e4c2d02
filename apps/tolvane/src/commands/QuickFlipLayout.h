#pragma once
// What a quick flip job's layout was made with. A command that changes the
// model under the layout (and refits the stock to it) hands these to
// "QuickFlip", whose set-up then offers the user's own block and preparation
// again instead of sizes read back from the refitted stock.

#include "tv/Primitives.h"

class CTolvane;
class CTolvaneDoc;
class json_value;

// The sizes a quick flip layout is made with (millimetres): the block, how
// far the model's bottom sits above the block's bottom, and what the facing
// and the reference edges take off it.
struct QuickFlipSizes {
  Point stock{0, 0, 0};
  double bottomOffset = 0;
  double facingDepth = 0;
  double edgeDistance = 0;
};

// The sizes of the document's quick flip layout, measured against the model
// in hand; false when the job is no quick flip job or has no such layout.
bool quickFlipSizesInForce(CTolvaneDoc& doc, QuickFlipSizes& out);

// Lays a block of those sizes round the document's model as "QuickFlip" lays
// it, and gives both setups their stock, frame and depth and the first
// side's facing and edge operations their depth and margins; tools, feeds
// and the other operations stay. False, with nothing changed, when the model
// would not lie inside what the first side leaves standing (the facing or
// the edges would cut into it), or the job is no quick flip job.
bool layQuickFlipRoundModel(CTolvaneDoc& doc, const QuickFlipSizes& sizes);

// As layQuickFlipRoundModel; where the block cannot hold the model, the job
// becomes a plain three-axis job instead (the facing and edge operations
// dropped, the first side's other operations kept, stock, zero and depth
// fitted to the model) and the user is told so.
void keepQuickFlipRoundModel(CTolvane* platform, CTolvaneDoc& doc, const QuickFlipSizes& sizes);

// Keeps the job fitted to a model that replaces the document's model under
// it: made before the new model is installed, Fit after. The stock, zero and
// depth are fitted to the new model, or a quick flip job's block laid round
// it with the sizes it was made with (keepQuickFlipRoundModel); the
// operations are marked stale, and the outlines of 2-D operations that are not
// edges of the new model are dropped, the user told which once.
class ReplacedModelFit {
public:
  explicit ReplacedModelFit(CTolvaneDoc& doc);
  void Fit(CTolvane* platform, CTolvaneDoc& doc) const;

private:
  QuickFlipSizes sizes;
  bool quickFlip = false;
};

// Arguments for "QuickFlip": the block's size and the bottom offset, facing
// depth and edge distance of the document's quick flip layout, in
// millimetres; an empty object when the job has no such layout.
json_value quickFlipLayoutArgs(CTolvaneDoc& doc);
