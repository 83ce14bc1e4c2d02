#include "tolvane/MeshReduction.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>
#include <deque>

namespace {

// Refinement of a right-triangle binary tree over the samples of a height grid.
// Every node's corners A, B, C run counter-clockwise seen from +Z, with the long
// edge B-C opposite the apex A. Splitting a node at the midpoint M of B-C gives
// the children (M, A, B) and (M, C, A); ForceSplit also splits the node across
// the long edge, so that the leaves never form T-junctions. The reducer lives for
// one call and owns every node it makes.
class CMeshReducer {
public:
  struct sample_t {
    int32_t i = 0, j = 0;
    bool operator==(const sample_t& o) const { return i == o.i && j == o.j; }
    bool operator!=(const sample_t& o) const { return !(*this == o); }
  };

  struct node_t {
    node_t* child[2] = {nullptr, nullptr};
    node_t* cside = nullptr;  // across A-C
    node_t* bside = nullptr;  // across A-B
    node_t* base = nullptr;   // across B-C
    sample_t A, B, C;

    bool IsLeaf() const { return child[0] == nullptr; }
  };

  struct plane_t {
    Point n;
    Point p;
  };

  CMeshReducer(const CCutsimGrid& grid, int32_t w, int32_t h, double cellSize, double zScale,
               double distanceTolerance, double angleLimitDeg, double bottomZ)
      : m_grid(&grid),
        m_cellSize(cellSize),
        m_zScale(zScale),
        m_tolerance(distanceTolerance),
        m_cosLimit(std::cos(angleLimitDeg * 3.14159 / 180)),
        m_bottomZ(bottomZ) {
    node_t* t0 = NewNode({0, 0}, {w - 1, 0}, {0, h - 1});
    node_t* t1 = NewNode({w - 1, h - 1}, {0, h - 1}, {w - 1, 0});
    t0->base = t1;
    t1->base = t0;
    m_roots.push_back(t0);
    m_roots.push_back(t1);
  }

  void PreSplit(int depth) {
    for (node_t* root : m_roots) PreSplitNode(root, depth);
  }

  void Refine(size_t budget) {
    std::deque<node_t*> queue(m_roots.begin(), m_roots.end());
    while (!queue.empty() && m_nodes.size() < budget) {
      node_t* t = queue.front();
      queue.pop_front();
      RefineNode(t, queue);
    }
  }

  // Leaves depth-first (child 1 before child 0) as corner triples relative to
  // the grid's origin, counter-clockwise seen from +Z.
  void CollectTriangles(std::vector<Point>& corners) const {
    for (const node_t* root : m_roots) CollectTrianglesOf(root, corners);
  }

  // One hole edge and one border edge at most per leaf, as pairs of points.
  void CollectWallEdges(std::vector<Point>& ends, int32_t w, int32_t h) const {
    for (const node_t* root : m_roots) CollectWallEdgesOf(root, ends, w, h);
  }

  size_t NodeCount() const { return m_nodes.size(); }

private:
  node_t* NewNode(sample_t a, sample_t b, sample_t c) {
    m_nodes.emplace_back();
    node_t* n = &m_nodes.back();
    n->A = a;
    n->B = b;
    n->C = c;
    return n;
  }

  static sample_t Midpoint(const node_t* t) {
    return {static_cast<int32_t>(std::floor(0.5 + (t->B.i + static_cast<double>(t->C.i)) / 2.0)),
            static_cast<int32_t>(std::floor(0.5 + (t->B.j + static_cast<double>(t->C.j)) / 2.0))};
  }

  // z of (b - a) x (c - a) in whole cells: 0 when the three samples are collinear.
  static int64_t Cross(const sample_t& a, const sample_t& b, const sample_t& c) {
    return (static_cast<int64_t>(b.i) - a.i) * (static_cast<int64_t>(c.j) - a.j) -
           (static_cast<int64_t>(c.i) - a.i) * (static_cast<int64_t>(b.j) - a.j);
  }

  // The midpoint must be a new sample, the long edge longer than one cell, and
  // neither half flat: rounded midpoints of odd edges can fall on the line of
  // another side, and a zero-area half would leave a crack beside it.
  static bool CanSplit(const node_t* t) {
    const sample_t m = Midpoint(t);
    if (m == t->A || m == t->B || m == t->C) return false;
    if (std::abs(static_cast<int64_t>(t->C.i) - t->B.i) <= 1 &&
        std::abs(static_cast<int64_t>(t->C.j) - t->B.j) <= 1)
      return false;
    return Cross(m, t->A, t->B) != 0 && Cross(m, t->C, t->A) != 0;
  }

