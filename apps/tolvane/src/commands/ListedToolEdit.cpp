/*
 * Finds the operations an edited list tool concerns and gives them the tool as edited. The users
 * have to be collected before the edit, since one of the matches compares number and shape with
 * the tool's current state.
 */
#include "commands/ListedToolEdit.h"

#include "camlib/MachineOp.h"
#include "camlib/ProgramToolNumbers.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"

std::vector<std::shared_ptr<CMachineOp>> operationsUsingListedTool(CJob& job,
                                                                   const std::vector<std::shared_ptr<CTool>>& listed,
                                                                   const std::shared_ptr<CTool>& tool) {
  std::vector<std::shared_ptr<CMachineOp>> ops;
  std::vector<std::shared_ptr<CTool>> tools;
  for (const auto& setup : job.GetSetups())
    for (const auto& op : setup->GetOperations()) {
      ops.push_back(op);
      // Null tools are stored too, so that ops, tools and numbers share one index.
      tools.push_back(op->GetTool());
    }
  std::vector<std::shared_ptr<CMachineOp>> users;
  if (!tool) return users;
  const std::vector<int> numbers = programToolNumbers(tools, listed);
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& own = tools[i];
    if (!own) continue;
    // Two empty identifiers do not count as a match.
    const bool same = own == tool || (!tool->GetUuid().empty() && own->GetUuid() == tool->GetUuid()) ||
                      (numbers[i] == tool->GetToolNumber() && sameCutter(*own, *tool));
    if (same) users.push_back(ops[i]);
  }
  return users;
}

void useEditedTool(const std::vector<std::shared_ptr<CMachineOp>>& users, const std::shared_ptr<CTool>& tool) {
  for (const auto& op : users) {
    // An operation already holding this very object needs no new tool, but its toolpath is still
    // outdated.
    if (op->GetTool() != tool) {
      const int rpm = op->GetRpm();
      op->SetTool(tool);
      op->SetRpm(rpm);
    }
    op->Invalidate();
    op->SetDirty();
  }
}
