#pragma once
// The process's memory as the kernel counts it, from /proc/self/status.

#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long statusKib(const char* field) {
  const std::string key = std::string(field) + ":";
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// The same in MiB (0 when missing).
inline double statusMiB(const char* field) {
  const long kib = statusKib(field);
  return kib < 0 ? 0 : kib / 1024.0;
}
