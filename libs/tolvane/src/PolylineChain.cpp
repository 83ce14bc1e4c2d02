#include "tolvane/PolylineChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tv/Box.h"

namespace {

bool isFinite(const CPolyline& polyline) {
  for (const Point& p : polyline.m_points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

void dropNonFinite(std::vector<CPolyline>& list) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CPolyline& p) { return !isFinite(p); }),
             list.end());
}

void removeEmpty(std::vector<CPolyline>& list) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CPolyline& p) { return p.Size() == 0; }),
             list.end());
}

// Which ends of a growing chain P and a piece Q lie closer than the tolerance,
// tried in this order: P's last to Q's first (Q appended as it is), P's last to
// Q's last (Q reversed), P's first to Q's first (P reversed), P's first to Q's
// last (both reversed).
enum class Joint { None, LastFirst, LastLast, FirstFirst, FirstLast };

Joint findJoint(const Point& pFirst, const Point& pLast, const CPolyline& q, double tol2) {
  if (pLast.DistanceSquaredXY(q.First()) < tol2) return Joint::LastFirst;
  if (pLast.DistanceSquaredXY(q.Last()) < tol2) return Joint::LastLast;
  if (pFirst.DistanceSquaredXY(q.First()) < tol2) return Joint::FirstFirst;
  if (pFirst.DistanceSquaredXY(q.Last()) < tol2) return Joint::FirstLast;
  return Joint::None;
}

// A polyline that grows at its end and is reversed as a whole in constant
// time, so that a long chain joined alternately at both ends costs no more
// than its points.
class GrowingChain {
public:
  void Take(CPolyline& p) {
    m_points.assign(p.m_points.begin(), p.m_points.end());
    m_reversed = false;
    p.Clear();
  }
  const Point& First() const { return m_reversed ? m_points.back() : m_points.front(); }
  const Point& Last() const { return m_reversed ? m_points.front() : m_points.back(); }
  void Reverse() { m_reversed = !m_reversed; }
  // Appends q's points at the end, in q's order or backwards.
  void Append(const CPolyline& q, bool backwards) {
    const auto put = [this](const Point& point) {
      if (m_reversed)
        m_points.push_front(point);
      else
        m_points.push_back(point);
    };
    if (backwards)
      for (auto it = q.m_points.rbegin(); it != q.m_points.rend(); ++it) put(*it);
    else
      for (const Point& point : q.m_points) put(point);
  }
  void Give(CPolyline& p) {
    if (m_reversed)
      p.m_points.assign(m_points.rbegin(), m_points.rend());
    else
      p.m_points.assign(m_points.begin(), m_points.end());
    m_points.clear();
  }

private:
  std::deque<Point> m_points;
  bool m_reversed = false;
};

// The current ends of the open pieces, found by position. Every end a piece
// ever has is one of the first or last points the pieces had at the start
// (joining only appends whole pieces), so these "end points" are placed in a
// grid once; each remembers which piece it is an end of now, or that it has
// become a joint or part of a closed outline.
class EndGrid {
public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  EndGrid(const std::vector<CPolyline>& open, double tol2) {
    const size_t n = open.size();
    m_owner.assign(2 * n, kNone);
    m_ends.resize(n);
    // Cells four tolerances wide: an end closer than the tolerance to a point
    // lies in one of the 2 x 2 cells nearest to that point.
    m_cell = 4 * std::sqrt(tol2);
    std::vector<std::pair<CellKey, uint32_t>> keyed;
    keyed.reserve(2 * n);
    for (size_t j = 0; j < n; ++j) {
      if (open[j].Size() == 0) continue;
      const uint32_t id = static_cast<uint32_t>(2 * j);
      m_owner[id] = m_owner[id + 1] = static_cast<uint32_t>(j);
      m_ends[j] = {id, id + 1};
      keyed.emplace_back(KeyOf(open[j].First()), id);
      keyed.emplace_back(KeyOf(open[j].Last()), id + 1);
    }
    std::sort(keyed.begin(), keyed.end());
    m_ids.resize(keyed.size());
    size_t cells = 0;
    for (size_t k = 0; k < keyed.size(); ++k)
      if (k == 0 || keyed[k].first != keyed[k - 1].first) ++cells;
    size_t capacity = 16;
    while (capacity < 2 * cells) capacity *= 2;
    m_table.assign(capacity, Cell());
    for (size_t k = 0; k < keyed.size();) {
      size_t e = k;
      while (e < keyed.size() && keyed[e].first == keyed[k].first) {
        m_ids[e] = keyed[e].second;
        ++e;
      }
      Cell& cell = m_table[Slot(keyed[k].first)];
      cell.key = keyed[k].first;
      cell.begin = static_cast<uint32_t>(k);
      cell.count = static_cast<uint32_t>(e - k);
      cell.used = true;
      k = e;
    }
  }

