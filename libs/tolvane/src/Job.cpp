/*
 * Keeps a milling job's setups, one for a three-axis job and two for a flip or quick flip job, and
 * passes stock, program zero, depth, margins and operations on to them. The first setup is the
 * reference: stock, zero and depth are read back from it, and the second side is derived from it
 * or set separately. An operation added to the job goes into the first setup itself and into the
 * second as a clone, with copyGroups tying the two together by uuid. setupsMutex guards the setup
 * list; longer work runs on the copy GetSetups returns, because the mutex is not recursive.
 */
#include "tolvane/Job.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "camlib/EventWatcher.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/C3AxisSetup.h"
#include "tv/Exception.h"
#include "tv/dimension.h"

namespace {

// Atomic, so the translator can be installed on one thread while another translates; null leaves
// texts as they are.
std::atomic<JobTextTranslator> g_translator{nullptr};

// The bottom side of a flip job looks at the part from below: X kept, Y and Z
// reversed.
SetupTransform bottomFrame(const Point& origin) {
  return makeSetupFromAxes(origin, Point(1, 0, 0), Point(0, -1, 0));
}

}  // namespace

void setJobTextTranslator(JobTextTranslator translator) { g_translator = translator; }

// The pointer is loaded once, so the function tested is the function called even if another thread
// changes the translator in between.
std::wstring translateJobText(const std::wstring& text) {
  const JobTextTranslator translator = g_translator.load();
  return translator ? translator(text) : text;
}

CJob::CJob() { Reset(); }

CJob::~CJob() = default;

// Throws away the old setups with their operations and makes one or two new ones. The depth
// carries over from the old first setup, or is 12.7 when there was none, as during construction.
// The program zero modes are left alone, so the next SetStock applies them to the new frames. The
// lock is held throughout, so nothing called here may lock setupsMutex again.
void CJob::RebuildSetups(bool flip) {
  std::lock_guard<std::mutex> lock(setupsMutex);
  const double keptDepth = setups.empty() ? 12.7 : setups.front()->GetMaxDepth();
  // Only the flip shapes keep the stock.
  std::shared_ptr<CStock> keptStock;
  if (flip && !setups.empty()) keptStock = setups.front()->GetStock();
  setups.clear();
  // The links name operations that went with the old setups.
  copyGroups.clear();
  setups.push_back(makeSetup(translateJobText(L"Top Setup")));
  if (flip) {
    setups.push_back(makeSetup(translateJobText(L"Bottom Setup")));
    // Only the direction matters yet: SetProgramZeroPoint places this origin for a flip job,
    // SetQuickFlipStocks for a quick flip job.
    setups[1]->SetFrame(bottomFrame(Point(0, 0, 0)));
  }
  for (auto& setup : setups) {
    setup->SetMaxDepth(keptDepth);
    if (keptStock) setup->SetStock(keptStock);
  }
}

// The old stock is not carried over, so a caller that still needs it must fetch it first and set
// it again afterwards.
void CJob::Reset() {
  jobType = 0;
  RebuildSetups(false);
}

void CJob::MakeFlipJob() {
  jobType = 1;
  RebuildSetups(true);
}

void CJob::MakeQuickFlipJob() {
  MakeFlipJob();
  // Set last, because MakeFlipJob writes 1.
  jobType = 2;
}

size_t CJob::GetSetupCount() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  return setups.size();
}

size_t CJob::GetNumSetups() { return GetSetupCount(); }

std::shared_ptr<cam_setup> CJob::GetSetup(size_t index) {
  std::lock_guard<std::mutex> lock(setupsMutex);
  if (index >= setups.size())
    throw tv::Exception("CJob::GetSetup - index " + std::to_string(index) + " beyond the " +
                        std::to_string(setups.size()) + " setups of the job");
  return setups[index];
}

// Returns a copy of the list, so callers can loop over it without the lock and call methods that
// take it. The setups themselves are shared, not copied.
std::vector<std::shared_ptr<cam_setup>> CJob::GetSetups() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  return setups;
}

std::wstring CJob::GetSetupName(size_t side) {
  if (side > 1) return std::wstring();
  const auto list = GetSetups();
  if (side >= list.size()) return std::wstring();
  return list[side]->GetDescription();
}

std::wstring CJob::GetTitle() {
  return jobType == 1 ? translateJobText(L"Two-Side Milling Job") : translateJobText(L"3-Axis Job");
}

std::shared_ptr<CStock> CJob::GetStock() {
  // Read without the lock: GetRetractZ calls this while holding it.
  if (setups.empty()) return nullptr;
  return setups.front()->GetStock();
}

