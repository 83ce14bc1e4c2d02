/*
 * Holds the open document's job, geometry and undo records, and tells listeners when geometry,
 * stock or the undo stack changes. Unsaved changes are found by comparison, not by a flag: the
 * geometry's change count and the job's file text are set against the values kept at the last
 * mark.
 */
#include "tolvane/TolvaneDoc.h"

#include "camlib/EventWatcher.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "camlib/Undo.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"

CTolvaneDoc::CTolvaneDoc() {
  job = makeJob();
  geometry = std::make_shared<CPolygonModel2>();
  // Comes last, so the baseline is taken from the new job and geometry.
  MarkUnchanged();
}

CTolvaneDoc::~CTolvaneDoc() {
  undoStack.clear();
  toolLibrary.Release();
  job.reset();
  geometry.reset();
}

// A null geometry is stored too, but without a notification.
void CTolvaneDoc::SetGeometry(std::shared_ptr<CGeometry> newGeometry) {
  geometry = std::move(newGeometry);
  if (geometry) notifyGeometryChanged();
}

void CTolvaneDoc::SetJob(std::shared_ptr<CJob> newJob) {
  if (!newJob) return;
  const std::shared_ptr<CJob> oldJob = job;  // alive until the end
  if (oldJob) {
    // The retract height and any stock carry over from the old job, overwriting the new job's own.
    newJob->SetRetractHeight(oldJob->GetRetractHeight());
    if (auto oldStock = oldJob->GetStock()) newJob->SetStock(oldStock);
  }
  job = newJob;
  if (auto stock = job->GetStock()) {
    const Point size = stock->GetBounds().GetSize();
    // A NaN extent counts as non-zero.
    if (size.x == 0.0 || size.y == 0.0 || size.z == 0.0) {
      // Stock with a zero extent, say 100 x 50 x 0, is replaced by one made from the geometry's
      // bounding box.
      if (geometry) job->SetStock(stock->FromBox(geometry->GetBoundingBox(true)));
    }
  }
  notifyStockChanged(job->GetStock());
}

bool CTolvaneDoc::PushUndo(std::shared_ptr<undo::tvUndo> record) {
  if (!record) return false;
  undoStack.push_back(std::move(record));
  while (undoStack.size() > kMaxUndo) undoStack.erase(undoStack.begin());
  notifyUndoStackChanged(this);
  return true;
}

bool CTolvaneDoc::Undo() {
  if (undoStack.empty()) return false;
  const std::shared_ptr<undo::tvUndo> record = undoStack.back();
  // Taken off before it runs, so a record whose Undo returns false is gone as well.
  undoStack.pop_back();
  const bool result = record->Undo();
  notifyUndoStackChanged(this);
  return result;
}

void CTolvaneDoc::ClearUndo() {
  undoStack.clear();
  notifyUndoStackChanged(this);
}

std::string CTolvaneDoc::JobState() const {
  // What a job file keeps; the writer only reads the document.
  return job ? jobFileTextWithoutModel(const_cast<CTolvaneDoc&>(*this)) : std::string();
}

void CTolvaneDoc::MarkUnchanged() {
  if (geometry) savedGeometryCount = geometry->GetChangeCount();
  savedJobState = JobState();
}

// Leaves savedJobState alone, so job edits still count as unsaved.
void CTolvaneDoc::MarkGeometryUnchanged() {
  if (geometry) savedGeometryCount = geometry->GetChangeCount();
}

bool CTolvaneDoc::HasUnsavedChanges() const {
  if (geometry && geometry->GetChangeCount() != savedGeometryCount) return true;
  return JobState() != savedJobState;
}
