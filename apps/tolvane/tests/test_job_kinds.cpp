// The job type command with its dialog, and the quick flip command with its
// stock and preparation dialogs, run by name with every dialog answered by a
// script; the two quick flip dialogs also on their own, in both units.
#include <doctest/doctest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "../../../libs/tolvane/tests/ProgramClearance.h"
#include "../../../libs/tolvane/tests/ReliefTestUtil.h"
#include "../../../libs/tolvane/tests/Rs274Check.h"
#include "../../../libs/tolvane/tests/TestScratch.h"
#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrameFixture.h"
#include "MainWindowShot.h"
#include "Preferences.h"
#include "ScreenShot.h"
#include "StlFixture.h"
#include "TestFolders.h"
#include "WindowShot.h"
#include "camlib/OpFace.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Move.h"
#include "camlib/Output.h"
#include "camlib/StockOp2D.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/ToolLibrary.h"
#include "camlib/cam_setup.h"
#include "camlib/tvOpRough.h"
#include "commands/CCMDInspectToolpath.h"
#include "dialogs/CPostList.h"
#include "dialogs/FieldHelpers.h"
#include "dialogs/InspectDialog.h"
#include "dialogs/SelectJobDialog.h"
#include "dialogs/dlgFlipOp2.h"
#include "dialogs/dlgFlipStock.h"
#include "panel/LeftPane.h"
#include "test_dialogs_support.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"
#include "tv/progress.h"
#include "tv/str.h"
#include "view/GLEngine.h"
#include "view/RenderController.h"

using namespace stlfixture;
namespace fs = std::filesystem;

namespace {

// Pictures and the job type layout from the shipped resources, millimetres shown.
struct JobKinds {
  std::string appDir = getAppDir();
  bool displayMM = getDisplayMM();
  JobKinds() {
    dialogs_test::loadImageHandlers();
    setAppDir(TV_RESOURCES_DIR "/");
    wxXmlResource::Get()->InitAllHandlers();
    static const bool loaded =
        wxXmlResource::Get()->Load(wxString::FromUTF8(std::string(TV_RESOURCES_DIR) + "/img/select_job.xrc"));
    REQUIRE(loaded);
    setDisplayMM(true);
    runQueue();
    json_value a = json_value::MakeObject();
    a["data"].SetString(boxStl(80, 60, 20));
    a["units"].SetString("mm");
    a["no_orient"].SetBool(true);
    REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
    runQueue();
    Job()->Reset();  // a model loaded into a quick flip job keeps that kind
    // A fresh user's empty tool list, which the programs' numbers follow.
    CToolLibrary* tools = document()->GetToolLibrary();
    while (tools->GetCount() > 0) tools->RemoveAt(0);
  }
  ~JobKinds() {
    runQueue();
    CTolvane::SetToolPickerFunction({});
    setDisplayMM(displayMM);
    setAppDir(appDir);
  }
  std::shared_ptr<CJob> Job() const { return document()->GetJob(); }
};

void checkPoint(const Point& p, double x, double y, double z) {
  CHECK(p.x == doctest::Approx(x));
  CHECK(p.y == doctest::Approx(y));
  CHECK(p.z == doctest::Approx(z));
}

void checkBox(const Box3& b, const Point& lo, const Point& hi) {
  checkPoint(b.min, lo.x, lo.y, lo.z);
  checkPoint(b.max, hi.x, hi.y, hi.z);
}

Box3 stockOf(const std::shared_ptr<CJob>& job, size_t setup) {
  return job->GetSetup(setup)->GetStock()->GetBounds();
}

// A flip job holding a roughing in each setup.
void makeFlipWithToolpaths(const std::shared_ptr<CJob>& job) {
  job->MakeFlipJob();
  job->AddOperation(std::make_shared<tvOpRough>());
  REQUIRE(job->GetSetup(1)->GetOperationCount() == 1);
}

void clickLayoutButton(wxDialog* d, const char* name) { dialogs_test::click(d, wxXmlResource::GetXRCID(name)); }

bool menuItemEnabled(wxFrame* frame, const wxString& label) {
  wxMenuBar* bar = frame->GetMenuBar();
  REQUIRE(bar != nullptr);
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    for (wxMenuItem* item : bar->GetMenu(i)->GetMenuItems())
      if (item->GetItemLabelText() == label) return item->IsEnabled();
  FAIL("no menu item " << label.utf8_string());
  return false;
}

wxString text(wxTextCtrl* ctrl) { return ctrl->GetValue(); }

}  // namespace

TEST_CASE("Job type: three-axis, flip, quick flip and the close box on a 3-D model") {
  JobKinds kinds;
  MainFrameFixture main;
  auto job = kinds.Job();
  CTolvane* platform = CTolvane::Get();

  SUBCASE("three-axis rebuilds one top setup around the model") {
    makeFlipWithToolpaths(job);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      REQUIRE_MESSAGE(dynamic_cast<SelectJobDialog*>(d) != nullptr, tvtest::describe(d));
      CHECK(saveWindowPng(d, "select_job"));
      clickLayoutButton(d, "ID_3AXIS");
    });
    dialogs.Yes();  // the toolpaths go
    CHECK(platform->RunCommand("SetJobType"));
    CHECK(job->IsThreeAxis());
    REQUIRE(job->GetSetupCount() == 1);
    CHECK(job->GetSetupName(0) == L"Top Setup");
    CHECK(job->GetSetup(0)->GetOperationCount() == 0);
    checkBox(job->GetStock()->GetBounds(), Point(0, 0, 0), Point(80, 60, 20));
    CHECK(job->GetMaxDepth() == doctest::Approx(20));
    checkPoint(job->GetProgramZero(), 0, 0, 20);
    int x = -1, y = -1, z = -1;
    job->GetProgramZeroModes(x, y, z);
    CHECK((x == 0 && y == 0 && z == 1));
    CHECK(menuItemEnabled(main.frame, "Set Program Zero"));
  }
  SUBCASE("flip places both zeros and greys the commands a flip job cannot take") {
    job->AddOperation(std::make_shared<tvOpRough>());
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) { clickLayoutButton(d, "ID_FLIP"); });
    dialogs.Yes();  // the toolpaths go
    CHECK(platform->RunCommand("SetJobType"));
    CHECK(job->IsFlip());
    REQUIRE(job->GetSetupCount() == 2);
    CHECK(job->GetSetup(0)->GetOperationCount() == 0);
    CHECK(job->GetSetup(1)->GetOperationCount() == 0);
    checkPoint(job->GetSetup(0)->GetFrame().GetOrigin(), 0, 0, 20);
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), 0, 60, 0);
    checkBox(stockOf(job, 1), Point(0, 0, 0), Point(80, 60, 20));
    CHECK(job->GetSetup(1)->GetMaxDepth() == doctest::Approx(20));
    CHECK_FALSE(menuItemEnabled(main.frame, "Set Program Zero"));
    CHECK(menuItemEnabled(main.frame, "Roughing"));
  }
  SUBCASE("quick flip leaves the job alone until its queued command runs") {
    makeFlipWithToolpaths(job);
    {
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, [](wxDialog* d) { clickLayoutButton(d, "ID_QUICK_FLIP"); });
      CHECK(platform->RunCommand("SetJobType"));
    }
    CHECK(job->IsFlip());
    CHECK(job->GetSetup(0)->GetOperationCount() == 1);
    CHECK(platform->GetQueuedCommandCount() == 1);
    DialogScript dialogs;
    dialogs.No();  // the quick flip's own question
    runQueue();
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "All existing toolpaths and setup will be deleted.  Continue?");
    CHECK(job->IsFlip());
    CHECK(job->GetSetup(1)->GetOperationCount() == 1);
  }
  SUBCASE("the close box and Escape change nothing") {
    // The dialog runs its own modal loop, so the close box and the key reach
    // it as they do when a person uses them.
    struct Way {
      const char* what;
      DialogScript::Fill act;
    } ways[] = {
        {"close box", [](wxDialog* d) { d->Close(); }},
        {"Escape", [](wxDialog* d) { dialogs_test::pressEscape(d); }},
    };
    for (const Way& way : ways) {
      CAPTURE(way.what);
      makeFlipWithToolpaths(job);
      const Box3 before = job->GetStock()->GetBounds();
      DialogScript dialogs;
      dialogs.RunModalThen(way.act, std::string("the job type dialog closed by ") + way.what);
      CHECK(platform->RunCommand("SetJobType"));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Select Job Type");
      CHECK(job->IsFlip());
      CHECK(job->GetSetup(1)->GetOperationCount() == 1);
      checkBox(job->GetStock()->GetBounds(), before.min, before.max);
      CHECK(platform->GetQueuedCommandCount() == 0);
    }
  }
  CHECK_FALSE(findCommand("SetJobType")->IsRunning());
}

TEST_CASE("Job type: three-axis or flip on a job with toolpaths asks first; No keeps everything") {
  JobKinds kinds;
  MainFrameFixture main;
  auto job = kinds.Job();
  CTolvane* platform = CTolvane::Get();
  enum Start { kThreeAxis, kFlip, kQuickFlip };
  struct Case {
    const char* what;
    Start start;
    int operations;
    const char* button;
    int answer;  // wxID_NONE: no question
  } cases[] = {
      {"quick flip job with four toolpaths, three-axis, No", kQuickFlip, 4, "ID_3AXIS", wxID_NO},
      {"quick flip job with four toolpaths, flip, No", kQuickFlip, 4, "ID_FLIP", wxID_NO},
      {"quick flip job with four toolpaths, three-axis, Yes", kQuickFlip, 4, "ID_3AXIS", wxID_YES},
      {"flip job with a toolpath, three-axis, No", kFlip, 1, "ID_3AXIS", wxID_NO},
      {"three-axis job with two toolpaths, flip, No", kThreeAxis, 2, "ID_FLIP", wxID_NO},
      {"three-axis job with two toolpaths, three-axis, Yes", kThreeAxis, 2, "ID_3AXIS", wxID_YES},
      {"quick flip job without toolpaths, three-axis", kQuickFlip, 0, "ID_3AXIS", wxID_NONE},
      {"three-axis job without toolpaths, flip", kThreeAxis, 0, "ID_FLIP", wxID_NONE},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    if (c.start == kQuickFlip)
      job->MakeQuickFlipJob();
    else if (c.start == kFlip)
      job->MakeFlipJob();
    else
      job->Reset();
    job->GetSetup(0)->SetStock(makeRectStock(Point(-5, -5, -5), Point(100, 100, 50)));
    // A facing, an edge preparation and roughings, as a quick flip job holds them.
    std::vector<std::shared_ptr<CMachineOp>> ops;
    for (int i = 0; i < c.operations; ++i) {
      std::shared_ptr<CMachineOp> op;
      if (i == 0 && c.start == kQuickFlip) op = tvOpFace::Create();
      else if (i == 1 && c.start == kQuickFlip) op = tvOpStockEdgePrep::Create();
      else op = std::make_shared<tvOpRough>();
      job->GetSetup(0)->AddOperation(op);
      ops.push_back(op);
    }
    const int type = c.start == kQuickFlip ? 2 : c.start == kFlip ? 1 : 0;
    const size_t setups = job->GetSetupCount();
    const Box3 before = stockOf(job, 0);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) { clickLayoutButton(d, c.button); });
    if (c.answer == wxID_NO && c.start == kQuickFlip && std::string(c.button) == "ID_3AXIS") {
      // The question as the toolkit draws it, answered No through the toolkit.
      dialogs.RunModalThen(
          [](wxDialog* d) {
            auto* widget = static_cast<GtkWidget*>(d->GetHandle());
            CHECK(saveToolkitWindowPng(widget, "select_job_question"));
            if (widget != nullptr) gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_NO);
          },
          "the question before the toolpaths go");
    } else if (c.answer != wxID_NONE) {
      dialogs.Expect(c.answer, {}, "the question before the toolpaths go");
    }
    CHECK(platform->RunCommand("SetJobType"));
    REQUIRE(dialogs.Seen().size() == (c.answer != wxID_NONE ? 2u : 1u));
    if (c.answer != wxID_NONE) {
      CHECK(dialogs.Seen()[1].message == "The current setups and toolpaths are replaced.  Continue?");
      CHECK(dialogs.Seen()[1].title == "Select Job Type");
    }
    if (c.answer == wxID_NO) {
      // Everything as it was: the kind, the setups, the toolpaths and the stock.
      CHECK(job->GetJobType() == type);
      CHECK(job->GetSetupCount() == setups);
      CHECK(job->GetSetup(0)->GetOperations() == ops);
      checkBox(stockOf(job, 0), before.min, before.max);
    } else {
      CHECK(job->GetJobType() == (std::string(c.button) == "ID_FLIP" ? 1 : 0));
      CHECK(job->GetSetup(0)->GetOperationCount() == 0);
    }
    CHECK(platform->GetQueuedCommandCount() == 0);
  }
  CHECK_FALSE(findCommand("SetJobType")->IsRunning());
}

