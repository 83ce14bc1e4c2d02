// The inspection command: its refusals, the margin advice, the export through
// the post chooser, and the whole road (roughing, cutout, calculate, simulate,
// save with every shipped post, the interpreter's check).
#include <GL/gl.h>
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/filedlg.h>
#include <wx/image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "../../../libs/tolvane/tests/Rs274Check.h"
#include "DialogHook.h"
#include "TestFolders.h"
#include "camlib/MachineDefinition.h"
#include "camlib/ProgressBar.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/CPostList.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/RoughDialog.h"
#include "road_support.h"
#include "test_view_support.h"
#include "view/DisplayBuffers.h"
#include "view/ObjectRegistry.h"
#include "view/RenderController.h"

using namespace roadtest;
namespace fs = std::filesystem;

namespace {

// Drives the toolpath inspection command and the program export from end to end, with scripted
// answers standing in for the user at each modal dialog. A test builds a job in a RoadDocument,
// queues its answers in a DialogScript, runs the command or SaveToolpaths, and then checks the
// dialogs seen, the files written or the painted pixels. The answers have to be queued before the
// call that opens the dialogs, in the order the dialogs appear. The command object is one shared
// instance and the preferences, display unit and machine are global, so a test that starts an
// inspection also closes it.
CCMDInspectToolpath* inspector() { return CCMDInspectToolpath::Instance(); }

// Cuts with a stepover of half the diameter, so a 6 mm tool steps over 3 mm, while the stepdown
// stays 3 mm for any tool. The job and the caller share the returned operation, which lets a test
// change its feed, speed or tool after it has been added.
std::shared_ptr<tvOpRough> addRough(const std::shared_ptr<CJob>& job, double toolDiameter) {
  auto op = std::make_shared<tvOpRough>();
  op->SetTool(makeEndMillMM(1, toolDiameter, 20, toolDiameter, 50, 2));
  op->SetStepover(Dimension::FromMM(toolDiameter / 2));
  op->SetStepdown(Dimension::FromMM(3));
  op->SetFeedrateMM(1000);
  op->SetPlungerateMM(300);
  job->AddOperation(op);
  return op;
}

// Answers a save dialog with a path and a file type.
DialogScript::Fill saveAs(const std::string& path, int filter) {
  // Captured by value, because the closure runs later, when the dialog opens, and the arguments
  // may be temporaries that are gone by then.
  return [path, filter](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    // If some other dialog comes up, the cast gives null and the test stops here with a
    // description of that dialog instead of dereferencing null.
    REQUIRE_MESSAGE(files != nullptr, tvtest::describe(d));
    files->SetPath(wxString::FromUTF8(path));
    files->SetFilterIndex(filter);
  };
}

// Paints one frame of the view and keeps it as an image.
wxImage paintFrame(viewtest::ViewFrame& f) {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  // The observer writes into locals of this function through references, so it must be taken off
  // again before the function returns.
  f.view->SetFrameObserver([&](int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h * 3, 0);
    // Rows are packed without padding to match the buffer of w * h * 3 bytes. With OpenGL's
    // default alignment of 4, a width of 481 would give rows of 1444 bytes instead of 1443 and
    // write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The contents of the back buffer are undefined after a swap, so the pixels have to be read
    // before the buffers are swapped.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  });
  f.frameNow();
  f.view->SetFrameObserver(nullptr);
  // If no frame reached the observer, both sizes are still 0 and the caller gets an image whose
  // IsOk() is false.
  if (width <= 0 || height <= 0) return wxImage();
  wxImage image(width, height);
  // OpenGL delivers the bottom row first and wxImage keeps the top row first, so the rows are
  // copied in reverse: at a height of 360, image row 0 comes from pixel row 359.
  for (int y = 0; y < height; ++y)
    std::copy_n(&pixels[static_cast<size_t>(height - 1 - y) * width * 3], width * 3,
                image.GetData() + static_cast<size_t>(y) * width * 3);
  return image;
}

// Pixels of the model's gold, however lit: red over green over blue, well apart.
int goldPixels(const wxImage& image) {
  int n = 0;
  const unsigned char* p = image.GetData();
  // A pixel of (200, 150, 60) counts, since its channels fall in order and red leads blue by 140.
  // A grey of (120, 120, 120) fails the first comparison.
  for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3)
    if (p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 60) ++n;
  return n;
}

void savePng(const wxImage& image, const char* name) {
  // SaveFile needs a registered PNG handler. It is added only when missing, since the handler list
  // is global and several tests may save images; wxImage then owns the handler.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  CHECK(image.SaveFile(wxString(TV_BUILD_DIR "/") + name + ".png", wxBITMAP_TYPE_PNG));
}

}  // namespace

