/*
 * Checks a counter that pairs an id with a number of edits, so that a stored copy can tell whether
 * its source has changed since. A locked copy shares the id and refuses edits; an unlocked one
 * gets a new id and counts on by itself.
 */
#include <doctest/doctest.h>

#include <string>

#include "tv/Exception.h"
#include "tv/changecount.h"

TEST_CASE("ChangeCount ids, copies and comparison") {
  ChangeCount a;
  ChangeCount b;
  CHECK(a.GetCount() == 0);
  CHECK(b.GetCount() == 0);
  // Ids are handed out in sequence, so this holds only while no other ChangeCount is created
  // between a and b.
  CHECK(b.GetId() == a.GetId() + 1);
  CHECK(!(a == b));  // equal counts, different ids

  SUBCASE("a locked copy equals its source until the source is edited") {
    ChangeCount snap(a, true);
    CHECK(snap.GetId() == a.GetId());
    CHECK(snap == a);
    CHECK(a.Increment() == 1);
    CHECK(snap != a);
    snap.LockedCopy(a);
    CHECK(snap == a);
    CHECK(snap.GetCount() == 1);
  }
  SUBCASE("an unlocked copy keeps the count under a new id") {
    a.Increment();
    a.Increment();
    ChangeCount copy(a, false);
    CHECK(copy.GetCount() == 2);
    CHECK(copy.GetId() != a.GetId());
    CHECK(!(copy == a));
    CHECK(copy.Increment() == 3);  // and it can be edited
  }
  SUBCASE("same id, different counts differ") {
    ChangeCount snap(a, true);
    a.Increment();
    ChangeCount later(a, true);
    CHECK(snap.GetId() == later.GetId());
    CHECK(!(snap == later));
  }
  SUBCASE("a locked snapshot refuses Increment") {
    ChangeCount snap;
    snap.LockedCopy(a);
    std::string text;
    try {
      snap.Increment();
    } catch (const tv::Exception& e) {
      text = e.what();
    }
    // The message must carry the failed condition and the source file, and the refused call must
    // leave the count at 0.
    CHECK(text.find("locked_==0") != std::string::npos);
    CHECK(text.find("changecount.cpp") != std::string::npos);
    CHECK(snap.GetCount() == 0);
  }
}
