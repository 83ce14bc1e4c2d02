/*
 * Wraps a callable, or a list of other records, as one undo record and hands it out as a shared
 * undo::tvUndo, so callers don't depend on the concrete classes. Both kinds refuse redo and ignore
 * renaming.
 */
#include "camlib/UndoRecords.h"

#include <algorithm>
#include <utility>

namespace {

class tvUndoFunction : public undo::tvUndo {
public:
  tvUndoFunction(std::function<bool()> fn, std::wstring n)
      : function(std::move(fn)), name(std::move(n)) {}

  double GetValue() const override { return 0.0; }
  std::wstring GetName() const override { return name; }
  void SetName(std::wstring) override {}
  bool CanUndo() const override { return true; }
  // No flag marks the record as used: a second call runs the function again. An empty function
  // throws std::bad_function_call.
  bool Undo() override { return function(); }
  bool CanRedo() const override { return false; }

private:
  std::function<bool()> function;
  std::wstring name;
};

class tvUndoVec : public undo::tvUndo {
public:
  tvUndoVec(std::vector<std::shared_ptr<undo::tvUndo>> list, std::wstring n)
      : records(std::move(list)), name(std::move(n)) {
    // Records given as A, B, C are undone as C, B, A, so a later step goes before the earlier one
    // it may build on.
    std::reverse(records.begin(), records.end());
  }

  double GetValue() const override { return 0.0; }
  std::wstring GetName() const override { return name; }
  void SetName(std::wstring) override {}
  bool CanUndo() const override { return true; }
  bool Undo() override {
    for (const auto& record : records) {
      // Null entries are skipped. A failure stops the run, and the records already undone stay
      // undone.
      if (record && !record->Undo()) return false;
    }
    return true;
  }
  bool CanRedo() const override { return false; }

private:
  std::vector<std::shared_ptr<undo::tvUndo>> records;  // the member given last first
  std::wstring name;
};

}  // namespace

std::shared_ptr<undo::tvUndo> makeUndoFunction(std::wstring name, std::function<bool()> function) {
  return std::make_shared<tvUndoFunction>(std::move(function), std::move(name));
}

std::shared_ptr<undo::tvUndo> makeUndoVec(std::wstring name,
                                          std::vector<std::shared_ptr<undo::tvUndo>> records) {
  return std::make_shared<tvUndoVec>(std::move(records), std::move(name));
}
