// The unit-aware field helpers: formatting, reading and the range checks'
// boxes.
#include <doctest/doctest.h>
#include <wx/bmpbndl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <string>

#include "AppFolders.h"
#include "DialogHook.h"
#include "KeptOp.h"
#include "TestFolders.h"
#include "Preferences.h"
#include "camlib/MachineOp.h"
#include "dialogs/FieldHelpers.h"
#include "test_dialogs_support.h"

namespace {
// Exercises the helpers that move values between dialog controls and numbers, in both directions,
// together with the range checks that show an error box. Lengths are held in millimetres and
// converted only for display, so the tables pair a millimetre value with the text for either unit.
// Most cases work on this small dialog with one text field, which is shown on construction and
// destroyed when it goes out of scope. The last cases redirect the application folder and write to
// the shared settings document, and put both back afterwards.
struct Fields {
  wxDialog* dialog = new wxDialog(nullptr, wxID_ANY, "fields");
  // Declared after the dialog because members are initialised in order and the field needs its
  // parent.
  wxTextCtrl* text = new wxTextCtrl(dialog, 100);
  Fields() { dialog->Show(); }
  ~Fields() { dialog->Destroy(); }
};
}  // namespace

TEST_CASE("Field helpers write lengths and numbers in the display unit") {
  Fields f;
  int textEvents = 0;
  f.dialog->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++textEvents; });
  // Set on purpose, so that the later check of IsModified shows that writing a value clears the
  // flag.
  f.text->MarkDirty();

  // A decimals value of -1 picks the unit's own precision, 4 places for inches and 3 for
  // millimetres: 25.4 mm becomes 25.4/25.4 = "1.0000". A negative length that rounds to zero loses
  // its minus sign, as -0.0004 mm does.
  const struct {
    double mm;
    bool display;
    int decimals;
    const char* text;
  } lengths[] = {{25.4, false, -1, "1.0000"}, {12.7, true, -1, "12.700"}, {3.14159, true, 1, "3.1"},
                 {0.000004, true, -1, "0.000"}, {-0.0004, true, -1, "0.000"}, {-25.4, false, 2, "-1.00"}};
  for (const auto& c : lengths) {
    CAPTURE(c.mm);
    setLengthText(f.text, c.mm, c.display, c.decimals);
    CHECK(f.text->GetValue() == c.text);
  }
  // The helpers must write without sending text events, otherwise filling a dialog would run its
  // own change handlers.
  CHECK(textEvents == 0);
  CHECK_FALSE(f.text->IsModified());

  // Plain numbers differ from lengths here: -0.0004 keeps its sign and reads "-0.000".
  setNumberText(f.text, -0.0004, 3);
  CHECK(f.text->GetValue() == "-0.000");
  setNumberText(f.text, 0.000004, 3);
  CHECK(f.text->GetValue() == "0.000");
  setNumberText(f.text, 2.5, -1);
  CHECK(f.text->GetValue() == "2.500");
  setIntText(f.text, -42);
  CHECK(f.text->GetValue() == "-42");
  setTextValue(f.text, std::string("Fr\xc3\xa4ser"));
  CHECK(f.text->GetValue() == wxString::FromUTF8("Fr\xc3\xa4ser"));

  CHECK(formatFixed(-0.4, 0) == "-0");
  CHECK(formatFixed(-0.00001, 3) == "0.000");
  CHECK(formatFixedW(-0.00001, -2) == L"0.00");
  // Values closer to zero than 0.00001 become exactly zero, while 0.00001 itself is kept.
  CHECK(cleanTinyValue(-0.000009) == 0.0);
  CHECK(cleanTinyValue(0.00001) == 0.00001);

  auto* label = new wxStaticText(f.dialog, wxID_ANY, "label");
  // The label form adds the unit: 50.8/25.4 = 2, written as "2.0000 in".
  setLengthLabel(label, 50.8, false);
  CHECK(label->GetLabel() == "2.0000 in");
  setLengthText(label, 12.7, true);
  CHECK(label->GetLabel() == "12.700");
  setUnitsSuffix(label, false);
  CHECK(label->GetLabel() == "in");
  setFeedUnitsCaption(label, true);
  CHECK(label->GetLabel() == "mm/min");
  setUnitsCaption(label, false);
  CHECK(label->GetLabel() == "All units are in inches");
}

