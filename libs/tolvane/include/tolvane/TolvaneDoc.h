#pragma once
// CTolvaneDoc: the one document of the running program. It owns the part model
// (a CGeometry), the job that says how the part is machined, the current
// material, the tool library and the undo stack of geometry and stock edits.
//
// Geometry and job are shared: the accessors hand out copies of the pointers,
// so a running calculation, an undo record or a dialog keeps alive what it
// holds after the document has replaced it. After construction neither
// pointer is empty. The undo stack never holds an empty record and never more
// than kMaxUndo records (oldest dropped); there is no redo.
//
// The document belongs to the user-interface thread and has no lock.

#include <memory>
#include <string>
#include <vector>

#include "camlib/Material.h"
#include "camlib/ToolLibrary.h"
#include "tv/changecount.h"

class CGeometry;
class CJob;
namespace undo {
class tvUndo;
}

class CTolvaneDoc : public std::enable_shared_from_this<CTolvaneDoc> {
public:
  static constexpr size_t kMaxUndo = 15;

  // A new job and an empty polygon model; nothing is broadcast.
  CTolvaneDoc();
  CTolvaneDoc(const CTolvaneDoc&) = delete;
  CTolvaneDoc& operator=(const CTolvaneDoc&) = delete;
  virtual ~CTolvaneDoc();

  std::shared_ptr<CGeometry> GetGeometry() const { return geometry; }
  // Broadcasts a geometry change unless the pointer is empty.
  void SetGeometry(std::shared_ptr<CGeometry> newGeometry);
  std::shared_ptr<CJob> GetJob() const { return job; }
  // The new job takes the old job's retract height and stock; a stock of zero
  // size on any axis is refitted to the model. Broadcasts the stock change
  // twice (three times after a refit). May be given the job already held.
  void SetJob(std::shared_ptr<CJob> newJob);
  CMaterial GetMaterial() const { return material; }
  void SetMaterial(const CMaterial& m) { material = m; }
  // The document keeps ownership.
  CToolLibrary* GetToolLibrary() { return &toolLibrary; }
  // The model's unit code: always 1 (millimetres).
  int GetUnits() const { return 1; }

  // False, nothing broadcast, for an empty record.
  bool PushUndo(std::shared_ptr<undo::tvUndo> record);
  bool CanUndo() const { return !undoStack.empty(); }
  // Removes and runs the newest record; its result. False on an empty stack.
  // A record that throws has already been removed; nothing is broadcast then.
  bool Undo();
  void ClearUndo();
  size_t GetUndoCount() const { return undoStack.size(); }

  // Whether the job changed since it was last opened or saved. The model is
  // compared by its change count (another model has a counter of its own),
  // everything else by the text a job file holds of it without the model.
  // Toolpaths are not kept in a job file and do not count. A new document is
  // unchanged.
  void MarkUnchanged();
  bool HasUnsavedChanges() const;
  // The model now held counts as the one last opened or saved, the rest of
  // the job as it was: for a model replaced by an identical copy.
  void MarkGeometryUnchanged();

  // The job file the document was opened from or last saved to; empty when
  // the document came from another kind of file or was never saved.
  const std::wstring& GetJobFilePath() const { return jobFilePath; }
  void SetJobFilePath(const std::wstring& path) { jobFilePath = path; }

private:
  std::shared_ptr<CGeometry> geometry;
  std::shared_ptr<CJob> job;
  CMaterial material;
  CToolLibrary toolLibrary;
  std::vector<std::shared_ptr<undo::tvUndo>> undoStack;
  ChangeCount savedGeometryCount;
  std::string savedJobState;
  std::wstring jobFilePath;

  std::string JobState() const;
};
