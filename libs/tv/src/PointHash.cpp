#include "tv/PointHash.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tv/Exception.h"
#include "tv/HugePages.h"
#include "tv/ThreadPool.h"
#include "tv/checksum.h"

namespace {

// Round half up to a cell number. A NaN or a cell beyond the key's range must
// not reach the integer conversion, so it is refused.
template <class Int>
bool cellOf(double v, double scale, Int& cell) {
  const double k = std::floor(0.5 + v * scale);
  // Both bounds are powers of two, exact as doubles.
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  if (!(k >= lowest && k < -lowest)) return false;
  cell = static_cast<Int>(k);
  return true;
}

int64_t quantise(double v, double scale) {
  int64_t cell = 0;
  if (!cellOf(v, scale, cell))
    throw tv::Exception("Cannot weld point: coordinate " + std::to_string(v) +
                        " is out of range");
  return cell;
}

// The low 32 bits of a cell number, which the bucket hash is fed: the cell
// itself wherever it fits 32 bits.
int32_t low32(int64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(k))); }

// The hash read as a signed 32-bit value, widened and divided as unsigned 64-bit.
size_t bucketOf(uint32_t h, size_t count) {
  const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(h)));
  return static_cast<size_t>(wide % count);
}

// A hash needs at least one bucket to place anything.
size_t bucketCountOf(int requested) { return requested > 0 ? static_cast<size_t>(requested) : 1; }

}  // namespace

uint32_t hashCell3d(int32_t kx, int32_t ky, int32_t kz) {
  uint32_t crc = 0;
  crc32Update(crc, static_cast<int>(kx));
  crc32Update(crc, static_cast<int>(ky));
  return crc32Update(crc, static_cast<int>(kz));
}

uint32_t hashCell2d(int32_t kx, int32_t ky) {
  uint32_t crc = 0;
  crc32Update(crc, static_cast<int>(kx));
  return crc32Update(crc, static_cast<int>(ky));
}

PointHash::PointHash(double tolerance, int bucketCount)
    : buckets(bucketCountOf(bucketCount)), scale(1 / tolerance) {}

int PointHash::GetIndex(const Point& p) {
  const Key k{quantise(p.x, scale), quantise(p.y, scale), quantise(p.z, scale)};
  std::vector<int>& bucket =
      buckets[bucketOf(hashCell3d(low32(k.kx), low32(k.ky), low32(k.kz)), buckets.size())];
  for (int i : bucket) {
    const Key& s = keys[i];
    if (s.kx == k.kx && s.ky == k.ky && s.kz == k.kz) return i;
  }
  points.push_back(p);
  keys.push_back(k);
  const int index = static_cast<int>(keys.size()) - 1;
  bucket.push_back(index);
  return index;
}

PointHash2d::PointHash2d(double tolerance, int bucketCount)
    : buckets(bucketCountOf(bucketCount)), scale(1 / tolerance) {}

int PointHash2d::GetIndex(const Point2d& p) {
  const Key k{quantise(p.x, scale), quantise(p.y, scale)};
  std::vector<int>& bucket = buckets[bucketOf(hashCell2d(low32(k.kx), low32(k.ky)), buckets.size())];
  for (int i : bucket) {
    const Key& s = keys[i];
    if (s.kx == k.kx && s.ky == k.ky) return i;
  }
  points.push_back(p);
  keys.push_back(k);
  const int index = static_cast<int>(keys.size()) - 1;
  bucket.push_back(index);
  return index;
}

namespace {

// Below this many corners the plain table is quicker than starting threads.
constexpr size_t kParallelWeldCorners = 60000;

struct Cell {
  int32_t kx, ky, kz;
  bool operator==(const Cell& o) const { return kx == o.kx && ky == o.ky && kz == o.kz; }
};

uint64_t mixCell(const Cell& k) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(k.kx)) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.ky)) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.kz)) * 0x165667B19E3779F9ull;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

const Pointf& cornerOf(const std::vector<CFace2>& faces, size_t c) {
  const CFace2& f = faces[c / 3];
  return c % 3 == 0 ? f.p1 : (c % 3 == 1 ? f.p2 : f.p3);
}

bool cellOfCorner(const Pointf& p, double scale, Cell& cell) {
  return cellOf(p.x, scale, cell.kx) && cellOf(p.y, scale, cell.ky) && cellOf(p.z, scale, cell.kz);
}

WeldedCorners weldOneByOne(const std::vector<CFace2>& faces, double tolerance) {
  PointHash hash(tolerance, static_cast<int>(std::min<size_t>(std::max<size_t>(faces.size(), 1), 1u << 26)));
  WeldedCorners out;
  out.corner.reserve(faces.size() * 3);
  for (const CFace2& f : faces)
    for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) out.corner.push_back(hash.GetIndex(Point(*p)));
  out.points = std::move(hash.points);
  return out;
}

// One shard's cells: open addressing, linear probing, grown at half full.
class ShardTable {
public:
  explicit ShardTable(size_t expected) {
    size_t cap = 64;
    while (cap < expected * 2) cap *= 2;
    tv::reserveWithHugePages(slots_, cap);
    slots_.assign(cap, Slot{Cell{0, 0, 0}, -1});
  }

  // The first corner that reached the cell, `corner` when it is the first.
  int32_t FirstOf(const Cell& cell, uint64_t hash, int32_t corner) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.first < 0) {
        s = Slot{cell, corner};
        if (++used_ * 2 > slots_.size()) Grow();
        return corner;
      }
      if (s.cell == cell) return s.first;
    }
  }

