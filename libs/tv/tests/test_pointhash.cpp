/*
 * Checks the tables that merge nearby points: a coordinate is scaled and rounded to a whole cell,
 * and points in one cell share the index of the first to arrive. Buckets only spread the cells for
 * lookup, so the indices must not depend on their number. weldFaceCorners does the same for a
 * whole list of faces and is held against a PointHash fed corner by corner, p1, p2, p3, because
 * indices follow the order of arrival.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tv/Exception.h"
#include "tv/PointHash.h"
#include "tv/checksum.h"

TEST_CASE("PointHash: welding by cells") {
  for (int buckets : {1, 7, 50000}) {
    CAPTURE(buckets);
    PointHash h(0.0025, buckets);
    CHECK(h.GetIndex(Point(0, 0, 0)) == 0);
    CHECK(h.GetIndex(Point(0.001, -0.001, 0.00124)) == 0);
    // Cells decide, not distance: 0.00124 is 0.496 of a cell and rounds to 0, while 0.00126 is
    // 0.504 and rounds to 1, though the two are only 0.00002 apart.
    CHECK(h.GetIndex(Point(0.00126, 0, 0)) == 1);
    CHECK(h.keys[1].kx == 1);
    CHECK(h.GetIndex(0, 0, 0) == 0);
    REQUIRE(h.points.size() == 2);
    CHECK(h.points[0].IsExactlyEqual(Point(0, 0, 0)));
    CHECK(h.points[1].IsExactlyEqual(Point(0.00126, 0, 0)));  // stored unsnapped

    // Cell boundaries: half a cell belongs to the upper cell, on both sides of 0.
    CHECK(h.GetIndex(Point(0.00125, 0, 0)) == 1);
    // -0.0013 is -0.52 of a cell and goes to cell -1. -0.00125 is exactly -0.5 and goes up to cell
    // 0, where rounding halves away from zero would give -1.
    const int minus = h.GetIndex(Point(-0.0013, 0, 0));
    CHECK(minus == 2);
    CHECK(h.keys[2].kx == -1);
    CHECK(h.GetIndex(Point(-0.00125, 0, 0)) == 0);
    CHECK(h.GetIndex(Point(0, 0, -0.00125)) == 0);
    CHECK(h.GetIndex(Point(0, 0.00125, 0)) == 3);
    CHECK(h.keys.size() == h.points.size());

    // Each point is filed in one bucket, once; repeated lookups have added nothing.
    size_t filed = 0;
    for (const auto& b : h.buckets) filed += b.size();
    CHECK(filed == h.points.size());
  }
}

TEST_CASE("PointHash: the same indices for any bucket count") {
  std::vector<Point> pts;
  // A fixed seed with wrapping 32-bit arithmetic gives the same points on every run.
  uint32_t s = 12345;
  for (int i = 0; i < 2000; ++i) {
    s = s * 1103515245u + 12345u;
    const double x = static_cast<double>(s % 1000) * 0.001;
    s = s * 1103515245u + 12345u;
    const double y = static_cast<double>(s % 1000) * -0.001;
    pts.emplace_back(x, y, static_cast<double>(i % 3) * 0.0005);
  }
  // With a single bucket every lookup searches the same list, so only the cell comparison can tell
  // points apart.
  PointHash one(0.01, 1), many(0.01, 997);
  for (const Point& p : pts) CHECK(one.GetIndex(p) == many.GetIndex(p));
  CHECK(one.points.size() == many.points.size());
  CHECK(one.points.size() < pts.size());
}

TEST_CASE("PointHash: coordinates that cannot be keyed are refused") {
  PointHash h(0.0025, 10);
  // Beyond the 64-bit cells: 2.4e19 and -2.4e19 cells.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 6e16, -6e16};
  for (double v : bad) {
    CAPTURE(v);
    CHECK_THROWS_AS(h.GetIndex(Point(0, v, 0)), tv::Exception);
  }
  // A refused point leaves nothing behind, so the next good one still gets index 0.
  CHECK(h.points.empty());
  CHECK(h.GetIndex(Point(5e6, -5e6, 0)) == 0);  // inside the cell range
  // 2e16 / 0.0025 is 8e18 cells, just below the 64-bit limit of about 9.2e18.
  CHECK(h.GetIndex(Point(2e16, -2e16, 0)) == 1);

  PointHash2d h2(0.0025, 10);
  CHECK_THROWS_AS(h2.GetIndex(std::nan(""), 0), tv::Exception);
  CHECK(h2.points.empty());
}

namespace {

// Faces over a jittered grid: neighbours share corners, some corners sit on
// cell boundaries or a hair beside them, some faces collapse, and the order
// is shuffled so that first arrivals are spread over the list.
std::vector<CFace2> weldingFaces(size_t count) {
  std::vector<CFace2> faces;
  uint32_t s = 777;
  const auto next = [&s] { return s = s * 1103515245u + 12345u; };
  const auto corner = [&](int i, int j) {
    // Against cells of 0.0025, 0.00125 lies on a boundary and 0.0012499 just short of it.
    const double edge = (next() % 4 == 0) ? 0.00125 : (next() % 5 == 0 ? 0.0012499 : 0.0);
    return Point(i * 0.01 + edge, j * 0.01 - edge, (i * 7 + j * 3) % 11 * 0.0025);
  };
  while (faces.size() < count) {
    const int i = static_cast<int>(next() % 300), j = static_cast<int>(next() % 300);
    // One time in seven the third corner falls in the row of the first, which makes the face
    // collapse.
    const Point a = corner(i, j), b = corner(i + 1, j), c = corner(i, next() % 7 == 0 ? j : j + 1);
    faces.emplace_back(a, b, c, Point(0, 0, 1));
  }
  return faces;
}

}  // namespace

TEST_CASE("weldFaceCorners: the indices and points of the one-by-one table") {
  for (size_t count : {size_t{0}, size_t{5}, size_t{19999}, size_t{20001}, size_t{150000}}) {
    CAPTURE(count);
    const std::vector<CFace2> faces = weldingFaces(count);
    PointHash one(0.0025, 50000);
    std::vector<int> expected;
    for (const CFace2& f : faces)
      for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) expected.push_back(one.GetIndex(Point(*p)));
    const WeldedCorners welded = weldFaceCorners(faces, 0.0025);
    // Three indices per face, in the order p1, p2, p3.
    CHECK(welded.corner == expected);
    REQUIRE(welded.points.size() == one.points.size());
    bool same = true;
    for (size_t i = 0; i < one.points.size(); ++i)
      same = same && welded.points[i].IsExactlyEqual(one.points[i]);
    CHECK(same);
    if (count > 1000) CHECK(one.points.size() < count);  // the fixture does weld
  }
}

TEST_CASE("weldFaceCorners: refuses what GetIndex refuses, with its message") {
  std::vector<CFace2> faces = weldingFaces(40000);
  // The one-by-one loop stops at face 30000, so the message expected is the one for 1e30, not the
  // one for the NaN further on.
  faces[30000].p2.y = 1e30f;
  faces[35000].p1.x = std::numeric_limits<float>::quiet_NaN();
  std::string expected;
  try {
    PointHash one(0.0025, 10);
    for (const CFace2& f : faces)
      for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) one.GetIndex(Point(*p));
  } catch (const tv::Exception& e) {
    expected = e.what();
  }
  // If nothing had been thrown, two empty strings would match and the test would prove nothing.
  REQUIRE_FALSE(expected.empty());
  std::string message;
  try {
    weldFaceCorners(faces, 0.0025);
  } catch (const tv::Exception& e) {
    message = e.what();
  }
  CHECK(message == expected);
}

TEST_CASE("PointHash: cells beyond 32 bits weld like cells near the origin") {
  // At 1e-4, 999 m from the origin is cell 9.99e9. Cells 2^32 apart share
  // their low 32 bits (and so their bucket) and still differ.
  for (int buckets : {1, 50000}) {
    CAPTURE(buckets);
    PointHash h(static_cast<double>(0.0001f), buckets);
    // Dividing by the table's own scale hits the centre of the cell. 0.0001f is not quite 0.0001,
    // and over 9.99e9 cells the difference adds up to about 250 cells.
    const double far = 9990000000.0 / h.scale;  // about 999 m: the centre of a cell
    CHECK(h.GetIndex(Point(far, -far, far)) == 0);
    CHECK(h.GetIndex(Point(far + 0.00004, -far, far)) == 0);
    CHECK(h.GetIndex(Point(far + 0.0001, -far, far)) == 1);
    CHECK(h.keys[1].kx - h.keys[0].kx == 1);
    CHECK(h.keys[0].kx == 9990000000);
    CHECK(h.keys[0].ky == -9990000000);
    CHECK(h.GetIndex(Point(0, 0, 0)) == 2);
    const double wrap = std::ldexp(1.0, 32) / h.scale;  // cell 2^32
    CHECK(h.GetIndex(Point(wrap, 0, 0)) == 3);
    CHECK(h.GetIndex(Point(-wrap, 0, 0)) == 4);
    CHECK(h.GetIndex(Point(0, 0, 0)) == 2);
    CHECK(h.keys[3].kx == int64_t{1} << 32);
    CHECK(h.points.size() == 5);

    PointHash2d h2(static_cast<double>(0.0001f), buckets);
    CHECK(h2.GetIndex(far, -far) == 0);
    CHECK(h2.GetIndex(far + 0.00004, -far) == 0);
    CHECK(h2.GetIndex(0, 0) == 1);
    CHECK(h2.GetIndex(wrap, 0) == 2);
  }
}

TEST_CASE("weldFaceCorners: far parts at a fine tolerance weld as the one-by-one table does") {
  std::vector<CFace2> faces = weldingFaces(40000);
  // Floats near 800000 are 0.0625 apart, so the shift rounds x to sixteenths. At 1e-4 the x cells
  // are near 8e9, too large for 32 bits.
  for (CFace2& f : faces)
    for (Pointf* p : {&f.p1, &f.p2, &f.p3}) p->x += 800000.0f;
  PointHash one(1e-4, 50000);
  std::vector<int> expected;
  for (const CFace2& f : faces)
    for (const Pointf* p : {&f.p1, &f.p2, &f.p3}) expected.push_back(one.GetIndex(Point(*p)));
  const WeldedCorners welded = weldFaceCorners(faces, 1e-4);
  CHECK(welded.corner == expected);
  CHECK(welded.points.size() == one.points.size());
}

TEST_CASE("PointHash2d and the cell hashes") {
  PointHash2d h(0.0025, 3);
  CHECK(h.GetIndex(Point2d(0, 0)) == 0);
  CHECK(h.GetIndex(0.00124, -0.00125) == 0);
  CHECK(h.GetIndex(Point2d(0.00125, 0)) == 1);
  CHECK(h.points.size() == 2);

  const unsigned char zeros[12] = {};
  uint32_t crc = 0;
  CHECK(hashCell3d(0, 0, 0) == crc32Update(crc, zeros, 12));
  // Cells 1 and -2 as 32-bit two's complement, low byte first: the hash is the CRC of these bytes.
  const unsigned char bytes[8] = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  crc = 0;
  CHECK(hashCell2d(1, -2) == crc32Update(crc, bytes, 8));
}
