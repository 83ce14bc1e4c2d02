#pragma once
// CJob: how the document's part is machined. A job holds one setup ("Top
// Setup") for a three-axis job, or two ("Top Setup", "Bottom Setup" turned
// 180 degrees about X) for a flip or quick-flip job; the user's machining
// boundary and exclusion polylines; the program-zero modes; and the retract
// height, tolerance, machine margin and whole-stock flag it pushes into its
// setups. Lengths are millimetres.
//
// The program zero is the origin of the first setup's frame and the stock is
// the first setup's stock (every setup holds the same stock object); neither
// is a member of its own. The setups mutex guards the setup vector; the lock
// order is the job's mutex before a setup's. Scalar settings and the polyline
// lists belong to the user-interface thread.

#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "tv/Polyline.h"
#include "tv/Primitives.h"
#include "tv/Transform.h"
#include "tv/json.h"

class cam_setup;
class CGeometry;
class CMachineOp;
class COutput;
class CStock;
class tvProgressBar;
namespace tv {
class progress;
}

// The user-interface translation of the job model's texts (setup names, job
// titles, calculation messages, undo names, job-file messages). The
// application installs its catalogue lookup at start-up; until then texts
// pass unchanged.
using JobTextTranslator = std::wstring (*)(const std::wstring&);
void setJobTextTranslator(JobTextTranslator translator);
std::wstring translateJobText(const std::wstring& text);

class CJob {
public:
  CJob();
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;
  virtual ~CJob();

  // Computes every setup: the first with the job's polylines, a second one
  // with the polylines mirrored through the stock into its frame. False with
  // the message set when there is nothing to compute or a setup failed.
  virtual bool Calculate(std::shared_ptr<CGeometry> geometry, std::shared_ptr<tvProgressBar> progress,
                         std::wstring& message);
  virtual size_t GetSetupCount();
  // Sends setup `side` (0 or 1) to the output; false for any other side.
  virtual bool OutputSetup(size_t side, COutput* output, std::shared_ptr<tv::progress> progress);
  // The description of setup 0 or 1; empty for any other side.
  virtual std::wstring GetSetupName(size_t side);
  virtual size_t GetNumSetups();
  // Throws tv::Exception for an index at or beyond the setup count.
  virtual std::shared_ptr<cam_setup> GetSetup(size_t index);
  virtual std::vector<std::shared_ptr<cam_setup>> GetSetups();
  virtual std::wstring GetTitle();
  // The first setup's stock; empty when there is no setup.
  virtual std::shared_ptr<CStock> GetStock();
  // Ignores the text.
  virtual bool HandleText(std::string text);
  virtual bool CanChangeProgramZero();
  virtual double GetRetractZ();
  virtual void SetTolerance(double mm);
  virtual double GetTolerance();
  virtual void MarkOperationsDirty();
  virtual void ClearOperations();
  // A job has no reference height of its own: false, out untouched.
  virtual bool GetReferenceZ(double* out);
  virtual double GetMachineMargin();
  virtual void SetMachineMargin(double mm);
  virtual bool GetMachineEntireStock();
  virtual void SetMachineEntireStock(bool entire);
  // The retract height above the top of the stock as seen in the frame; -1
  // without a stock.
  virtual double GetRetractZForFrame(SetupTransform frame);
  virtual json_value ToJSON();

  // Shape. Every change of type rebuilds the setups (their operations are
  // dropped, the first setup's max depth carries over).
  void Reset();
  void MakeFlipJob();
  void MakeQuickFlipJob();
  bool IsThreeAxis() const { return jobType == 0; }
  bool IsFlip() const { return jobType == 1; }
  bool IsQuickFlip() const { return jobType == 2; }
  int GetJobType() const { return jobType; }

