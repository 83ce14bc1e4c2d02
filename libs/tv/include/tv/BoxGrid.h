#pragma once
// Boxes filed by the cells of a uniform grid, so that the boxes that may hold
// a point, or overlap a box, are found without looking at all of them: many small outlines (the
// holes of a perforated plate) cost about their number, not its square.
//
// The grid has about as many cells as boxes. A box is filed in every cell it
// meets, except a box that spans more than a quarter of the cells in either
// direction, which is kept on a short list that every lookup walks (an
// outline round all the others).

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tv/Box.h"

class BoxGrid {
public:
  // Invalid boxes are never returned.
  explicit BoxGrid(const std::vector<Box2d>& boxes);

  // Calls f(i) for every box i that holds p (boundary included), each once,
  // in no particular order.
  template <class F>
  void ForEachHolding(const Point2d& p, F f) const {
    for (size_t i : m_large)
      if (m_boxes[i].Contains(p)) f(i);
    if (m_cells.empty() || !m_bounds.Contains(p)) return;
    for (size_t i : m_cells[Cell(p)])
      if (m_boxes[i].Contains(p)) f(i);
  }

  // Calls f(i) for every box i that overlaps b (boundaries included), each
  // once, in increasing order of i.
  template <class F>
  void ForEachOverlapping(const Box2d& b, F f) const {
    std::vector<size_t> found;
    for (size_t i : m_large)
      if (m_boxes[i].Overlaps(b)) found.push_back(i);
    if (!m_cells.empty() && b.IsValid() && m_bounds.Overlaps(b)) {
      const size_t c0 = Column(b.min.x), c1 = Column(b.max.x), r0 = Row(b.min.y), r1 = Row(b.max.y);
      for (size_t r = r0; r <= r1; ++r)
        for (size_t c = c0; c <= c1; ++c)
          for (size_t i : m_cells[r * m_columns + c])
            if (m_boxes[i].Overlaps(b)) found.push_back(i);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (size_t i : found) f(i);
  }

private:
  size_t Cell(const Point2d& p) const;
  size_t Column(double x) const;
  size_t Row(double y) const;

  std::vector<Box2d> m_boxes;
  Box2d m_bounds;
  size_t m_columns = 0, m_rows = 0;
  double m_cellX = 1, m_cellY = 1;
  std::vector<std::vector<size_t>> m_cells;
  std::vector<size_t> m_large;
};
