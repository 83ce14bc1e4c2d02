#pragma once
// A CZData grid placed in the XY plane: cell (i, j) is the sample point
// (x0 + i * cellSize, y0 + j * cellSize). Access outside the grid never throws:
// GetCell gives null, SetCell and WorldToCell false.

#include <cmath>
#include <cstdint>

#include "tv/ZData.h"

template <class T>
class dimensioned_data_map {
public:
  dimensioned_data_map() = default;
  virtual ~dimensioned_data_map() = default;

  // Replaces every cell by fill, whatever the old size. Always true.
  bool Init(double x0, double y0, int32_t width, int32_t height, double cellSize, const T& fill) {
    m_x0 = x0;
    m_y0 = y0;
    m_cellSize = cellSize;
    m_data.Resize(width, height, fill);
    return true;
  }

  int32_t GetWidth() const { return m_data.GetWidth(); }
  int32_t GetHeight() const { return m_data.GetHeight(); }
  double GetX0() const { return m_x0; }
  double GetY0() const { return m_y0; }
  double GetCellSize() const { return m_cellSize; }

  bool InBounds(int32_t i, int32_t j) const {
    return i >= 0 && i < GetWidth() && j >= 0 && j < GetHeight();
  }

  T* GetCell(int32_t i, int32_t j) { return InBounds(i, j) ? &m_data.GetData(i, j) : nullptr; }
  const T* GetCell(int32_t i, int32_t j) const {
    return InBounds(i, j) ? &m_data.GetData(i, j) : nullptr;
  }

  bool SetCell(int32_t i, int32_t j, const T& value) {
    if (!InBounds(i, j)) return false;
    m_data.SetData(i, j, value);
    return true;
  }

  // Cell (i, j) takes z when it lies in the grid and z is above its value.
  void RaiseCell(int32_t i, int32_t j, const T& z) {
    const T* cell = GetCell(i, j);
    if (cell && z > *cell) SetCell(i, j, z);
  }

  // No bounds test. Always true.
  bool CellToWorld(int32_t i, int32_t j, double& x, double& y) const {
    x = m_x0 + i * m_cellSize;
    y = m_y0 + j * m_cellSize;
    return true;
  }

  // Writes the nearest cell (an exact half goes to the larger index) and answers
  // whether it lies in the grid. A map without a positive cell size, or a point
  // that is not a number, gives (-1, -1) and false; indices beyond the 32-bit
  // range are clamped to it.
  bool WorldToCell(double x, double y, int32_t& i, int32_t& j) const {
    if (!(m_cellSize > 0) || std::isnan(x) || std::isnan(y)) {
      i = -1;
      j = -1;
      return false;
    }
    i = ToIndex(std::floor((x - m_x0) / m_cellSize + 0.5));
    j = ToIndex(std::floor((y - m_y0) / m_cellSize + 0.5));
    if (i < 0) return false;
    return i < GetWidth() && j >= 0 && j < GetHeight();
  }

  CZData<T>& GetData() { return m_data; }
  const CZData<T>& GetData() const { return m_data; }

private:
  static int32_t ToIndex(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // also a NaN from an infinite origin
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
  }

  CZData<T> m_data;
  double m_x0 = 0;
  double m_y0 = 0;
  double m_cellSize = -1.0;
};
