#pragma once
// The post-processor chooser of the G-code export: every ".con" definition of
// a folder becomes a file type of one save dialog, so the user names the file
// and picks the post in one step. The last chosen type is kept positionally
// in the preference "LastPostIndex".

#include <wx/string.h>

#include <string>
#include <vector>

struct PostListEntry {
  std::wstring path;       // folder + file name
  std::wstring name;       // DESCRIPTION; empty when the file has none
  std::wstring extension;  // FILE_EXTENSION without the dot
};

class CPostList {
public:
  CPostList();

  // Fills the list from the folder (which ends with a separator), sorted by
  // name, then by file path; false only when the folder does not exist.
  bool Load(const wxString& folder);
  void SetDefaultDir(const std::wstring& folder) { defaultDir_ = folder; }
  int ShowSaveDialog(const wxString& message);
  // What follows a confirmed file dialog: the chosen type and path.
  int FinishSaveDialog(int filterIndex, const std::wstring& chosenPath);
  int ShowSaveDialogFor(const wxString& message, const wxString& name, const wxString& extension);

  const std::wstring& GetPostPath() const { return postPath_; }
  const std::wstring& GetOutputPath() const { return outputPath_; }
  const std::wstring& GetExtension() const { return extension_; }
  const std::vector<PostListEntry>& GetEntries() const { return entries_; }
  // The save dialog's file types: "name|*.ext" joined by "|".
  wxString GetWildcard() const;

private:
  std::vector<PostListEntry> entries_;
  std::wstring postPath_;
  std::wstring outputPath_;
  std::wstring defaultDir_;
  std::wstring extension_;
};

// The output path completed with the post's extension: "." and extension are
// appended unless the name already ends with exactly that extension.
std::wstring completeOutputExtension(const std::wstring& path, const std::wstring& extension);

class CPostOutput;

// The post folder beside the program; when it is missing, an "Error" box
// names it and the answer is false.
bool checkPostsFolder();
// Lets the user name the G-code file and choose its post in one save dialog,
// loads the post into output and opens the file. False, with the reason shown
// where there is one, when anything fails or the user cancels.
bool openPostOutputFile(CPostOutput& output, const std::wstring& prompt);
