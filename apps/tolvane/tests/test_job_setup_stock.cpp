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

// Opens the stock dialog through "definestock2", works its fields from a scripted callback, then
// checks the dialog's numbers, the job's stock box and the undo count. The helpers stand in for
// the user: one group enters text with or without Enter, another presses OK and reports whether
// the dialog accepted. Callbacks run inside RunCommand, so the stock is checked only after it
// returns. doctest runs the case again from its top for each subcase, so each begins with a newly
// loaded box and ends with the shared queue run and unit reset.
Box3 stockBox() { return document()->GetJob()->GetStock()->GetBounds(); }

// Types text into a field and presses Enter there.
void type(StockDialog* d, const char* field, const char* text) {
  wxTextCtrl* ctrl = d->Field(field);
  REQUIRE(ctrl != nullptr);
  ctrl->ChangeValue(text);
  // ChangeValue sends no text event and clears the modified flag, so the flag has to be set after
  // it for the field to count as edited by the user.
  ctrl->MarkDirty();
  wxCommandEvent enter(wxEVT_TEXT_ENTER, ctrl->GetId());
  enter.SetEventObject(ctrl);
  // The event is handled before this returns, so callers can check the recalculated values at
  // once.
  ctrl->GetEventHandler()->ProcessEvent(enter);
}

// Types text into a field as the keys would: no Enter, the focus stays.
void typeOnly(StockDialog* d, const char* field, const char* text) {
  wxTextCtrl* ctrl = d->Field(field);
  REQUIRE(ctrl != nullptr);
  ctrl->ChangeValue(text);
  ctrl->MarkDirty();
}

// Presses the OK button; true when the dialog ended with OK.
bool pressOK(StockDialog* d) {
  wxWindow* ok = d->FindWindow(wxXmlResource::GetXRCID("wxID_OK"));
  REQUIRE(ok != nullptr);
  // Clears the code first, so a wxID_OK read afterwards can only come from this press. A refused
  // press leaves 0.
  d->SetReturnCode(0);
  wxCommandEvent press(wxEVT_BUTTON, ok->GetId());
  press.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(press);
  return d->GetReturnCode() == wxID_OK;
}

wxString shown(StockDialog* d, const char* field) { return d->Field(field)->GetValue(); }

