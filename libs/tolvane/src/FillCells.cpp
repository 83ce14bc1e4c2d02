#include "FillCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

// A point on the cutting grid: the coordinates times a power of two, so that a
// cut's coordinate is exact both as an integer and as a double.
struct GridPoint {
  int64_t x = 0, y = 0;
};

// The cells are the leaves of a tree that halves the contour points along the
// longer side of each box, down to about `cellPoints` points. Every contour
// edge that a cut crosses gets a point on the cut; each edge between such
// points then lies in one cell. A cell's contours are its runs of edges, joined
// along the cell's sides where the fill lies (the parity of the fill at each
// cell's corner is carried down the tree), and its own contours. Cells along a
// cut share its crossings, and every corner where a cut ends on a cell's side
// is added to that side, so that no cell has an edge that passes a
// neighbour's point.
class CellCutter {
public:
  CellCutter(const std::vector<CPolyline>& contours, int cellPoints)
      : m_contours(contours), m_cellPoints(std::max(cellPoints, 8)) {}

  bool Cut(std::vector<CPolyline>& refined, std::vector<std::vector<CPolyline>>& cells) {
    if (!Scale()) return false;
    for (m_attempt = 0; m_attempt < kAttempts; ++m_attempt) {
      m_nodes.clear();
      m_verticalCorners.clear();
      m_horizontalCorners.clear();
      m_verticalCrossings.clear();
      m_horizontalCrossings.clear();
      cells.clear();
      if (TryCut(refined, cells)) return true;
    }
    cells.clear();
    return false;
  }

private:
  // Cuts at other fractions of the gaps when a crossing falls on a cut.
  static constexpr int kAttempts = 3;
  static constexpr double kFractions[kAttempts][2] = {
      {0.41421356, 0.38196601}, {0.61803399, 0.29289322}, {0.27639320, 0.55278640}};

  struct Node {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool vertical = false;  // the cut is the line x = at (else y = at)
    int64_t at = 0;
    size_t child = 0;       // the children are `child` and `child + 1`; 0 for a leaf
    int parity = 0;         // of the fill at the corner (x0, y0)
  };
  struct Vertex {
    Point p;
    GridPoint q;
  };
  // A run of a contour through a cell, from one of its sides to another.
  struct Chain {
    std::vector<Point> points;
    GridPoint first, last;
  };
  struct Cell {
    std::vector<Chain> chains;
    std::vector<CPolyline> loops;  // contours wholly inside
  };
  using Lines = std::map<int64_t, std::vector<int64_t>>;  // a line's coordinate: places along it

  bool Scale() {
    double largest = 0;
    bool any = false;
    for (const CPolyline& c : m_contours)
      for (const Point& p : c.m_points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
        if (!any) m_z = p.z;
        any = true;
      }
    if (largest == 0) return false;
    // The largest coordinate just under 2^50: far from overflow, and a
    // thousand times finer than the doubles' own steps stay apart.
    m_scale = std::ldexp(1.0, 49 - std::ilogb(largest));
    return true;
  }
  GridPoint ToGrid(const Point& p) const { return {std::llround(p.x * m_scale), std::llround(p.y * m_scale)}; }
  Point ToPoint(const GridPoint& q) const {
    return Point(static_cast<double>(q.x) / m_scale, static_cast<double>(q.y) / m_scale, m_z);
  }