TEST_CASE("Job type: a relief or a 2-D model becomes a three-axis job; its toolpaths go only after a Yes") {
  JobKinds kinds;
  CTolvane* platform = CTolvane::Get();
  SUBCASE("2-D model") {
    auto model = std::dynamic_pointer_cast<CPolygonModel2>(document()->GetGeometry());
    REQUIRE(model);
    model->Set2D(true);
  }
  SUBCASE("relief") {
    setDocumentGeometry(document()->shared_from_this(),
                        relief_test::makeRelief(8, 6, 10.0, 10.0, Point(0, 0, 0), [](int x, int y) { return 2.0 + (x + y) % 3; }));
  }
  auto job = kinds.Job();
  const Box3 model = document()->GetGeometry()->GetBoundingBox(true);
  // The job before the link: its kind, how many toolpaths each setup holds,
  // and the answer to the question (none asked without toolpaths).
  struct Case {
    const char* what;
    bool flip;
    int operations;
    int answer;  // wxID_YES, wxID_NO, or wxID_NONE for no question
  } cases[] = {
      {"three-axis job without toolpaths", false, 0, wxID_NONE},
      {"flip job without toolpaths", true, 0, wxID_NONE},
      {"three-axis job with nine toolpaths, Yes", false, 9, wxID_YES},
      {"three-axis job with nine toolpaths, No", false, 9, wxID_NO},
      {"flip job with toolpaths, Yes", true, 1, wxID_YES},
      {"flip job with toolpaths, No", true, 1, wxID_NO},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    if (c.flip)
      job->MakeFlipJob();
    else
      job->Reset();
    // A stock that is not the model's, so that a rebuild shows.
    job->SetStock(makeRectStock(Point(-5, -5, -5), Point(100, 100, 50)));
    std::vector<std::shared_ptr<CMachineOp>> before;
    for (int i = 0; i < c.operations; ++i) {
      auto op = std::make_shared<tvOpRough>();
      before.push_back(op);
      job->AddOperation(op);
    }
    const size_t setups = job->GetSetupCount();
    const size_t secondSide = c.flip ? job->GetSetup(1)->GetOperationCount() : 0;
    DialogScript dialogs;
    if (c.answer != wxID_NONE) dialogs.Expect(c.answer, {}, "the question before the toolpaths go");
    CHECK(platform->RunCommand("SetJobType"));
    CHECK(dialogs.Seen().size() == (c.answer != wxID_NONE ? 1u : 0u));
    if (c.answer != wxID_NONE && !dialogs.Seen().empty()) {
      CHECK(dialogs.Seen()[0].message == "The current setups and toolpaths are replaced.  Continue?");
      CHECK(dialogs.Seen()[0].title.Contains("Select Job Type"));
    }
    if (c.answer == wxID_NO) {
      // Everything as it was: the kind, the setups, every toolpath, the stock.
      CHECK(job->IsFlip() == c.flip);
      REQUIRE(job->GetSetupCount() == setups);
      const auto kept = job->GetSetup(0)->GetOperations();
      REQUIRE(kept.size() == before.size());
      for (size_t i = 0; i < kept.size(); ++i) CHECK(kept[i] == before[i]);
      if (c.flip) CHECK(job->GetSetup(1)->GetOperationCount() == secondSide);
      checkBox(job->GetStock()->GetBounds(), Point(-5, -5, -5), Point(100, 100, 50));
    } else {
      CHECK(job->IsThreeAxis());
      CHECK(job->GetSetupCount() == 1);
      CHECK(job->GetSetup(0)->GetOperationCount() == 0);
      checkBox(job->GetStock()->GetBounds(), model.min, model.max);
    }
    CHECK_FALSE(findCommand("SetJobType")->IsRunning());
  }
}

namespace {

// The library's tools for the two operations and a picker that hands out the
// one asked for.
struct QuickFlipTools {
  int faceTool = -1, edgeTool = -1, next = -1;
  explicit QuickFlipTools(int faceNumber = 21, int edgeNumber = 22) {
    CToolLibrary* library = document()->GetToolLibrary();
    library->AddTool(makeEndMillMM(faceNumber, 12, 20, 12, 60, 3));
    faceTool = static_cast<int>(library->GetCount()) - 1;
    library->AddTool(makeEndMillMM(edgeNumber, 6, 20, 6, 50, 2));
    edgeTool = static_cast<int>(library->GetCount()) - 1;
    CTolvane::SetToolPickerFunction([this](wxWindow*, int) { return next; });
  }
  std::shared_ptr<CTool> Tool(int index) const { return document()->GetToolLibrary()->GetTool(index); }
};

dlgFlipStock* asStock(wxDialog* d) {
  auto* s = dynamic_cast<dlgFlipStock*>(d);
  REQUIRE_MESSAGE(s != nullptr, tvtest::describe(d));
  return s;
}

dlgFlipOp2* asPrep(wxDialog* d) {
  auto* p = dynamic_cast<dlgFlipOp2*>(d);
  REQUIRE_MESSAGE(p != nullptr, tvtest::describe(d));
  return p;
}

void typeStock(wxDialog* d, const char* x, const char* y, const char* z) {
  dlgFlipStock* s = asStock(d);
  s->stockCtrl[0]->ChangeValue(x);
  s->stockCtrl[1]->ChangeValue(y);
  s->stockCtrl[2]->ChangeValue(z);
}

void pressOk(wxDialog* d) { dialogs_test::click(d, wxID_OK); }

// The preparation of the worked example: 2 mm offset, facing and edge
// distance, 8 mm edge depth, both operations on.
void checkWorkedExampleShown(dlgFlipOp2* p) {
  CHECK(text(p->bottomOffsetCtrl) == "2.000");
  CHECK(text(p->facingDepthCtrl) == "2.000");
  CHECK(text(p->edgeDistanceCtrl) == "2.000");
  CHECK(text(p->edgeDepthCtrl) == "8.000");
  CHECK(p->faceEnableBox->GetValue());
  CHECK(p->edgeEnableBox->GetValue());
}

// Picks both tools and accepts the preparation dialog.
DialogScript::Fill pickToolsAndAccept(QuickFlipTools& tools, std::function<void(dlgFlipOp2*)> more = {}) {
  return [&tools, more](wxDialog* d) {
    dlgFlipOp2* p = asPrep(d);
    tools.next = tools.faceTool;
    dialogs_test::click(d, 10004);
    tools.next = tools.edgeTool;
    dialogs_test::click(d, 10006);
    if (more) more(p);
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  };
}

}  // namespace

