// Opening parts: the dispatch by extension, the STL loader with its units
// question, bad files that change nothing, and job files saved and reopened.
#include <doctest/doctest.h>
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/arrstr.h>
#include <wx/listbox.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "CTolvane.h"
#include "DialogHook.h"
#include "AppFolders.h"
#include "MainFrameHooks.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "commands/CCMDOpen.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tv/str.h"
#include "camlib/Stock.h"

using namespace stlfixture;

namespace {

// Runs the opening and saving commands as a user would and checks the document, the command queue
// and the dialogs afterwards. Handing a file to Open only queues a loading command, and runQueue
// then carries it out; the loading commands can also be run directly by name. A DialogScript
// supplies the answers and records what was shown, so it must exist before the command that asks.
// Document, queue and preferences are shared by the cases, which is why the cases that count
// queued commands drain the queue first.
json_value str(const std::string& s) { return json_value::MakeString(s); }

// Loads a box of the given size in millimetres without questions.
// Answers the units question with choice `index`, recording its two texts.
DialogScript::Fill chooseUnits(int index, std::vector<wxString>* texts) {
  // The callback keeps the raw pointer, so the caller's vector must live until the question has
  // been answered. A null pointer skips the recording.
  return [index, texts](wxDialog* d) {
    auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
    REQUIRE(choice != nullptr);
    if (texts) {
      wxListBox* list = nullptr;
      // The list is looked up among the dialog's direct children, and the first list box found is
      // the one read.
      for (wxWindow* child : choice->GetChildren())
        if (!list) list = dynamic_cast<wxListBox*>(child);
      REQUIRE(list != nullptr);
      for (unsigned i = 0; i < list->GetCount(); ++i) texts->push_back(list->GetString(i));
    }
    choice->SetSelection(index);
  };
}

// The wildcard of the file dialog that `command` opens, cancelled.
wxString dialogWildcard(const std::string& command) {
  wxString wildcard;
  DialogScript dialogs;
  // The callback fills the local string by reference while RunCommand is still running. If the
  // command opens no file dialog, the result stays empty.
  dialogs.Expect(wxID_CANCEL, [&](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    REQUIRE(files != nullptr);
    wildcard = files->GetWildcard();
  });
  CTolvane::Get()->RunCommand(command);
  return wildcard;
}

}  // namespace

TEST_CASE("Open: the loading command is chosen by the extension in any case") {
  struct Row {
    const wchar_t* ext;
    const char* command;
  };
  // Extensions come without their dot. An empty command is the answer both for a kind that is not
  // opened, here obj, and for no extension at all.
  const Row rows[] = {{L"STL", "open_stl_file"},   {L"Jpeg", "open_image_file"},
                      {L"png", "open_image_file"}, {L"bmp", "open_image_file"},
                      {L"tvf", "open_tvf_file"},   {L"TVS", "open_tvs_file"},
                      {L"dxf", "Extrude2D"},       {L"Svg", "Extrude2D"},
                      {L"SVGZ", "Extrude2D"},
                      {L"step", "open_step_file"}, {L"STP", "open_step_file"},
                      {L"obj", ""},                {L"", ""}};
  for (const Row& row : rows) {
    CAPTURE(toUtf8(row.ext));
    CHECK(openCommandForExtension(row.ext) == row.command);
  }
}

