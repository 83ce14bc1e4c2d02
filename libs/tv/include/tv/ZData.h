#pragma once
// CZData<T>: a width x height grid of cells stored row by row (cell x, y is
// element x + y * width) with bounds-tested access that throws tv::Exception.
// Knows nothing of units or origins; holders keep those themselves.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tv/Exception.h"

template <class T>
class CZData {
public:
  using reference = typename std::vector<T>::reference;
  using const_reference = typename std::vector<T>::const_reference;

  CZData() = default;
  CZData(int32_t width, int32_t height, const T& fill) { Resize(width, height, fill); }
  CZData(const CZData&) = default;
  CZData& operator=(const CZData&) = default;
  CZData(CZData&&) noexcept = default;
  CZData& operator=(CZData&&) noexcept = default;
  virtual ~CZData() = default;

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

  reference GetData(int32_t x, int32_t y) {
    if (x >= m_width || x < 0) throw tv::Exception("CZData::GetData- x > Width or < 0");
    if (y >= m_height || y < 0) throw tv::Exception("CZData::GetData- y > Height or < 0");
    return m_cells[Index(x, y)];
  }
  const_reference GetData(int32_t x, int32_t y) const {
    if (x >= m_width || x < 0) throw tv::Exception("CZData::GetData- x > Width or < 0");
    if (y >= m_height || y < 0) throw tv::Exception("CZData::GetData const- y > Height or < 0");
    return m_cells[Index(x, y)];
  }
  void SetData(int32_t x, int32_t y, const T& value) {
    if (x >= m_width || x < 0) throw tv::Exception("CZData::SetData- x > Width or < 0");
    if (y >= m_height || y < 0) throw tv::Exception("CZData::SetData- y > Height or < 0");
    m_cells[Index(x, y)] = value;
  }

  // Every cell becomes a copy of fill; nothing of the former contents survives.
  void Resize(int32_t width, int32_t height, const T& fill) {
    std::vector<T> cells(CellCount(width, height), fill);
    m_cells.swap(cells);
    m_width = width;
    m_height = height;
  }

  // Cells from values in row-major order: the first width * height of them, or,
  // when there are fewer, width * height zero cells. `values` may be this
  // grid's own cell sequence.
  void Assign(int32_t width, int32_t height, const std::vector<T>& values) {
    const size_t n = CellCount(width, height);
    std::vector<T> cells;
    if (values.size() >= n)
      cells.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    else
      cells.assign(n, T());
    m_cells.swap(cells);
    m_width = width;
    m_height = height;
  }

  std::vector<T>& GetCells() { return m_cells; }
  const std::vector<T>& GetCells() const { return m_cells; }

private:
  // The count is formed in 64 bits so that a large grid cannot wrap into a
  // small allocation (which the unchecked index would then overrun).
  static size_t CellCount(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw tv::Exception("CZData::Resize- negative Width or Height");
    return static_cast<size_t>(width) * static_cast<size_t>(height);
  }
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_width);
  }

  std::vector<T> m_cells;
  int32_t m_width = 0;
  int32_t m_height = 0;
};