// The setups get the stock first, because SetProgramZero reads it back to place the zero. With
// modes 0, 0, 1 and a stock from (0, 0, 0) to (100, 50, 20) the zero lands on (0, 0, 20); an axis
// in mode 3 keeps its coordinate. Both sides receive the same stock, so a quick flip job needs
// SetQuickFlipStocks after this call.
bool CJob::SetStock(std::shared_ptr<CStock> stock) {
  for (auto& setup : GetSetups()) setup->SetStock(stock);
  SetProgramZero(zeroModeX, zeroModeY, zeroModeZ);
  notifyStockChanged(stock);
  return true;
}

void CJob::EnsureSetupAndStock() {
  if (GetSetupCount() == 0) Reset();
  if (!GetStock()) SetStock(makeRectStock(Point(0, 0, 0), Point(1, 1, 1)));
}

Point CJob::GetProgramZero() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  if (setups.empty()) return Point(0, 0, 0);
  return setups.front()->GetFrame().GetOrigin();
}

// Places the zero at a given point and marks the three axes as custom (mode 3), so a later
// SetStock leaves it there. In a flip job the second side's frame follows; a quick flip job's
// second frame is not touched.
void CJob::SetProgramZeroPoint(const Point& p) {
  const auto list = GetSetups();
  if (list.empty()) return;
  list[0]->SetFrame(makeTranslationSetup(p));
  zeroModeX = zeroModeY = zeroModeZ = 3;
  if (jobType == 1 && list.size() >= 2) {
    const auto stock = list[0]->GetStock();
    if (stock) {
      const Box3 box = stock->GetBounds();
      const Point m = box.min, M = box.max;
      const Point c = (m + M) / 2;
      const Point q = list[0]->GetFrame().GetOrigin();
      // Mirrors the zero about the stock's middle in Y and carries its distance from the top face
      // over to the bottom face. With a stock from (0, 0, 0) to (100, 50, 20), a zero at (10, 5,
      // 18) gives (10, 45, 2).
      const Point origin(q.x, c.y - (q.y - c.y), m.z - (q.z - M.z));
      list[1]->SetFrame(bottomFrame(origin));
    }
  }
  MarkOperationsDirty();
}

// Returns false and changes nothing without a stock. The current zero is passed along so that an
// axis in mode 3 can keep it.
bool CJob::SetProgramZero(int modeX, int modeY, int modeZ) {
  const auto stock = GetStock();
  if (!stock || GetSetupCount() == 0) return false;
  RigidTransform identity;
  identity.SetIdentity();
  SetProgramZeroPoint(PlaceProgramZero(stock->GetBoundsInFrame(identity), modeX, modeY, modeZ, GetProgramZero()));
  // Must follow SetProgramZeroPoint, which has just set the modes to 3.
  zeroModeX = modeX;
  zeroModeY = modeY;
  zeroModeZ = modeZ;
  return true;
}

// Changes no job, so the job file reader can use the same arithmetic to compare a stored zero with
// the one the stock gives. For an axis from 0 to 100, mode 1 gives 100, mode 2 gives 50, mode 3
// keeps the coordinate, and 0 or another number gives 0.
Point CJob::PlaceProgramZero(const Box3& stock, int modeX, int modeY, int modeZ, Point zero) {
  auto place = [](int mode, double lo, double hi, double& coord) {
    switch (mode) {
      case 3: break;
      case 1: coord = hi; break;
      case 2: coord = (lo + hi) / 2; break;
      default: coord = lo; break;
    }
  };
  place(modeX, stock.min.x, stock.max.x, zero.x);
  place(modeY, stock.min.y, stock.max.y, zero.y);
  place(modeZ, stock.min.z, stock.max.z, zero.z);
  return zero;
}

void CJob::GetProgramZeroModes(int& modeX, int& modeY, int& modeZ) const {
  modeX = zeroModeX;
  modeY = zeroModeY;
  modeZ = zeroModeZ;
}

// Records the modes without moving the zero, for use after SetProgramZeroPoint when a job is
// loaded. One mode outside 0 to 3 rejects all three.
bool CJob::RestoreProgramZeroModes(int modeX, int modeY, int modeZ) {
  for (int mode : {modeX, modeY, modeZ})
    if (mode < 0 || mode > 3) return false;
  zeroModeX = modeX;
  zeroModeY = modeY;
  zeroModeZ = modeZ;
  return true;
}

