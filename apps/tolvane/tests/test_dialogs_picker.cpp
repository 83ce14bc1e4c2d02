// The tool picker over the document's tool library.
#include <doctest/doctest.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <vector>

#include <fstream>
#include <memory>
#include <string>

#include "CTolvane.h"
#include "DialogHook.h"
#include "TestFolders.h"
#include "WindowShot.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "dialogs/dlgPickTool2.h"
#include "test_dialogs_support.h"
#include "tolvane/TolvaneDoc.h"

namespace {
// Opens the tool picker on the document's own library, which the cases share, so each one loads it
// from a path in a fresh folder and empties it when done. Where a Library is used it is declared
// before the Picker, so the dialog is told to go before the library is emptied. The cases then
// call the dialog's methods or send it events, and compare its list cells and selectedIndex with
// the library, and once with the saved file.
CToolLibrary* library() { return CTolvane::Get()->GetDocument()->GetToolLibrary(); }

struct Picker {
  CdlgPickTool2* dialog;
  explicit Picker(long selected) {
    // The dialog is on the heap and shown modeless, so the test keeps control; it must end through
    // Destroy, not delete, because wxWidgets frees top-level windows later.
    dialog = new CdlgPickTool2(nullptr, selected);
    dialog->Show();
  }
  ~Picker() { dialog->Destroy(); }
  wxString Cell(long row, int column) { return dialog->GetList()->GetItemText(row, column); }
};

// The library saved into a fresh folder, emptied again afterwards.
struct Library {
  std::string path;
  explicit Library(const std::string& name) {
    path = freshTestFolder(name) + "tools.json";
    // Release drops any tools an earlier case left. The path given to LoadJSON is also where later
    // changes are saved, which the Delete case relies on when it reads the file again.
    library()->Release();
    library()->LoadJSON(path);
  }
  ~Library() { library()->Release(); }
};

std::shared_ptr<CTool> bullMM() {
  auto tool = makeEndMillMM(3, 6, 20, 6, 50, 2);
  tool->SetCornerRadius(1);
  tool->SetTaperAngle(7.5);
  return tool;
}
}  // namespace

TEST_CASE("Picker: an empty library shows six headings and Done hands back -1") {
  Library lib("picker-empty");
  Picker p(0);
  CHECK(p.dialog->selectedIndex == -1);  // the index named no tool
  wxListCtrl* list = p.dialog->GetList();
  REQUIRE(list->GetColumnCount() == 6);
  const char* headings[] = {"Tool Number", "Tool Type", "Diameter", "Corner Radius", "Flute Length", "Taper Angle"};
  for (int c = 0; c < 6; ++c) {
    wxListItem item;
    // GetColumn fills in the parts the mask asks for, so without the text bit the heading could
    // come back empty.
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, item);
    CHECK(item.GetText() == headings[c]);
  }
  CHECK(list->GetItemCount() == 0);
  dialogs_test::click(p.dialog, wxID_OK);
  CHECK(p.dialog->selectedIndex == -1);
  // Done ends the dialog with 1, not with wxID_OK.
  CHECK(p.dialog->GetReturnCode() == 1);
}

TEST_CASE("Picker: rows show each tool in its own units; Escape and close act as Done") {
  Library lib("picker-rows");
  REQUIRE(library()->AddIfValid(makeBallMill(1, 0.25, 1, 0.25, 2, 2)));
  REQUIRE(library()->AddIfValid(bullMM()));
  Picker p(1);
  CHECK(p.dialog->GetSelectedIndex() == 1);
  CHECK(p.Cell(0, 2) == "0.250 in");
  // A ball mill leaves the corner radius cell blank rather than showing a number.
  CHECK(p.Cell(0, 3) == "");
  CHECK(p.Cell(1, 2) == "6.000 mm");
  CHECK(p.Cell(1, 3) == "1.000 mm");
  CHECK(p.Cell(1, 4) == "20.000 mm");
  CHECK(p.Cell(1, 5) == "7.5");

  // The picker opened on row 1, so getting 0 back shows that Escape keeps the row chosen last
  // instead of cancelling.
  p.dialog->SelectRow(0);
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(p.dialog);
  p.dialog->GetEventHandler()->ProcessEvent(escape);
  CHECK(p.dialog->selectedIndex == 0);

  // The same dialog is shown again, and row 1 differs from the 0 that Escape left behind.
  p.dialog->Show();
  p.dialog->SelectRow(1);
  p.dialog->Close();
  CHECK(p.dialog->selectedIndex == 1);
}

