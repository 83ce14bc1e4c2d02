// "DeleteToolpath": after a question, removes the operation named by "UUID"
// with every copy of it in the other setups, or every operation when no
// identifier is given. There is no undo.
#include <fmt/format.h>
#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "CommandRunGuard.h"
#include "camlib/MachineOp.h"
#include "commands/OperationCommandSupport.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/str.h"

class CCMDDeleteToolpath : public CCAMCommand {
public:
  CCMDDeleteToolpath() { Register(this); }

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override {
    CommandRunGuard guard(this);
    const std::string uuid = readUuidArgument(args);
    auto job = doc->GetJob();
    // An empty identifier selects the whole job, so a caller that means one operation has to pass
    // its UUID.
    if (uuid.empty()) {
      if (platform->AskYesNo(_("Are you sure you want to delete all toolpaths?  This cannot be undone.").ToStdWstring(),
                             _("Confirm").ToStdWstring()))
        job->ClearOperations();
      // Declining the question also counts as success; false is kept for an identifier that
      // matches no operation.
      return true;
    }
    // The lookup comes before the question because the prompt shows the operation's description.
    auto op = findOperationByUuid(job, uuid);
    if (!op) {
      platform->ShowError(_("Toolpath not found").ToStdWstring());
      return false;
    }
    // The translated template is known only at run time, so fmt::runtime is needed to bypass the
    // compile-time format check. Template and description are both UTF-8 while formatting, and the
    // result is widened afterwards for the dialog.
    const std::string tmpl = _("Are you sure you want to delete '{}'?  This cannot be undone.").utf8_string();
    const std::string text = fmt::format(fmt::runtime(tmpl), toUtf8(op->GetDescription()));
    if (platform->AskYesNo(wxString::FromUTF8(text).ToStdWstring(), _("Confirm").ToStdWstring()))
      removeOperationCopies(job, uuid);
    return true;
  }
  const char* GetName() override { return "DeleteToolpath"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDDeleteToolpath theDeleteToolpathCommand;
