// The length validator, driven by set texts, focus events sent directly and a
// hook that answers and records its message boxes.
#include <doctest/doctest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <clocale>
#include <string>
#include <vector>

#include "dialogs/DimensionValidator.h"
#include "DialogHook.h"

namespace {

// Tests the length validator on a text control inside a shown dialog. Leave sends the focus event
// that makes the validator parse, repaint or rewrite the field, while Validate on the dialog runs
// the check that reports a bad text in a message box. The control keeps its own copy of the
// validator, which still points at the caller's Dimension, so that value is declared before its
// Field.
struct Field {
  wxDialog* dialog;
  wxTextCtrl* ctrl;
  explicit Field(const CDimensionValidator& validator) {
    dialog = new wxDialog(nullptr, wxID_ANY, "validator");
    ctrl = new wxTextCtrl(dialog, 100);
    ctrl->SetValidator(validator);
    dialog->Show();
  }
  ~Field() { dialog->Destroy(); }
  void Leave() {
    wxFocusEvent event(wxEVT_KILL_FOCUS, ctrl->GetId());
    event.SetEventObject(ctrl);
    ctrl->GetEventHandler()->ProcessEvent(event);
  }
  void Type(const wxString& text) { ctrl->ChangeValue(text); }
  // True when the key went no further than the validator.
  bool Swallowed(int code) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = code;
    // Both codes are filled in because GetKeyCode and GetUnicodeKey read different members.
    event.m_uniChar = code;
    event.SetEventObject(ctrl);
    event.SetId(ctrl->GetId());
    return ctrl->GetEventHandler()->ProcessEvent(event);
  }
};

// The same cases under the German locale, whose decimal mark is a comma.
struct LocaleScope {
  bool ok;
  // setlocale returns null and changes nothing when the system lacks the locale; the case then
  // skips it.
  explicit LocaleScope(const char* name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
  ~LocaleScope() {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Has to follow the LC_ALL call, which sets the numeric category as well.
    std::setlocale(LC_NUMERIC, "C");
  }
};

}  // namespace

