#pragma once
// CRecentFiles: the five files opened last, slot 0 first, kept in the
// preferences as "Recent0" to "Recent4". The list never grows or shrinks;
// free slots hold empty text. Every change writes all five keys back.

#include <string>

#define NUM_RECENT_FILES 5

class CRecentFiles {
public:
  // Reads the slots, creating absent keys as empty text.
  CRecentFiles();

  int GetCount() const { return NUM_RECENT_FILES; }
  std::wstring Get(int i) const;
  // A new path goes first and drops the last slot; a listed one (compared
  // exactly) swaps with the first slot.
  void Add(const std::wstring& path);
  // For 0 < i < NUM_RECENT_FILES swaps slot i with slot 0 and saves.
  void MoveToFront(int i);
  void Save();

private:
  std::wstring slots[NUM_RECENT_FILES];
};