TEST_CASE("Quick flip: the worked example, then run again with the values in force") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  job->AddOperation(std::make_shared<tvOpRough>());
  CTolvane* platform = CTolvane::Get();
  {
    DialogScript dialogs;
    dialogs.Yes();
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      dlgFlipStock* s = asStock(d);
      CHECK(text(s->geometryCtrl[0]) == "80.000");
      CHECK(text(s->geometryCtrl[1]) == "60.000");
      CHECK(text(s->geometryCtrl[2]) == "20.000");
      CHECK_FALSE(s->geometryCtrl[0]->IsEditable());
      typeStock(d, "100", "80", "30");
      CHECK(saveWindowPng(d, "quick_flip_stock"));
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    dialogs.Expect(wxID_OK, [&tools](wxDialog* d) {
      dlgFlipOp2* p = asPrep(d);
      checkWorkedExampleShown(p);
      CHECK(p->faceToolLabel->GetLabel() == "No Tool Selected");
      CHECK(p->edgeToolLabel->GetLabel() == "No Tool Selected");
      pickToolsAndAccept(tools, [](dlgFlipOp2* p) {
        CHECK(p->faceToolLabel->GetLabel() != "No Tool Selected");
        CHECK(saveWindowPng(p, "quick_flip_setup"));
      })(d);
    });
    CHECK(platform->RunCommand("QuickFlip"));
    CHECK(dialogs.Seen()[0].message == "All existing toolpaths and setup will be deleted.  Continue?");
    CHECK(dialogs.Seen()[1].title == "Stock Dimensions");
    CHECK(dialogs.Seen()[2].title == "Quick Flip Setup");
  }
  CHECK(job->IsQuickFlip());
  REQUIRE(job->GetSetupCount() == 2);
  checkBox(stockOf(job, 0), Point(-10, -10, -2), Point(90, 70, 28));
  checkBox(stockOf(job, 1), Point(-10, -10, -2), Point(90, 70, 26));
  checkPoint(job->GetSetup(0)->GetFrame().GetOrigin(), 40, 30, 28);
  const SetupTransform bottom = job->GetSetup(1)->GetFrame();
  checkPoint(bottom.GetOrigin(), -8, 68, 26);
  const RigidTransform t = bottom.GetTransform();
  checkPoint(t.Apply(Point(1, 2, 3)) - t.Apply(Point(0, 0, 0)), 1, -2, -3);  // Y reversed, Z down
  CHECK(job->GetSetup(0)->GetMaxDepth() == doctest::Approx(28));
  CHECK(job->GetSetup(1)->GetMaxDepth() == doctest::Approx(28));
  CHECK(job->GetMachineMargin() == doctest::Approx(5));
  CHECK_FALSE(job->GetMachineEntireStock());
  REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
  CHECK(job->GetSetup(1)->GetOperationCount() == 0);
  auto face = std::dynamic_pointer_cast<tvOpFace>(job->GetSetup(0)->GetOperation(0));
  auto edge = std::dynamic_pointer_cast<tvOpStockEdgePrep>(job->GetSetup(0)->GetOperation(1));
  REQUIRE((face != nullptr));
  REQUIRE((edge != nullptr));
  CHECK(face->GetMaxDepth() == doctest::Approx(2));
  CHECK(face->GetTool()->GetDiameterMM() == doctest::Approx(12));
  CHECK(edge->GetMaxDepth() == doctest::Approx(8));
  CHECK(edge->GetParameters().xMargin == doctest::Approx(2));
  CHECK(edge->GetParameters().yMargin == doctest::Approx(2));
  CHECK(edge->GetTool()->GetDiameterMM() == doctest::Approx(6));
  CHECK(face->IsEnabled());
  CHECK(edge->IsEnabled());

  // Again: no question, the same operations, the values in force offered.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      dlgFlipStock* s = asStock(d);
      CHECK(text(s->stockCtrl[0]) == "100.000");
      CHECK(text(s->stockCtrl[1]) == "80.000");
      CHECK(text(s->stockCtrl[2]) == "30.000");
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      dlgFlipOp2* p = asPrep(d);
      checkWorkedExampleShown(p);
      CHECK(p->facingTool->GetDiameterMM() == doctest::Approx(12));
      CHECK(p->edgeTool->GetDiameterMM() == doctest::Approx(6));
      p->bottomOffsetCtrl->ChangeValue("3");
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    CHECK(platform->RunCommand("QuickFlip"));
  }
  REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
  CHECK((job->GetSetup(0)->GetOperation(0) == face));
  CHECK((job->GetSetup(0)->GetOperation(1) == edge));
  checkBox(stockOf(job, 0), Point(-10, -10, -3), Point(90, 70, 27));
  CHECK(job->GetSetup(0)->GetMaxDepth() == doctest::Approx(27));

  // The stock command hands over to the quick flip, which a Cancel ends.
  {
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK(platform->RunCommand("definestock2"));
    runQueue();
    CHECK(dialogs.Seen().at(0).title == "Stock Dimensions");
  }
  checkBox(stockOf(job, 0), Point(-10, -10, -3), Point(90, 70, 27));
  CHECK_FALSE(findCommand("QuickFlip")->IsRunning());

  // Saved and reopened it is a quick flip job again, both sides in place.
  TempFile file("quick.tvf", "");
  const std::string path = file.path.string();
  std::wstring message;
  REQUIRE(saveJobFile(document(), path, &message));
  job->Reset();
  REQUIRE(loadJobFile(document(), path, &message));
  CHECK(job->IsQuickFlip());
  REQUIRE(job->GetSetupCount() == 2);
  checkBox(stockOf(job, 1), Point(-10, -10, -3), Point(90, 70, 25));
  checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), -8, 68, 25);
  CHECK(job->GetSetup(0)->GetOperationCount() == 2);
  CHECK(job->GetSetup(1)->GetOperationCount() == 0);
}

namespace {

// The view's camera: where it looks and how far it is zoomed.
std::string cameraOf(CMainFrame* frame) {
  const CGLEngine& engine = *frame->GetGLEngine();
  const Point p = engine.GetPanTarget();
  return fmt::format("target {:.3f} {:.3f} {:.3f}, zoom {:.4f}", p.x, p.y, p.z, engine.GetZoom());
}

// Lets the window take its queued requests and draw.
void settleWindow() {
  for (int i = 0; i < 10; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxMilliSleep(5);
  }
}

}  // namespace

TEST_CASE("Quick flip: the question comes only when toolpaths would be lost; the view shows the block after") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  const wxString question = "All existing toolpaths and setup will be deleted.  Continue?";
  const auto layBlock = [&](DialogScript& dialogs) {
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      typeStock(d, "100", "80", "30");
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, pickToolsAndAccept(tools));
  };
  SUBCASE("toolpaths in the job: asked; No leaves the job, Yes drops them") {
    job->AddOperation(std::make_shared<tvOpRough>());
    {
      DialogScript dialogs;
      dialogs.No();
      CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].message == question);
      CHECK(dialogs.Seen()[0].title == "Warning");
      CHECK_FALSE(job->IsQuickFlip());
      CHECK(job->GetSetup(0)->GetOperationCount() == 1);
    }
    DialogScript dialogs;
    dialogs.Yes();
    layBlock(dialogs);
    CHECK(CTolvane::Get()->RunCommand("QuickFlip"));
    CHECK(dialogs.Seen()[0].message == question);
    CHECK(job->IsQuickFlip());
    CHECK(job->GetSetup(0)->GetOperationCount() == 2);  // facing and edges only
  }
  SUBCASE("a model without toolpaths, either dialog cancelled: the job as it was") {
    const SetupTransform frame = job->GetSetup(0)->GetFrame();
    const Box3 stock = stockOf(job, 0);
    for (const bool atStock : {true, false}) {
      CAPTURE(atStock);
      DialogScript dialogs;
      if (!atStock)
        dialogs.Expect(wxID_OK, [](wxDialog* d) {
          typeStock(d, "100", "80", "30");
          pressOk(d);
        });
      dialogs.Cancel();
      CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
      REQUIRE(dialogs.Seen().size() == (atStock ? 1u : 2u));
      CHECK(dialogs.Seen()[0].title == "Stock Dimensions");
      CHECK_FALSE(job->IsQuickFlip());
      CHECK(job->GetSetupCount() == 1);
      checkPoint(job->GetSetup(0)->GetFrame().GetOrigin(), frame.GetOrigin().x, frame.GetOrigin().y,
                 frame.GetOrigin().z);
      checkBox(stockOf(job, 0), stock.min, stock.max);
    }
  }
  SUBCASE("a model without toolpaths: straight to the block, and the view fitted to it") {
    MainFrameFixture main;
    main.frame->SetSize(1024, 768);
    main.frame->Show();
    // The drawing of the document, as the program installs it when it comes up.
    main.frame->GetGLEngine()->SetRenderController(createStandardRenderController());
    settleWindow();
    main.frame->DoFitToWindow();
    settleWindow();
    const std::string before = cameraOf(main.frame);
    {
      DialogScript dialogs;
      layBlock(dialogs);
      CHECK(CTolvane::Get()->RunCommand("QuickFlip"));
      REQUIRE(dialogs.Seen().size() == 2);
      CHECK(dialogs.Seen()[0].title == "Stock Dimensions");
      CHECK(dialogs.Seen()[1].title == "Quick Flip Setup");
    }
    CHECK(job->IsQuickFlip());
    settleWindow();
    const std::string after = cameraOf(main.frame);
    // The 100 x 80 x 30 block holds more than the 80 x 60 x 20 model did:
    // the camera moved, and to where a fit puts it.
    CHECK(after != before);
    main.frame->DoFitToWindow();
    settleWindow();
    CHECK(after == cameraOf(main.frame));
    CHECK(saveMainWindowShot(main.frame, TV_BUILD_DIR "/quick_flip_fitted.png"));
  }
}

namespace {

// Every X and Y word of a program text, in order.
std::vector<std::pair<char, double>> axisWords(const std::string& text) {
  std::vector<std::pair<char, double>> words;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'X' && text[i] != 'Y') continue;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + text.size(), value);
    if (error == std::errc()) words.emplace_back(text[i], value);
    i = static_cast<size_t>(end - text.data()) - 1;
  }
  return words;
}

// The worked example's layout on a job new to quick flip: a 100 x 80 x 30
// block, the default preparation, both tools picked.
void setUpWorkedExample(QuickFlipTools& tools) {
  DialogScript dialogs;  // a job without toolpaths is turned over unasked
  dialogs.Expect(wxID_OK, [](wxDialog* d) {
    typeStock(d, "100", "80", "30");
    pressOk(d);
  });
  dialogs.Expect(wxID_OK, pickToolsAndAccept(tools));
  REQUIRE(CTolvane::Get()->RunCommand("QuickFlip"));
}

}  // namespace

TEST_CASE("Quick flip: the side panel's Program Zero names the zero each side's program uses") {
  JobKinds kinds;
  MainFrameFixture main;
  auto* pane = dynamic_cast<LeftPane*>(main.frame->GetLeftPane());
  REQUIRE(pane != nullptr);
  auto job = kinds.Job();
  auto zeroText = [&] {
    main.frame->UpdateSetupPanel();
    return pane->GetLink(10008)->GetLabel();
  };
  // Three-axis and flip jobs: the job's zero modes, which both flip sides keep.
  CHECK(zeroText() == " (SW Corner, Top Z)");
  job->MakeFlipJob();
  REQUIRE(job->SetProgramZero(2, 2, 1));
  CHECK(zeroText() == " (Center XY, Top Z)");
  CHECK(pane->GetLink(10008)->GetToolTipText().empty());
  for (size_t side = 0; side < 2; ++side) {  // each side's frame sits there too
    const auto setup = job->GetSetup(side);
    const Box3 b = setup->GetStock()->GetBoundsInFrame(setup->GetFrame().GetTransform());
    CHECK(b.min.x == doctest::Approx(-b.max.x));
    CHECK(b.min.y == doctest::Approx(-b.max.y));
    CHECK(b.max.z == doctest::Approx(0));
  }
  job->Reset();
  REQUIRE(job->SetProgramZero(0, 0, 1));

  // The worked example: the top program is zeroed at the middle of the block's
  // top, the bottom one at the turned block's front-left corner on the table
  // (its faced top, now underneath). The job's own modes still read SW / top.
  QuickFlipTools tools;
  setUpWorkedExample(tools);
  int x = -1, y = -1, z = -1;
  job->GetProgramZeroModes(x, y, z);
  CHECK((x == 0 && y == 0 && z == 1));
  // One line per side, top first; the tip names the sides.
  CHECK(zeroText() == " (Center XY, Top Z)\n (SW Corner, Bottom Z)");
  CHECK(pane->GetLink(10008)->GetToolTipText() == "Top Setup: (Center XY, Top Z)\nBottom Setup: (SW Corner, Bottom Z)");
  main.frame->SetSize(1100, 800);
  main.frame->Show();
  // The drawing of the document, as the program installs it, so that the
  // shot shows the turned block beside the panel.
  main.frame->GetGLEngine()->SetRenderController(createStandardRenderController());
  settleWindow();
  main.frame->DoFitToWindow();
  settleWindow();
  CHECK(saveMainWindowShot(main.frame, TV_BUILD_DIR "/quick_flip_program_zero.png"));
}

