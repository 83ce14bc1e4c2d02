#pragma once
// Pins the calling thread (and the threads it starts) to one CPU for a scope,
// so a benchmark can time the single-core case of a parallel calculation.
#include <pthread.h>
#include <sched.h>

class PinnedToOneCpu {
public:
  PinnedToOneCpu() {
    pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        break;
      }
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~PinnedToOneCpu() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }
  PinnedToOneCpu(const PinnedToOneCpu&) = delete;
  PinnedToOneCpu& operator=(const PinnedToOneCpu&) = delete;

private:
  cpu_set_t saved_;
};
