// What a drop-cutter set holds in memory.
#include <climits>
#include <cstddef>
#include <vector>

#include "camlib/clGeometry.h"

namespace tv {

namespace {
template <class T>
size_t heldBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}
}  // namespace

// What the set holds: the object itself, every array at its capacity and the
// bucket grid with its lists.
int cl_geometry::GetMemoryUse() const {
  size_t bytes = sizeof(*this) + heldBytes(steep_) + heldBytes(points_) + heldBytes(lines_) +
                 heldBytes(triangles_) + heldBytes(grid_.GetCells());
  for (const bucket_t& b : grid_.GetCells())
    bytes += heldBytes(b.points) + heldBytes(b.lines) + heldBytes(b.triangles);
  for (int k = 0; k < 3; ++k)
    bytes += heldBytes(start_[k]) + heldBytes(entries_[k]) + heldBytes(listBoxes_[k]) +
             heldBytes(partFirst_[k]) + heldBytes(partStart_[k]) + heldBytes(partEntries_[k]) +
             heldBytes(partBoxes_[k]) + heldBytes(runFirst_[k]) + heldBytes(runBoxes_[k]) + heldBytes(listSplit_[k]);
  bytes += heldBytes(bucketSplit_);
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // namespace tv
