/*
 * Sorts boxes into a uniform grid over their joint bounds, so that candidates near a point come
 * from one cell. The constructor files the index of each valid box either in every cell it reaches
 * or, when it spans much of the grid, once in m_large, so a search must look at both. Filing and
 * Cell share Column and Row and therefore agree.
 */
#include "tv/BoxGrid.h"

#include <algorithm>
#include <cmath>

BoxGrid::BoxGrid(const std::vector<Box2d>& boxes) : m_boxes(boxes) {
  size_t count = 0;
  for (const Box2d& b : m_boxes)
    if (b.IsValid()) m_bounds.Extend(b), ++count;
  if (count == 0) return;
  const Point2d size = m_bounds.GetSize();
  // About one cell a box, shaped like the whole.
  const double side = std::sqrt(std::max(size.x * size.y, 1e-300) / static_cast<double>(count));
  const auto cells = [](double length, double step) {
    if (!(step > 0) || !(length > 0)) return size_t{1};
    return static_cast<size_t>(std::clamp(std::ceil(length / step), 1.0, 4096.0));
  };
  // 100 boxes over 200 by 50 give a side of 10, hence 20 columns and 5 rows.
  m_columns = cells(size.x, side);
  m_rows = cells(size.y, side);
  m_cellX = size.x > 0 ? size.x / static_cast<double>(m_columns) : 1;
  m_cellY = size.y > 0 ? size.y / static_cast<double>(m_rows) : 1;
  m_cells.assign(m_columns * m_rows, {});
  for (size_t i = 0; i < m_boxes.size(); ++i) {
    const Box2d& b = m_boxes[i];
    if (!b.IsValid()) continue;
    const size_t c0 = Column(b.min.x), c1 = Column(b.max.x), r0 = Row(b.min.y), r1 = Row(b.max.y);
    // With 20 columns, a box ending 6 columns after its first is large (24 > 20); one ending 5
    // after is not.
    if (4 * (c1 - c0) > m_columns || 4 * (r1 - r0) > m_rows) {
      m_large.push_back(i);
      continue;
    }
    for (size_t r = r0; r <= r1; ++r)
      for (size_t c = c0; c <= c1; ++c) m_cells[r * m_columns + c].push_back(i);
  }
}

size_t BoxGrid::Column(double x) const {
  const double k = std::floor((x - m_bounds.min.x) / m_cellX);
  // The far edge computes to one past the last column; the clamp brings it, and anything outside
  // the bounds, into a border column.
  return static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(m_columns - 1)));
}

size_t BoxGrid::Row(double y) const {
  const double k = std::floor((y - m_bounds.min.y) / m_cellY);
  return static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(m_rows - 1)));
}

size_t BoxGrid::Cell(const Point2d& p) const { return Row(p.y) * m_columns + Column(p.x); }
