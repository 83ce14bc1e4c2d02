/*
 * Fetches the update server's reply with libcurl and turns its text into a verdict the user can be
 * shown. An address is first split and checked, then one transfer gathers the body in an
 * UpdateFetch through collectReply. readUpdateReply needs just that body and the program's own
 * build number. Both result types start out as failures (NoConnection and Unreadable), so an early
 * return anywhere reports failure without setting anything.
 */
#include "commands/UpdateCheck.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>
#include <wx/intl.h>

#include <memory>

#include "AppFolders.h"
#include "Preferences.h"
#include "dialogs/dlgHtml.h"

namespace {

// Works one character at a time, so the ampersand of a replacement is not itself escaped again.
// Both kinds of quote are replaced because the result also stands inside a quoted href attribute.
std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// One release's section of the page; a link that is not a web address is left out.
wxString section(const wxString& heading, const UpdateRelease& release, const char* tail) {
  wxString page = heading;
  if (!release.date.empty())
    page += "<br>" + _("Released on: ") + wxString::FromUTF8(escapeHtml(release.date));
  // The test sees the link as the server sent it; escaping comes after, since it would change a
  // link with an ampersand in its query.
  if (dlgHtml::IsOpenableLink(wxString::FromUTF8(release.link))) {
    page += "<br>" + _("Download it") + " <a href=\"" + wxString::FromUTF8(escapeHtml(release.link)) +
            "\"> " + _("here") + " </a>";
  } else {
    spdlog::warn("Update check: download link dropped: {}", release.link);
  }
  return page + tail;
}

// Curl calls this for each piece of the body and stops the transfer when the answer differs from
// the piece's size. The status set here tells the caller why. With 65000 bytes held, a piece of
// 1000 is refused, as 66000 is over the limit of 65536.
size_t collectReply(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<UpdateFetch*>(user);
  const size_t n = size * count;
  if (out->body.size() + n > kMaxUpdateReply) {
    out->status = UpdateFetch::TooBig;
    return 0;  // aborts the transfer
  }
  out->body.append(data, n);
  return n;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct UrlParts {
  std::string scheme, host;
};

// Curl allocates each part it hands out, so it is copied and freed before the next is asked for.
// With flags 0 no scheme is guessed: an address without one fails here.
bool splitUrl(const std::string& url, UrlParts& out) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  out.scheme = part;
  curl_free(part);
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  out.host = part;
  curl_free(part);
  return true;
}

}  // namespace

std::string getUpdateCheckUrl() {
  std::string url;
  if (CPreferences* prefs = getPreferences())
    if (prefs->GetString("UpdateCheckUrl", url) && !url.empty()) return url;
  return "https://updates.tolvane.example/checkforupdate2/";
}

std::string updateServerHost(const std::string& url) {
  UrlParts parts;
  return splitUrl(url, parts) ? parts.host : std::string();
}

UpdateFetch fetchUpdateReply(const std::string& url) {
  UpdateFetch result;
  UrlParts parts;
  if (!splitUrl(url, parts)) {
    spdlog::error("Update check: not an address: {}", url);
    return result;
  }
  // Plain http is for a test server on this machine only.
  const bool secure = parts.scheme == "https";
  if (!secure && !(parts.scheme == "http" && parts.host == "127.0.0.1")) {
    spdlog::error("Update check: refusing a non-https address: {}", url);
    return result;
  }

  // Runs once, on the first call that gets this far; the outcome is kept, so after a failed set-up
  // later calls end here too.
  static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curlReady) return result;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return result;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
  // A redirect is therefore an ordinary reply with a 3xx status, which the status test below turns
  // into NoConnection.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // This limit works on the size the server announces; collectReply counts the bytes that really
  // arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxUpdateReply));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result);
  // Must be set before the transfer: collectReply may change it to TooBig while curl runs, and
  // setting it afterwards would hide that.
  result.status = UpdateFetch::Reply;
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_FILESIZE_EXCEEDED) result.status = UpdateFetch::TooBig;
  if (result.status == UpdateFetch::TooBig) {
    result.body.clear();
    return result;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status < 200 || status > 299) {
    spdlog::warn("Update check: {} (HTTP status {})", curl_easy_strerror(code), status);
    result.status = UpdateFetch::NoConnection;
    result.body.clear();
  }
  return result;
}

UpdateVerdict readUpdateReply(const std::string& reply, int32_t ownBuild) {
  UpdateVerdict verdict;
  const int major = getMajorVersion();
  UpdateReleases releases;
  if (!parseUpdateReply(reply, major, releases)) return verdict;
  const UpdateRelease& stable = releases.stable;
  const UpdateRelease& beta = releases.beta;

  // Example: own build 1250 with stable 1250 and beta 1300 is not the latest, and the page then
  // holds the beta section alone.
  if (ownBuild >= stable.build && ownBuild >= beta.build) {
    verdict.kind = UpdateVerdict::Latest;
    verdict.text = wxString::Format(_("You have the latest release of Tolvane V%d"), major);
    return verdict;
  }
  wxString page;
  if (ownBuild < stable.build)
    page += section(wxString::Format(_("<center><h3>Tolvane V%d Build %ld Stable</h3>"), major,
                                     static_cast<long>(stable.build)),
                    stable, "<br><br></center>");
  // When both builds are equal the stable section already covers them. The page is not empty here,
  // because the own build is below at least one of the two.
  if (ownBuild < beta.build && beta.build != stable.build)
    page += section(wxString::Format(_("<center><h3>Tolvane V%d Build %ld Beta</h3>"), major,
                                     static_cast<long>(beta.build)),
                    beta, "</center>");
  verdict.kind = UpdateVerdict::Newer;
  verdict.text = page;
  return verdict;
}