TEST_CASE("Inspect: unticking Show Geometry takes the model out of the view, ticking brings it back") {
  RoadDocument road;
  addRough(road.Job(), 6);
  viewtest::ViewFrame f(480, 360);
  f.engine().SetRenderController(createStandardRenderController());
  f.engine().SetIsometricView();
  f.view->FitToWindow();
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  InspectDialog* dialog = inspector()->GetDialog();
  REQUIRE(dialog);
  REQUIRE(dialog->showGeometryCtrl);
  // Asks for the display ids afresh on each call, so the count follows the model's current objects
  // and not a list taken earlier. Each visible object adds 1.
  auto modelShown = [] {
    int visible = 0;
    for (int id : getModelDisplayIds()) visible += scene2::object_registry::Instance().IsVisible(id);
    return visible;
  };
  const wxImage shown = paintFrame(f);
  REQUIRE(shown.IsOk());
  const size_t modelObjects = getModelDisplayIds().size();
  REQUIRE(modelObjects > 0);
  CHECK(modelShown() == static_cast<int>(modelObjects));
  const int goldShown = goldPixels(shown);
  // The floor gives the later comparison its meaning: above 1000 pixels, the allowance of a
  // fiftieth is at least 20.
  CHECK(goldShown > 1000);

  // SetValue on a wxCheckBox sends no event, so the handler is called by hand on the next line, as
  // a click would do.
  dialog->showGeometryCtrl->SetValue(false);
  dialog->OnShowGeometry();
  CHECK(inspector()->HidesModel());
  const wxImage hidden = paintFrame(f);
  savePng(hidden, "inspect_geometry_hidden");
  CHECK(getModelDisplayIds().size() == modelObjects);  // kept, not rebuilt
  CHECK(modelShown() == 0);
  // Allows a small remainder of gold-like pixels: had 5000 been counted before, fewer than 100 may
  // be left now.
  CHECK(goldPixels(hidden) < goldShown / 50);
  CHECK(inspector()->GetFeedLineIds().size() == 1);  // the toolpath stays drawn

  dialog->showGeometryCtrl->SetValue(true);
  dialog->OnShowGeometry();
  const wxImage again = paintFrame(f);
  CHECK(modelShown() == static_cast<int>(modelObjects));
  // An exact match is possible because neither the camera nor the window size changes between the
  // two frames.
  CHECK(goldPixels(again) == goldShown);

  dialog->OnDone();
  CHECK_FALSE(inspector()->IsRunning());
  f.engine().SetRenderController(nullptr);
}

TEST_CASE("Inspect: a job without operations is refused and the command ends") {
  RoadDocument road;
  DialogScript dialogs;
  // Queued before the command runs, because the refusal is a modal box that would otherwise wait
  // for an answer.
  dialogs.Ok();
  CHECK_FALSE(CTolvane::Get()->RunCommand("InspectToolpath"));
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].message == "Job has no machine operations");
  CHECK_FALSE(inspector()->IsRunning());
}

