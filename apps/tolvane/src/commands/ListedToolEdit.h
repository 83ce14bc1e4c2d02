#pragma once
// A tool of the tool list edited in place: the job's operations that use it
// take it as it now is and are calculated again, however each came by its
// tool (the picker hands out the list's own tool; the default tools, a job
// read back and a copied operation carry copies). A program is thus never
// written for one cutter under another's number or shape.

#include <memory>
#include <vector>

class CJob;
class CMachineOp;
class CTool;

// The operations of the job's setups that use the list's tool `tool`: those
// holding it, those holding a copy of it (its identifier), and those whose
// cutter the programs load under its number, as the list `listed` stands.
std::vector<std::shared_ptr<CMachineOp>> operationsUsingListedTool(CJob& job,
                                                                   const std::vector<std::shared_ptr<CTool>>& listed,
                                                                   const std::shared_ptr<CTool>& tool);

// After `tool` was edited: each operation takes it (keeping its own spindle
// speed) and loses its toolpath, to be calculated with the edited cutter.
void useEditedTool(const std::vector<std::shared_ptr<CMachineOp>>& users, const std::shared_ptr<CTool>& tool);