TEST_CASE("Quick flip road: the first side calculates while the second has no operations, and posts for rs274") {
  JobKinds kinds;
  QuickFlipTools tools(1, 2);  // the numbers the interpreter's tool table holds
  auto job = kinds.Job();
  setUpWorkedExample(tools);
  REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
  REQUIRE(job->GetSetup(1)->GetOperationCount() == 0);

  CCMDInspectToolpath* inspect = CCMDInspectToolpath::Instance();
  {
    DialogScript dialogs;
    dialogs.No();  // the margin advice: the 12 mm facing tool is wider than the 5 mm margin
    CHECK(CTolvane::Get()->RunCommand("InspectToolpath"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Warning");
  }
  REQUIRE(inspect->GetDialog());
  for (const auto& op : job->GetSetup(0)->GetOperations()) {
    CAPTURE(op->GetTypeKey());
    CHECK_FALSE(op->IsDirty());
  }
  auto face = std::dynamic_pointer_cast<tvOpFace>(job->GetSetup(0)->GetOperation(0));
  auto edge = std::dynamic_pointer_cast<tvOpStockEdgePrep>(job->GetSetup(0)->GetOperation(1));
  REQUIRE((face != nullptr));
  REQUIRE((edge != nullptr));
  CHECK(face->GetMoveCount() > 0);
  CHECK(edge->GetMoveCount() > 0);

  // The top setup through every shipped post; the empty bottom setup gets no
  // file question and no program, only a word that it has no toolpaths. Zero
  // is the centre of the 100 x 80 block's top, and the 6 mm end mill takes
  // 2 mm off each side: its centre runs at X +-51, Y +-41.
  const std::string out = freshTestFolder("quickflip-road");
  CPostList posts;
  REQUIRE(posts.Load(wxString::FromUTF8(getPostsDir())));
  const auto entries = posts.GetEntries();
  REQUIRE(entries.size() == 3);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string base = out + "top" + std::to_string(i);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* files = dynamic_cast<wxFileDialog*>(d);
      REQUIRE(files);
      files->SetPath(wxString::FromUTF8(base));
      files->SetFilterIndex(static_cast<int>(i));
    });
    dialogs.Ok();
    inspect->Save();
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].message == "Top Setup");
    CHECK(dialogs.Seen()[1].title == "Save Toolpaths");
    CHECK(dialogs.Seen()[1].message == "Bottom Setup has no toolpaths; no program is written for it.");
    const std::string file = base + "." + toUtf8(entries[i].extension);
    CAPTURE(file);
    REQUIRE(fs::exists(file));
    const std::string text = readWholeFile(file);
    if (entries[i].extension != L"ngc") continue;
    if (rs274check::interpreterInstalled()) {
      std::string report;
      CHECK_MESSAGE(rs274check::interpreterAccepts(out, file, report), report);
    }
    if (text.find("G21") == std::string::npos) continue;  // the millimetre program's numbers
    const size_t edges = text.find("(Stock Edge Prep)");
    REQUIRE(edges != std::string::npos);
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& [axis, value] : axisWords(text.substr(edges))) {
      const int k = axis == 'X' ? 0 : 1;
      lo[k] = std::min(lo[k], value);
      hi[k] = std::max(hi[k], value);
    }
    CHECK(lo[0] == doctest::Approx(-51));
    CHECK(hi[0] == doctest::Approx(51));
    CHECK(lo[1] == doctest::Approx(-41));
    CHECK(hi[1] == doctest::Approx(41));
  }
  inspect->GetDialog()->Close();
  CHECK_FALSE(inspect->IsRunning());
}

TEST_CASE("Quick flip: Rotate Geometry sets the layout up again from the block and values the user gave") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  setUpWorkedExample(tools);
  const auto face = job->GetSetup(0)->GetOperation(0);
  const auto edge = job->GetSetup(0)->GetOperation(1);
  const auto rotate = [](int button, const char* angleZ = nullptr) {
    return [button, angleZ](wxDialog* d) {
      d->InitDialog();
      if (angleZ) {
        auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow(10172));
        REQUIRE(field != nullptr);
        field->ChangeValue(angleZ);
      }
      dialogs_test::click(d, button);
    };
  };
  // The stock dialog shows the model's size and offers the block.
  const auto stockShown = [](const char* model, const char* block) {
    return [model, block](wxDialog* d) {
      dlgFlipStock* s = asStock(d);
      CHECK(text(s->geometryCtrl[0]) + " " + text(s->geometryCtrl[1]) + " " + text(s->geometryCtrl[2]) == model);
      CHECK(text(s->stockCtrl[0]) + " " + text(s->stockCtrl[1]) + " " + text(s->stockCtrl[2]) == block);
    };
  };
  // The layout: the block (size b) about the model, its bottom 2 below the
  // model's; the second side's stock 2 down from the top, as wide as the block
  // (the edges leave strips below their cut), its zero at the corner the
  // edges cut, 2 in from each side.
  const auto checkLayout = [&](const Point& modelSize, const Point& b) {
    const Box3 model = document()->GetGeometry()->GetBoundingBox(true);
    checkPoint(model.GetSize(), modelSize.x, modelSize.y, modelSize.z);
    const Point c = model.GetCenter();
    const double z0 = model.min.z - 2;
    checkBox(stockOf(job, 0), Point(c.x - b.x / 2, c.y - b.y / 2, z0), Point(c.x + b.x / 2, c.y + b.y / 2, z0 + b.z));
    checkBox(stockOf(job, 1), Point(c.x - b.x / 2, c.y - b.y / 2, z0), Point(c.x + b.x / 2, c.y + b.y / 2, z0 + b.z - 2));
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), c.x - b.x / 2 + 2, c.y + b.y / 2 - 2, z0 + b.z - 2);
    CHECK(job->GetSetup(0)->GetMaxDepth() == doctest::Approx(b.z - 2));
    REQUIRE(job->GetSetup(0)->GetOperationCount() == 2);
    CHECK((job->GetSetup(0)->GetOperation(0) == face));
    CHECK((job->GetSetup(0)->GetOperation(1) == edge));
    CHECK(std::dynamic_pointer_cast<tvOpFace>(face)->GetMaxDepth() == doctest::Approx(2));
    CHECK(std::dynamic_pointer_cast<tvOpStockEdgePrep>(edge)->GetParameters().xMargin == doctest::Approx(2));
  };

  // All angles 0: nothing turned, the layout stands, nothing asked.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, rotate(wxID_OK));
    CHECK(CTolvane::Get()->RunCommand("RotateGeometry"));
    runQueue();
    CHECK(dialogs.Seen().size() == 1);
  }
  checkBox(stockOf(job, 0), Point(-10, -10, -2), Point(90, 70, 28));

  // A quarter turn about Z: the 60 x 80 x 20 model still fits the 100 x 80 x 30
  // block, but with nothing beside it across Y the reference edges would cut
  // it. Both dialogs offer what the user gave; a block 4 mm wider across Y
  // keeps the rest.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, rotate(wxID_OK, "90"));
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      stockShown("60.000 80.000 20.000", "100.000 80.000 30.000")(d);
      typeStock(d, "100", "84", "30");
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      checkWorkedExampleShown(asPrep(d));
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    CHECK(CTolvane::Get()->RunCommand("RotateGeometry"));
    runQueue();
    CHECK(dialogs.Seen().size() == 3);
  }
  checkLayout(Point(60, 80, 20), Point(100, 84, 30));

  // The front picture stands the model on its front: 60 x 20 x 80, taller than
  // the block. The dialogs' checks say so, and each asks again as typed.
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, rotate(10174));
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      stockShown("60.000 20.000 80.000", "100.000 84.000 30.000")(d);
      pressOk(d);
    });
    dialogs.Ok();  // the block is too thin
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      stockShown("60.000 20.000 80.000", "100.000 84.000 30.000")(d);
      typeStock(d, "100", "40", "90");
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      dlgFlipOp2* p = asPrep(d);
      checkWorkedExampleShown(p);
      CHECK((p->facingTool != nullptr));
      CHECK((p->edgeTool != nullptr));
      p->bottomOffsetCtrl->ChangeValue("12");  // 12 + 80 leaves the model above the 90 mm block
      pressOk(d);
    });
    dialogs.Ok();  // the offset is too large
    dialogs.Expect(wxID_OK, [](wxDialog* d) {
      dlgFlipOp2* p = asPrep(d);
      CHECK(text(p->bottomOffsetCtrl) == "12.000");
      p->bottomOffsetCtrl->ChangeValue("2");
      pressOk(d);
    });
    CHECK(CTolvane::Get()->RunCommand("RotateGeometry"));
    runQueue();
    const auto& seen = dialogs.Seen();
    REQUIRE(seen.size() == 7);
    CHECK(seen[0].title == "Rotate Geometry");
    CHECK(seen[2].title == "Error");
    CHECK(seen[2].message == "Stock Thickness is too small for the geometry: the geometry needs at least 80.000 mm.");
    CHECK(seen[3].title == "Stock Dimensions");
    // 90 less the model's 80 less the facing's 2.
    CHECK(seen[5].message ==
          "Offset from Stock Bottom is too large for the stock: this stock allows at most 8.000 mm.");
    CHECK(seen[6].title == "Quick Flip Setup");
  }
  CHECK(job->IsQuickFlip());
  checkLayout(Point(60, 20, 80), Point(100, 40, 90));
}

namespace {

// Follows an operation's moves in its setup's frame and counts the places
// where a flat cutter of the given radius, its tip at the tool position,
// stands below the top of the box (given in the same frame) and over it in X
// and Y by more than a hair: a cut into the part the box holds.
class CutIntoBox : public COutput {
public:
  CutIntoBox(const Box3& box, double radius) : box(box), radius(radius) {}
  int cuts = 0;
  int feeds = 0;

  void Retract() override { at.z = 1e9; }
  void Plunge(double z) override { FeedTo(Point(at.x, at.y, z)); }
  void Rapid(const Point& p) override { at = p; }
  void XYRapid(const Point& p) override { at = Point(p.x, p.y, at.z); }
  void RapidZ(double z) override { at.z = z; }
  void LinearTo(const Point& p) override { FeedTo(p); }
  void ArcXY(const Point& c, const Point& s, const Point& e, bool ccw) override {
    const double r = s.Distance(c);
    double a0 = std::atan2(s.y - c.y, s.x - c.x), a1 = std::atan2(e.y - c.y, e.x - c.x);
    if (ccw && a1 <= a0) a1 += 2 * M_PI;
    if (!ccw && a1 >= a0) a1 -= 2 * M_PI;
    for (int i = 1; i <= 32; ++i) {
      const double a = a0 + (a1 - a0) * i / 32;
      FeedTo(Point(c.x + r * std::cos(a), c.y + r * std::sin(a), s.z + (e.z - s.z) * i / 32));
    }
  }
  void RotaryMove(double) override {}
  void SetSpindleSpeed(int) override {}
  bool IsRotaryAxisSigned() const override { return false; }
  void SetPlungeRate(double) override {}
  void SetRapidRate(double) override {}
  void SetFeedrate(double) override {}
  void SetRetractHeight(double z) override { retract = z; }
  double GetRetractHeight() const override { return retract; }
  bool WantsHeader() const override { return false; }

private:
  Box3 box;
  double radius;
  double retract = 0;
  Point at{0, 0, 1e9};

