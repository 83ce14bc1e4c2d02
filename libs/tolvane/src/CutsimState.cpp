/*
 * Works out how low each kind of cutter leaves a point of the stock, and drives the grid with
 * those shapes. CutPoint and CutSegment build a shape for the current tool and pass it to
 * ApplyTool, where the grid calls the shape's Cut for the cells within its bounds. A segment's Cut
 * tries the cutter at both ends and then the sweep between them, keeping the lowest height. Init
 * must come before cutting, and SetTool after each Init. A changed grid sets m_dirty, which the
 * mesh calls use to skip needless work.
 */
#include "tolvane/CutsimState.h"

#include <algorithm>
#include <cmath>

#include "tolvane/CutsimGrid.h"
#include "tv/Exception.h"
#include "tv/Polyline.h"

namespace {

// Rounding can push a difference of squares just below zero at a cutter's rim; taking it as zero
// keeps NaN out of the heights.
double sqrtPos(double v) { return std::sqrt(v > 0 ? v : 0.0); }

bool isFinite(const Point& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Tip tests on one cutter end at T; each lowers p.z and answers true, or answers false.

bool flatTipCut(const Point& T, double R, Point& p) {
  // A point already at the tip's height still counts as cut, though its height stays the same.
  // bullTipCut differs: it asks for a real lowering.
  if (T.z > p.z) return false;
  if (T.DistanceXY(p) > R) return false;
  p.z = T.z;
  return true;
}

bool ballTipCut(const Point& T, double R, Point& p) {
  if (T.z > p.z) return false;
  const double d = T.DistanceXY(p);
  if (d > R) return false;
  // T is the tip, so the ball's centre is R above it. With R 5 and d 3 the surface is 5 - 4 = 1
  // above the tip.
  const double z = T.z + R - sqrtPos(R * R - d * d);
  if (z > p.z) return false;
  p.z = z;
  return true;
}

bool bullTipCut(const Point& T, double R, double rho, Point& p) {
  if (T.z >= p.z) return false;
  const double d = T.DistanceXY(p);
  if (d > R) return false;
  if (d <= R - rho) {
    p.z = T.z;
    return true;
  }
  // e is how far the point lies beyond the flat part of the bottom. With R 5, rho 2 and d 4.2, the
  // flat ends at 3, e is 1.2 and the surface is 2 - 1.6 = 0.4 above the tip.
  const double e = d - (R - rho);
  const double z = T.z + rho - sqrtPos(rho * rho - e * e);
  if (z >= p.z) return false;
  p.z = z;
  return true;
}

// T is where the flank starts on the cutter's axis.
bool taperTipCut(const Point& T, double r0, double r1, double L, Point& p) {
  if (T.z > p.z) return false;
  const double d = T.DistanceXY(p);
  if (d > r1) return false;
  if (d < r0) {
    p.z = T.z;
    return true;
  }
  // The flank rises evenly from r0 to r1 over the height L: with r0 2, r1 4, L 10 and d 3 it is 5
  // above T. The division needs r1 greater than r0, which CutSegment checks before it builds the
  // shape.
  const double z = T.z + L * (d - r0) / (r1 - r0);
  if (p.z > z) {
    p.z = z;
    return true;
  }
  return false;
}

// Distance of p from the infinite XY line through a and b, and the parameter of
// its projection (0 at a, 1 at b).
double lineDistanceXY(const Point& a, const Point& b, const Point& p, double& t) {
  return Point2d(a).ProjectOntoSegment(Point2d(b), Point2d(p), nullptr, t, false);
}

// Bisection for the point of the torus (flat radius f, corner rho) at XY
// distance d from the path whose slope along the path equals the path's
// gradient g: u is how far ahead of the axis it lies, e its height above the tip.
void bullSweepContact(double g, double f, double rho, double d, double tol, double& u,
                      double& e) {
  // The bracket runs from the edge of the flat, where the torus is level, to the outer rim, where
  // it is upright. A point beyond the flat's radius to the side has no such edge, so its search
  // starts beside the axis at 0.
  double lo = f > d ? sqrtPos(f * f - d * d) : 0.0;
  double hi = sqrtPos((f + rho) * (f + rho) - d * d);
  u = (lo + hi) / 2;
  double h = 0;
  for (int i = 0; i < 25; ++i) {
    const double r2 = u * u + d * d;
    h = std::sqrt(r2);
    const double den = r2 * (rho * rho) - r2 * (h - f) * (h - f);
    // The slope of the torus along the path grows with u, which is what lets the bisection choose
    // a half. At the rim the root has no positive argument, and the slope counts as infinite.
    const double s = den > 0 ? std::fabs(u * (f - h) / std::sqrt(den)) : HUGE_VAL;
    // The tolerance is relative to the gradient. On a level path it is zero, so the halvings run
    // to their end and u closes in on the lower bound.
    if (g * tol > std::fabs(s - g)) break;
    if (s > g) hi = u;
    else lo = u;
    u = (lo + hi) / 2;
  }
  e = rho - sqrtPos(rho * rho - (h - f) * (h - f));
}

// Gives the box around the segment widened by m on all sides. A cutter at rest passes the same
// point twice.
void segmentBounds(const Point& A, const Point& B, double m, double& xmin, double& ymin,
                   double& xmax, double& ymax) {
  xmin = std::min(A.x, B.x) - m;
  ymin = std::min(A.y, B.y) - m;
  xmax = std::max(A.x, B.x) + m;
  ymax = std::max(A.y, B.y) + m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cutters at a point

bool endmill::Cut(Point& p) const { return flatTipCut(T, R, p); }

void endmill::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(T, T, R, xmin, ymin, xmax, ymax);
}

bool ballmill::Cut(Point& p) const { return ballTipCut(T, R, p); }

void ballmill::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(T, T, R, xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------------------
// Flat end mill along a segment

endmill_segment::endmill_segment(const Point& from, const Point& to, double radius)
    : A(from), B(to), R(radius), R2(radius * radius) {
  // The swept volume is the same in either direction, so A is made the lower end. The gradient is
  // then never negative, and Cut can reject a point below A at once.
  if (A.z > B.z) std::swap(A, B);
  level = A.z == B.z;
  vertical = A.x == B.x && A.y == B.y;
  // A vertical move has no length in XY to divide by, and Cut returns before it would use the
  // gradient.
  if (!vertical) gradient = (B.z - A.z) / A.DistanceXY(B);
}

bool endmill_segment::Cut(Point& p) const {
  if (A.z > p.z) return false;
  // A is the lowest position of the move, so where its disc covers the point nothing later can cut
  // deeper.
  if (flatTipCut(A, R, p)) return true;
  if (vertical) return false;
  // The end at B may already have lowered the point, so the later exits return c rather than
  // false.
  const bool c = flatTipCut(B, R, p);
  double t = 0;
  const double d = lineDistanceXY(A, B, p, t);
  if (d > R) return c;
  if (t < 0 && A.DistanceXY(p) > R) return c;
  if (t > 1 && B.DistanceXY(p) > R) return c;
  if (level) {
    p.z = A.z;
    return true;
  }
  // The lowest position of the flat bottom along the move that still covers p:
  // the disc's centre h before p's projection.
  const double h = d < R ? std::sqrt(R2 - d * d) : 0.0;
  // With A at height 0, B 10 further along X and 5 higher, and R 5, a point 6 along and 3 aside
  // has d 3, h 4 and t 0.6, so z is 3 - 4 * 0.5 = 1. The disc's centre is then 2 along, exactly 5
  // from the point. Points within reach of A were settled above, so this centre never falls before
  // A.
  const double z = A.z + t * (B.z - A.z) - h * gradient;
  if (z >= p.z) return c;
  p.z = z;
  return true;
}

void endmill_segment::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(A, B, R, xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------------------
// Ball mill along a segment

ballmill_segment::ballmill_segment(const Point& from, const Point& to, double radius)
    : A(from), B(to), R(radius), R2(radius * radius) {
  if (A.z > B.z) std::swap(A, B);
  vertical = A.x == B.x && A.y == B.y;
  level = A.z == B.z;
  // The cosine of the climb angle: 0.8 for a move that runs 8 across and 6 up.
  if (!vertical) cosAlpha = A.DistanceXY(B) / A.Distance(B);
}

bool ballmill_segment::Cut(Point& p) const {
  if (A.z > p.z) return false;
  bool c = ballTipCut(A, R, p);
  if (vertical) return c;
  c = ballTipCut(B, R, p) || c;
  double t = 0;
  const double d = lineDistanceXY(A, B, p, t);
  // On a climbing path the ball touches ahead of its centre, so a point a little past B can still
  // belong to the sweep. Only a level path ends at t 1.
  if (d > R || t <= 0 || (level && t >= 1)) return c;
  // The lower side of the cylinder swept by the ball's centre, straight below p.
  const double h = std::sqrt(R2 - d * d);
  // Dividing by cosAlpha turns the distance square to the path into a vertical one. For a move 8
  // across and 6 up from height 0, with R 5, d 3 and t 0.5, z is 5 + 3 - 4 / 0.8 = 3, while the
  // ball standing right there would leave 4.
  const double z = A.z + R + t * (B.z - A.z) - h / cosAlpha;
  // The two limits are the heights of the contact with the ball at A and at B. Outside them the
  // cylinder goes on past the move, and only the balls at the ends count.
  if (z < A.z + R - h * cosAlpha || z > B.z + R - h * cosAlpha || z >= p.z) return c;
  p.z = z;
  return true;
}

void ballmill_segment::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(A, B, R, xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------------------
// Bull-nose mill along a segment

bullmill_segment::bullmill_segment(const Point& from, const Point& to, double radius,
                                   double corner)
    : A(from), B(to), R(radius), rho(corner), f(radius - corner) {
  if (A.z > B.z) std::swap(A, B);
  vertical = A.x == B.x && A.y == B.y;
  if (!vertical) gradient = (B.z - A.z) / A.DistanceXY(B);
}

bool bullmill_segment::Cut(Point& p) const {
  if (A.z >= p.z) return false;
  bool c = bullTipCut(A, R, rho, p);
  if (vertical) return c;
  c = bullTipCut(B, R, rho, p) || c;
  double t = 0;
  const double d = lineDistanceXY(A, B, p, t);
  if (d >= R || t <= 0) return c;
  double u = 0, e = 0;
  // The contact lies u ahead of the cutter's axis and e above its tip, so the axis stands u before
  // the point when it cuts deepest.
  bullSweepContact(gradient, f, rho, d, 0.005, u, e);
  const double z0 = A.z + e;
  const double len = A.DistanceXY(B);
  // Further past B than u, the axis would have to go beyond the end of the move.
  if (t > 1 && len * (t - 1) > u) return c;
  const double z = z0 + t * (B.z - A.z) - u * gradient;
  // Between these heights the axis lies on the move itself; on a level path both limits are the
  // same height.
  if (z0 <= z && z <= B.z + e && z < p.z) {
    p.z = z;
    return true;
  }
  return c;
}

void bullmill_segment::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(A, B, R, xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------------------
// Tapered flank along a segment

taper_segment::taper_segment(const Point& from, const Point& to, double r0_, double r1_,
                             double hz, double L_)
    : A(from), B(to), r0(r0_), r1(r1_), L(L_) {
  // Taken before the ends are raised and swapped. Both ends rise by the same hz, so the direction
  // still holds, and it is turned round with the swap to keep the gradient from going negative.
  Point dir = to - from;
  vertical = dir.x == 0 && dir.y == 0;
  level = dir.z == 0;
  // The ends now follow the level at which the flank starts, not the tip.
  A.z += hz;
  B.z += hz;
  if (A.z > B.z) {
    std::swap(A, B);
    dir = dir * -1.0;
  }
  if (!vertical) gradient = dir.z / A.DistanceXY(B);
}

bool taper_segment::Cut(Point& p) const {
  if (A.z >= p.z) return false;
  bool c = taperTipCut(A, r0, r1, L, p);
  if (vertical) return c;
  c = taperTipCut(B, r0, r1, L, p) || c;
  const double bx = B.x - A.x, by = B.y - A.y;
  // The lower limit keeps the divisions below defined for a move that is almost vertical.
  const double len2 = std::max(bx * bx + by * by, 0.00001);
  const double t = ((p.x - A.x) * bx + (p.y - A.y) * by) / len2;
  const double d = distanceToSegmentXY(A, B, p);
  if (d > r1) return c;
  if (level) {
    if (d < r0) {
      p.z = A.z;
      return true;
    }
    const double z = A.z + L * (d - r0) / (r1 - r0);
    if (z < p.z) {
      p.z = z;
      return true;
    }
    return c;
  }
  // On a slope, points this close to the path are left to the sweep of the tip, which CutSegment
  // applies before the flank.
  if (d < r0) return c;
  // k is the height of the flank's cone carried down to its point, so k / r1 is the flank's slope.
  // With r0 2, r1 4 and L 10, k is 20 and the slope 5.
  const double k = r1 * L / (r1 - r0);
  // A path that climbs at least as steeply as the flank leaves only the ends.
  if (gradient >= k / r1) return c;
  const double q = std::fabs((p.x - A.x) * by - (p.y - A.y) * bx) / std::sqrt(len2);
  if (q < r0 || q >= r1) return c;
  // w is the path's gradient over the flank's slope. The exit above keeps it below 1, so the root
  // on the next line stays real. With a slope of 5, a gradient of 3 and q 2.4, w is 0.6, rq 3 and
  // l 1.8; the flank touches at radius 3, which for r0 2 and L 10 is 5 above its start.
  const double w = gradient * (r1 / k);
  const double rq = q / std::sqrt(1 - w * w);  // radius of the flank point that touches first
  const double l = sqrtPos(rq * rq - q * q);   // how far along the path it lies from the axis
  const double m = std::sqrt(q * q + l * l);
  const double hm = L * (m - r0) / (r1 - r0);
  const double len = std::sqrt(bx * bx + by * by);
  const double zA = A.z + hm, zB = B.z + hm;
  const double v = t * len;
  // The axis stands l before the point, and that place must lie after A and no later than B.
  if (!(v > l) || !(l + len >= v)) return c;
  const double z = zA + ((v - l) / len) * (zB - zA);
  if (z < p.z) {
    p.z = z;
    return true;
  }
  return c;
}

void taper_segment::GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
  segmentBounds(A, B, r1, xmin, ymin, xmax, ymax);
}

// ---------------------------------------------------------------------------
// Cutter records

void CCutsim::tool_t::SetTaper(double a, double s) {
  // The angle is measured from the cutter's axis. The upper limit keeps the tangent finite and the
  // flank from lying flat.
  a = std::clamp(a, 0.0, 89.0);
  const double rad = a * 3.141592653589793 / 180;
  if (cornerRadius != 0) {
    // The flank starts where it is tangent to the rounded corner. With radius 5, corner 2 and 30
    // degrees, that is at height 1 and radius 3 + 1.73 = 4.73.
    taperStartHeight = cornerRadius * (1 - std::sin(rad));
    taperStartRadius = radius - cornerRadius + cornerRadius * std::cos(rad);
  } else {
    taperStartRadius = radius;
    taperStartHeight = 0;
  }
  shaftRadius = s;
  taperAngle = a;
  // From radius 3 to a shaft of 5 at 45 degrees the flank is 2 high. An angle of zero gives no
  // finite height and a narrower shaft a negative one; CutSegment passes over both.
  taperLength = (shaftRadius - taperStartRadius) / std::tan(rad);
}

CCutsim::tool_t makeEndTool(double radius, double fluteLength) {
  CCutsim::tool_t t;
  // The kind picks the shape in CutPoint and CutSegment: 2 is the ball, 3 the bull-nose, and any
  // other value the flat end.
  t.kind = 0;
  t.radius = radius;
  t.cornerRadius = 0;
  t.fluteLength = fluteLength;
  return t;
}

CCutsim::tool_t makeBallTool(double radius, double fluteLength) {
  CCutsim::tool_t t;
  t.kind = 2;
  t.radius = radius;
  // The corner equals the radius so that SetTaper finds the tangent point on the ball; the ball's
  // own cut uses the radius alone.
  t.cornerRadius = radius;
  t.fluteLength = fluteLength;
  return t;
}

CCutsim::tool_t makeBullTool(double radius, double cornerRadius, double fluteLength) {
  CCutsim::tool_t t;
  t.kind = 3;
  t.radius = radius;
  t.cornerRadius = cornerRadius;
  t.fluteLength = fluteLength;
  return t;
}

// ---------------------------------------------------------------------------
// Simulation state

CCutsim::CCutsim() = default;
CCutsim::~CCutsim() = default;

bool CCutsim::Init(int32_t width, int32_t height, double cellSize, double topZ, double bottomZ,
                   const Point& origin) {
  // The old grid is released first, so two grids need not fit in memory at once. If the new one
  // cannot be made, there is no grid left, and cuts do nothing.
  m_grid.reset();
  m_grid = std::make_unique<CCutsimGrid>(width, height, cellSize, topZ, bottomZ, origin);
  m_topZ = topZ;
  m_bottomZ = bottomZ;
  m_noTool = true;
  return true;
}

void CCutsim::SetTool(const tool_t& tool) {
  m_tool = tool;
  m_noTool = false;
}

// Does not set m_dirty, so after this call alone Render and the merged meshes need force to give a
// result.
void CCutsim::CutCell(int32_t column, int32_t row, int32_t index) {
  if (m_grid) m_grid->CutCell(column, row, index);
}

bool CCutsim::ApplyTool(const cut_tool_pixel& shape, int32_t index) {
  if (!m_grid) return false;
  const bool changed = m_grid->ApplyTool(shape, index);
  if (changed) m_dirty = true;
  return changed;
}

bool CCutsim::CutPoint(const Point& p, int32_t index) {
  if (m_noTool) return false;
  // A position that is not a number would write NaN heights into the grid.
  if (!isFinite(p)) return false;
  m_lastPosition = p;
  switch (m_tool.kind) {
    case 2:
      return ApplyTool(ballmill(p, m_tool.radius), index);
    case 3:
      // A segment without length counts as vertical, so only the tip test at the point is made.
      return ApplyTool(bullmill_segment(p, p, m_tool.radius, m_tool.cornerRadius), index);
    default:
      return ApplyTool(endmill(p, m_tool.radius), index);
  }
}

bool CCutsim::CutSegment(const Point& from, const Point& to, int32_t index) {
  if (m_noTool) return false;
  if (!isFinite(from) || !isFinite(to)) return false;
  m_lastPosition = to;
  bool changed;
  switch (m_tool.kind) {
    case 2:
      changed = ApplyTool(ballmill_segment(from, to, m_tool.radius), index);
      break;
    case 3:
      changed = ApplyTool(bullmill_segment(from, to, m_tool.radius, m_tool.cornerRadius), index);
      break;
    default:
      changed = ApplyTool(endmill_segment(from, to, m_tool.radius), index);
      break;
  }
  // A flank needs a shaft wider than where it starts and a positive height;
  // anything else has no flank to cut with (and would divide by zero).
  const tool_t& t = m_tool;
  if (t.taperAngle != 0 && t.shaftRadius > t.taperStartRadius && t.taperLength > 0 &&
      std::isfinite(t.taperLength)) {
    // Held in its own variable so that the flank is cut even when the tip has already changed the
    // grid; placed after the || it could be skipped.
    const bool flank = ApplyTool(taper_segment(from, to, t.taperStartRadius, t.shaftRadius,
                                               t.taperStartHeight, t.taperLength),
                                 index);
    changed = changed || flank;
  }
  return changed;
}

// False means no grid, nothing new, or a failure. A failure leaves m_dirty set, so the next call
// tries again. The mesh calls share that flag: once one succeeds, the others need force until the
// next cut.
bool CCutsim::Render(std::vector<tri>& out, bool force) {
  if (!m_grid) return false;
  if (!m_dirty && !force) return false;
  try {
    m_grid->Render(out);
  } catch (...) {
    return false;
  }
  m_dirty = false;
  return true;
}

bool CCutsim::GetMergedTileMesh(std::vector<tri>& out, double margin, bool force) {
  if (!m_grid) return false;
  if (!m_dirty && !force) return false;
  // Cleared only after the early returns, so a caller keeps its earlier mesh when nothing has
  // changed. After a failure it is emptied, so that no half-made mesh is left.
  out.clear();
  try {
    m_grid->GetMergedTileMesh(out, margin);
  } catch (...) {
    out.clear();
    return false;
  }
  m_dirty = false;
  return true;
}

bool CCutsim::TriangulateAll(std::vector<tri>& out, double margin, bool force) {
  if (!m_grid) return false;
  if (!m_dirty && !force) return false;
  out.clear();
  try {
    m_grid->TriangulateAll(out, margin);
  } catch (...) {
    out.clear();
    return false;
  }
  m_dirty = false;
  return true;
}

// Has no check of m_dirty, so it asks the grid on every call.
bool CCutsim::GetTileMeshes(std::vector<tri_mesh_ptr>& out, double margin,
                            int32_t /*unused*/) {
  if (!m_grid) return false;
  try {
    m_grid->GetTileMeshes(out, margin);
  } catch (...) {
    out.clear();
    return false;
  }
  m_dirty = false;
  return true;
}

double CCutsim::GetMemoryMB() const { return m_grid ? m_grid->GetMemoryMB() : 0.0; }

// The size queries have no sensible answer without a grid, so they throw, while the memory and
// volume queries answer zero or an empty list.
const CCutsimGrid& CCutsim::RequireGrid() const {
  if (!m_grid) throw tv::Exception("CCutsim: the simulation has no stock grid");
  return *m_grid;
}

int32_t CCutsim::GetWidth() const { return RequireGrid().GetWidth(); }
int32_t CCutsim::GetHeight() const { return RequireGrid().GetHeight(); }
double CCutsim::GetCellSize() const { return RequireGrid().GetCellSize(); }

void CCutsim::ForEachCell(
    std::function<void(int32_t column, int32_t row, double z)> callback) const {
  // Tested before the grid, so an empty callback is refused even when there are no cells to visit.
  if (!callback) throw std::bad_function_call();
  if (!m_grid) return;
  const int32_t w = m_grid->GetWidth(), h = m_grid->GetHeight();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) callback(x, y, m_grid->GetZ(x, y));
}

// Goes row by row like ForEachCell; the index is -1 for a cell with no recorded cut.
void CCutsim::ForEachCellWithIndex(
    std::function<void(int32_t column, int32_t row, double z, int32_t index)> callback) const {
  if (!callback) throw std::bad_function_call();
  if (!m_grid) return;
  const int32_t w = m_grid->GetWidth(), h = m_grid->GetHeight();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) callback(x, y, m_grid->GetZ(x, y), m_grid->GetCutIndex(x, y));
}

std::vector<double> CCutsim::GetRemovedVolumes() const {
  return m_grid ? m_grid->GetRemovedVolumes() : std::vector<double>();
}
