#pragma once
// File and system utilities: whole-file reading and writing by Unicode name,
// file tests, handing a document or address to the desktop, and small number
// and hexadecimal text helpers. Nothing here throws (but for allocation) or
// keeps state; failures are false, null, 0 or empty results.
//
// Paths come as UTF-8 std::string or as wide text. UTF-8 paths go to the
// system unchanged; wide paths are converted to UTF-8 once, at the call.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Whole files. The files are read and written byte for byte.
bool readFileToString(const std::string& path, std::string& out);
bool readFileToString(const std::wstring& path, std::string& out);
bool writeStringToFile(const std::wstring& path, const std::string& text);
bool writeStringToFile(const std::string& path, const std::string& text);

bool deleteFile(const std::wstring& path);
bool deleteFile(const std::string& path);
bool removeFile(const wchar_t* path);

// True when every byte of the file is below 128 (an empty file is ASCII);
// false at the first byte of 128 or more, or when the file cannot be opened.
bool isAsciiFile(const wchar_t* path);
bool isAsciiFile(const std::string& path);

// fopen with the standard modes ("rb", "wb", ...); null on failure. The
// caller closes the file.
FILE* openFile(const std::wstring& path, const char* mode);
FILE* openFile(const std::string& path, const char* mode);

// True when a file or folder of that name exists.
bool fileExists(const wchar_t* path);
bool fileExists(const std::string& path);

// Last-write time in whole seconds since 1970-01-01 UTC, clamped to 32 bits;
// 0 when the file cannot be examined.
uint32_t fileModificationTime(const wchar_t* path);
uint32_t fileModificationTime(const std::wstring& path);
uint32_t fileModificationTime(const std::string& path);

// The process's current folder as UTF-8; empty when it cannot be read.
std::string currentDirectory();

// Asks the desktop to open a file, folder or web address with its default
// program. Always returns true and shows nothing; a failure is written to the log.
bool shellOpen(const std::string& path);

// Text and numbers.
std::string utf8FromWide(const std::wstring& text);
std::string utf8FromWide(const wchar_t* text);
void trimString(std::string& text);
void trimWString(std::wstring& text);
std::string commaToPoint(const std::string& text);
std::wstring commaToPoint(const std::wstring& text);
void decimalCommaToPoint(char* buffer);
bool isDigitChar(int c);

// Reads a decimal number from the start of text: blanks, sign, digits, '.' or
// ',' as the separator, an optional exponent; text after it is ignored. 0.0
// when there is no number.
double parseNumber(const char* text);

// Fixed notation with exactly that many decimals, always with '.'.
std::string floatToString(float x, int decimals);

// x rounded to that many decimals, halves away from zero.
double roundToDecimals(double x, int decimals);

double degToRad(double x);
double radToDeg(double x);

// Value of a text of hexadecimal digits (any case); 4294967295 when a
// character is not a hexadecimal digit, 0 for an empty text.
uint32_t hexToUInt(const char* text);
uint32_t hexToUInt(const std::string& text);

// Upper-case hexadecimal with as many digits as the value needs.
std::string toHexString(uint32_t value);

// Two upper-case digits per byte, with separator (when not null) between them.
std::string hexDump(const std::vector<uint8_t>& bytes, const char* separator);

// True when a lies in the open band (b - 1e-8, b + 1e-8); false for NaN.
bool isNearlyEqual(double a, double b);

// Decodes standard-alphabet base64, stopping at the end, at the first '=' or
// at the first character outside the alphabet. Never fails.
std::string base64Decode(const std::string& text);

// Blocks the calling thread for that many milliseconds.
void sleepMilliseconds(int milliseconds);
