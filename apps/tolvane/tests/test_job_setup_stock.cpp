// The stock dialog and "definestock2": sizes centre the model, margins grow
// or slide the stock, inch display, refused sizes, the machine question,
// undo, and the hand-over to the quick-flip command.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/Stock.h"
#include "dialogs/StockDialog.h"
#include "tolvane/Job.h"

using namespace stlfixture;

namespace {

Box3 stockBox() { return document()->GetJob()->GetStock()->GetBounds(); }

// Types text into a field and presses Enter there.
void type(StockDialog* d, const char* field, const char* text) {
  wxTextCtrl* ctrl = d->Field(field);
  REQUIRE(ctrl != nullptr);
  ctrl->ChangeValue(text);
  ctrl->MarkDirty();
  wxCommandEvent enter(wxEVT_TEXT_ENTER, ctrl->GetId());
  enter.SetEventObject(ctrl);
  ctrl->GetEventHandler()->ProcessEvent(enter);
}

wxString shown(StockDialog* d, const char* field) { return d->Field(field)->GetValue(); }

StockDialog* asStock(wxDialog* d) {
  auto* stock = dynamic_cast<StockDialog*>(d);
  REQUIRE(stock != nullptr);
  return stock;
}

}  // namespace

TEST_CASE("Stock: sizes and margins in the dialog") {
  loadLayouts();
  runQueue();
  CTolvane* platform = CTolvane::Get();
  const bool displayMM = getDisplayMM();
  setDisplayMM(true);
  loadBox(30, 20, 10);  // the stock fits the model exactly

  SUBCASE("a size centres the model; margins grow or slide the stock") {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      StockDialog* d = asStock(dlg);
      for (const char* m : {"idLeftMargin", "idRightMargin", "idTopMargin"}) CHECK(shown(d, m) == "0.000");
      type(d, "idXSize", "50");
      CHECK(d->marginLeft == 10);
      CHECK(d->marginRight == 10);
      CHECK(shown(d, "idRightMargin") == "10.000");
      dynamic_cast<wxCheckBox*>(d->FindWindow(wxXmlResource::GetXRCID("idFixedStock")))->SetValue(true);
      type(d, "idLeftMargin", "5");
      CHECK(d->marginRight == 15);
      CHECK(d->sizeX == 50);
      dynamic_cast<wxCheckBox*>(d->FindWindow(wxXmlResource::GetXRCID("idFixedStock")))->SetValue(false);
      type(d, "idLeftMargin", "7");
      CHECK(d->sizeX == 7 + 30 + 15);
      d->OnCenterX();
      CHECK(d->marginLeft == 11);
      CHECK(d->marginRight == 11);
      CHECK(d->sizeX == 52);
      type(d, "idBottomMargin", "2");
      CHECK(d->sizeZ == 12);
      CHECK(d->ReadControls(true));
    });
    CHECK(platform->RunCommand("definestock2"));
    const Box3 box = stockBox();
    CHECK(box.min.x == doctest::Approx(-11));
    CHECK(box.max.x == doctest::Approx(41));
    CHECK(box.min.z == doctest::Approx(-2));
    CHECK(box.max.z == doctest::Approx(10));
    CHECK(document()->GetUndoCount() == 1);
    CHECK(document()->Undo());
    CHECK(stockBox().min.x == doctest::Approx(0));
    CHECK(stockBox().max.x == doctest::Approx(30));
  }
  SUBCASE("inch display") {
    setDisplayMM(false);
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      StockDialog* d = asStock(dlg);
      CHECK(shown(d, "idYSize") == "0.7874");
      type(d, "idXSize", "2");
      CHECK(d->sizeX == doctest::Approx(50.8));
      CHECK(d->ReadControls(true));
    });
    CHECK(platform->RunCommand("definestock2"));
    CHECK(stockBox().max.x - stockBox().min.x == doctest::Approx(50.8));
  }
  SUBCASE("a size that is no number, NaN or infinity is refused") {
    for (const char* text : {"abc", "nan", "inf", "0", "-3"}) {
      CAPTURE(text);
      DialogScript dialogs;
      dialogs.Expect(wxID_CANCEL, [text](wxDialog* dlg) {
        StockDialog* d = asStock(dlg);
        d->Field("idYSize")->ChangeValue(text);
        CHECK_FALSE(d->ReadControls(true));
      });
      dialogs.Ok();  // the error box
      CHECK(platform->RunCommand("definestock2"));
      REQUIRE(dialogs.Seen().size() == 2);
      CHECK(dialogs.Seen()[1].message == "Y must be greater than zero");
      CHECK(stockBox().max.y == doctest::Approx(20));
      CHECK(document()->GetUndoCount() == 0);
    }
  }
  SUBCASE("No to the machine question reopens with the old values") {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      StockDialog* d = asStock(dlg);
      type(d, "idXSize", "100000");
      CHECK(d->ReadControls(true));
    });
    dialogs.No();
    dialogs.Expect(wxID_CANCEL, [](wxDialog* dlg) {
      StockDialog* d = asStock(dlg);
      CHECK(shown(d, "idXSize") == "30.000");
    });
    CHECK(platform->RunCommand("definestock2"));
    REQUIRE(dialogs.Seen().size() == 3);
    CHECK(dialogs.Seen()[1].message == "The stock is larger than your machine.  Continue?");
    CHECK(stockBox().max.x == doctest::Approx(30));
    CHECK(document()->GetUndoCount() == 0);
  }
  SUBCASE("a quick-flip job hands over to QuickFlip") {
    document()->GetJob()->MakeQuickFlipJob();
    CHECK(platform->RunCommand("definestock2"));
    CHECK(platform->GetQueuedCommandCount() == 1);
    DialogScript dialogs;
    dialogs.Cancel();
    runQueue();
    CHECK(dialogs.Seen().at(0).title == "Stock Dimensions");
    document()->GetJob()->Reset();
  }
  runQueue();
  setDisplayMM(displayMM);
}
