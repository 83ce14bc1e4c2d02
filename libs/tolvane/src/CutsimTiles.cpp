// Display meshes of the simulation stock grid: the per-tile meshes rebuilt
// when their cells change, the full-resolution triangulation of a region, and
// the reduced mesh of the whole grid.

#include <algorithm>
#include <cmath>
#include <iostream>

#include <spdlog/spdlog.h>

#include "tolvane/CutsimGrid.h"
#include "tolvane/MeshReduction.h"

namespace {

// Samples closer than this in Z count as one flat run along a row.
constexpr double kFlatRunTolerance = 0.005;

// Collects the surface triangles of a region and the wall edges that close it
// down to the bottom.
class RegionMesher {
public:
  RegionMesher(std::vector<tri>& out, double bottomZ) : m_out(out), m_bottomZ(bottomZ) {}

  // Surface triangle when all three corners stand above the bottom; a wall
  // edge along the side whose two corners alone stand above it.
  void addTriangleAboveBottom(const Point& P, const Point& Q, const Point& R) {
    const bool p = P.z > m_bottomZ, q = Q.z > m_bottomZ, r = R.z > m_bottomZ;
    if (p && q && r) m_out.emplace_back(Pointf(P), Pointf(Q), Pointf(R));
    else if (p && q) m_walls.emplace_back(P, Q);
    else if (q && r) m_walls.emplace_back(Q, R);
    else if (r && p) m_walls.emplace_back(R, P);
  }

  void addWallEdgeAboveBottom(const Point& P, const Point& Q) {
    if (P.z > m_bottomZ && Q.z > m_bottomZ) m_walls.emplace_back(P, Q);
  }

  // Every wall edge (P, Q) becomes (P, Q, Q'') and (P, Q'', P''), with P'' and
  // Q'' moved down to the bottom.
  void emitWalls() {
    for (const auto& [P, Q] : m_walls) {
      const Point Pb(P.x, P.y, m_bottomZ), Qb(Q.x, Q.y, m_bottomZ);
      m_out.emplace_back(Pointf(P), Pointf(Q), Pointf(Qb));
      m_out.emplace_back(Pointf(P), Pointf(Qb), Pointf(Pb));
    }
  }

private:
  std::vector<tri>& m_out;
  double m_bottomZ;
  std::vector<std::pair<Point, Point>> m_walls;
};

}  // namespace

bool CCutsimGrid::GetTileBounds(int32_t t, int32_t& x0, int32_t& y0, int32_t& x1,
                                int32_t& y1) const {
  if (t < 0 || static_cast<int64_t>(t) >= static_cast<int64_t>(m_tilesAcross) * m_tilesDown)
    return false;
  const int32_t tx = t % m_tilesAcross, ty = t / m_tilesAcross;
  // Neighbouring tiles share one column (row) of quads so their meshes meet.
  x0 = std::max(0, tx * kTileSize - 1);
  x1 = std::min(m_width, (tx + 1) * kTileSize + 1);
  y0 = std::max(0, ty * kTileSize - 1);
  y1 = std::min(m_height, (ty + 1) * kTileSize + 1);
  return true;
}

void CCutsimGrid::UpdateDirtyTiles(double margin, bool force) {
  const bool all = force || m_tileMeshes.size() != m_tileDirty.size();
  if (all) {
    m_tileMeshes.clear();
    for (size_t i = 0; i < m_tileDirty.size(); ++i) m_tileMeshes.push_back(std::make_shared<tri_mesh>());
  }
  margin = std::fabs(margin);
  int32_t n = 0;
  for (size_t t = 0; t < m_tileDirty.size(); ++t) {
    // Every flag is consumed, so a cut made while rebuilding marks it again.
    const bool was = TakeTileDirty(static_cast<int32_t>(t));
    if (!was && !all) continue;
    ++n;
    int32_t x0, y0, x1, y1;
    if (GetTileBounds(static_cast<int32_t>(t), x0, y0, x1, y1)) {
      // A fresh mesh: whoever still holds the old one keeps it intact.
      auto mesh = std::make_shared<tri_mesh>();
      TriangulateRegion(*mesh, margin, x0, y0, x1, y1);
      m_tileMeshes[t] = std::move(mesh);
    }
  }
  spdlog::info("Cutsim {} tiles dirty of {}.", n, m_tilesAcross * m_tilesDown);
}

