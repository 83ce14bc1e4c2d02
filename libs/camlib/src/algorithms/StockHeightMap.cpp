#include "camlib/StockHeightMap.h"

#include "camlib/clPoint.h"

namespace {

// Samples of the tool's surface between its axis and its widest part.
constexpr int kProfileSamples = 4096;
// Most cells of one map (64 MB of heights); a larger box gets larger cells.
constexpr double kMaxCells = 16.0 * 1024 * 1024;
// Cells along a tile's side.
constexpr int kTile = 32;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The x where a x + c lies in [lo, hi], intersected with [x0, x1].
void clipLinear(double a, double c, double lo, double hi, double& x0, double& x1) {
  if (std::fabs(a) < 1e-12) {
    if (c < lo || c > hi) x0 = kInfinity, x1 = -kInfinity;
    return;
  }
  double p = (lo - c) / a, q = (hi - c) / a;
  if (p > q) std::swap(p, q);
  x0 = std::max(x0, p);
  x1 = std::min(x1, q);
}

// The x where the row at dy from a disc's centre cx lies in it, joined to [x0, x1].
void joinDisc(double cx, double dy, double r, double& x0, double& x1) {
  if (std::fabs(dy) > r) return;
  const double half = std::sqrt(r * r - dy * dy);
  x0 = std::min(x0, cx - half);
  x1 = std::max(x1, cx + half);
}

}  // namespace

StockHeightMap::StockHeightMap(const Box3& box, double cell, const drop_cutter& cutter) {
  m_cutRadius = cutter.GetTopRadius();
  m_reach = std::max(cutter.GetMaxRadius(), m_cutRadius);
  m_flatRadius = cutter.GetFlatRadius();
  m_step = m_reach / kProfileSamples;
  m_profile.assign(kProfileSamples + 1, 0.0);
  double last = 0;
  for (int i = 0; i <= kProfileSamples; ++i) {
    const double d = i == kProfileSamples ? m_reach : i * m_step;
    Point tip(d, 0, -1e30);
    if (cutter.DropOnPoint(tip, Point(0, 0, 0), nullptr)) last = cutter.GetRadialOffset() - tip.z;
    m_profile[static_cast<size_t>(i)] = last;
  }

  m_top = box.max.z;
  m_x0 = box.min.x;
  m_y0 = box.min.y;
  const double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
  if (!(w >= 0) || !(h >= 0) || !std::isfinite(w) || !std::isfinite(h) || !(cell > 0)) return;
  m_cell = std::max(cell, std::sqrt((w + cell) * (h + cell) / kMaxCells));
  m_nx = static_cast<int>(std::ceil(w / m_cell)) + 1;
  m_ny = static_cast<int>(std::ceil(h / m_cell)) + 1;
  m_heights.assign(static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny), static_cast<float>(m_top));
  // The steepest the surface the flutes cut can rise over half a cell
  // diagonal, short of the rim: material between cells may stand that much
  // higher than the cell it is read from.
  const double inward = m_cell * std::sqrt(0.5);
  for (int i = 0; i < kProfileSamples && (i + 1) * m_step <= m_cutRadius - inward; ++i)
    m_rise = std::max(m_rise, (m_profile[static_cast<size_t>(i + 1)] - m_profile[static_cast<size_t>(i)]) / m_step * inward);
  m_tilesX = (m_nx + kTile - 1) / kTile;
  m_tilesY = (m_ny + kTile - 1) / kTile;
  m_pending.resize(static_cast<size_t>(m_tilesX) * static_cast<size_t>(m_tilesY));
}

void StockHeightMap::LowerCell(float& cell, double env) {
  if (!(env < cell)) return;
  float stored = static_cast<float>(env);
  if (stored < env) stored = std::nextafter(stored, std::numeric_limits<float>::infinity());
  if (stored < cell) cell = stored;
}

