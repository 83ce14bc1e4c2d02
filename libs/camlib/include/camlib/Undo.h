#pragma once
// Base of every undoable change. A change that can be taken back builds a record
// derived from this that holds what it needs to restore the former state, and
// hands it, through a shared pointer, to the document's undo stack. There is no
// redo. Names are display texts (already translated by the caller).

#include <memory>
#include <string>

namespace undo {

class tvUndo {
public:
  virtual ~tvUndo();
  virtual double GetValue() const = 0;
  virtual std::wstring GetName() const = 0;
  // Records that keep a name store it; the others ignore it.
  virtual void SetName(std::wstring name) = 0;
  virtual bool CanUndo() const = 0;
  // Restores the recorded state; false on failure.
  virtual bool Undo() = 0;
  virtual bool CanRedo() const = 0;
};

}  // namespace undo