StockDialog* asStock(wxDialog* d) {
  auto* stock = dynamic_cast<StockDialog*>(d);
  // REQUIRE ends the test case here if another kind of dialog opened, before a null pointer is
  // used.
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
      // The model is 30 wide, so the spare 20 is split into margins of 10 and 10.
      type(d, "idXSize", "50");
      CHECK(d->marginLeft == 10);
      CHECK(d->marginRight == 10);
      CHECK(shown(d, "idRightMargin") == "10.000");
      dynamic_cast<wxCheckBox*>(d->FindWindow(wxXmlResource::GetXRCID("idFixedStock")))->SetValue(true);
      // With the size fixed, the stock slides: the left margin drops from 10 to 5 and the right
      // one grows from 10 to 15, so the width stays 50.
      type(d, "idLeftMargin", "5");
      CHECK(d->marginRight == 15);
      CHECK(d->sizeX == 50);
      dynamic_cast<wxCheckBox*>(d->FindWindow(wxXmlResource::GetXRCID("idFixedStock")))->SetValue(false);
      type(d, "idLeftMargin", "7");
      CHECK(d->sizeX == 7 + 30 + 15);
      // Centring keeps the width of 52 and shares the margins equally: (7 + 15) / 2 = 11.
      d->OnCenterX();
      CHECK(d->marginLeft == 11);
      CHECK(d->marginRight == 11);
      CHECK(d->sizeX == 52);
      type(d, "idBottomMargin", "2");
      CHECK(d->sizeZ == 12);
      // Reads the fields as an accepted dialog would, since the script supplies the OK answer.
      CHECK(d->ReadControls(true));
    });
    CHECK(platform->RunCommand("definestock2"));
    const Box3 box = stockBox();
    CHECK(box.min.x == doctest::Approx(-11));
    CHECK(box.max.x == doctest::Approx(41));
    CHECK(box.min.z == doctest::Approx(-2));
    CHECK(box.max.z == doctest::Approx(10));
    // All the edits made in one dialog session form a single undo step.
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
      // The model's 20 mm depth is 20 / 25.4 = 0.7874 in. The dialog's own members stay in
      // millimetres, so 2 in typed below gives 50.8.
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
        // No Enter is sent, so ReadControls has to parse and refuse the text itself.
        d->Field("idYSize")->ChangeValue(text);
        CHECK_FALSE(d->ReadControls(true));
      });
      // The error box opens from within the callback above, so its answer comes second in the
      // script.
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
    // The answers follow the order of the dialogs: accept the size, say No to the question, then
    // cancel the reopened dialog. That one shows 30.000 again, not the refused 100000.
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
  SUBCASE("margins typed and OK pressed at once: the stock holds the model as the fields show it") {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, [](wxDialog* dlg) {
      StockDialog* d = asStock(dlg);
      // With no Enter, no field has been applied when OK is pressed, so OK must take all five
      // margins from the text. In x the stock then runs from -10 to 30 + 10 = 40.
      for (const char* m : {"idLeftMargin", "idRightMargin", "idFrontMargin", "idBackMargin"}) typeOnly(d, m, "10");
      typeOnly(d, "idTopMargin", "2");
      CHECK(pressOK(d));
    });
    CHECK(platform->RunCommand("definestock2"));
    const Box3 box = stockBox();
    CHECK(box.min.x == doctest::Approx(-10));
    CHECK(box.min.y == doctest::Approx(-10));
    CHECK(box.min.z == doctest::Approx(0));
    CHECK(box.max.x == doctest::Approx(40));
    CHECK(box.max.y == doctest::Approx(30));
    CHECK(box.max.z == doctest::Approx(12));
  }
  SUBCASE("a stock that does not hold the model is refused with a message, whatever the focus did") {
    struct Case {
      const char* field;
      const char* text;
      bool enter;
      const char* message;
    };
    // An X size of 20 centred on the 30 wide model gives margins of -5, and the left side is the
    // one reported. The other rows type a negative margin directly, so the message repeats its
    // amount.
    const Case cases[] = {
        {"idXSize", "20", false,
         "The stock does not hold the model: it leaves the model 5.000 mm outside its left side. Enlarge the stock "
         "or its margins."},
        {"idFrontMargin", "-2", true,
         "The stock does not hold the model: it leaves the model 2.000 mm outside its front side. Enlarge the "
         "stock or its margins."},
        {"idTopMargin", "-0.5", false,
         "The stock does not hold the model: it leaves the model 0.500 mm outside its top side. Enlarge the stock "
         "or its margins."},
    };
    for (const Case& c : cases) {
      CAPTURE(c.field);
      DialogScript dialogs;
      // The script ends the dialog with Cancel because the refused OK leaves it open.
      dialogs.Expect(wxID_CANCEL, [&c](wxDialog* dlg) {
        StockDialog* d = asStock(dlg);
        if (c.enter)
          type(d, c.field, c.text);
        else
          typeOnly(d, c.field, c.text);
        CHECK_FALSE(pressOK(d));
      });
      dialogs.Ok();  // the error box
      CHECK(platform->RunCommand("definestock2"));
      REQUIRE(dialogs.Seen().size() == 2);
      CHECK(dialogs.Seen()[1].message == c.message);
      CHECK(stockBox().min.x == doctest::Approx(0));
      CHECK(stockBox().max.x == doctest::Approx(30));
      CHECK(stockBox().max.z == doctest::Approx(10));
      CHECK(document()->GetUndoCount() == 0);
    }
  }
  SUBCASE("a quick-flip job hands over to QuickFlip") {
    document()->GetJob()->MakeQuickFlipJob();
    CHECK(platform->RunCommand("definestock2"));
    // The command only queues its successor, so no dialog opens until runQueue below, and the
    // script has to exist before that call.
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
