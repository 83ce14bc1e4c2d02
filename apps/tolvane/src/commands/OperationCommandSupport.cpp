/*
 * Small steps the toolpath commands take around an operation: reading which one is meant,
 * preparing a new one, applying computed feeds and passing the result to the job. The job itself
 * does the work on copies; the functions here add the null checks and choose between adding and
 * replacing.
 */
#include "commands/OperationCommandSupport.h"

#include <fmt/format.h>
#include <wx/intl.h>

#include "CTolvane.h"
#include "camlib/FeedsAndSpeeds.h"
#include "camlib/MachineOp.h"
#include "camlib/Tool.h"
#include "dialogs/FieldHelpers.h"
#include "tolvane/Job.h"

std::string readUuidArgument(const json_value& args) {
  const json_value& member = args.Find("UUID");
  std::string uuid;
  if (!member.IsString() || !member.GetString(uuid)) return std::string();
  return uuid;
}

void prepareNewOperation(const std::shared_ptr<CMachineOp>& op) {
  loadOpSettings(op);
  // The remembered settings hold the outlines picked for the last operation
  // of the kind, which may be of another drawing: a new one starts with none.
  if (auto op2d = std::dynamic_pointer_cast<CMachineOp2D>(op)) op2d->ClearContours();
  // Set after the settings are loaded, so a remembered disabled state does not carry over.
  op->SetEnabled(true);
  const auto tool = op->GetTool();
  // The tool is checked last because loading the settings may have changed it.
  if (!tool || !tool->IsValid()) op->SetTool(makeDefaultTool102());
}

void applyFeedsAndSpeed(CMachineOp& op, const FeedsAndSpeedsResult& feeds) {
  op.SetFeedrate(Dimension::FromMM(feeds.feedrate));
  op.SetPlungerate(Dimension::FromMM(feeds.plungerate));
  // The cast drops the fraction: 7999.9 becomes 7999.
  op.SetRpm(static_cast<int>(feeds.rpm));
}

std::vector<std::shared_ptr<CMachineOp>> findOperationCopies(const std::shared_ptr<CJob>& job,
                                                             const std::string& uuid) {
  // Without a job the result is an empty list, the same as for no copies.
  if (!job) return {};
  return job->GetOperationCopies(uuid);
}

void handOperationToJob(const std::shared_ptr<CJob>& job, const std::shared_ptr<CMachineOp>& op,
                        bool edited) {
  if (!job || !op) return;
  if (edited)
    job->ReplaceOperationCopies(op);
  else
    job->AddOperation(op);
}

bool removeOperationCopies(const std::shared_ptr<CJob>& job, const std::string& uuid) {
  return job && job->RemoveOperationCopies(uuid);
}

void reportIncompleteLayout(CTolvane* platform, const std::string& missing) {
  // The translated text is known only at run time, hence the runtime format, and it is formatted
  // as UTF-8 to match `missing`.
  const std::string tmpl = _("The dialog layout is incomplete: {} is missing.").utf8_string();
  platform->ShowError(wxString::FromUTF8(fmt::format(fmt::runtime(tmpl), missing)).ToStdWstring());
}
