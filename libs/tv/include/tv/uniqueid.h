#pragma once
// Text ids that tell objects apart across edits, copies and saved files.
// An id is the SHA-256 digest of a seed text in 64 lower-case hex digits; it is
// compared only for equality, as an opaque string.

#include <string>

// A fresh id: the digest of prefix, "-" (when the prefix is not empty), a
// process-wide running counter and the clock in whole seconds since 1970.
// The prefix must not be null; it may be empty.
std::string makeUniqueId(const char* prefix);

// A repeatable id: the digest of prefix, "-" (when the prefix is not empty) and
// the text. The same arguments give the same id in every run. Neither may be null.
std::string makeIdFromText(const char* prefix, const char* text);