  bool TryCut(std::vector<CPolyline>& refined, std::vector<std::vector<CPolyline>>& cells) {
    std::vector<GridPoint> points;
    for (const CPolyline& c : m_contours)
      if (c.Size() >= 3)
        for (const Point& p : c.m_points) points.push_back(ToGrid(p));
    if (points.empty()) return false;
    Node root;
    root.x0 = root.x1 = points.front().x;
    root.y0 = root.y1 = points.front().y;
    for (const GridPoint& q : points) {
      root.x0 = std::min(root.x0, q.x);
      root.x1 = std::max(root.x1, q.x);
      root.y0 = std::min(root.y0, q.y);
      root.y1 = std::max(root.y1, q.y);
    }
    root.x0 -= 4;
    root.y0 -= 4;
    root.x1 += 4;
    root.y1 += 4;
    m_nodes.push_back(root);
    Build(0, points, 0, points.size());
    if (m_nodes.size() == 1) return false;

    std::vector<Cell> byNode(m_nodes.size());
    std::vector<CPolyline> out;
    out.reserve(m_contours.size());
    std::vector<GridPoint> grid;
    std::vector<size_t> leaves;
    for (const CPolyline& c : m_contours) {
      if (c.Size() < 3) {  // fills nothing
        out.push_back(c);
        continue;
      }
      CPolyline r;
      grid.clear();
      leaves.clear();
      const int n = c.Size();
      for (int i = 0; i < n; ++i) {
        const Vertex a{c[i], ToGrid(c[i])}, b{c[(i + 1) % n], ToGrid(c[(i + 1) % n])};
        r.Add(a.p);
        grid.push_back(a.q);
        if (!SplitEdge(0, a, b, r, grid, leaves)) return false;
      }
      Distribute(r, grid, leaves, byNode);
      out.push_back(std::move(r));
    }
    for (Lines* lines : {&m_verticalCorners, &m_horizontalCorners, &m_verticalCrossings, &m_horizontalCrossings})
      for (auto& line : *lines) std::sort(line.second.begin(), line.second.end());
    SetParity(0, 0);
    for (size_t k = 0; k < m_nodes.size(); ++k) {
      if (m_nodes[k].child != 0) continue;
      Cell& cell = byNode[k];
      if (cell.chains.empty() && cell.loops.empty() && m_nodes[k].parity == 0) continue;
      std::vector<CPolyline> outlines;
      if (!Outlines(m_nodes[k], cell, outlines)) return false;
      cells.push_back(std::move(outlines));
    }
    refined = std::move(out);
    return true;
  }

