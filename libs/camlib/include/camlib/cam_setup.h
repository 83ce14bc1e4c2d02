#pragma once
// cam_setup: one clamping of the stock on the machine - a program-zero frame,
// a stock, the machining operations in program order, the machining limits
// (maximum depth, margin, whole-stock flag) and the boundary and exclusion
// loops that apply to it. A job owns one setup (two for a flip job); the setup
// is the unit that is calculated and written to an output.
//
// Lengths are millimetres. Boundary and exclusion loops are kept in job (world)
// coordinates; Calculate moves them into the frame. Every change that
// invalidates computed toolpaths (frame, stock, limits, replaced or cleared
// boundaries) marks all operations dirty; setting a value it already has marks
// nothing.
//
// Threads: the operations lock guards the operation list only. Parameters,
// frame, stock and boundaries are set before a calculation starts and are not
// changed while it runs.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/MachineBoundary.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"
#include "tv/json.h"

class CAMGeometry;
class CMachineOp;
class CMachineOp3D;
class CStock;
class clipper_poly2;

namespace tv {
class progress;
}

// Calculation status written by cam_setup::Calculate.
enum : int {
  kSetupStatusDone = 0,          // every operation computed succeeded
  kSetupStatusOutOfMemory = 1,   // memory ran out building the geometry or an operation
  kSetupStatusNoOperations = 2,  // the setup holds no operations
  kSetupStatusNotCompleted = 3,  // nothing needed computing, or the run stopped early
};

// Why an enabled operation is not calculated as it stands, in a phrase for
// the user (its tool is not valid, CTool::IsValid); empty when it can be.
std::wstring whyNotCalculable(const CMachineOp& op);

class cam_setup {
public:
  // Identity frame at the origin, no boundaries, a stock (0,0,0)-(20,20,20),
  // maximum depth 12.7, margin 0, whole stock.
  explicit cam_setup(const std::wstring& description);
  cam_setup(const cam_setup&) = delete;
  cam_setup& operator=(const cam_setup&) = delete;
  virtual ~cam_setup();

  // A copy of the pointer, not of the stock.
  virtual std::shared_ptr<CStock> GetStock() const;
  // {"maxDepth", "machineMargin", "machineEntireStock", "description",
  //  "toolpaths": [each operation's JSON in list order]}.
  virtual json_value ToJSON() const;

  // Operation list (each takes the operations lock).
  // False when this very object is already in the list; adding marks nothing.
  bool AddOperation(std::shared_ptr<CMachineOp> op);
  // Removes every entry of this object; true when one was removed.
  bool RemoveOperation(const std::shared_ptr<CMachineOp>& op);
  // Moves the operation at `from` before position `to` (counted before the
  // move; `to` = count appends). False, with nothing changed, when from = to,
  // to = from + 1, either is negative, from >= count or to > count.
  bool MoveOperation(int from, int to);
  // Empty when the index is past the end.
  std::shared_ptr<CMachineOp> GetOperation(unsigned index) const;
  unsigned GetOperationCount() const;
  // A new vector sharing the operation objects; iterate it without the lock.
  std::vector<std::shared_ptr<CMachineOp>> GetOperations() const;
  void ClearOperations();
  void MarkOperationsDirty();
  // Drops every operation's moves (and marks it dirty).
  void ClearToolpaths();
  bool AnyOperationDirty() const;
  // Gives every operation the tolerance in millimetres.
  void SetTolerance(double mm);

  double GetMaxDepth() const { return m_maxDepth; }
  void SetMaxDepth(double mm);
  double GetMachineMargin() const { return m_machineMargin; }
  void SetMachineMargin(double mm);
  bool GetMachineEntireStock() const { return m_machineEntireStock; }
  void SetMachineEntireStock(bool entireStock);
  SetupTransform GetFrame() const { return m_frame; }
  // Always replaces the frame and marks the operations dirty.
  void SetFrame(const SetupTransform& frame);
  // Keeps the current stock when the new one equals it, else replaces it and
  // marks the operations dirty; true in both cases. A null stock is refused
  // (false, nothing changed).
  bool SetStock(std::shared_ptr<CStock> stock);
  std::wstring GetDescription() const { return m_description; }
  void SetDescription(const std::wstring& description) { m_description = description; }

