/*
 * Holds the stock as a grid of heights and lowers them where a cutter shape reaches. ApplyTool and
 * CutCell store the new height, then RecordIndex notes the index that made the cut and the depth
 * it took, and MarkTile flags the tile around the cell. The tile flags are atomic, and
 * TakeTileDirty reads and clears one in a single step, so a mark set just after it is kept for the
 * next call.
 */
#include "tolvane/CutsimGrid.h"

#include <algorithm>
#include <cmath>

CCutsimGrid::CCutsimGrid(int32_t width, int32_t height, double cellSize, double topZ,
                         double bottomZ, const Point& origin)
    : m_width(width),
      m_height(height),
      m_cellSize(cellSize),
      m_originX(origin.x),
      m_originY(origin.y),
      m_bottomZ(bottomZ) {
  m_zmap.Init(origin.x, origin.y, width, height, cellSize, static_cast<pixel_t>(topZ));
  m_cutIndices.Resize(width, height, 0);
  std::fill(std::begin(m_removedDepth), std::end(m_removedDepth), 0.0f);
  m_tileSize = kTileSize;
  // Rounded up, so that a partly filled last tile still counts and the cells at the far edges have
  // a tile.
  m_tilesAcross = static_cast<int32_t>(std::ceil(width / static_cast<double>(kTileSize)));
  m_tilesDown = static_cast<int32_t>(std::ceil(height / static_cast<double>(kTileSize)));
  const size_t tiles = static_cast<size_t>(m_tilesAcross) * static_cast<size_t>(m_tilesDown);
  m_tileMeshes.resize(tiles);
  // Built in place, since an atomic cannot be copied. Each flag starts true, so the first
  // TakeTileDirty on a tile answers true.
  for (size_t t = 0; t < tiles; ++t) m_tileDirty.emplace_back(true);
}

void CCutsimGrid::RecordIndex(int32_t x, int32_t y, int32_t index, double oldZ, double newZ) {
  // A zero byte stands for no recorded cut, so index 0 is stored as 1 and 254 as 255, the most a
  // byte holds. Index 254 adds no removed depth, and -1 cuts without being recorded.
  if (index < 0 || index > 254) return;
  m_cutIndices.SetData(x, y, static_cast<unsigned char>(index + 1));
  if (index <= 253) {
    float& entry = m_removedDepth[index + 1];
    entry = static_cast<float>(entry + std::max(0.0, oldZ - newZ));
  }
}

void CCutsimGrid::MarkTile(int32_t tile) {
  if (tile >= 0 && static_cast<size_t>(tile) < m_tileDirty.size())
    m_tileDirty[static_cast<size_t>(tile)].store(true, std::memory_order_seq_cst);
}

void CCutsimGrid::CutCell(int32_t x, int32_t y, int32_t index) {
  pixel_t* cell = m_zmap.GetCell(x, y);
  if (!cell) return;
  const double oldZ = *cell;
  *cell = static_cast<pixel_t>(m_bottomZ);
  RecordIndex(x, y, index, oldZ, *cell);
  MarkTile(GetTileIndex(x, y));
}

bool CCutsimGrid::ApplyTool(const cut_tool_pixel& shape, int32_t index) {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  shape.GetBounds(xmin, ymin, xmax, ymax);
  int32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
  m_zmap.WorldToCell(xmin, ymin, i0, j0);
  m_zmap.WorldToCell(xmax, ymax, i1, j1);
  // The clamp only keeps the loops on the grid. A shape lying wholly outside still visits border
  // cells, and its Cut turns them down.
  i0 = std::min(std::max(i0, 0), m_width - 1);
  i1 = std::min(std::max(i1, 0), m_width - 1);
  j0 = std::min(std::max(j0, 0), m_height - 1);
  j1 = std::min(std::max(j1, 0), m_height - 1);

  int32_t lastTile = -1;
  bool changed = false;
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      pixel_t* cell = m_zmap.GetCell(i, j);
      if (!cell) continue;
      Point p;
      m_zmap.CellToWorld(i, j, p.x, p.y);
      p.z = *cell;
      if (!shape.Cut(p)) continue;
      changed = true;
      const double oldZ = *cell;
      *cell = static_cast<pixel_t>(p.z);
      RecordIndex(i, j, index, oldZ, *cell);
      const int32_t t = GetTileIndex(i, j);
      // Neighbours in a row often share a tile, so this saves repeated atomic stores.
      if (t != lastTile) {
        MarkTile(t);
        lastTile = t;
      }
    }
  }
  return changed;
}

int32_t CCutsimGrid::GetCutIndex(int32_t x, int32_t y) const {
  const CZData<unsigned char>& indices = m_cutIndices;
  return static_cast<int32_t>(indices.GetData(x, y)) - 1;
}

// Entry 0 is skipped, so place n of the result belongs to index n. Summed depth times cell area
// gives the volume: depth 8 on cells 0.5 wide is 2.
std::vector<double> CCutsimGrid::GetRemovedVolumes() const {
  std::vector<double> volumes;
  volumes.reserve(kRemovedEntries - 1);
  for (int k = 1; k < kRemovedEntries; ++k)
    volumes.push_back(static_cast<double>(m_removedDepth[k]) * m_cellSize * m_cellSize);
  return volumes;
}

// Counts five bytes a cell, so 2048 by 2048 cells give 20.
double CCutsimGrid::GetMemoryMB() const {
  const int64_t bytes = static_cast<int64_t>(m_width) * 5 * static_cast<int64_t>(m_height);
  return static_cast<double>(bytes) / 1048576.0;
}

int32_t CCutsimGrid::GetTileIndex(int32_t x, int32_t y) const {
  // The upper clamp first, so that a grid without tiles still answers tile 0.
  const int32_t tx = std::max(0, std::min(x / m_tileSize, m_tilesAcross - 1));
  const int32_t ty = std::max(0, std::min(y / m_tileSize, m_tilesDown - 1));
  return ty * m_tilesAcross + tx;
}

bool CCutsimGrid::TakeTileDirty(int32_t tile) {
  if (tile < 0 || static_cast<size_t>(tile) >= m_tileDirty.size()) return false;
  return m_tileDirty[static_cast<size_t>(tile)].exchange(false);
}

bool CCutsimGrid::IsTileDirty(int32_t tile) const {
  if (tile < 0 || static_cast<size_t>(tile) >= m_tileDirty.size()) return false;
  return m_tileDirty[static_cast<size_t>(tile)].load();
}
