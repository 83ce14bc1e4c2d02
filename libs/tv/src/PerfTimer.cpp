/*
 * Gives the seconds since the latest Start, read from the steady clock so that system time changes
 * cannot skew them.
 */
#include "tv/PerfTimer.h"

#include <spdlog/spdlog.h>

bool PerfTimer::Start() {
  start_ = std::chrono::steady_clock::now();
  return true;
}

double PerfTimer::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void PerfTimer::Log() const { spdlog::info("PerfTimer {}", Elapsed()); }

void PerfTimer::Log(const char* prefix) const { spdlog::info("{}{}", prefix ? prefix : "", Elapsed()); }
