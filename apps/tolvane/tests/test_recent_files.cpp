// The recent-file list kept in "Recent0" to "Recent4".
#include <doctest/doctest.h>

#include "AppFolders.h"
#include "Preferences.h"
#include "RecentFiles.h"

namespace {

void storeSlots(const std::vector<std::wstring>& slots) {
  CPreferences* prefs = getPreferences();
  // Slots beyond the given list are written as empty text, so storeSlots({}) empties all five.
  for (int i = 0; i < 5; ++i) {
    const std::string key = "Recent" + std::to_string(i);
    prefs->SetWString(key, i < static_cast<int>(slots.size()) ? slots[i] : L"");
  }
}

std::vector<std::wstring> slotsOf(const CRecentFiles& list) {
  std::vector<std::wstring> slots;
  for (int i = 0; i < list.GetCount(); ++i) slots.push_back(list.Get(i));
  return slots;
}

std::vector<std::wstring> storedSlots() {
  std::vector<std::wstring> slots;
  for (int i = 0; i < 5; ++i) {
    // The "?" survives only if the key cannot be read, which keeps a missing slot apart from an
    // empty one.
    std::wstring text = L"?";
    getPreferences()->GetWString("Recent" + std::to_string(i), text);
    slots.push_back(text);
  }
  return slots;
}

using Slots = std::vector<std::wstring>;

}  // namespace

TEST_CASE("Recent files: a listed path swaps to the front, a new one pushes the last out") {
  storeSlots({L"A", L"B", L"C", L"D", L"E"});
  // The list takes its content from the preferences when it is constructed, so the slots must be
  // stored first.
  CRecentFiles list;
  CHECK(slotsOf(list) == Slots{L"A", L"B", L"C", L"D", L"E"});
  list.Add(L"D");
  // D and A trade places while B and C stay put; the entries between them do not shift.
  CHECK(slotsOf(list) == Slots{L"D", L"B", L"C", L"A", L"E"});
  list.Add(L"F");
  // A new path does shift the others down, and E falls off the end.
  CHECK(slotsOf(list) == Slots{L"F", L"D", L"B", L"C", L"A"});
  // Changes reach the preferences at once, without a separate save step.
  CHECK(storedSlots() == slotsOf(list));
  list.Add(L"F");
  CHECK(slotsOf(list) == Slots{L"F", L"D", L"B", L"C", L"A"});
  list.Add(L"f");  // another case is another file
  CHECK(slotsOf(list) == Slots{L"f", L"F", L"D", L"B", L"C"});
  list.MoveToFront(3);
  // Index 3 held B, which trades places with the f in front.
  CHECK(slotsOf(list) == Slots{L"B", L"F", L"D", L"f", L"C"});
  CHECK(storedSlots() == slotsOf(list));
  // Index 0 is already in front and 5 is one past the last slot; neither changes anything.
  list.MoveToFront(0);
  list.MoveToFront(5);
  CHECK(slotsOf(list) == Slots{L"B", L"F", L"D", L"f", L"C"});
}

TEST_CASE("Recent files: a first run creates five empty keys; a bad key leaves its slot empty") {
  CPreferences* prefs = getPreferences();
  for (int i = 0; i < 5; ++i) prefs->RemoveKey("Recent" + std::to_string(i));
  {
    CRecentFiles list;
    CHECK(slotsOf(list) == Slots(5, L""));
    for (int i = 0; i < 5; ++i) CHECK(prefs->HasKey("Recent" + std::to_string(i)));
    CHECK(storedSlots() == Slots(5, L""));
  }
  storeSlots({L"A", L"B"});
  // A number is not readable as text, so slot 2 must come up empty instead of showing "7".
  prefs->SetLong("Recent2", 7);
  CRecentFiles list;
  CHECK(slotsOf(list) == Slots{L"A", L"B", L"", L"", L""});
  list.Add(L"C");
  CHECK(slotsOf(list) == Slots{L"C", L"A", L"B", L"", L""});
  // Empties the shared slots for the tests that follow.
  storeSlots({});
}