  // Halves points [begin, end) of node `at` until few enough remain. A cut lies
  // in the widest gap near the middle of the points along the longer side (or
  // the other), at least 2 wide, so that it meets no point; at an uneven
  // fraction of the gap (different along x and y), so that a diagonal edge
  // between grid points rarely crosses where two cuts meet.
  void Build(size_t at, std::vector<GridPoint>& points, size_t begin, size_t end) {
    if (end - begin <= static_cast<size_t>(m_cellPoints)) return;
    const Node box = m_nodes[at];
    const bool wide = box.x1 - box.x0 >= box.y1 - box.y0;
    for (bool vertical : {wide, !wide}) {
      const auto coordinate = [vertical](const GridPoint& q) { return vertical ? q.x : q.y; };
      const auto less = [&](const GridPoint& a, const GridPoint& b) { return coordinate(a) < coordinate(b); };
      const auto it = [&points](size_t k) { return points.begin() + static_cast<ptrdiff_t>(k); };
      const auto gapBelow = [&](size_t k) { return coordinate(points[k]) - coordinate(points[k - 1]); };
      // The points of a window about the middle in order, and in place among
      // the others; the widest gap inside it.
      const size_t middle = begin + (end - begin) / 2;  // more than 8 points: well inside
      const size_t reach = std::max<size_t>(2, (end - begin) / 32);
      const size_t low = middle - reach, high = middle + reach;
      std::nth_element(it(begin), it(low), it(end), less);
      std::nth_element(it(low + 1), it(high), it(end), less);
      std::sort(it(low + 1), it(high), less);
      size_t split = 0;
      for (size_t k = low + 1; k <= high; ++k)
        if (gapBelow(k) >= 2 && (split == 0 || gapBelow(k) > gapBelow(split))) split = k;
      // Else the nearest gap at all.
      if (split == 0) {
        std::sort(it(begin), it(end), less);
        for (size_t d = 0; split == 0 && (middle + d < end || middle > begin + d); ++d) {
          if (middle + d < end && gapBelow(middle + d) >= 2)
            split = middle + d;
          else if (middle > begin + d && gapBelow(middle - d) >= 2)
            split = middle - d;
        }
      }
      if (split == 0) continue;
      const int64_t below = coordinate(points[split - 1]), gap = coordinate(points[split]) - below;
      const double fraction = kFractions[m_attempt][vertical ? 0 : 1];
      const int64_t cut =
          below + std::min<int64_t>(gap - 1, std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(gap) * fraction)));
      Node lowBox = box, highBox = box;
      if (vertical) {
        lowBox.x1 = highBox.x0 = cut;
        m_horizontalCorners[box.y0].push_back(cut);
        m_horizontalCorners[box.y1].push_back(cut);
      } else {
        lowBox.y1 = highBox.y0 = cut;
        m_verticalCorners[box.x0].push_back(cut);
        m_verticalCorners[box.x1].push_back(cut);
      }
      const size_t child = m_nodes.size();
      m_nodes[at].vertical = vertical;
      m_nodes[at].at = cut;
      m_nodes[at].child = child;
      m_nodes.push_back(lowBox);
      m_nodes.push_back(highBox);
      Build(child, points, begin, split);
      Build(child + 1, points, split, end);
      return;
    }
  }

  // Appends to `out` (and `grid`) the points where the edge a-b crosses the
  // cuts below node `at`, in order from a, and to `leaves` the cell of each
  // piece. False when a or b lies on a cut or a crossing on a box's side.
  bool SplitEdge(size_t at, const Vertex& a, const Vertex& b, CPolyline& out, std::vector<GridPoint>& grid,
                 std::vector<size_t>& leaves) {
    const Node& node = m_nodes[at];
    if (node.child == 0) {
      leaves.push_back(at);
      return true;
    }
    const int64_t ca = node.vertical ? a.q.x : a.q.y, cb = node.vertical ? b.q.x : b.q.y;
    if (ca == node.at || cb == node.at) return false;
    const bool aLow = ca < node.at;
    if (aLow == (cb < node.at)) return SplitEdge(node.child + (aLow ? 0 : 1), a, b, out, grid, leaves);
    const double cut = static_cast<double>(node.at) / m_scale;
    Vertex p;
    if (node.vertical) {
      const double t = (cut - a.p.x) / (b.p.x - a.p.x);
      const double y = std::clamp(a.p.y + t * (b.p.y - a.p.y), std::min(a.p.y, b.p.y), std::max(a.p.y, b.p.y));
      p.p = Point(cut, y, m_z);
    } else {
      const double t = (cut - a.p.y) / (b.p.y - a.p.y);
      const double x = std::clamp(a.p.x + t * (b.p.x - a.p.x), std::min(a.p.x, b.p.x), std::max(a.p.x, b.p.x));
      p.p = Point(x, cut, m_z);
    }
    p.q = ToGrid(p.p);
    const int64_t along = node.vertical ? p.q.y : p.q.x;
    if (along <= (node.vertical ? node.y0 : node.x0) || along >= (node.vertical ? node.y1 : node.x1)) return false;
    (node.vertical ? m_verticalCrossings : m_horizontalCrossings)[node.at].push_back(along);
    const size_t child = node.child;
    if (!SplitEdge(child + (aLow ? 0 : 1), a, p, out, grid, leaves)) return false;
    out.Add(p.p);
    grid.push_back(p.q);
    return SplitEdge(child + (aLow ? 1 : 0), p, b, out, grid, leaves);
  }

  // Hands the runs of the refined contour r (edge k from point k, in cell
  // leaves[k]) to their cells.
  static void Distribute(const CPolyline& r, const std::vector<GridPoint>& grid, const std::vector<size_t>& leaves,
                         std::vector<Cell>& byNode) {
    const size_t n = leaves.size();
    size_t start = n;
    for (size_t k = 0; k < n && start == n; ++k)
      if (leaves[k] != leaves[(k + n - 1) % n]) start = k;
    if (start == n) {
      byNode[leaves[0]].loops.push_back(r);
      return;
    }
    for (size_t done = 0; done < n;) {
      const size_t s = (start + done) % n, leaf = leaves[s];
      Chain chain;
      size_t k = s;
      do {
        chain.points.push_back(r.m_points[k]);
        k = (k + 1) % n;
        ++done;
      } while (leaves[k] == leaf && done < n);
      chain.points.push_back(r.m_points[k]);
      chain.first = grid[s];
      chain.last = grid[k];
      byNode[leaf].chains.push_back(std::move(chain));
    }
  }

  // The parity of the fill at each node's corner (x0, y0): the lower child
  // shares it; the upper one's lies along the node's side from it, past the
  // crossings on that side.
  void SetParity(size_t at, int parity) {
    m_nodes[at].parity = parity;
    const Node node = m_nodes[at];
    if (node.child == 0) return;
    SetParity(node.child, parity);
    const int passed = node.vertical ? Count(m_horizontalCrossings, node.y0, node.x0, node.at)
                                     : Count(m_verticalCrossings, node.x0, node.y0, node.at);
    SetParity(node.child + 1, parity ^ (passed & 1));
  }
  // How many places of `lines` on the line at `line` lie strictly between from and to.
  static int Count(const Lines& lines, int64_t line, int64_t from, int64_t to) {
    const auto found = lines.find(line);
    if (found == lines.end()) return 0;
    const std::vector<int64_t>& v = found->second;
    return static_cast<int>(std::lower_bound(v.begin(), v.end(), to) - std::upper_bound(v.begin(), v.end(), from));
  }

  // The contours of a cell: its runs joined along its sides where the fill
  // lies, its own loops, or its whole box when it is filled and crossed by
  // nothing. The box's corners and the corners of other cells on its sides go
  // into every stretch of side that a contour follows. A place on the sides is
  // measured counter-clockwise from the corner (x0, y0).
  bool Outlines(const Node& box, Cell& cell, std::vector<CPolyline>& outlines) const {
    const int64_t w = box.x1 - box.x0, h = box.y1 - box.y0;
    const auto place = [&](const GridPoint& q, int64_t& at) {
      if (q.y == box.y0 && q.x > box.x0 && q.x < box.x1) at = q.x - box.x0;
      else if (q.x == box.x1 && q.y > box.y0 && q.y < box.y1) at = w + q.y - box.y0;
      else if (q.y == box.y1 && q.x > box.x0 && q.x < box.x1) at = w + h + box.x1 - q.x;
      else if (q.x == box.x0 && q.y > box.y0 && q.y < box.y1) at = 2 * w + h + box.y1 - q.y;
      else return false;
      return true;
    };
    // The box's corners and the other cells' corners on its sides, by place.
    std::vector<std::pair<int64_t, GridPoint>> sides;
    const auto addSide = [&](const Lines& lines, int64_t line, int64_t from, int64_t to, bool horizontal,
                             int64_t start) {
      sides.push_back({start, horizontal ? GridPoint{from, line} : GridPoint{line, from}});
      const auto found = lines.find(line);
      if (found == lines.end()) return;
      const std::vector<int64_t>& v = found->second;
      const size_t first = sides.size();
      for (auto k = std::upper_bound(v.begin(), v.end(), std::min(from, to)); k != v.end() && *k < std::max(from, to);
           ++k)
        if (sides.size() == first || sides.back().first != start + std::abs(*k - from))
          sides.push_back({start + std::abs(*k - from), horizontal ? GridPoint{*k, line} : GridPoint{line, *k}});
      if (from > to) std::reverse(sides.begin() + static_cast<ptrdiff_t>(first), sides.end());
    };
    addSide(m_horizontalCorners, box.y0, box.x0, box.x1, true, 0);
    addSide(m_verticalCorners, box.x1, box.y0, box.y1, false, w);
    addSide(m_horizontalCorners, box.y1, box.x1, box.x0, true, w + h);
    addSide(m_verticalCorners, box.x0, box.y1, box.y0, false, 2 * w + h);

    outlines = std::move(cell.loops);
    if (cell.chains.empty()) {
      if (box.parity == 1) {
        CPolyline all;
        for (const auto& s : sides) all.Add(ToPoint(s.second));
        outlines.push_back(std::move(all));
      }
      return true;
    }
    struct End {
      int64_t at;
      size_t chain;
      bool start;
    };
    std::vector<End> ends;
    for (size_t i = 0; i < cell.chains.size(); ++i) {
      End first{0, i, true}, last{0, i, false};
      if (!place(cell.chains[i].first, first.at) || !place(cell.chains[i].last, last.at)) return false;
      ends.push_back(first);
      ends.push_back(last);
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at < b.at; });
    const size_t m = ends.size();
    std::vector<size_t> slot(m);  // chain * 2 + (start ? 0 : 1): index in ends
    for (size_t k = 0; k < m; ++k) slot[ends[k].chain * 2 + (ends[k].start ? 0 : 1)] = k;
    // The side points of stretch i, from end i counter-clockwise to the next
    // end; the last stretch runs on past the corner (x0, y0) to the first end,
    // all the way round when they are at one place.
    const auto stretch = [&](size_t i, std::vector<GridPoint>& taken) {
      const int64_t a = ends[i].at, b = ends[(i + 1) % m].at;
      const bool wraps = i + 1 == m;
      const auto inside = [&](int64_t v) { return wraps ? (v > a || v < b) : (v > a && v < b); };
      const size_t first = static_cast<size_t>(
          std::upper_bound(sides.begin(), sides.end(), a,
                           [](int64_t v, const std::pair<int64_t, GridPoint>& s) { return v < s.first; }) -
          sides.begin());
      for (size_t k = 0; k < sides.size(); ++k) {
        const auto& s = sides[(first + k) % sides.size()];
        if (!inside(s.first)) break;
        taken.push_back(s.second);
      }
    };
    std::vector<bool> used(cell.chains.size(), false);
    std::vector<GridPoint> taken;
    for (size_t c0 = 0; c0 < cell.chains.size(); ++c0) {
      if (used[c0]) continue;
      CPolyline loop;
      size_t c = c0;
      bool forward = true, closed = false;
      for (size_t guard = 0; !closed && guard <= cell.chains.size(); ++guard) {
        used[c] = true;
        const std::vector<Point>& pts = cell.chains[c].points;
        if (forward)
          loop.m_points.insert(loop.m_points.end(), pts.begin(), pts.end());
        else
          loop.m_points.insert(loop.m_points.end(), pts.rbegin(), pts.rend());
        const size_t k = slot[c * 2 + (forward ? 1 : 0)];
        // The parity flips at every end; the side after end k is filled when
        // it has flipped to odd.
        const bool after = ((box.parity + k + 1) & 1) == 1;
        const size_t j = after ? (k + 1) % m : (k + m - 1) % m;
        taken.clear();
        if (after) {
          stretch(k, taken);
        } else {
          stretch(j, taken);
          std::reverse(taken.begin(), taken.end());
        }
        for (const GridPoint& q : taken) loop.Add(ToPoint(q));
        c = ends[j].chain;
        forward = ends[j].start;
        closed = c == c0 && forward;
        if (!closed && used[c]) return false;  // the ends do not pair up
      }
      if (!closed) return false;
      outlines.push_back(std::move(loop));
    }
    return true;
  }

  const std::vector<CPolyline>& m_contours;
  const int m_cellPoints;
  int m_attempt = 0;
  double m_scale = 1, m_z = 0;
  std::vector<Node> m_nodes;
  Lines m_verticalCorners;    // x of a line: y of the corners of cuts that end on it
  Lines m_horizontalCorners;  // y of a line: x of the corners of cuts that end on it
  Lines m_verticalCrossings;  // x of a cut: y of the contours' crossings
  Lines m_horizontalCrossings;  // y of a cut: x of the contours' crossings
};

}  // namespace

