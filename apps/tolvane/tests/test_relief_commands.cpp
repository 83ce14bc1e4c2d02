// The relief commands run by name: smoothing with its dialog, and the picture
// and solid exports, each with the file dialog answered by a script.
#include <doctest/doctest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/button.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "../../../libs/tolvane/tests/ReliefTestUtil.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "StlFixture.h"
#include "camlib/tvOpRough.h"
#include "dialogs/CdlgSmoothBitmap.h"
#include "dialogs/dlgButtonDialog.h"
#include "dialogs/dlgTriangulate.h"
#include "test_view_support.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"
#include "tolvane/TolvaneDoc.h"

using namespace stlfixture;

namespace {

// The platform's document holding a rough w x h relief (a checkerboard of
// heights 0 and 5) and one clean roughing operation.
struct ReliefDocument {
  // This is the platform's one document, shared by the cases, not a fresh one. The constructor
  // therefore replaces its job and geometry instead of relying on what an earlier case left.
  std::shared_ptr<CTolvaneDoc> doc = CTolvane::Get()->GetDocumentPtr();
  std::shared_ptr<tvReliefModel> relief;
  std::shared_ptr<tvOpRough> op = std::make_shared<tvOpRough>();

  explicit ReliefDocument(int w = 12, int h = 9) {
    // The sizes count grid points, not cells: 12 x 9 points make 11 x 8 cells, the figure the
    // triangle counts below are built on.
    relief = relief_test::makeRelief(w, h, 0.5, 0.5, Point(0, 0, 0),
                                     [](int x, int y) { return (x + y) % 2 ? 5.0 : 0.0; });
    doc->SetJob(makeJob());
    setDocumentGeometry(doc, relief);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    REQUIRE(doc->GetJob()->AddOperation(op));
    // The dirty flag and the undo list are cleared last, after all the setup, so that whatever a
    // case finds in them later comes from the command it runs.
    op->ClearDirty();
    doc->ClearUndo();
  }
  ~ReliefDocument() {
    // The document outlives this object, so its undo steps and queued commands are disposed of
    // here, before the next case uses it.
    doc->ClearUndo();
    CTolvane::Get()->ProcessCommandQueue();
  }
};

// The polygon model of a plain box.
void loadBox() {
  // The STL content is handed over in the arguments, so no file is needed. The queue is run before
  // the undo list is cleared, and cases can then expect an undo count of 0.
  REQUIRE(CTolvane::Get()->RunCommand(
      "open_stl_file", args({{"data", json_value::MakeString(boxStl(30, 20, 10))},
                             {"units", json_value::MakeString("mm")},
                             {"no_orient", json_value::MakeBool(true)}})));
  runQueue();
  document()->ClearUndo();
}

// Heights are listed row by row, x running fastest. Callers compare two lists with ==, so a single
// height that differs in its last bit counts as a change.
std::vector<float> heights(const tvReliefModel& relief) {
  std::vector<float> out;
  for (int y = 0; y < relief.GetHeight(); ++y)
    for (int x = 0; x < relief.GetWidth(); ++x) out.push_back(relief.GetGrid()->GetData(x, y));
  return out;
}

CdlgSmoothBitmap* smoothDialog(wxDialog* d) {
  auto* dialog = dynamic_cast<CdlgSmoothBitmap*>(d);
  REQUIRE_MESSAGE(dialog != nullptr, "not the smoothing dialog: " << tvtest::describe(d));
  return dialog;
}

// Sends the button event straight to the button's handler chain, from which a command event climbs
// to the dialog if the button does not take it. The handling is finished when this returns, so
// callers can check the result at once.
void click(wxWindow* dialog, int id) {
  wxWindow* button = dialog->FindWindow(id);
  REQUIRE_MESSAGE(button != nullptr, id);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Answers the smoothing dialog: checks the level it opened with, moves the
// slider to `position` and presses OK.
DialogScript::Fill smoothAt(int position, int* openedAt = nullptr) {
  // The pointer is kept in the script and written only when the dialog comes up, so the variable
  // behind it must outlive the script.
  return [position, openedAt](wxDialog* d) {
    CdlgSmoothBitmap* dialog = smoothDialog(d);
    // InitDialog sends the event on which a wxDialog fills its controls. It must come before the
    // slider is read, and before it is moved, or the new position could be overwritten.
    dialog->InitDialog();
    if (openedAt) *openedAt = dialog->slider_->GetValue();
    dialog->slider_->SetValue(position);
    click(dialog, wxID_OK);
  };
}

DialogScript::Fill saveAs(const std::string& path, int filter = 0) {
  // The filter is a zero-based index into the dialog's list of file types; the solid export below
  // uses 0 for STL and 1 for DXF.
  return [path, filter](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    REQUIRE_MESSAGE(files != nullptr, tvtest::describe(d));
    files->SetPath(wxString::FromUTF8(path));
    files->SetFilterIndex(filter);
  };
}

}  // namespace

TEST_CASE("Smoothing dialog: the slider shows the level and OK hands its position back") {
  struct Row {
    int level;       // set before showing
    int moveTo;      // slider position chosen, 0 = left alone
    int shown;       // slider position when shown
    int answer;
    int levelAfter;
  };
  // The three rows are a move that is accepted, an out-of-range level, and a move that is
  // cancelled. In the last the slider goes from 30 to 80, yet the level must still be 30
  // afterwards.
  const Row rows[] = {
      {50, 100, 50, wxID_OK, 100},
      {0, 0, 1, wxID_OK, 1},  // below the range: the slider sits at 1
      {30, 80, 30, wxID_CANCEL, 30},
  };
  for (const Row& row : rows) {
    CAPTURE(row.level);
    CdlgSmoothBitmap dialog(nullptr, ID_SMOOTH_BITMAP_DIALOG, "Smooth Bitmap", wxDefaultPosition,
                            wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.SetLevel(row.level);
    DialogScript dialogs;
    wxString label;
    dialogs.Expect(row.answer, [&](wxDialog* d) {
      CdlgSmoothBitmap* shown = smoothDialog(d);
      shown->InitDialog();
      CHECK(shown->slider_->GetValue() == row.shown);
      if (row.moveTo) shown->slider_->SetValue(row.moveTo);
      // The label is refreshed by update-UI events, which wx normally sends when idle. Sending
      // them by hand, children included, makes the label follow the slider before it is read.
      shown->UpdateWindowUI(wxUPDATE_UI_RECURSE);
      label = shown->valueLabel_->GetLabel();
      // OK is pressed only in rows that accept. Pressing it in the Cancel row would hand the
      // slider's position over and spoil what that row checks.
      if (row.answer == wxID_OK) click(shown, wxID_OK);
    });
    CHECK(dialog.Execute() == row.answer);
    // With the slider left alone the label must show the opening position: the row with level 0
    // expects "1", not "0".
    CHECK(label == wxString::Format("%d", row.moveTo ? row.moveTo : row.shown));
    CHECK(dialog.GetLevel() == row.levelAfter);
  }
}

TEST_CASE("Smooth Relief: one undoable step that marks the toolpaths dirty") {
  ReliefDocument relief;
  const std::vector<float> before = heights(*relief.relief);
  // Starts at a value the check for 50 cannot mistake for an answer if the script never ran.
  int openedAt = -1;
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, smoothAt(100, &openedAt), "the smoothing dialog");
    CHECK(CTolvane::Get()->RunCommand("SmoothBitmap"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Smooth Bitmap");
  }
  CHECK(openedAt == 50);
  const std::vector<float> after = heights(*relief.relief);
  CHECK(after != before);
  // Smoothing a checkerboard narrows the spread of the heights.
  const auto [lo, hi] = std::minmax_element(after.begin(), after.end());
  // The checkerboard spans exactly 5, so the strict comparison also catches a result that only
  // shifted all the heights, which the check for a difference would let through.
  CHECK(*hi - *lo < 5.0f);
  CHECK(relief.op->IsDirty());
  REQUIRE(relief.doc->GetUndoCount() == 1);

  REQUIRE(relief.doc->Undo());
  // The comparison is exact, so undo has to bring back the very heights there were; a close
  // approximation fails.
  CHECK(heights(*relief.relief) == before);
  CHECK(relief.doc->GetUndoCount() == 0);
}

TEST_CASE("Smooth Relief: Cancel and a polygon model change nothing") {
  SUBCASE("the dialog cancelled") {
    ReliefDocument relief;
    const std::vector<float> before = heights(*relief.relief);
    {
      DialogScript dialogs;
      dialogs.Cancel();
      // A cancelled smoothing returns false. The exports below differ: cancelling their save
      // dialog still returns true.
      CHECK_FALSE(CTolvane::Get()->RunCommand("SmoothBitmap"));
    }
    CHECK(heights(*relief.relief) == before);
    CHECK(relief.doc->GetUndoCount() == 0);
    CHECK_FALSE(relief.op->IsDirty());
  }
  SUBCASE("no relief") {
    loadBox();
    DialogScript dialogs;
    // The one dialog expected here is the error box, not the smoothing dialog; its title and
    // message are checked below.
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand("SmoothBitmap"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "Geometry is not bitmap or relief");
    CHECK(document()->GetUndoCount() == 0);
  }
}

TEST_CASE("Relief exports: the picture and the solid read back") {
  ReliefDocument relief(12, 9);
  relief_test::TempDir folder;

  SUBCASE("picture") {
    const std::string path = folder.file("relief.png");
    {
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, saveAs(path), "the save dialog");
      CHECK(CTolvane::Get()->RunCommand("SaveReliefAsBitmap"));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == "Select a file");
    }
    ReliefImage picture;
    REQUIRE(readReliefImage(path, picture));
    // The picture has one pixel for each grid point, so its size is 12 x 9 and not the 11 x 8 of
    // the cells.
    CHECK(picture.width == 12);
    CHECK(picture.height == 9);
  }
  SUBCASE("solid as STL and as DXF") {
    const std::string stl = folder.file("relief.stl");
    const std::string dxf = folder.file("relief.dxf");
    {
      DialogScript dialogs;
      // The two answers are used up in order, one for each run of the same command. The path and
      // the filter index change together, as the second run must write DXF.
      dialogs.Expect(wxID_OK, saveAs(stl, 0), "the save dialog");
      dialogs.Expect(wxID_OK, saveAs(dxf, 1), "the save dialog");
      CHECK(CTolvane::Get()->RunCommand("SaveSTL"));
      CHECK(CTolvane::Get()->RunCommand("SaveSTL"));
    }
    std::vector<relief_test::StlTriangle> triangles;
    REQUIRE(relief_test::readStl(stl, triangles));
    // The 11 x 8 cells give 176 triangles for the top. The solid must have more than that, since
    // it is closed below and at the sides.
    CHECK(triangles.size() > 2u * 11 * 8);  // the top alone has 2 per cell, here nothing is flat
    const std::string text = relief_test::readBytes(dxf);
    // 3DFACE is the DXF entity for a face; finding it shows that the second filter really wrote
    // DXF and not STL under another name.
    CHECK(text.find("3DFACE") != std::string::npos);
  }
  SUBCASE("cancelled: nothing written, not a failure") {
    DialogScript dialogs;
    dialogs.Cancel().Cancel();
    CHECK(CTolvane::Get()->RunCommand("SaveReliefAsBitmap"));
    CHECK(CTolvane::Get()->RunCommand("SaveSTL"));
    CHECK(std::filesystem::is_empty(folder.path));
  }
  SUBCASE("a file that cannot be written is reported") {
    // The folder "missing" is never created, so opening either file for writing fails.
    const std::string path = folder.file("missing/relief");
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, saveAs(path + ".png"), "the save dialog").Ok();
    dialogs.Expect(wxID_OK, saveAs(path + ".stl"), "the save dialog").Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand("SaveReliefAsBitmap"));
    CHECK_FALSE(CTolvane::Get()->RunCommand("SaveSTL"));
    // Each command shows its save dialog and then an error box, so the errors are entries 1 and 3.
    REQUIRE(dialogs.Seen().size() == 4);
    CHECK(dialogs.Seen()[1].title == "Error");
    CHECK(dialogs.Seen()[3].title == "STL Save Error");
    CHECK(dialogs.Seen()[3].message == "Couldn't open file for writing");
  }
}