  void FeedTo(const Point& p) {
    ++feeds;
    const Point from = at;
    for (int i = 1; i <= 8; ++i) {
      const Point q = from + (p - from) * (i / 8.0);
      const double dx = std::max({box.min.x - q.x, q.x - box.max.x, 0.0});
      const double dy = std::max({box.min.y - q.y, q.y - box.max.y, 0.0});
      if (q.z < box.max.z - 1e-3 && std::hypot(dx, dy) < radius - 1e-3) {
        ++cuts;
        break;
      }
    }
    at = p;
  }
};

// The moves of the top setup's facing and edge operations that cut into the
// model; fails when either has no moves.
int prepCutsIntoModel(const std::shared_ptr<CJob>& job) {
  const auto setup = job->GetSetup(0);
  const RigidTransform frame = setup->GetFrame().GetTransform();
  const Box3 world = document()->GetGeometry()->GetBoundingBox(true);
  Box3 model;
  for (int i = 0; i < 8; ++i)
    model.Extend(frame.ApplyInverse(Point(i & 1 ? world.max.x : world.min.x, i & 2 ? world.max.y : world.min.y,
                                          i & 4 ? world.max.z : world.min.z)));
  int cuts = 0;
  for (const auto& op : setup->GetOperations()) {
    const CStockOp2D* prep = dynamic_cast<const CStockOp2D*>(op.get());
    if (!prep) continue;
    CAPTURE(op->GetTypeKey());
    CutIntoBox check(model, op->GetTool()->GetDiameterMM() / 2);
    for (const auto& move : prep->GetMoves()) move->Emit(check);
    CHECK(check.feeds > 0);
    cuts += check.cuts;
  }
  return cuts;
}

// Replaces the model by a box of that size, as Replace Geometry does, with or
// without the orientation step.
void replaceByBox(double x, double y, double z, bool orient = false) {
  json_value a = json_value::MakeObject();
  a["data"].SetString(boxStl(x, y, z));
  a["units"].SetString("mm");
  if (!orient) a["no_orient"].SetBool(true);
  a["replace"].SetBool(true);
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", a));
  runQueue();
}

}  // namespace

TEST_CASE("Quick flip: Replace Geometry lays the block round the new model, or makes a three-axis job it cannot "
          "hold, and never cuts into the new model") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  setUpWorkedExample(tools);
  REQUIRE(job->AddOperation(std::make_shared<tvOpRough>()));
  const auto face = job->GetSetup(0)->GetOperation(0);
  const auto edge = job->GetSetup(0)->GetOperation(1);
  const auto rough = job->GetSetup(0)->GetOperation(2);

  SUBCASE("a smaller model: the same block and preparation round it") {
    {
      DialogScript dialogs;  // nothing is asked
      replaceByBox(40, 30, 15);
    }
    CHECK(job->IsQuickFlip());
    REQUIRE(job->GetSetupCount() == 2);
    // The 100 x 80 x 30 block centred on the 40 x 30 model, its bottom 2 below
    // the model's; the second side's stock 2 down and as wide as the block (the
    // edges stop 8 deep), its zero 2 in from the sides.
    checkBox(stockOf(job, 0), Point(-30, -25, -2), Point(70, 55, 28));
    checkBox(stockOf(job, 1), Point(-30, -25, -2), Point(70, 55, 26));
    checkPoint(job->GetSetup(0)->GetFrame().GetOrigin(), 20, 15, 28);
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), -28, 53, 26);
    CHECK(job->GetSetup(0)->GetMaxDepth() == doctest::Approx(28));
    REQUIRE(job->GetSetup(0)->GetOperationCount() == 3);
    CHECK((job->GetSetup(0)->GetOperation(0) == face));
    CHECK((job->GetSetup(0)->GetOperation(1) == edge));
    CHECK(face->IsDirty());
    // The side panel names both zeros.
    CHECK(getProgramZeroDescription(job) == " (Center XY, Top Z)\n (SW Corner, Bottom Z)");
    job->GetSetup(0)->RemoveOperation(rough);
    job->GetSetup(1)->ClearOperations();
    std::wstring message;
    REQUIRE_MESSAGE(job->Calculate(document()->GetGeometry(), std::make_shared<QuietBar>(), message),
                    toUtf8(message));
    CHECK(prepCutsIntoModel(job) == 0);
  }
  SUBCASE("with the orientation step: each face the block holds keeps it round the model") {
    bool checked = false;
    OrientAnswer answer([&](CCMDOrientGeometry* cmd, OrientDialog*) {
      // The flat box starts on its top, in the block.
      CHECK(cmd->GetOrientation() == kOrientTop);
      CHECK(job->IsQuickFlip());
      checkBox(stockOf(job, 0), Point(-30, -25, -2), Point(70, 55, 28));
      // Stood on its front it is 30 mm high: more than the faced block holds,
      // and the stock shown is the model's box.
      cmd->SetOrientation(kOrientFront);
      cmd->ApplyOrientation();
      const Box3 standing = document()->GetGeometry()->GetBoundingBox(true);
      CHECK(standing.GetSize().z == doctest::Approx(30));
      checkBox(stockOf(job, 0), standing.min, standing.max);
      // Back on its top, the block is round it again.
      cmd->SetOrientation(kOrientTop);
      cmd->ApplyOrientation();
      checkBox(stockOf(job, 0), Point(-30, -25, -2), Point(70, 55, 28));
      checked = true;
    });
    DialogScript dialogs;  // nothing is asked
    replaceByBox(40, 30, 15, true);
    CHECK(checked);
    CHECK(job->IsQuickFlip());
    checkBox(stockOf(job, 0), Point(-30, -25, -2), Point(70, 55, 28));
    checkBox(stockOf(job, 1), Point(-30, -25, -2), Point(70, 55, 26));
    CHECK(getProgramZeroDescription(job) == " (Center XY, Top Z)\n (SW Corner, Bottom Z)");
  }
  SUBCASE("a model the block cannot hold: a three-axis job with a message, without facing and edges") {
    {
      // 27 mm high on a 2 mm offset: its top would stand above the faced top at 26.
      DialogScript dialogs;
      dialogs.Ok();
      replaceByBox(40, 30, 27);
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Quick Flip");
      CHECK(dialogs.Seen()[0].message ==
            "The new model does not fit in the Quick Flip stock: its facing and edge cuts would cut into the "
            "model. The job is now a three-axis job without those two operations, its stock fitted to the model. "
            "Use Quick Flip to lay out a stock for it again.");
    }
    CHECK(job->IsThreeAxis());
    REQUIRE(job->GetSetupCount() == 1);
    REQUIRE(job->GetSetup(0)->GetOperationCount() == 1);
    CHECK((job->GetSetup(0)->GetOperation(0) == rough));
    checkBox(job->GetStock()->GetBounds(), Point(0, 0, 0), Point(40, 30, 27));
    CHECK(getProgramZeroDescription(job) == " (SW Corner, Top Z)");
    CHECK(job->GetMaxDepth() == doctest::Approx(27));
  }
}

