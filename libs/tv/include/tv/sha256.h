#pragma once
// SHA-256 digest (FIPS 180-4) written as 64 lower-case hexadecimal digits.

#include <string>

// Digest of the text's bytes, as 64 lower-case hex digits, high nibble first.
std::string sha256Hex(const std::string& text);

// Digest of the bytes in [first, last).
std::string sha256Hex(const char* first, const char* last);
std::string sha256Hex(const unsigned char* first, const unsigned char* last);