bool cutFillIntoCells(const std::vector<CPolyline>& contours, int cellPoints, std::vector<CPolyline>& refined,
                      std::vector<std::vector<CPolyline>>& cells) {
  return CellCutter(contours, cellPoints).Cut(refined, cells);
}

namespace {

// A corner's place; 0 and -0 are one place.
struct PointKey {
  uint64_t x, y;  // the bits of the coordinates
  explicit PointKey(const Point& p) {
    const double px = p.x + 0.0, py = p.y + 0.0;
    std::memcpy(&x, &px, sizeof x);
    std::memcpy(&y, &py, sizeof y);
  }
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y; }
  // Round coordinates leave the low bits 0: every bit is mixed into all.
  uint64_t Hash() const { return Mix(x ^ Mix(y + 0x9E3779B97F4A7C15ull)); }
  // A few bits of it, cheaply: for a table in front of the exact one.
  size_t Bits(int count) const {
    return static_cast<size_t>(((x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full)) >> (64 - count));
  }
  static uint64_t Mix(uint64_t z) {
    z ^= z >> 33;
    z *= 0xFF51AFD7ED558CCDull;
    z ^= z >> 33;
    z *= 0xC4CEB9FE1A85EC53ull;
    return z ^ (z >> 33);
  }
};

// Open addressing (linear probing, grown at half full) from corner places to
// their numbers, in order of first meeting.
class CornerTable {
public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The corner's number, a new one (the count so far) when it is new.
  uint32_t Add(const Point& p, std::vector<Point>& points) {
    if (2 * (points.size() + 1) > m_slots.size()) Grow(points);
    const PointKey key(p);
    for (size_t i = key.Hash() & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i] == kNone) {
        m_slots[i] = static_cast<uint32_t>(points.size());
        points.push_back(p);
        return m_slots[i];
      }
      if (PointKey(points[m_slots[i]]) == key) return m_slots[i];
    }
  }
  uint32_t Find(const Point& p, const std::vector<Point>& points) const {
    if (m_slots.empty()) return kNone;
    const PointKey key(p);
    for (size_t i = key.Hash() & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i] == kNone || PointKey(points[m_slots[i]]) == key) return m_slots[i];
    }
  }