TEST_CASE("Relief exports: a polygon model is refused without a word") {
  loadBox();
  DialogScript dialogs;  // no dialog at all
  // Unlike smoothing, which shows an error box for a polygon model, the exports just return false.
  CHECK_FALSE(CTolvane::Get()->RunCommand("SaveReliefAsBitmap"));
  CHECK_FALSE(CTolvane::Get()->RunCommand("SaveSTL"));
  CHECK(dialogs.Seen().empty());
}

TEST_CASE("Triangulation dialog: a pass ends by its buttons, within the bounds only") {
  dlgTriangulate dialog(nullptr, ID_TRIANGULATE_DIALOG, "Save As 3D", wxDefaultPosition,
                        wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  const Dimension low(1, 0.01), high(1, 10.0), start(1, 0.2);
  // Execute returns while the dialog is still on screen, so the dialog is not modal. A pass is
  // over when the window is hidden, and the return code then tells which button ended it.
  REQUIRE(dialog.Execute(low, high, start));
  CHECK(dialog.IsShown());
  CHECK_FALSE(dialog.previewButton_->IsEnabled());
  CHECK(dialog.GetTolerance() == start);

  struct Row {
    const char* text;
    int button;
    const char* refusal;  // empty: accepted
  };
  // The bounds themselves are allowed: 10 mm and 0.01 mm are accepted. The limits hold across
  // units too, as 0.5 in is 12.7 mm and is refused with the limit given in millimetres.
  const Row rows[] = {
      {"10.5 mm", ID_TRIANGULATE_PREVIEW, "Tolerance must be less than 10.0000 mm"},
      {"0.5 in", wxID_OK, "Tolerance must be less than 10.0000 mm"},
      {"0.005 mm", wxID_OK, "Tolerance must be greater than 0.0100 mm"},
      {"10 mm", ID_TRIANGULATE_PREVIEW, ""},
      {"0.01 mm", wxID_OK, ""},
  };
  for (const Row& row : rows) {
    CAPTURE(row.text);
    // The first row uses the pass opened above; later rows find the dialog hidden and start a new
    // one, which must disable Preview again.
    if (!dialog.IsShown()) dialog.Execute(low, high, dialog.GetTolerance());
    CHECK_FALSE(dialog.previewButton_->IsEnabled());
    // Clears the code left by the previous row, so that a refused press can be seen to leave it at
    // 0.
    dialog.SetReturnCode(0);
    // wxTextCtrl::SetValue sends a text event as typing does; ChangeValue would not, and Preview
    // would stay disabled.
    dialog.toleranceText_->SetValue(row.text);  // typing enables Preview
    CHECK(dialog.previewButton_->IsEnabled());
    DialogScript dialogs;
    if (*row.refusal) dialogs.Ok();
    click(&dialog, row.button);
    if (*row.refusal) {
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Error");
      CHECK(dialogs.Seen()[0].message == row.refusal);
      CHECK(dialog.IsShown());
      CHECK(dialog.GetReturnCode() == 0);
      // A refusal leaves the dialog open, so it is hidden here to make the next row begin with
      // Execute.
      dialog.Show(false);
    } else {
      CHECK_FALSE(dialog.IsShown());
      CHECK(dialog.GetReturnCode() == row.button);
      Dimension typed;
      REQUIRE(typed.FromString(std::string(row.text), false));
      CHECK(dialog.GetTolerance() == typed);
    }
  }

  // Cancel takes nothing from the field.
  const Dimension kept = dialog.GetTolerance();
  dialog.Execute(low, high, kept);
  // 3 mm lies within the bounds and OK would take it, so only Cancel can be the reason that the
  // tolerance stays at the 0.01 mm of the last row.
  dialog.toleranceText_->SetValue("3 mm");
  click(&dialog, wxID_CANCEL);
  CHECK_FALSE(dialog.IsShown());
  CHECK(dialog.GetReturnCode() == wxID_CANCEL);
  CHECK(dialog.GetTolerance() == kept);
}

namespace {

// Answers modal dialogs in order with an answer found from the dialog itself
// (the road chooser's buttons get fresh ids).
class AnswerHook : public wxModalDialogHook {
public:
  using Answer = std::function<int(wxDialog*)>;
  // Once registered, wx calls Enter for modal dialogs before they appear, as long as this object
  // lives.
  AnswerHook() { Register(); }
  ~AnswerHook() override {
    Unregister();
    // A CHECK and not a REQUIRE, because REQUIRE throws on failure and an exception leaving a
    // destructor ends the program.
    CHECK_MESSAGE(answers.empty(), "expected dialogs were not shown");
  }
  void Add(Answer answer) { answers.push_back(std::move(answer)); }
  std::vector<wxString> titles, messages;

protected:
  // Any return value other than wxID_NONE keeps the dialog from being shown and becomes the result
  // of ShowModal. The title and text are recorded first, so an unexpected dialog is listed too.
  int Enter(wxDialog* dialog) override {
    titles.push_back(dialog->GetTitle());
    messages.push_back(tvtest::dialogText(dialog));
    if (answers.empty()) {
      FAIL_CHECK("unexpected dialog " << tvtest::describe(dialog));
      // The failure is recorded without stopping, and Cancel keeps the dialog from opening and
      // waiting for a user who is not there.
      return wxID_CANCEL;
    }
    // The answer is taken out of the list before it runs, so that a dialog it might bring up would
    // find the next answer at the front.
    Answer next = std::move(answers.front());
    answers.erase(answers.begin());
    return next(dialog);
  }
  void Exit(wxDialog*) override {}

private:
  std::vector<Answer> answers;
};

// The id of the button labelled `label` in the dialog.
int buttonId(wxDialog* dialog, const wxString& label) {
  // Only direct children are searched, and the label must match exactly.
  for (wxWindow* child : dialog->GetChildren())
    if (auto* button = dynamic_cast<wxButton*>(child))
      if (button->GetLabel() == label) return button->GetId();
  FAIL_CHECK("no button " << label.utf8_string());
  return wxID_CANCEL;
}

// Chooses a road; for the reduced one, presses Save in the tolerance dialog
// once the command waits for it.
AnswerHook::Answer road(const char* label, bool pressSave) {
  return [label, pressSave](wxDialog* d) {
    if (pressSave)
      wxTheApp->CallAfter([] {
        auto* dialog = dynamic_cast<dlgTriangulate*>(wxWindow::FindWindowById(ID_TRIANGULATE_DIALOG));
        REQUIRE(dialog != nullptr);
        click(dialog, wxID_OK);
      });
    return buttonId(d, label);
  };
}

AnswerHook::Answer saveTo(const std::string& path) {
  return [path](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    REQUIRE_MESSAGE(files != nullptr, tvtest::describe(d));
    // No filter is set here, unlike in saveAs; the case with a .txt path below shows that the
    // command goes by the extension.
    files->SetPath(wxString::FromUTF8(path));
    return wxID_OK;
  };
}

// The command lets events run while it waits, which needs an active loop.
// Windows destroyed by earlier cases go first: a progress window waiting for
// deletion owns a loop, which must not be replaced or yielded inside.
bool runSaveRelief3d() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  if (wxEventLoopBase::GetActive()) return CTolvane::Get()->RunCommand("SaveRelief3d");
  wxEventLoop loop;
  // Makes the loop the active one until the end of the function. Declared after the loop, it is
  // destroyed first and so never points to a dead loop.
  wxEventLoopActivator active(&loop);
  return CTolvane::Get()->RunCommand("SaveRelief3d");
}

size_t stlTriangles(const std::string& path) {
  std::vector<relief_test::StlTriangle> triangles;
  REQUIRE(relief_test::readStl(path, triangles));
  return triangles.size();
}

}  // namespace