void StockHeightMap::CutPath(const std::vector<Point>& points) {
  if (m_heights.empty() || points.empty()) return;
  // The path's places in XY: a vertical move stays at one place, where the
  // tool cuts down to the lowest height it reaches.
  struct Place {
    double x, y, zIn, zOut, zLow;
  };
  std::vector<Place> places;
  for (const Point& p : points) {
    if (!places.empty() && std::fabs(p.x - places.back().x) < 1e-9 && std::fabs(p.y - places.back().y) < 1e-9) {
      places.back().zOut = p.z;
      places.back().zLow = std::min(places.back().zLow, p.z);
    } else {
      places.push_back({p.x, p.y, p.z, p.z, p.z});
    }
  }
  // Each move sweeps a band; the tool at each place covers the rest of its
  // disc. Where the path runs on without a dip, the bands of the moves on
  // either side already cover most of the disc: only the wedge outside both
  // is left to it.
  for (size_t k = 0; k < places.size(); ++k) {
    const Place& p = places[k];
    Piece disc;
    disc.a = Point(p.x, p.y, p.zLow);
    const bool dip = p.zLow < std::min(p.zIn, p.zOut);
    if (k > 0 && !dip) {
      const double dx = p.x - places[k - 1].x, dy = p.y - places[k - 1].y, l = std::hypot(dx, dy);
      disc.s1 = {dx / l, dy / l, false, true};
    }
    if (k + 1 < places.size()) {
      const Place& q = places[k + 1];
      const double dx = q.x - p.x, dy = q.y - p.y, l = std::hypot(dx, dy);
      if (!dip) disc.s2 = {dx / l, dy / l, true, true};
      Piece band;
      band.band = true;
      band.a = Point(p.x, p.y, p.zOut);
      band.b = Point(q.x, q.y, q.zIn);
      Add(band);
    }
    Add(disc);
  }
}

bool StockHeightMap::Columns(const Piece& piece, double y, double& x0, double& x1, bool outline) const {
  const double r = m_cutRadius;
  const Point &a = piece.a, &b = piece.b;
  if (!piece.band) {
    const double dy = y - a.y;
    if (std::fabs(dy) > r) return false;
    const double half = std::sqrt(r * r - dy * dy);
    x0 = a.x - half, x1 = a.x + half;
    if (outline) return true;
    for (const Side* s : {&piece.s1, &piece.s2})
      if (s->used)
        clipLinear(s->ux, -a.x * s->ux + dy * s->uy, s->behind ? -kInfinity : 0, s->behind ? 0 : kInfinity, x0, x1);
    return x0 <= x1;
  }
  const double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
  const double ux = ex / length, uy = ey / length;
  // Along the move: (x - a.x) ux + (y - a.y) uy in [0, length]; across it:
  // (x - a.x) uy - (y - a.y) ux in [-r, r].
  x0 = -kInfinity, x1 = kInfinity;
  clipLinear(ux, -a.x * ux + (y - a.y) * uy, 0, length, x0, x1);
  clipLinear(uy, -a.x * uy - (y - a.y) * ux, -r, r, x0, x1);
  if (outline) {
    if (!(x0 <= x1)) x0 = kInfinity, x1 = -kInfinity;
    joinDisc(a.x, y - a.y, r, x0, x1);
    joinDisc(b.x, y - b.y, r, x0, x1);
  }
  return x0 <= x1;
}

void StockHeightMap::Add(const Piece& piece) {
  const double lowZ = piece.band ? std::min(piece.a.z, piece.b.z) : piece.a.z;
  if (!(lowZ < m_top)) return;
  const uint32_t index = static_cast<uint32_t>(m_pieces.size());
  m_pieces.push_back(piece);
  // The tiles the piece's capsule reaches, row of tiles by row of tiles: its
  // widest points in a row of tiles lie on the row's edges or level with a
  // move's ends.
  const double r = m_cutRadius;
  const double yLow = std::min(piece.a.y, piece.band ? piece.b.y : piece.a.y) - r;
  const double yHigh = std::max(piece.a.y, piece.band ? piece.b.y : piece.a.y) + r;
  const double span = kTile * m_cell;
  const int t0 = std::max(0, static_cast<int>(std::floor((yLow - m_y0) / span)));
  const int t1 = std::min(m_tilesY - 1, static_cast<int>(std::floor((yHigh - m_y0) / span)));
  for (int ty = t0; ty <= t1; ++ty) {
    const double ya = std::max(yLow, m_y0 + ty * span), yb = std::min(yHigh, m_y0 + (ty + 1) * span);
    double x0 = kInfinity, x1 = -kInfinity;
    for (const double y : {ya, yb, piece.a.y, piece.b.y}) {
      if (y < ya || y > yb) continue;
      double c0, c1;
      if (Columns(piece, y, c0, c1, true)) x0 = std::min(x0, c0), x1 = std::max(x1, c1);
    }
    if (!(x0 <= x1)) continue;
    const int c0 = std::max(0, static_cast<int>(std::floor((x0 - m_x0) / span)));
    const int c1 = std::min(m_tilesX - 1, static_cast<int>(std::floor((x1 - m_x0) / span)));
    for (int tx = c0; tx <= c1; ++tx)
      m_pending[static_cast<size_t>(ty) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(tx)].push_back(index);
  }
}