TEST_CASE("Inspect: the margin advice names the largest tool in the display unit") {
  RoadDocument road;
  auto op = addRough(road.Job(), 6.35);
  op->SetEnabled(false);  // the calculation then has nothing to compute
  // A question answered No is put again only for another margin (or tool).
  struct Case {
    // A margin of 3 mm or 2 mm is below the 6.35 mm tool and brings the question; a margin equal
    // to the diameter does not, nor does machining the entire stock. The tool reads 6.350 mm or,
    // divided by 25.4, 0.250 in. The last row is in millimetres, so the loop leaves the display
    // unit there.
    bool mm;
    double margin;
    bool entire;
    const char* ending;  // empty: no question
  } cases[] = {
      {true, 3.0, false, " 6.350 mm?"},
      {false, 2.0, false, " 0.250 in?"},
      {true, 6.35, false, ""},
      {true, 3.0, true, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.ending);
    setDisplayMM(c.mm);
    road.Job()->SetMachineMargin(c.margin);
    road.Job()->SetMachineEntireStock(c.entire);
    // Marks the operation as needing calculation again, so each round goes through the whole
    // command and not on the result of the round before.
    op->SetDirty();
    DialogScript dialogs;
    if (*c.ending) dialogs.No();
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    REQUIRE(inspector()->GetDialog());
    inspector()->GetDialog()->Close();
    CHECK_FALSE(inspector()->IsRunning());
    const auto& seen = dialogs.Seen();
    REQUIRE(seen.size() == (*c.ending ? 1u : 0u));
    if (*c.ending) {
      const std::string text = seen[0].message.utf8_string();
      CHECK(text.size() > std::string(c.ending).size());
      // Only the end of the message is compared, where the diameter and its unit stand; the
      // wording before it is left free.
      CHECK(text.substr(text.size() - std::string(c.ending).size()) == c.ending);
    }
    // Answering No, or not being asked, must leave the margin as it was set.
    if (!c.entire) CHECK(road.Job()->GetMachineMargin() == c.margin);
  }
}

TEST_CASE("Inspect: the margin advice answered No is not put again until the tool or the margin changes") {
  RoadDocument road;
  auto op = addRough(road.Job(), 6.35);
  op->SetEnabled(false);  // the calculation then has nothing to compute
  road.Job()->SetMachineEntireStock(false);
  road.Job()->SetMachineMargin(3.0);
  // Each step: what changes, then whether the question comes and the answer.
  struct Step {
    const char* name;
    std::function<void()> change;
    bool asked;
    bool yes;
  };
  // The steps build on one another and their order matters: each change is made to the job the
  // previous steps left behind. A new tool of the same 6.35 mm size but number 2 brings the
  // question back, as does widening that tool in place to 8 mm. The disabled second operation
  // counts as well, since its 10 mm tool is then the largest.
  const std::vector<Step> steps = {
      {"first Calculate", [] {}, true, false},
      {"Calculate again", [] {}, false, false},
      {"and again", [] {}, false, false},
      {"another margin", [&] { road.Job()->SetMachineMargin(4.0); }, true, false},
      {"another tool", [&] { op->SetTool(makeEndMillMM(2, 6.35, 20, 6.35, 50, 2)); }, true, false},
      {"the same tool made wider", [&] { op->GetTool()->SetDiameterMM(8); }, true, false},
      {"a second operation's wider tool", [&] { addRough(road.Job(), 10)->SetEnabled(false); }, true, true},
  };
  for (const Step& step : steps) {
    CAPTURE(std::string(step.name));
    step.change();
    op->SetDirty();
    DialogScript dialogs;
    if (step.asked) step.yes ? dialogs.Yes() : dialogs.No();
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    REQUIRE(inspector()->GetDialog());
    inspector()->GetDialog()->Close();
    CHECK(dialogs.Seen().size() == (step.asked ? 1u : 0u));
  }
  // Only the last step answers Yes, which raises the margin from the 4 mm set earlier to the
  // diameter of the largest tool, 10 mm.
  CHECK(road.Job()->GetMachineMargin() == 10.0);
}