TEST_CASE("Field helpers read numbers from the text's start") {
  Fields f;
  // Reading takes the number at the start of the text and ignores the rest. A comma counts as the
  // decimal sign, and text without a number gives 0. The helper still returns true for "abc", so
  // its result does not tell whether the user typed a number.
  const struct {
    const char* text;
    bool mm;
    double lengthMM;
  } lengths[] = {{"1", false, 25.4}, {"1,5", true, 1.5}, {"abc", true, 0}, {"12abc", true, 12}, {" -2.5e1", true, -25}};
  for (const auto& c : lengths) {
    CAPTURE(c.text);
    f.text->ChangeValue(c.text);
    // A start value none of the rows expects, so a helper that wrote nothing would be noticed.
    double v = -1;
    CHECK(getLengthText(f.text, v, c.mm));
    CHECK(v == doctest::Approx(c.lengthMM));
  }
  // Unlike the length helper, the result here tells whether the whole text was an integer. The
  // value is written either way: "12abc" gives 12 with false. A leading space is accepted, and
  // numbers too large for an int stop at INT_MAX or INT_MIN.
  const struct {
    const char* text;
    bool whole;
    int value;
  } ints[] = {{"12abc", false, 12}, {"7", true, 7}, {" 7", true, 7}, {"", false, 0}, {"7.0", false, 7},
              {"99999999999", false, INT_MAX}, {"-99999999999", false, INT_MIN}, {"2147483647", true, INT_MAX}};
  for (const auto& c : ints) {
    CAPTURE(c.text);
    f.text->ChangeValue(c.text);
    int v = -1;
    CHECK(getIntText(f.text, v) == c.whole);
    CHECK(v == c.value);
  }

  auto* choice = new wxChoice(f.dialog, wxID_ANY);
  choice->Append("a");
  choice->Append("b");
  int index = 5;
  bool flag = true;
  // Without a selection the index becomes -1 and the call fails, while the flag version succeeds
  // and reads it as false. Both variables start with other values so the writes can be seen.
  CHECK_FALSE(getChoiceIndex(choice, index));
  CHECK(index == -1);
  CHECK(getChoiceFlag(choice, flag));
  CHECK_FALSE(flag);
  // True selects the second entry, index 1.
  setChoiceFlag(choice, true);
  CHECK(getChoiceIndex(choice, index));
  CHECK(index == 1);
  auto* box = new wxCheckBox(f.dialog, wxID_ANY, "box");
  setCheckValue(box, true);
  CHECK(getCheckValue(box, flag));
}

TEST_CASE("Range checks refuse with the field name and the bounds in display units") {
  Fields f;
  {
    DialogScript dialogs;
    dialogs.Ok();
    // The value is in millimetres and each unit has its own bounds. In inches 30 mm is about 1.18,
    // above the limit of 1, so it is refused although it lies within 1 to 50 mm.
    CHECK_FALSE(checkLengthRange(f.text, 30, false, 1, 50, 0.1, 1, "Flute Diameter"));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].title == "Error");
    CHECK(dialogs.Seen()[0].message == "Flute Diameter must be between '0.1000' and '1.0000'");
  }
  CHECK(checkLengthRange(f.text, 30, true, 1, 50, 0.1, 1, "Flute Diameter"));
  // The upper bound itself is allowed.
  CHECK(checkLengthRange(f.text, 50, true, 1, 50, 0.1, 1, "Flute Diameter"));
  CHECK(checkLengthPositive(f.text, 0.001, true, "Depth"));
  // The check goes by the value and not by its text: 0.001 mm is about 0.00004 in, which four
  // decimals would show as zero.
  CHECK(checkLengthPositive(f.text, 0.001, false, "Depth"));
  CHECK(checkNumberRange(f.text, 80, 1, 0, 80, "Taper Angle"));
  {
    DialogScript dialogs;
    // One answer is scripted for each of the three refusals that follow.
    dialogs.Ok().Ok().Ok();
    CHECK_FALSE(checkIntRange(f.text, 5, 1, 4, "Flutes"));
    CHECK_FALSE(checkLengthPositive(f.text, 0, true, "Depth"));
    CHECK_FALSE(checkNumberRange(f.text, 85, 1, 0, 80, "Taper Angle"));
    REQUIRE(dialogs.Seen().size() == 3);
    CHECK(dialogs.Seen()[0].message == "Flutes must be between '1' and '4'");
    CHECK(dialogs.Seen()[1].message == "Depth must be greater than zero");
    CHECK(dialogs.Seen()[2].message == "Taper Angle must be between '0.0' and '80.0'");
  }
}

