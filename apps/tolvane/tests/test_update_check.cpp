// The update check: reading the server's reply into a message or a page, the
// command against a stub server on this machine, the page's dialog and its
// links, and the start-up offer that runs the check.
#include <doctest/doctest.h>
#include <wx/html/htmlwin.h>

#include <string>
#include <vector>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "UpdateStub.h"
#include "WindowShot.h"
#include "commands/UpdateCheck.h"
#include "dialogs/dlgHtml.h"

namespace {

// Pastes its arguments into the JSON unquoted, so a caller writes each one as a raw JSON token: 54
// goes in as a number, while a text value must bring its own quotes. That lets a test place a
// token of the wrong type, such as 42 for a link. Only the dates are optional: an empty date
// leaves out its whole key instead of sending an empty text.
std::string reply(const std::string& stable, const std::string& stableLink, const std::string& stableDate,
                  const std::string& beta, const std::string& betaLink, const std::string& betaDate) {
  std::string text = "{\"WIN_V9\": " + stable + ", \"WIN_V9_LINK\": " + stableLink;
  if (!stableDate.empty()) text += ", \"WIN_V9_DATE\": " + stableDate;
  text += ", \"WIN_V9_BETA\": " + beta + ", \"WIN_V9_BETA_LINK\": " + betaLink;
  if (!betaDate.empty()) text += ", \"WIN_V9_BETA_DATE\": " + betaDate;
  return text + "}";
}

// Both links carry their JSON quotes because reply() adds none. The beta link holds an ampersand,
// so a page that shows it must have it escaped as &amp;.
const std::string kStableLink = "\"https://updates.tolvane.example/get/60\"";
const std::string kBetaLink = "\"https://updates.tolvane.example/get/61?beta=1&x=2\"";

// The page expected for a dated stable build 60 when the beta adds nothing. The two trailing
// breaks belong to the stable block and stay even when no beta block follows; a beta block ends
// without them.
const char* const kStablePage =
    "<center><h3>Tolvane V9 Build 60 Stable</h3><br>Released on: 2026-11-30<br>Download it "
    "<a href=\"https://updates.tolvane.example/get/60\"> here </a><br><br></center>";

// Points the update check at addr for the life of the object.
struct UpdateAddress {
  // Stores the address in the shared preferences, so two of these must not overlap: the first to
  // go would remove the key for both.
  explicit UpdateAddress(const std::string& addr) { getPreferences()->SetString("UpdateCheckUrl", addr); }
  // Removes the key instead of putting an earlier value back, so the next test starts from the
  // default address.
  ~UpdateAddress() { getPreferences()->RemoveKey("UpdateCheckUrl"); }
};

}  // namespace

