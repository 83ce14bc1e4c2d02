// The welcome screen: its links to recent files, what opening one does to the
// recent-file order, and a failing entry.
#include <doctest/doctest.h>
#include <gtk/gtk.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "WindowShot.h"
#include "dialogs/NoFileDialog.h"
#include "tolvane/JobFile.h"

using namespace stlfixture;

namespace {

// Tests NoFileDialog against the recent-file list kept in the preferences as Recent0, Recent1 and
// so on. Each test loads the layouts and writes the list before it makes a dialog, then reads back
// the links, the menus or the stored order. Slots past the end of the given paths are written
// empty, so nothing from an earlier test shows through. Opening a file only queues a command, so
// those tests also run the queue.
void setRecentFiles(const std::vector<std::wstring>& paths) {
  for (int i = 0; i < NUM_RECENT_FILES; ++i)
    getPreferences()->SetWString("Recent" + std::to_string(i),
                                 i < static_cast<int>(paths.size()) ? paths[i] : L"");
}

// Reads the stored preference, not the dialog, so the order checks see what the next welcome
// screen would be given.
std::wstring savedRecent(int i) {
  std::wstring path;
  getPreferences()->GetWString("Recent" + std::to_string(i), path);
  return path;
}

// The text a link puts on the screen: a native GTK link button shows its own
// label (the toolkit hands it mnemonic text); the generic link draws its label.
wxString shownLabel(wxWindow* link) {
  GtkWidget* widget = link->GetHandle();
  if (widget && GTK_IS_BUTTON(widget)) return wxString::FromUTF8(gtk_button_get_label(GTK_BUTTON(widget)));
  return link->GetLabel();
}

}  // namespace

TEST_CASE("The welcome screen shows a recent file's name exactly, underscores and ampersands too") {
  loadLayouts();
  // The names hold characters that mnemonic text treats specially: a single underscore would
  // vanish, a double one would shrink to one, and an ampersand would mark a shortcut.
  struct Case {
    const wchar_t* path;
    const char* shown;
  } cases[] = {
      {L"/work/parts/mount_rush.stl", "mount_rush.stl"},
      {L"/work/parts/trimesh__wrench.dxf", "trimesh__wrench.dxf"},
      {L"/work/R&D/R&D_part.tvf", "R&D_part.tvf"},
      {L"/work/parts/_lead.step", "_lead.step"},
  };
  std::vector<std::wstring> recent;
  for (const Case& c : cases) recent.push_back(c.path);
  setRecentFiles(recent);
  NoFileDialog dialog(nullptr);
  REQUIRE_MESSAGE(dialog.IsBuilt(), dialog.Missing());
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    CAPTURE(cases[i].shown);
    wxGenericHyperlinkCtrl* link = dialog.GetLink(i);
    REQUIRE(link);
    CHECK(shownLabel(link) == wxString::FromUTF8(cases[i].shown));
    // The label is only the file name, while the URL keeps the whole path.
    CHECK(link->GetURL() == wxString(cases[i].path));
  }
  // The four cases fill slots 0 to 3; slot 4 was written empty and so has no link.
  CHECK(dialog.GetLink(4) == nullptr);
  CHECK(saveWindowPng(&dialog, "welcome_recent_names"));
  setRecentFiles({});
}

