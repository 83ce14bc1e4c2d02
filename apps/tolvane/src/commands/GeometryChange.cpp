/*
 * Gathers what commands do around a geometry edit: marking operations stale, updating the undo
 * menu and view, and comparing tab counts.
 */
#include "commands/GeometryChange.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <memory>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/TolvaneDoc.h"

void geometryChanged(CTolvaneDoc& doc) {
  if (auto job = doc.GetJob()) job->MarkOperationsDirty();
  if (CTolvane* platform = getPlatform())
    if (CMainFrame* frame = platform->GetMainFrame()) frame->UpdateUndoMenuItem();
  refreshMainView();
}

int holdingTabCount(CTolvaneDoc& doc) {
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(doc.GetGeometry());
  return model ? model->GetSupportCount() : 0;
}

void reportTabsRemoved(CTolvaneDoc& doc, int before) {
  // The caller takes the count before its edit. With 4 before, 4 now is silent, while 3 or 0 shows
  // the message.
  if (before <= 0 || holdingTabCount(doc) >= before) return;
  wxMessageBox(_("The holding tabs were removed: they cannot stay level and whole through this change. Add them "
                 "again where the part now lies (Undo brings them back with the part as it was)."),
               _("Supports"), wxOK | wxCENTRE, getMainWindow());
}