  double SampleZ(const sample_t& s) const { return m_grid->GetZ(s.i, s.j) * m_zScale; }

  Point World(const sample_t& s) const {
    return Point(s.i * m_cellSize, s.j * m_cellSize, SampleZ(s));
  }

  plane_t Plane(const node_t* t) const {
    const Point P = World(t->A), Q = World(t->B), R = World(t->C);
    plane_t pl;
    pl.n = Point(P.y * (Q.z - R.z) + Q.y * (R.z - P.z) + R.y * (P.z - Q.z),
                 P.z * (Q.x - R.x) + Q.z * (R.x - P.x) + R.z * (P.x - Q.x),
                 P.x * (Q.y - R.y) + Q.x * (R.y - P.y) + R.x * (P.y - Q.y));
    const double len = pl.n.Length();
    if (len != 0) pl.n /= len;
    pl.p = P;
    return pl;
  }

  static double Distance(const plane_t& pl, const Point& q) { return std::fabs(pl.n.Dot(q - pl.p)); }

  void Split(node_t* t) {
    const sample_t m = Midpoint(t);
    node_t* c0 = NewNode(m, t->A, t->B);
    node_t* c1 = NewNode(m, t->C, t->A);
    t->child[0] = c0;
    t->child[1] = c1;
    c0->bside = c1;
    c1->cside = c0;

    c0->base = t->bside;
    if (node_t* nb = t->bside) {
      if (nb->base == t)
        nb->base = c0;
      else if (nb->bside == t)
        nb->bside = c0;
      else if (nb->cside == t)
        nb->cside = c0;
    }
    c1->base = t->cside;
    if (node_t* nc = t->cside) {
      if (nc->base == t)
        nc->base = c1;
      else if (nc->cside == t)
        nc->cside = c1;
      else if (nc->bside == t)
        nc->bside = c1;
    }
  }

  // Splits t and the node across its long edge, a coarser one first, so that
  // no T-junction arises. Nothing is split when t or its partner cannot be.
  bool ForceSplit(node_t* t) {
    if (!CanSplit(t)) return false;
    if (!t->base) {
      Split(t);
      return true;
    }
    // A coarser neighbour is split first; its half that shares t's long edge
    // then becomes t's base neighbour.
    if (t->base->base != t && !ForceSplit(t->base)) return false;
    node_t* b = t->base;
    if (b->base != t || !CanSplit(b)) return false;
    Split(t);
    Split(b);
    t->child[0]->cside = b->child[1];
    t->child[1]->bside = b->child[0];
    b->child[0]->cside = t->child[1];
    b->child[1]->bside = t->child[0];
    return true;
  }

  void PreSplitNode(node_t* t, int d) {
    --d;
    if (d <= 0) return;
    if (t->IsLeaf()) ForceSplit(t);
    if (t->IsLeaf()) return;
    PreSplitNode(t->child[0], d);
    PreSplitNode(t->child[1], d);
  }

  void RefineNode(node_t* t, std::deque<node_t*>& queue) {
    const double zA = SampleZ(t->A), zB = SampleZ(t->B), zC = SampleZ(t->C);
    const int down = (zA <= m_bottomZ) + (zB <= m_bottomZ) + (zC <= m_bottomZ);
    if (t->IsLeaf() && down == 3) return;
    if (t->IsLeaf() && CanSplit(t) && t->base) {
      const node_t* b = t->base;
      bool split = down == 1 || down == 2;
      if (!split) {
        const plane_t pt = Plane(t);
        const plane_t pb = Plane(b);
        if (pt.n.Dot(pb.n) < m_cosLimit)
          split = true;
        else if (Distance(pt, World(b->A)) > m_tolerance)
          split = true;
        else if (t->cside && pt.n.Dot(Plane(t->cside).n) < m_cosLimit)
          split = true;
      }
      if (split) ForceSplit(t);
    }
    if (!t->IsLeaf()) {
      queue.push_back(t->child[1]);
      queue.push_back(t->child[0]);
    }
  }