TEST_CASE("Open and ReplaceGeometry: the first filter lists every kind the dialog opens") {
  // The first filter of each dialog is the one for all files: it lists every
  // extension the command opens, and every pattern of the filters after it,
  // each in lower and upper case.
  runQueue();
  // ReplaceGeometry refuses to run without polygon geometry and would show a message box in place
  // of the file dialog, so a box is loaded first.
  loadBox(10, 10, 10);
  struct Case {
    std::string command;
    std::vector<std::string> extensions;
  } cases[] = {
      {"Open", {"bmp", "jpg", "jpeg", "png", "stl", "step", "stp", "dxf", "svg", "tvf", "tvs"}},
      {"ReplaceGeometry", {"stl", "step", "stp", "dxf", "svg"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.command);
    const wxString wildcard = dialogWildcard(c.command);
    // A wildcard alternates descriptions and pattern lists: parts[0] names the first filter,
    // parts[1] holds its patterns, and so on. The '\0' turns off wxSplit's escape character, so a
    // backslash would stay as it is.
    const wxArrayString parts = wxSplit(wildcard, '|', '\0');
    // Four parts are two filters. With fewer there would be nothing after the first filter to
    // compare it with.
    REQUIRE(parts.size() >= 4);
    REQUIRE(parts.size() % 2 == 0);
    CHECK(parts[0] == "All Tolvane Files");
    const wxArrayString all = wxSplit(parts[1], ';', '\0');
    // Index compares with case by default, so "*.stl" does not stand in for "*.STL".
    const auto listed = [&all](const wxString& pattern) { return all.Index(pattern) != wxNOT_FOUND; };
    for (const std::string& ext : c.extensions) {
      CAPTURE(ext);
      // Ties the table above to the dispatch: an extension offered by the dialog must also have a
      // command that loads it.
      CHECK_FALSE(openCommandForExtension(wxString(ext).ToStdWstring()).empty());
      CHECK(listed("*." + ext));
      CHECK(listed("*." + wxString(ext).Upper()));
    }
    // Pattern lists sit at odd indexes. Index 1 is the first filter itself, so the others start at
    // 3.
    for (size_t i = 3; i < parts.size(); i += 2)
      for (const wxString& pattern : wxSplit(parts[i], ';', '\0')) {
        CAPTURE(pattern.utf8_string());
        CHECK(listed(pattern));
      }
  }
  runQueue();
}

TEST_CASE("Open: the Image Files filter of the dialog lists every picture kind it opens") {
  // The dialog's filters match case-sensitively on GTK: each picture
  // extension in lower and upper case, .jpeg as well as .jpg.
  runQueue();
  const wxArrayString parts = wxSplit(dialogWildcard("Open"), '|', '\0');
  int images = -1;
  // Only even indexes hold descriptions. The comparison is exact, including the space at the end
  // of the label.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (parts[i] == "Image Files ") images = static_cast<int>(i);
  // Stops here when no filter matched, because -1 turned into a size_t below would index far
  // outside the array.
  REQUIRE(images >= 0);
  const wxArrayString listed = wxSplit(parts[static_cast<size_t>(images) + 1], ';', '\0');
  for (const char* ext : {"bmp", "jpg", "jpeg", "png"}) {
    CAPTURE(ext);
    REQUIRE(openCommandForExtension(wxString(ext).ToStdWstring()) == "open_image_file");
    CHECK(listed.Index("*." + wxString(ext)) != wxNOT_FOUND);
    CHECK(listed.Index("*." + wxString(ext).Upper()) != wxNOT_FOUND);
  }
  runQueue();
}

TEST_CASE("Open: dispatching files") {
  // doctest runs the body again for each subcase, so this drain and the count at the end enclose
  // every one of them.
  runQueue();
  CTolvane* platform = CTolvane::Get();
  CCMDOpen* open = CCMDOpen::Get();

  SUBCASE("an STL in capitals is queued and loads") {
    TempFile file("PART.STL", boxStl(1, 2, 3));
    CHECK(open->OpenFile(file.path.wstring()));
    CHECK_FALSE(open->IsRunning());
    // OpenFile has returned true, yet nothing is loaded so far: its work was to put one loading
    // command in the queue.
    CHECK(platform->GetQueuedCommandCount() == 1);
    // The answers can be set up this late because the units question and the orientation step come
    // only when the queue runs.
    DialogScript dialogs;
    dialogs.Ok();  // millimetres
    OrientAnswer orient;
    runQueue();
    CHECK(orient.answered >= 1);
    CHECK(modelSize() == Point(1, 2, 3));
  }
  SUBCASE("no extension says so") {
    TempFile file("PART", boxStl(1, 2, 3));
    // Here the script has to come first, since OpenFile shows this message itself before it
    // returns.
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(open->OpenFile(file.path.wstring()));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No Extension - Cannot determine type");
    CHECK(dialogs.Seen()[0].title == "Error");
  }
  SUBCASE("unknown extension and missing file are silent") {
    TempFile file("part.obj", "v 0 0 0\n");
    CHECK_FALSE(open->OpenFile(file.path.wstring()));
    // The extension is one that Open handles, so it is the absent file that makes the call fail.
    CHECK_FALSE(open->OpenFile(L"/nonexistent-folder/part.stl"));
    CHECK_FALSE(open->OpenFile(file.dir.wstring()));  // a folder
  }
  SUBCASE("Open with a file name asks nothing and keeps LastOpenPath") {
    TempFile file("part.stl", boxStl(4, 5, 6));
    // A value no real open would store, so that an overwrite by the command would show.
    getPreferences()->SetWString("LastOpenPath", L"/somewhere");
    CHECK(platform->RunCommand("Open", args({{"filename", str(file.Utf8())}})));
    std::wstring last;
    getPreferences()->GetWString("LastOpenPath", last);
    CHECK(last == L"/somewhere");
    CHECK(platform->GetQueuedCommandCount() == 1);
    DialogScript dialogs;
    dialogs.Ok();
    OrientAnswer orient;
    runQueue();
    CHECK(modelSize() == Point(4, 5, 6));
  }
  SUBCASE("the main window's hook opens through Open") {
    TempFile file("part.stl", boxStl(1, 1, 1));
    // Checked with REQUIRE because the next line calls the hook.
    REQUIRE(mainFrameHooks().openFile);
    CHECK(mainFrameHooks().openFile(file.path.wstring(), true, false));
    CHECK(platform->GetQueuedCommandCount() == 1);
    DialogScript dialogs;
    dialogs.Ok();
    OrientAnswer orient;
    runQueue();
    CHECK(orient.answered >= 1);
  }
  CHECK(platform->GetQueuedCommandCount() == 0);
}

TEST_CASE("Open: Append and ReplaceGeometry need a polygon model") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  // A polygon model without triangles counts as no geometry, so the two commands must refuse
  // although the document does hold a model object.
  document()->SetGeometry(std::make_shared<CPolygonModel2>());
  for (const char* name : {"Append", "ReplaceGeometry"}) {
    CAPTURE(name);
    // A new script for each command keeps Seen() to that command's own message.
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand(name));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message ==
          "There is no polygon geometry loaded.  Please load a file first.");
  }
  loadBox(10, 10, 10);
  CHECK_FALSE(platform->RunCommand("Append"));  // silent with a model
  DialogScript dialogs;
  dialogs.Cancel();  // the file dialog
  // Cancelling the file dialog still returns true here, whereas a cancelled OpenSamples or
  // open_tvf_file returns false.
  CHECK(platform->RunCommand("ReplaceGeometry"));
  CHECK(modelSize() == Point(10, 10, 10));
}

