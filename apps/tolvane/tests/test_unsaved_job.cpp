// A changed job is never thrown away without asking: closing the main window
// (its close box or File > Close) or opening another file over the job asks
// whether to save it; a job that cannot be saved is asked about as a discard.
// A saved job joins the recent files.
#include <doctest/doctest.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <filesystem>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "KeptOp.h"
#include "MainFrame.h"
#include "RecentFiles.h"
#include "StlFixture.h"
#include "TestFolders.h"
#include "commands/LoadSteps.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/ReliefModel.h"

using namespace stlfixture;

namespace {

json_value str(const std::string& s) { return json_value::MakeString(s); }

// Lets the window's deferred work run and drains the command queue.
void settle() {
  wxTheApp->ProcessPendingEvents();
  runQueue();
}

size_t operationCount() { return document()->GetJob()->GetSetup(0)->GetOperations().size(); }

void changeJob() { REQUIRE(document()->GetJob()->AddOperation(std::make_shared<KeptTestOp>())); }

// "Open" with a file, as the open dialog, a recent entry or a dropped file give it.
bool openOver(const std::filesystem::path& path) {
  return CTolvane::Get()->RunCommand("Open", args({{"filename", str(path.string())}}));
}

void fileClose(CMainFrame* frame) {
  wxCommandEvent close(wxEVT_MENU, wxID_EXIT);
  frame->GetEventHandler()->ProcessEvent(close);
}

DialogScript::Fill chooseFile(const std::filesystem::path& path) {
  return [path](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    REQUIRE(files != nullptr);
    files->SetPath(path.string());
  };
}

const wxString kQuestion = "Save changes to the job?";

// The question offers Yes, No and Cancel.
int offersSave(wxDialog* d, int answer) {
  auto* box = dynamic_cast<wxMessageDialog*>(d);
  CHECK(box != nullptr);
  if (box) CHECK((box->GetMessageDialogStyle() & (wxYES_NO | wxCANCEL)) == (wxYES_NO | wxCANCEL));
  return answer;
}

}  // namespace

TEST_CASE("Unsaved job: closing or opening over a changed job asks to save it first") {
  runQueue();
  CTolvane* platform = CTolvane::Get();
  CMainFrame* frame = createMainFrame();
  wxWeakRef<wxWindow> frameRef(frame);
  loadBox(30, 20, 10);
  TempFile folder("x", "");
  const auto other = folder.dir / "other.tvf";
  REQUIRE(saveJobFile(document(), other.string()));

  // Nothing changed: the other file opens without a question.
  {
    DialogScript dialogs;
    CHECK(openOver(other));
    runQueue();
  }

  changeJob();
  settle();
  SUBCASE("opening over it: Cancel keeps the job, No opens the file") {
    {
      DialogScript dialogs;
      dialogs.Choose([](wxDialog* d) { return offersSave(d, wxID_CANCEL); });
      CHECK(openOver(other));  // no failure to report
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == kQuestion);
      CHECK(platform->GetQueuedCommandCount() == 0);
      CHECK(operationCount() == 1);
    }
    {
      DialogScript dialogs;
      dialogs.No();
      CHECK(openOver(other));
      runQueue();
      CHECK(operationCount() == 0);
    }
    frame->Destroy();
  }
  SUBCASE("the close box and File > Close: Cancel, or a cancelled save, keep the window") {
    {
      DialogScript dialogs;
      dialogs.Cancel();
      CHECK_FALSE(frame->Close());
      CHECK(dialogs.Seen().at(0).message == kQuestion);
    }
    {
      DialogScript dialogs;
      dialogs.Yes().Cancel();  // the file dialog of the save
      fileClose(frame);
      CHECK(dialogs.Seen().size() == 2);
    }
    REQUIRE(frameRef);
    CHECK_FALSE(frame->IsBeingDeleted());
    CHECK(operationCount() == 1);

    // Yes and a file: saved, unchanged, in the recent files, and the window goes.
    const auto saved = folder.dir / "saved.tvf";
    {
      DialogScript dialogs;
      dialogs.Yes().Expect(wxID_OK, chooseFile(saved));
      CHECK(frame->Close());
    }
    CHECK(std::filesystem::exists(saved));
    CHECK(frame->GetRecentFiles()->Get(0) == saved.wstring());
  }
  SUBCASE("File > Close: No closes without saving") {
    DialogScript dialogs;
    dialogs.No();
    fileClose(frame);
    CHECK(dialogs.Seen().size() == 1);
    CHECK(operationCount() == 1);
  }
  wxTheApp->ProcessIdle();
  CHECK_FALSE(frameRef);
  CHECK(getMainFrame() == nullptr);
  // Without the main window nothing is asked.
  changeJob();
  DialogScript none;
  CHECK(openOver(other));
  runQueue();
  CHECK(operationCount() == 0);
}

TEST_CASE("Unsaved job: Save Project adds the job to the recent files") {
  runQueue();
  CMainFrame* frame = createMainFrame();
  loadBox(30, 20, 10);
  changeJob();
  TempFile folder("x", "");
  const auto path = folder.dir / "kept.tvf";
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, chooseFile(path));
    CHECK(CTolvane::Get()->RunCommand("SaveJob"));
  }
  CHECK(frame->GetRecentFiles()->Get(0) == path.wstring());
  // The menu lists it once the save's own event is over.
  wxTheApp->ProcessPendingEvents();
  wxMenuBar* bar = frame->GetMenuBar();
  REQUIRE(bar != nullptr);
  wxMenuItem* entry = bar->FindItem(ID_RECENT_FIRST);
  REQUIRE(entry != nullptr);
  CHECK(entry->GetItemLabelText() == "kept.tvf");
  // Nothing is asked on closing a job just saved.
  DialogScript none;
  CHECK(frame->Close());
  wxTheApp->ProcessIdle();
  CHECK(getMainFrame() == nullptr);
}