TEST_CASE("An update reply becomes the latest-release message, a page or an error") {
  struct Case {
    const char* what;
    std::string text;
    // The verdict for a program whose own build is 54, the number the loop passes in.
    UpdateVerdict::Kind kind;
    std::string page;  // the whole page, or the message
  };
  // The builds are weighed against 54: 50 and 53.0 are older and 60 and 61 newer. A beta equal to
  // the stable build gets no block of its own, so its date "x" must not appear on the page. A
  // refused link costs only its anchor and the heading stays, whereas a link of the wrong JSON
  // type spoils the whole reply. In the last case the date alone has kMaxUpdateReply characters,
  // so the JSON around it takes the reply over the limit.
  const Case cases[] = {
      {"own build equal to both", reply("54", kStableLink, "", "54", kBetaLink, ""), UpdateVerdict::Latest,
       "You have the latest release of Tolvane V9"},
      {"newer stable, beta equal to it", reply("60", kStableLink, "\"2026-11-30\"", "60", kBetaLink, "\"x\""),
       UpdateVerdict::Newer, kStablePage},
      {"numeric text and a whole real are accepted",
       reply("\"60\"", kStableLink, "\"2026-11-30\"", "53.0", kBetaLink, ""), UpdateVerdict::Newer, kStablePage},
      {"only the beta is newer", reply("50", kStableLink, "\"2026-11-30\"", "61", kBetaLink, "\"2026-12-01\""),
       UpdateVerdict::Newer,
       "<center><h3>Tolvane V9 Build 61 Beta</h3><br>Released on: 2026-12-01<br>Download it "
       "<a href=\"https://updates.tolvane.example/get/61?beta=1&amp;x=2\"> here </a></center>"},
      {"both newer and different, no dates", reply("60", kStableLink, "", "61", kBetaLink, ""),
       UpdateVerdict::Newer,
       "<center><h3>Tolvane V9 Build 60 Stable</h3><br>Download it "
       "<a href=\"https://updates.tolvane.example/get/60\"> here </a><br><br></center>"
       "<center><h3>Tolvane V9 Build 61 Beta</h3><br>Download it "
       "<a href=\"https://updates.tolvane.example/get/61?beta=1&amp;x=2\"> here </a></center>"},
      {"blank lines around the reply", "\r\n\r\n" + reply("60", kStableLink, "\"2026-11-30\"", "54", kBetaLink, "") + "\r\n",
       UpdateVerdict::Newer, kStablePage},
      {"markup in a date is escaped", reply("60", kStableLink, "\"<b>soon</b>\"", "54", kBetaLink, ""),
       UpdateVerdict::Newer,
       "<center><h3>Tolvane V9 Build 60 Stable</h3><br>Released on: &lt;b&gt;soon&lt;/b&gt;<br>Download it "
       "<a href=\"https://updates.tolvane.example/get/60\"> here </a><br><br></center>"},
      {"a script link is dropped", reply("60", "\"javascript:alert(1)\"", "", "54", kBetaLink, ""),
       UpdateVerdict::Newer, "<center><h3>Tolvane V9 Build 60 Stable</h3><br><br></center>"},
      {"a quote in a link cannot leave the attribute",
       reply("60", "\"https://a.example/x\\\" onclick=\\\"y\"", "", "54", kBetaLink, ""), UpdateVerdict::Newer,
       "<center><h3>Tolvane V9 Build 60 Stable</h3><br><br></center>"},
      {"a numeric link", reply("60", "42", "", "54", kBetaLink, ""), UpdateVerdict::Unreadable, ""},
      {"a missing beta", "{\"WIN_V9\": 60, \"WIN_V9_LINK\": " + kStableLink + "}", UpdateVerdict::Unreadable, ""},
      {"a text build that is not a number", reply("\"new\"", kStableLink, "", "54", kBetaLink, ""),
       UpdateVerdict::Unreadable, ""},
      {"not JSON", "<html>gateway</html>", UpdateVerdict::Unreadable, ""},
      {"an array", "[1, 2]", UpdateVerdict::Unreadable, ""},
      {"empty", "", UpdateVerdict::Unreadable, ""},
      {"too big", reply("60", kStableLink, "\"" + std::string(kMaxUpdateReply, 'x') + "\"", "54", kBetaLink, ""),
       UpdateVerdict::Unreadable, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const UpdateVerdict verdict = readUpdateReply(c.text, 54);
    CHECK(verdict.kind == c.kind);
    // An unreadable reply has an empty page in the table, which is a filler and not an expected
    // text, so it is not compared.
    if (c.kind != UpdateVerdict::Unreadable) CHECK(verdict.text.utf8_string() == c.page);
  }
}

TEST_CASE("A build number is a whole number of at least 0, as a JSON number or as decimal digits") {
  struct Case {
    // A raw JSON token: with inner quotes it is a JSON text, without them a number or some other
    // JSON value.
    const char* text;
    bool readable;
    // Read only when readable is true; the 0 of the refused tokens is a filler.
    int32_t build;
  };
  // The two forms follow different rules. Text must consist of digits alone, so "1e3" and "6.0"
  // fail as text, while the numbers 1e3 and 60.0 pass because their values are whole. Leading
  // zeros are decimal, so "0060" is 60. The upper limit is the largest int32_t, 2147483647; one
  // more is refused in both forms.
  const Case cases[] = {
      {"\"60\"", true, 60},        {"\"0060\"", true, 60},     {"\"2147483647\"", true, 2147483647},
      {"\"1e3\"", false, 0},       {"\"inf\"", false, 0},      {"\"nan\"", false, 0},
      {"\"-5\"", false, 0},        {"\"+5\"", false, 0},       {"\" 60\"", false, 0},
      {"\"60 \"", false, 0},       {"\"6.0\"", false, 0},      {"\"0x3c\"", false, 0},
      {"\"\"", false, 0},          {"\"2147483648\"", false, 0}, {"1e3", true, 1000},
      {"60", true, 60},            {"60.0", true, 60},         {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"true", false, 0},          {"false", false, 0},        {"null", false, 0},
      {"1234.9", false, 0},        {"-7", false, 0},           {"-7.0", false, 0},
      {"2147483648", false, 0},    {"1e10", false, 0},         {"1e-3", false, 0},
      {"[60]", false, 0},          {"{}", false, 0},
  };
  for (const Case& c : cases) {
    const std::string build = c.text;
    CAPTURE(build);
    // Made anew for each token, so a build left over from the previous case cannot satisfy the
    // check.
    UpdateReleases releases;
    CHECK(parseUpdateReply(reply(c.text, kStableLink, "", "54", kBetaLink, ""), 9, releases) == c.readable);
    if (c.readable) CHECK(releases.stable.build == c.build);
    // A text build the program cannot read never claims the latest release.
    const UpdateVerdict verdict = readUpdateReply(reply("54", kStableLink, "", c.text, kBetaLink, ""), 54);
    // Here the token takes the beta's place beside a stable build equal to the program's own. One
    // unreadable build makes the whole reply unreadable, even though the other build could be
    // judged by itself.
    CHECK((verdict.kind == UpdateVerdict::Unreadable) == !c.readable);
  }
}

TEST_CASE("The update server's host is named in the messages") {
  // The scheme, the port and the path are all left out of the name.
  CHECK(updateServerHost("http://127.0.0.1:8123/checkforupdate2/") == "127.0.0.1");
  // Relies on the UpdateCheckUrl preference being unset at this point, since it expects the
  // default server.
  CHECK(updateServerHost(getUpdateCheckUrl()) == "updates.tolvane.example");
  // rfind with position 0 can match only at the very start, so this tests the prefix.
  CHECK(getUpdateCheckUrl().rfind("https://", 0) == 0);
  CHECK(getUpdateCheckUrl().find("/checkforupdate2/") != std::string::npos);
}

TEST_CASE("Fetching refuses plain http to other hosts and reads a stub on this machine") {
  UpdateStub stub("200 OK", "{\"a\": 1}");
  const UpdateFetch fetched = fetchUpdateReply(stub.Url());
  CHECK(fetched.status == UpdateFetch::Reply);
  CHECK(fetched.body == "{\"a\": 1}");

  UpdateStub missing("404 Not Found", "{}");
  // The stub does answer, but any status like this 404 counts as no connection, so its body is not
  // handed on as a reply.
  CHECK(fetchUpdateReply(missing.Url()).status == UpdateFetch::NoConnection);

  // One byte over the limit, the smallest body that must be refused.
  UpdateStub big("200 OK", std::string(kMaxUpdateReply + 1, ' '));
  CHECK(fetchUpdateReply(big.Url()).status == UpdateFetch::TooBig);

  // Plain http anywhere else is refused before any request is made.
  const int before = stub.Requests();
  std::string other = stub.Url();
  // 9 is the length of the loopback address being replaced. The port stays, so a request sent by
  // mistake could still reach the stub and raise its count.
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  CHECK(fetchUpdateReply(other).status == UpdateFetch::NoConnection);
  // Here the host is the permitted one, so the refusal comes from the scheme.
  CHECK(fetchUpdateReply("ftp://127.0.0.1/checkforupdate2/").status == UpdateFetch::NoConnection);
  CHECK(stub.Requests() == before);
}

TEST_CASE("CheckForUpdates against a stub server") {
  CTolvane* platform = CTolvane::Get();
  SUBCASE("the latest release") {
    // No build is passed in here: the command uses the program's own, so these numbers have to be
    // kept in step with it. The stub is declared before the address and therefore outlives it.
    UpdateStub stub("200 OK", reply("54", kStableLink, "", "54", kBetaLink, ""));
    UpdateAddress address(stub.Url());
    DialogScript dialogs;
    // The answer is queued first because the command shows its dialog before it returns; Seen()
    // then tells what was shown.
    dialogs.Ok();
    CHECK(platform->RunCommand("CheckForUpdates"));
    CHECK(dialogs.Seen().at(0).title == "Check for Updates");
    CHECK(dialogs.Seen().at(0).message == "You have the latest release of Tolvane V9");
  }
  SUBCASE("a newer release shows its page") {
    // The blank lines around the JSON check that the command accepts them from a server too, as
    // readUpdateReply does from a string.
    UpdateStub stub("200 OK", "\r\n" + reply("60", kStableLink, "\"2026-11-30\"", "61", kBetaLink,
                                             "\"2026-12-01\"") + "\r\n");
    UpdateAddress address(stub.Url());
    DialogScript dialogs;
    wxString text;
    // The callback runs while the dialog is up. It copies the page's text into a local variable,
    // so that the checks after the command need no dialog.
    dialogs.Expect(wxID_OK, [&](wxDialog* d) {
      auto* page = dynamic_cast<dlgHtml*>(d);
      // The cast gives null for any other kind of dialog, and REQUIRE stops the test before the
      // pointer is used.
      REQUIRE(page);
      text = page->GetHtmlWindow()->ToText();
      CHECK(d->GetId() == 10026);
      CHECK(saveWindowPng(d, "update_page"));
      d->Hide();
    });
    CHECK(platform->RunCommand("CheckForUpdates"));
    CHECK(dialogs.Seen().at(0).title == "Check for Updates");
    CHECK(text.Contains("Tolvane V9 Build 60 Stable"));
    CHECK(text.Contains("Tolvane V9 Build 61 Beta"));
    CHECK(text.Contains("Released on: 2026-12-01"));
  }
  SUBCASE("an unreadable reply") {
    // The stable link is the number 42, which makes the reply unreadable although the connection
    // worked.
    UpdateStub stub("200 OK", reply("60", "42", "", "54", kBetaLink, ""));
    UpdateAddress address(stub.Url());
    DialogScript dialogs;
    dialogs.Ok();
    // The command reports failure here, unlike in the case without a server, where it shows an
    // error and still returns true.
    CHECK_FALSE(platform->RunCommand("CheckForUpdates"));
    CHECK(dialogs.Seen().at(0).title == "Error");
    CHECK(dialogs.Seen().at(0).message == "The update server's reply could not be read.");
  }
  SUBCASE("no server") {
    UpdateAddress address(UpdateStub::ClosedUrl());
    DialogScript dialogs;
    dialogs.Ok();
    CHECK(platform->RunCommand("CheckForUpdates"));
    CHECK(dialogs.Seen().at(0).title == "Error");
    // The message names the host alone, without the port and path of the address that was tried.
    CHECK(dialogs.Seen().at(0).message == "Couldn't connect to 127.0.0.1");
  }
}

TEST_CASE("The page's links open only web addresses, and the page stays") {
  std::vector<wxString> opened;
  // The opener is shared by the whole class, so it takes the place of the real one for every
  // dlgHtml until it is reset. It records the address and opens nothing.
  dlgHtml::SetLinkOpener([&](const wxString& url) {
    opened.push_back(url);
    return true;
  });
  dlgHtml dialog(nullptr, 10026, "Dialog", wxDefaultPosition, wxSize(400, 300),
                 wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
  dialog.SetPage("<p>page</p>");
  struct Case {
    const char* href;
    bool opens;
  } cases[] = {{"https://updates.tolvane.example/get/60", true},
               {"HTTP://updates.tolvane.example/", true},
               {"get/60", false},
               {"/get/60", false},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"https://", false},
               {"https://a.example/x y", false}};
  for (const Case& c : cases) {
    CAPTURE(c.href);
    // Emptied for each link, so the size afterwards is 1 or 0 for this link alone.
    opened.clear();
    wxHtmlLinkInfo info(c.href);
    // The click is made by hand and processed at once, so the result can be checked on the
    // following lines without a mouse or an event loop.
    wxHtmlLinkEvent event(10081, info);
    event.SetEventObject(dialog.GetHtmlWindow());
    dialog.GetHtmlWindow()->GetEventHandler()->ProcessEvent(event);
    CHECK(opened.size() == (c.opens ? 1u : 0u));
    // The address arrives exactly as written: the capital HTTP is accepted but not rewritten.
    if (c.opens) CHECK(opened.at(0) == c.href);
    // Had the window loaded the link itself, its text would no longer be "page". Strip removes the
    // white space that the conversion to text may add.
    CHECK(dialog.GetHtmlWindow()->ToText().Strip(wxString::both) == "page");
  }
  // The dialog fits its 300 x 300 page whatever size it was given.
  CHECK(dialog.GetHtmlWindow()->GetSize() == dialog.FromDIP(wxSize(300, 300)));
  // The opener refers to the local vector, so it must be gone before the vector is.
  dlgHtml::SetLinkOpener(nullptr);
}
