#include "tv/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tv {
namespace {

// The CPU time the control group may use, in CPUs (rounded up); 0 without a
// cap. Version 2 keeps "quota period" (or "max period") in cpu.max; version 1
// keeps the two numbers in files of their own.
unsigned cgroupCpuLimit() {
  const auto limitOf = [](double quota, double period) -> unsigned {
    if (!(quota > 0) || !(period > 0)) return 0;
    return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
  };
  // The group's own folder: "0::/path" for version 2, "N:cpu,cpuacct:/path"
  // for version 1. Inside a container the group is mounted at the root.
  std::string v2Path, v1Path;
  {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
      if (line.rfind("0::", 0) == 0) v2Path = line.substr(3);
      const size_t colon = line.find(':'), second = line.find(':', colon + 1);
      if (colon == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = "," + line.substr(colon + 1, second - colon - 1) + ",";
      if (controllers.find(",cpu,") != std::string::npos) v1Path = line.substr(second + 1);
    }
  }
  for (const std::string& folder : {"/sys/fs/cgroup" + v2Path, std::string("/sys/fs/cgroup")}) {
    std::ifstream max(folder + "/cpu.max");
    std::string quota;
    double period = 0;
    if (max >> quota >> period) return quota == "max" ? 0 : limitOf(std::atof(quota.c_str()), period);
  }
  for (const std::string& folder : {"/sys/fs/cgroup/cpu" + v1Path, std::string("/sys/fs/cgroup/cpu"),
                                    "/sys/fs/cgroup/cpu,cpuacct" + v1Path}) {
    std::ifstream quotaFile(folder + "/cpu.cfs_quota_us"), periodFile(folder + "/cpu.cfs_period_us");
    double quota = 0, period = 0;
    if (quotaFile >> quota && periodFile >> period) return limitOf(quota, period);
  }
  return 0;
}

}  // namespace

unsigned usableCpuCount() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  // The group's cap does not change while the program runs: read it once.
  static const unsigned limit = cgroupCpuLimit();
  if (limit > 0 && (cpus == 0 || limit < cpus)) cpus = limit;
  return std::max(1u, cpus);
}

}  // namespace tv