TEST_CASE("Open: a cancelled sample dialog keeps LastOpenPath") {
  getPreferences()->SetWString("LastOpenPath", L"/before");
  DialogScript dialogs;
  dialogs.Cancel();
  CHECK_FALSE(CTolvane::Get()->RunCommand("OpenSamples"));
  std::wstring last;
  getPreferences()->GetWString("LastOpenPath", last);
  CHECK(last == L"/before");
  CHECK(dialogs.Seen()[0].message == "Select a file");
}

TEST_CASE("open_stl_file: units from the arguments or the question") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const std::string box = boxStl(1, 2, 3);
  // The subcase below switches the display unit, which outlives the case, so the old setting is
  // put back at the end.
  const bool displayMM = getDisplayMM();

  SUBCASE("inch given") {
    CHECK(platform->RunCommand("open_stl_file", args({{"data", str(box)}, {"units", str("inch")},
                                                      {"no_orient", json_value::MakeBool(false)}})));
    // The box is 1 x 2 x 3 in file units. Read as inches each side is multiplied by 25.4, which
    // gives 25.4, 50.8 and 76.2 mm.
    const Point size = modelSize();
    CHECK(size.x == doctest::Approx(25.4));
    CHECK(size.y == doctest::Approx(50.8));
    CHECK(size.z == doctest::Approx(76.2));
    // {"no_orient": false} still skips the orientation: only the fit is queued.
    CHECK(platform->GetQueuedCommandCount() == 1);
    CHECK(document()->GetUndoCount() == 0);
  }
  SUBCASE("the question in both display units") {
    for (bool mm : {true, false}) {
      CAPTURE(mm);
      setDisplayMM(mm);
      std::vector<wxString> texts;
      DialogScript dialogs;
      // Index 1 is the inch choice. The texts are declared before the script so that they outlive
      // the callback that writes to them.
      dialogs.Expect(wxID_OK, chooseUnits(1, &texts));
      // "MM" in capitals is not accepted as a unit, unlike the "mm" given elsewhere, so the
      // question still appears.
      CHECK(platform->RunCommand("open_stl_file", args({{"data", str(box)}, {"units", str("MM")},
                                                        {"no_orient", json_value::MakeNull()}})));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Select Units");
      CHECK(dialogs.Seen()[0].message.Contains("What are the units for this file?"));
      REQUIRE(texts.size() == 2);
      // Both texts give the size in the display unit, one for each reading of the file. In inches,
      // a file in millimetres shows 1 / 25.4 = 0.039, rounded to 0.04, while a file in inches
      // shows its own numbers.
      if (mm) {
        CHECK(texts[0] == "File is MM: (1.00, 2.00, 3.00 mm)");
        CHECK(texts[1] == "File is Inch: (25.40, 50.80, 76.20 mm)");
      } else {
        CHECK(texts[0] == "File is MM: (0.04, 0.08, 0.12 in)");
        CHECK(texts[1] == "File is Inch: (1.00, 2.00, 3.00 in)");
      }
      // The display unit changes the texts only: the inch choice makes the height 3 x 25.4 = 76.2
      // mm both times.
      CHECK(modelSize().z == doctest::Approx(76.2));
      runQueue();
    }
  }
  SUBCASE("Cancel loads nothing") {
    loadBox(7, 8, 9);
    // These are shared pointers, so the checks below ask for the very same objects, not for equal
    // copies.
    auto before = document()->GetGeometry();
    auto job = document()->GetJob();
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK_FALSE(platform->RunCommand("open_stl_file", args({{"data", str(box)}})));
    CHECK(document()->GetGeometry() == before);
    CHECK(document()->GetJob() == job);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
  setDisplayMM(displayMM);
  runQueue();
}