TEST_CASE("Picker: Copy adds a row with a new id, Delete writes the library") {
  Library lib("picker-copy");
  REQUIRE(library()->AddIfValid(bullMM()));
  Picker p(0);
  {
    // The script must exist before CopyTool opens the editor; its block ends with the copy, so the
    // next script starts with no answers left over.
    DialogScript dialogs;
    dialogs.Ok();  // the editor, accepted as it stands
    p.dialog->CopyTool();
  }
  REQUIRE(library()->GetCount() == 2);
  CHECK(library()->GetTool(1)->GetUuid() != library()->GetTool(0)->GetUuid());
  CHECK(library()->GetTool(1)->IsSameGeometry(*library()->GetTool(0)));
  CHECK(p.dialog->GetSelectedIndex() == 1);
  {
    DialogScript dialogs;
    dialogs.Cancel();
    p.dialog->CopyTool();
  }
  CHECK(library()->GetCount() == 2);

  p.dialog->DeleteTool();
  CHECK(library()->GetCount() == 1);
  // A second library object reads the file, so the count comes from disk and not from the tools in
  // memory.
  CToolLibrary reread;
  reread.LoadJSON(lib.path);
  CHECK(reread.GetCount() == 1);
}

TEST_CASE("Picker: a library that cannot be written is reported") {
  const std::string folder = freshTestFolder("picker-unwritable");
  // A path below a regular file cannot be created, whatever rights the test runs with.
  std::ofstream(folder + "file") << "a regular file";
  library()->Release();
  library()->LoadJSON(folder + "file/tools.json");
  REQUIRE(library()->AddIfValid(bullMM()));
  REQUIRE(library()->AddIfValid(makeBallMill(1, 0.25, 1, 0.25, 2, 2)));
  Picker p(0);
  DialogScript dialogs;
  dialogs.Ok();
  p.dialog->DeleteTool();
  // Just one message is seen, the save error, so deleting asks for no confirmation.
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == wxString::FromUTF8("The tool library could not be saved to " + folder +
                                                        "file/tools.json"));
  library()->Release();
}

// What a user does at the window: with a row chosen when the picker opened,
// one click on another row (a fully shown one, or the one cut by the list's
// foot) leaves that row alone highlighted, and Done hands it back.
TEST_CASE("Picker: a click on a row selects that row alone") {
  Library lib("picker-click");
  for (int i = 0; i < 14; ++i) REQUIRE(library()->AddIfValid(makeEndMillMM(100 + i, 3 + 0.25 * i, 12, 3, 50, 2)));
  wxRect first;
  for (const bool cutRow : {false, true}) {
    CAPTURE(cutRow);
    Picker p(0);
    wxListCtrl* list = p.dialog->GetList();
    CHECK(saveWindowPng(p.dialog, "tool_picker"));
    const int shown = list->GetCountPerPage();
    REQUIRE(shown >= 5);
    REQUIRE(shown < 14);
    // GetCountPerPage counts whole rows, so with the list at its top, index shown is the first row
    // that is cut off. The two checks above make sure that row exists and that row 3 is fully
    // visible.
    const long target = cutRow ? shown : 3;
    wxRect row;
    REQUIRE(list->GetItemRect(target, row));
    const int bottom = list->GetClientSize().y;
    REQUIRE(row.GetTop() < bottom - 2);
    // Aims at the visible part of the row. With a foot at 108, a whole row at 60 of height 20
    // gives min(70, 84) = 70, and a cut row at 100 gives min(110, 104) = 104.
    const int y = std::min(row.GetTop() + row.height / 2, (row.GetTop() + bottom) / 2);
    const auto selection = [list] {
      std::vector<long> rows;
      for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
           i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(i);
      return rows;
    };
    const std::vector<long> opened = selection();
    wxUIActionSimulator sim;
    sim.MouseMove(list->GetScreenPosition() + wxPoint(40, y));
    // Gives the pointer move about 100 ms to be handled before the button goes down.
    for (int i = 0; i < 10; ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    sim.MouseClick();
    // Until the click has come round and changed the rows chosen when the
    // picker opened, however long that takes.
    while (selection() == opened) {
      wxYield();
      wxMilliSleep(10);
    }
    const std::vector<long> selected = selection();
    CAPTURE(selected.size());
    // Comparing the whole list also fails when the row chosen at opening is still highlighted
    // beside the target.
    CHECK(selected == std::vector<long>{target});
    dialogs_test::click(p.dialog, wxID_OK);
    CHECK(p.dialog->selectedIndex == target);
  }
}
