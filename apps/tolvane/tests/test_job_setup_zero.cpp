// Program zero: the dialog's marks and Z buttons, typed points, Cancel, the
// modes following a later stock change, and quick-flip jobs refused.
#include <doctest/doctest.h>
#include <wx/bmpbuttn.h>
#include <wx/textctrl.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/Stock.h"
#include "dialogs/CdlgProgramZero3A.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "camlib/cam_setup.h"

using namespace stlfixture;

namespace {

CdlgProgramZero3A* asZero(wxDialog* d) {
  auto* zero = dynamic_cast<CdlgProgramZero3A*>(d);
  REQUIRE(zero != nullptr);
  return zero;
}

void press(CdlgProgramZero3A* d, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(d->FindWindow(id));
  d->ProcessWindowEvent(click);
}

void key(CdlgProgramZero3A* d, int id, int code) {
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.m_keyCode = code;
  event.SetId(id);
  event.SetEventObject(d->FindWindow(id));
  d->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
}

// What the dialog's OK does, the hook having answered for it.
void accept(CdlgProgramZero3A* d) {
  REQUIRE(d->Validate());
  REQUIRE(d->TransferDataFromWindow());
}

void modes(int& x, int& y, int& z) { document()->GetJob()->GetProgramZeroModes(x, y, z); }

}  // namespace

TEST_CASE("Program zero: marks, Z buttons, typed points and Cancel") {
  wxInitAllImageHandlers();
  // The pictures come from the image folder below the install root.
  const std::string appDir = getAppDir();
  setAppDir(TV_RESOURCES_DIR "/");
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  setDisplayMM(true);
  loadBox(100, 50, 20);
  std::shared_ptr<CJob> job = document()->GetJob();
  int x, y, z;

  {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      CdlgProgramZero3A* d = asZero(dlg);
      const auto& points = d->GetGridPoints();
      REQUIRE(points.size() == 9);
      CHECK(points[6].selected);  // the job's modes (0, 0, 1): front-left corner
      // Exactly 25 px from a mark selects nothing; 24 px selects it.
      CHECK(d->HitMark(points[4].x + 25, points[4].y) == -1);
      CHECK(d->HitMark(points[4].x, points[4].y + 24) == 4);
      // Between marks 0 and 3 the lower index wins.
      CHECK(d->HitMark((points[0].x + points[3].x) / 2, (points[0].y + points[3].y) / 2) == 0);
      wxMouseEvent click(wxEVT_LEFT_DOWN);
      click.m_x = points[4].x + 3;
      click.m_y = points[4].y + 3;
      click.SetId(ID_ZERO_GRID);
      d->FindWindow(ID_ZERO_GRID)->GetEventHandler()->ProcessEvent(click);
      CHECK(d->GetGridPoints()[4].selected);
      CHECK_FALSE(d->GetGridPoints()[6].selected);
      press(d, ID_ZERO_TOP);
      CHECK(d->GetZButton(1)->GetForegroundColour() == wxColour(0, 0, 255));
      CHECK(dynamic_cast<wxTextCtrl*>(d->FindWindow(ID_ZERO_X_TEXT))->GetValue().StartsWith("50"));
      CHECK(saveWindowPng(d, "program_zero_dialog"));
      d->Hide();
      accept(d);
    });
    CHECK(platform->RunCommand("SetProgramZero3a"));
    CHECK(dialogs.Seen()[0].title == "Program Zero");
  }
  CHECK(job->GetProgramZero() == Point(50, 25, 20));
  modes(x, y, z);
  CHECK((x == 2 && y == 2 && z == 1));
  // The modes follow a later stock change.
  setStockWithUndo(document()->shared_from_this(), makeRectStock(Point(0, 0, 0), Point(200, 100, 40)));
  CHECK(job->GetProgramZero() == Point(100, 50, 40));

  {
    // Typed values: digits clear the mark and make the modes custom.
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      CdlgProgramZero3A* d = asZero(dlg);
      key(d, ID_ZERO_X_TEXT, WXK_LEFT);  // moving keeps the mark
      CHECK(d->GetGridPoints()[4].selected);
      for (int id : {ID_ZERO_X_TEXT, ID_ZERO_Y_TEXT, ID_ZERO_Z_TEXT}) {
        dynamic_cast<wxTextCtrl*>(d->FindWindow(id))->ChangeValue("3 mm");
        key(d, id, '3');
      }
      CHECK_FALSE(d->GetGridPoints()[4].selected);
      accept(d);
      int px, py, pz;
      d->GetPositions(px, py, pz);
      CHECK((px == 3 && py == 3 && pz == 3));
    });
    CHECK(platform->RunCommand("SetProgramZero3a"));
  }
  CHECK(job->GetProgramZero() == Point(3, 3, 3));
  modes(x, y, z);
  CHECK((x == 3 && y == 3 && z == 3));

  {
    // Cancel leaves the zero and its modes as they were.
    job->SetProgramZero(0, 0, 1);
    const Point before = job->GetProgramZero();
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* dlg) { asZero(dlg)->SelectXYPosition(2); });
    CHECK_FALSE(platform->RunCommand("SetProgramZero3a"));
    CHECK(job->GetProgramZero() == before);
    modes(x, y, z);
    CHECK((x == 0 && y == 0 && z == 1));
  }
  {
    // Geometry zero: (0, 0, 0) and all modes custom.
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      CdlgProgramZero3A* d = asZero(dlg);
      press(d, ID_ZERO_GEOMETRY);
      accept(d);
    });
    CHECK(platform->RunCommand("SetProgramZero3a"));
    CHECK(job->GetProgramZero() == Point(0, 0, 0));
  }
  {
    // A flip job: the bottom setup's zero is the top one mirrored through the
    // stock (Y about its centre, Z about its mid-height).
    job->MakeFlipJob();
    REQUIRE(job->GetSetupCount() == 2);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      CdlgProgramZero3A* d = asZero(dlg);
      d->SelectXYPosition(6);  // front-left
      press(d, ID_ZERO_TOP);
      accept(d);
    });
    CHECK(platform->RunCommand("SetProgramZero3a"));
    CHECK(job->GetProgramZero() == Point(0, 0, 40));
    const Point bottom = job->GetSetup(1)->GetFrame().GetOrigin();
    CHECK(bottom.x == doctest::Approx(0));
    CHECK(bottom.y == doctest::Approx(100));
    CHECK(bottom.z == doctest::Approx(0));
    job->Reset();
  }
  {
    job->MakeQuickFlipJob();
    DialogScript dialogs;
    dialogs.Ok();
    CHECK(platform->RunCommand("SetProgramZero3a"));
    CHECK(dialogs.Seen()[0].message == "Program Zero cannot be changed for Quick Flip jobs.");
    job->Reset();
  }
  setDisplayMM(displayMM);
  setAppDir(appDir);
}