private:
  struct Slot {
    Cell cell;
    int32_t first;
  };

  void Grow() {
    std::vector<Slot> old;
    tv::reserveWithHugePages(old, slots_.size() * 2);
    old.assign(slots_.size() * 2, Slot{Cell{0, 0, 0}, -1});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.first < 0) continue;
      size_t i = mixCell(s.cell) & mask;
      while (slots_[i].first >= 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace

// Cells are dealt to shards by hash; each shard is scanned in corner order on
// its own thread, so the first corner of every cell is the one the one-by-one
// table would meet first. Indices are then handed out in corner order.
WeldedCorners weldFaceCorners(const std::vector<CFace2>& faces, double tolerance) {
  const size_t n = faces.size() * 3;
  if (n < kParallelWeldCorners || n > static_cast<size_t>(INT32_MAX))
    return weldOneByOne(faces, tolerance);
  const double scale = 1 / tolerance;

  tv::ThreadPool pool;
  unsigned shardBits = 0;
  while ((1u << shardBits) < static_cast<unsigned>(pool.WorkerCount()) && shardBits < 8) ++shardBits;
  const size_t shards = size_t{1} << shardBits;
  const size_t chunks = static_cast<size_t>(pool.WorkerCount()) * 4;
  const size_t chunkSize = (n + chunks - 1) / chunks;
  const auto shardOf = [shardBits](uint64_t h) {
    return shardBits == 0 ? size_t{0} : static_cast<size_t>(h >> (64 - shardBits));
  };

  // Each corner's shard (at most 256 of them), and how many corners each
  // chunk gives each shard.
  std::vector<uint8_t> shardOfCorner;
  tv::assignWithHugePages(shardOfCorner, n);
  std::vector<size_t> counts(chunks * shards, 0);
  std::atomic<bool> refused{false};
  pool.ParallelFor(static_cast<int>(chunks), [&](int b, int e) {
    for (size_t j = static_cast<size_t>(b); j < static_cast<size_t>(e); ++j) {
      size_t* count = &counts[j * shards];
      for (size_t c = j * chunkSize; c < std::min(n, (j + 1) * chunkSize); ++c) {
        Cell cell;
        if (!cellOfCorner(cornerOf(faces, c), scale, cell)) {
          refused = true;
          return;
        }
        const size_t s = shardOf(mixCell(cell));
        shardOfCorner[c] = static_cast<uint8_t>(s);
        ++count[s];
      }
    }
  }, 1);
  // A cell beyond 32 bits (a part far out at a fine tolerance) is left to the
  // one-by-one table, which welds it, or throws the error for the first
  // corner it refuses.
  if (refused) return weldOneByOne(faces, tolerance);

  // Per shard, in corner order: the first corner of each corner's cell.
  std::vector<std::vector<int32_t>> firsts(shards);
  pool.ParallelFor(static_cast<int>(shards), [&](int b, int e) {
    for (size_t s = static_cast<size_t>(b); s < static_cast<size_t>(e); ++s) {
      size_t total = 0;
      for (size_t j = 0; j < chunks; ++j) total += counts[j * shards + s];
      std::vector<int32_t>& out = firsts[s];
      tv::reserveWithHugePages(out, total);
      ShardTable table(total / 4);
      for (size_t c = 0; c < n; ++c) {
        if (shardOfCorner[c] != s) continue;
        Cell cell;
        cellOfCorner(cornerOf(faces, c), scale, cell);
        out.push_back(table.FirstOf(cell, mixCell(cell), static_cast<int32_t>(c)));
      }
    }
  }, 1);

  // Each corner's first corner: itself for a new cell (kept as its own
  // number for now), ~first for a repeat. New cells are counted per chunk.
  WeldedCorners out;
  tv::assignWithHugePages(out.corner, n);
  std::vector<size_t> newCells(chunks + 1, 0);
  pool.ParallelFor(static_cast<int>(chunks), [&](int b, int e) {
    for (size_t j = static_cast<size_t>(b); j < static_cast<size_t>(e); ++j) {
      std::vector<size_t> cursor(shards, 0);
      for (size_t k = 0; k < j; ++k)
        for (size_t s = 0; s < shards; ++s) cursor[s] += counts[k * shards + s];
      size_t fresh = 0;
      for (size_t c = j * chunkSize; c < std::min(n, (j + 1) * chunkSize); ++c) {
        const size_t s = shardOfCorner[c];
        const int32_t first = firsts[s][cursor[s]++];
        if (first == static_cast<int32_t>(c)) {
          out.corner[c] = first;
          ++fresh;
        } else {
          out.corner[c] = ~first;
        }
      }
      newCells[j + 1] = fresh;
    }
  }, 1);
  for (size_t j = 1; j <= chunks; ++j) newCells[j] += newCells[j - 1];
  tv::assignWithHugePages(out.points, newCells[chunks]);

  // New cells take their indices in corner order; repeats then copy them.
  pool.ParallelFor(static_cast<int>(chunks), [&](int b, int e) {
    for (size_t j = static_cast<size_t>(b); j < static_cast<size_t>(e); ++j) {
      size_t next = newCells[j];
      for (size_t c = j * chunkSize; c < std::min(n, (j + 1) * chunkSize); ++c) {
        if (out.corner[c] < 0) continue;
        out.points[next] = Point(cornerOf(faces, c));
        out.corner[c] = static_cast<int>(next++);
      }
    }
  }, 1);
  pool.ParallelFor(static_cast<int>(chunks), [&](int b, int e) {
    for (size_t j = static_cast<size_t>(b); j < static_cast<size_t>(e); ++j)
      for (size_t c = j * chunkSize; c < std::min(n, (j + 1) * chunkSize); ++c)
        if (out.corner[c] < 0) out.corner[c] = out.corner[static_cast<size_t>(~out.corner[c])];
  }, 1);
  return out;
}
