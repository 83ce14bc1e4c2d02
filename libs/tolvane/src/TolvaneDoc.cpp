#include "tolvane/TolvaneDoc.h"

#include "camlib/EventWatcher.h"
#include "camlib/Geometry.h"
#include "camlib/Stock.h"
#include "camlib/Undo.h"
#include "camlib/cam_setup.h"
#include "tolvane/Job.h"
#include "tolvane/JobFile.h"
#include "tolvane/PolygonModel2.h"

CTolvaneDoc::CTolvaneDoc() {
  job = makeJob();
  geometry = std::make_shared<CPolygonModel2>();
  MarkUnchanged();
}

CTolvaneDoc::~CTolvaneDoc() {
  undoStack.clear();
  toolLibrary.Release();
  job.reset();
  geometry.reset();
}

void CTolvaneDoc::SetGeometry(std::shared_ptr<CGeometry> newGeometry) {
  geometry = std::move(newGeometry);
  if (geometry) notifyGeometryChanged();
}

void CTolvaneDoc::SetJob(std::shared_ptr<CJob> newJob) {
  if (!newJob) return;
  const std::shared_ptr<CJob> oldJob = job;  // alive until the end
  if (oldJob) {
    newJob->SetRetractHeight(oldJob->GetRetractHeight());
    if (auto oldStock = oldJob->GetStock()) newJob->SetStock(oldStock);
  }
  job = newJob;
  if (auto stock = job->GetStock()) {
    const Point size = stock->GetBounds().GetSize();
    // A NaN extent counts as non-zero.
    if (size.x == 0.0 || size.y == 0.0 || size.z == 0.0) {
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
  json_value state = json_value::MakeObject();
  if (!job) return std::string();
  state["jobType"] = json_value::MakeInt(job->GetJobType());
  serializePolylineList(state["boundary"], 0, job->GetBoundaryPolylines());
  serializePolylineList(state["exclusion"], 0, job->GetExclusionPolylines());
  int modeX = 0, modeY = 0, modeZ = 0;
  job->GetProgramZeroModes(modeX, modeY, modeZ);
  json_value modes = json_value::MakeArray();
  for (int mode : {modeX, modeY, modeZ}) modes.Append(json_value::MakeInt(mode));
  state["zeroModes"] = modes;
  json_value setups = json_value::MakeArray();
  for (const auto& setup : job->GetSetups()) {
    json_value item = json_value::MakeObject();
    if (auto stock = setup->GetStock()) {
      const Box3 box = stock->GetStoredBox();
      item["stockMin"] = pointToJson(box.min);
      item["stockMax"] = pointToJson(box.max);
    }
    item["zero"] = pointToJson(setup->GetFrame().GetOrigin());
    item["maxDepth"] = json_value::MakeDouble(setup->GetMaxDepth());
    std::vector<std::shared_ptr<CMachineOp>> operations = setup->GetOperations();
    serializeOperationList(item["operations"], 0, operations);
    setups.Append(item);
  }
  state["setups"] = setups;
  state["retract"] = json_value::MakeDouble(job->GetRetractHeight());
  state["wholeStock"] = json_value::MakeBool(job->GetMachineEntireStock());
  state["margin"] = json_value::MakeDouble(job->GetMachineMargin());
  state["tolerance"] = json_value::MakeDouble(job->GetTolerance());
  CMaterial m = material;
  CMaterial::Serialize(state["material"], 0, m);
  std::string text;
  state.Write(text, 0);
  return text;
}

void CTolvaneDoc::MarkUnchanged() {
  if (geometry) savedGeometryCount = geometry->GetChangeCount();
  savedJobState = JobState();
}

bool CTolvaneDoc::HasUnsavedChanges() const {
  if (geometry && geometry->GetChangeCount() != savedGeometryCount) return true;
  return JobState() != savedJobState;
}