void StockHeightMap::ApplyTile(size_t tile) {
  std::vector<uint32_t>& pending = m_pending[tile];
  if (pending.empty()) return;
  const int tx = static_cast<int>(tile % static_cast<size_t>(m_tilesX));
  const int ty = static_cast<int>(tile / static_cast<size_t>(m_tilesX));
  const Rect clip{ty * kTile, std::min(m_ny, (ty + 1) * kTile) - 1, tx * kTile, std::min(m_nx, (tx + 1) * kTile) - 1};
  // Latest cuts first: they lie deepest, and the earlier ones above them then
  // mostly find the whole tile already lower and are passed over.
  float highest = static_cast<float>(m_top);
  for (size_t k = pending.size(); k-- > 0;) {
    const Piece& piece = m_pieces[pending[k]];
    const double lowZ = piece.band ? std::min(piece.a.z, piece.b.z) : piece.a.z;
    if (!(lowZ < highest)) continue;
    Apply(piece, clip);
    if ((pending.size() - k) % 8 == 0) {
      highest = -std::numeric_limits<float>::infinity();
      for (int row = clip.row0; row <= clip.row1; ++row) {
        const float* heights = &m_heights[static_cast<size_t>(row) * static_cast<size_t>(m_nx)];
        for (int col = clip.col0; col <= clip.col1; ++col) highest = std::max(highest, heights[col]);
      }
    }
  }
  pending.clear();
  pending.shrink_to_fit();
}

void StockHeightMap::Apply(const Piece& piece, const Rect& clip) {
  const double r = m_cutRadius;
  const Point &a = piece.a, &b = piece.b;
  const double lowZ = piece.band ? std::min(a.z, b.z) : a.z;
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double length = piece.band ? std::hypot(ex, ey) : 0;
  const double ux = piece.band ? ex / length : 0, uy = piece.band ? ey / length : 0;
  const double rise = b.z - a.z, slope = piece.band ? std::fabs(rise) / length : 0;
  const double yLow = std::min(a.y, piece.band ? b.y : a.y) - r, yHigh = std::max(a.y, piece.band ? b.y : a.y) + r;
  const int row0 = std::max(clip.row0, static_cast<int>(std::max(-1.0, std::ceil((yLow - m_y0) / m_cell))));
  const int row1 = std::min(clip.row1, static_cast<int>(std::min(double(m_ny), std::floor((yHigh - m_y0) / m_cell))));
  for (int row = row0; row <= row1; ++row) {
    const double y = m_y0 + row * m_cell;
    double x0, x1;
    if (!Columns(piece, y, x0, x1, false)) continue;
    const int col0 = std::max(clip.col0, static_cast<int>(std::max(-1.0, std::ceil((x0 - m_x0) / m_cell))));
    const int col1 = std::min(clip.col1, static_cast<int>(std::min(double(m_nx), std::floor((x1 - m_x0) / m_cell))));
    float* heights = &m_heights[static_cast<size_t>(row) * static_cast<size_t>(m_nx)];
    for (int col = col0; col <= col1; ++col) {
      float& cell = heights[col];
      if (cell <= lowZ) continue;
      const double x = m_x0 + col * m_cell;
      if (!piece.band) {
        LowerCell(cell, lowZ + Upper(std::sqrt((x - a.x) * (x - a.x) + (y - a.y) * (y - a.y))));
        continue;
      }
      // The tool at the point of the move nearest the cell, then at points
      // further down the move while the cell stays under it: each is a place
      // the tool was, so the least of them is never below the true cut.
      const double s = std::min(std::max((x - a.x) * ux + (y - a.y) * uy, 0.0), length);
      const double across = std::min(std::fabs((x - a.x) * uy - (y - a.y) * ux), r);
      const double z = a.z + rise * (s / length);
      const double f = Upper(across);
      double env = z + f;
      if (rise != 0) {
        const double ahead = rise < 0 ? length - s : s;
        const double reach = std::min(std::sqrt(r * r - across * across), ahead);
        // Nothing further down the move comes lower than this.
        if (cell <= z - slope * reach + f) continue;
        const double flat = std::min(std::sqrt(std::max(0.0, m_flatRadius * m_flatRadius - across * across)), ahead);
        env = std::min(env, z - slope * flat + Upper(std::sqrt(across * across + flat * flat)));
        for (int k = 1; k <= 4; ++k) {
          const double u = reach * k / 4;
          env = std::min(env, z - slope * u + Upper(std::sqrt(across * across + u * u)));
        }
      }
      LowerCell(cell, env);
    }
  }
}

