#pragma once
// The update check in two halves: fetching the update server's reply over
// HTTPS, and reading that reply into a message or a page. The reading is a
// pure function so it can be tested without a window or a network.

#include <cstdint>
#include <string>

#include <wx/string.h>

#include "commands/UpdateReply.h"

// The update address: the preference "UpdateCheckUrl", else our own server.
std::string getUpdateCheckUrl();

// The host part of an address ("127.0.0.1" for "http://127.0.0.1:8080/x/"),
// empty when it cannot be parsed.
std::string updateServerHost(const std::string& url);

struct UpdateFetch {
  enum Status { Reply, NoConnection, TooBig } status = NoConnection;
  std::string body;
};

// One GET of the address: https only (plain http only to 127.0.0.1, for
// tests), no redirects, certificates checked, 10 s time-out. A status other
// than 2xx counts as no connection.
UpdateFetch fetchUpdateReply(const std::string& url);

struct UpdateVerdict {
  enum Kind { Latest, Newer, Unreadable } kind = Unreadable;
  wxString text;  // Latest: the message; Newer: the HTML page
};

// Reads the server's JSON reply against our own build number.
UpdateVerdict readUpdateReply(const std::string& reply, int32_t ownBuild);
