#pragma once
// The simulated stock as a height field: a grid of square cells over the stock's
// XY rectangle, each holding the Z of the material's top at its sample point.
// Cutter shapes only ever lower cells; CutCell cuts one cell through to the
// bottom. For every cell the grid remembers the last recorded cut index that
// lowered it and, per index, the total depth removed. Cells are grouped into
// display tiles of 250 x 250 with an atomic dirty flag each, so that tile
// meshes can be rebuilt on another thread while cutting goes on.
//
// Invariants: the Z map and the cut indices are width x height; there is one
// dirty flag per tile; indices 0 to 254 are recorded as k + 1 (0 = none).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tv/Primitives.h"
#include "tv/ZData.h"
#include "tv/dimensioned_data_map.h"

// Height of the material's top at one cell.
using pixel_t = float;

// A display triangle: three corners in world coordinates, no normal.
struct tri {
  Pointf p[3];

  tri() = default;
  tri(const Pointf& a, const Pointf& b, const Pointf& c) : p{a, b, c} {}
};

// A tile's mesh, shared so that a caller may keep it while the grid replaces it.
using tri_mesh = std::vector<tri>;
using tri_mesh_ptr = std::shared_ptr<tri_mesh>;

// A cutter shape as the grid sees it: an XY bounding rectangle and, for one
// cell, the height of its lower surface there.
class cut_tool_pixel {
public:
  virtual ~cut_tool_pixel() = default;
  // p holds a cell's world X, Y and current Z. When the shape's lower surface at
  // (X, Y) lies below p.z, lowers p.z to it and answers true; otherwise answers
  // false and leaves p alone.
  virtual bool Cut(Point& p) const = 0;
  virtual void GetBounds(double& xmin, double& ymin, double& xmax, double& ymax) const = 0;
};

class CCutsimGrid {
public:
  static constexpr int32_t kTileSize = 250;
  // Removed-depth entries: entry k + 1 belongs to cut index k (0 to 253).
  static constexpr int kRemovedEntries = 255;

  // Every cell starts at topZ; origin.x/origin.y is the world XY of cell (0, 0).
  // Raises tv::Exception for a negative width or height and the standard
  // allocation failure when memory runs out.
  CCutsimGrid(int32_t width, int32_t height, double cellSize, double topZ, double bottomZ,
              const Point& origin);
  CCutsimGrid(const CCutsimGrid&) = delete;
  CCutsimGrid& operator=(const CCutsimGrid&) = delete;

  // Cuts cell (x, y) through to the bottom Z; a cell outside the grid is ignored.
  void CutCell(int32_t x, int32_t y, int32_t index);
  // Lowers every cell of the shape's bounds (clamped onto the grid) that the
  // shape reaches; true when at least one cell was lowered.
  bool ApplyTool(const cut_tool_pixel& shape, int32_t index);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  double GetCellSize() const { return m_cellSize; }
  double GetOriginX() const { return m_originX; }
  double GetOriginY() const { return m_originY; }
  double GetBottomZ() const { return m_bottomZ; }

  // Z of cell (x, y); raises tv::Exception outside the grid.
  float GetZ(int32_t x, int32_t y) const { return m_zmap.GetData().GetData(x, y); }
  // The recorded cut index of cell (x, y), -1 when none; raises tv::Exception
  // outside the grid.
  int32_t GetCutIndex(int32_t x, int32_t y) const;
  // 254 values: element k = depth removed by cut index k x cell size squared.
  std::vector<double> GetRemovedVolumes() const;
  // width x 5 x height bytes in MiB.
  double GetMemoryMB() const;
  // Tile number of cell (x, y): tiles row by row, indices clamped onto the tiles.
  int32_t GetTileIndex(int32_t x, int32_t y) const;
  int32_t GetTilesAcross() const { return m_tilesAcross; }
  int32_t GetTilesDown() const { return m_tilesDown; }
  // Reads and clears a tile's dirty flag in one atomic exchange (false for a
  // tile number outside the grid's tiles).
  bool TakeTileDirty(int32_t tile);
  // Reads a tile's dirty flag without clearing it (false for an unknown tile).
  bool IsTileDirty(int32_t tile) const;

  // Display meshes (implemented beside the tile code).
  // Appends the reduced mesh of the whole grid; never throws.
  void Render(std::vector<tri>& out);
  // Rebuilds the dirty tiles (all when forced).
  void UpdateDirtyTiles(double margin, bool force);
  // Clears out and appends every tile's triangles in tile order; the tile count.
  int32_t GetMergedTileMesh(std::vector<tri>& out, double margin);
  // Clears out and appends the shared meshes of all tiles in tile order.
  void GetTileMeshes(std::vector<tri_mesh_ptr>& out, double margin);
  // Appends the full-resolution mesh of the whole grid.
  void TriangulateAll(std::vector<tri>& out, double margin);
  // Appends the full-resolution mesh of the samples x0 .. x1 - 1, y0 .. y1 - 1.
  void TriangulateRegion(std::vector<tri>& out, double margin, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1);
  // Sample range of tile t; false for a tile number outside the grid's tiles.
  bool GetTileBounds(int32_t t, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;

private:
  void RecordIndex(int32_t x, int32_t y, int32_t index, double oldZ, double newZ);
  void MarkTile(int32_t tile);

  int32_t m_width;
  int32_t m_height;
  double m_cellSize;
  double m_originX;
  double m_originY;
  double m_bottomZ;
  dimensioned_data_map<pixel_t> m_zmap;
  CZData<unsigned char> m_cutIndices;
  float m_removedDepth[kRemovedEntries];
  int32_t m_tileSize;
  int32_t m_tilesAcross;
  int32_t m_tilesDown;
  // A deque: atomics can be appended in place but never moved.
  std::deque<std::atomic<bool>> m_tileDirty;
  std::vector<tri_mesh_ptr> m_tileMeshes;
};