// Holds the lock across the call, so GetRetractZForFrame and what it calls must not take
// setupsMutex.
double CJob::GetRetractZ() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  if (setups.empty()) return 0;
  return GetRetractZForFrame(setups.front()->GetFrame());
}

// The height is measured in the given frame: with the frame's origin on the stock's top face and a
// retract height of 5, the result is 5. Without a stock it is -1.
double CJob::GetRetractZForFrame(SetupTransform frame) {
  const double h = retractHeight;
  double z = 0;
  if (GetReferenceZ(&z)) return z + h;
  const auto stock = GetStock();
  if (!stock) return -1;
  return stock->GetBoundsInFrame(frame.GetTransform()).max.z + h;
}

// No reference height exists here, so out stays unwritten and the retract height is based on the
// stock's top.
bool CJob::GetReferenceZ(double* /*out*/) { return false; }

bool CJob::CanChangeProgramZero() { return true; }

bool CJob::HandleText(std::string /*text*/) { return false; }

void CJob::SetMaxDepth(double mm) {
  std::lock_guard<std::mutex> lock(setupsMutex);
  // The sign is dropped, so -12 and 12 both store a depth of 12.
  for (auto& setup : setups) setup->SetMaxDepth(std::fabs(mm));
}

double CJob::GetMaxDepth() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  return setups.empty() ? 0.0 : setups.front()->GetMaxDepth();
}

void CJob::SetTolerance(double mm) {
  tolerance = mm;
  {
    // The inner block releases the lock before MarkOperationsDirty takes it again; holding it
    // there would deadlock.
    std::lock_guard<std::mutex> lock(setupsMutex);
    for (auto& setup : setups) setup->SetTolerance(mm);
  }
  MarkOperationsDirty();
}

double CJob::GetTolerance() { return tolerance; }

void CJob::SetMachineMargin(double mm) {
  // An unchanged margin returns early, so operations are not marked for recalculation without
  // need.
  if (mm == machineMargin) return;
  machineMargin = mm;
  MarkOperationsDirty();
  ApplySettingsToSetups();
}

double CJob::GetMachineMargin() { return machineMargin; }

void CJob::SetMachineEntireStock(bool entire) {
  machineEntireStock = entire;
  // The former margin is not remembered for when this is switched off. To keep a margin along with
  // this flag, set the margin afterwards, as loading a job does.
  if (entire) SetMachineMargin(0.0);
  MarkOperationsDirty();
  ApplySettingsToSetups();
}

bool CJob::GetMachineEntireStock() { return machineEntireStock; }

void CJob::ApplySettingsToSetups() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  for (auto& setup : setups) {
    setup->SetTolerance(tolerance);
    setup->SetMachineEntireStock(machineEntireStock);
    setup->SetMachineMargin(machineMargin);
  }
}

void CJob::MarkOperationsDirty() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  for (auto& setup : setups) setup->MarkOperationsDirty();
}

void CJob::ClearOperations() {
  std::lock_guard<std::mutex> lock(setupsMutex);
  for (auto& setup : setups) setup->ClearOperations();
  copyGroups.clear();
}

// The operation itself goes into the first setup and a linked clone into the other. If only the
// second setup refuses its clone, the result is false but the first setup keeps the operation.
bool CJob::AddOperation(std::shared_ptr<CMachineOp> op) {
  if (!op) return false;
  op->SetTolerance(Dimension(1, tolerance));
  const auto list = GetSetups();
  bool all = true;
  for (size_t i = 0; i < list.size(); ++i) {
    std::shared_ptr<CMachineOp> entry = i == 0 ? op : CopyForSetup(op);
    if (!list[i]->AddOperation(entry)) {
      all = false;
      // Already in the job: a fresh clone would duplicate it in the other setups.
      if (i == 0) break;
    }
  }
  ApplySettingsToSetups();
  return all;
}

// Does not follow the copy links; RemoveOperationCopies takes the linked clones out as well.
bool CJob::RemoveOperation(std::shared_ptr<CMachineOp> op) {
  bool any = false;
  for (auto& setup : GetSetups())
    if (setup->RemoveOperation(op)) any = true;
  return any;
}

// Puts both uuids in one group: a's if it has one, else b's, else a new one. Equal uuids need no
// link, because GetOperationCopies matches them directly.
void CJob::LinkCopies(const std::string& a, const std::string& b) {
  if (a == b) return;
  const auto ia = copyGroups.find(a), ib = copyGroups.find(b);
  const int group = ia != copyGroups.end()   ? ia->second
                    : ib != copyGroups.end() ? ib->second
                                             : nextCopyGroup++;
  copyGroups[a] = group;
  copyGroups[b] = group;
}

