// Welding speed of PointHash on a triangle soup of 1 M vertices, and of the
// indexed mesh built from a height field of 1 M triangles (FromFaces), near the
// origin and 500 m from it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tv/IndexedPolygonObject.h"
#include "tv/PointHash.h"

namespace {

// A height-field soup: every grid vertex appears about six times (once per
// triangle around it), each copy nudged by less than a tenth of the tolerance,
// the way STL faces repeat their corners.
std::vector<Point> makeSoup(size_t count, double tolerance) {
  std::vector<Point> pts;
  pts.reserve(count);
  uint32_t seed = 2463534242u;
  const int side = 410;  // about 168 000 distinct vertices
  for (size_t i = 0; pts.size() < count; ++i) {
    const int cell = static_cast<int>((i / 6) % (side * side));
    const int gx = cell % side, gy = cell / side;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const double jitter = (static_cast<double>(seed % 1000) / 1000.0 - 0.5) * 0.1 * tolerance;
    const double x = gx * 0.5, y = gy * 0.5;
    pts.emplace_back(x + jitter, y - jitter, 0.25 * (gx % 7) + 0.1 * (gy % 5) + jitter);
  }
  return pts;
}

void BM_PointHashWeld1M(benchmark::State& state) {
  const double tolerance = 0.0025;
  const std::vector<Point> soup = makeSoup(1000000, tolerance);
  const int buckets = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PointHash hash(tolerance, buckets);
    int last = 0;
    for (const Point& p : soup) last = hash.GetIndex(p);
    benchmark::DoNotOptimize(last);
    state.counters["vertices"] = static_cast<double>(hash.points.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(soup.size()));
}

// A 708 x 708 height field of triangles (about 1 M), two per grid square,
// corners 0.5 mm apart, shifted by `offset` mm in x and y.
std::vector<CFace2> heightFieldFaces(double offset) {
  const int side = 708;
  const auto corner = [offset](int i, int j) {
    return Point(offset + i * 0.5, offset + j * 0.5, 0.25 * (i % 7) + 0.1 * (j % 5));
  };
  std::vector<CFace2> faces;
  faces.reserve(static_cast<size_t>(side) * side * 2);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const Point a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
      faces.emplace_back(a, b, c, Point(0, 0, 1));
      faces.emplace_back(a, c, d, Point(0, 0, 1));
    }
  return faces;
}

void BM_IndexedMeshFromFaces1M(benchmark::State& state) {
  const std::vector<CFace2> faces = heightFieldFaces(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    auto mesh = tvIndexedPolygonObject::FromFaces(faces, false);
    benchmark::DoNotOptimize(mesh->GetVertexCount());
    state.counters["vertices"] = static_cast<double>(mesh->GetVertexCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(faces.size()));
}

}  // namespace

BENCHMARK(BM_IndexedMeshFromFaces1M)->Arg(0)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointHashWeld1M)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
