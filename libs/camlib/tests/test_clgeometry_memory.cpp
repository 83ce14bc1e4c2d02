// The drop set's memory report against the heap it really holds: every
// allocation of this test program goes through the counting operators below.
#include <doctest/doctest.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "camlib/clGeometry.h"
#include "camlib/clPoint.h"
#include "tv/progress.h"

namespace {
// Bytes handed out by operator new and not yet given back, as malloc counts
// them (its own rounding included).
std::atomic<long long> g_heapBytes{0};

void* countedAllocation(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  g_heapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void countedRelease(void* p) noexcept {
  if (!p) return;
  g_heapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }

namespace {

// A rolling surface of 2 x squares^2 facets over size x size mm.
void addSurface(tv::cl_geometry& g, int squares, double size) {
  const double step = size / squares;
  const auto p = [](double x, double y) {
    return Point(x, y, 3 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.4 * std::sin(x * 1.3 + y * 0.7));
  };
  for (int j = 0; j < squares; ++j)
    for (int i = 0; i < squares; ++i) {
      const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
      g.Add(p(x0, y0), p(x1, y0), p(x1, y1), false);
      g.Add(p(x0, y0), p(x1, y1), p(x0, y1), false);
    }
}

}  // namespace

TEST_CASE("cl_geometry: GetMemoryUse counts what the set holds") {
  // The workers exist before anything is counted.
  parallelFor(64, [](int, int) {});
  struct Case {
    const char* name;
    int squares;
    double size, sizeLimit;
    bool build;
  };
  // Buckets much larger and about as large as the facets (the lists are then
  // cut into parts or not), built or only filled.
  const Case cases[] = {{"fine facets, large buckets", 120, 30, 6, true},
                        {"facets as large as the buckets", 60, 30, 1, true},
                        {"filled, not built", 60, 30, 1, false}};
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    const long long before = g_heapBytes.load();
    const Box3 box(Point(0, 0, -4), Point(c.size, c.size, 4));
    auto g = makeClGeometry(box, 2 * c.squares * c.squares, 0.001, c.sizeLimit, true);
    addSurface(*g, c.squares, c.size);
    if (c.build) REQUIRE(g->Build(std::make_shared<tv::progress>()));
    const long long held = g_heapBytes.load() - before;
    const long long reported = g->GetMemoryUse();
    CAPTURE(held);
    CAPTURE(reported);
    // Within malloc's rounding of the set's few arrays (and the shared
    // pointer's count beside the object).
    CHECK(reported <= held);
    CHECK(reported >= held * 0.97);
    // Releasing the set gives it all back (but for a few bytes the program
    // may keep for the progress machinery).
    g.reset();
    CHECK(g_heapBytes.load() - before < 64);
  }
}
