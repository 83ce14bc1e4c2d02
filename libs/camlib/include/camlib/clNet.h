#pragma once
// The cutter-location net: where one cutter comes to rest on the model over a
// rectangular grid, as a cutter-location line along every grid row (in X) and
// every grid column (in Y), each sampled at the grid step and then refined
// where the surface bends.
//
// One net is made per setup calculation and shared by the setup's 3-D
// operations, which build it with their own step, cutter, floor and tolerance;
// a build with exactly the inputs of the last complete build keeps the lines,
// so what an operation finds on the net never depends on which operation
// built it before. Rows run along increasing x, columns along increasing y.
// Builds and queries run on the caller's thread and must not overlap; the
// build itself works on a pool of its own.

#include <chrono>
#include <list>
#include <memory>
#include <vector>

#include "camlib/cl.h"
#include "camlib/clPoint.h"
#include "tv/Box.h"
#include "tv/Primitives.h"

class iarea_model;

namespace tv {

class progress;

class cl_net {
public:
  using line_t = std::vector<cl_point>;

  explicit cl_net(double acceptTolerance);
  ~cl_net();
  cl_net(const cl_net&) = delete;
  cl_net& operator=(const cl_net&) = delete;

  // Forgets the target and the lines.
  void Reset();

  // Samples and refines the net over the box. Keeps the lines when the target
  // is the same object and the box, step, cutter, floor, tolerance and
  // minimum segment equal the last complete build's; the bend marks of kept
  // lines are cleared, so every user of the net finds every bend. A minimum segment of at least twice the step leaves the grid
  // samples unrefined. False when cancelled.
  // Throws tv::Exception for a missing target, an invalid box or a step that
  // is not positive, or a grid too large to count.
  bool Build(std::shared_ptr<cam::DropCutterTarget> target, Box3 box, double step,
             double minSegment, drop_cutter cutter, double floorZ, double tolerance,
             std::shared_ptr<progress> node);

  // Empties out and appends where every row, then every column, crosses z.
  // The side code points from the crossing toward the part at or above z.
  bool SliceAtZ(std::list<cl_point>& out, double z) const;
  void SliceLine(const line_t& line, double z, bool isRow, std::list<cl_point>& out) const;
  // As SliceAtZ, with every crossing moved along its line to where the
  // cutter, dropped on the target from the floor, comes to rest at z: the
  // bracket between the line's points is halved until it is at most
  // `tolerance` long in XY. Lines are searched in parallel when `parallel`;
  // the result does not depend on it. False, with out empty, once `node`
  // (when given) is cancelled. The node is stepped `steps` times, evenly, as
  // the crossings are located.
  bool SliceAtZOnTarget(std::list<cl_point>& out, double z, double tolerance,
                        bool parallel, progress* node = nullptr, int steps = 0) const;

  // Empties out and appends the concave bends sharper than `angle` degrees of
  // every row, then every column, marking them in the net so a later call on
  // the same build does not report them again. A bend beside a straight
  // stretch of its line is reported where the cutter leaves that stretch
  // (see PlaceBendAtFoot), not at the sample the line turns at. The node
  // (when given) is stepped as the bends are placed; once it is cancelled
  // the placing stops and out is left empty and false returned.
  bool FindBends(std::list<cl_point>& out, double angle, progress* node = nullptr);
  void FindLineBends(line_t& line, bool isRow, double cosAngle, std::list<cl_point>& out);
  // The turn from direction `in` to `out` (unit vectors) is sharper than the
  // angle of cosAngle and turns upward.
  static bool IsConcaveBend(const Point& in, const Point& out, double cosAngle);

  // Reports the grid and the runs of every line that lie at or above z.
  bool VisitLines(iarea_model& visitor, double z) const;
  void VisitLineSet(const std::vector<line_t>& lines, bool isRows, iarea_model& visitor,
                    double z) const;

  // Lowest and highest z of the points inside the box (XY, inclusive), passing
  // over points with flag 23 when skipFlagged; outputs untouched and false when
  // no point counts.
  bool GetZRangeInBox(double& minZ, double& maxZ, bool skipFlagged, const Box3& box) const;

  // 352 bytes plus 16 per point of every line.
  int GetMemoryUse() const;

  const std::vector<line_t>& GetRows() const { return rows_; }
  const std::vector<line_t>& GetColumns() const { return columns_; }
  double GetAcceptTolerance() const { return acceptTolerance_; }
  double GetBuiltStep() const { return builtStep_; }
  double GetSpacing() const { return spacing_; }
  const Point& GetOrigin() const { return origin_; }
  const Box3& GetInputBox() const { return inputBox_; }
  const Box3& GetGridBox() const { return gridBox_; }
  const std::shared_ptr<cam::DropCutterTarget>& GetTarget() const { return target_; }
  const drop_cutter& GetCutter() const { return cutter_; }
  double GetMinSegment() const { return minSegment_; }
  double GetFloorZ() const { return floorZ_; }
  double GetTolerance() const { return tolerance_; }

private:
  std::vector<line_t> rows_;
  std::vector<line_t> columns_;
  double acceptTolerance_;
  double builtStep_ = 0;
  double spacing_ = 0;
  Point origin_;
  std::shared_ptr<cam::DropCutterTarget> target_;
  Box3 inputBox_;
  Box3 gridBox_;
  double cachedStep_ = 1.0;
  double minSegment_ = 0;
  drop_cutter cutter_;
  double floorZ_ = 0;
  double tolerance_ = 0.0001;
  bool complete_ = false;  // the lines match the stored inputs in full

  struct found_bend_t {
    const line_t* line;
    std::size_t j;  // the bend's point in the line
    cl_point bend;
  };
  // Appends the line's concave bends as they stand, marking them.
  void CollectLineBends(line_t& line, bool isRow, double cosAngle,
                        std::vector<found_bend_t>& found);
  // Moves a bend found at line[j] along the line to the foot of the turn:
  // where the cutter leaves the straight side of the bend, found by drops to
  // within the net's minimum segment, so that the bend does not follow where
  // the grid's samples fall.
  void PlaceBendAtFoot(const line_t& line, std::size_t j, cl_point& bend) const;
  cl_point LocateCrossing(const line_t& line, std::size_t j, double z, bool isRow,
                          double tolerance) const;
};

}  // namespace tv

// The name the build goes by in diagnostics: CLNet::Build.
using CLNet = tv::cl_net;

// Writes "<label>: <seconds> seconds\n" to the standard output.
void printElapsed(std::chrono::steady_clock::time_point start, const char* label);

// The step of the net that pencil finishing and the cutout trace their bends
// and silhouette from, for a tolerance in millimetres. Each line of the net
// finds a bend along itself to the tolerance (it is refined where it turns);
// the step only sets how far apart neighbouring lines cross a bend, and the
// traced path runs straight between those crossings. Chords of a scallop step
// of a ball of radius r, divided by sqrt(2) for the diagonal, stay within the
// tolerance of a curve of radius r. For a cutter without taper that is its
// own scallop step (a ball's or a flat's radius, a bull nose's corner or flat).
// A tapered cutter's scallop step follows its small tip, which the bends do not
// need: it is taken no finer than a ball of the radius its flank has a quarter
// of the way up gives (about a quarter of its top radius for a V).
double outlineNetStep(const drop_cutter& cutter, double tolerance);