TEST_CASE("Post list: sorted by description, wildcard, first filter for a stored index out of range") {
  const std::string folder = freshTestFolder("postlist");
  // Written in an order that is not the sorted one. Capitals sort before small letters here, so
  // the list reads B, a, b.
  const char* names[] = {"b", "B", "a"};
  for (int i = 0; i < 3; ++i)
    std::ofstream(folder + "p" + std::to_string(i) + ".con")
        << "DESCRIPTION = \"" << names[i] << "\"\nFILE_EXTENSION = \"nc\"\n";
  CPostList list;
  REQUIRE(list.Load(wxString::FromUTF8(folder)));
  CHECK(list.GetWildcard() == "B|*.nc|a|*.nc|b|*.nc");
  // With three filters the valid indexes are 0 to 2, so 7 lies past the end and -1 before the
  // start.
  for (int stored : {7, -1}) {
    getPreferences()->SetLong("LastPostIndex", stored);
    DialogScript dialogs;
    // Starts at a value that is neither a filter index nor wxNOT_FOUND (-1), so a dialog that
    // never opened can't be mistaken for one that did.
    int shown = -2;
    dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) { shown = dynamic_cast<wxFileDialog*>(d)->GetFilterIndex(); });
    CHECK(list.ShowSaveDialog("Top Setup") == wxID_CANCEL);
    CHECK(shown == 0);
  }
  CHECK_FALSE(CPostList().Load(wxString::FromUTF8(folder + "missing/")));
}

TEST_CASE("Post list: the chosen name is completed with the post's extension") {
  struct Case {
    const wchar_t* typed;
    const wchar_t* ext;
    const wchar_t* result;
  } cases[] = {
      {L"/tmp/part", L"nc", L"/tmp/part.nc"},       {L"/tmp/part.NC", L"nc", L"/tmp/part.NC.nc"},
      {L"/tmp/part.nc", L"nc", L"/tmp/part.nc"},    {L"/tmp/part.txt", L"nc", L"/tmp/part.txt.nc"},
      {L"/tmp/part", L"ngc", L"/tmp/part.ngc"},
  };
  // The comparison heeds case and never replaces what was typed: "part.nc" stays as it is, while
  // "part.NC" and "part.txt" keep their endings and get ".nc" added.
  for (const Case& c : cases) CHECK(completeOutputExtension(c.typed, c.ext) == c.result);
}

TEST_CASE("Post list: a UTF-8 warning shows intact and its Cancel cancels") {
  const std::string folder = freshTestFolder("postwarn");
  std::ofstream(folder + "w.con") << "DESCRIPTION = \"Warned\"\nFILE_EXTENSION = \"nc\"\nWARNING = \"Größe prüfen\"\n";
  CPostList list;
  REQUIRE(list.Load(wxString::FromUTF8(folder)));
  DialogScript dialogs;
  dialogs.Cancel();
  // Called directly with post index 0 and a path, so the warning is the one dialog to answer and
  // no file dialog comes first.
  CHECK(list.FinishSaveDialog(0, L"/tmp/x") == wxID_CANCEL);
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].title == "Post Processor Warning");
  CHECK(dialogs.Seen()[0].message.utf8_string().find("Größe prüfen") != std::string::npos);
}

