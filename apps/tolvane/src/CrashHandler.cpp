/*
 * Writes a text report from fixed buffers when the process faults, then lets it die.
 * installCrashHandlers has to run first: it fills the folder and notes buffers and hooks the
 * signal, terminate and allocation handlers. These all go through writeReport, which does nothing
 * until an install has finished.
 */
#include "CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <new>

namespace {

// Everything the handlers need is prepared beforehand in fixed buffers, so the
// handlers themselves only call async-signal-safe functions.
char g_folder[1024];
char g_notes[2048];
bool g_installed = false;

// Text that does not fit is cut, with one byte kept for the terminator. The result is the new
// length, to be passed as used to the next call; used must be below size, since the terminator is
// written even when nothing is added.
size_t appendText(char* buffer, size_t used, size_t size, const char* text) {
  while (*text && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = '\0';
  return used;
}

// The digits are taken lowest first and copied back in reverse: 405 is held as 5, 0, 4. The do
// loop gives a zero its one digit.
size_t appendNumber(char* buffer, size_t used, size_t size, unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && n < 23);
  while (n > 0 && used + 1 < size) buffer[used++] = digits[--n];
  buffer[used] = '\0';
  return used;
}

void writeAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(fd, text, left);
    // A write may take only part of the text, so the loop goes on from there; an error ends the
    // report early.
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

void writeReport(const char* cause) {
  if (!g_installed) return;
  char path[1200];
  size_t n = 0;
  n = appendText(path, n, sizeof path, g_folder);
  n = appendText(path, n, sizeof path, "crash-");
  n = appendNumber(path, n, sizeof path, static_cast<unsigned long long>(time(nullptr)));
  n = appendText(path, n, sizeof path, "-");
  n = appendNumber(path, n, sizeof path, static_cast<unsigned long long>(getpid()));
  appendText(path, n, sizeof path, ".txt");
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeAll(fd, "Tolvane crash report\nCause: ");
  writeAll(fd, cause);
  writeAll(fd, "\n");
  writeAll(fd, g_notes);
  writeAll(fd, "Backtrace:\n");
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  ::close(fd);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "fatal signal";
  }
}

void onSignal(int sig) {
  writeReport(signalName(sig));
  // Die by the same signal with its default action.
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this one is delivered when the handler
  // returns.
  raise(sig);
}

void onTerminate() {
  writeReport("std::terminate (an exception nobody caught, or a broken invariant)");
  // Without this, abort would enter onSignal and write a second report.
  signal(SIGABRT, SIG_DFL);
  abort();
}

void onNewFailure() {
  writeReport("memory allocation failed");
  signal(SIGABRT, SIG_DFL);
  abort();
}

}  // namespace

unsigned long long installedMemoryMB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // For example, 4194304 pages of 4096 bytes give 16384.
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) / (1024ull * 1024ull);
}

void installCrashHandlers(const std::string& reportFolder, const std::string& logPath, long buildNumber) {
  size_t n = appendText(g_folder, 0, sizeof g_folder, reportFolder.c_str());
  // writeReport joins the folder and the file name directly, so the slash must be there.
  if (n > 0 && g_folder[n - 1] != '/') appendText(g_folder, n, sizeof g_folder, "/");

  n = appendText(g_notes, 0, sizeof g_notes, "Build: ");
  n = appendNumber(g_notes, n, sizeof g_notes, static_cast<unsigned long long>(buildNumber));
  n = appendText(g_notes, n, sizeof g_notes, "\n");
  if (const unsigned long long mb = installedMemoryMB()) {
    n = appendText(g_notes, n, sizeof g_notes, "System Memory = ");
    n = appendNumber(g_notes, n, sizeof g_notes, mb);
    n = appendText(g_notes, n, sizeof g_notes, " MB\n");
  }
  n = appendText(g_notes, n, sizeof g_notes, "Log: ");
  n = appendText(g_notes, n, sizeof g_notes, logPath.c_str());
  appendText(g_notes, n, sizeof g_notes, "\n");

  // A repeated call only refills the buffers above; the handlers stay as they are.
  if (!g_installed) {
    // The first backtrace loads the unwinder; do it now, not inside a handler.
    void* warmUp[2];
    backtrace(warmUp, 2);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      struct sigaction action {};
      action.sa_handler = onSignal;
      sigemptyset(&action.sa_mask);
      // The default action is back as soon as the handler is entered, so the same fault inside it
      // cannot start another report.
      action.sa_flags = SA_RESETHAND;
      sigaction(sig, &action, nullptr);
    }
    std::set_terminate(onTerminate);
    std::set_new_handler(onNewFailure);
  }
  g_installed = true;
}

void forceCrash() {
  raise(SIGSEGV);
  // Not reached; keeps [[noreturn]] honest if the signal is blocked.
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
  // 128 + 11, the shell's status for a death by SIGSEGV.
  _exit(139);
}
