#include "camlib/cam_setup.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>
#include <new>
#include <stdexcept>
#include <vector>

#include "camlib/CAMGeometry.h"
#include "camlib/MachineOp.h"
#include "camlib/MachineRegion.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cl.h"
#include "camlib/clGeometry.h"
#include "camlib/clNet.h"
#include "tv/Box.h"
#include "tv/Polyline2d.h"
#include "tv/clipper_poly2.h"
#include "tv/dimension.h"
#include "tv/progress.h"
#include "tv/progressweight.h"
#include "tv/str.h"

namespace {

// Tolerance bounds of the shared drop-cutter geometry, millimetres.
constexpr double kCoarsestTolerance = 0.25;
constexpr double kFinestTolerance = 0.0025;
// Accept tolerance of the setup's cutter-location net.
constexpr double kNetTolerance = 0.001;
// Segments of each quarter arc that rounds a stock corner by the margin.
constexpr int kCornerSegments = 25;
// How much each operation computed counts in a setup's progress against the
// geometry analysis and the boundary (1 each).
constexpr double kOperationShare = 8;

std::wstring tr(const wchar_t* text) { return translateMachineOpText(text); }

// The loop moved from job coordinates into the frame (translation only).
CPolyline loopInFrame(const CMachineBoundary& boundary, const Point& origin) {
  CPolyline loop = boundary.GetLoop();
  loop.Translate(Point(-origin.x, -origin.y, -origin.z));
  return loop;
}

clipper_poly2 unionOfLoops(const std::vector<CMachineBoundary>& loops, const Point& origin) {
  clipper_poly2 result;
  for (const CMachineBoundary& b : loops) result = result.Union(clipper_poly2(loopInFrame(b, origin)));
  return result;
}

bool isMemoryError(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
         dynamic_cast<const std::length_error*>(&e) != nullptr;
}

}  // namespace

std::wstring whyNotCalculable(const CMachineOp& op) {
  const std::shared_ptr<CTool> tool = op.GetTool();
  if (!tool || tool->IsValid()) return {};
  // The tests of CTool::IsValid, the diameter's last: it fails when the others pass.
  if (!(tool->GetTaperAngle() >= 0.0 && tool->GetTaperAngle() <= 80.0))
    return tr(L"its tool's taper angle is outside 0 to 80 degrees");
  if (!(tool->GetCornerRadius() >= 0.0)) return tr(L"its tool's corner radius is negative");
  if (!(tool->GetOverallLength() >= 0.0)) return tr(L"its tool's overall length is negative");
  if (!(tool->GetShaftDiameter() >= 0.0)) return tr(L"its tool's shank diameter is negative");
  if (tool->GetTaperAngle() > 0.0)
    return tr(L"its tool's tip diameter is 0; a tapered tool needs a tip wider than 0");
  return tr(L"its tool's diameter is 0");
}

cam_setup::cam_setup(const std::wstring& description)
    : m_stock(makeRectStock(Point(0, 0, 0), Point(20, 20, 20))), m_description(description) {}

cam_setup::~cam_setup() = default;

std::shared_ptr<CStock> cam_setup::GetStock() const { return m_stock; }

json_value cam_setup::ToJSON() const {
  json_value object = json_value::MakeObject();
  object["maxDepth"] = json_value::MakeDouble(m_maxDepth);
  object["machineMargin"] = json_value::MakeDouble(m_machineMargin);
  object["machineEntireStock"] = json_value::MakeBool(m_machineEntireStock);
  object["description"] = json_value::MakeString(toUtf8(m_description));
  object["toolpaths"] = json_value::MakeArray();
  json_value& toolpaths = object["toolpaths"];
  for (const auto& op : GetOperations()) toolpaths.Append(op->ToJSON());
  return object;
}

bool cam_setup::AddOperation(std::shared_ptr<CMachineOp> op) {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  if (!op) return false;
  if (std::find(m_operations.begin(), m_operations.end(), op) != m_operations.end()) return false;
  m_operations.push_back(std::move(op));
  return true;
}

bool cam_setup::RemoveOperation(const std::shared_ptr<CMachineOp>& op) {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  const auto end = std::remove(m_operations.begin(), m_operations.end(), op);
  const bool removed = end != m_operations.end();
  m_operations.erase(end, m_operations.end());
  return removed;
}

