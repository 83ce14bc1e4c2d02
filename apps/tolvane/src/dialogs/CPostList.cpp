/*
 * Turns a folder of post definitions into the file types of a save dialog and carries the user's
 * choice through to an opened output file. Load fills the list, ShowSaveDialog shows it, and
 * FinishSaveDialog maps the chosen filter index back to an entry and settles the final path. The
 * order of the entries is what ties these steps together, since the same index serves the
 * wildcard, the stored preference and the list. openPostOutputFile runs the whole sequence and
 * then loads the post and opens the file.
 */
#include "dialogs/CPostList.h"

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tolvane/PostOutput.h"

#include "AppFolders.h"
#include "Preferences.h"
#include "gui/WindowFit.h"
#include "tolvane/Post.h"
#include "tv/str.h"

CPostList::CPostList() { getPreferences()->SetDefaultLong("LastPostIndex", 0); }

// The old entries go first, so a missing folder leaves the list empty. A folder that exists but
// cannot be opened gives true with an empty list. Folder and file name are joined as they are,
// hence the separator the folder must end with.
bool CPostList::Load(const wxString& folder) {
  entries_.clear();
  if (!wxDirExists(folder)) return false;
  wxDir dir(folder);
  if (!dir.IsOpened()) return true;
  wxString file;
  for (bool more = dir.GetFirst(&file, "*.con", wxDIR_FILES); more; more = dir.GetNext(&file)) {
    PostListEntry entry;
    entry.path = (folder + file).ToStdWstring();
    std::string description, extension;
    readPostDescription(entry.path, description);
    readPostExtension(entry.path, extension);
    entry.name = toWide(description);
    entry.extension = toWide(extension);
    entries_.push_back(std::move(entry));
  }
  // The platform lists files in no fixed order: equal names fall back to the path.
  std::sort(entries_.begin(), entries_.end(), [](const PostListEntry& a, const PostListEntry& b) {
    // The order has to be repeatable because the last choice is stored as a position: if equal
    // names could swap places, the next dialog would open on a different post.
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
  });
  return true;
}

// Types come in the order of the entries, so the dialog's filter index is also an index into the
// list. Two entries give, for example, "Mill|*.nc|Lathe|*.tap"; an empty list gives an empty text.
wxString CPostList::GetWildcard() const {
  wxString text;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i) text += "|";
    text += wxString(entries_[i].name) + "|*." + wxString(entries_[i].extension);
  }
  return text;
}

// The comparison is exact, case included. With extension "nc", "part.nc" stays, "part.v2" becomes
// "part.v2.nc" and "part.NC" becomes "part.NC.nc".
std::wstring completeOutputExtension(const std::wstring& path, const std::wstring& extension) {
  const std::wstring ext = wxFileName(path).GetExt().ToStdWstring();
  if (ext.empty() || ext != extension) return path + L"." + extension;
  return path;
}

int CPostList::ShowSaveDialog(const wxString& message) {
  CPreferences* prefs = getPreferences();
  prefs->SetDefaultLong("LastPostIndex", 0);
  int32_t stored = 0;
  prefs->GetLong("LastPostIndex", stored);
  // Cleared so that a cancelled dialog does not leave the path of an earlier one behind.
  outputPath_.clear();
  wxFileDialog dialog(nullptr, message, defaultDir_, wxEmptyString, GetWildcard(),
                      wxFD_SAVE | wxFD_CHANGE_DIR);
  // A stored index past the end, or below zero, opens the first type.
  const int count = static_cast<int>(entries_.size());
  dialog.SetFilterIndex(stored >= 0 && stored < count ? stored : 0);
  // The toolkit's chooser opens at the size it had when last closed, which
  // can grow past the screen from one opening to the next: once it has its
  // size, it is kept on the screen.
  auto keep = [&dialog] {
    if (dialog.IsShown()) keepOnDisplay(&dialog);
  };
  // The adjustment is put off with CallAfter until the toolkit has handled the event itself, which
  // Skip lets it do.
  dialog.Bind(wxEVT_SHOW, [&dialog, keep](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) dialog.CallAfter(keep);
  });
  dialog.Bind(wxEVT_SIZE, [&dialog, keep](wxSizeEvent& event) {
    event.Skip();
    dialog.CallAfter(keep);
  });
  if (dialog.ShowModal() != wxID_OK) return wxID_CANCEL;
  wxString path = dialog.GetPath();
  // GTK's chooser answers empty for a dialog answered without being shown
  // (scripted runs); the path given to the dialog is then the answer.
  if (path.empty()) path = dialog.wxFileDialogBase::GetPath();
  return FinishSaveDialog(dialog.GetFilterIndex(), path.ToStdWstring());
}