  void CollectTrianglesOf(const node_t* t, std::vector<Point>& corners) const {
    if (!t->IsLeaf()) {
      CollectTrianglesOf(t->child[1], corners);
      CollectTrianglesOf(t->child[0], corners);
      return;
    }
    corners.push_back(World(t->A));
    corners.push_back(World(t->B));
    corners.push_back(World(t->C));
  }

  // Both samples on one side of the grid.
  static bool AlongBorder(const sample_t& p, const sample_t& q, int32_t w, int32_t h) {
    return (p.i == 0 && q.i == 0) || (p.i == w - 1 && q.i == w - 1) || (p.j == 0 && q.j == 0) ||
           (p.j == h - 1 && q.j == h - 1);
  }

  // A leaf drawn as surface (no corner down) gets a border wall on each of its
  // edges that runs along a side of the grid. A leaf with exactly one corner
  // down is not drawn; the edge opposite that corner gets a hole wall when a
  // leaf lies across it. Walls are wound like the surface, facing into the
  // material, so the mesh closes down to the open bottom.
  void CollectWallEdgesOf(const node_t* t, std::vector<Point>& ends, int32_t w, int32_t h) const {
    if (!t->IsLeaf()) {
      CollectWallEdgesOf(t->child[1], ends, w, h);
      CollectWallEdgesOf(t->child[0], ends, w, h);
      return;
    }
    const Point a = World(t->A), b = World(t->B), c = World(t->C);
    const int down = (a.z <= m_bottomZ ? 1 : 0) + (b.z <= m_bottomZ ? 2 : 0) + (c.z <= m_bottomZ ? 4 : 0);
    auto edge = [&ends](const Point& p, const Point& q) {
      ends.push_back(p);
      ends.push_back(q);
    };
    // Hole edges run against the leaf's counter-clockwise order: the leaf is
    // not drawn, so its wall faces the drawn neighbour across the edge.
    if (down == 1) {
      if (t->base) edge(c, b);
    } else if (down == 2) {
      if (t->cside) edge(a, c);
    } else if (down == 4) {
      if (t->bside) edge(b, a);
    } else if (down == 0) {
      if (AlongBorder(t->A, t->B, w, h)) edge(a, b);
      if (AlongBorder(t->B, t->C, w, h)) edge(b, c);
      if (AlongBorder(t->C, t->A, w, h)) edge(c, a);
    }
  }

  std::vector<node_t*> m_roots;
  // Node storage: a deque keeps addresses stable as it grows, its size is the
  // budget count, and it frees every node when the reducer goes (also when an
  // allocation fails part way).
  std::deque<node_t> m_nodes;
  const CCutsimGrid* m_grid;
  double m_cellSize;
  double m_zScale;
  double m_tolerance;
  double m_cosLimit;
  double m_bottomZ;
};

}  // namespace

bool ReduceMesh(std::vector<tri>& out, const CCutsimGrid& grid, double cellSize, double zScale,
                double distanceTolerance, double angleLimitDeg, double bottomZ) {
  const int32_t w = grid.GetWidth();
  const int32_t h = grid.GetHeight();
  // A grid without two samples along each side encloses no area.
  if (w < 2 || h < 2) return true;

  std::vector<Point> corners;
  std::vector<Point> ends;
  {
    CMeshReducer reducer(grid, w, h, cellSize, zScale, distanceTolerance, angleLimitDeg, bottomZ);
    reducer.PreSplit(15);
    reducer.Refine(500000);
    reducer.CollectTriangles(corners);
    spdlog::info("ReduceMesh: First pass triangle count {}", corners.size() / 3);
    reducer.CollectWallEdges(ends, w, h);
  }

  const Point origin(grid.GetOriginX(), grid.GetOriginY(), 0);
  out.reserve(out.size() + ends.size() + corners.size() / 3);
  for (size_t e = 0; e + 1 < ends.size(); e += 2) {
    const Point p = ends[e] + origin, q = ends[e + 1] + origin;
    const Point pb(p.x, p.y, bottomZ), qb(q.x, q.y, bottomZ);
    out.emplace_back(p, q, qb);
    out.emplace_back(p, qb, pb);
  }
  for (size_t c = 0; c + 2 < corners.size(); c += 3) {
    const Point& a = corners[c];
    const Point& b = corners[c + 1];
    const Point& cc = corners[c + 2];
    if (a.z <= bottomZ || b.z <= bottomZ || cc.z <= bottomZ) continue;
    out.emplace_back(cc + origin, b + origin, a + origin);
  }
  return true;
}
