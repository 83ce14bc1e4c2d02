#pragma once
// PerfTimer: a stopwatch over the steady clock that reports elapsed seconds and
// logs them. A plain value owned by the thread that uses it; every reading
// measures from the last Start (from the clock's origin before any Start).

#include <cstdint>

class PerfTimer {
public:
  PerfTimer();
  ~PerfTimer() = default;

  // Takes the current clock reading; false when the clock is not usable.
  bool Start();
  // Seconds since the last Start; 0 when the clock is not usable.
  double Elapsed() const;
  // Logs "PerfTimer <seconds>" at info level.
  void Log() const;
  // Logs the prefix followed directly by the seconds, so the prefix should end
  // in a separator.
  void Log(const char* prefix) const;

private:
  static int64_t Now();

  bool ok_ = false;
  int64_t frequency_ = 0;  // clock ticks per second
  int64_t start_ = 0;
};