TEST_CASE("CDimensionValidator stores what the user typed, unit included") {
  wxValidator::SuppressBellOnError(true);
  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
    CAPTURE(locale);
    LocaleScope scope(locale);
    if (!scope.ok) continue;

    SUBCASE("a comma number in a millimetre field") {
      // A first argument of 1 means millimetres, 0 inches.
      Dimension value(1, 10.0);
      Field field{CDimensionValidator(&value)};
      field.dialog->TransferDataToWindow();
      CHECK(field.ctrl->GetValue() == "10.000 mm");
      // The comma is read as a decimal mark, and the rewritten text has a point with three
      // decimals.
      field.Type("12,5");
      field.Leave();
      CHECK(field.ctrl->GetValue() == "12.500 mm");
      CHECK(value.IsMM());
      CHECK(value.Value() == doctest::Approx(12.5));
    }
    SUBCASE("a typed unit replaces the bound unit") {
      Dimension value(1, 3.0);
      Field field{CDimensionValidator(&value)};
      // The typed unit wins: the value becomes 1 inch and is not converted to 25.4 mm. A bare
      // number, as in the second field, keeps the bound unit.
      field.Type("1 in");
      field.Leave();
      CHECK(value.IsInch());
      CHECK(value.Value() == doctest::Approx(1.0));
      CHECK(field.ctrl->GetValue() == "1.0000 in");
      Dimension inch(0, 1.0);
      Field second{CDimensionValidator(&inch)};
      second.Type("2");
      second.Leave();
      CHECK(second.ctrl->GetValue() == "2.0000 in");
    }
    SUBCASE("an empty field is painted and blocks OK") {
      Dimension value(1, 10.0);
      Field field{CDimensionValidator(&value)};
      const wxColour before = field.ctrl->GetBackgroundColour();
      field.Type("");
      field.Leave();
      CHECK(field.ctrl->GetBackgroundColour() == wxColour(255, 255, 140));
      {
        // The script is needed only now, since leaving the field paints it without opening a
        // message.
        DialogScript dialogs;
        dialogs.Ok();
        CHECK_FALSE(field.dialog->Validate());
        REQUIRE(dialogs.Seen().size() == 1);
        CHECK(dialogs.Seen()[0].title == "Validation conflict");
        CHECK(dialogs.Seen()[0].message == "'' is not a dimension");
      }
      CHECK_FALSE(field.dialog->TransferDataFromWindow());
      // A failed transfer leaves the bound value as it was.
      CHECK(value.Value() == 10.0);
      // Fails twice more, then passes: the colour of before the first failure returns.
      field.Type("abc");
      field.Leave();
      // A second failure in a row must not take the warning colour for the original one, or the
      // final check would find the field still painted.
      field.Leave();
      field.Type("4");
      field.Leave();
      CHECK(field.ctrl->GetBackgroundColour() == before);
    }
    SUBCASE("policies name the field or quote its text") {
      Dimension value(1, 10.0);
      // With an empty label the message quotes the typed text instead. A null message marks a text
      // that passes, and "-0" counts as zero.
      struct Case {
        bool positive;
        const char* label;
        const char* text;
        const char* message;
      } cases[] = {
          {true, "Flute Diameter", "0", "Flute Diameter value must be greater than zero."},
          {true, "Flute Diameter", "word", "Flute Diameter value must be greater than zero."},
          {true, "", "0", "\"0\" value must be greater than zero."},
          {false, "", "-1", "\"-1\" value must be zero or greater."},
          {false, "", "0", nullptr},
          {false, "", "-0", nullptr},
      };
      for (const Case& c : cases) {
        CAPTURE(c.text);
        DialogScript dialogs;
        if (c.message) dialogs.Ok();
        // The first policy refuses zero and reports a word with the same message; the second
        // accepts zero and refuses -1.
        Field field{c.positive ? makePositiveDimValidator(&value, c.label)
                               : makePositiveOrZeroDimValidator(&value, c.label)};
        field.Type(c.text);
        field.Leave();
        if (c.message) {
          CHECK(field.ctrl->GetBackgroundColour() == invalidFieldColour);
          CHECK_FALSE(field.dialog->Validate());
          REQUIRE(dialogs.Seen().size() == 1);
          CHECK(dialogs.Seen()[0].message == c.message);
        } else {
          CHECK(field.dialog->Validate());
        }
      }
    }
    SUBCASE("range bounds are inclusive and shown with four decimals") {
      Dimension value(1, 5.0);
      Field field{CDimensionValidator(1, 10, &value)};
      field.Type("10");
      CHECK(field.dialog->Validate());
      // Just past the upper bound, while 10 itself passed. The message repeats the text as typed.
      field.Type("10.001");
      {
        DialogScript dialogs;
        dialogs.Ok();
        CHECK_FALSE(field.dialog->Validate());
        REQUIRE(dialogs.Seen().size() == 1);
        CHECK(dialogs.Seen()[0].message == "'10.001' should be between 1.0000 and 10.0000");
      }
      // As a length this is 127 mm, far outside 1 to 10, but the number alone is compared.
      field.Type("5 in");  // compared as 5, in the unit typed
      CHECK(field.dialog->Validate());
    }
    SUBCASE("a disabled field always passes") {
      Dimension value(1, 5.0);
      Field field{CDimensionValidator(&value)};
      field.Type("nonsense");
      field.ctrl->Disable();
      CHECK(field.dialog->Validate());
    }
    SUBCASE("only length characters can be typed") {
      Dimension value(1, 5.0);
      Field field{CDimensionValidator(&value)};
      for (int code : {'x', '+', 'c', 'h', '/'}) CHECK(field.Swallowed(code));
      // Editing keys have to pass too, or the user could not correct a text. The casts give the
      // list a single element type.
      for (int code : {int('5'), int('-'), int(','), int('.'), int('m'), int('i'), int('n'), int(' '), int(WXK_BACK), int(WXK_LEFT), int(WXK_DELETE)})
        CHECK_FALSE(field.Swallowed(code));
    }
  }
}

TEST_CASE("A validator created by class name has no window until it is given one") {
  // Creation by name goes through the wxWidgets class registry and the default constructor, so the
  // window pointer must already be null there.
  wxObject* object = wxCreateDynamicObject("CDimensionValidator");
  REQUIRE(object);
  auto* validator = wxDynamicCast(object, CDimensionValidator);
  REQUIRE(validator);
  CHECK(validator->GetWindow() == nullptr);
  delete object;
}
