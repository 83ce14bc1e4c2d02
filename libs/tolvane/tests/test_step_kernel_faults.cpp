// The kernel's faults on damaged STEP files, above all a recursion that runs
// off the end of a thread's stack: the file is refused and the program goes
// on, on a thread of the program's own (as the open command reads) and on
// the thread pool's workers that mesh.
#include <doctest/doctest.h>

#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "EntityNames.h"
#include "KernelFaults.h"
#include "StepFixture.h"
#include "StepReading.h"
#include "TestScratch.h"

namespace {

// Deep enough never to end before the stack does.
volatile int deepest = INT_MAX;

// Recurses a kilobyte a call until the stack runs out.
int deeper(volatile char* above, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = above != nullptr ? above[0] : 0;
  if (depth >= deepest) return frame[0];
  return deeper(frame, depth + 1) + frame[sizeof frame - 1];
}

// Runs `work` on a thread of its own, which has no signal stack but what the
// reading gives it.
template <class Work>
void onOwnThread(Work&& work) {
  std::thread thread(std::forward<Work>(work));
  thread.join();
}

const std::string kDeepFile = std::string(TV_TEST_DATA_DIR) + "/step/step_kernel_stack_overflow.step";

}  // namespace

TEST_CASE("STEP: a recursion off the end of the stack under the kernel's error handlers becomes its exception") {
  REQUIRE(step_read::catchKernelFaults());
  SUBCASE("on a thread of the program's own, under the reading's guard") {
    for (int round = 0; round < 2; ++round) {
      bool caught = false;
      onOwnThread([&] {
        try {
          step_read::guardKernelFaults([] { deeper(nullptr, 0); });
        } catch (const Standard_Failure&) {
          caught = true;
        }
      });
      CHECK(caught);
    }
  }
  SUBCASE("on the thread pool's workers that take up the guarded work") {
    constexpr int kItems = 64;
    const bool workers = tbb::this_task_arena::max_concurrency() > 1;
    std::atomic<int> caught{0};
    std::mutex lock;
    std::set<std::thread::id> arrived, threads;
    onOwnThread([&] {
      step_read::guardKernelFaults([&] {
        tbb::parallel_for(0, kItems, [&](int) {
          // Each item waits for a worker to have come, however long a busy
          // machine keeps it, so that workers run some of them.
          for (;;) {
            {
              const std::lock_guard<std::mutex> guard(lock);
              arrived.insert(std::this_thread::get_id());
              if (!workers || arrived.size() > 1) break;
            }
            std::this_thread::yield();
          }
          // As the kernel's mesher guards each face.
          try {
            OCC_CATCH_SIGNALS
            deeper(nullptr, 0);
          } catch (const Standard_Failure&) {
            caught.fetch_add(1);
            const std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
          }
        });
      });
    });
    CHECK(caught.load() == kItems);
    // Workers of the pool among them.
    if (workers) CHECK(threads.size() > 1);
  }
}

TEST_CASE("STEP: a file whose reading runs the kernel off its stack is refused, and good files read as before") {
  TempDir folder("step_kernel_faults");
  const std::string good = (folder.path / "two.step").string();
  REQUIRE(stepfixture::writeTwoSolids(good));
  for (const bool parallel : {false, true}) {
    CAPTURE(parallel);
    const StepReading before = readStep(good, parallel, true);
    REQUIRE(before.objects.size() == 2);
    // Twice in a row, then the good file again.
    for (int round = 0; round < 2; ++round) {
      const StepReading deep = readStep(kDeepFile, parallel, true);
      CHECK(deep.read);
      CHECK(deep.objects.empty());
      CHECK(deep.report.damaged);
      CHECK(deep.report.solids == 0);
      CHECK_FALSE(deep.report.outOfMemory);
    }
    CHECK(sameTriangles(readStep(good, parallel, true), before));
  }
}

// The kernel asks an oriented edge for its ends by asking the edge it names:
// one that names itself, at once or through others, sends it round without
// end as it checks the file. Such a file is refused before that check, with
// no fault of the kernel's to recover from.
TEST_CASE("STEP: a file whose oriented edges name themselves is refused without a fault") {
  TempDir folder("step_edge_cycle");
  const std::string head =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
  const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
  const struct {
    const char* name;
    std::string path;  // a file of the tests' data, or empty for `entities`
    const char* entities;
  } cases[] = {
      {"itself", "", "#1 = EDGE_LOOP('',(#2));\n#2 = ORIENTED_EDGE('',*,*,#2,.T.);\n"},
      {"through another", "",
       "#1 = EDGE_LOOP('',(#2,#3));\n#2 = ORIENTED_EDGE('',*,*,#3,.F.);\n#3 = ORIENTED_EDGE('',*,*,#2,.T.);\n"},
      {"through a chain into a cycle", "",
       "#1 = EDGE_LOOP('',(#2));\n#2 = ORIENTED_EDGE('',*,*,#3,.T.);\n#3 = ORIENTED_EDGE('',*,*,#4,.F.);\n"
       "#4 = ORIENTED_EDGE('',*,*,#3,.T.);\n"},
      // A mangled reference the kernel resolves to the edge itself.
      {"the shared damaged face", kDeepFile, ""},
  };
  REQUIRE(step_read::catchKernelFaults());
  for (const auto& c : cases) {
    CAPTURE(c.name);
    std::string path = c.path;
    if (path.empty()) {
      path = (folder.path / "cycle.step").string();
      std::ofstream(path, std::ios::binary) << head << c.entities << tail;
    }
    for (const bool parallel : {false, true}) {
      CAPTURE(parallel);
      const unsigned faults = step_read::kernelFaults();
      const StepReading reading = readStep(path, parallel, true);
      CHECK(reading.read);
      CHECK(reading.report.damaged);
      CHECK(reading.objects.empty());
      CHECK(step_read::kernelFaults() == faults);
    }
  }
}

// The kernel's reader recurses for each parenthesis a value nests in. A file
// nested deeper than the reading's stack holds is refused before the kernel
// reads it (run off that stack, the reading could fault inside the
// allocator, where nothing can go on); one nested as deep as it takes reads.
TEST_CASE("STEP: a file nested deeper than the reading takes is refused before it is read, one within it reads") {
  TempDir folder("step_deep_nesting");
  const struct {
    size_t depth;  // the entity's own parentheses included
    bool reads;
  } cases[] = {{1000, true},
               {step_read::kDeepestNesting, true},
               {step_read::kDeepestNesting + 1, false},
               {100000, false},
               {1000000, false}};
  const std::string path = (folder.path / "deep.step").string();
  for (const auto& c : cases) {
    const size_t depth = c.depth;
    CAPTURE(depth);
    REQUIRE(stepfixture::writeTwoSolidsWithNestedPoint(path, depth));
    // On a thread of its own, as the open command reads.
    for (const bool parallel : {false, true}) {
      CAPTURE(parallel);
      const StepReading reading = readStep(path, parallel, true);
      CHECK(reading.read);
      CHECK(reading.report.damaged != c.reads);
      CHECK(reading.objects.size() == (c.reads ? 2u : 0u));
    }
  }
}