bool cam_setup::MoveOperation(int from, int to) {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  const int count = static_cast<int>(m_operations.size());
  if (from == to || from < 0 || to < 0 || from >= count || to > count) return false;
  if (to == from + 1) return false;
  std::shared_ptr<CMachineOp> op = m_operations[static_cast<size_t>(from)];
  if (to < from) {
    m_operations.erase(m_operations.begin() + from);
    m_operations.insert(m_operations.begin() + to, op);
  } else {
    m_operations.insert(m_operations.begin() + to, op);
    m_operations.erase(m_operations.begin() + from);
  }
  return true;
}

std::shared_ptr<CMachineOp> cam_setup::GetOperation(unsigned index) const {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  if (index >= m_operations.size()) return nullptr;
  return m_operations[index];
}

unsigned cam_setup::GetOperationCount() const {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  return static_cast<unsigned>(m_operations.size());
}

std::vector<std::shared_ptr<CMachineOp>> cam_setup::GetOperations() const {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  return m_operations;
}

void cam_setup::ClearOperations() {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  m_operations.clear();
}

void cam_setup::MarkOperationsDirty() {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  for (const auto& op : m_operations) op->SetDirty();
}

void cam_setup::ClearToolpaths() {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  for (const auto& op : m_operations) op->Invalidate();
}

bool cam_setup::AnyOperationDirty() const {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  return std::any_of(m_operations.begin(), m_operations.end(),
                     [](const std::shared_ptr<CMachineOp>& op) { return op->IsDirty(); });
}

void cam_setup::SetTolerance(double mm) {
  std::lock_guard<std::mutex> lock(m_operationsMutex);
  for (const auto& op : m_operations) op->SetTolerance(Dimension(1, mm));
}

void cam_setup::SetMaxDepth(double mm) {
  if (mm == m_maxDepth) return;
  m_maxDepth = mm;
  MarkOperationsDirty();
}

void cam_setup::SetMachineMargin(double mm) {
  if (mm == m_machineMargin) return;
  m_machineMargin = mm;
  MarkOperationsDirty();
}

void cam_setup::SetMachineEntireStock(bool entireStock) {
  if (entireStock == m_machineEntireStock) return;
  m_machineEntireStock = entireStock;
  MarkOperationsDirty();
}

void cam_setup::SetFrame(const SetupTransform& frame) {
  m_frame = frame;
  MarkOperationsDirty();
}

bool cam_setup::SetStock(std::shared_ptr<CStock> stock) {
  if (!stock) return false;
  if (stock->Equals(m_stock)) return true;
  m_stock = std::move(stock);
  MarkOperationsDirty();
  return true;
}

namespace {

bool sameLoops(const std::vector<CMachineBoundary>& have, const std::vector<CPolyline>& loops) {
  if (have.size() != loops.size()) return false;
  for (size_t i = 0; i < loops.size(); ++i) {
    const std::vector<Point>& a = have[i].GetLoop().m_points;
    const std::vector<Point>& b = loops[i].m_points;
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (!a[k].IsExactlyEqual(b[k])) return false;
  }
  return true;
}

// The stock's box grown by `margin` across X and Y, from its top down to
// `maxDepth` below it.
Box3 grownStockBox(const Box3& stockBox, double margin, double maxDepth) {
  Box3 box;
  box.min = Point(stockBox.min.x - margin, stockBox.min.y - margin, stockBox.max.z - maxDepth);
  box.max = Point(stockBox.max.x + margin, stockBox.max.y + margin, stockBox.max.z);
  box.validX = box.validY = box.validZ = true;
  return box;
}

}  // namespace

void cam_setup::SetBoundaries(const std::vector<CPolyline>& boundaryLoops,
                              const std::vector<CPolyline>& exclusionLoops) {
  // The job hands its loops over before every calculation: the same loops
  // must not throw away toolpaths that were computed for them.
  if (sameLoops(m_boundaries, boundaryLoops) && sameLoops(m_exclusions, exclusionLoops)) return;
  ClearBoundaries();
  for (const CPolyline& loop : boundaryLoops) m_boundaries.emplace_back(loop);
  for (const CPolyline& loop : exclusionLoops) m_exclusions.emplace_back(loop);
}

void cam_setup::SetBoundary(const std::vector<CPolyline>& boundaryLoops) {
  for (const CPolyline& loop : boundaryLoops) m_boundaries.emplace_back(loop);
  m_exclusions.clear();
  MarkOperationsDirty();
}

void cam_setup::ClearBoundaries() {
  m_boundaries.clear();
  m_exclusions.clear();
  MarkOperationsDirty();
}

Box3 cam_setup::GetMachiningBox() const {
  return grownStockBox(m_stock->GetBoundsInFrame(m_frame.GetTransform()), m_machineMargin, m_maxDepth);
}

