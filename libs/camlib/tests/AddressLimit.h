#pragma once
// For tests that read under an address-space limit (RLIMIT_AS) in a forked
// child.
#include <cstddef>
#include <fstream>
#include <string>

// Whether RLIMIT_AS can bound this build: the sanitizers' shadow memory
// takes terabytes of address space before main, so no limit of a few GiB can
// be set for them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TV_ADDRESS_LIMIT_WORKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TV_ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef TV_ADDRESS_LIMIT_WORKS
#define TV_ADDRESS_LIMIT_WORKS 1
#endif

// The address space the process holds now (VmSize), in bytes.
inline size_t addressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmSize:") {
      size_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    std::getline(in, key);
  }
  return 0;
}