std::shared_ptr<CMachineOp> CJob::CopyForSetup(const std::shared_ptr<CMachineOp>& op) {
  auto copy = op->Clone();
  // A kind that clones as a new operation drops the user's name; the copy is
  // the same toolpath seen from another side, so it keeps it.
  if (copy->GetDescription() != op->GetDescription()) copy->SetDescription(op->GetDescription());
  LinkCopies(op->GetUuid(), copy->GetUuid());
  return copy;
}

// Lists the operations with this uuid or in its group, setup by setup, the operation itself
// included. An unlinked uuid finds exact matches only.
std::vector<std::shared_ptr<CMachineOp>> CJob::GetOperationCopies(const std::string& uuid) {
  std::vector<std::shared_ptr<CMachineOp>> found;
  if (uuid.empty()) return found;
  const auto own = copyGroups.find(uuid);
  for (const auto& setup : GetSetups())
    for (const auto& op : setup->GetOperations()) {
      if (!op) continue;
      const std::string id = op->GetUuid();
      bool linked = id == uuid;
      if (!linked && own != copyGroups.end()) {
        const auto other = copyGroups.find(id);
        linked = other != copyGroups.end() && other->second == own->second;
      }
      if (linked) found.push_back(op);
    }
  return found;
}

// Brings the linked copies in line with an edited operation by putting a fresh clone of it in the
// place of each, while keeping whether that copy was enabled. The copies are collected before the
// loop, since cloning adds links.
void CJob::ReplaceOperationCopies(const std::shared_ptr<CMachineOp>& op) {
  if (!op) return;
  const auto copies = GetOperationCopies(op->GetUuid());
  for (const auto& setup : GetSetups()) {
    const auto ops = setup->GetOperations();
    for (size_t i = 0; i < ops.size(); ++i) {
      const auto& old = ops[i];
      if (old == op || std::find(copies.begin(), copies.end(), old) == copies.end()) continue;
      auto copy = CopyForSetup(op);
      copy->SetEnabled(old->IsEnabled());
      copy->SetTolerance(op->GetTolerance());
      // The replaced uuid leaves the group unless the operation or its new clone still uses it.
      if (old->GetUuid() != op->GetUuid() && old->GetUuid() != copy->GetUuid())
        copyGroups.erase(old->GetUuid());
      setup->RemoveOperation(old);
      setup->AddOperation(copy);
      // The clone was added at the end and moves back to the old position: of four operations with
      // the second replaced, it goes from index 3 to 1.
      setup->MoveOperation(static_cast<int>(setup->GetOperationCount()) - 1, static_cast<int>(i));
    }
  }
}

bool CJob::RemoveOperationCopies(const std::string& uuid) {
  // The whole group is collected before links are erased; erasing first would lose the way to the
  // remaining copies.
  const auto copies = GetOperationCopies(uuid);
  for (const auto& op : copies) {
    for (const auto& setup : GetSetups()) setup->RemoveOperation(op);
    copyGroups.erase(op->GetUuid());
  }
  return !copies.empty();
}

// Gives the two sides of a quick flip job their own blocks, frames and depths; false, with nothing
// changed, unless there are two setups and both stocks. Call it after SetStock and SetMaxDepth,
// which would overwrite these values.
bool CJob::SetQuickFlipStocks(std::shared_ptr<CStock> top, std::shared_ptr<CStock> bottom,
                              double topDepth, std::optional<Point> bottomZero) {
  const auto list = GetSetups();
  if (list.size() != 2 || !top || !bottom) return false;
  const Box3 h = top->GetBounds();
  const Box3 g = bottom->GetBounds();
  list[0]->SetStock(top);
  list[1]->SetStock(bottom);
  // The first side's zero is the centre of the top face: (50, 30, 20) for a block from (0, 0, 0)
  // to (100, 60, 20).
  list[0]->SetFrame(makeTranslationSetup(Point((h.min.x + h.max.x) / 2, (h.min.y + h.max.y) / 2, h.max.z)));
  // With Y reversed in this frame, the block's maximum Y is where the frame's own Y starts.
  list[1]->SetFrame(bottomFrame(bottomZero ? *bottomZero : Point(g.min.x, g.max.y, g.max.z)));
  list[0]->SetMaxDepth(topDepth);
  list[1]->SetMaxDepth(g.max.z - g.min.z);
  return true;
}

void CJob::ClearBoundaryPolylines() {
  boundaryPolylines.clear();
  exclusionPolylines.clear();
}