TEST_CASE("Quick flip: sizes that leave no second side are refused with their texts") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  const Box3 before = job->GetStock()->GetBounds();
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [](wxDialog* d) {
    typeStock(d, "0", "80", "30");
    pressOk(d);  // refused: the error box below
    CHECK(d->GetReturnCode() != wxID_OK);
    typeStock(d, "100", "80", "30");
    pressOk(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  });
  dialogs.Ok();  // "Stock Width must be greater than zero"
  // Each refused value is offered again as typed, and nothing changes meanwhile.
  auto typedThen = [&](const char* expectShown, std::function<void(dlgFlipOp2*)> type) {
    return [&, expectShown, type](wxDialog* d) {
      dlgFlipOp2* p = asPrep(d);
      if (expectShown) {
        CHECK(wxString(expectShown) == text(p->edgeDistanceCtrl) + " " + text(p->facingDepthCtrl) + " " +
                                           text(p->bottomOffsetCtrl));
        checkBox(job->GetStock()->GetBounds(), before.min, before.max);
      }
      pickToolsAndAccept(tools, type)(d);
    };
  };
  dialogs.Expect(wxID_OK, typedThen(nullptr, [](dlgFlipOp2* p) { p->edgeDistanceCtrl->ChangeValue("40"); }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, typedThen("40.000 2.000 2.000", [](dlgFlipOp2* p) {
    p->edgeDistanceCtrl->ChangeValue("2");
    p->facingDepthCtrl->ChangeValue("30");
  }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, typedThen("2.000 30.000 2.000", [](dlgFlipOp2* p) {
    p->facingDepthCtrl->ChangeValue("2");
    p->bottomOffsetCtrl->ChangeValue("30");
  }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, typedThen("2.000 2.000 30.000", [](dlgFlipOp2* p) { p->bottomOffsetCtrl->ChangeValue("2"); }));
  CHECK(CTolvane::Get()->RunCommand("QuickFlip"));
  const auto& seen = dialogs.Seen();
  REQUIRE(seen.size() == 9);
  CHECK(seen[1].message == "Stock Width must be greater than zero");
  CHECK(seen[3].title == "Error");
  // The 100 x 80 x 30 block leaves 10 mm beside the 80 x 60 x 20 model on
  // every side and 10 mm of its thickness, of which the facing (or the
  // offset) takes 2.
  CHECK(seen[3].message == "Distance to Remove is too large for the stock: this stock allows at most 10.000 mm.");
  CHECK(seen[5].message == "Facing Depth is too large for the stock: this stock allows at most 8.000 mm.");
  CHECK(seen[7].message == "Offset from Stock Bottom is too large for the stock: this stock allows at most 8.000 mm.");
  checkBox(stockOf(job, 1), Point(-10, -10, -2), Point(90, 70, 26));
}

TEST_CASE("Quick flip dialogs: units, ranges and refusals") {
  JobKinds kinds;
  SUBCASE("stock dialog") {
    struct Case {
      bool mm;
      int field;
      const char* typed;
      const char* message;  // empty: accepted
    } cases[] = {
        {true, 0, "2000", ""},
        {true, 0, "2000.001", "Stock Width must be between '0.000 mm' and '2000.000 mm'"},
        {false, 0, "60", ""},
        {false, 0, "60.001", "Stock Width must be between '0.0000 in' and '60.0000 in'"},
        {true, 1, "0", "Stock Height must be greater than zero"},
        {true, 2, "", "Stock Thickness must be greater than zero"},
        {true, 2, "abc", "Stock Thickness must be greater than zero"},
    };
    for (const Case& c : cases) {
      CAPTURE(c.typed);
      dlgFlipStock d(nullptr, 10000, "Stock Dimensions");
      d.displayMM = c.mm;
      d.geometrySize = Point(80, 60, 20);
      d.stockSize = Point(100, 80, 30);
      d.FillControls();
      d.stockCtrl[c.field]->ChangeValue(c.typed);
      DialogScript dialogs;
      if (*c.message) dialogs.Ok();
      CHECK(d.ReadControls(true) == !*c.message);
      if (*c.message) CHECK(dialogs.Seen().at(0).message == c.message);
    }
    // Inches in and millimetres out; two bad fields report the first.
    dlgFlipStock d(nullptr, 10000, "Stock Dimensions");
    d.displayMM = false;
    d.geometrySize = Point(80, 60, 20);
    d.stockSize = Point(25.4, 50.8, 76.2);
    d.FillControls();
    CHECK(text(d.geometryCtrl[0]) == "3.1496");
    CHECK(text(d.stockCtrl[1]) == "2.0000");
    CHECK(d.unitsLabel->GetLabel() == "All units are in inches");
    d.stockCtrl[2]->ChangeValue("10");
    CHECK(d.ReadControls(true));
    CHECK(d.stockSize.z == doctest::Approx(254));
    d.stockCtrl[0]->ChangeValue("61");
    d.stockCtrl[2]->ChangeValue("61");
    DialogScript dialogs;
    dialogs.Ok();
    CHECK_FALSE(d.ReadControls(true));
    CHECK(dialogs.Seen().at(0).message == "Stock Width must be between '0.0000 in' and '60.0000 in'");
  }
  SUBCASE("preparation dialog") {
    auto tool = makeEndMillMM(5, 6, 20, 6, 50, 2);
    struct Case {
      bool mm;
      bool face, edge;
      bool faceTool, edgeTool;
      const char* offset;
      const char* facing;
      const char* distance;
      const char* depth;
      const char* message;  // empty: accepted
    } cases[] = {
        {true, true, true, false, false, "2", "2", "2", "8", "No facing tool selected"},
        {true, false, true, false, false, "2", "2", "2", "8", "No edge tool selected"},
        {true, false, false, false, false, "2", "2", "2", "8", ""},
        {true, true, false, true, false, "2", "2", "2", "500", ""},
        {true, true, true, true, true, "2", "2", "2", "500", "Cut Depth must be between '0.000 mm' and '200.000 mm'"},
        {false, true, true, true, true, "8.5", "300", "2", "8", "Offset from Stock Bottom must be between '0.0000 in' and '8.0000 in'"},
        // The facing depth and edge distance shape the stock: checked with their group off.
        {true, false, false, false, false, "2", "300", "2", "8", "Facing Depth must be between '0.000 mm' and '200.000 mm'"},
        {true, false, false, false, false, "2", "2", "-1", "8", "Distance to Remove must be between '0.000 mm' and '200.000 mm'"},
    };
    for (const Case& c : cases) {
      CAPTURE(c.message);
      dlgFlipOp2 d(nullptr, 10000, "Quick Flip Setup");
      d.displayMM = c.mm;
      d.faceEnabled = c.face;
      d.edgeEnabled = c.edge;
      d.facingTool = c.faceTool ? tool : nullptr;
      d.edgeTool = c.edgeTool ? tool : nullptr;
      d.FillControls();
      d.bottomOffsetCtrl->ChangeValue(c.offset);
      d.facingDepthCtrl->ChangeValue(c.facing);
      d.edgeDistanceCtrl->ChangeValue(c.distance);
      d.edgeDepthCtrl->ChangeValue(c.depth);
      DialogScript dialogs;
      if (*c.message) dialogs.Ok();
      CHECK(d.ReadControls(true) == !*c.message);
      if (*c.message) CHECK(dialogs.Seen().at(0).message == c.message);
      if (!*c.message) CHECK(formatFixed(d.edgeDepth, 0) == c.depth);  // handed back as typed
    }
    // Inch display of the defaults; picking a tool keeps the typed values.
    dlgFlipOp2 d(nullptr, 10000, "Quick Flip Setup");
    d.displayMM = false;
    d.bottomOffset = d.facingDepth = d.edgeDistance = 2.032;
    d.edgeDepth = 9.525;
    d.faceEnabled = d.edgeEnabled = true;
    d.FillControls();
    CHECK(text(d.bottomOffsetCtrl) == "0.0800");
    CHECK(text(d.facingDepthCtrl) == "0.0800");
    CHECK(text(d.edgeDistanceCtrl) == "0.0800");
    CHECK(text(d.edgeDepthCtrl) == "0.3750");
    CHECK(d.unitsLabel->GetLabel() == "All units are in inches");
    d.faceEnableBox->SetValue(false);
    d.edgeDepthCtrl->ChangeValue("0.5");
    document()->GetToolLibrary()->AddTool(makeEndMillMM(23, 3, 10, 3, 40, 2));
    const int index = static_cast<int>(document()->GetToolLibrary()->GetCount()) - 1;
    CTolvane::SetToolPickerFunction([index](wxWindow*, int) { return index; });
    dialogs_test::click(&d, 10006);
    CHECK_FALSE(d.faceEnableBox->GetValue());
    CHECK(text(d.edgeDepthCtrl) == "0.5000");
    CHECK(d.edgeToolLabel->GetLabel() != "No Tool Selected");
    CHECK(d.edgeDepth == doctest::Approx(12.7));
    // The shared library and picker as they were: later tests pick the tool
    // they add last.
    document()->GetToolLibrary()->RemoveAt(index);
    CTolvane::SetToolPickerFunction({});
  }
}

TEST_CASE("Quick flip: both dialogs' first values are accepted together, in millimetres and inches") {
  JobKinds kinds;
  QuickFlipTools tools;
  struct Case {
    const char* model;  // empty: the fixture's 80 x 60 x 20 box
    bool mm;
  } cases[] = {{"mount_rush.stl", true}, {"mount_rush.stl", false}, {"", true}, {"", false}};
  for (const Case& c : cases) {
    CAPTURE(std::string(c.model));
    CAPTURE(c.mm);
    setDisplayMM(c.mm);
    if (*c.model) {
      json_value open = json_value::MakeObject();
      open["filename"].SetString(std::string(TV_MODELS_DIR) + "/" + c.model);
      open["units"].SetString("mm");
      open["no_orient"].SetBool(true);
      REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", open));
      DialogScript none;
      runQueue();
    }
    auto job = kinds.Job();
    job->Reset();
    fitStockAndZeroToGeometry(document()->shared_from_this());
    const Box3 model = document()->GetGeometry()->GetBoundingBox(true);
    const Point size = model.max - model.min;
    // The block offered: the model grown by the first offset, facing and edges.
    const double step = c.mm ? 2.0 : 2.032;
    const auto shown = [&](double v) { return c.mm ? fmt::format("{:.3f}", v) : fmt::format("{:.4f}", v / 25.4); };
    const std::string offered =
        shown(size.x + 2 * step) + " " + shown(size.y + 2 * step) + " " + shown(size.z + 2 * step);
    if (*c.model && c.mm) CHECK(offered == "89.820 47.188 31.220");
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      dlgFlipStock* s = asStock(d);
      CHECK((text(s->stockCtrl[0]) + " " + text(s->stockCtrl[1]) + " " + text(s->stockCtrl[2])).utf8_string() ==
            offered);
      pressOk(d);
      CHECK(d->GetReturnCode() == wxID_OK);
    });
    dialogs.Expect(wxID_OK, pickToolsAndAccept(tools));
    CHECK(CTolvane::Get()->RunCommand("QuickFlip"));
    CHECK(dialogs.Seen().size() == 2u);  // no refusal between them
    REQUIRE(job->IsQuickFlip());
    // The facing and the edges keep off the model: it stands inside what the
    // first side leaves.
    const Box3 left = stockOf(job, 1);
    const double slack = c.mm ? 0.001 : 0.0001 * 25.4;
    CHECK(left.min.x <= model.min.x + slack);
    CHECK(left.min.y <= model.min.y + slack);
    CHECK(left.min.z <= model.min.z + slack);
    CHECK(left.max.x >= model.max.x - slack);
    CHECK(left.max.y >= model.max.y - slack);
    CHECK(left.max.z >= model.max.z - slack);
  }
}

TEST_CASE("Quick flip: an offset the block cannot take is refused with the largest it allows") {
  JobKinds kinds;
  QuickFlipTools tools;
  for (bool mm : {true, false}) {
    CAPTURE(mm);
    setDisplayMM(mm);
    auto job = kinds.Job();
    job->Reset();
    fitStockAndZeroToGeometry(document()->shared_from_this());
    DialogScript dialogs;
    // Thick enough for the model and the facing (2 mm, 0.08 in) alone: no
    // room under the model.
    dialogs.Expect(wxID_OK, [mm](wxDialog* d) {
      if (mm)
        typeStock(d, "84", "64", "22");
      else
        typeStock(d, "3.3096", "2.5222", "0.8674");
      pressOk(d);
    });
    dialogs.Expect(wxID_OK, pickToolsAndAccept(tools));
    // The offset is too large: the box as the toolkit draws it, answered OK.
    dialogs.RunModalThen(
        [mm](wxDialog* d) { CHECK(saveMessageBoxPngThenOk(d, mm ? "flip_offset_mm" : "flip_offset_inch")); },
        "the refusal of the offset");
    dialogs.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
    REQUIRE(dialogs.Seen().size() == 4u);
    CHECK(dialogs.Seen()[2].message ==
          (mm ? "Offset from Stock Bottom is too large for the stock: this stock allows at most 0.000 mm."
              : "Offset from Stock Bottom is too large for the stock: this stock allows at most 0.0000 in."));
  }
}

namespace {

// An 80 x 40 x 20 box in place of the fixture's model: room beside it in a
// 100 x 60 block.
void useNarrowBox() {
  DialogScript none;
  replaceByBox(80, 40, 20);
}

// The lowest point the operation's moves reach, in its setup's frame.
double lowestCut(const CStockOp2D& op) {
  double lowest = 1e9;
  for (const auto& move : op.GetMoves()) {
    if (auto lines = std::dynamic_pointer_cast<CMultiLinearMove>(move))
      for (int i = 0; i < lines->GetPoints().Size(); ++i) lowest = std::min(lowest, double(lines->GetPoints()[i].z));
    if (auto plunge = std::dynamic_pointer_cast<CPlungeMove>(move)) lowest = std::min(lowest, plunge->GetZ());
  }
  return lowest;
}

}  // namespace