TEST_CASE("setBundleBitmap shows a picture drawn at three times its size") {
  dialogs_test::loadImageHandlers();
  const std::string root = freshTestFolder("bundle");
  makeFolder(root + "img");
  wxImage picture(300, 150);
  picture.SetRGB(wxRect(0, 0, 300, 150), 10, 120, 200);
  REQUIRE(picture.SaveFile(wxString::FromUTF8(root + "img/wide.png"), wxBITMAP_TYPE_PNG));
  // The application folder is global to the process, so it is remembered here and set back at the
  // end for the other cases.
  const std::string before = getAppDir();
  setAppDir(root);

  Fields f;
  auto* bitmap = new wxStaticBitmap(f.dialog, wxID_ANY, wxBitmapBundle());
  // The picture is looked up in the img folder of the application folder. At scale 3 its 300 x 150
  // pixels take 300/3 = 100 by 150/3 = 50 on screen.
  setBundleBitmap("wide.png", bitmap, 3);
  CHECK(bitmap->GetSize() == wxSize(100, 50));
  // At a scale of 1 the bundle's third-size bitmap is shown.
  CHECK(bitmap->GetBitmap().GetSize() == wxSize(100, 50));

  setBundleBitmap("missing.png", bitmap, 3);  // nothing changes
  CHECK(bitmap->GetSize() == wxSize(100, 50));
  setAppDir(before);
}

namespace {
// An operation that keeps one number as its parameters.
class FakeOp : public KeptTestOp {
public:
  double depth = 1.5;
  std::wstring GetDisplayName() const override { return L"fake"; }
  std::shared_ptr<CMachineOp> Clone() const override { return std::make_shared<FakeOp>(*this); }
  // The settings member the defaults are stored under. The name is peculiar to this test, so it
  // does not collide with real operations.
  std::string GetDefaultsKey() const override { return "iss19FakeDefaults"; }
  json_value ToJSON() const override {
    json_value v;
    v["depth"].SetDouble(depth);
    return v;
  }
  // Returns false when the number is absent and then leaves depth as it was, which is what the
  // first load in the test below relies on.
  bool FromJSON(const json_value& value) override { return value.Find("depth").GetDouble(depth); }
  std::string GetTypeKey() const override { return "iss19fake"; }
  bool UsesModelGeometry() const override { return false; }
};
}  // namespace

TEST_CASE("Operation defaults go to and come from the settings document") {
  json_value& document = getPreferences()->GetDocument();
  auto fresh = std::make_shared<FakeOp>();
  CHECK_FALSE(loadOpSettings(fresh));  // nothing stored yet: the member is created unset
  CHECK(document.HasMember("iss19FakeDefaults"));
  CHECK(fresh->depth == 1.5);

  auto used = std::make_shared<FakeOp>();
  used->depth = 4.25;
  CHECK(saveOpSettings(used));
  auto next = std::make_shared<FakeOp>();
  CHECK(loadOpSettings(next));
  CHECK(next->depth == 4.25);
  // Loading takes over the parameters but not the identity; two operations sharing a uuid could
  // not be told apart.
  CHECK(next->GetUuid() != used->GetUuid());
  CHECK(getPreferences()->IsChanged());
  // The settings document is shared, so the member is removed to let the case start from nothing
  // again.
  document.RemoveMember("iss19FakeDefaults");
}