  // Gives every setup the stock, re-applies the program-zero modes and
  // broadcasts the stock change.
  bool SetStock(std::shared_ptr<CStock> stock);
  void EnsureSetupAndStock();
  Point GetProgramZero();
  // Custom zero: all three modes become 3; a flip job's bottom zero is placed
  // by mirroring through the stock.
  void SetProgramZeroPoint(const Point& p);
  // Modes per axis: 0 minimum, 1 maximum, 2 centre, 3 custom (kept); other
  // values act as 0. False without a stock or setup.
  bool SetProgramZero(int modeX, int modeY, int modeZ);
  // Where those modes put program zero on a stock of these bounds; the
  // custom axes keep the coordinates of `zero`.
  static Point PlaceProgramZero(const Box3& stock, int modeX, int modeY, int modeZ, Point zero);
  void GetProgramZeroModes(int& modeX, int& modeY, int& modeZ) const;
  // Sets the modes alone, leaving the zero where it is (a job file keeps
  // both). Values outside 0 to 3 are refused: false, nothing changed.
  bool RestoreProgramZeroModes(int modeX, int modeY, int modeZ);
  double GetRetractHeight() const { return retractHeight; }
  void SetRetractHeight(double mm) { retractHeight = mm; }
  void SetMaxDepth(double mm);
  double GetMaxDepth();
  void ApplySettingsToSetups();

  // The operation itself goes to the first setup, clones to the others.
  bool AddOperation(std::shared_ptr<CMachineOp> op);
  // Removes that very object from whichever setups hold it.
  bool RemoveOperation(std::shared_ptr<CMachineOp> op);

  // Copies of one operation in the setups. Some kinds give their clone a new
  // identifier, so the job keeps which operations are copies of each other;
  // edits, renames and deletes then reach every copy.
  // The operations with that identifier and every copy linked to them, setups
  // in order.
  std::vector<std::shared_ptr<CMachineOp>> GetOperationCopies(const std::string& uuid);
  // Replaces every other copy of op by a fresh clone of it, in the copy's place
  // and keeping the copy's enabled tick.
  void ReplaceOperationCopies(const std::shared_ptr<CMachineOp>& op);
  // Removes the operations GetOperationCopies finds; false when there was none.
  bool RemoveOperationCopies(const std::string& uuid);

  // The quick flip layout of a two-setup job: the top setup cuts `top` with
  // its zero at the middle of the stock top and the depth topDepth; the
  // bottom setup cuts `bottom` turned over about X, zero at bottomZero (by
  // default the corner of minimum X and maximum Y of its top), as deep as the
  // block is high. False, with nothing changed, without two setups or a stock.
  bool SetQuickFlipStocks(std::shared_ptr<CStock> top, std::shared_ptr<CStock> bottom,
                          double topDepth, std::optional<Point> bottomZero = std::nullopt);

  // Edited in place by callers.
  std::vector<CPolyline>& GetBoundaryPolylines() { return boundaryPolylines; }
  std::vector<CPolyline>& GetExclusionPolylines() { return exclusionPolylines; }
  void ClearBoundaryPolylines();

private:
  int jobType = 0;
  std::vector<CPolyline> boundaryPolylines;
  std::vector<CPolyline> exclusionPolylines;
  std::vector<std::shared_ptr<cam_setup>> setups;
  std::mutex setupsMutex;
  int zeroModeX = 0;
  int zeroModeY = 0;
  int zeroModeZ = 1;
  double retractHeight = -1.0;
  double tolerance = 0.025;
  double machineMargin = 8.0;
  bool machineEntireStock = false;
  // Identifier of an operation -> its group of copies.
  std::map<std::string, int> copyGroups;
  int nextCopyGroup = 0;

  // Records that the two identifiers name copies of one operation.
  void LinkCopies(const std::string& a, const std::string& b);
  // A clone of op for another setup, linked to it.
  std::shared_ptr<CMachineOp> CopyForSetup(const std::shared_ptr<CMachineOp>& op);

  // Rebuilds the setups under the lock; with `flip` two sides, else one.
  void RebuildSetups(bool flip);
};

std::shared_ptr<CJob> makeJob();

// The first operation of any setup whose uuid equals the text; empty when none.
std::shared_ptr<CMachineOp> findOperationByUuid(std::shared_ptr<CJob> job, std::string uuid);
// Every operation of every setup is written to outputs again.
void includeAllOperationsInOutput(std::shared_ptr<CJob> job);
// 0.1 inch in millimetres (the view's marker size); the job is not read.
double tenthInchInMM(std::shared_ptr<CJob> job);