  // The lowest index j >= from, other than i, of a piece with an end closer
  // than the tolerance to one of the two given points and findJoint true;
  // kNone when there is none.
  uint32_t NextJoinable(const std::vector<CPolyline>& open, uint32_t i, uint32_t from,
                        const Point& first, const Point& last, double tol2) {
    uint32_t best = kNone;
    for (const Point* at : {&first, &last}) {
      int64_t xs[2], ys[2];
      Near(at->x, xs);
      Near(at->y, ys);
      for (int a = 0; a < 2; ++a) {
        if (a == 1 && xs[1] == xs[0]) break;
        for (int b = 0; b < 2; ++b) {
          if (b == 1 && ys[1] == ys[0]) break;
          Cell* cell = Find(CellKey{xs[a], ys[b]});
          if (!cell) continue;
          for (uint32_t k = cell->begin; k < cell->begin + cell->count;) {
            const uint32_t id = m_ids[k];
            const uint32_t j = m_owner[id];
            if (j == kNone) {  // no longer an end: forget it
              m_ids[k] = m_ids[cell->begin + cell->count - 1];
              --cell->count;
              continue;
            }
            ++k;
            if (j == i || j < from || j >= best) continue;
            if (findJoint(first, last, open[j], tol2) != Joint::None) best = j;
          }
        }
      }
    }
    return best;
  }

  // Piece j joined onto piece i at the given joint: the touching ends become a
  // joint, and j's far end becomes an end of i.
  void Joined(uint32_t i, uint32_t j, Joint joint) {
    std::array<uint32_t, 2>& p = m_ends[i];
    const std::array<uint32_t, 2> q = m_ends[j];
    std::array<uint32_t, 2> now{};
    switch (joint) {
      case Joint::LastFirst: now = {p[0], q[1]}; Retire(p[1]); Retire(q[0]); break;
      case Joint::LastLast: now = {p[0], q[0]}; Retire(p[1]); Retire(q[1]); break;
      case Joint::FirstFirst: now = {p[1], q[1]}; Retire(p[0]); Retire(q[0]); break;
      case Joint::FirstLast: now = {p[1], q[0]}; Retire(p[0]); Retire(q[1]); break;
      case Joint::None: return;
    }
    p = now;
    m_owner[now[0]] = m_owner[now[1]] = i;
  }