TEST_CASE("Export: a post without FEED_RATE_MOVE is reported; a flip job asks twice; an empty setup is passed over") {
  RoadDocument road;
  const std::string root = freshTestFolder("exportroot");
  fs::create_directories(root + "Posts");
  // This post defines a rapid move but no feed move, so it can be listed and chosen and fails only
  // when it is loaded for writing.
  std::ofstream(root + "Posts/broken.con") << "DESCRIPTION = \"Broken\"\nFILE_EXTENSION = \"nc\"\n"
                                              "RAPID_RATE_MOVE = \"G0[X][Y][Z]\"\n";
  fs::copy_file(std::string(TV_POSTS_DIR) + "/RS274_mm.con", root + "Posts/RS274_mm.con");
  setAppDir(root);
  road.Job()->MakeFlipJob();
  auto op = addRough(road.Job(), 6);  // in both setups
  getPreferences()->SetLong("LastPostIndex", 0);
  const std::string out = freshTestFolder("exportout");
  {
    // The answers follow the export's order: each setup is asked for and written before the next,
    // so the load error for the top falls between the two file dialogs.
    DialogScript dialogs;
    // Filters sorted: "Broken", then the RS274 post.
    dialogs.Expect(wxID_OK, saveAs(out + "top", 0), "save dialog for the top setup");
    dialogs.Ok();  // the load error
    dialogs.Expect(wxID_OK, saveAs(out + "bottom", 1), "save dialog for the bottom setup");
    inspector()->SaveToolpaths(road.doc.get(), road.Job());
    REQUIRE(dialogs.Seen().size() == 3);
    CHECK(dialogs.Seen()[0].message == "Top Setup");
    CHECK(dialogs.Seen()[1].message ==
          "Error loading post processor:\nPost Processor Error: FEED_RATE_MOVE not defined.");
    CHECK(dialogs.Seen()[2].message == "Bottom Setup");
    // The failed top setup leaves no file behind and does not stop the bottom one. The latter ends
    // in ".ngc" because the extension comes from the post chosen for that setup.
    CHECK_FALSE(fs::exists(out + "top.nc"));
    REQUIRE(fs::exists(out + "bottom.ngc"));
    CHECK(readWholeFile(out + "bottom.ngc").find("M30") != std::string::npos);
  }

  // A cancelled first dialog still asks for the second.
  {
    DialogScript again;
    again.Cancel();
    again.Cancel();
    inspector()->SaveToolpaths(road.doc.get(), road.Job());
    CHECK(again.Seen().size() == 2);
  }

  // A setup without toolpaths gets no file question and no program, only a word.
  road.Job()->GetSetup(1)->ClearOperations();
  // One file dialog for the top setup, then a plain notice for the emptied bottom one, hence a
  // Cancel followed by an Ok.
  DialogScript empty;
  empty.Cancel();
  empty.Ok();
  inspector()->SaveToolpaths(road.doc.get(), road.Job());
  REQUIRE(empty.Seen().size() == 2);
  CHECK(empty.Seen()[1].title == "Save Toolpaths");
  CHECK(empty.Seen()[1].message == "Bottom Setup has no toolpaths; no program is written for it.");
}

TEST_CASE("Export: an unticked toolpath is not written; the file keeps its start and end") {
  RoadDocument road;
  auto op = addRough(road.Job(), 6);
  // The operation stays in the job and keeps its toolpath; only its place in the written program
  // is switched off.
  op->SetOutputFlag(false);
  const std::string out = freshTestFolder("unticked");
  // The index doubles as the filter number in the save dialog. A negative value means the post was
  // not found, so it is checked before use.
  const int rs274mm = shippedPostIndex(L"RS274_mm");
  REQUIRE(rs274mm >= 0);
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, saveAs(out + "part", rs274mm));
  inspector()->SaveToolpaths(road.doc.get(), road.Job());
  const std::string text = readWholeFile(out + "part.ngc");
  CHECK(text.find("G21") != std::string::npos);
  CHECK(text.find("M30") != std::string::npos);
  // No feed move: no block starts with G1 (G17 is the plane).
  for (const std::string& line : separateIntoLines(text)) CHECK(line.rfind("G1 ", 0) != 0);
}

TEST_CASE("Export: a file that cannot be opened is reported with its path and the reason") {
  RoadDocument road;
  addRough(road.Job(), 6);
  // The test folder exists but the folders below it do not, so opening the file fails even though
  // the dialog accepted the path.
  const std::string missing = freshTestFolder("unopenable") + "no/such/folder/part";
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, saveAs(missing, 0));
  dialogs.Ok();
  inspector()->SaveToolpaths(road.doc.get(), road.Job());
  REQUIRE(dialogs.Seen().size() == 2);
  const std::string text = dialogs.Seen()[1].message.utf8_string();
  // The search is for the path as typed, which still matches when an extension has been added to
  // its end.
  CHECK(text.find(missing) != std::string::npos);
  CHECK(text.find("No such file or directory") != std::string::npos);
}