private:
  void Grow(const std::vector<Point>& points) {
    size_t size = 64;
    while (size < 4 * (points.size() + 1)) size *= 2;
    m_slots.assign(size, kNone);
    for (uint32_t v = 0; v < points.size(); ++v)
      for (size_t i = PointKey(points[v]).Hash() & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1))
        if (m_slots[i] == kNone) {
          m_slots[i] = v;
          break;
        }
  }
  std::vector<uint32_t> m_slots;
};

// Open addressing from directed edges (two corner numbers) to the triangle
// that uses them; an edge taken out leaves a mark that probes pass over.
class EdgeTable {
public:
  static constexpr size_t kNone = SIZE_MAX;
  explicit EdgeTable(size_t expected) {
    size_t size = 64;
    while (size < 2 * expected) size *= 2;
    m_keys.assign(size, kEmpty);
    m_values.assign(size, kNone);
  }
  // False when the edge is there already.
  bool Insert(uint64_t key, size_t value) {
    if (2 * (m_used + 1) > m_keys.size()) Grow();
    size_t mark = kNone;
    for (size_t i = Slot(key);; i = (i + 1) & (m_keys.size() - 1)) {
      if (m_keys[i] == key) return false;
      if (m_keys[i] == kGone && mark == kNone) mark = i;
      if (m_keys[i] == kEmpty) {
        if (mark == kNone) {
          mark = i;
          ++m_used;
        }
        m_keys[mark] = key;
        m_values[mark] = value;
        return true;
      }
    }
  }
  size_t Find(uint64_t key) const {
    for (size_t i = Slot(key);; i = (i + 1) & (m_keys.size() - 1)) {
      if (m_keys[i] == key) return m_values[i];
      if (m_keys[i] == kEmpty) return kNone;
    }
  }
  void Erase(uint64_t key) {
    for (size_t i = Slot(key);; i = (i + 1) & (m_keys.size() - 1)) {
      if (m_keys[i] == key) {
        m_keys[i] = kGone;
        return;
      }
      if (m_keys[i] == kEmpty) return;
    }
  }

private:
  // Corner numbers stay below UINT32_MAX, so no key has its high half all ones.
  static constexpr uint64_t kEmpty = ~uint64_t{0}, kGone = ~uint64_t{0} - 1;
  size_t Slot(uint64_t key) const { return static_cast<size_t>(PointKey::Mix(key)) & (m_keys.size() - 1); }
  void Grow() {
    std::vector<uint64_t> keys(m_keys.size() * 2, kEmpty);
    std::vector<size_t> values(m_keys.size() * 2, kNone);
    keys.swap(m_keys);
    values.swap(m_values);
    m_used = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kEmpty && keys[i] != kGone) Insert(keys[i], values[i]);
  }
  std::vector<uint64_t> m_keys;
  std::vector<size_t> m_values;
  size_t m_used = 0;  // slots ever filled (marks included)
};

