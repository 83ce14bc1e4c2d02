#pragma once
// Outlines picked for 2-D operations are edges of the drawing they were
// picked in. When the model is replaced, or at calculation, an outline that is
// no longer an edge of the document's model is dropped from its operation, so
// that nothing is ever cut where the drawing no longer is.

#include <memory>
#include <vector>

class CMachineOp;
class CTolvane;
class CTolvaneDoc;

// An operation that lost outlines, and how many.
struct LostOutlines {
  std::shared_ptr<CMachineOp> op;
  size_t count = 0;
};

// Drops from every outline-cutting operation of every setup the outlines that
// are not an edge of the document's polygon model; an operation that lost any
// is marked for recalculation. Nothing changes when the geometry is no
// polygon model. Returns the operations changed, in setup and list order.
std::vector<LostOutlines> dropOutlinesNotInModel(CTolvaneDoc& doc);

// The enabled outline-cutting operations of the job that hold no outline.
std::vector<std::shared_ptr<CMachineOp>> operationsWithoutOutlines(CTolvaneDoc& doc);

// One warning that names each operation that lost outlines and how many, and
// each operation left without any (`empty`), which calculates nothing.
// Nothing is shown when both lists are empty.
void warnAboutOutlines(CTolvane* platform, const std::vector<LostOutlines>& lost,
                       const std::vector<std::shared_ptr<CMachineOp>>& empty);
