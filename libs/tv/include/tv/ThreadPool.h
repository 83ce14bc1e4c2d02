#pragma once
// A fixed set of worker threads fed from a first-in, first-out job list, and a
// parallel-for that cuts an index range into chunks over them. Every user makes
// a pool for one run and destroys it afterwards.
//
// Error channel: a job that throws does not end the process. The first error of
// a run is kept; the remaining jobs still run and count as finished, and the
// error is rethrown to the owner from WaitAll (hence ParallelFor) or Finish.
// The destructor waits like Finish(true) but swallows a pending error.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tv {

// Gives the calling thread a description. Linux keeps at most 15 bytes, so
// longer names are cut there, never inside a UTF-8 sequence.
inline void setCurrentThreadName(std::string name) {
  constexpr std::size_t kMaxBytes = 15;
  const std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  if (name.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the
    // sequence that straddles the limit.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  (void)pthread_setname_np(pthread_self(), name.c_str());
}

// Names the calling thread for the life of the scope; afterwards the thread's
// description is empty.
class thread_name_scope {
public:
  explicit thread_name_scope(std::string name) { setCurrentThreadName(std::move(name)); }
  ~thread_name_scope() { setCurrentThreadName(saved_); }
  thread_name_scope(const thread_name_scope&) = delete;
  thread_name_scope& operator=(const thread_name_scope&) = delete;

private:
  std::string saved_;
};

// The number of CPUs this process may run on: those of its affinity mask
// (taskset, a container's cpuset), fewer when its control group caps its CPU
// time (a container's CPU limit, rounded up), at least 1. The machine's core
// count only when neither can be read.
unsigned usableCpuCount();

class ThreadPool {
public:
  // Starts max(2, usable CPUs) workers (or the count a test has fixed). When a
  // worker cannot be started, those already running are stopped and joined and
  // the thread error is thrown.
  ThreadPool() {
    const unsigned fixed = fixedWorkers().load();
    const unsigned count = fixed > 0 ? fixed : WorkerCountFor(usableCpuCount());
    threads_.reserve(count);
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back(&ThreadPool::WorkerMain, this);
    } catch (...) {
      StopAndJoin();
      finished_ = true;
      throw;
    }
  }

  ~ThreadPool() {
    try {
      Finish(true);
    } catch (...) {
      // A job's error nobody waited for; the workers are joined either way.
    }
  }

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ThreadPool(ThreadPool&&) = delete;
  ThreadPool& operator=(ThreadPool&&) = delete;

  // Number of workers for a process that may use `cpus` CPUs.
  static unsigned WorkerCountFor(unsigned cpus) { return std::max(2u, cpus); }

  // Fixes the worker count of every pool made while it lives (tests run the
  // same work on 1, 2 or 8 workers whatever the machine has).
  class FixedWorkerCount {
  public:
    explicit FixedWorkerCount(unsigned workers) : saved_(fixedWorkers().exchange(std::max(1u, workers))) {}
    ~FixedWorkerCount() { fixedWorkers().store(saved_); }
    FixedWorkerCount(const FixedWorkerCount&) = delete;
    FixedWorkerCount& operator=(const FixedWorkerCount&) = delete;

  private:
    unsigned saved_;
  };

  // Chunk size ParallelFor uses for n items over `workers` workers.
  static int ChunkSize(int n, int workers, int chunk) {
    if (chunk > 0) return chunk;
    if (n < workers) return 1;
    const int c = static_cast<int>(std::ceil(static_cast<double>(n) / static_cast<double>(workers * 20)));
    return std::max(1, c);
  }

  int WorkerCount() const { return static_cast<int>(threads_.size()); }

  void AddJob(std::function<void()> job) {
    if (finished_) throw std::runtime_error("Cannot add job to finished queue");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      ++pending_;
    }
    job_available_.notify_one();
  }

  // Waits for every job of the pool; rethrows the first error a job raised.
  void WaitAll() {
    if (finished_) return;
    std::exception_ptr error;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      all_done_.wait(lock, [this] { return pending_ <= 0; });
      error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
  }

  // Stops the workers (after the queued jobs when `wait` is set) and joins them.
  // A job's error is rethrown after the workers have been joined.
  void Finish(bool wait) {
    if (finished_) return;
    std::exception_ptr error;
    if (wait) {
      try {
        WaitAll();
      } catch (...) {
        error = std::current_exception();
      }
    }
    StopAndJoin();
    finished_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error) error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
  }

  // Runs f(begin, end) over [0, n) in chunks on the workers and returns when
  // all of them have finished; n == 1 runs on the calling thread.
  void ParallelFor(int n, std::function<void(int, int)> f, int chunk) {
    if (n <= 0) return;
    if (n == 1) {
      f(0, 1);
      return;
    }
    const int c = ChunkSize(n, WorkerCount(), chunk);
    try {
      for (int b = 0; b < n;) {
        const int e = (c >= n - b) ? n : b + c;
        AddJob([b, e, &f] { f(b, e); });
        b = e;
      }
    } catch (...) {
      // Chunks already queued refer to f: let them end before f goes.
      try {
        WaitAll();
      } catch (...) {
      }
      throw;
    }
    WaitAll();
  }

private:
  static std::atomic<unsigned>& fixedWorkers() {
    static std::atomic<unsigned> workers{0};
    return workers;
  }

  void WorkerMain() {
    thread_name_scope scope("tv::ThreadPool");
    WorkerLoop();
  }

  void WorkerLoop() {
    while (!stop_) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        job_available_.wait(lock, [this] { return !jobs_.empty() || stop_; });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      job = nullptr;  // release what the job holds before it counts as finished
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Hand the error over (or drop it) under the lock, so the worker keeps
        // no reference to an exception the owner may be rethrowing.
        if (error && !error_) error_ = std::move(error);
        error = nullptr;
        --pending_;
      }
      all_done_.notify_all();
    }
  }

  void StopAndJoin() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    job_available_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  std::vector<std::thread> threads_;
  std::list<std::function<void()>> jobs_;
  int32_t pending_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::condition_variable job_available_;
  std::condition_variable all_done_;
  std::mutex mutex_;
  std::exception_ptr error_;  // first error a job raised, guarded by mutex_
};

}  // namespace tv
