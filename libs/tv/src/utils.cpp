/*
 * Gathers small POSIX helpers: whole-file reads and writes, file tests, handing a path to the
 * desktop, and text, number and base64 conversion. Wide-character overloads turn the path into
 * UTF-8 and pass it to the narrow version, so each behaviour is decided in one place. Failures
 * mostly come back as plain values such as false, 0, UINT32_MAX or an empty string, and callers
 * must know which of these can also be a real result. Nothing is kept between calls; only the
 * waiting thread started by shellOpen outlives the call that made it.
 */
#include "tv/utils.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>

#include <spdlog/spdlog.h>

#include "tv/str.h"

// POSIX leaves this declaration to the program; it is passed to the spawn call so that the child
// inherits our environment.
extern char** environ;

namespace {

// Closes a FILE* when the scope ends.
struct FileCloser {
  // Owned from the moment it is stored here; null after a failed fopen, which the destructor
  // allows for.
  FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// The callers below test for null first, so a null path gives their failure value instead of a
// lookup of an empty name.
std::string pathFromWide(const wchar_t* path) { return path == nullptr ? std::string() : utf8FromWide(path); }

}  // namespace

// ---------------------------------------------------------------------------
// Whole files and file tests. File names are UTF-8 and go to the system as they
// are; there is no line-end translation on this platform.

bool readFileToString(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream buffer;
  // Copying nothing sets the fail bit on buffer, not on in, so an empty file still succeeds and
  // gives an empty string.
  buffer << in.rdbuf();
  if (in.bad()) return false;
  // Assigned last: if the file cannot be opened, the caller's string keeps its old content.
  out = buffer.str();
  return true;
}

bool readFileToString(const std::wstring& path, std::string& out) { return readFileToString(utf8FromWide(path), out); }

bool writeStringToFile(const std::string& path, const std::string& text) {
  // Truncation happens on opening, so the old content is gone even if the write then fails.
  std::ofstream outFile(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!outFile.is_open()) return false;
  outFile.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so an error such as a full disk may show only now;
  // fail() has to be read after it.
  outFile.close();
  return !outFile.fail();
}

bool writeStringToFile(const std::wstring& path, const std::string& text) {
  return writeStringToFile(utf8FromWide(path), text);
}

// Removes the name itself: a symbolic link goes while its target stays, and a missing file gives
// false.
bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool deleteFile(const std::wstring& path) { return deleteFile(utf8FromWide(path)); }

bool removeFile(const wchar_t* path) { return path != nullptr && deleteFile(pathFromWide(path)); }

// Scans in blocks and stops at the first byte of 128 or more. An empty file counts as ASCII, one
// that cannot be opened does not.
bool isAsciiFile(const std::string& path) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (file.file == nullptr) return false;
  // Must be unsigned: as signed char, bytes from 128 up would be negative and the test below would
  // miss them.
  unsigned char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.file)) > 0) {
    for (size_t i = 0; i < count; ++i)
      if (buffer[i] >= 128) return false;
  }
  return true;
}

bool isAsciiFile(const wchar_t* path) { return path != nullptr && isAsciiFile(pathFromWide(path)); }

// The caller owns the returned stream and must close it; null means a null mode or a failed open.
FILE* openFile(const std::string& path, const char* mode) {
  if (mode == nullptr) return nullptr;
  return std::fopen(path.c_str(), mode);
}

FILE* openFile(const std::wstring& path, const char* mode) { return openFile(utf8FromWide(path), mode); }

// True for directories as well. stat follows symbolic links, so a link whose target is gone gives
// false.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool fileExists(const wchar_t* path) { return path != nullptr && fileExists(pathFromWide(path)); }

