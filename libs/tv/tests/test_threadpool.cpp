/*
 * Exercises tv::ThreadPool from start to shutdown: how many workers it starts, how ParallelFor
 * cuts a range into jobs, which calls wait, how a job's exception reaches the owner and how
 * threads are named. Jobs report through atomics or containers under a mutex. The tests read these
 * results only after ParallelFor, WaitAll, Finish, the pool's destructor or a join has returned.
 * Jobs capture locals by reference, so those locals must live until the jobs have run.
 */
#include <doctest/doctest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tv/ThreadPool.h"

namespace {

std::string currentThreadName() {
  // Linux thread names take at most 16 bytes with the terminator, so 64 is ample. The zeroed
  // buffer gives an empty string if the call writes nothing.
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

using Range = std::pair<int, int>;

// Runs ParallelFor and returns the ranges f received, in index order.
std::vector<Range> collectRanges(tv::ThreadPool& pool, int n, int chunk) {
  // The lambda runs on several workers at once, and emplace_back on a shared vector needs the
  // lock.
  std::mutex m;
  std::vector<Range> ranges;
  pool.ParallelFor(
      n,
      [&](int b, int e) {
        std::lock_guard<std::mutex> lock(m);
        ranges.emplace_back(b, e);
      },
      chunk);
  // Chunks finish in no fixed order. Pairs compare by their first member, so sorting puts them in
  // order of begin index.
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

}  // namespace

TEST_CASE("ThreadPool worker count is at least two") {
  CHECK(tv::ThreadPool::WorkerCountFor(0) == 2);
  CHECK(tv::ThreadPool::WorkerCountFor(1) == 2);
  CHECK(tv::ThreadPool::WorkerCountFor(2) == 2);
  CHECK(tv::ThreadPool::WorkerCountFor(16) == 16);
  tv::ThreadPool pool;
  CHECK(pool.WorkerCount() == static_cast<int>(tv::ThreadPool::WorkerCountFor(tv::usableCpuCount())));
}

TEST_CASE("ThreadPool starts as many workers as the CPUs the process may use") {
  // Run on three of the CPUs this thread may use (fewer where it has fewer):
  // a pool made here starts that many workers (at least two), however many
  // cores the machine has. Threads inherit the mask of the thread that makes them.
  cpu_set_t saved;
  CPU_ZERO(&saved);
  // Process id 0 means the calling thread. The mask is saved because the test narrows it and has
  // to put it back for the tests that follow.
  REQUIRE(sched_getaffinity(0, sizeof saved, &saved) == 0);
  const int available = CPU_COUNT(&saved);
  REQUIRE(available >= 1);
  CHECK(tv::usableCpuCount() <= static_cast<unsigned>(available));
  cpu_set_t three;
  CPU_ZERO(&three);
  int taken = 0;
  // Takes the first three CPUs set in the saved mask, whatever their numbers; taken ends lower
  // when the mask holds fewer.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &three), ++taken;
  REQUIRE(sched_setaffinity(0, sizeof three, &three) == 0);
  // Between narrowing and restoring the mask, results are only stored. A failing REQUIRE here
  // would leave the test at once with the thread still bound to three CPUs.
  const unsigned usable = tv::usableCpuCount();
  int workers = 0;
  {
    tv::ThreadPool pool;
    workers = pool.WorkerCount();
  }
  REQUIRE(sched_setaffinity(0, sizeof saved, &saved) == 0);
  CHECK(usable <= static_cast<unsigned>(taken));
  CHECK(usable >= 1u);
  CHECK(workers == static_cast<int>(tv::ThreadPool::WorkerCountFor(usable)));
  // With one CPU taken the limit is still 2, the least number of workers a pool starts by default.
  CHECK(workers <= std::max(2, taken));
}

TEST_CASE("a fixed worker count holds for the pools made while it lives") {
  for (unsigned n : {1u, 2u, 8u}) {
    CAPTURE(n);
    // Must be made before the pool, which reads the count when it is constructed. A fixed count of
    // 1 really gives one worker; the minimum of two does not apply to it.
    tv::ThreadPool::FixedWorkerCount fixed(n);
    tv::ThreadPool pool;
    CHECK(pool.WorkerCount() == static_cast<int>(n));
    std::atomic<int> sum{0};
    pool.ParallelFor(1000, [&](int b, int e) { sum += e - b; }, -1);
    // Each call adds the length of its range, so the total is 1000 however the range was cut.
    CHECK(sum == 1000);
  }
  // The last FixedWorkerCount went out of scope with the loop, so the default rule holds again.
  tv::ThreadPool pool;
  CHECK(pool.WorkerCount() == static_cast<int>(tv::ThreadPool::WorkerCountFor(tv::usableCpuCount())));
}

TEST_CASE("ThreadPool chunk size") {
  struct Case {
    int n, workers, chunk, expected;
  };
  // The automatic sizes match n / (20 * workers), rounded up: 1000 / 160 = 6.25 gives 7, and 1000
  // / 7 rounded up makes 143 jobs. A chunk of 0 asks for the automatic size just as -1 does.
  const Case cases[] = {
      {1000, 8, -1, 7},       // ceil(6.25): 143 jobs
      {5, 8, -1, 1},          // fewer items than workers: one job per index
      {8, 8, -1, 1},          // ceil(0.05)
      {100000, 16, -1, 313},  // 320 jobs
      {160, 8, 0, 1},         // exactly one per job
      {10, 8, 4, 4},          // a given chunk is used unchanged
      {10, 8, 1000, 1000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.n);
    CAPTURE(c.workers);
    CHECK(tv::ThreadPool::ChunkSize(c.n, c.workers, c.chunk) == c.expected);
  }
}

TEST_CASE("ParallelFor splits the range and covers every index once") {
  tv::ThreadPool pool;
  const int W = pool.WorkerCount();

  SUBCASE("nothing for n <= 0") {
    CHECK(collectRanges(pool, 0, -1).empty());
    CHECK(collectRanges(pool, -5, -1).empty());
  }
  SUBCASE("n = 1 runs on the calling thread") {
    std::thread::id ran_on;
    int calls = 0;
    pool.ParallelFor(
        1,
        [&](int b, int e) {
          ++calls;
          ran_on = std::this_thread::get_id();
          CHECK(b == 0);
          CHECK(e == 1);
        },
        -1);
    CHECK(calls == 1);
    // The extra parentheses hand doctest one finished bool, so it does not take the comparison
    // apart to print both ids.
    CHECK((ran_on == std::this_thread::get_id()));
  }
  SUBCASE("a given chunk is used as is") {
    CHECK(collectRanges(pool, 10, 4) == std::vector<Range>{{0, 4}, {4, 8}, {8, 10}});
  }
  SUBCASE("fewer items than workers: one job per index") {
    // At least 2, because n = 1 takes the path without jobs. With two workers n equals W, and the
    // chunk is still 1.
    const int n = std::max(2, W - 1);
    const auto ranges = collectRanges(pool, n, -1);
    REQUIRE(ranges.size() == static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) CHECK(ranges[i] == Range{i, i + 1});
  }
  SUBCASE("automatic chunks for a large range") {
    const int n = 100003;
    const int c = tv::ThreadPool::ChunkSize(n, W, -1);
    const auto ranges = collectRanges(pool, n, -1);
    // Division rounded up. With 8 workers c is 626, which makes 160 jobs, the last of them with
    // 469 indices.
    CHECK(ranges.size() == static_cast<size_t>((n + c - 1) / c));
    int expect_begin = 0;
    for (const Range& r : ranges) {
      CHECK(r.first == expect_begin);
      // Only the last range may be shorter than c. Together with the check on r.first this rules
      // out gaps and overlaps.
      CHECK(r.second - r.first == std::min(c, n - r.first));
      expect_begin = r.second;
    }
    CHECK(expect_begin == n);
  }
  SUBCASE("returns only after every chunk has run, with each index once") {
    const int n = 5000;
    std::unique_ptr<std::atomic<int>[]> hits(new std::atomic<int>[n]);
    // Before C++20 a default-constructed atomic holds no defined value, so each one is set to zero
    // explicitly.
    for (int i = 0; i < n; ++i) hits[i] = 0;
    // The counters are not reset between rounds, so each must equal round + 1. The middle round
    // uses a chunk of 37, which does not divide 5000: 136 jobs, the last with 5 indices.
    for (int round = 0; round < 3; ++round) {
      pool.ParallelFor(
          n,
          [&](int b, int e) {
            // Holds back the first chunk so that it tends to finish late. A ParallelFor that
            // returned too early would then show up as missing hits.
            if (b == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
          },
          round == 1 ? 37 : -1);
      int wrong = 0;
      for (int i = 0; i < n; ++i) wrong += hits[i].load() != round + 1;
      REQUIRE(wrong == 0);
    }
  }
}

TEST_CASE("ThreadPool jobs, WaitAll and shutdown") {
  SUBCASE("WaitAll waits for every queued job") {
    tv::ThreadPool pool;
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i) pool.AddJob([&] { done.fetch_add(1); });
    // Here done is declared after the pool and so is destroyed before it. This wait makes sure
    // that no job still refers to it by then.
    pool.WaitAll();
    CHECK(done.load() == 200);
    pool.WaitAll();  // nothing pending: returns at once
  }
  SUBCASE("the destructor runs the queued jobs before the workers go") {
    // Declared outside the block because the jobs still write to it while the pool is being
    // destroyed.
    std::atomic<int> done{0};
    {
      tv::ThreadPool pool;
      for (int i = 0; i < 100; ++i)
        pool.AddJob([&] {
          // The short sleep makes it likely that jobs are still queued when the block ends.
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          done.fetch_add(1);
        });
    }
    CHECK(done.load() == 100);
  }
  SUBCASE("a finished pool refuses work; Finish twice is harmless") {
    tv::ThreadPool pool;
    std::atomic<int> done{0};
    pool.AddJob([&] { done.fetch_add(1); });
    pool.Finish(true);
    CHECK(done.load() == 1);
    CHECK_NOTHROW(pool.Finish(true));
    CHECK_NOTHROW(pool.Finish(false));
    CHECK_NOTHROW(pool.WaitAll());
    CHECK_THROWS_WITH_AS(pool.AddJob([] {}), "Cannot add job to finished queue", std::runtime_error);
    // A range of 2 is split into two jobs, so it has to use the closed queue. The single-index
    // call below needs no queue and still works.
    CHECK_THROWS_WITH_AS(pool.ParallelFor(2, [](int, int) {}, -1), "Cannot add job to finished queue",
                         std::runtime_error);
    int calls = 0;
    pool.ParallelFor(1, [&](int, int) { ++calls; }, -1);  // runs on the caller, no job queued
    CHECK(calls == 1);
  }
  SUBCASE("Finish without waiting joins the workers") {
    tv::ThreadPool pool;
    pool.Finish(false);
    CHECK_THROWS_AS(pool.AddJob([] {}), std::runtime_error);
  }
}

TEST_CASE("ThreadPool hands a job's exception to the owner") {
  SUBCASE("ParallelFor rethrows after all chunks have finished") {
    tv::ThreadPool pool;
    std::atomic<int> chunks{0};
    // A chunk of 1 makes 100 jobs, and exactly one of them throws. It counts itself before
    // throwing, so 100 shows that the error did not cancel the other chunks.
    CHECK_THROWS_WITH_AS(pool.ParallelFor(
                             100,
                             [&](int b, int) {
                               chunks.fetch_add(1);
                               if (b == 50) throw std::invalid_argument("bad chunk");
                             },
                             1),
                         "bad chunk", std::invalid_argument);
    CHECK(chunks.load() == 100);
    // The error was delivered once; the pool keeps working.
    std::atomic<int> sum{0};
    pool.ParallelFor(10, [&](int b, int e) { sum.fetch_add(e - b); }, -1);
    CHECK(sum.load() == 10);
  }
  SUBCASE("WaitAll and Finish rethrow a queued job's error once") {
    tv::ThreadPool pool;
    pool.AddJob([] { throw std::runtime_error("first"); });
    CHECK_THROWS_WITH(pool.WaitAll(), "first");
    CHECK_NOTHROW(pool.WaitAll());
    // An int is not derived from std::exception: the error must reach the caller with its own
    // type, whatever was thrown.
    pool.AddJob([] { throw 42; });
    CHECK_THROWS_AS(pool.Finish(true), int);
    CHECK_NOTHROW(pool.Finish(true));
  }
  SUBCASE("the destructor does not end the process over an unclaimed error") {
    // Destructors are noexcept by default, so an exception leaving one would end the process. The
    // second job still runs, which shows that the first error does not stop the queue.
    std::atomic<int> done{0};
    {
      tv::ThreadPool pool;
      pool.AddJob([] { throw std::runtime_error("nobody waits"); });
      pool.AddJob([&] { done.fetch_add(1); });
    }
    CHECK(done.load() == 1);
  }
}

TEST_CASE("thread names") {
  SUBCASE("workers carry the pool's name") {
    tv::ThreadPool pool;
    std::mutex m;
    std::vector<std::string> names;
    // Several jobs per worker give each a chance to run, but nothing guarantees that it does. The
    // test therefore checks the names it saw and not how many different threads reported.
    pool.ParallelFor(
        pool.WorkerCount() * 4,
        [&](int, int) {
          std::lock_guard<std::mutex> lock(m);
          names.push_back(currentThreadName());
        },
        1);
    REQUIRE(!names.empty());
    for (const std::string& n : names) CHECK(n == "tv::ThreadPool");
  }
  SUBCASE("a scope names the thread and leaves it unnamed") {
    std::string inside, after;
    std::thread t([&] {
      {
        tv::thread_name_scope scope("worker 7");
        inside = currentThreadName();
      }
      // The scope clears the name and does not put an earlier one back. On Linux a new thread
      // starts with its creator's name, so an empty name here comes from the scope.
      after = currentThreadName();
    });
    t.join();
    CHECK(inside == "worker 7");
    CHECK(after == "");
  }
  SUBCASE("long names are cut at 15 bytes on a character boundary") {
    struct Case {
      std::string given, expected;
    };
    // The limit counts bytes, and a character that does not fit whole is dropped. 14 letters plus
    // 2 bytes make 16, so the letters stay alone; 12 letters plus 3 bytes make exactly 15 and are
    // kept. Of four 4-byte characters three remain, 12 bytes in all.
    const Case cases[] = {
        {"ProgressWatcher Roughing", "ProgressWatcher"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},       // 2-byte character over the limit
        {"abcdefghijklm\xE2\x82\xAC", "abcdefghijklm"},     // 3-byte character over the limit
        {"abcdefghijkl\xE2\x82\xACxyz", "abcdefghijkl\xE2\x82\xAC"},  // ends exactly at 15
        {"\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7", "\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7"},
        {"", ""},
    };
    for (const Case& c : cases) {
      std::string got;
      // Each case runs on a thread of its own, so the test's own thread keeps its name. Reading
      // got is fine after the join.
      std::thread t([&] {
        tv::setCurrentThreadName(c.given);
        got = currentThreadName();
      });
      t.join();
      CHECK(got == c.expected);
    }
  }
}