TEST_CASE("Save relief as a mesh: dense or reduced to a tolerance") {
  relief_test::TempDir folder;
  const std::string path = folder.file("relief.stl");
  SUBCASE("dense: two triangles per cell") {
    ReliefDocument relief(12, 9);
    AnswerHook hook;
    hook.Add(road("Faster but Larger", false));
    hook.Add(saveTo(path));
    CHECK(runSaveRelief3d());
    // Exactly 176 triangles: this export is the bare surface, without the sides and bottom that
    // SaveSTL adds.
    CHECK(stlTriangles(path) == 2u * 11 * 8);
  }
  SUBCASE("reduced: a moved, tilted plane is one rectangle") {
    // Every cell lies on the plane through the corners: the surface the
    // corners give must match it everywhere.
    ReliefDocument relief(12, 9);
    // Replaces the checkerboard from the constructor. The heights climb evenly from 0 to 0.3 * 11
    // + 0.2 * 8 = 4.9, so two triangles can stand for all 88 cells.
    setDocumentGeometry(relief.doc,
                        relief_test::makeRelief(12, 9, 0.5, 0.5, Point(3, -2, 0),
                                                [](int x, int y) { return 0.3 * x + 0.2 * y; }));
    AnswerHook hook;
    hook.Add(road("Slower but Smaller", true));
    hook.Add(saveTo(path));
    CHECK(runSaveRelief3d());
    std::vector<relief_test::StlTriangle> triangles;
    REQUIRE(relief_test::readStl(path, triangles));
    CHECK(triangles.size() == 2u);
  }
  SUBCASE("reduced: a hill needs fewer triangles than cells") {
    ReliefDocument relief(30, 30);
    setDocumentGeometry(relief.doc, relief_test::makeRelief(30, 30, 0.5, 0.5, Point(0, 0, 0), [](int x, int y) {
      // The peak of 5 is at point (15, 15). At the corner (0, 0) the exponent is -450 / 40 =
      // -11.25 and the height almost 0, so the rim can do with few triangles while the middle
      // cannot.
      return 5.0 * std::exp(-((x - 15) * (x - 15) + (y - 15) * (y - 15)) / 40.0);
    }));
    AnswerHook hook;
    hook.Add(road("Slower but Smaller", true));
    hook.Add(saveTo(path));
    CHECK(runSaveRelief3d());
    const size_t count = stlTriangles(path);
    // More than two triangles means the hill was not flattened into one rectangle; the upper
    // limit, 1682, is what the dense mesh would have.
    CHECK(count > 2u);
    CHECK(count < 2u * 29 * 29);
  }
  SUBCASE("reduced: an unknown extension is refused") {
    ReliefDocument relief(12, 9);
    AnswerHook hook;
    hook.Add(road("Slower but Smaller", true));
    hook.Add(saveTo(folder.file("relief.txt")));
    hook.Add([](wxDialog*) { return wxID_OK; });
    // The command returns true even though it refused the file, so the refusal has to be read from
    // the error box. The tolerance dialog is not modal and never reaches the hook, which leaves
    // three entries.
    CHECK(runSaveRelief3d());
    REQUIRE(hook.messages.size() == 3);
    CHECK(hook.titles[2] == "Error");
    CHECK(hook.messages[2] == "Invalid file extension");
    CHECK(std::filesystem::is_empty(folder.path));
  }
  SUBCASE("the road chooser cancelled") {
    ReliefDocument relief(12, 9);
    AnswerHook hook;
    hook.Add([](wxDialog*) { return wxID_CANCEL; });
    CHECK(runSaveRelief3d());
    CHECK(std::filesystem::is_empty(folder.path));
  }
}

