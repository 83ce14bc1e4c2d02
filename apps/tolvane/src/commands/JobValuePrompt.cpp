/*
 * Takes one length through a prompt: `get` supplies the starting value in mm, the platform lets
 * the user change it within the given limits, and only an accepted value reaches `set`.
 */
#include "JobValuePrompt.h"

#include <wx/intl.h>

#include "CCAMCommand.h"
#include "CTolvane.h"
#include "AppFolders.h"
#include "CommandRunGuard.h"
#include "camlib/Geometry.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"

bool runJobLengthPrompt(CCAMCommand* command, CTolvane* platform, CTolvaneDoc* doc,
                        const JobLengthPrompt& p) {
  CommandRunGuard guard(command);
  if (!doc->GetGeometry() || doc->GetGeometry()->IsEmpty()) {
    platform->ShowError(_("No file loaded").ToStdWstring());
    return false;
  }
  Dimension value = Dimension::FromMM(p.get(doc));
  if (!platform->GetDimension(wxGetTranslation(p.prompt).ToStdWstring(), value, p.minMM, p.maxMM,
                              p.minInch, p.maxInch))
    return false;
  // A refused prompt has returned by now, so the job keeps its length and its operations stay
  // unmarked.
  p.set(doc, value.ToMM());
  doc->GetJob()->MarkOperationsDirty();
  if (MainFrameLink* link = getMainFrameLink()) link->RefreshView();
  return true;
}
