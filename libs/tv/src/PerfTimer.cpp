#include "tv/PerfTimer.h"

#include <spdlog/spdlog.h>

#include <chrono>

using Clock = std::chrono::steady_clock;

PerfTimer::PerfTimer() {
  frequency_ = static_cast<int64_t>(Clock::period::den / Clock::period::num);
  ok_ = frequency_ > 0;
}

int64_t PerfTimer::Now() { return static_cast<int64_t>(Clock::now().time_since_epoch().count()); }

bool PerfTimer::Start() {
  if (!ok_) return false;
  start_ = Now();
  return true;
}

double PerfTimer::Elapsed() const {
  if (!ok_) return 0.0;
  return static_cast<double>(Now() - start_) / static_cast<double>(frequency_);
}

void PerfTimer::Log() const { spdlog::info("PerfTimer {}", Elapsed()); }

void PerfTimer::Log(const char* prefix) const { spdlog::info("{}{}", prefix ? prefix : "", Elapsed()); }
