#pragma once
// A change counter: the owner increments it on every edit; a consumer keeps a
// locked copy taken when it last built something from the owner and compares
// it with the owner's counter later. Each counter carries an id of its own, so
// a copy of an object (new id) never equals the object it was copied from.

#include <cstdint>

class ChangeCount {
public:
  // Count 0, a fresh id, unlocked.
  ChangeCount();
  // Copies count and id; an unlocked copy draws a fresh id instead.
  ChangeCount(const ChangeCount& other, bool locked);
  ChangeCount(const ChangeCount&) = default;
  ChangeCount& operator=(const ChangeCount&) = default;

  int GetCount() const { return count; }
  int GetId() const { return id; }

  // Adds one edit and returns the new count; a locked snapshot must not be
  // incremented.
  int Increment();

  bool operator==(const ChangeCount& other) const { return count == other.count && id == other.id; }
  bool operator!=(const ChangeCount& other) const { return !(*this == other); }

  // Makes this counter a locked snapshot of source.
  void LockedCopy(const ChangeCount& source);

private:
  int32_t count = 0;
  int32_t id = 0;
  bool locked_ = false;
};
