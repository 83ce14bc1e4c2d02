#pragma once
// The stock a toolpath leaves standing, as heights on a square grid over the
// machining box: each cell holds the top of the material at its centre, the
// box top until a cut lowers it. Outside the box there is no material.
//
// Cuts only ever leave a cell at or above the true height at its centre (the
// swept cutter is found from actual tool positions along each move), so the
// heights read back never show material as gone before a cut removed it.
// Cuts are kept per tile of cells and worked into a tile only when a reading
// needs it: the order of cuts does not change the result (each lowers cells
// to the least height), so only the tiles that are read cost anything.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "camlib/cl.h"
#include "tv/Box.h"
#include "tv/Primitives.h"

class StockHeightMap {
public:
  // A grid over the box's XY with cells about `cell` wide (more where the box
  // would need too many), for the tool as it cuts (a cutter made with no
  // radial offset).
  StockHeightMap(const Box3& box, double cell, const drop_cutter& cutter);

  // A continuous run of straight moves of the tool tip through the points,
  // cutting with its flutes; the tool comes down onto the first point from
  // above.
  void CutPath(const std::vector<Point>& points);

  // The lowest tip height at (x, y) the tool can come straight down to
  // without reaching more than `allowance` into standing material (inside
  // its outline less the allowance, or below its surface by more than it);
  // lower than any height of the box where nothing stands within reach.
  double ClearHeight(double x, double y, double allowance);

private:
  // One cut: the band a move sweeps (between its ends, within the cutting
  // radius of it), or the disc of the tool standing at a place, cut back to
  // the side of up to two lines where the bands next to it do not reach.
  struct Side {
    double ux = 0, uy = 0;  // keeps cells where (q - p) . u > 0, or < 0 when `behind`
    bool behind = false, used = false;
  };
  struct Piece {
    bool band = false;
    Point a, b;  // the move, or the place (a) with its lowest height
    Side s1, s2;
  };
  struct Rect {
    int row0, row1, col0, col1;
  };

  // Height of the tool's surface above its tip at distance d from its axis,
  // read from a table: rounded up (Upper) or down (Lower) to a table sample.
  double Upper(double d) const {
    if (d > m_reach) return std::numeric_limits<double>::infinity();
    return m_profile[static_cast<size_t>(std::min(std::ceil(d / m_step), double(m_profile.size() - 1)))];
  }
  double Lower(double d) const {
    return m_profile[static_cast<size_t>(std::min(std::max(std::floor(d / m_step), 0.0), double(m_profile.size() - 1)))];
  }
  void Add(const Piece& piece);
  // The x span of the piece on the row at y (its whole capsule with `outline`).
  bool Columns(const Piece& piece, double y, double& x0, double& x1, bool outline) const;
  void Apply(const Piece& piece, const Rect& clip);
  void ApplyTile(size_t tile);
  // Lowers the cell to env (rounded up to a float).
  static void LowerCell(float& cell, double env);

  double m_x0 = 0, m_y0 = 0, m_cell = 1;
  int m_nx = 0, m_ny = 0;
  int m_tilesX = 0, m_tilesY = 0;
  double m_top = 0;
  std::vector<float> m_heights;
  std::vector<Piece> m_pieces;
  std::vector<std::vector<uint32_t>> m_pending;  // per tile, the pieces not yet worked in
  // The surface height at radii i * m_step, up to the cutting radius (flutes)
  // and then to the widest part of the tool (shank).
  std::vector<double> m_profile;
  double m_step = 1;
  double m_flatRadius = 0;
  double m_cutRadius = 0;
  double m_reach = 0;
  double m_rise = 0;  // how much the cut surface can rise over half a cell diagonal
};
