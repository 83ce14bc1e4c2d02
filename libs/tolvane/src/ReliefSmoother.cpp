/*
 * Smooths a relief as a grid of masses joined by springs, each moving only in z. Load fills the
 * fine grid, Downsample copies samples of it into the work grid, Run moves the work grid, Upsample
 * spreads the result over the fine grid and Store writes that to a relief. Calls on single cells
 * act on the work grid, so they need Downsample first, and they reach the relief only through
 * Upsample and Store.
 */
#include "tolvane/ReliefSmoother.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tolvane/ReliefModel.h"
#include "tv/ThreadPool.h"

namespace {

// Neighbour springs pull with weight 10 each, the target spring with
// 10 (1 - smoothness).
inline double cellForce(SMData* cells, int32_t w, int32_t h, int32_t x, int32_t y, double s) {
  SMData& c = cells[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  if (c.stiffness == 0) return 0;
  double f = 0;
  if (x > 0) f += (&c - 1)->z - c.z;
  if (y > 0) f += (&c - w)->z - c.z;
  if (x + 1 < w) f += (&c + 1)->z - c.z;
  if (y + 1 < h) f += (&c + w)->z - c.z;
  f *= 10;
  // At s = 0.5 the target pulls with weight 5 against 40 from four neighbours; a higher s lets the
  // cell drift farther from its target.
  if (c.hasTarget) f += (c.targetZ - c.z) * ((1 - s) * 10);
  c.force = f;
  return f;
}

// Damped Verlet step: 0.99 of the velocity carries over, force x stiffness
// acts over a time step squared of 0.0004.
inline double cellIntegrate(SMData& c) {
  if (c.stiffness == 0) return 0;
  // Equals z + 0.99 (z - previousZ) plus the force term: a cell that rose from 0 to 1 goes on to
  // 1.99 without force.
  const double next = 1.99 * c.z - 0.99 * c.previousZ + c.force * c.stiffness * 0.0004;
  c.previousZ = c.z;
  c.z = next;
  return std::fabs(c.force * c.stiffness);
}

SMData freeCell(double z) {
  SMData c;
  c.z = c.previousZ = z;
  c.stiffness = CReliefSmoother::kStiffness;
  return c;
}

}  // namespace

// The clamp keeps the target weight between 9.9 (level 1) and 0.1 (level 99), so it never reaches
// zero.
void CReliefSmoother::SetLevel(int level) { smoothness = std::clamp(level, 1, 99) / 100.0; }

bool CReliefSmoother::Load(const CGeometry* geometry, bool) {
  const auto* relief = dynamic_cast<const tvReliefModel*>(geometry);
  if (!relief) return false;
  Init(relief->GetWidth(), relief->GetHeight());
  for (int32_t y = 0; y < relief->GetHeight(); ++y)
    for (int32_t x = 0; x < relief->GetWidth(); ++x) {
      SMData& c = fine.GetData(x, y);
      c.targetZ = c.z = c.previousZ = relief->GetZ(x, y);
      c.hasTarget = true;
    }
  return true;
}

void CReliefSmoother::Init(int32_t width, int32_t height) {
  work = CZData<SMData>();
  // With factor 0 Upsample does nothing until Downsample has filled a work grid for the new size.
  factor = 0;
  fine.Resize(width, height, freeCell(0));
}

void CReliefSmoother::Downsample(int32_t f) {
  if (f < 1) throw tv::Exception("CReliefSmoother::Downsample - factor must be at least 1");
  factor = f;
  // Whole cells only: a width of 10 with f = 3 gives 3 cells, taken from columns 0, 3 and 6, and a
  // side shorter than f gives none.
  const int32_t cw = fine.GetWidth() / f, ch = fine.GetHeight() / f;
  if (work.GetWidth() != cw || work.GetHeight() != ch) work.Resize(cw, ch, SMData());
  for (int32_t j = 0; j < ch; ++j)
    for (int32_t i = 0; i < cw; ++i) {
      const SMData& source = fine.GetData(f * i, f * j);
      SMData& c = work.GetData(i, j);
      c.z = c.previousZ = source.z;
      c.targetZ = source.targetZ;
      c.hasTarget = source.hasTarget;
      c.stiffness = kStiffness;
    }
}

// Leaves every z alone, so rows can be split between threads; moving cells in this pass too would
// let some see neighbours that had already moved.
void CReliefSmoother::ForceRows(int begin, int end) {
  SMData* cells = work.GetCells().data();
  const int32_t w = work.GetWidth(), h = work.GetHeight();
  for (int32_t y = begin; y < end; ++y)
    for (int32_t x = 0; x < w; ++x) cellForce(cells, w, h, x, y, smoothness);
}

void CReliefSmoother::IntegrateRows(int begin, int end) {
  SMData* cells = work.GetCells().data();
  const size_t w = static_cast<size_t>(work.GetWidth());
  for (size_t i = static_cast<size_t>(begin) * w; i < static_cast<size_t>(end) * w; ++i)
    cellIntegrate(cells[i]);
}

int CReliefSmoother::Run(int n, const std::function<bool(int)>& callback) {
  const int rows = work.GetHeight();
  std::unique_ptr<tv::ThreadPool> pool;
  if (threadCount != 1) pool = std::make_unique<tv::ThreadPool>();
  auto pass = [&](void (CReliefSmoother::*rowsStep)(int, int)) {
    if (pool)
      pool->ParallelFor(rows, [&](int b, int e) { (this->*rowsStep)(b, e); }, 0);
    else
      (this->*rowsStep)(0, rows);
  };
  int i = 0;
  for (; i < n; ++i) {
    // Asked before the step, so a false at i = 3 returns 3, the steps done.
    if (callback && !callback(i)) break;
    pass(&CReliefSmoother::ForceRows);
    pass(&CReliefSmoother::IntegrateRows);
  }
  if (pool) pool->Finish(true);
  return i;
}

void CReliefSmoother::Upsample() {
  if (factor == 0) return;
  const int32_t cw = work.GetWidth(), ch = work.GetHeight();
  if (cw == 0 || ch == 0) return;
  for (int32_t y = 0; y < fine.GetHeight(); ++y)
    for (int32_t x = 0; x < fine.GetWidth(); ++x) {
      // Fine cells past the last sample use the last work cell: with 3 work cells and factor 3, x
      // = 9 gives 3, held to 2.
      const int32_t cx = std::min(cw - 1, x / factor), cy = std::min(ch - 1, y / factor);
      const int32_t cx1 = cx < cw - 1 ? cx + 1 : cx, cy1 = cy < ch - 1 ? cy + 1 : cy;
      // With factor 4, x = 6 lies halfway between work cells 1 and 2; with factor 1 both fractions
      // are 0 and heights are copied.
      const double fx = static_cast<double>(x % factor) / factor;
      const double fy = static_cast<double>(y % factor) / factor;
      const double left = fy * work.GetData(cx, cy1).z + (1 - fy) * work.GetData(cx, cy).z;
      const double right = fy * work.GetData(cx1, cy1).z + (1 - fy) * work.GetData(cx1, cy).z;
      SMData& c = fine.GetData(x, y);
      c.z = c.previousZ = fx * right + (1 - fx) * left;
    }
}

bool CReliefSmoother::Store(CGeometry* geometry) const {
  auto* relief = dynamic_cast<tvReliefModel*>(geometry);
  if (!relief || relief->GetWidth() != fine.GetWidth() || relief->GetHeight() != fine.GetHeight())
    return false;
  // Every cell is written: a fresh grid, not a copy of the old one (SetGrid
  // refuses it when the relief has no grid).
  auto grid = std::make_shared<ReliefGrid>(fine.GetWidth(), fine.GetHeight(), 0.0f);
  // Grid heights are written relative to the origin: 12.5 over an origin at 10 is stored as 2.5.
  const double z0 = relief->GetOrigin().z;
  for (int32_t y = 0; y < fine.GetHeight(); ++y)
    for (int32_t x = 0; x < fine.GetWidth(); ++x)
      grid->SetData(x, y, static_cast<float>(fine.GetData(x, y).z - z0));
  return relief->SetGrid(grid);
}

void CReliefSmoother::ResetVelocity() {
  for (SMData& c : work.GetCells()) c.previousZ = c.z;
}

double CReliefSmoother::ComputeForce(int32_t x, int32_t y) {
  work.GetData(x, y);  // bounds test
  return cellForce(work.GetCells().data(), work.GetWidth(), work.GetHeight(), x, y, smoothness);
}

double CReliefSmoother::Integrate(int32_t x, int32_t y) { return cellIntegrate(work.GetData(x, y)); }

double CReliefSmoother::TotalMovement() {
  double total = 0;
  // Each call also moves the cells one step by their stored forces; the sum is of |force x
  // stiffness|, not of distance.
  for (SMData& c : work.GetCells()) total += cellIntegrate(c);
  return total;
}

void CReliefSmoother::MakePreviewImage(ReliefImage& image) const {
  const int32_t w = fine.GetWidth(), h = fine.GetHeight();
  if (w <= 0 || h <= 0) {
    image = ReliefImage();
    return;
  }
  image = ReliefImage(w, h);
  const auto [lo, hi] = std::minmax_element(
      fine.GetCells().begin(), fine.GetCells().end(),
      [](const SMData& a, const SMData& b) { return a.z < b.z; });
  const double low = lo->z, high = hi->z;
  // Equal heights would divide by zero below.
  if (high == low) return;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // With heights from 2 to 6, z = 3 gives 0.25 x 255, cut to 63.
      const int g = static_cast<int>((fine.GetData(x, y).z - low) / (high - low) * 255);
      uint8_t* p = image.Pixel(x, h - 1 - y);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(g, 0, 255));
    }
}

void CReliefSmoother::SetSpare(int32_t x, int32_t y, double value) {
  SMData& c = work.GetData(x, y);
  c.spare = value;
  c.hasTarget = false;
}

void CReliefSmoother::SetFixed(int32_t x, int32_t y, bool fixed) {
  // Zero stiffness makes both passes skip the cell, while its neighbours are still pulled towards
  // its height.
  work.GetData(x, y).stiffness = fixed ? 0 : kStiffness;
}
