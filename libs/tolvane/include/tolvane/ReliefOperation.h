#pragma once
// tvReliefOperation: a parametrised, undoable change of a relief's heights. An
// operation lets the user edit its parameters, applies itself under a progress
// display, describes itself for a list and as a script line, and leaves undo
// records behind. Operations always live in shared pointers.
//
// Two undo records belong to it: tvReliefReplaceRelief puts a saved height
// grid back into its relief (held weakly: an undo after the relief is gone
// fails instead of touching freed memory), and UndoEditParameters puts an
// operation's former parameters back.

#include <memory>
#include <string>

#include "camlib/Undo.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"

class CGeometry;
class tvProgressBar;

class tvReliefOperation : public std::enable_shared_from_this<tvReliefOperation> {
public:
  virtual ~tvReliefOperation();

  virtual std::shared_ptr<tvReliefOperation> Clone() const = 0;
  // Whether the operation is offered for the geometry.
  virtual bool AppliesTo(const CGeometry* geometry) const = 0;
  virtual ReliefImage GetIcon() const = 0;
  // The operation with its parameters, for a list.
  virtual std::wstring GetDescription() const = 0;
  // A script line that recreates the operation.
  virtual std::string GetScript(const std::string& text) const = 0;
  virtual const char* GetName() const = 0;
  virtual bool CanApply(const CGeometry* geometry) const = 0;
  // Changes the heights and fills `undoRecord` with a record that restores
  // them; true on success.
  virtual bool Apply(CGeometry* geometry, std::shared_ptr<undo::tvUndo>& undoRecord,
                     tvProgressBar* progress) = 0;
  // Whether applying changes the heights, and whether it changes the grid's size.
  virtual bool ChangesHeights() const = 0;
  virtual bool ChangesSize() const = 0;
  // Lets the user change the parameters; fills `undoRecord` with a record that
  // restores the former ones. True when the user accepted.
  virtual bool Edit(CGeometry* geometry, std::shared_ptr<undo::tvUndo>& undoRecord) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Parameters changed since the last Apply.
  virtual bool IsDirty() const = 0;
  // Grows with every change and every application.
  virtual int32_t GetRevision() const = 0;
  // Takes the parameters of another operation of the same kind; false for
  // another kind.
  virtual bool CopyParameters(const tvReliefOperation& other) = 0;
  virtual size_t GetObjectSize() const = 0;

  // Restores an operation's parameters from a clone taken before an edit.
  class UndoEditParameters : public undo::tvUndo {
  public:
    explicit UndoEditParameters(std::shared_ptr<tvReliefOperation> operation);
    double GetValue() const override { return 0.004; }
    std::wstring GetName() const override { return name; }
    void SetName(std::wstring newName) override { name = std::move(newName); }
    bool CanUndo() const override { return true; }
    // False when the operation is held by nobody but this record.
    bool Undo() override;
    bool CanRedo() const override { return false; }

  private:
    std::shared_ptr<tvReliefOperation> operation;
    std::shared_ptr<tvReliefOperation> saved;
    std::wstring name;
  };
};

// Puts a saved height grid back into its relief.
class tvReliefReplaceRelief : public undo::tvUndo {
public:
  tvReliefReplaceRelief(std::weak_ptr<tvReliefModel> relief, std::shared_ptr<ReliefGrid> grid,
                        std::wstring name);
  double GetValue() const override { return 0.0; }
  std::wstring GetName() const override { return name; }
  void SetName(std::wstring newName) override { name = std::move(newName); }
  bool CanUndo() const override { return true; }
  // The relief's SetGrid with the stored grid itself: false when the relief is
  // gone or its grid changed size.
  bool Undo() override;
  bool CanRedo() const override { return false; }

private:
  std::shared_ptr<ReliefGrid> grid;
  std::wstring name;
  std::weak_ptr<tvReliefModel> relief;
};

std::shared_ptr<undo::tvUndo> makeReliefReplaceUndo(std::weak_ptr<tvReliefModel> relief,
                                                    std::shared_ptr<ReliefGrid> grid,
                                                    std::wstring name);