// The reference edges are cut as deep as the dialog accepts, and no deeper
// than the first side cuts (down to the offset above the block's bottom); the
// second side's stock is what the first side leaves: where the edges stop
// short of the block's bottom, strips of its full width stay below them.
TEST_CASE("Quick flip: the edges are cut to the accepted depth; the second side's stock keeps the strips they leave") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  useNarrowBox();
  struct Case {
    bool mm;
    const char* stock[3];
    const char* prep[4];    // offset, facing, distance, first cut depth typed (refused)
    const char* accepted;   // the cut depth typed next
    const char* refusal;
    double deepestMM;       // the cut the accepted depth makes
    bool through;           // the edges go through the block
  } cases[] = {
      {true, {"100", "60", "35"}, {"2", "5.780", "7.090", "35"}, "33", "33.000 mm.", 33, false},
      {false, {"4", "2.4", "1.4"}, {"0.08", "0.08", "0.08", "1.4"}, "1.32", "1.3200 in.", 1.32 * 25.4, false},
      {false, {"4", "2.4", "1.4"}, {"0.08", "0.08", "0.08", "1.4"}, "0.375", "1.3200 in.", 0.375 * 25.4, false},
      {true, {"100", "60", "35"}, {"0", "5.780", "7.090", "35.001"}, "35", "35.000 mm.", 35, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mm);
    CAPTURE(c.accepted);
    setDisplayMM(c.mm);
    job->Reset();
    fitStockAndZeroToGeometry(document()->shared_from_this());
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      typeStock(d, c.stock[0], c.stock[1], c.stock[2]);
      pressOk(d);
    });
    const auto type = [&](const char* depth) {
      return pickToolsAndAccept(tools, [&c, depth](dlgFlipOp2* p) {
        p->bottomOffsetCtrl->ChangeValue(c.prep[0]);
        p->facingDepthCtrl->ChangeValue(c.prep[1]);
        p->edgeDistanceCtrl->ChangeValue(c.prep[2]);
        p->edgeDepthCtrl->ChangeValue(depth);
      });
    };
    dialogs.Expect(wxID_OK, type(c.prep[3]));
    dialogs.Ok();
    dialogs.Expect(wxID_OK, type(c.accepted));
    REQUIRE(CTolvane::Get()->RunCommand("QuickFlip"));
    REQUIRE(dialogs.Seen().size() == 4u);
    CHECK(dialogs.Seen()[2].message.utf8_string() ==
          std::string("Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from "
                      "Stock Bottom above the stock's bottom, so this stock allows at most ") +
              c.refusal);

    const double unit = c.mm ? 1.0 : 25.4;
    const Box3 h = stockOf(job, 0);
    const double offset = std::stod(c.prep[0]) * unit, facing = std::stod(c.prep[1]) * unit;
    const double edge = std::stod(c.prep[2]) * unit;
    CHECK(h.max.z - h.min.z == doctest::Approx(std::stod(c.stock[2]) * unit));
    // The first side cuts the edges down to the depth accepted.
    auto edges = std::dynamic_pointer_cast<tvOpStockEdgePrep>(job->GetSetup(0)->GetOperation(1));
    REQUIRE((edges != nullptr));
    int status = 0;
    REQUIRE(job->GetSetup(0)->Calculate(document()->GetGeometry()->GetCAMGeometry(), std::make_shared<tv::progress>(),
                                        status));
    REQUIRE(edges->GetMoveCount() > 0);
    CHECK(lowestCut(*edges) == doctest::Approx(-c.deepestMM).epsilon(1e-6));
    // The second side: what the edges leave, its zero at the corner they cut.
    const double in = c.through ? edge : 0;
    checkBox(stockOf(job, 1), Point(h.min.x + in, h.min.y + in, h.min.z),
             Point(h.max.x - in, h.max.y - in, h.max.z - facing));
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), h.min.x + edge, h.max.y - edge, h.max.z - facing);
    CHECK(job->GetSetup(0)->GetMaxDepth() == doctest::Approx(h.max.z - h.min.z - offset));

    // Saved and read back, the layout stands.
    TempFile file("cut-depth.tvf", "");
    REQUIRE(saveJobFile(document(), file.path.string()));
    job->Reset();
    REQUIRE(loadJobFile(document(), file.path.string()));
    checkBox(stockOf(job, 1), Point(h.min.x + in, h.min.y + in, h.min.z),
             Point(h.max.x - in, h.max.y - in, h.max.z - facing));
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), h.min.x + edge, h.max.y - edge, h.max.z - facing);
  }
}

// A refusal of offset and facing depth together names the one of the two the
// user changed last, also after a round that changed neither.
TEST_CASE("Quick flip: a refused offset and facing name the field changed last") {
  JobKinds kinds;
  QuickFlipTools tools;
  useNarrowBox();
  DialogScript dialogs;
  dialogs.Expect(wxID_OK, [](wxDialog* d) {
    typeStock(d, "100", "60", "27.78");
    pressOk(d);
  });
  const auto accept = [&](std::function<void(dlgFlipOp2*)> type) { return pickToolsAndAccept(tools, type); };
  // 27.78 - 20 leaves 7.78 for offset and facing: with the offset at 2, 5.781 is too deep.
  dialogs.Expect(wxID_OK, accept([](dlgFlipOp2* p) {
    p->edgeDistanceCtrl->ChangeValue("7");
    p->facingDepthCtrl->ChangeValue("5.781");
  }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, accept([](dlgFlipOp2* p) { p->edgeDistanceCtrl->ChangeValue("6"); }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, accept([](dlgFlipOp2*) {}));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, accept([](dlgFlipOp2* p) { p->bottomOffsetCtrl->ChangeValue("2.5"); }));
  dialogs.Ok();
  dialogs.Expect(wxID_OK, accept([](dlgFlipOp2* p) { p->edgeDistanceCtrl->ChangeValue("5"); }));
  dialogs.Ok();
  dialogs.Cancel();
  CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
  const auto& seen = dialogs.Seen();
  REQUIRE(seen.size() == 12u);
  const std::string facing = "Facing Depth is too large for the stock: this stock allows at most 5.780 mm.";
  CHECK(seen[2].message.utf8_string() == facing);
  CHECK(seen[4].message.utf8_string() == facing);
  CHECK(seen[6].message.utf8_string() == facing);
  const std::string offset = "Offset from Stock Bottom is too large for the stock: this stock allows at most 1.999 mm.";
  CHECK(seen[8].message.utf8_string() == offset);
  CHECK(seen[10].message.utf8_string() == offset);
}

// A refusal of the offset and the cut depth together names the one of the
// two the user changed last, with its own limit in the unit shown; a round
// that changes neither keeps the answer.
TEST_CASE("Quick flip: a refused offset and cut depth name the field changed last, mm and inches") {
  JobKinds kinds;
  QuickFlipTools tools;
  useNarrowBox();
  struct Case {
    bool mm;
    const char* stock[3];
    const char* offsets[2];  // the offset typed first, then alone
    const char* depths[2];   // the cut depth typed first, then alone
    const char* refusals[4];
  } cases[] = {
      // A 35 mm block: offset 3 leaves 32 for the cut; a cut of 33 leaves 2 for the offset.
      {true,
       {"100", "60", "35"},
       {"3", "4"},
       {"33", "34"},
       {"Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from Stock Bottom above "
        "the stock's bottom, so this stock allows at most 32.000 mm.",
        "Offset from Stock Bottom is too large for the stock: the first side cuts no deeper than the Offset from "
        "Stock Bottom above the stock's bottom, so with a Cut Depth of 33.000 mm this stock allows at most 2.000 mm.",
        "Offset from Stock Bottom is too large for the stock: the first side cuts no deeper than the Offset from "
        "Stock Bottom above the stock's bottom, so with a Cut Depth of 33.000 mm this stock allows at most 2.000 mm.",
        "Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from Stock Bottom above "
        "the stock's bottom, so this stock allows at most 31.000 mm."}},
      {false,
       {"4", "2.4", "1.4"},
       {"0.08", "0.1"},
       {"1.33", "1.34"},
       {"Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from Stock Bottom above "
        "the stock's bottom, so this stock allows at most 1.3200 in.",
        "Offset from Stock Bottom is too large for the stock: the first side cuts no deeper than the Offset from "
        "Stock Bottom above the stock's bottom, so with a Cut Depth of 1.3300 in this stock allows at most 0.0700 in.",
        "Offset from Stock Bottom is too large for the stock: the first side cuts no deeper than the Offset from "
        "Stock Bottom above the stock's bottom, so with a Cut Depth of 1.3300 in this stock allows at most 0.0700 in.",
        "Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from Stock Bottom above "
        "the stock's bottom, so this stock allows at most 1.3000 in."}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mm);
    setDisplayMM(c.mm);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [&c](wxDialog* d) {
      typeStock(d, c.stock[0], c.stock[1], c.stock[2]);
      pressOk(d);
    });
    const auto accept = [&](std::function<void(dlgFlipOp2*)> type) { return pickToolsAndAccept(tools, type); };
    dialogs.Expect(wxID_OK, accept([&c](dlgFlipOp2* p) {
      p->bottomOffsetCtrl->ChangeValue(c.offsets[0]);
      p->edgeDepthCtrl->ChangeValue(c.depths[0]);
    }));
    dialogs.Ok();
    // Only the offset: it is the one named now, also in the round after
    // that changes nothing.
    dialogs.Expect(wxID_OK, accept([&c](dlgFlipOp2* p) { p->bottomOffsetCtrl->ChangeValue(c.offsets[1]); }));
    dialogs.Ok();
    dialogs.Expect(wxID_OK, accept([](dlgFlipOp2*) {}));
    dialogs.Ok();
    // Then only the cut depth.
    dialogs.Expect(wxID_OK, accept([&c](dlgFlipOp2* p) { p->edgeDepthCtrl->ChangeValue(c.depths[1]); }));
    dialogs.Ok();
    dialogs.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
    const auto& seen = dialogs.Seen();
    REQUIRE(seen.size() == 10u);
    for (int i = 0; i < 4; ++i) {
      CAPTURE(i);
      CHECK(seen[2 + 2 * i].message.utf8_string() == std::string(c.refusals[i]));
    }
  }
}