namespace {
// The numbers of the program's words of one letter, comments left out.
std::vector<double> wordValues(const std::string& text, char letter) {
  std::vector<double> values;
  for (const std::string& raw : separateIntoLines(text)) {
    std::string line;  // without its comments
    // Counts open parentheses, so nested comments are dropped whole, and a stray closing one can't
    // take it below 0. It starts again on each line, so a comment left open does not swallow the
    // next block.
    int depth = 0;
    for (char c : raw) {
      if (c == '(') ++depth;
      else if (c == ')') depth = std::max(0, depth - 1);
      else if (depth == 0) line += c;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      // A letter that follows another letter is part of a longer word and is skipped.
      if (line[i] != letter || (i > 0 && std::isalpha(static_cast<unsigned char>(line[i - 1])))) continue;
      // Reads digits and points only. "G1 X2 F900.5" gives 900.5 for 'F', while a bare "F" or a
      // signed "F-5" gives nothing.
      size_t end = i + 1;
      while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
      if (end > i + 1) values.push_back(std::stod(line.substr(i + 1, end - i - 1)));
    }
  }
  return values;
}
}  // namespace

TEST_CASE("Inspect and export: feeds and speeds beyond the machine are timed and written at its limits") {
  RoadDocument road;
  CMachineDefinition machine = newMachineDefinition("small-mill-limits");
  machine.maxFeedrate = 1000;
  machine.maxRPM = 15000;
  REQUIRE(CTolvane::Get()->SaveMachineDefinition(machine));
  CTolvane::Get()->SetCurrentMachineUuid(machine.uuid);
  // The chosen machine and the saved definition outlive the document, so the destructor undoes
  // both, even when a failed REQUIRE leaves the test early. The machine is deselected before its
  // definition is deleted.
  struct Restore {
    std::string uuid;
    ~Restore() {
      CTolvane::Get()->SetCurrentMachineUuid("");
      CTolvane::Get()->DeleteMachineDefinition(uuid);
    }
  } restore{machine.uuid};

  // Typed beyond the machine: 9000 mm/min and a tool at 18000 rpm.
  auto op = addRough(road.Job(), 6);
  op->SetFeedrateMM(9000);
  op->SetRpm(18000);
  // Equal to the tool's diameter, so the margin question does not come up and no answer has to be
  // queued.
  road.Job()->SetMachineMargin(6.0);
  // Runs a full inspection and returns the time of the first operation in the first setup. The
  // operation is marked dirty first, so that a feed changed since the last run is taken into
  // account.
  auto inspectMinutes = [&] {
    op->SetDirty();
    REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
    const double minutes = inspector()->GetOperationMinutes().at(0).at(0);
    inspector()->GetDialog()->Close();
    CHECK_FALSE(inspector()->IsRunning());
    return minutes;
  };
  const double typed = inspectMinutes();

  const std::string out = freshTestFolder("machinelimits");
  const int rs274mm = shippedPostIndex(L"RS274_mm");
  REQUIRE(rs274mm >= 0);
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, saveAs(out + "part", rs274mm));
    inspector()->SaveToolpaths(road.doc.get(), road.Job());
  }
  const std::string text = readWholeFile(out + "part.ngc");
  const std::vector<double> feeds = wordValues(text, 'F');
  REQUIRE_FALSE(feeds.empty());
  for (double f : feeds) CHECK(f <= 1000.0);
  // The upper bound alone would also hold if the fast moves were missing, so at least one feed has
  // to stand exactly at the limit. The plunge rate of 300 lies below it and may appear unchanged.
  CHECK(std::count(feeds.begin(), feeds.end(), 1000.0) > 0);
  const std::vector<double> speeds = wordValues(text, 'S');
  REQUIRE_FALSE(speeds.empty());
  for (double s : speeds) CHECK(s <= 15000.0);
  CHECK(std::count(speeds.begin(), speeds.end(), 15000.0) > 0);

  // The same toolpath typed at the machine's own maximum takes the same time.
  op->SetFeedrateMM(1000);
  op->SetRpm(15000);
  const double atLimit = inspectMinutes();
  // Both runs move at 1000 mm/min: the first typed 9000 and was held to the machine's maximum, the
  // second typed the maximum itself.
  CHECK(typed == doctest::Approx(atLimit));
  CHECK(typed > 0);
}

