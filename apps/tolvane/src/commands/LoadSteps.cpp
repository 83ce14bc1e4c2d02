#include "LoadSteps.h"

#include <wx/filename.h>
#include <wx/tokenzr.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "MainFrame.h"
#include "tolvane/TolvaneDoc.h"

void finishDocumentLoad(const std::wstring& path, bool replaced) {
  CTolvane* platform = CTolvane::Get();
  if (CTolvaneDoc* doc = platform->GetDocument(); doc && !replaced) {
    doc->MarkUnchanged();
    // Only a job file is the job's own file, to be offered when it is saved.
    const bool jobFile = wxFileName(wxString(path)).GetExt().Lower() == "tvf";
    doc->SetJobFilePath(jobFile ? path : std::wstring());
  }
  CMainFrame* frame = getMainFrame();
  if (!frame) {
    if (CTolvaneDoc* doc = platform->GetDocument()) doc->ClearUndo();
    platform->QueueCommand("FitToWindow");
    return;
  }
  frame->AddRecentFile(path);
  frame->RefreshAfterLoad();
  frame->CallAfter([frame] {
    frame->FitToWindow();
    frame->RefreshView();
    CTolvane::Get()->QueueCommand("FitToWindow");
  });
}

wxString bothCasePatterns(const wxString& patterns) {
  wxString out;
  wxStringTokenizer tokens(patterns, ";", wxTOKEN_STRTOK);
  while (tokens.HasMoreTokens()) {
    const wxString p = tokens.GetNextToken();
    out += p + ";";
    if (p.Upper() != p) out += p.Upper() + ";";
  }
  if (!out.empty()) out.RemoveLast();
  return out;
}