namespace {

// mount_rush.stl opened fresh in millimetres, the job fitted to it.
Box3 openMountRush(const std::shared_ptr<CJob>& job) {
  json_value open = json_value::MakeObject();
  open["filename"].SetString(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  open["units"].SetString("mm");
  open["no_orient"].SetBool(true);
  REQUIRE(CTolvane::Get()->RunCommand("open_stl_file", open));
  {
    DialogScript none;
    runQueue();
  }
  job->Reset();
  fitStockAndZeroToGeometry(document()->shared_from_this());
  return document()->GetGeometry()->GetBoundingBox(true);
}

// The first facing operation's program against the model: the swept cutter
// keeps off every facet (by the allowance; negative: inside by at most that).
programcheck::Result facingAgainstModel(const std::shared_ptr<CJob>& job, double allowance) {
  auto face = std::dynamic_pointer_cast<tvOpFace>(job->GetSetup(0)->GetOperation(0));
  REQUIRE((face != nullptr));
  int status = 0;
  REQUIRE(job->GetSetup(0)->Calculate(document()->GetGeometry()->GetCAMGeometry(),
                                      std::make_shared<tv::progress>(), status));
  REQUIRE(face->GetMoveCount() > 0);
  auto model = std::dynamic_pointer_cast<CPolygonModel2>(document()->GetGeometry());
  REQUIRE((model != nullptr));
  const std::string listing =
      programcheck::programListing(*job, *face, fs::path(freshTestFolder("quick-flip-facing")));
  REQUIRE_FALSE(listing.empty());
  clearance::Mesh mesh(programcheck::facetsInFrame(*model, job->GetSetup(0)->GetFrame().GetTransform()), 2.0);
  return programcheck::checkPath(mesh, *face->GetTool(), programcheck::listingPath(listing), allowance);
}

}  // namespace

TEST_CASE("Quick flip limits: every field of both dialogs at its limit and one step past it, mm and inches") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  const Box3 model = openMountRush(job);
  const Point size = model.max - model.min;
  // The fields, each with the sizes the other fields keep so that only it
  // meets its limit.
  enum Field { kWidth, kHeight, kThickness, kOffset, kFacing, kDistance, kCutDepth };
  const char* names[] = {"Stock Width",  "Stock Height",       "Stock Thickness", "Offset from Stock Bottom",
                         "Facing Depth", "Distance to Remove", "Cut Depth"};
  for (const bool mm : {true, false}) {
    setDisplayMM(mm);
    const int decimals = mm ? 3 : 4;
    const double unit = mm ? 1.0 : 25.4;
    const auto shown = [&](double valueMM) { return formatFixed(valueMM / unit, decimals); };
    const auto read = [&](const std::string& text) { return std::stod(text) * unit; };
    const double step = mm ? 0.001 : 0.0001;
    const double first = mm ? 2.0 : 2.032;  // the first offset, facing and distance
    for (int field = kWidth; field <= kCutDepth; ++field) {
      for (const bool past : {false, true}) {
        CAPTURE(mm);
        CAPTURE(std::string(names[field]));
        CAPTURE(past);
        job->Reset();
        fitStockAndZeroToGeometry(document()->shared_from_this());
        // The block offered (the model grown by the first values), as typed.
        std::string stock[3] = {shown(size.x + 2 * first), shown(size.y + 2 * first),
                                shown(size.z + 2 * first)};
        std::string prep[4] = {shown(first), shown(first), shown(first), mm ? "8.000" : "0.3750"};
        const double model3[3] = {size.x, size.y, size.z};
        std::string limit;
        if (field <= kThickness) {
          // The block at least the model: the stock dialog's lower limit.
          limit = shown(model3[field]);
          stock[field] = limit;
          // What that leaves for the preparation: nothing beside or above the model.
          if (field == kThickness) prep[0] = prep[1] = shown(0);
          else prep[2] = shown(0);
        } else {
          const double x = read(stock[0]), y = read(stock[1]), z = read(stock[2]);
          const double b = read(prep[0]), f = read(prep[1]);
          // The edges cut no deeper than the first side: down to the offset above the block's bottom.
          const double limits[4] = {z - size.z - f, z - size.z - b, std::min(x - size.x, y - size.y) / 2, z - b};
          limit = shown(limits[field - kOffset]);
          prep[field - kOffset] = limit;
        }
        std::string& typed = field <= kThickness ? stock[field] : prep[field - kOffset];
        // One shown step past: below the least block, above the largest length.
        if (past) typed = formatFixed(std::stod(typed) + (field <= kThickness ? -step : step), decimals);
        DialogScript dialogs;
        dialogs.Expect(wxID_OK, [&](wxDialog* d) {
          typeStock(d, stock[0].c_str(), stock[1].c_str(), stock[2].c_str());
          pressOk(d);
        });
        const auto typePrep = [&](dlgFlipOp2* p) {
          wxTextCtrl* fields[4] = {p->bottomOffsetCtrl, p->facingDepthCtrl, p->edgeDistanceCtrl, p->edgeDepthCtrl};
          for (int i = 0; i < 4; ++i) fields[i]->ChangeValue(prep[i]);
        };
        std::string refusal;
        const std::string unitName = mm ? " mm." : " in.";
        if (field <= kThickness) {
          refusal = std::string(names[field]) + " is too small for the geometry: the geometry needs at least " + limit +
                    unitName;
          if (past) {
            if (field == kWidth)
              dialogs.RunModalThen(
                  [mm](wxDialog* d) {
                    CHECK(saveMessageBoxPngThenOk(d, mm ? "flip_limit_stock_mm" : "flip_limit_stock_inch"));
                  },
                  "the refusal of the block");
            else
              dialogs.Ok();
            dialogs.Cancel();
          }
        } else if (field == kCutDepth) {
          refusal = "Cut Depth is too large for the stock: the first side cuts no deeper than the Offset from Stock "
                    "Bottom above the stock's bottom, so this stock allows at most " +
                    limit + unitName;
        } else {
          refusal = std::string(names[field]) + " is too large for the stock: this stock allows at most " + limit +
                    unitName;
        }
        if (!past || field > kThickness) dialogs.Expect(wxID_OK, pickToolsAndAccept(tools, typePrep));
        if (past && field > kThickness) {
          const char* shot[] = {"offset", "facing", "distance", "cut_depth"};
          const std::string name = std::string("flip_limit_") + shot[field - kOffset] + (mm ? "_mm" : "_inch");
          dialogs.RunModalThen([name](wxDialog* d) { CHECK(saveMessageBoxPngThenOk(d, name)); },
                               "the refusal of the preparation");
          dialogs.Cancel();
        }
        const bool accepted = CTolvane::Get()->RunCommand("QuickFlip");
        CHECK(accepted == !past);
        if (past) {
          REQUIRE(dialogs.Seen().size() >= 3u);
          CHECK(dialogs.Seen()[dialogs.Seen().size() - 2].message.utf8_string() == refusal);
          CHECK_FALSE(job->IsQuickFlip());
          continue;
        }
        REQUIRE(job->IsQuickFlip());
        // The model stands inside what the first side leaves, within half the
        // last digit shown.
        const Box3 left = stockOf(job, 1);
        const double slack = mm ? 0.0005 : 0.00005 * 25.4;
        CHECK(left.min.x <= model.min.x + slack);
        CHECK(left.min.y <= model.min.y + slack);
        CHECK(left.max.x >= model.max.x - slack);
        CHECK(left.max.y >= model.max.y - slack);
        CHECK(left.max.z >= model.max.z - slack);
        auto face = std::dynamic_pointer_cast<tvOpFace>(job->GetSetup(0)->GetOperation(0));
        REQUIRE((face != nullptr));
        CHECK(stockOf(job, 0).max.z - face->GetMaxDepth() >= model.max.z - slack);
      }
    }
  }
}

TEST_CASE("Quick flip limits: the facing program keeps off the model with the offset at its limit") {
  JobKinds kinds;
  QuickFlipTools tools(1, 2);  // the numbers the interpreter's tool table holds
  auto job = kinds.Job();
  const Box3 model = openMountRush(job);
  // The block: 89.820 x 47.188 x 31.220 for a model 27.220 high; the
  // 2 mm facing leaves room for an offset of 2 mm.
  for (const char* offset : {"2", "1"}) {
    CAPTURE(std::string(offset));
    job->Reset();
    fitStockAndZeroToGeometry(document()->shared_from_this());
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* d) { pressOk(d); });
    dialogs.Expect(wxID_OK,
                   pickToolsAndAccept(tools, [offset](dlgFlipOp2* p) { p->bottomOffsetCtrl->ChangeValue(offset); }));
    REQUIRE(CTolvane::Get()->RunCommand("QuickFlip"));
    REQUIRE(job->IsQuickFlip());
    CHECK(stockOf(job, 0).max.z - model.max.z == doctest::Approx(4.0 - std::stod(offset)).epsilon(1e-3));
    const programcheck::Result r = facingAgainstModel(job, -0.001);
    CHECK(r.moves > 0);
    CHECK_MESSAGE(r.faults == 0, r.examples);
  }
}

TEST_CASE("Quick flip: Yes, then Cancel in either dialog, leaves the job as it was, toolpaths and all") {
  JobKinds kinds;
  QuickFlipTools tools;
  auto job = kinds.Job();
  struct Way {
    const char* what;
    bool viaJobType;  // started from Select Job Type's Quick Flip button
    int cancelAt;     // 0 the stock dialog, 1 the preparation, 2 the preparation after a refusal
  } ways[] = {
      {"Cancel in Stock Dimensions", false, 0},
      {"Cancel in Quick Flip Setup", false, 1},
      {"Cancel in Quick Flip Setup after a refusal", false, 2},
      {"from Select Job Type, Cancel in Stock Dimensions", true, 0},
      {"from Select Job Type, Cancel in Quick Flip Setup", true, 1},
  };
  for (const Way& way : ways) {
    CAPTURE(std::string(way.what));
    // A flip job with two roughings.
    job->Reset();
    fitStockAndZeroToGeometry(document()->shared_from_this());
    job->MakeFlipJob();
    job->AddOperation(std::make_shared<tvOpRough>());
    job->AddOperation(std::make_shared<tvOpRough>());
    const auto before0 = job->GetSetup(0)->GetOperations();
    const auto before1 = job->GetSetup(1)->GetOperations();
    REQUIRE(before0.size() == 2u);
    const Box3 stock0 = stockOf(job, 0), stock1 = stockOf(job, 1);
    const Point zero0 = job->GetSetup(0)->GetFrame().GetOrigin(), zero1 = job->GetSetup(1)->GetFrame().GetOrigin();
    const double depth = job->GetMaxDepth();
    const std::wstring title = job->GetTitle();
    DialogScript dialogs;
    if (way.viaJobType) dialogs.Expect(wxID_OK, [](wxDialog* d) { clickLayoutButton(d, "ID_QUICK_FLIP"); });
    dialogs.Yes();
    if (way.cancelAt == 0) {
      dialogs.Cancel();
    } else {
      dialogs.Expect(wxID_OK, [](wxDialog* d) {
        typeStock(d, "100", "80", "30");
        pressOk(d);
      });
      if (way.cancelAt == 2) {
        dialogs.Expect(wxID_OK,
                       pickToolsAndAccept(tools, [](dlgFlipOp2* p) { p->bottomOffsetCtrl->ChangeValue("20"); }));
        dialogs.Ok();  // the offset is too large
      }
      dialogs.Cancel();
    }
    if (way.viaJobType) {
      CHECK(CTolvane::Get()->RunCommand("SetJobType"));
      runQueue();
    } else {
      CHECK_FALSE(CTolvane::Get()->RunCommand("QuickFlip"));
    }
    CHECK(dialogs.Seen().size() == (way.viaJobType ? 1u : 0u) + 2u + (way.cancelAt == 0 ? 0u : 1u) +
                                       (way.cancelAt == 2 ? 2u : 0u));
    CHECK(job->IsFlip());
    CHECK(job->GetTitle() == title);
    REQUIRE(job->GetSetupCount() == 2);
    CHECK(job->GetSetup(0)->GetOperations() == before0);
    CHECK(job->GetSetup(1)->GetOperations() == before1);
    checkBox(stockOf(job, 0), stock0.min, stock0.max);
    checkBox(stockOf(job, 1), stock1.min, stock1.max);
    checkPoint(job->GetSetup(0)->GetFrame().GetOrigin(), zero0.x, zero0.y, zero0.z);
    checkPoint(job->GetSetup(1)->GetFrame().GetOrigin(), zero1.x, zero1.y, zero1.z);
    CHECK(job->GetMaxDepth() == doctest::Approx(depth));
    CHECK_FALSE(findCommand("QuickFlip")->IsRunning());
  }
}