uint32_t fileModificationTime(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  // Compared in a wider signed type first, so times before 1970 become 0 and late ones stop at
  // UINT32_MAX instead of wrapping. A result of 0 therefore also stands for failure.
  const long long seconds = static_cast<long long>(info.st_mtime);
  if (seconds < 0) return 0;
  if (seconds > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(seconds);
}

uint32_t fileModificationTime(const wchar_t* path) { return path == nullptr ? 0 : fileModificationTime(pathFromWide(path)); }

uint32_t fileModificationTime(const std::wstring& path) { return fileModificationTime(utf8FromWide(path)); }

std::string currentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // Only ERANGE means the buffer was too small: a path of 300 characters fails at 256 and fits
    // at 512. The size cap keeps the doubling from going on without end.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The desktop's default opener, started with an argument vector (no shell, so
// nothing in the path is interpreted). A detached thread reaps the child. The
// caller hears of no failure; the log says why a path was not opened.
bool shellOpen(const std::string& path) {
  // posix_spawnp takes non-const char pointers, so both arguments need writable storage that lives
  // through the call.
  std::string program = "xdg-open";
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // The error number is the return value, not errno, which is why strerror gets started below. The
  // program is looked up on PATH.
  const int started = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (started != 0) {
    spdlog::warn("Could not open {}: {} could not be started ({})", path, program, std::strerror(started));
    return true;
  }
  // Captures by value, because the thread runs on after this function's locals are gone.
  std::thread([pid, path, program] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      // A signal may interrupt the wait, which is then repeated; any other error ends the thread
      // without a log entry.
      if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      spdlog::warn("Could not open {}: {} ended with status {}", path, program, WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      spdlog::warn("Could not open {}: {} was ended by signal {}", path, program, WTERMSIG(status));
  }).detach();
  return true;
}

// ---------------------------------------------------------------------------
// Text and numbers.

std::string utf8FromWide(const std::wstring& text) { return toUtf8(text); }

std::string utf8FromWide(const wchar_t* text) { return toUtf8(text); }

void trimString(std::string& text) {
  if (!text.empty()) trim(text);
}

void trimWString(std::wstring& text) {
  if (!text.empty()) trim(text);
}

// Replaces every comma, so grouping commas turn into points too: "1,234,5" becomes "1.234.5".
std::string commaToPoint(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

std::wstring commaToPoint(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (c == L',') c = L'.';
  return out;
}

void decimalCommaToPoint(char* buffer) {
  if (buffer == nullptr) return;
  for (; *buffer != '\0'; ++buffer)
    if (*buffer == ',') *buffer = '.';
}

bool isDigitChar(int c) {
  // Keeping the low byte maps a negative plain char to 128..255, which is never a digit.
  const int low = c & 0xFF;
  return low >= '0' && low <= '9';
}

// Reads a number regardless of locale, with point or comma as decimal sign, and ignores what
// follows it. For "-1,5e2x" the whole part is 1, the fraction 5/10 makes it 1.5, the exponent
// makes it 150, and the result is -150.
double parseNumber(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  double sign = 1.0;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    sign = -1.0;
    ++p;
  }
  bool digits = false;
  double value = 0.0;
  // strtoll would accept blanks and a second sign, so it is called only on a digit; "+-5" thus
  // gives 0.
  if (isDigitChar(*p)) {
    char* end = nullptr;
    value = static_cast<double>(std::strtoll(p, &end, 10));
    p = end;
    digits = true;
  }
  if (*p == '.' || *p == ',') {
    ++p;
    if (isDigitChar(*p)) {
      // At most 18 fraction digits fit a 64-bit integer; later ones are too
      // small to matter and are skipped.
      long long fraction = 0;
      int count = 0;
      for (; isDigitChar(*p); ++p) {
        if (count < 18) {
          fraction = fraction * 10 + (*p - '0');
          ++count;
        }
      }
      // For "0,25" fraction is 25 and count is 2, which adds 25/100.
      value += static_cast<double>(fraction) / std::pow(10.0, count);
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    char* end = nullptr;
    long exponent = std::strtol(p, &end, 10);
    // Without exponent digits end stays at p and the value is left alone, so "2e" is 2.
    if (end != p) {
      if (exponent > INT32_MAX) exponent = INT32_MAX;
      if (exponent < INT32_MIN) exponent = INT32_MIN;
      value *= std::pow(10.0, static_cast<double>(exponent));
    }
  }
  // Applied last, since the whole part of "-0,5" is 0 and could not carry the sign.
  return value * sign;
}

std::string floatToString(float x, int decimals) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << std::fixed << std::setprecision(decimals) << x;
  return commaToPoint(os.str());
}

// Rounds halves away from zero by keeping one extra digit: 1.25 to one decimal is scaled to 125,
// raised to 130, cut to 13 and returned as 1.3; -1.25 gives -1.3.
double roundToDecimals(double x, int decimals) {
  const double s = std::pow(10.0, decimals + 1);
  double v = x * s;
  if (!std::isfinite(v)) return x;  // too large to carry decimals: already whole
  v += x < 0 ? -5.0 : 5.0;
  v = std::trunc(v / 10.0);
  return v / std::pow(10.0, decimals);
}

double degToRad(double x) { return x * 3.141592653589793 / 180.0; }

double radToDeg(double x) { return x * 180.0 / 3.141592653589793; }

// Sums digits from the right: "1F" is 15 + 1 * 16 = 31. Empty or null text gives 0. A character
// that is no hex digit, including the x of "0x", gives UINT32_MAX, which "FFFFFFFF" also yields.
uint32_t hexToUInt(const char* text) {
  if (text == nullptr) return 0;
  const size_t length = std::char_traits<char>::length(text);
  uint32_t value = 0;
  uint32_t weight = 1;
  for (size_t i = length; i-- > 0;) {
    const int c = std::toupper(static_cast<unsigned char>(text[i]));
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return UINT32_MAX;
    value += digit * weight;
    weight *= 16;
  }
  return value;
}

uint32_t hexToUInt(const std::string& text) { return hexToUInt(text.c_str()); }

std::string toHexString(uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  // Starts at 1 so that zero prints as "0". Testing count < 8 first keeps the shift below 32 bits,
  // beyond which it would be undefined.
  int count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  std::string text(static_cast<size_t>(count), '0');
  for (int i = count - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = digits[value & 0xF];
    value >>= 4;
  }
  return text;
}

// Each byte takes two digits, so 0A and FF with a blank as separator give "0A FF"; a null
// separator joins them directly.
std::string hexDump(const std::vector<uint8_t>& bytes, const char* separator) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && separator != nullptr) text += separator;
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Small shared services.

bool isNearlyEqual(double a, double b) { return a > b - 1e-8 && a < b + 1e-8; }

std::string base64Decode(const std::string& text) {
  auto sextet = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned int group = 0;
  int count = 0;
  for (const char ch : text) {
    const int v = sextet(static_cast<unsigned char>(ch));
    if (v < 0) break;  // '=' or a character outside the alphabet ends the data
    group = (group << 6) | static_cast<unsigned int>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      count = 0;
    }
  }
  // Two leftover characters hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and
  // 2 spare bits. A single one holds only 6 bits and yields nothing. Padding is therefore not
  // required.
  if (count == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xFF));
    out.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return out;
}

void sleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