TEST_CASE("open_stl_file: a bad file shows one message and changes nothing") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(7, 8, 9);
  auto geometry = document()->GetGeometry();
  auto stock = document()->GetJob()->GetStock();

  // A binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet. The first 84
  // bytes are therefore a header and a count with no facet after them.
  std::string tooMany = boxStl(1, 1, 1).substr(0, 84);
  const uint32_t huge = 10000001;  // one over the limit
  // Overwrites the count at offset 80. The expected message is the one about too many faces, so
  // the count has to be judged before the absent facets are read.
  std::memcpy(&tooMany[80], &huge, 4);
  // Sixty bytes end inside the 80-byte header.
  const std::string shortHeader = boxStl(1, 1, 1).substr(0, 60);
  // Keeps 30 of the first facet's 50 bytes, so the header and count are good and the read fails in
  // the facet.
  std::string noFacet = boxStl(1, 1, 1).substr(0, 84 + 30);

  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {{tooMany, "Error loading STL file:\nToo many faces in file."},
                        {shortHeader, "Error loading STL file:\nError in STL header."},
                        {noFacet, "Error loading STL file:\nError reading face data."}};
  for (const Case& c : cases) {
    // The same bytes go in once as data and once as a file, and both ways must give the same
    // message.
    for (bool asData : {true, false}) {
      CAPTURE(c.message);
      CAPTURE(asData);
      TempFile file("bad.stl", c.bytes);
      DialogScript dialogs;
      dialogs.Ok();
      const json_value a = asData ? args({{"data", str(c.bytes)}, {"units", str("mm")}})
                                  : args({{"filename", str(file.Utf8())}, {"units", str("mm")}});
      CHECK_FALSE(platform->RunCommand("open_stl_file", a));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == c.message);
      CHECK(dialogs.Seen()[0].title == "Error");
    }
  }
  // A text STL goes to the text reader.
  TempFile text("t.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                         "vertex 1 2 (3)\n");
  {
    DialogScript dialogs;
    dialogs.Ok();
    // No units are given, yet the one dialog expected is the error: reading fails before the units
    // would be asked.
    CHECK_FALSE(platform->RunCommand("open_stl_file", args({{"filename", str(text.Utf8())}})));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Error loading STL file:\nASCII STL Error on line:6\nLexing error");
  }
  // Readable but without a usable face (an empty file, a bare solid, only
  // degenerate facets): the open fails with a message, nothing changes.
  std::vector<CFace2> degenerate(3);
  degenerate[1].p2 = Pointf(1, 0, 0);
  degenerate[1].p3 = Pointf(2, 0, 0);  // in a line
  TempFile empty("empty.stl", "");
  TempFile bare("bare.stl", "solid part\nendsolid part\n");
  // Three ways to end up with no facet: a count of three with nothing usable among them, a file of
  // zero bytes, and a text without facets. The empty file gets this message too, not the header
  // error that the 60-byte file gets.
  const json_value noFacets[] = {
      args({{"data", str(binaryStl(degenerate, 3))}, {"units", str("mm")}}),
      args({{"filename", str(empty.Utf8())}, {"units", str("mm")}}),
      args({{"filename", str(bare.Utf8())}, {"units", str("mm")}}),
  };
  for (const json_value& a : noFacets) {
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand("open_stl_file", a));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "Error loading STL file:\nThe file holds no facets.");
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob()->GetStock() == stock);
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
}

