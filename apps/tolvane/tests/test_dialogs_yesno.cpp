// Yes/no questions with remembered answers, answered by a DialogScript.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <string>

#include "AppFolders.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "dialogs/dlgYesNoDontAsk.h"
#include "tv/Exception.h"

namespace {
// The functions put "dontask_" before the name they are given, so the name "iss19Question" reaches
// this key and the tests can set and read it directly.
const std::string kKey = "dontask_iss19Question";

// Starts from -99, a value no case stores, so a read that left it untouched could not pass for a
// remembered answer.
int32_t stored() {
  int32_t v = -99;
  getPreferences()->GetLong(kKey, v);
  return v;
}

// The question dialog answered with a button, the box ticked or not.
DialogScript::Fill tick(bool ticked) {
  // Captures the flag by value, because the script calls this after tick has returned, while the
  // question is on screen.
  return [ticked](wxDialog* d) {
    auto* dialog = dynamic_cast<CdlgYesNoDontAsk*>(d);
    REQUIRE(dialog);
    dialog->dontAsk_->SetValue(ticked);
  };
}
}  // namespace

TEST_CASE("A first question creates its key at -1 and asks") {
  getPreferences()->RemoveKey("dontask_DPITooHigh");
  DialogScript dialogs;
  dialogs.Expect(wxID_NO, tick(false));
  CHECK(askYesNoRememberYes("Warning", "High density", "DPITooHigh") == wxID_NO);
  // Starts at 0 so that the -1 checked below must come from the stored preference.
  int32_t v = 0;
  CHECK(getPreferences()->GetLong("dontask_DPITooHigh", v));
  CHECK(v == -1);
  REQUIRE(dialogs.Seen().size() == 1);
  CHECK(dialogs.Seen()[0].title == "Warning");
  CHECK(dialogs.Seen()[0].message.Contains("High density"));
  getPreferences()->RemoveKey("dontask_DPITooHigh");
}

TEST_CASE("Stored answers decide, and ticked answers are stored, per function") {
  using Ask = int (*)(const wxString&, const wxString&, const char*);
  // As the rows show, -1 means no answer yet, 0 is No and other stored values such as 7 count as
  // Yes. askYesNo keeps either ticked answer; askYesNoRememberYes skips the question only at 1 and
  // stores only Yes; askYesNoRememberNo skips it only at 0 and stores only No.
  const struct {
    const char* name;
    Ask ask;
    int32_t before;
    bool asks;        // a dialog is shown
    int answer;       // the button pressed when asked
    bool ticked;
    int result;
    int32_t after;
  } cases[] = {
      {"askYesNo", askYesNo, -1, true, wxID_YES, true, wxID_YES, 1},
      {"askYesNo", askYesNo, -1, true, wxID_NO, true, wxID_NO, 0},
      {"askYesNo", askYesNo, -1, true, wxID_YES, false, wxID_YES, -1},
      {"askYesNo", askYesNo, 0, false, 0, false, wxID_NO, 0},
      {"askYesNo", askYesNo, 1, false, 0, false, wxID_YES, 1},
      {"askYesNo", askYesNo, 7, false, 0, false, wxID_YES, 7},
      {"askYesNoRememberYes", askYesNoRememberYes, -1, true, wxID_NO, true, wxID_NO, -1},
      {"askYesNoRememberYes", askYesNoRememberYes, -1, true, wxID_YES, true, wxID_YES, 1},
      {"askYesNoRememberYes", askYesNoRememberYes, 0, true, wxID_YES, false, wxID_YES, 0},
      {"askYesNoRememberYes", askYesNoRememberYes, 1, false, 0, false, wxID_YES, 1},
      {"askYesNoRememberNo", askYesNoRememberNo, 1, true, wxID_YES, true, wxID_YES, 1},
      {"askYesNoRememberNo", askYesNoRememberNo, 1, true, wxID_NO, true, wxID_NO, 0},
      {"askYesNoRememberNo", askYesNoRememberNo, -1, true, wxID_YES, true, wxID_YES, -1},
      {"askYesNoRememberNo", askYesNoRememberNo, 0, false, 0, false, wxID_NO, 0},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    CAPTURE(c.before);
    CAPTURE(c.answer);
    getPreferences()->SetLong(kKey, c.before);
    DialogScript dialogs;
    // Rows that must not ask leave the script empty, and the count of dialogs seen then has to be
    // 0.
    if (c.asks) dialogs.Expect(c.answer, tick(c.ticked));
    CHECK(c.ask("Caption", "Question?", "iss19Question") == c.result);
    CHECK(dialogs.Seen().size() == (c.asks ? 1u : 0u));
    CHECK(stored() == c.after);
  }
  getPreferences()->RemoveKey(kKey);
}

TEST_CASE("Closing a question without a button is No and stores nothing") {
  getPreferences()->SetLong(kKey, -1);
  DialogScript dialogs;
  // The box is ticked on purpose: the key staying at -1 then shows that closing stores nothing,
  // not that the tick was missing.
  dialogs.Expect(wxID_CANCEL, tick(true));
  CHECK(askYesNo("Caption", "Question?", "iss19Question") == wxID_NO);
  CHECK(stored() == -1);
  getPreferences()->RemoveKey(kKey);
}

TEST_CASE("resetDontAskAnswers forgets only remembered answers") {
  CPreferences* prefs = getPreferences();
  prefs->SetLong("dontask_A", 1);
  prefs->SetLong("dontask_B", 0);
  // The capital D keeps this key out of the reset, since the prefix is matched by case.
  prefs->SetLong("Dontask_C", 1);
  prefs->SetBool("iss19Keep", true);
  resetDontAskAnswers();
  CHECK_FALSE(prefs->HasKey("dontask_A"));
  CHECK_FALSE(prefs->HasKey("dontask_B"));
  CHECK(prefs->HasKey("Dontask_C"));
  CHECK(prefs->HasKey("iss19Keep"));
  prefs->RemoveKey("Dontask_C");
  prefs->RemoveKey("iss19Keep");
}

TEST_CASE("tvYesNo asks with the caption and message it is given") {
  auto* dialog = new tvYesNo(nullptr, wxID_ANY, "unused");
  {
    DialogScript dialogs;
    dialogs.Expect(wxID_YES, [](wxDialog* d) {
      CHECK(d->GetTitle() == "Keep it?");
      CHECK(static_cast<tvYesNo*>(d)->message_->GetLabel() == "The tool is in use.");
    });
    // Answers are used in the order queued: the first ShowModal gets Yes, the second gets this
    // cancel, which comes back as No.
    dialogs.Cancel();
    CHECK(dialog->ShowModal("Keep it?", "The tool is in use.") == wxID_YES);
    CHECK(dialog->ShowModal("Keep it?", "The tool is in use.") == wxID_NO);
  }
  // ShowModal without a caption and message throws instead of showing the "unused" title.
  CHECK_THROWS_AS(dialog->ShowModal(), tv::Exception);
  dialog->Destroy();
}