TEST_CASE("Inspect and export: a spindle speed below the machine's range is written at its minimum and named") {
  RoadDocument road;
  // The default machine's spindle runs from 12000 to 24000 rpm; the tool's
  // own data asks for 5000.
  CTolvane::Get()->SetCurrentMachineUuid("");
  const CMachineDefinition machine = CTolvane::Get()->GetCurrentMachine();
  // The warning text and the speeds expected below are built on these two limits, so the test
  // stops here if the default machine differs.
  REQUIRE(machine.minRPM == 12000);
  REQUIRE(machine.maxRPM == 24000);
  auto slow = addRough(road.Job(), 6);
  slow->SetDescription(L"Slow roughing");
  slow->SetRpm(5000);
  auto inRange = addRough(road.Job(), 6);
  inRange->SetDescription(L"Roughing in range");
  inRange->SetRpm(18000);
  road.Job()->SetMachineMargin(6.0);

  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  REQUIRE(inspector()->GetDialog());
  // The box is looked up by its XRC name inside the dialog; the cast gives null if the control is
  // missing or of another kind.
  auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(XRCID("idWarnings"), inspector()->GetDialog()));
  REQUIRE(box);
  const std::string warnings = box->GetValue().utf8_string();
  CAPTURE(warnings);
  CHECK(warnings.find("Slow roughing: The spindle speed 5000 rpm is below the machine's range (12000 to 24000 "
                      "rpm); the program runs the tool at 12000 rpm.") != std::string::npos);
  // 18000 rpm lies within 12000 to 24000, so the second operation must have no line of its own.
  CHECK(warnings.find("Roughing in range:") == std::string::npos);

  const std::string out = freshTestFolder("machineminimum");
  const int rs274mm = shippedPostIndex(L"RS274_mm");
  REQUIRE(rs274mm >= 0);
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, saveAs(out + "part", rs274mm));
    inspector()->SaveToolpaths(road.doc.get(), road.Job());
  }
  inspector()->GetDialog()->Close();
  const std::vector<double> speeds = wordValues(readWholeFile(out + "part.ngc"), 'S');
  CAPTURE(speeds);
  REQUIRE(speeds.size() >= 2u);
  CHECK(std::count(speeds.begin(), speeds.end(), 12000.0) > 0);
  CHECK(std::count(speeds.begin(), speeds.end(), 18000.0) > 0);
  CHECK(speeds.back() == 0.0);  // the spindle still stops at the end
  // Zero is let through for the spindle stop. Any other speed has to lie in the machine's range,
  // so the typed 5000 may not appear anywhere.
  for (double s : speeds) CHECK((s == 0.0 || (s >= 12000.0 && s <= 24000.0)));
}

namespace {
// A progress bar whose Cancel is pressed at the first update.
class CancellingBar : public tvProgressBar {
public:
  // Returning false tells the running work that the user cancelled. The other overrides do
  // nothing, so no window is needed.
  bool Update(int) override { return false; }
  void SetRange(int, int, const std::wstring&) override {}
  void SetMessage(const std::wstring&) override {}
  void Show() override {}
};
}  // namespace

TEST_CASE("Cancel: writing removes the partial file; a cancelled simulation adds nothing") {
  RoadDocument road;
  addRough(road.Job(), 6);
  auto& display = inspectDisplay();
  // Replaces the factory in display settings that are shared beyond this test. It is set back to
  // null at the end so that later tests don't receive a bar that cancels at once.
  display.makeProgressBar = [](const std::wstring&) { return std::make_shared<CancellingBar>(); };
  const std::string out = freshTestFolder("cancelled");
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, saveAs(out + "part", 0));
    dialogs.Ok();  // the cancel notice
    inspector()->SaveToolpaths(road.doc.get(), road.Job());
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message.Find("was removed") != wxNOT_FOUND);
  }
  // An empty folder shows that the partly written program is gone under whatever extension the
  // post gave it.
  CHECK(fs::is_empty(out));

  // The simulation, cancelled, returns false and leaves no stock mesh.
  REQUIRE(CTolvane::Get()->RunCommand("InspectToolpath"));
  // The simulation works on the running inspection, so the command is started first and its dialog
  // closed only after the checks.
  CHECK_FALSE(inspector()->Simulate());
  CHECK(inspector()->GetSimulationObjectId() == -1);
  inspector()->GetDialog()->Close();
  display.makeProgressBar = nullptr;
  CHECK_FALSE(inspector()->IsRunning());
}
