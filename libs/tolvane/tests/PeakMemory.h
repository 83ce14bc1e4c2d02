// The most memory a piece of work takes, from the kernel's count of the
// process's peak resident size.
#pragma once

#include <doctest/doctest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

// The most memory `work` takes above what the process holds when it starts,
// in KiB (the kernel's peak resident size, reset first).
inline long peakKib(const std::function<void()>& work) {
  const auto status = [](const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1L;
  };
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long before = status("VmRSS:");
  REQUIRE(status("VmHWM:") - before < 1024);  // the peak was reset
  work();
  return status("VmHWM:") - before;
}
