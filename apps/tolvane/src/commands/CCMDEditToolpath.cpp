// "EditToolpath": queues the editing command of the operation's kind with the
// same "UUID". Allowed while busy: it edits nothing itself.
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "camlib/MachineOp.h"
#include "commands/OperationCommandSupport.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

namespace {
// Operation type key to editing command.
struct EditRow {
  const char* typeKey;
  const char* command;
};
// Each key must equal the text GetTypeKey returns, and each command the name its target reports
// from GetName; "drilling", for example, leads to "drill". A new kind of operation needs a row
// here to become editable.
const EditRow kEditTable[] = {
    {"twod", "cutout_toolpath"},
    {"drilling", "drill"},
    {"compositefinish", "finishing3d_toolpath"},
    {"parallelfinish", "parallel_finish_toolpath"},
    {"pencil", "pencil_finish_toolpath"},
    {"pocket", "toolpath_pocket"},
    {"parallelrough", "roughing_toolpath"},
    {"contour", "toolpath_contour"},
    {"waterline", "waterline_finish_toolpath"},
    {"face", "facing_toolpath"},
    {"stockEdgePrep", "StockPrepToolpath"},
};
}  // namespace

class CCMDEditToolpath : public CCAMCommand {
public:
  CCMDEditToolpath() : CCAMCommand(true) { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    auto job = doc->GetJob();
    const std::string uuid = readUuidArgument(args);
    // A missing identifier fails silently, while an unknown one shows an error.
    if (uuid.empty()) return false;
    auto op = findOperationByUuid(job, uuid);
    if (!op) {
      platform->ShowError(_("Toolpath not found").ToStdWstring());
      return false;
    }
    // Holding the key as std::string makes the comparison below one of text, not of pointers.
    const std::string key = op->GetTypeKey();
    for (const EditRow& row : kEditTable) {
      if (key == row.typeKey) {
        // The arguments are handed on whole, so the queued command finds the same operation by its
        // UUID.
        platform->QueueCommand(row.command, args);
        break;
      }
    }
    // A kind without a row queues nothing and still returns true.
    return true;
  }
  const char* GetName() override { return "EditToolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDEditToolpath theEditToolpathCommand;
