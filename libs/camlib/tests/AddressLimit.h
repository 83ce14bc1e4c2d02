#pragma once
// For tests that read under an address-space limit (RLIMIT_AS) in a forked
// child.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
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

// A size from /proc/self/status ("VmSize:", "VmPeak:", ...), in bytes.
inline size_t statusBytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == name) {
      size_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    std::getline(in, key);
  }
  return 0;
}

// The address space the process holds now, in bytes.
inline size_t addressSpaceInUse() { return statusBytes("VmSize:"); }

// `piece` `count` times over.
inline std::string repeatText(const std::string& piece, size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Runs `body` in a forked child whose address space may grow by no more than
// `room` beyond what it holds as the body starts (given to the body), so that
// the test runner itself is not limited. Returns the code the body returned;
// 3 where the limit could not be set, 7 where an exception left the body, -1
// where the child could not be made, and minus the signal where it died of
// one. A child that hangs is ended by an alarm after two minutes.
inline int exitCodeUnderAddressLimit(size_t room, const std::function<int(size_t start)>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::alarm(120);
    int code = 0;
    try {
      const size_t start = addressSpaceInUse();
      const rlimit rl{start + room, start + room};
      if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
      code = body(start);
    } catch (...) {
      code = 7;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