TEST_CASE("Relief dialogs: pictures") {
  // Created with new because Destroy, called at the end of the loop, makes wx delete the window
  // itself.
  auto* smooth = new CdlgSmoothBitmap(nullptr, ID_SMOOTH_BITMAP_DIALOG, "Smooth Bitmap",
                                      wxDefaultPosition, wxSize(400, 300),
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  smooth->SetLevel(50);
  smooth->InitDialog();
  auto* triangulate = new dlgTriangulate(nullptr, ID_TRIANGULATE_DIALOG, "Save As 3D",
                                         wxDefaultPosition, wxSize(400, 300),
                                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  auto* chooser = new dlgButtonDialog(nullptr, 10052, "Generic Dialog");
  chooser->SetMessage("Save as 3D", "Select type of file:");
  const int faster = chooser->AddButton("Faster but Larger");
  const int slower = chooser->AddButton("Slower but Smaller");
  CHECK(faster != slower);
  // The chooser answers with the id of the pressed button, so an id equal to OK or Cancel could
  // not be told from the ordinary ways of closing it.
  for (int id : {faster, slower}) CHECK((id != wxID_OK && id != wxID_CANCEL));
  const std::pair<wxDialog*, const char*> shots[] = {
      {smooth, "smooth_bitmap_dialog"},
      {triangulate, "triangulate_dialog"},
      {chooser, "button_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    // CAPTURE builds a lambda, and a structured binding cannot be captured there in C++17, hence
    // shot.second; the wait below copies the dialog pointer for the same reason.
    CAPTURE(shot.second);
    if (dialog == triangulate)
      triangulate->Execute(Dimension(1, 0.01), Dimension(1, 10.0), Dimension(1, 0.2));
    else
      dialog->Show();
    // A window may appear only some time after Show, so events are pumped until it is on screen,
    // and Update then paints what is pending before the picture is taken.
    viewtest::pumpUntil([dialog = dialog] { return dialog->IsShownOnScreen(); }, "the relief dialog to be shown");
    viewtest::pumpEvents();
    dialog->Update();
    if (dialog == triangulate) CHECK_FALSE(triangulate->previewButton_->IsEnabled());
    CHECK(saveWindowPng(dialog, file));
    REQUIRE(dialog->GetClientSize().x > 100);
    dialog->Destroy();
  }
}