void cam_setup::CalculateBounds(const std::shared_ptr<CAMGeometry>& geometry, double tolerance,
                                double floorHeight, const std::shared_ptr<tv::progress>& progress,
                                std::vector<CPolylinef>& boundaries,
                                std::vector<CPolylinef>& exclusions) const {
  if (progress) progress->Reset(100, tr(L"Calculating Geometry Bounds"));
  // Tracing the outline and growing it step the bar and hear a cancel: on a
  // large or ragged part they take seconds.
  const auto outlineNode = progress ? progress->AddChild() : std::make_shared<tv::progress>();
  const auto offsetNode = progress ? progress->AddChild() : std::make_shared<tv::progress>();
  const std::vector<CPolyline2d> outline = geometry->TraceOutline(floorHeight, outlineNode);
  if (outlineNode->IsCancelled()) return;
  outlineNode->MarkComplete();
  BoundaryOffsetter offsetter(tolerance);
  for (CPolyline2d loop : outline) {
    loop.Simplify(tolerance);
    offsetter.AddPolyline(loop);
  }
  if (!offsetter.Run(m_machineMargin, offsetNode)) return;
  for (const BoundaryRegion& region : getClippedBoundary(offsetter)) {
    boundaries.emplace_back(region.outer);
    for (const CPolyline& hole : region.holes) exclusions.emplace_back(hole);
  }
  if (progress) progress->MarkComplete();
}

void cam_setup::warnNothingCut(CMachineOp3D& op, const Box3& modelBox, const Box3& stockBox) const {
  // The tool's centre keeps within the margin round the stock: a cutting
  // radius wider than the margin cannot go round a model that comes nearer
  // the stock's edge than the radius less the margin.
  std::string why;
  std::vector<OpWarning::Value> values;
  if (op.WhyNothingCut(why, values)) {
    op.WarnNothingCut(why, std::move(values));
    return;
  }
  const std::shared_ptr<CTool> tool = op.GetTool();
  const double radius = tool ? tool->MakeCutter(1, 0.0).GetRadius() : 0;
  const double reach = radius - m_machineMargin;
  const bool boxed = modelBox.IsValid() && reach > 0 &&
                     (modelBox.min.x - stockBox.min.x < reach || stockBox.max.x - modelBox.max.x < reach ||
                      modelBox.min.y - stockBox.min.y < reach || stockBox.max.y - modelBox.max.y < reach);
  if (!boxed) {
    op.WarnNothingCut("", {});
    return;
  }
  op.WarnNothingCut("the tool (cutting radius {}) is wider than the machine margin ({}) and its centre stays "
                    "within the margin round the stock, so it cannot go round the part. Set a machine margin "
                    "wider than the tool's radius, or choose a smaller tool.",
                    {OpWarning::Length(radius), OpWarning::Length(m_machineMargin)});
}

