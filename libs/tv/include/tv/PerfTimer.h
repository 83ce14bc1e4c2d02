#pragma once
// PerfTimer: a stopwatch over the steady clock that reports elapsed seconds and
// logs them. A plain value owned by the thread that uses it; every reading
// measures from the last Start (from the clock's origin before any Start).

#include <chrono>

class PerfTimer {
public:
  // Takes the current clock reading; the steady clock is always usable, so
  // this is always true.
  bool Start();
  // Seconds since the last Start.
  double Elapsed() const;
  // Logs "PerfTimer <seconds>" at info level.
  void Log() const;
  // Logs the prefix followed directly by the seconds, so the prefix should end
  // in a separator.
  void Log(const char* prefix) const;

private:
  std::chrono::steady_clock::time_point start_{};
};