double StockHeightMap::ClearHeight(double x, double y, double allowance) {
  double best = -kInfinity;
  if (m_heights.empty()) return best;
  const double r = std::max(0.0, m_reach - allowance);
  // Material between cells may stand nearer the axis than the cell it is
  // read from, and higher: the tool's surface is read half a cell diagonal
  // further in, and the material as high as the cut surface can rise there.
  const double inward = m_cell * std::sqrt(0.5);
  allowance -= m_rise;
  const double rowLow = std::max(0.0, std::ceil((y - r - m_y0) / m_cell));
  const double rowHigh = std::min(m_ny - 1.0, std::floor((y + r - m_y0) / m_cell));
  const double colLow = std::max(0.0, std::ceil((x - r - m_x0) / m_cell));
  const double colHigh = std::min(m_nx - 1.0, std::floor((x + r - m_x0) / m_cell));
  if (rowLow > rowHigh || colLow > colHigh) return best;
  const int row0 = static_cast<int>(rowLow), row1 = static_cast<int>(rowHigh);
  // The tiles under the tool are worked in on a thread pool when there are
  // a few: each has cells of its own.
  std::vector<size_t> tiles;
  for (int ty = row0 / kTile; ty <= row1 / kTile; ++ty)
    for (int tx = static_cast<int>(colLow) / kTile; tx <= static_cast<int>(colHigh) / kTile; ++tx) {
      const size_t tile = static_cast<size_t>(ty) * static_cast<size_t>(m_tilesX) + static_cast<size_t>(tx);
      if (!m_pending[tile].empty()) tiles.push_back(tile);
    }
  const auto apply = [&](int first, int last) {
    for (int i = first; i < last; ++i) ApplyTile(tiles[static_cast<size_t>(i)]);
  };
  if (tiles.size() < 4)
    apply(0, static_cast<int>(tiles.size()));
  else
    parallelFor(static_cast<int>(tiles.size()), apply, 1);
  for (int row = row0; row <= row1; ++row) {
    const double dy = m_y0 + row * m_cell - y;
    if (std::fabs(dy) > r) continue;
    const double half = std::sqrt(r * r - dy * dy);
    const int c0 = static_cast<int>(std::max(0.0, std::ceil((x - half - m_x0) / m_cell)));
    const int c1 = static_cast<int>(std::min(m_nx - 1.0, std::floor((x + half - m_x0) / m_cell)));
    const float* heights = &m_heights[static_cast<size_t>(row) * static_cast<size_t>(m_nx)];
    for (int col = c0; col <= c1; ++col) {
      const double h = heights[col] - allowance;
      if (h <= best) continue;
      const double dx = m_x0 + col * m_cell - x;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      best = std::max(best, h - Lower(d - inward));
    }
  }
  return best;
}
