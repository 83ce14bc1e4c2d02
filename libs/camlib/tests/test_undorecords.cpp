/*
 * Runs the records built by makeUndoFunction and makeUndoVec and compares the trace they leave in
 * a shared list. A step logs its letter and returns a preset result, so the list shows which
 * members ran and in what order. doctest re-enters the case from the top for each subcase, so the
 * list starts empty every time.
 */
#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

#include "camlib/UndoRecords.h"

TEST_CASE("undo records: function and compound records") {
  std::vector<std::string> order;
  // The letter is logged before the result is returned, so a failing step shows up too. The record
  // holds a reference to order and must not be undone after it is gone.
  auto step = [&order](const char* name, bool ok) {
    return makeUndoFunction(std::wstring(name, name + 1), [&order, name, ok] {
      order.push_back(name);
      return ok;
    });
  };

  SUBCASE("members are undone last first") {
    auto vec = makeUndoVec(L"All", {step("A", true), step("B", true), step("C", true)});
    CHECK(vec->Undo());
    CHECK(order == std::vector<std::string>{"C", "B", "A"});
  }
  SUBCASE("a failing member stops the compound; the ones before it are left") {
    auto vec = makeUndoVec(L"All", {step("A", true), step("B", false), step("C", true)});
    CHECK_FALSE(vec->Undo());
    // C succeeds, B logs itself and returns false, and A is never reached.
    CHECK(order == std::vector<std::string>{"C", "B"});
  }
  SUBCASE("empty lists and empty members") {
    CHECK(makeUndoVec(L"None", {})->Undo());
    CHECK(makeUndoVec(L"Nulls", {nullptr, nullptr})->Undo());
    // A null member is skipped and counts as success, so A still runs after it.
    CHECK(makeUndoVec(L"Mixed", {step("A", true), nullptr, step("C", true)})->Undo());
    CHECK(order == std::vector<std::string>{"C", "A"});
  }
  SUBCASE("a compound inside a compound") {
    auto inner = makeUndoVec(L"Inner", {step("A", true), step("B", true)});
    auto outer = makeUndoVec(L"Outer", {inner, step("C", true)});
    CHECK(outer->Undo());
    // The outer record undoes C first, then the inner one runs its own members backwards, B before
    // A.
    CHECK(order == std::vector<std::string>{"C", "B", "A"});
  }
  SUBCASE("a function record passes its function's result on") {
    CHECK(step("A", true)->Undo());
    CHECK_FALSE(step("B", false)->Undo());
    CHECK(order == std::vector<std::string>{"A", "B"});
  }
  SUBCASE("names, values and flags") {
    for (auto record : {makeUndoFunction(L"Translate Geometry", [] { return true; }),
                        makeUndoVec(L"Translate Geometry", {})}) {
      // SetName has no effect on these records; the name given at creation stays.
      record->SetName(L"Other");
      CHECK(record->GetName() == L"Translate Geometry");
      CHECK(record->GetValue() == 0.0);
      CHECK(record->CanUndo());
      CHECK_FALSE(record->CanRedo());
    }
  }
  SUBCASE("an empty function raises bad_function_call") {
    CHECK_THROWS_AS(makeUndoFunction(L"Empty", nullptr)->Undo(), std::bad_function_call);
  }
}
