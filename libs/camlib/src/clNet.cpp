#include "camlib/clNet.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "camlib/PathProjection.h"
#include "camlib/clPoint.h"
#include "tv/Exception.h"
#include "tv/ThreadPool.h"
#include "tv/areamodel.h"
#include "tv/progress.h"

void printElapsed(std::chrono::steady_clock::time_point start, const char* label) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::printf("%s: %.4f seconds\n", label, static_cast<double>(us) / 1000000.0);
  std::fflush(stdout);
}

namespace tv {

namespace {

// Where the segment from a point at or above z to one below it crosses z,
// with the side code (rising along the line when the earlier point is the
// lower) and the slope: the segment's across the line, or an end's when less.
cl_point crossingOf(const cl_point& above, const cl_point& below, double z, bool isRow,
                    bool rising) {
  const Point A = above.ToPoint(), B = below.ToPoint();
  const double u = B.z < A.z ? (z - A.z) / (B.z - A.z) : 0.0;
  assert(u >= 0 && u <= 1.0 && "u >=0 && u <= 1.0");
  cl_point crossing(A + (B - A) * u);
  crossing.SetSide(rising ? (isRow ? 1 : 3) : (isRow ? 2 : 4));
  Point d = B - A;
  d.TryMakeUnit();
  const Point axis = isRow ? Point(0, 1, 0) : Point(1, 0, 0);
  double s = std::fabs(d.Cross(axis).z);
  s = std::min(s, above.GetPackedValue());
  s = std::min(s, below.GetPackedValue());
  crossing.SetPackedValue(s);
  return crossing;
}

}  // namespace

cl_net::cl_net(double acceptTolerance) : acceptTolerance_(acceptTolerance) { Reset(); }

cl_net::~cl_net() = default;

void cl_net::Reset() {
  target_.reset();
  gridBox_ = Box3();
  cachedStep_ = 1.0;
  floorZ_ = 0;
  tolerance_ = 0.0001;
  rows_.clear();
  columns_.clear();
  complete_ = false;
}

bool cl_net::Build(std::shared_ptr<cam::DropCutterTarget> target, Box3 box, double step,
                   double minSegment, drop_cutter cutter, double floorZ, double tolerance,
                   std::shared_ptr<progress> node) {
  if (!target) throw Exception("The cutter-location net needs a model to drop the cutter onto.");
  if (!box.IsValid()) throw Exception("The cutter-location net needs a valid machining box.");
  if (!(step > 0) || !std::isfinite(step))
    throw Exception("The cutter-location net needs a positive step.");
  if (!node) node = std::make_shared<progress>();

  // Only the very inputs of the last build keep its lines: a net refined for
  // another operation (a finer tolerance or shorter segments) slices and
  // bends differently, and an operation's toolpath would then depend on what
  // was calculated before it.
  if (complete_ && target == target_ && box == inputBox_ && step == cachedStep_ &&
      cutter == cutter_ && floorZ == floorZ_ && tolerance == tolerance_ &&
      minSegment == minSegment_) {
    // The lines are kept for a new user of the net, which must see every
    // bend: the marks left by the last user's FindBends are cleared.
    for (std::vector<line_t>* lines : {&rows_, &columns_})
      for (line_t& line : *lines)
        for (cl_point& p : line) p.SetBendMark(false);
    node->MarkComplete();
    return true;
  }

  const Point size = box.GetSize();
  const double columnsD = std::floor(0.5 + size.x / step) + 1;
  const double rowsD = std::floor(0.5 + size.y / step) + 2;
  // Keeps the counts (and the columns' nX x nY points) within int range.
  if (!(columnsD < INT_MAX / 4) || !(rowsD < INT_MAX / 4) || !(columnsD * rowsD < INT_MAX / 4))
    throw Exception("The cutter-location net step is too small for the machining box.");

  const auto started = std::chrono::steady_clock::now();
  complete_ = false;
  target_ = target;
  gridBox_ = box;
  inputBox_ = box;
  cachedStep_ = step;
  cutter_ = cutter;
  floorZ_ = floorZ;
  minSegment_ = minSegment;
  tolerance_ = tolerance;
  rows_.clear();
  columns_.clear();
  builtStep_ = step;

  const int nX = static_cast<int>(columnsD);
  const int nY = static_cast<int>(rowsD);
  gridBox_.Extend(box.GetMin() + Point(step * nX, step * nY, 0));
  spacing_ = step;
  origin_ = box.GetMin();
  rows_.assign(static_cast<std::size_t>(nY), line_t());
  columns_.assign(static_cast<std::size_t>(nX), line_t(static_cast<std::size_t>(nY)));
  node->Reset(nX + nY);

  const cam::DropCutterTarget& geometry = *target_;
  const Point gmin = gridBox_.GetMin(), gmax = gridBox_.GetMax();
  bool result = true;
  {
    ThreadPool pool;
    pool.ParallelFor(
        nY,
        [&](int b, int e) {
          for (int i = b; i < e; ++i) {
            line_t& row = rows_[static_cast<std::size_t>(i)];
            const Point start(gmin.x, gmin.y + i * step, gmin.z);
            const Point end(gmax.x, start.y, start.z);
            // A row takes thousands of drops: the node is asked between them.
            sampleSegmentOnTarget(geometry, row, start, end, step, cutter_, floorZ_, node.get());
            for (cl_point& p : row) p.SetGridSample(true);
            const int shared = std::min<int>(nX, static_cast<int>(row.size()));
            for (int c = 0; c < shared; ++c)
              columns_[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                  row[static_cast<std::size_t>(c)];
            if (node->IsCancelled()) return;
            refineClLine(geometry, row, minSegment_, cutter_, floorZ_, tolerance_,
                         acceptTolerance_, std::make_shared<progress>(), node.get());
            if (!node->Step()) return;
          }
        },
        -1);
    if (node->IsCancelled()) {
      result = false;
    } else {
      pool.ParallelFor(
          nX,
          [&](int b, int e) {
            for (int c = b; c < e; ++c) {
              refineClLine(geometry, columns_[static_cast<std::size_t>(c)], minSegment_, cutter_,
                           floorZ_, tolerance_, acceptTolerance_, std::make_shared<progress>(), node.get());
              if (!node->Step()) return;
            }
          },
          -1);
      // A cancel during the column pass leaves columns unrefined: not a full build.
      if (node->IsCancelled()) result = false;
    }
    pool.Finish(true);
  }
  complete_ = result;

  node->MarkComplete();
  std::cout << "clNet memory use: " << GetMemoryUse() / 1048576.0 << "MB\n" << std::flush;
  printElapsed(started, "CLNet::Build");
  return result;
}

// -------------------------------------------------------------------- slicing

bool cl_net::SliceAtZ(std::list<cl_point>& out, double z) const {
  out.clear();
  for (const line_t& line : rows_) SliceLine(line, z, true, out);
  for (const line_t& line : columns_) SliceLine(line, z, false, out);
  return true;
}

void cl_net::SliceLine(const line_t& line, double z, bool isRow, std::list<cl_point>& out) const {
  for (std::size_t j = 1; j < line.size(); ++j) {
    const cl_point& P = line[j - 1];
    const cl_point& Q = line[j];
    const bool pBelow = z > P.z, qBelow = z > Q.z;
    if (pBelow == qBelow) continue;
    out.push_back(crossingOf(pBelow ? Q : P, pBelow ? P : Q, z, isRow, pBelow));
  }
}

bool cl_net::SliceAtZOnTarget(std::list<cl_point>& out, double z, double tolerance,
                              bool parallel, progress* node, int steps) const {
  out.clear();
  if (!target_ || !(tolerance > 0)) return SliceAtZ(out, z);
  struct bracket_t {
    const line_t* line;
    std::size_t j;
    bool isRow;
  };
  std::vector<bracket_t> brackets;
  const auto gather = [&](const std::vector<line_t>& lines, bool isRow) {
    for (const line_t& line : lines)
      for (std::size_t j = 1; j < line.size(); ++j)
        if ((z > line[j - 1].z) != (z > line[j].z)) brackets.push_back({&line, j, isRow});
  };
  gather(rows_, true);
  gather(columns_, false);
  std::vector<cl_point> located(brackets.size());
  // Each crossing takes up to 40 drops: a cancel is looked for every 32,
  // and the node stepped by the share of its steps the crossings done make.
  std::atomic<bool> cancelled{false};
  std::atomic<long long> done{0};
  const long long count64 = static_cast<long long>(brackets.size());
  const auto stepBy = [&](long long n) {
    if (!node || steps <= 0 || n <= 0) return;
    const long long before = done.fetch_add(n);
    const long long from = before * steps / count64, to = std::min(before + n, count64) * steps / count64;
    if (to > from) node->Step(static_cast<int>(to - from));
  };
  const auto locate = [&](int b, int e) {
    for (int i = b; i < e; ++i) {
      if (node && (i - b) % 32 == 0) {
        stepBy(i > b ? 32 : 0);
        if (cancelled || node->IsCancelled()) {
          cancelled = true;
          return;
        }
      }
      const bracket_t& k = brackets[static_cast<std::size_t>(i)];
      located[static_cast<std::size_t>(i)] = LocateCrossing(*k.line, k.j, z, k.isRow, tolerance);
    }
    stepBy((e - b) % 32 ? (e - b) % 32 : (e > b ? 32 : 0));
  };
  const int count = static_cast<int>(brackets.size());
  if (parallel)
    parallelFor(count, locate, 32);
  else
    locate(0, count);
  if (cancelled) return false;
  for (const cl_point& p : located) out.push_back(p);
  return true;
}

cl_point cl_net::LocateCrossing(const line_t& line, std::size_t j, double z, bool isRow,
                                double tolerance) const {
  const cl_point& P = line[j - 1];
  const cl_point& Q = line[j];
  const bool pBelow = z > P.z;
  cl_point above = pBelow ? Q : P;
  cl_point below = pBelow ? P : Q;
  for (int step = 0; step < 40; ++step) {
    const Point a = above.ToPoint(), b = below.ToPoint();
    if (!(a.DistanceXY(b) > tolerance)) break;
    cl_point m(Point((a.x + b.x) / 2, (a.y + b.y) / 2, floorZ_));
    target_->DropCutter(m, cutter_, 0);
    if (z > m.z)
      below = m;
    else
      above = m;
  }
  cl_point crossing = crossingOf(above, below, z, isRow, pBelow);
  crossing.z = static_cast<float>(z);  // exactly on the level: contours compare heights
  return crossing;
}

// ---------------------------------------------------------------------- bends

bool cl_net::FindBends(std::list<cl_point>& out, double angle, progress* node) {
  out.clear();
  const double cosA = std::cos(angle * 0.017453292519943295);
  std::vector<found_bend_t> found;
  for (line_t& line : rows_) CollectLineBends(line, true, cosA, found);
  for (line_t& line : columns_) CollectLineBends(line, false, cosA, found);
  // Placing a bend reads its own line only, so the bends are placed in
  // parallel; the result does not depend on it. Each drops the cutter up to
  // a few dozen times: the node is asked before each and stepped with each.
  if (node) node->Reset(static_cast<int>(std::max<std::size_t>(1, found.size())));
  std::atomic<bool> cancelled{node && node->IsCancelled()};
  parallelFor(static_cast<int>(found.size()), [&](int b, int e) {
    for (int i = b; i < e && !cancelled; ++i) {
      if (node && !node->Step()) {
        cancelled = true;
        break;
      }
      found_bend_t& f = found[static_cast<std::size_t>(i)];
      PlaceBendAtFoot(*f.line, f.j, f.bend);
    }
  }, 16);
  if (cancelled || (node && node->IsCancelled())) return false;
  if (node) node->MarkComplete();
  for (const found_bend_t& f : found) out.push_back(f.bend);
  return true;
}

void cl_net::FindLineBends(line_t& line, bool isRow, double cosAngle, std::list<cl_point>& out) {
  std::vector<found_bend_t> found;
  CollectLineBends(line, isRow, cosAngle, found);
  for (found_bend_t& f : found) {
    PlaceBendAtFoot(line, f.j, f.bend);
    out.push_back(f.bend);
  }
}

void cl_net::CollectLineBends(line_t& line, bool isRow, double cosAngle,
                              std::vector<found_bend_t>& found) {
  if (line.size() < 3) return;
  for (std::size_t j = 1; j + 1 < line.size(); ++j) {
    const cl_point& A = line[j - 1];
    cl_point& B = line[j];
    const cl_point& C = line[j + 1];
    if (B.IsBendMarked()) continue;
    Point in = B.ToPoint() - A.ToPoint();
    Point outDir = C.ToPoint() - B.ToPoint();
    in.TryMakeUnit();
    outDir.TryMakeUnit();
    if (!(in.Dot(outDir) < cosAngle) || (A.Flag23() && C.Flag23())) continue;
    cl_point bend(B);
    if (outDir.z > -in.z)
      bend.SetSide(isRow ? 2 : 4);
    else
      bend.SetSide(isRow ? 1 : 3);
    if (!IsConcaveBend(in, outDir, cosAngle)) continue;
    found.push_back({&line, j, bend});
    B.SetBendMark(true);
  }
}

void cl_net::PlaceBendAtFoot(const line_t& line, std::size_t j, cl_point& bend) const {
  if (!target_ || !(tolerance_ > 0)) return;
  // Heights closer than this to a side's line lie on that side.
  const double eps = std::max(tolerance_ / 10, 1e-5);
  // How near the foot is looked for: the net's own reach along a line.
  const double reach = minSegment_ > 0 ? std::min(minSegment_, tolerance_) : tolerance_;
  // The height at x of the line through a and b (extended).
  const auto heightOn = [](const Point& a, const Point& b, const Point& x) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    return l2 > 0 ? a.z + (b.z - a.z) * (((x.x - a.x) * dx + (x.y - a.y) * dy) / l2) : a.z;
  };
  const Point B = line[j].ToPoint();
  // A side is straight where the two points before (after) the bend lie on
  // one line with it; the foot lies between the bend and its neighbour on
  // the other side. The flatter straight side is taken.
  struct side_t {
    bool straight;
    Point far;         // the straight side's farther point, which sets its line
    std::size_t next;  // the neighbour across the bend
    double slope;
  };
  side_t sides[2];
  for (int k = 0; k < 2; ++k) {
    const bool before = k == 0;
    side_t& s = sides[k];
    s.straight = false;
    if (before ? j < 2 : j + 2 >= line.size()) continue;
    const Point near = line[before ? j - 1 : j + 1].ToPoint();
    s.far = line[before ? j - 2 : j + 2].ToPoint();
    s.next = before ? j + 1 : j - 1;
    const double run = near.DistanceXY(B);
    s.slope = run > 0 ? std::fabs(near.z - B.z) / run : HUGE_VAL;
    s.straight = run > 0 && std::fabs(near.z - heightOn(B, s.far, near)) <= eps;
  }
  const side_t* side = nullptr;
  for (const side_t& s : sides)
    if (s.straight && (!side || s.slope < side->slope)) side = &s;
  if (!side) return;
  // Halve the step from the bend to its other neighbour: a point on the
  // straight side's line moves the bend out to it.
  Point onSide = B, off = line[side->next].ToPoint();
  if (std::fabs(off.z - heightOn(B, side->far, off)) <= eps) return;
  bool moved = false;
  for (int step = 0; step < 40 && onSide.DistanceXY(off) > reach; ++step) {
    cl_point m(Point((onSide.x + off.x) / 2, (onSide.y + off.y) / 2, floorZ_));
    target_->DropCutter(m, cutter_, 0);
    const Point M = m.ToPoint();
    if (std::fabs(M.z - heightOn(B, side->far, M)) <= eps) {
      onSide = M;
      moved = true;
    } else {
      off = M;
    }
  }
  if (!moved) return;
  bend.x = static_cast<float>(onSide.x);
  bend.y = static_cast<float>(onSide.y);
  bend.z = static_cast<float>(onSide.z);
}

bool cl_net::IsConcaveBend(const Point& in, const Point& out, double cosAngle) {
  if (in.Dot(out) > cosAngle) return false;
  Point n = in.Cross(Point(0, 0, 1));
  n.TryMakeUnit();
  return in.Cross(out).Dot(n) > 0;
}

// ---------------------------------------------------------------- area models

bool cl_net::VisitLines(iarea_model& visitor, double z) const {
  visitor.Init(gridBox_.GetMin().x, gridBox_.GetMin().y, static_cast<int>(columns_.size()),
               static_cast<int>(rows_.size()), spacing_);
  VisitLineSet(rows_, true, visitor, z);
  VisitLineSet(columns_, false, visitor, z);
  return true;
}

void cl_net::VisitLineSet(const std::vector<line_t>& lines, bool isRows, iarea_model& visitor,
                          double z) const {
  const auto coord = [isRows](const Point& p) { return isRows ? p.x : p.y; };
  const auto crossing = [z](const Point& p, const Point& q) {
    return p + (q - p) * ((z - p.z) / (q.z - p.z));
  };
  const auto report = [&](int k, double s, double e) {
    if (isRows)
      visitor.AddRowSpan(k, s, e);
    else
      visitor.AddColumnSpan(k, s, e);
  };
  const double lineEnd = isRows ? gridBox_.GetMax().x : gridBox_.GetMax().y;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const line_t& line = lines[k];
    bool inside = false;
    double runStart = 0;
    for (std::size_t j = 0; j + 1 < line.size(); ++j) {
      const Point P = line[j].ToPoint(), Q = line[j + 1].ToPoint();
      const bool pBelow = z > P.z, qBelow = z > Q.z;
      if (!inside) {
        if (!pBelow) {
          runStart = coord(P);
          inside = true;
        } else if (!qBelow) {
          runStart = coord(crossing(P, Q));
          inside = true;
        }
      } else {
        if (pBelow) {
          report(static_cast<int>(k), runStart, coord(P));
          inside = false;
        } else if (qBelow) {
          report(static_cast<int>(k), runStart, coord(crossing(P, Q)));
          inside = false;
        }
      }
    }
    if (inside) report(static_cast<int>(k), runStart, lineEnd);
  }
}