// The index is stored before anything can be refused, so the chosen type is remembered even when
// the user backs out of a later box. The answer is wxID_OK or that of the box that stopped it;
// callers must go by it, as the output path is already set when overwriting is declined.
int CPostList::FinishSaveDialog(int index, const std::wstring& chosenPath) {
  const int count = static_cast<int>(entries_.size());
  getPreferences()->SetLong("LastPostIndex", index);
  if (index < 0 || index >= count) return wxID_CANCEL;
  const PostListEntry& entry = entries_[index];
  postPath_ = entry.path;
  // The entry made by ShowSaveDialogFor has no definition file, so there are no warnings to read
  // for it.
  if (!postPath_.empty()) {
    // WARNING texts are UTF-8 like the rest of the definition.
    const std::wstring warning = toWide(readPostWarnings(postPath_));
    if (!warning.empty()) {
      wxMessageDialog box(nullptr, warning, _("Post Processor Warning"), wxOK | wxCANCEL | wxCENTRE);
      const int answer = box.ShowModal();
      if (answer != wxID_OK) return answer;
    }
  }
  extension_ = entry.extension;
  outputPath_ = completeOutputExtension(chosenPath, extension_);
  // Asked about the completed path, which the file dialog has not seen: the user may have typed
  // "part" while "part.nc" exists.
  if (wxFileExists(outputPath_)) {
    wxMessageDialog box(nullptr, wxString(outputPath_) + _(" exists.  Overwrite?"), _("Warning"),
                        wxOK | wxCANCEL | wxCENTRE);
    return box.ShowModal();
  }
  return wxID_OK;
}

int CPostList::ShowSaveDialogFor(const wxString& message, const wxString& name, const wxString& extension) {
  entries_.clear();
  entries_.push_back(PostListEntry{std::wstring(), name.ToStdWstring(), extension.ToStdWstring()});
  return ShowSaveDialog(message);
}

bool checkPostsFolder() {
  const std::string folder = getPostsDir();
  if (wxDirExists(wxString::FromUTF8(folder))) return true;
  const wxString text = wxString::Format(_("Cannot open post processor directory %s"), wxString::FromUTF8(folder));
  wxMessageDialog box(getMainWindow(), text, _("Error"), wxOK);
  box.ShowModal();
  return false;
}

bool openPostOutputFile(CPostOutput& output, const std::wstring& promptIn) {
  const wxString prompt = promptIn.empty() ? _("Enter a filename") : wxString(promptIn);
  CPostList list;
  list.Load(wxString::FromUTF8(getPostsDir()));
  std::wstring lastSave;
  getPreferences()->GetWString("LastSavePath", lastSave);
  list.SetDefaultDir(lastSave);
  if (list.ShowSaveDialog(prompt) != wxID_OK) return false;
  const std::wstring outputPath = list.GetOutputPath();
  const std::wstring postPath = list.GetPostPath();
  if (outputPath.empty()) return false;
  if (postPath.empty()) {
    wxMessageDialog box(nullptr, _("No post configuration specified - Toolpath canceled\n"), _("Error"), wxOK);
    box.ShowModal();
    return false;
  }
  // The post is loaded before the output file is opened, so a definition that fails to load leaves
  // an existing output file alone.
  if (!output.LoadFromFile(postPath)) {
    if (!output.GetError().empty()) {
      wxMessageDialog box(nullptr, _("Error loading post processor:\n") + wxString(output.GetError()), _("Error"),
                          wxOK);
      box.ShowModal();
    }
    return false;
  }
  // Zeroed so that a code left by an earlier call is not reported as the reason, and copied right
  // after the failure, before the message building can change it.
  errno = 0;
  if (!output.OpenFile(outputPath)) {
    const int err = errno;
    wxString text = wxString::Format(_("The file %s could not be opened for writing."), wxString(outputPath));
    if (err) text += "\n" + wxString::FromUTF8(std::strerror(err));
    wxMessageDialog box(nullptr, text, _("Error"), wxOK);
    box.ShowModal();
    return false;
  }
  // Just the folder is remembered, with either kind of separator: "C:\out\part.nc" stores
  // "C:\out". A path without a separator leaves the preference as it was.
  const size_t cut = outputPath.find_last_of(L"\\/");
  if (cut != std::wstring::npos) getPreferences()->SetWString("LastSavePath", outputPath.substr(0, cut));
  return true;
}
