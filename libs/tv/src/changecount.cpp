#include "tv/changecount.h"

#include <atomic>

#include "tv/Exception.h"

namespace {

// Process-wide source of counter ids; atomic so that counters made on
// different threads never share an id.
std::atomic<int32_t> g_next_counter_id{0};

int32_t drawCounterId() { return g_next_counter_id.fetch_add(1); }

}  // namespace

ChangeCount::ChangeCount() : count(0), id(drawCounterId()), locked_(false) {}

ChangeCount::ChangeCount(const ChangeCount& other, bool locked)
    : count(other.count), id(locked ? other.id : drawCounterId()), locked_(locked) {}

int ChangeCount::Increment() {
  TV_ASSERT(locked_==0);
  return ++count;
}

void ChangeCount::LockedCopy(const ChangeCount& source) {
  count = source.count;
  id = source.id;
  locked_ = true;
}