uint64_t edgeKey(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

// Twice the signed area in XY.
double twiceArea(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The flat triangles of one pass, the triangles about them and the splits.
// Only triangles with a corner at a corner of a flat triangle take part: the
// triangle beyond a flat triangle's long edge has both its ends there. Returns
// whether a flat piece of a split was left whose long edge reaches beyond the
// triangles taken, which a further pass about its corners may mend.
bool mendFlatTriangles(std::vector<TessTriangle>& triangles, size_t first, FlatTriangleTest flat) {
  const auto isFlat = [&](const Point& a, const Point& b, const Point& c) {
    return twiceArea(a, b, c) == 0 || flat(a, b, c);
  };
  std::vector<size_t> flatOnes;
  for (size_t i = first; i < triangles.size(); ++i)
    if (isFlat(triangles[i].p[0], triangles[i].p[1], triangles[i].p[2])) flatOnes.push_back(i);
  if (flatOnes.empty()) return false;

  // The corners of the flat triangles, with a bit table in front of their
  // table so that most corners of the fill cost a hash and one bit.
  std::vector<Point> points;
  CornerTable ids;
  constexpr int kBitCount = 16;
  std::vector<bool> bits(size_t{1} << kBitCount, false);
  for (size_t i : flatOnes)
    for (const Point& p : triangles[i].p) {
      ids.Add(p, points);
      bits[PointKey(p).Bits(kBitCount)] = true;
    }
  const size_t flatCorners = points.size();  // every triangle at one of these is taken
  const auto atFlatCorner = [&](const Point& p) {
    return bits[PointKey(p).Bits(kBitCount)] && ids.Find(p, points) != CornerTable::kNone;
  };
  std::vector<size_t> taken;  // slots in `triangles`
  for (size_t i = first; i < triangles.size(); ++i) {
    const TessTriangle& tri = triangles[i];
    if (atFlatCorner(tri.p[0]) || atFlatCorner(tri.p[1]) || atFlatCorner(tri.p[2])) taken.push_back(i);
  }

  // The triangles taken, their corners shared by position; those that have an
  // area wound counter-clockwise (the cells' fills may be wound either way);
  // their directed edges, each with its triangle.
  using Tri = std::array<uint32_t, 3>;
  std::vector<Tri> tris;
  std::vector<bool> flats, unwound;  // no area: no winding of its own
  tris.reserve(taken.size());
  for (size_t slot : taken) {
    const TessTriangle& tri = triangles[slot];
    Tri t{ids.Add(tri.p[0], points), ids.Add(tri.p[1], points), ids.Add(tri.p[2], points)};
    const double a = twiceArea(tri.p[0], tri.p[1], tri.p[2]);
    if (a < 0) std::swap(t[0], t[1]);
    tris.push_back(t);
    flats.push_back(isFlat(tri.p[0], tri.p[1], tri.p[2]));
    unwound.push_back(a == 0);
  }
  if (points.size() >= UINT32_MAX) return false;
  EdgeTable owner(tris.size() * 3);
  // False when an edge is used twice one way: triangles overlap there, and
  // splitting by their edges could make it worse.
  const auto file = [&](size_t i) {
    const Tri& t = tris[i];
    for (int k = 0; k < 3; ++k)
      if (!owner.Insert(edgeKey(t[k], t[(k + 1) % 3]), i)) return false;
    return true;
  };
  const auto unfile = [&](size_t i) {
    const Tri& t = tris[i];
    for (int k = 0; k < 3; ++k) owner.Erase(edgeKey(t[k], t[(k + 1) % 3]));
  };
  std::vector<bool> placed(tris.size(), true);
  std::vector<size_t> queue;
  for (size_t i = 0; i < tris.size(); ++i) {
    if (flats[i]) queue.push_back(i);
    placed[i] = !unwound[i];
    if (placed[i] && !file(i)) return false;
  }
  // A triangle of no area takes the winding of a neighbour across one of its
  // edges, from the triangles with an area inwards.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i : queue) {
      if (placed[i]) continue;
      Tri& t = tris[i];
      int wound = 0;  // 1 as it stands, -1 the other way round
      for (int k = 0; k < 3 && wound == 0; ++k) {
        if (t[k] == t[(k + 1) % 3]) continue;
        if (owner.Find(edgeKey(t[(k + 1) % 3], t[k])) != EdgeTable::kNone) wound = 1;
        else if (owner.Find(edgeKey(t[k], t[(k + 1) % 3])) != EdgeTable::kNone) wound = -1;
      }
      if (wound == 0) continue;
      if (wound < 0) std::swap(t[0], t[1]);
      if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0] && !file(i)) return false;
      placed[i] = true;
      progress = true;
    }
  }

  std::vector<bool> removed(tris.size(), false);
  bool farther = false;  // a long edge beyond the triangles taken
  // Each split leaves every edge shared as it was, so stopping early leaves
  // the fill as sound as before; the budget bounds the work on a line of many
  // points.
  size_t budget = 16 * queue.size() + 64;
  for (size_t q = 0; q < queue.size() && budget > 0; ++q, --budget) {
    const size_t i = queue[q];
    if (removed[i] || !placed[i]) continue;  // a flat triangle not met by the fill is kept
    Tri t = tris[i];
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
      // Two corners in one place: the other edges go there and back.
      removed[i] = true;
      continue;
    }
    // The middle corner lies between the others along the line's longer extent.
    const Point& p0 = points[t[0]];
    const Point& p1 = points[t[1]];
    const Point& p2 = points[t[2]];
    const bool alongX = std::max({p0.x, p1.x, p2.x}) - std::min({p0.x, p1.x, p2.x}) >=
                        std::max({p0.y, p1.y, p2.y}) - std::min({p0.y, p1.y, p2.y});
    const auto along = [&](uint32_t v) { return alongX ? points[v].x : points[v].y; };
    int middle = -1;
    for (int k = 0; k < 3; ++k) {
      const double v = along(t[k]), p = along(t[(k + 1) % 3]), w = along(t[(k + 2) % 3]);
      if ((p < v && v < w) || (w < v && v < p)) middle = k;
    }
    if (middle < 0) continue;
    // t = (a, b, m), its long edge a -> b; the triangle beyond uses b -> a.
    std::rotate(t.begin(), t.begin() + (middle + 1) % 3, t.end());
    const uint32_t a = t[0], b = t[1], m = t[2];
    const size_t j = owner.Find(edgeKey(b, a));
    if (j == EdgeTable::kNone) {
      // On an outline, or (for a piece of a split) beyond the triangles taken.
      farther = farther || (a >= flatCorners && b >= flatCorners);
      continue;
    }
    Tri s = tris[j];
    while (s[0] != b) std::rotate(s.begin(), s.begin() + 1, s.end());
    const uint32_t x = s[2];  // s = (b, a, x)
    unfile(i);
    unfile(j);
    removed[i] = true;
    const size_t k = tris.size();
    tris[j] = Tri{b, m, x};
    tris.push_back(Tri{m, a, x});
    removed.push_back(false);
    placed.push_back(true);
    for (size_t n : {j, k}) {
      file(n);
      if (isFlat(points[tris[n][0]], points[tris[n][1]], points[tris[n][2]])) queue.push_back(n);
    }
  }

  // The triangles kept go back into the slots taken, the rest at the end; the
  // slots left over are filled from the end.
  std::vector<size_t> freeSlots;
  size_t next = 0;
  const auto triangleOf = [&](const Tri& t) { return TessTriangle{{points[t[0]], points[t[1]], points[t[2]]}}; };
  for (size_t i = 0; i < tris.size(); ++i) {
    if (removed[i]) continue;
    if (next < taken.size())
      triangles[taken[next++]] = triangleOf(tris[i]);
    else
      triangles.push_back(triangleOf(tris[i]));
  }
  for (; next < taken.size(); ++next) freeSlots.push_back(taken[next]);
  for (auto slot = freeSlots.rbegin(); slot != freeSlots.rend(); ++slot) {
    if (*slot + 1 != triangles.size()) triangles[*slot] = triangles.back();
    triangles.pop_back();
  }
  return farther;
}

}  // namespace

void removeFlatTriangles(std::vector<TessTriangle>& triangles, size_t first, FlatTriangleTest flat) {
  // A pass reaches the triangles about the flat ones; what a split leaves flat
  // farther off is met by the next.
  for (int pass = 0; pass < 4 && first < triangles.size(); ++pass)
    if (!mendFlatTriangles(triangles, first, flat)) break;
}
