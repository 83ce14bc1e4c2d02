#pragma once
// Steps shared by the commands that load a file into the document.

#include <string>

#include <wx/string.h>

// After a successful load: the path goes to the recent files (nothing for an
// empty path), the main window is refreshed for the new document (undo
// cleared) and, once the current event is done, the view is fitted and
// "FitToWindow" queued. Without a main window only the undo stack is cleared
// and "FitToWindow" is queued. A newly opened document counts as unchanged;
// a model that replaced another under the same job (replaced) does not, and
// keeps the job's file; otherwise a job file's path becomes the document's
// own file and any other file leaves it none.
void finishDocumentLoad(const std::wstring& path, bool replaced = false);

// A file-dialog pattern list ("*.stl;*.tvf") with each pattern also in
// capitals, since GTK's filters match case: "*.stl;*.STL;*.tvf;*.TVF".
wxString bothCasePatterns(const wxString& patterns);