// Calculates the sides that have operations and succeeds only if they all do. A failure with a
// message on the first side does not keep the second from being calculated.
bool CJob::Calculate(std::shared_ptr<CGeometry> geometry, std::shared_ptr<tvProgressBar> progress,
                     std::wstring& message) {
  const auto list = GetSetups();
  if (list.empty()) {
    message = translateJobText(L"No machine setups");
    return false;
  }
  // A setup without operations is passed over (a quick flip job has them on
  // its first side only); the job fails only when no setup has any.
  const bool top = list[0]->GetOperationCount() > 0;
  const bool bottom = list.size() == 2 && list[1]->GetOperationCount() > 0;
  if (!top && !bottom) {
    message = translateJobText(L"No machine operations enabled");
    return false;
  }
  bool result = true;
  if (top) {
    list[0]->SetBoundaries(boundaryPolylines, exclusionPolylines);
    result = calculateSetup(list[0], geometry, progress, message);
    // Cancelled (false without a message): the second side is not started.
    if (!result && message.empty()) return false;
  }
  if (bottom) {
    // Mirror the polylines across the stock's middle in Y and carry them from
    // the top frame's origin to the bottom frame's origin.
    Box3 box;
    if (auto stock = list[0]->GetStock()) box = stock->GetBounds();
    const Point t0 = list[0]->GetFrame().GetOrigin();
    const Point t1 = list[1]->GetFrame().GetOrigin();
    // Works on copies, so the job's own polylines stay as seen from the top and can be used again.
    // For a stock from Y 0 to 50, the mirroring step turns Y 5 into 45.
    auto mirror = [&](const std::vector<CPolyline>& in) {
      std::vector<CPolyline> out;
      out.reserve(in.size());
      for (const auto& line : in) {
        CPolyline moved;
        for (int i = 0; i < line.Size(); ++i) {
          const Point p = line[i];
          moved.Add(Point(p.x, box.max.y - (p.y - box.min.y), p.z) - t0 + t1);
        }
        out.push_back(moved);
      }
      return out;
    };
    list[1]->SetBoundaries(mirror(boundaryPolylines), mirror(exclusionPolylines));
    const bool second = calculateSetup(list[1], geometry, progress, message);
    result = result && second;
  }
  return result;
}

// The retract height is worked out in this side's own frame, while programTools receives the
// setups of the whole job.
bool CJob::OutputSetup(size_t side, COutput* output, std::shared_ptr<tv::progress> progress) {
  if (side > 1) return false;
  const auto list = GetSetups();
  if (side >= list.size()) return false;
  const auto setup = list[side];
  const double retractZ = GetRetractZForFrame(setup->GetFrame());
  return outputSetup(setup, output, retractZ, true, false, progress, programTools(list));
}

json_value CJob::ToJSON() {
  // May create a setup and a 1 by 1 by 1 block, so writing an empty job can change it.
  EnsureSetupAndStock();
  json_value object = json_value::MakeObject();
  object["JOB_TYPE"] = json_value::MakeString(jobType == 1 ? "flip" : "3axis");
  object["RETRACT_HEIGHT"] = json_value::MakeDouble(retractHeight);
  if (auto stock = GetStock()) object["STOCK"] = stock->ToJSON(1);
  const auto list = GetSetups();
  json_value toolpaths = json_value::MakeArray();
  if (!list.empty()) {
    object["SETUP"] = list[0]->ToJSON();
    for (auto& op : list[0]->GetOperations()) toolpaths.Append(op->ToJSON());
  }
  object["ZERO"] = pointToJson(GetProgramZero());
  object["TOOLPATHS"] = toolpaths;
  return object;
}

std::shared_ptr<CJob> makeJob() { return std::make_shared<CJob>(); }

// Searches the first setup first, so its operation is returned when a clone has the same uuid.
std::shared_ptr<CMachineOp> findOperationByUuid(std::shared_ptr<CJob> job, std::string uuid) {
  if (!job) return nullptr;
  for (auto& setup : job->GetSetups())
    for (auto& op : setup->GetOperations())
      if (op && op->GetUuid() == uuid) return op;
  return nullptr;
}

void includeAllOperationsInOutput(std::shared_ptr<CJob> job) {
  if (!job) return;
  for (auto& setup : job->GetSetups())
    for (auto& op : setup->GetOperations())
      if (op) op->SetOutputFlag(true);
}

// 0.1 inch is 2.54 mm; the job plays no part in the result.
double tenthInchInMM(std::shared_ptr<CJob> /*job*/) { return Dimension(0, 0.1).ValueIn(true); }