TEST_CASE("open_stl_file: the file's structure decides text or binary; the model is checked") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  // Units and no_orient are both given, so a good file should load without a single dialog.
  auto openFile = [&](const TempFile& file) {
    return platform->RunCommand("open_stl_file", args({{"filename", str(file.Utf8())}, {"units", str("mm")},
                                                       {"no_orient", json_value::MakeBool(true)}}));
  };
  auto triangles = [] {
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(document()->GetGeometry());
    // A document without a polygon model gives -1, which cannot be mistaken for a model with zero
    // triangles.
    return model ? model->GetTriangleCount() : -1;
  };
  const std::string facets = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\n"
                             "endloop\nendfacet\n";

  SUBCASE("a text STL named in UTF-8, and a binary STL whose bytes are all below 128") {
    // The header starts with "solid" just as a text STL does, so the first word cannot decide the
    // format. It is padded to the 80 bytes of a binary header.
    std::string plain = "solid exported by a program that writes binary files";
    plain.resize(80, ' ');
    const uint32_t count = 1;
    plain.append(reinterpret_cast<const char*>(&count), 4);
    // Twelve floats: the normal, then the corners (0,0,0), (2,0,0) and (0,8,0). The lengths are
    // picked for their bytes: 2 is 0x40000000 and 8 is 0x41000000, while 1 is 0x3F800000 and would
    // bring in a byte of 128.
    const float facet[12] = {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8, 0};  // each byte below 128
    plain.append(reinterpret_cast<const char*>(facet), sizeof facet);
    // The two attribute bytes complete the 50-byte facet, so the size matches a count of one: 84 +
    // 50 = 134.
    plain.append(2, '\0');
    for (unsigned char c : plain) REQUIRE(c < 128);
    // Starts with a UTF-8 byte order mark. The literal is split before "ce" because a hex escape
    // takes every hex digit that follows, and c and e are such digits.
    const std::string named = "\xEF\xBB\xBFsolid pi\xC3\xA8" "ce\n" + facets + "endsolid pi\xC3\xA8" "ce\n";
    for (const std::string& bytes : {named, plain}) {
      loadBox(7, 8, 9);  // 12 triangles until the file replaces them
      TempFile file("part.stl", bytes);
      DialogScript dialogs;
      CHECK(openFile(file));
      runQueue();
      // The script is empty, so a units question or an error box would show up here.
      CHECK(dialogs.Seen().empty());
      CHECK(triangles() == 1);
    }
  }
  SUBCASE("a model out of range gets the loader's message and changes nothing") {
    loadBox(7, 8, 9);
    auto geometry = document()->GetGeometry();
    std::vector<CFace2> far(1);
    far[0].normal = Pointf(0, 0, 1);
    // 1e7 mm is ten times the limit of 1000000 mm named in the message.
    far[0].p2 = Pointf(1e7f, 0, 0);
    far[0].p3 = Pointf(0, 10, 0);
    const std::string bytes = binaryStl(far, 1);
    // 84 + 50 bytes is a complete file of one facet, so the refusal comes from the check of the
    // model and not from the reader.
    REQUIRE(bytes.size() == 134);
    TempFile file("far.stl", bytes);
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(openFile(file));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message ==
          "Error loading STL file:\nThe model has coordinates too far from the origin (more than 1000000 mm); "
          "it cannot be loaded.");
    CHECK(document()->GetGeometry() == geometry);
  }
}