TEST_CASE("Unsaved job: a changed relief job is asked about as a discard, never offered a save") {
  runQueue();
  CMainFrame* frame = createMainFrame();
  wxWeakRef<wxWindow> frameRef(frame);
  auto relief = std::make_shared<tvReliefModel>();
  document()->SetGeometry(relief);
  finishDocumentLoad(L"");  // as opening a picture ends
  relief->Translate(Point(1, 0, 0));

  auto discard = [](int answer) {
    return [answer](wxDialog* d) {
      auto* box = dynamic_cast<wxMessageDialog*>(d);
      CHECK(box != nullptr);
      if (!box) return int(wxID_CANCEL);
      CHECK((box->GetMessageDialogStyle() & wxYES_NO) == 0);
      CHECK(box->GetOKLabel() == "Close anyway");
      CHECK(box->GetCancelLabel() == "Cancel");
      return answer;
    };
  };
  {
    DialogScript dialogs;
    dialogs.Choose(discard(wxID_CANCEL));
    CHECK_FALSE(frame->Close());
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message.Contains("cannot be saved"));
  }
  REQUIRE(frameRef);
  {
    DialogScript dialogs;
    dialogs.Choose(discard(wxID_OK));
    fileClose(frame);
  }
  wxTheApp->ProcessIdle();
  CHECK_FALSE(frameRef);
  loadBox(30, 20, 10);  // a polygon model again for the cases that follow
}

namespace {

// A save dialog that offers exactly `path` (folder and name), then OK as is.
DialogScript::Fill offersFile(const std::filesystem::path& path) {
  return [path](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    REQUIRE(files != nullptr);
    CHECK(files->wxFileDialogBase::GetDirectory() == path.parent_path().string());
    CHECK(files->wxFileDialogBase::GetFilename() == path.filename().string());
  };
}

}  // namespace

TEST_CASE("Unsaved job: Yes on a job opened from its file saves it there, as Save Project does") {
  runQueue();
  CMainFrame* frame = createMainFrame();
  wxWeakRef<wxWindow> frameRef(frame);
  loadBox(30, 20, 10);
  // A model from another kind of file has no job file to offer.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) {
      auto* files = dynamic_cast<wxFileDialog*>(d);
      REQUIRE(files != nullptr);
      CHECK(files->wxFileDialogBase::GetFilename().empty());
    });
    CHECK(CTolvane::Get()->RunCommand("SaveJob"));
  }
  TempFile folder("x", "");
  const auto own = folder.dir / "own.tvf";
  REQUIRE(saveJobFile(document(), own.string()));
  {
    DialogScript none;
    CHECK(openOver(own));
    runQueue();
  }
  CHECK(operationCount() == 0);

  // Save Project offers the job's own file; so does Yes on closing.
  changeJob();
  std::string before = readWholeFile(own.string());
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, offersFile(own));
    CHECK(CTolvane::Get()->RunCommand("SaveJob"));
  }
  CHECK_FALSE(document()->HasUnsavedChanges());
  CHECK(readWholeFile(own.string()) != before);
  changeJob();
  before = readWholeFile(own.string());
  {
    DialogScript dialogs;
    dialogs.Yes().Expect(wxID_OK, offersFile(own));
    fileClose(frame);
    CHECK(dialogs.Seen().at(0).message == kQuestion);
  }
  CHECK(readWholeFile(own.string()) != before);
  wxTheApp->ProcessIdle();
  CHECK_FALSE(frameRef);
  CHECK_FALSE(document()->HasUnsavedChanges());
  document()->GetJob()->Reset();
}

TEST_CASE("Unsaved job: the orientation the model was loaded in is no change, a turn is") {
  runQueue();
  const struct Row {
    int face;
    bool changed;
  } rows[] = {{kOrientTop, false}, {kOrientFront, true}};
  for (const Row& row : rows) {
    CAPTURE(row.face);
    CMainFrame* frame = createMainFrame();
    wxWeakRef<wxWindow> frameRef(frame);
    {
      // A flat box is offered lying as it was loaded, on Top.
      OrientAnswer answer([&](CCMDOrientGeometry* cmd, OrientDialog*) {
        CHECK(cmd->GetOrientation() == kOrientTop);
        cmd->SetOrientation(row.face);
        cmd->ApplyOrientation();
      });
      CHECK(CTolvane::Get()->RunCommand("open_stl_file", args({{"data", str(boxStl(100, 50, 20))},
                                                                {"units", str("mm")}})));
      runQueue();
      CHECK(answer.answered > 0);
    }
    CHECK(document()->HasUnsavedChanges() == row.changed);
    DialogScript dialogs;
    if (row.changed) dialogs.No();
    fileClose(frame);
    if (row.changed) CHECK(dialogs.Seen().at(0).message == kQuestion);
    wxTheApp->ProcessIdle();
    CHECK_FALSE(frameRef);
  }
}