  // Replaces both loop lists (marks the operations dirty once).
  void SetBoundaries(const std::vector<CPolyline>& boundaryLoops,
                     const std::vector<CPolyline>& exclusionLoops);
  // Appends boundary loops, empties the exclusion list, marks dirty.
  void SetBoundary(const std::vector<CPolyline>& boundaryLoops);
  void ClearBoundaries();
  std::vector<CMachineBoundary> GetBoundaries() const { return m_boundaries; }
  std::vector<CMachineBoundary> GetExclusions() const { return m_exclusions; }

  // Recomputes every enabled, dirty operation against the geometry, which is
  // moved into the frame in place (pass a geometry made for this call). The
  // status gets one of the kSetupStatus codes. True when the run ended with
  // every enabled operation calculated (also when nothing needed computing);
  // false when there are no operations, memory ran out, no drop-cutter
  // geometry could be built, the progress was cancelled before the last
  // operation was done, an operation failed, or an operation's tool cannot cut
  // (whyNotCalculable: such an operation is not calculated, keeps no moves and
  // stays dirty, and the others are calculated). Exceptions other than
  // running out of memory or cancellation pass to the caller; operations
  // after the one that stopped the run stay dirty.
  bool Calculate(std::shared_ptr<CAMGeometry> geometry, std::shared_ptr<tv::progress> progress,
                 int& status);
  // Appends the part's outline at the floor height, grown by the margin:
  // outer loops to boundaries, the part's holes to exclusions. Appends
  // nothing once the progress node is cancelled.
  void CalculateBounds(const std::shared_ptr<CAMGeometry>& geometry, double tolerance,
                       double floorHeight, const std::shared_ptr<tv::progress>& progress,
                       std::vector<CPolylinef>& boundaries, std::vector<CPolylinef>& exclusions) const;

  // The box an operation may cut in, in the frame: the stock box grown in XY by
  // the margin, from the stock top down by the maximum depth.
  Box3 GetMachiningBox() const;

private:
  // Tells an operation that cut nothing so, and why where the setup knows it
  // (the model in the frame, the stock box).
  void warnNothingCut(CMachineOp3D& op, const Box3& modelBox, const Box3& stockBox) const;
  std::vector<std::shared_ptr<CMachineOp>> m_operations;
  mutable std::mutex m_operationsMutex;
  SetupTransform m_frame;
  std::vector<CMachineBoundary> m_boundaries;
  std::vector<CMachineBoundary> m_exclusions;
  std::shared_ptr<CStock> m_stock;
  double m_maxDepth = 12.7;
  double m_machineMargin = 0.0;
  bool m_machineEntireStock = true;
  std::wstring m_description;
};

// Clips each loop (more than 2 points) to `allowed` minus `removed`; the outer
// pieces replace the list.
void clipLoopsToRegion(std::vector<CPolylinef>& loops, const clipper_poly2& allowed,
                       const clipper_poly2& removed);
// Appends count + 1 points of the arc about the centre from start to end
// degrees (the centre once when the radius is not positive).
void appendArcPoints(const Point& centre, double radius, double startDegrees, double endDegrees,
                     int count, CPolyline& polyline);

// Lowers the scheduling priority of the calling thread (nice + 5) for its
// lifetime; threads it starts meanwhile inherit the lower priority. Raising it
// back needs privileges an ordinary process lacks, so the restore on
// destruction may quietly fail: use it on a thread made for the computation.
class ProcessPriorityGuard {
public:
  ProcessPriorityGuard();
  ~ProcessPriorityGuard();
  ProcessPriorityGuard(const ProcessPriorityGuard&) = delete;
  ProcessPriorityGuard& operator=(const ProcessPriorityGuard&) = delete;

  bool IsLowered() const { return m_lowered; }

private:
  bool m_lowered = false;
  long m_thread = 0;
  int m_savedNice = 0;
};