TEST_CASE("open_tvf_file: a saved job reopens equal; bad files change nothing") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  std::shared_ptr<CJob> job = document()->GetJob();
  // The settings are changed before the JSON text is taken and the file written, so both describe
  // the same job.
  job->SetRetractHeight(4);
  job->SetTolerance(0.05);
  job->SetProgramZero(2, 2, 1);
  job->SetMachineEntireStock(true);
  const std::string saved = [] {
    std::string text;
    document()->GetJob()->ToJSON().Write(text);
    return text;
  }();
  TempFile file("job.tvf", "");
  std::wstring message;
  REQUIRE(saveJobFile(document(), file.Utf8(), &message));

  // Another box goes in first, so that the size checked after the open can only have come from the
  // file.
  loadBox(5, 5, 5);
  CHECK(platform->RunCommand("open_tvf_file", args({{"filename", str(file.Utf8())}})));
  runQueue();
  CHECK(modelSize() == Point(30, 20, 10));
  std::string reopened;
  document()->GetJob()->ToJSON().Write(reopened);
  // The jobs are compared as JSON text, which covers whatever ToJSON writes without naming the
  // settings one by one.
  CHECK(reopened == saved);
  CHECK(document()->GetUndoCount() == 0);

  auto geometry = document()->GetGeometry();
  auto current = document()->GetJob();
  std::string whole;
  {
    std::ifstream in(file.path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A job file cut in half, valid JSON that is no job, and bytes that are no JSON at all.
  for (const std::string& bytes : {whole.substr(0, whole.size() / 2), std::string("{\"a\": 1}"),
                                   boxStl(1, 1, 1)}) {
    TempFile bad("bad.tvf", bytes);
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(platform->RunCommand("open_tvf_file", args({{"filename", str(bad.Utf8())}})));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message.StartsWith("Error loading job file."));
    CHECK(document()->GetGeometry() == geometry);
    CHECK(document()->GetJob() == current);
  }
  // Run by name without a file: the dialog; Cancel changes nothing.
  DialogScript dialogs;
  dialogs.Cancel();
  CHECK_FALSE(platform->RunCommand("open_tvf_file"));
  CHECK(document()->GetGeometry() == geometry);
  CHECK(platform->GetQueuedCommandCount() == 0);
}

TEST_CASE("SaveJob: the chosen file, a bare name and a failed write") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  loadBox(30, 20, 10);
  // Wanted for its folder: the subcases save there, and the file "x" is counted in the last one.
  TempFile folder("x", "");

  auto choose = [](const std::filesystem::path& path) {
    // The path is captured by value because the callback runs later, when the reference passed to
    // choose may be gone.
    return [path](wxDialog* d) {
      auto* files = dynamic_cast<wxFileDialog*>(d);
      REQUIRE(files != nullptr);
      files->SetPath(path.string());
    };
  };
  SUBCASE("Cancel writes nothing and is no failure") {
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK(platform->RunCommand("SaveJob"));
  }
  SUBCASE("a bare name gets .tvf and reopens") {
    const auto bare = folder.dir / "job";
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, choose(bare));
    CHECK(platform->RunCommand("SaveJob"));
    CHECK(std::filesystem::exists(folder.dir / "job.tvf"));
    // The extension is added to the chosen name, and nothing is written under the name without it.
    CHECK_FALSE(std::filesystem::exists(bare));
    // Saving the bare name again asks before replacing job.tvf.
    DialogScript again;
    // The chosen name "job" does not exist as a file, so the question has to be about job.tvf, the
    // name really written. The answer No returns true, just as Cancel does.
    again.Expect(wxID_OK, choose(bare)).No();
    CHECK(platform->RunCommand("SaveJob"));
    REQUIRE(again.Seen().size() == 2);
    CHECK(again.Seen()[1].message.Contains("job.tvf"));
    loadBox(1, 1, 1);
    CHECK(platform->RunCommand("open_tvf_file",
                               args({{"filename", str((folder.dir / "job.tvf").string())}})));
    // The size is checked without running the queue, since open_tvf_file has replaced the document
    // by the time it returns.
    CHECK(modelSize() == Point(30, 20, 10));
  }
  SUBCASE("a target that cannot be replaced: one box, false, nothing lost") {
    // A folder in the way of the file (the tests may run as root, so a
    // read-only folder would not stop the write).
    const auto target = folder.dir / "job.tvf";
    // A file cannot be renamed over a folder, and the folder inside keeps the target from being
    // empty, so a plain remove fails too.
    std::filesystem::create_directories(target / "inside");
    DialogScript dialogs;
    // Two dialogs in order: the file dialog, then the error box.
    dialogs.Expect(wxID_OK, choose(target)).Ok();
    CHECK_FALSE(platform->RunCommand("SaveJob"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].title == "Save Job");
    CHECK(dialogs.Seen()[1].message.StartsWith("Error saving job.\n"));
    CHECK(std::filesystem::is_directory(target / "inside"));
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir)) left.push_back(entry.path());
    CHECK(left.size() == 2);  // "x" and the folder: no temporary file left behind
  }
  // Moves the working directory out of this case's folder, in case a file dialog changed it,
  // before the case ends.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}