// ------------------------------------------------------------------- queries

bool cl_net::GetZRangeInBox(double& minZ, double& maxZ, bool skipFlagged, const Box3& box) const {
  bool found = false;
  double lo = 0, hi = 0;
  const auto visit = [&](const std::vector<line_t>& lines) {
    for (const line_t& line : lines)
      for (const cl_point& p : line) {
        if (skipFlagged && p.Flag23()) continue;
        if (!box.ContainsXY(Point(p.x, p.y, 0))) continue;
        if (!found) {
          lo = hi = p.z;
          found = true;
        } else {
          lo = std::min<double>(lo, p.z);
          hi = std::max<double>(hi, p.z);
        }
      }
  };
  visit(rows_);
  visit(columns_);
  if (found) minZ = lo, maxZ = hi;
  return found;
}

int cl_net::GetMemoryUse() const {
  std::size_t points = 0;
  for (const line_t& l : rows_) points += l.size();
  for (const line_t& l : columns_) points += l.size();
  const double bytes = 352.0 + 16.0 * static_cast<double>(points);
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // namespace tv

double outlineNetStep(const drop_cutter& cutter, double tolerance) {
  const double scallop = cutter.StepoverForScallop(tolerance);
  if (!cutter.IsTapered()) return scallop / std::sqrt(2.0);
  // The flank's radius a quarter of the way up: low features (a step, the rim
  // of a narrow pocket) are met there or below, so the bends at their feet
  // turn round radii of that order.
  const double r = cutter.GetTangentRadius() + (cutter.GetTopRadius() - cutter.GetTangentRadius()) / 4;
  return std::max(scallop, scallopStep(tolerance > 0 ? tolerance : 0.001, r)) / std::sqrt(2.0);
}
