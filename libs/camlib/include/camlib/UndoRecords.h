#pragma once
// The two general-purpose undo records. A function record undoes by calling a
// stored function; a compound record undoes its members, the one given last
// first, and stops at the first member that fails (the members already undone
// stay undone, the rest are left alone). Neither can redo; both keep the name
// they were made with.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camlib/Undo.h"

// The function must not be empty.
std::shared_ptr<undo::tvUndo> makeUndoFunction(std::wstring name, std::function<bool()> function);

// Empty member pointers are skipped.
std::shared_ptr<undo::tvUndo> makeUndoVec(std::wstring name,
                                          std::vector<std::shared_ptr<undo::tvUndo>> records);
