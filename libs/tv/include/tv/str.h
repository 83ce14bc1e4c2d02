#pragma once
// Text toolbox: UTF-8 <-> wide conversion, trimming, lower-casing, line
// splitting and number text that never shows a negative zero.
//
// Narrow strings hold UTF-8. Wide strings are treated as sequences of 16-bit
// units, each converted on its own (surrogates are never paired), so texts
// convert the same way wherever they came from.

#include <iosfwd>
#include <string>
#include <vector>

// Clears out, then appends the decoded units of in. Malformed UTF-8 gives '?'.
void utf8ToWide(std::wstring& out, const std::string& in);
void utf8ToWide(std::wstring& out, const char* in);

// Clears out, then appends the UTF-8 bytes of each unit of in.
void wideToUtf8(std::string& out, const std::wstring& in);
void wideToUtf8(std::string& out, const wchar_t* in);

std::string toUtf8(const std::wstring& text);
std::string toUtf8(const wchar_t* text);
std::string toUtf8(const std::string& text);  // unchanged

std::wstring toWide(const std::string& text);
std::wstring toWide(const char* text);
std::wstring toWide(const std::wstring& text);  // unchanged

// Wide strings travel through narrow streams as UTF-8.
std::ostream& operator<<(std::ostream& os, const std::wstring& text);
std::istream& operator>>(std::istream& is, std::wstring& text);

// Removes leading and trailing white space in place; interior space stays.
// Bytes 0x80..0xFF never count as white space, so UTF-8 is never cut.
void trim(std::string& text);
void trim(std::wstring& text);
void trimLeft(std::string& text);
void trimRight(std::string& text);
std::string trimmed(const std::string& text);
std::wstring trimmed(const std::wstring& text);

// The C library's tolower on every character (ASCII only in the "C" locale).
void toLower(std::string& text);
void toLower(std::wstring& text);

// Removes every occurrence of c, keeping the order of the rest.
void removeChar(std::string& text, char c);

// Fixed-point text with |decimals| digits after '.', whatever the locale.
// An all-zero negative result such as "-0.000" is printed as "0.000"; with 0
// decimals "-0" is kept (callers round first when that matters).
std::string formatNumber(double value, int decimals);
std::wstring formatNumberW(double value, int decimals);

// Lines without their ends; '\r' is dropped everywhere, a final '\n' adds no
// empty line and an empty text gives no lines.
std::vector<std::string> separateIntoLines(const std::string& text);

// True when text is not empty and its last byte is c.
bool endsWith(const std::string& text, char c);
