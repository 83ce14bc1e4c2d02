#include "commands/GeometryChange.h"

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "tolvane/Job.h"
#include "tolvane/TolvaneDoc.h"

void geometryChanged(CTolvaneDoc& doc) {
  if (auto job = doc.GetJob()) job->MarkOperationsDirty();
  if (CTolvane* platform = getPlatform())
    if (CMainFrame* frame = platform->GetMainFrame()) frame->UpdateUndoMenuItem();
  refreshMainView();
}
