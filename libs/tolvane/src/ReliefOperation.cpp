/*
 * Undo records for relief edits: one puts an operation's parameters back from a clone taken when
 * the record was made, the other puts a height grid back into a relief model. Both return false
 * when the object they would restore is gone.
 */
#include "tolvane/ReliefOperation.h"

tvReliefOperation::~tvReliefOperation() = default;

tvReliefOperation::UndoEditParameters::UndoEditParameters(
    std::shared_ptr<tvReliefOperation> op)
    : operation(std::move(op)), saved(operation ? operation->Clone() : nullptr) {}

bool tvReliefOperation::UndoEditParameters::Undo() {
  // The record itself holds one reference, so a count of 1 means nobody else keeps the operation
  // and restoring it would have no effect.
  if (!operation || !saved || operation.use_count() < 2) return false;
  return operation->CopyParameters(*saved);
}

tvReliefReplaceRelief::tvReliefReplaceRelief(std::weak_ptr<tvReliefModel> reliefModel,
                                             std::shared_ptr<ReliefGrid> heights,
                                             std::wstring recordName)
    : grid(std::move(heights)), name(std::move(recordName)), relief(std::move(reliefModel)) {}

bool tvReliefReplaceRelief::Undo() {
  const auto target = relief.lock();
  return target && target->SetGrid(grid);
}

std::shared_ptr<undo::tvUndo> makeReliefReplaceUndo(std::weak_ptr<tvReliefModel> relief,
                                                    std::shared_ptr<ReliefGrid> grid,
                                                    std::wstring name) {
  return std::make_shared<tvReliefReplaceRelief>(std::move(relief), std::move(grid),
                                                 std::move(name));
}
