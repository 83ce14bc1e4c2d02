#include "tv/PointHash.h"

#include <cmath>
#include <string>

#include "tv/Exception.h"
#include "tv/checksum.h"

namespace {

// Round half up to a cell number. A NaN or an out-of-range cell must not reach
// the integer conversion, so it is refused with an error.
int32_t quantise(double v, double scale) {
  const double k = std::floor(0.5 + v * scale);
  if (!(k >= -2147483648.0 && k <= 2147483647.0))
    throw tv::Exception("Cannot weld point: coordinate " + std::to_string(v) +
                        " is out of range");
  return static_cast<int32_t>(k);
}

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
  std::vector<int>& bucket = buckets[bucketOf(hashCell3d(k.kx, k.ky, k.kz), buckets.size())];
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
  std::vector<int>& bucket = buckets[bucketOf(hashCell2d(k.kx, k.ky), buckets.size())];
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