bool cam_setup::Calculate(std::shared_ptr<CAMGeometry> geometry,
                          std::shared_ptr<tv::progress> progress, int& status) {
  if (!progress) progress = std::make_shared<tv::progress>();
  const std::vector<std::shared_ptr<CMachineOp>> ops = GetOperations();
  if (ops.empty()) {
    status = kSetupStatusNoOperations;
    progress->Finish();
    return false;
  }

  status = kSetupStatusNotCompleted;
  progress->Reset();
  const auto analyzeNode = progress->AddChild(tr(L"Analyzing Geometry"));
  const auto boundaryNode = progress->AddChild(tr(L"Calculating Boundary"));
  const auto operationsNode = progress->AddChild(tr(L"Toolpath Operations"));
  // The operations do most of the work: a few seconds of analysis against
  // anything from seconds to minutes each. Their shares follow that, so the
  // bar does not stand at two thirds while they run.
  {
    int computed = 0;
    for (const auto& op : ops)
      if (op->IsEnabled() && op->IsDirty()) ++computed;
    tv::setProgressWeight(operationsNode, kOperationShare * std::max(computed, 1));
  }

  ProcessPriorityGuard priority;

  const SetupTransform frame = GetFrame();
  const Point origin = frame.GetOrigin();
  if (geometry) geometry->Transform(frame.GetTransform(), false);
  const Box3 stockBox = m_stock->GetBoundsInFrame(frame.GetTransform());
  const Box3 modelBox = geometry ? geometry->GetBoundingBox(true) : Box3();

  // The shared inputs are sized by the operations that will be computed.
  bool needsModel = false;
  std::shared_ptr<CTool> smallest, largest;
  Dimension smallestDia, largestDia;
  // Every tool's cutter: the geometry may ask them where a lighter form holds
  // them. Stock left on grows a cutter by a ball, which sinks between points
  // no deeper than the bare cutter does between the same points moved out.
  std::vector<drop_cutter> cutters;
  double tolerance = kCoarsestTolerance;
  // Operations whose tool cannot cut are not calculated: they keep no moves,
  // stay to be calculated and make the run incomplete (the caller names them).
  std::vector<char> unfit(ops.size(), 0);
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& op = ops[i];
    if (!op->IsEnabled()) continue;
    const std::shared_ptr<CTool> tool = op->GetTool();
    if (!tool || !op->IsDirty()) continue;
    if (!whyNotCalculable(*op).empty()) {
      unfit[i] = 1;
      op->Invalidate();
      continue;
    }
    if (op->UsesModelGeometry()) needsModel = true;
    if (!(tool->GetDiameter() > 0)) continue;
    const drop_cutter shape = tool->MakeCutter(1, 0.0);
    if (std::find(cutters.begin(), cutters.end(), shape) == cutters.end()) cutters.push_back(shape);
    const Dimension dia(tool->GetUnits(), tool->GetDiameter());
    if (!smallest || dia < smallestDia) {
      smallest = tool;
      smallestDia = dia;
    }
    if (!largest || dia > largestDia) {
      largest = tool;
      largestDia = dia;
    }
    tolerance = std::min(tolerance, op->GetTolerance().ToMM());
  }
  if (!smallest) {
    progress->MarkComplete();
    return std::find(unfit.begin(), unfit.end(), 1) == unfit.end();
  }
  tolerance = std::max(tolerance, kFinestTolerance);

  const auto net = std::make_shared<tv::cl_net>(kNetTolerance);
  const drop_cutter cutter = smallest->MakeCutter(1, 0.0);
  const double reach = std::max(largest->GetShaftDiameterMM(), largest->GetDiameterMM());

  // Operations that cut only by the stock and their outlines never drop a
  // cutter on the model: without one that does, no set is built.
  std::shared_ptr<tv::cl_geometry> target;
  try {
    const double step = cutter.StepoverForScallop(tolerance);
    if (geometry && needsModel)
      target = geometry->BuildCLGeometryForCutters(cutters, reach, step / 3.0, tolerance, analyzeNode);
    if (target)
      std::cout << "CLGeometry memory use: " << target->GetMemoryUse() / 1048576.0 << "MB\n";
  } catch (const std::bad_alloc&) {
    status = kSetupStatusOutOfMemory;
    target.reset();
  } catch (const std::length_error&) {
    status = kSetupStatusOutOfMemory;
    target.reset();
  } catch (const tv::progress_exception&) {
    target.reset();
  }
  if ((needsModel && !target) || progress->IsCancelled()) return false;

  // The allowed region: the stock rectangle, rounded by the margin at its corners.
  CPolyline rectangle;
  const double z = stockBox.min.z;
  appendArcPoints(Point(stockBox.min.x, stockBox.min.y, z), m_machineMargin, 180, 270,
                  kCornerSegments, rectangle);
  appendArcPoints(Point(stockBox.max.x, stockBox.min.y, z), m_machineMargin, 270, 360,
                  kCornerSegments, rectangle);
  appendArcPoints(Point(stockBox.max.x, stockBox.max.y, z), m_machineMargin, 0, 90,
                  kCornerSegments, rectangle);
  appendArcPoints(Point(stockBox.min.x, stockBox.max.y, z), m_machineMargin, 90, 180,
                  kCornerSegments, rectangle);
  rectangle.Simplify(1e-8);
  clipper_poly2 allowed(rectangle);
  if (!m_boundaries.empty()) allowed = unionOfLoops(m_boundaries, origin).Intersection(allowed);

  std::vector<CPolylinef> boundaries, exclusions;
  if (m_machineEntireStock || !needsModel) {
    for (int i = 0; i < static_cast<int>(allowed.Size()); ++i) {
      CPolyline path;
      bool hole = false;
      if (!allowed.GetPolyline(i, path, hole)) continue;
      (hole ? exclusions : boundaries).emplace_back(path);
    }
  } else {
    const clipper_poly2 removed = unionOfLoops(m_exclusions, origin);
    if (!m_exclusions.empty()) allowed = allowed.Difference(removed);
    for (int i = 0; i < static_cast<int>(removed.Size()); ++i) {
      CPolyline path;
      if (removed.GetPolyline(i, path)) exclusions.emplace_back(path);
    }
    allowed = allowed.OuterPaths();
    const double floorHeight = stockBox.max.z - m_maxDepth;
    CalculateBounds(geometry, tolerance, floorHeight, boundaryNode, boundaries, exclusions);
    if (progress->IsCancelled()) return false;
    for (CPolylinef& loop : boundaries) loop.Simplify(tolerance);
    for (CPolylinef& loop : exclusions) loop.Simplify(tolerance);
    clipLoopsToRegion(boundaries, allowed, removed);
    clipLoopsToRegion(exclusions, allowed, clipper_poly2());
  }
  boundaryNode->MarkComplete();
  const MachineRegion region(boundaries, exclusions);
  if (progress->IsCancelled()) return false;

  operationsNode->Split(static_cast<int>(ops.size()));
  const Box3 box = GetMachiningBox();
  const Box3 stockSides = grownStockBox(stockBox, 0, m_maxDepth);
  bool ok = true;
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& op = ops[i];
    const auto child = operationsNode->Child(static_cast<int>(i));
    if (!op->IsEnabled() || !op->IsDirty() || unfit[i]) {
      child->Finish();
      continue;
    }
    op->Invalidate();
    // An operation that failed or was cancelled keeps no moves and stays to be
    // calculated, whatever it left behind.
    bool calculated = false;
    try {
      if (auto op3d = std::dynamic_pointer_cast<CMachineOp3D>(op)) {
        MachineRegion regionCopy = region;
        op3d->ClearWarnings(origin);
        calculated = op3d->Calculate(target, net, box, &regionCopy, origin, child);
        if (calculated && op3d->CutsNothing()) warnNothingCut(*op3d, modelBox, stockBox);
      } else if (auto op2d = std::dynamic_pointer_cast<CMachineOp2D>(op)) {
        calculated = op2d->Calculate(op2d->MeasuredFromStock() ? stockSides : box, origin, child);
      }
      // Otherwise a kind the setup cannot compute: the run did not complete.
    } catch (const std::exception& e) {
      if (isMemoryError(e)) {
        status = kSetupStatusOutOfMemory;
      } else if (dynamic_cast<const tv::progress_exception*>(&e) == nullptr) {
        op->AbandonCalculation();
        throw;
      }
    }
    if (!calculated) op->AbandonCalculation();
    ok = calculated && ok;
    child->MarkComplete();
    if (!ok || operationsNode->IsCancelled()) break;
  }

  // The run is complete only when every enabled operation holds its toolpath:
  // a cancel heard after an operation, or an operation set aside, leaves
  // later ones uncalculated, and the caller must not take the run as done.
  for (const auto& op : ops)
    if (op->IsEnabled() && op->IsDirty()) ok = false;
  progress->MarkComplete();
  if (ok) status = kSetupStatusDone;
  return ok;
}

