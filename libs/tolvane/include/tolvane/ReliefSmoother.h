#pragma once
// CReliefSmoother: smooths a relief by letting every height move like a damped
// mass on springs. Springs to the four neighbours pull a cell towards their
// mean; a weaker spring (weaker as the smoothness level rises) pulls it back
// to its starting height. The heights are copied from a relief into the fine
// grid, coarsened by a whole factor into the working grid, relaxed there for a
// number of iterations, refined back by bilinear interpolation and stored into
// the relief.
//
// Each iteration is a force pass and an integration pass over the working
// grid's rows on worker threads; every cell's new value depends only on the
// grid before the pass, so the result does not depend on the number of threads.

#include <cstdint>
#include <functional>

#include "tolvane/ReliefImage.h"
#include "tv/ZData.h"

class CGeometry;

// One cell of the smoother's grids. A new cell is zero in every field.
struct SMData {
  double z = 0;          // current height
  double previousZ = 0;  // height one iteration ago (velocity = z - previousZ)
  double force = 0;      // from the last force pass
  double targetZ = 0;    // where the target spring pulls
  double stiffness = 0;  // 2.0 for every cell the smoother makes; 0 marks a fixed cell
  double spare = 0;      // free value; setting it clears hasTarget
  bool hasTarget = false;
};

class CReliefSmoother {
public:
  static constexpr double kStiffness = 2.0;

  CReliefSmoother() = default;

  // smoothness = (level clamped to 1..99) / 100.
  void SetLevel(int level);
  int GetLevel() const { return static_cast<int>(100 * smoothness); }
  double GetSmoothness() const { return smoothness; }

  // Threads of Run: 0 (the default) uses a pool of max(2, hardware threads)
  // workers; 1 runs on the calling thread.
  void SetThreadCount(int count) { threadCount = count; }

  // False unless the geometry is a relief; otherwise the fine grid takes its
  // heights (origin z included) as current and target heights.
  bool Load(const CGeometry* geometry, bool unused = false);
  // Working grid emptied, factor 0, fine grid width x height cells with z = 0
  // and stiffness 2.0.
  void Init(int32_t width, int32_t height);
  // Working grid = every factor-th fine cell (fine size / factor, rounded down).
  void Downsample(int32_t factor);
  // Up to n iterations; before each, callback(i) may stop the run by answering
  // false. Returns the number of iterations completed.
  int Run(int n, const std::function<bool(int)>& callback);
  // Refines the working grid onto the fine grid (nothing when not coarsened).
  void Upsample();
  // Writes the fine grid's heights into a relief of the same size; false (the
  // relief untouched) for anything else.
  bool Store(CGeometry* geometry) const;
  // previous z = z over the working grid: the motion restarts from rest.
  void ResetVelocity();

  // The two per-cell steps on the working grid (bounds-tested).
  double ComputeForce(int32_t x, int32_t y);
  double Integrate(int32_t x, int32_t y);
  // Sum of Integrate's results over the working grid.
  double TotalMovement();

  // The fine grid's z as a grey picture, row 0 at the bottom.
  void MakePreviewImage(ReliefImage& image) const;

  // Working-grid cell accessors.
  double GetTarget(int32_t x, int32_t y) const { return work.GetData(x, y).targetZ; }
  double GetZ(int32_t x, int32_t y) const { return work.GetData(x, y).z; }
  double GetSpare(int32_t x, int32_t y) const { return work.GetData(x, y).spare; }
  void SetSpare(int32_t x, int32_t y, double value);
  void SetFixed(int32_t x, int32_t y, bool fixed);
  bool IsFixed(int32_t x, int32_t y) const { return work.GetData(x, y).stiffness == 0; }

  const CZData<SMData>& GetFineGrid() const { return fine; }
  const CZData<SMData>& GetWorkingGrid() const { return work; }
  int32_t GetFactor() const { return factor; }

private:
  void ForceRows(int begin, int end);
  void IntegrateRows(int begin, int end);

  CZData<SMData> fine;
  CZData<SMData> work;
  int32_t factor = 0;
  double smoothness = 0.5;
  int threadCount = 0;
};