  // Piece i left the open pieces.
  void Removed(uint32_t i) {
    Retire(m_ends[i][0]);
    Retire(m_ends[i][1]);
  }

private:
  struct CellKey {
    int64_t x = 0, y = 0;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CellKey& o) const { return !(*this == o); }
    bool operator<(const CellKey& o) const { return x < o.x || (x == o.x && y < o.y); }
  };
  struct Cell {
    CellKey key;
    uint32_t begin = 0, count = 0;
    bool used = false;
  };

  // A coordinate's cell. Within 2^48 cells of the origin the quotient is
  // exact to 1/32 of a cell, so an end closer than the tolerance to a point
  // lies in one of the two cells nearest to it along each axis. Beyond that
  // (far outside any model, or with a tiny tolerance) consecutive doubles lie
  // more than an eighth of the tolerance apart, so an end closer than the
  // tolerance is fewer than 8 doubles away: there a cell is 16 consecutive
  // doubles (their bits shifted), and far ends never crowd into one cell as
  // clamped ones would. (An end just inside 2^48 cells and one just beyond
  // are not found from each other.) A cell is only a bucket: every end found in one is
  // measured before it is joined.
  static constexpr double kNearCells = 281474976710656.0;  // 2^48
  static constexpr int64_t kFarReach = 8;                  // doubles
  static bool IsNear(double s) { return std::fabs(s) < kNearCells; }
  static int64_t Bits(double v) {
    int64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  static int64_t FarCell(int64_t bits) { return bits >> 4; }
  int64_t Cell1(double v) const {
    const double s = v / m_cell;
    return IsNear(s) ? static_cast<int64_t>(std::floor(s)) : FarCell(Bits(v));
  }
  // The two cells along one axis that may hold an end closer than the
  // tolerance to v (the same cell twice when there is one).
  void Near(double v, int64_t cells[2]) const {
    const double s = v / m_cell;
    if (!IsNear(s)) {
      // A finite double's bits are more than kFarReach from either end of the range.
      cells[0] = FarCell(Bits(v) - kFarReach);
      cells[1] = FarCell(Bits(v) + kFarReach);
      return;
    }
    cells[0] = static_cast<int64_t>(std::floor(s - 0.5));
    cells[1] = static_cast<int64_t>(std::floor(s + 0.5));
  }
  CellKey KeyOf(const Point& p) const { return CellKey{Cell1(p.x), Cell1(p.y)}; }
  size_t Slot(const CellKey& key) const {
    const size_t mask = m_table.size() - 1;
    uint64_t h = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(key.y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= h >> 29;
    size_t slot = static_cast<size_t>(h) & mask;
    while (m_table[slot].used && m_table[slot].key != key) slot = (slot + 1) & mask;
    return slot;
  }
  Cell* Find(const CellKey& key) {
    Cell& cell = m_table[Slot(key)];
    return cell.used ? &cell : nullptr;
  }
  void Retire(uint32_t id) { m_owner[id] = kNone; }

  double m_cell = 1;
  std::vector<uint32_t> m_owner;                 // per end point: the piece it ends, or kNone
  std::vector<std::array<uint32_t, 2>> m_ends;   // per piece: its first and last end point
  std::vector<uint32_t> m_ids;                   // end points grouped by cell
  std::vector<Cell> m_table;                     // open addressing over the cells
};

// Joins the open pieces in place. Each pass takes every remaining piece P in
// list order: P moves to the closed list when its ends meet (within 1e-5, or
// within the tolerance in XY when it has 3 points or more); otherwise the
// other pieces are taken in list order, and each whose end lies within the
// tolerance of one of P's current ends is joined onto P. Passes repeat until
// one changes nothing. The end grid only finds the next such piece quickly;
// the order of the joins is that of a scan over the whole list.
void joinPieces(std::vector<CPolyline>& open, std::vector<CPolyline>& closed, double tol2) {
  if (open.size() >= EndGrid::kNone / 2) throw std::length_error("too many pieces to join");
  // With no positive squared tolerance no two ends are ever close enough.
  const bool canJoin = tol2 > 0;
  EndGrid grid(open, canJoin ? tol2 : 1.0);
  GrowingChain chain;
  const uint32_t n = static_cast<uint32_t>(open.size());
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t i = 0; i < n; ++i) {
      CPolyline& p = open[i];
      if (p.Size() == 0) continue;
      if (p.First() == p.Last() || (p.Size() > 2 && p.First().DistanceSquaredXY(p.Last()) < tol2)) {
        if (!(p.First() == p.Last())) p.Close();
        closed.push_back(std::move(p));
        p.Clear();
        grid.Removed(i);
        changed = true;
        continue;
      }
      if (!canJoin) continue;
      bool growing = false;
      uint32_t from = 0;
      for (;;) {
        const Point& first = growing ? chain.First() : p.First();
        const Point& last = growing ? chain.Last() : p.Last();
        const uint32_t j = grid.NextJoinable(open, i, from, first, last, tol2);
        if (j == EndGrid::kNone) break;
        CPolyline& q = open[j];
        const Joint joint = findJoint(first, last, q, tol2);
        if (!growing) {
          chain.Take(p);
          growing = true;
        }
        if (joint == Joint::FirstFirst || joint == Joint::FirstLast) chain.Reverse();
        chain.Append(q, joint == Joint::LastLast || joint == Joint::FirstLast);
        q.Clear();
        grid.Joined(i, j, joint);
        changed = true;
        from = j + 1;
      }
      if (growing) chain.Give(p);
    }
  }
}

}  // namespace

void joinPolylines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed,
                   double tolerance) {
  // Non-finite coordinates would break the ordering of the duplicate pruning.
  dropNonFinite(open);
  dropNonFinite(closed);
  pruneDuplicatePolylines(closed, tolerance, true);
  pruneDuplicatePolylines(open, tolerance, true);

  joinPieces(open, closed, tolerance * tolerance);

  removeEmpty(open);
  pruneDuplicatePolylines(closed, tolerance, true);
  pruneDuplicatePolylines(open, tolerance, true);
}

void chainPolylines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed,
                    double tolerance) {
  joinPolylines(open, closed, tolerance);
  for (CPolyline& p : closed) p.Simplify(tolerance / 5);
  for (CPolyline& p : open) p.Simplify(tolerance / 5);
}

bool fitCircle(const CPolyline& polyline, double tolerance, Point2d& centre, double& radius) {
  if (polyline.Size() < 6) return false;
  const Box3 bounds = polyline.GetBounds();
  const Point2d c0((bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2);
  const double step = tolerance * 0.25;
  const Point size = bounds.GetSize();
  if (!(std::fabs(size.x - size.y) <= 10 * step)) return false;

  const double count = polyline.Size();
  const auto meanRadius = [&](const Point2d& c) {
    double sum = 0;
    for (const Point& p : polyline.m_points) sum += c.Distance(p);
    return sum / count;
  };
  const auto meanError = [&](const Point2d& c, double r) {
    double sum = 0;
    for (const Point& p : polyline.m_points) sum += std::fabs(c.Distance(p) - r);
    return sum / count;
  };

  Point2d best = c0;
  double bestRadius = meanRadius(c0);
  double bestError = meanError(c0, bestRadius);
  for (int i = -10; i < 10; ++i) {
    for (int j = -10; j < 10; ++j) {
      const Point2d c(c0.x + step * j, c0.y + step * i);
      const double r = meanRadius(c);
      const double e = meanError(c, r);
      if (e < bestError) {
        best = c;
        bestRadius = r;
        bestError = e;
      }
    }
  }
  if (!(bestError <= tolerance)) return false;
  centre = best;
  radius = bestRadius;
  return true;
}
