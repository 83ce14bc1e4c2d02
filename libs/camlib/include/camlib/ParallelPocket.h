#pragma once
// Zig-zag clearing of the inside of closed loops with straight passes along X
// (or along Y): each pass is clipped to the material between the outer loops
// (counter-clockwise) and their islands (clockwise), and consecutive passes are
// joined into long paths by following the loops between them. Paths lie in the
// plane of the loops, at their lowest Z.

#include <cstdint>
#include <vector>

#include "tv/Polyline.h"

class ParallelPocket {
public:
  std::vector<CPolyline> loops;  // simplified, outer loops counter-clockwise, islands clockwise
  std::vector<CPolyline> paths;  // result of the last Calculate

  ParallelPocket() = default;

  // Islands with clockwise true, outer boundaries with false. Only loops of more
  // than 2 points should be added.
  void AddLoop(const CPolyline& loop, bool clockwise);
  // Simplified at 1e-8 and stored clockwise (counter-clockwise); a loop of no
  // area is stored as it is.
  void AddClockwiseLoop(const CPolyline& loop);
  void AddCounterClockwiseLoop(const CPolyline& loop);
  void Clear();

  // Passes `stepover` apart from one pass outside the loops' box on, along X when
  // alongX, else along Y (running towards -Y, stepping in X). With `positions`,
  // one pass at each given absolute Y (or X) coordinate instead, up to the first
  // one at or past the box. With addLoops the loops follow the raster paths,
  // closed. Returns the number of paths; 0 without an outer loop or without a
  // positive stepover.
  uint64_t Calculate(double stepover, bool alongX, const std::vector<double>* positions,
                     bool addLoops);

  size_t GetPathCount() const { return paths.size(); }
  // i must be below GetPathCount().
  const CPolyline& GetPath(size_t i) const { return paths[i]; }
};