int32_t CCutsimGrid::GetMergedTileMesh(std::vector<tri>& out, double margin) {
  UpdateDirtyTiles(margin, false);
  size_t total = 0;
  for (const auto& mesh : m_tileMeshes)
    if (mesh) total += mesh->size();
  out.clear();
  out.reserve(total);
  for (const auto& mesh : m_tileMeshes)
    if (mesh) out.insert(out.end(), mesh->begin(), mesh->end());
  return static_cast<int32_t>(m_tileMeshes.size());
}

void CCutsimGrid::GetTileMeshes(std::vector<tri_mesh_ptr>& out, double margin) {
  UpdateDirtyTiles(margin, false);
  out.clear();
  out.assign(m_tileMeshes.begin(), m_tileMeshes.end());
}

void CCutsimGrid::TriangulateAll(std::vector<tri>& out, double margin) {
  TriangulateRegion(out, margin, 0, 0, m_width, m_height);
}

void CCutsimGrid::TriangulateRegion(std::vector<tri>& out, double margin, int32_t x0, int32_t y0,
                                    int32_t x1, int32_t y1) {
  margin = std::fabs(margin);
  // Only samples of the grid exist.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, m_width);
  y1 = std::min(y1, m_height);

  // Cells within the margin of the bottom count as cut through.
  for (int32_t j = y0; j <= y1 - 2; ++j)
    for (int32_t i = x0; i <= x1 - 2; ++i) {
      pixel_t* cell = m_zmap.GetCell(i, j);
      if (cell && *cell <= m_bottomZ + margin) *cell = static_cast<pixel_t>(m_bottomZ - 1);
    }

  auto sample = [this](int32_t i, int32_t j) {
    double x, y;
    m_zmap.CellToWorld(i, j, x, y);
    return Point(x, y, *m_zmap.GetCell(i, j));
  };

  RegionMesher mesher(out, m_bottomZ);
  for (int32_t k = y0; k <= y1 - 2; ++k) {
    int32_t l = x0;
    while (l <= x1 - 2) {
      const Point P00 = sample(l, k), P01 = sample(l, k + 1);
      Point P10 = sample(l + 1, k), P11 = sample(l + 1, k + 1);
      if (l == 0) mesher.addWallEdgeAboveBottom(P00, P01);
      ++l;
      // Merge a flat run along the row into one quad.
      auto near = [&P00](double z) { return std::fabs(z - P00.z) < kFlatRunTolerance; };
      if (near(P10.z) && near(P11.z) && near(P01.z) && P00.z > m_bottomZ) {
        while (l < x1 - 1 && near(*m_zmap.GetCell(l + 1, k)) && near(*m_zmap.GetCell(l + 1, k + 1))) {
          P10 = sample(l + 1, k);
          P11 = sample(l + 1, k + 1);
          ++l;
        }
      }
      // Split along the diagonal whose ends differ less in Z.
      if (std::fabs(P11.z - P00.z) < std::fabs(P01.z - P10.z)) {
        mesher.addTriangleAboveBottom(P11, P10, P00);
        mesher.addTriangleAboveBottom(P01, P11, P00);
      } else {
        mesher.addTriangleAboveBottom(P01, P10, P00);
        mesher.addTriangleAboveBottom(P01, P11, P10);
      }
      if (k == 0) mesher.addWallEdgeAboveBottom(P00, P10);
      if (k == m_height - 2) mesher.addWallEdgeAboveBottom(P11, P01);
      if (l == m_width - 1) mesher.addWallEdgeAboveBottom(P10, P11);
    }
  }
  mesher.emitWalls();
}

void CCutsimGrid::Render(std::vector<tri>& out) {
  try {
    for (int32_t j = 0; j <= m_height - 2; ++j)
      for (int32_t i = 0; i <= m_width - 2; ++i) {
        pixel_t* cell = m_zmap.GetCell(i, j);
        if (cell && *cell <= m_bottomZ) *cell = static_cast<pixel_t>(m_bottomZ - 1);
      }
    ReduceMesh(out, *this, m_cellSize, 1.0, 0.001, 10.0, m_bottomZ);
    std::cout << "Render " << out.size() << " triangles" << std::endl;
  } catch (...) {
    // The view then shows what was built before the failure.
  }
}