void clipLoopsToRegion(std::vector<CPolylinef>& loops, const clipper_poly2& allowed,
                       const clipper_poly2& removed) {
  std::vector<CPolylinef> clipped;
  for (const CPolylinef& loop : loops) {
    if (loop.Size() <= 2) continue;
    CPolyline path(loop);
    path.Simplify(1e-8);
    clipper_poly2 set;
    set.AddPolyline(path, false);
    const clipper_poly2 result = set.Difference(removed).Intersection(allowed);
    for (int i = 0; i < static_cast<int>(result.Size()); ++i) {
      CPolyline piece;
      bool hole = false;
      if (result.GetPolyline(i, piece, hole) && !hole) clipped.emplace_back(piece);
    }
  }
  loops.swap(clipped);
}

void appendArcPoints(const Point& centre, double radius, double startDegrees, double endDegrees,
                     int count, CPolyline& polyline) {
  if (radius <= 0 || count <= 0) {
    polyline.Add(centre);
    return;
  }
  constexpr double kDegreesToRadians = 0.017453292519943295;
  for (int i = 0; i <= count; ++i) {
    const double angle =
        (startDegrees + i * (endDegrees - startDegrees) / count) * kDegreesToRadians;
    polyline.Add(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle),
                 centre.z);
  }
}

ProcessPriorityGuard::ProcessPriorityGuard() {
  const long tid = syscall(SYS_gettid);
  if (tid <= 0) return;
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (current == -1 && errno != 0) return;
  const int lowered = std::min(current + 5, 19);
  if (lowered <= current) return;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), lowered) != 0) return;
  m_thread = tid;
  m_savedNice = current;
  m_lowered = true;
}

ProcessPriorityGuard::~ProcessPriorityGuard() {
  // Without privileges this fails and the thread keeps the lower priority.
  if (m_lowered) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread), m_savedNice);
}