TEST_CASE("The welcome screen shows one link per recent file") {
  loadLayouts();
  struct Case {
    const char* what;
    std::vector<std::wstring> recent;
    // Needs one entry for each of the NUM_RECENT_FILES slots, as the loop below indexes it by
    // slot. A file without an extension is expected with a trailing dot: /work/jobs/noext gives
    // "noext.".
    std::vector<const char*> labels;  // null where no link is shown
  } cases[] = {
      {"no recent files", {}, {nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"three then two empty",
       {L"/work/parts/part.stl", L"/work/jobs/noext", L"/a b/Model.Final.STL", L"", L""},
       {"part.stl", "noext.", "Model.Final.STL", nullptr, nullptr}},
      {"a gap in the middle", {L"/x/one.tvf", L"", L"/x/three.step"}, {"one.tvf", nullptr, "three.step", nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    setRecentFiles(c.recent);
    NoFileDialog dialog(nullptr);
    REQUIRE_MESSAGE(dialog.IsBuilt(), dialog.Missing());
    // FindWindow also finds hidden windows, so the placeholder must be gone and not just hidden,
    // even when the list is empty.
    CHECK(dialog.FindWindow(wxXmlResource::GetXRCID("idRecentFilesDummy")) == nullptr);
    for (int i = 0; i < NUM_RECENT_FILES; ++i) {
      CAPTURE(i);
      const wxString name = wxString::Format("idLink%d", i);
      wxGenericHyperlinkCtrl* link = dialog.GetLink(i);
      // A link keeps the number of its slot when an earlier one is empty: in the gap case idLink1
      // is missing and three.step is still idLink2. For an empty slot both sides are null.
      CHECK(dialog.FindWindow(wxXmlResource::GetXRCID(name)) == link);
      if (!c.labels[i]) {
        CHECK(link == nullptr);
        continue;
      }
      REQUIRE(link);
      CHECK(link->GetLabel() == c.labels[i]);
    }
    if (std::string(c.what) == "three then two empty") CHECK(saveWindowPng(&dialog, "welcome_screen"));
  }
}

TEST_CASE("The welcome screen's menus name the commands they run") {
  loadLayouts();
  setRecentFiles({});
  NoFileDialog dialog(nullptr);
  REQUIRE(dialog.IsBuilt());
  std::unique_ptr<wxMenu> setup = dialog.MakeSetupMenu();
  REQUIRE(setup->GetMenuItemCount() == 2);
  CHECK(setup->FindItem(10000)->GetItemLabelText() == "List Tools");
  CHECK(setup->FindItem(10001)->GetItemLabelText() == "Set Machine");
  std::unique_ptr<wxMenu> help = dialog.MakeHelpMenu();
  REQUIRE(help->GetMenuItemCount() == 1);
  // The id 10001 also stands in the setup menu with another label, so an id has a meaning only
  // within its own menu.
  CHECK(help->FindItem(10001)->GetItemLabelText() == "Getting Started");
  // "Open" and "open" are looked up separately; both spellings must be found.
  for (const char* name : {"Open", "ListTools", "selectmachine", "open"})
    CHECK_MESSAGE(CTolvane::Get()->FindCommand(name) != nullptr, name);
}

TEST_CASE("Opening a recent file from the welcome screen") {
  loadLayouts();
  CTolvane* platform = CTolvane::Get();
  // Gives the document a 30 x 20 x 10 box to save. doctest runs the test case from the top for
  // each subcase, so the box and the job files are made anew every time.
  REQUIRE(platform->RunCommand("open_stl_file", args({{"data", json_value::MakeString(boxStl(30, 20, 10))},
                                                      {"units", json_value::MakeString("mm")},
                                                      {"no_orient", json_value::MakeBool(true)}})));
  runQueue();
  // Made for its folder, which must outlast the job files saved in it.
  TempFile folder("x", "");
  // Saves the current document under the name and returns its path as a wide string. The name is
  // widened byte by byte, which suits plain ASCII names only.
  auto jobAt = [&](const char* name) {
    const std::string path = (folder.dir / name).string();
    REQUIRE(saveJobFile(platform->GetDocument(), path));
    return folder.dir.wstring() + L"/" + std::wstring(name, name + std::strlen(name));
  };
  const std::wstring a = jobAt("a.tvf"), d = jobAt("d.tvf");
  // Only a and d are saved to disk; b, c and e are just paths in the list, and c serves below as
  // the file that is gone.
  const std::wstring b = folder.dir.wstring() + L"/b.tvf", c = folder.dir.wstring() + L"/c.tvf";
  const std::wstring e = folder.dir.wstring() + L"/e.tvf";

  SUBCASE("entry 3 swaps with entry 0 and the screen closes") {
    setRecentFiles({a, b, c, d, e});
    NoFileDialog dialog(nullptr);
    REQUIRE(dialog.IsBuilt());
    dialog.Show();
    // Set to 0 first, so that the wxID_OK checked below can only come from opening the file.
    dialog.SetReturnCode(0);
    dialog.OpenRecentFile(3, d);
    CHECK(dialog.GetReturnCode() == wxID_OK);
    CHECK_FALSE(dialog.IsShown());
    // A swap, not a move to the front: d and a trade places while b and c stay put. Moving d to
    // the front would give d, a, b, c, e.
    const std::wstring expected[] = {d, b, c, a, e};
    for (int i = 0; i < NUM_RECENT_FILES; ++i) CHECK(savedRecent(i) == expected[i]);
    // The open is still waiting here; it runs in runQueue, after the screen has closed.
    CHECK(platform->GetQueuedCommandCount() == 1);
    runQueue();
    CHECK(modelSize() == Point(30, 20, 10));
  }
  SUBCASE("entry 0 keeps the order") {
    setRecentFiles({a, b, c, d, e});
    NoFileDialog dialog(nullptr);
    dialog.Show();
    dialog.OpenRecentFile(0, a);
    CHECK(dialog.GetReturnCode() == wxID_OK);
    const std::wstring expected[] = {a, b, c, d, e};
    for (int i = 0; i < NUM_RECENT_FILES; ++i) CHECK(savedRecent(i) == expected[i]);
    // Empties the queue, as the next subcase expects to find no command waiting.
    runQueue();
  }
  SUBCASE("a file that is gone shows the message and the screen stays") {
    setRecentFiles({a, b, c, d, e});
    NoFileDialog dialog(nullptr);
    dialog.Show();
    dialog.SetReturnCode(0);
    DialogScript dialogs;
    // The answer has to be set up before the call, because the error message comes up inside
    // OpenRecentFile.
    dialogs.Ok();
    dialog.OpenRecentFile(2, c);
    CHECK(dialogs.Seen().at(0).title == "Error");
    CHECK(dialogs.Seen().at(0).message == "Couldn't Open File.");
    CHECK(dialog.IsShown());
    CHECK(dialog.GetReturnCode() == 0);
    // A failed open must leave the stored order as it was, so the swap may not be saved for a file
    // that can't be opened.
    const std::wstring expected[] = {a, b, c, d, e};
    for (int i = 0; i < NUM_RECENT_FILES; ++i) CHECK(savedRecent(i) == expected[i]);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
  // Reached after whichever subcase ran, so its temporary paths don't stay in the preferences.
  setRecentFiles({});
}

TEST_CASE("no_file_loaded shows the welcome screen modally") {
  loadLayouts();
  setRecentFiles({});
  DialogScript dialogs;
  // The script cancels the dialog; without an answer the modal screen would hold up the command.
  dialogs.Expect(wxID_CANCEL, [](wxDialog* d) { CHECK(dynamic_cast<NoFileDialog*>(d) != nullptr); });
  CHECK(CTolvane::Get()->RunCommand("no_file_loaded"));
  // Cancelling must also leave the command finished, not still marked as running.
  CHECK_FALSE(CTolvane::Get()->FindCommand("no_file_loaded")->IsRunning());
}
