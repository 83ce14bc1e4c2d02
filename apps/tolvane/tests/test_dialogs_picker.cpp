// The tool picker over the document's tool library.
#include <doctest/doctest.h>
#include <wx/listctrl.h>

#include <fstream>
#include <memory>
#include <string>

#include "CTolvane.h"
#include "DialogHook.h"
#include "TestFolders.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "dialogs/dlgPickTool2.h"
#include "test_dialogs_support.h"
#include "tolvane/TolvaneDoc.h"

namespace {
CToolLibrary* library() { return CTolvane::Get()->GetDocument()->GetToolLibrary(); }

struct Picker {
  CdlgPickTool2* dialog;
  explicit Picker(long selected) {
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
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, item);
    CHECK(item.GetText() == headings[c]);
  }
  CHECK(list->GetItemCount() == 0);
  dialogs_test::click(p.dialog, wxID_OK);
  CHECK(p.dialog->selectedIndex == -1);
  CHECK(p.dialog->GetReturnCode() == 1);
}

TEST_CASE("Picker: rows show each tool in its own units; Escape and close act as Done") {
  Library lib("picker-rows");
  REQUIRE(library()->AddIfValid(makeBallMill(1, 0.25, 1, 0.25, 2, 2)));
  REQUIRE(library()->AddIfValid(bullMM()));
  Picker p(1);
  CHECK(p.dialog->GetSelectedIndex() == 1);
  CHECK(p.Cell(0, 2) == "0.250 in");
  CHECK(p.Cell(0, 3) == "");
  CHECK(p.Cell(1, 2) == "6.000 mm");
  CHECK(p.Cell(1, 3) == "1.000 mm");
  CHECK(p.Cell(1, 4) == "20.000 mm");
  CHECK(p.Cell(1, 5) == "7.5");

  p.dialog->SelectRow(0);
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(p.dialog);
  p.dialog->GetEventHandler()->ProcessEvent(escape);
  CHECK(p.dialog->selectedIndex == 0);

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
  CToolLibrary reread;
  reread.LoadJSON(lib.path);
  CHECK(reread.GetCount() == 1);
}

TEST_CASE("Picker: a library that cannot be written is reported") {
  const std::string folder = freshTestFolder("picker-unwritable");
  std::ofstream(folder + "file") << "a regular file";
  library()->Release();
  library()->LoadJSON(folder + "file/tools.json");
  REQUIRE(library()->AddIfValid(bullMM()));
  REQUIRE(library()->AddIfValid(makeBallMill(1, 0.25, 1, 0.25, 2, 2)));
  Picker p(0);
  DialogScript dialogs;
  dialogs.Ok();
  p.dialog->DeleteTool();
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == wxString::FromUTF8("The tool library could not be saved to " + folder +
                                                        "file/tools.json"));
  library()->Release();
}
