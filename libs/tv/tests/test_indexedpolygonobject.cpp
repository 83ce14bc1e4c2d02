/*
 * Builds tvIndexedPolygonObject meshes from loose CFace2 lists with FromFaces, which merges nearby
 * corners into shared vertices, and checks what the mesh derives from them. Vertices are numbered
 * in the order in which corners are first seen, and many expected indices below depend on that.
 * Stored normals come from the input and are not recomputed, neither on building nor on moving.
 * The remaining cases cover line crossings, copying, handing triangles to a writer, and archive
 * records that are complete, damaged or cut short.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tv/FileWriter3d.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/PointHash.h"
#include "tv/binaryfile.h"

namespace {

CFace2 face(Point a, Point b, Point c, Point n) { return CFace2(a, b, c, n); }

// Unit cube [0,1]^3, 12 triangles with outward normals.
std::vector<CFace2> cube() {
  const Point v[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Each row lists one side counter-clockwise as seen from outside, and row i belongs to normal
  // n[i].
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                       {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  const Point n[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
  std::vector<CFace2> faces;
  // Every side is cut along the diagonal from its first to its third corner, so side i yields
  // triangles 2i and 2i + 1.
  for (int i = 0; i < 6; ++i) {
    faces.push_back(face(v[q[i][0]], v[q[i][1]], v[q[i][2]], n[i]));
    faces.push_back(face(v[q[i][0]], v[q[i][2]], v[q[i][3]], n[i]));
  }
  return faces;
}

// Exact comparison is wanted: stored coordinates and normals should come back bit for bit, not
// merely close.
bool same(const Pointf& a, const Pointf& b) { return a.IsExactlyEqual(b); }

// A sink that records what it is handed.
struct RecordingSink : tv::FileWriter3d {
  std::vector<std::vector<Point>> got;
  bool Open(const wchar_t*) override { return true; }
  bool IsOpen() const override { return true; }
  bool AddTriangle(const Point& a, const Point& b, const Point& c, const Point& n) override {
    // The normal goes last, at index 3, after the three corners.
    got.push_back({a, b, c, n});
    return false;  // ignored by the walk
  }
  bool Close() override { return true; }
};

// An archive that fails once `limit` bytes have been written.
struct LimitedOut : tv::archive_out {
  size_t limit, written = 0, doubles = 0;
  bool bad = false;
  explicit LimitedOut(size_t l) : limit(l) {}
  // Accounts for n bytes and reports whether they fit. A write that would pass the limit adds
  // nothing and sets bad, after which every further write fails, even a smaller one.
  bool Put(size_t n) {
    if (bad || written + n > limit) return !(bad = true);
    written += n;
    return true;
  }
  bool IsGood() const override { return !bad; }
  bool WriteChar(char) override { return Put(1); }
  bool WriteInt(int32_t) override { return Put(4); }
  bool WriteUInt(uint32_t) override { return Put(4); }
  bool WriteFloat(float) override { return Put(4); }
  // Counts the attempt even if it is refused, so a count of zero proves that no normal was offered
  // to the archive.
  bool WriteDouble(double) override { ++doubles; return Put(8); }
  bool WriteString(const std::string& s) override { return Put(4 + s.size()); }
  bool WriteBytes(size_t n, const void*) override { return Put(n); }
  bool WriteCrc() override { return Put(4); }
};

}  // namespace

TEST_CASE("FromFaces welds corners, drops collapsed faces and keeps stored normals") {
  SUBCASE("empty list") {
    auto m = tvIndexedPolygonObject::FromFaces({}, false);
    CHECK(m->GetVertexCount() == 0);
    CHECK(m->GetTriangleCount() == 0);
    double d = 0;
    CHECK_FALSE(m->GetBounds(d, d, d, d, d, d));
  }
  SUBCASE("two faces sharing an edge, a collapsed face, flag") {
    // The second face collapses because 0 and 0.00002 share a cell, but its corner (7,7,7) has
    // already become vertex 3 by then. In the third face, 0.00003 is close enough to reuse the
    // vertex at (0,1,0).
    const std::vector<CFace2> faces = {
        face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 5}),             // normal kept at length 5
        face({0, 0, 0}, {0.00002, 0, 0}, {7, 7, 7}, {0, 0, 1}),       // two corners in one cell
        face({1, 0, 0}, {1, 1, 0.5}, {0.00003, 1, 0}, {0.1, 0.2, 0.9}),  // (0,1,0) welded
    };
    auto m = tvIndexedPolygonObject::FromFaces(faces, true);
    CHECK(m->IsFlagged());
    CHECK_FALSE(m->IsEmpty());
    CHECK(m->GetTriangleCount() == 2);
    CHECK(m->GetVertexCount() == 5);  // 0, (1,0,0), (0,1,0), the dropped face's (7,7,7), (1,1,.5)
    // 48 + 60 + 72 = 180: a fixed part, 12 bytes for a vertex and 36 for a triangle.
    CHECK(m->GetMemorySize() == 48 + 12 * 5 + 36 * 2);

    const CFace2 t0 = m->GetTriangle(0), t1 = m->GetTriangle(1);
    CHECK(same(t0.p1, Pointf(0, 0, 0)));
    CHECK(same(t0.p3, Pointf(0, 1, 0)));
    CHECK(same(t0.normal, Pointf(0, 0, 5)));
    CHECK(same(t1.p1, Pointf(1, 0, 0)));
    CHECK(same(t1.p2, Pointf(1, 1, 0.5f)));
    CHECK(same(t1.p3, Pointf(0, 1, 0)));  // the first-seen point of the cell
    CHECK(same(t1.normal, Pointf(0.1f, 0.2f, 0.9f)));

    Pointf v(9, 9, 9);
    CHECK(m->GetVertex(3, v));
    CHECK(same(v, Pointf(7, 7, 7)));
    Pointf untouched(9, 9, 9);
    // An index outside 0 to 4 returns false and leaves the output as it was.
    CHECK_FALSE(m->GetVertex(5, untouched));
    CHECK_FALSE(m->GetVertex(-1, untouched));
    CHECK(same(untouched, Pointf(9, 9, 9)));

    // The unused vertex (7,7,7) stays out of the bounds.
    double x0, y0, z0, x1, y1, z1;
    REQUIRE(m->GetBounds(x0, y0, z0, x1, y1, z1));
    CHECK(x0 == 0);
    CHECK(z0 == 0);
    CHECK(x1 == 1);
    CHECK(y1 == 1);
    CHECK(z1 == 0.5);

    std::vector<VertexNormal> vn;
    m->GetVertexNormals(vn);
    REQUIRE(vn.size() == 5);
    CHECK(same(vn[0].normal, Pointf(0, 0, 5)));      // only triangle 0
    CHECK(same(vn[1].normal, Pointf(0, 0, 5)));      // |5| beats |0.9|
    // A vertex that no triangle uses keeps the default normal (1,0,0).
    CHECK(same(vn[3].normal, Pointf(1, 0, 0)));      // used by no triangle
    CHECK(same(vn[4].normal, Pointf(0.1f, 0.2f, 0.9f)));
    CHECK(same(vn[4].position, Pointf(1, 1, 0.5f)));
  }
}

TEST_CASE("FromFaces welds a part anywhere within a million millimetres of the origin") {
  // At 999000 with cells of 0.0001, a cell number is near 9.99e9 and no longer fits 32 bits. The
  // offsets are whole numbers that float holds exactly, so the moved corners do not drift.
  for (double far : {0.0, 215000.0, 999000.0, -999936.0}) {
    CAPTURE(far);
    std::vector<CFace2> faces = cube();
    for (CFace2& f : faces)
      for (Pointf* p : {&f.p1, &f.p2, &f.p3}) *p = Pointf(p->x + far, p->y - far, p->z + far);
    auto m = tvIndexedPolygonObject::FromFaces(faces, false);
    CHECK(m->GetVertexCount() == 8);
    CHECK(m->GetTriangleCount() == 12);
    const CFace2 t = m->GetTriangle(11);
    CHECK(same(t.p1, faces[11].p1));
    CHECK(same(t.p3, faces[11].p3));
  }
}

TEST_CASE("FromFaces welds a large mesh as a point hash does one corner after another") {
  // A sheet of 30,000 faces (enough to be welded on all cores) whose shared
  // corners are moved by less than the tolerance, some across a cell's
  // border, with a collapsed face every so often.
  std::vector<CFace2> faces;
  // The remainder runs from 0 to 6, so the shift lies between -0.00009 and 0.00009. Neighbouring
  // faces shift the same grid corner differently, which gives the weld real work.
  const auto jitter = [](int i, int j) {
    return static_cast<double>(((i * 7919 + j * 104729) % 7) - 3) * 0.00003;
  };
  for (int i = 0; i < 150; ++i)
    for (int j = 0; j < 100; ++j) {
      const Point a(i + jitter(i, j), j, 0.001 * i), b(i + 1, j + jitter(j, i), 0.001 * (i + 1));
      const Point c(i + 1, j + 1, 0.001 * (i + 1)), d(i, j + 1 + jitter(i + j, j), 0.001 * i);
      faces.push_back(CFace2(a, b, c, Point(0, 0, 1)));
      // The second corner lies 0.00001 from the first, so the two normally share a cell and the
      // face is dropped.
      faces.push_back((i + j) % 97 == 0 ? CFace2(a, a + Point(0.00001, 0, 0), d, Point(0, 0, 1))
                                        : CFace2(a, c, d, Point(0, 0, 1)));
    }
  // The tolerance is the float 0.0001f widened to double, which is slightly below 0.0001. A
  // different value would move the cell borders and could weld other corners together.
  PointHash hash(static_cast<double>(0.0001f), 50000);
  std::vector<int> expected;
  for (const CFace2& f : faces) {
    // The three lookups must run in this order, since an unseen point takes the next index. Points
    // of a face that is then dropped stay in the hash, just as they stay in the mesh.
    const int i0 = hash.GetIndex(Point(f.p1)), i1 = hash.GetIndex(Point(f.p2)), i2 = hash.GetIndex(Point(f.p3));
    if (i0 != i1 && i1 != i2 && i0 != i2) expected.insert(expected.end(), {i0, i1, i2});
  }
  auto m = tvIndexedPolygonObject::FromFaces(faces, false);
  // Both counts must agree before the loops below, which use the mesh's counts to index into the
  // reference data.
  REQUIRE(m->GetVertexCount() == hash.points.size());
  REQUIRE(m->GetTriangleCount() * size_t{3} == expected.size());
  // Adding up the differences leaves a single check at the end instead of one for each of roughly
  // 90,000 corners.
  size_t differ = 0;
  for (int v = 0; v < static_cast<int>(m->GetVertexCount()); ++v) {
    Pointf p;
    m->GetVertex(v, p);
    differ += !same(p, Pointf(hash.points[static_cast<size_t>(v)]));
  }
  for (int t = 0; t < static_cast<int>(m->GetTriangleCount()); ++t) {
    const CFace2 f = m->GetTriangle(t);
    const Pointf* corners[3] = {&f.p1, &f.p2, &f.p3};
    for (int k = 0; k < 3; ++k)
      differ += !same(*corners[k], Pointf(hash.points[static_cast<size_t>(expected[3 * static_cast<size_t>(t) + k])]));
  }
  CHECK(differ == 0);
}

TEST_CASE("Vertex and edge normals pick the largest |z|, earliest on ties") {
  // Two triangles sharing the edge (1,0,0)-(0,1,0).
  const std::vector<CFace2> faces = {
      face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0.6f, -0.8f}),
      face({1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}),
  };
  auto m = tvIndexedPolygonObject::FromFaces(faces, false);
  std::vector<EdgeNormal> en;
  en.push_back({});  // cleared first
  m->GetEdgeNormals(en);
  // Two triangles have six edges, and the shared one is listed once.
  REQUIRE(en.size() == 5);
  // Keys ascending: (0,1) (0,2) (1,2) (1,3) (2,3).
  const Pointf starts[5] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Pointf ends[5] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 0}};
  for (int i = 0; i < 5; ++i) {
    CAPTURE(i);
    CHECK(same(en[i].start, starts[i]));
    CHECK(same(en[i].end, ends[i]));
  }
  // The shared edge: equal |z|, so the first triangle's normal stays.
  CHECK(same(en[2].normal, Pointf(0, 0.6f, -0.8f)));
  // Edge (2,3) belongs to the second triangle alone, so it takes that normal.
  CHECK(same(en[4].normal, Pointf(0.6f, 0, 0.8f)));

  std::vector<VertexNormal> vn;
  m->GetVertexNormals(vn);
  REQUIRE(vn.size() == 4);
  CHECK(same(vn[1].normal, Pointf(0, 0.6f, -0.8f)));
  CHECK(same(vn[3].normal, Pointf(0.6f, 0, 0.8f)));

  // Normals with z = 0 never replace the default.
  auto wall = tvIndexedPolygonObject::FromFaces({face({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0})}, false);
  // The vector still holds four entries from above, so a size of 3 shows that it is refilled and
  // not appended to.
  wall->GetVertexNormals(vn);
  REQUIRE(vn.size() == 3);
  for (const auto& e : vn) CHECK(same(e.normal, Pointf(1, 0, 0)));
}

TEST_CASE("Moving a mesh changes vertices, never normals") {
  auto m = tvIndexedPolygonObject::FromFaces(
      {face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), face({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0})},
      false);

  SUBCASE("transformed bounds are the box in the transform's frame") {
    RigidTransform xf;
    xf.SetTranslation(Point(1, 0, 0));
    const Box3 b = m->GetTransformedBounds(xf);
    REQUIRE(b.IsValid());
    // The box is seen from the moved frame, so the inverse applies: x from 0 to 1 becomes -1 to 0
    // under a shift of +1.
    CHECK(b.min.x == -1);
    CHECK(b.max.x == 0);
    CHECK(b.max.z == 1);
    CHECK_FALSE(tvIndexedPolygonObject().GetTransformedBounds(xf).IsValid());
  }
  SUBCASE("RotateX by 180 degrees") {
    m->RotateX(180);
    const CFace2 t = m->GetTriangle(0);
    CHECK(t.p3.x == 0);
    CHECK(t.p3.y == doctest::Approx(-1));
    // The sine of 180 degrees is not exactly zero in floating point, so z may keep a tiny
    // remainder.
    CHECK(std::fabs(t.p3.z) < 1e-6);
    CHECK(same(t.normal, Pointf(0, 0, 1)));  // the old, unrotated normal
    CHECK(same(m->GetTriangle(1).normal, Pointf(-1, 0, 0)));
  }
  SUBCASE("Translate, Scale, RotateZ and Transform both ways") {
    m->Translate(1, 2, 3);
    Pointf v;
    REQUIRE(m->GetVertex(1, v));
    CHECK(same(v, Pointf(2, 2, 3)));
    m->Scale(2, -1, 0.5f);
    REQUIRE(m->GetVertex(1, v));
    // Scaling works from the origin, axis by axis: (2,2,3) times (2,-1,0.5) is (4,-2,1.5).
    CHECK(same(v, Pointf(4, -2, 1.5f)));
    m->RotateZ(90);
    REQUIRE(m->GetVertex(0, v));  // (2,-2,1.5) turned a quarter about Z
    // The absolute values accept a turn in either direction; z must stay exactly as it was.
    CHECK(std::fabs(v.x) == doctest::Approx(2));
    CHECK(std::fabs(v.y) == doctest::Approx(2));
    CHECK(v.z == 1.5f);
    RigidTransform xf;
    xf.SetRotation(Point(1, 1, 0), 0.7);
    xf.SetTranslation(Point(5, -3, 2));
    Pointf before;
    REQUIRE(m->GetVertex(2, before));
    // The two calls with opposite flags cancel each other, up to float rounding.
    m->Transform(xf, true);
    m->Transform(xf, false);
    REQUIRE(m->GetVertex(2, v));
    CHECK(v.Distance(before) < 1e-5);
    CHECK(same(m->GetTriangle(0).normal, Pointf(0, 0, 1)));
  }
}

TEST_CASE("IntersectLine orders crossings along the line from a to b") {
  auto m = tvIndexedPolygonObject::FromFaces(cube(), false);
  Point nearHit(9, 9, 9), farHit(9, 9, 9);

  SUBCASE("from above to below a closed solid") {
    // x and y differ so that the line misses the diagonals of the top and bottom sides, where it
    // would meet two triangles at once.
    REQUIRE(m->IntersectLine(Point(0.3, 0.4, 5), Point(0.3, 0.4, -5), nearHit, farHit));
    CHECK(nearHit.z == doctest::Approx(1));
    CHECK(farHit.z == doctest::Approx(0));
    CHECK(nearHit.x == doctest::Approx(0.3));
  }
  SUBCASE("from inside to above: the crossing behind a comes first") {
    // The whole line counts, not just the stretch from a to b: z = 0 lies at parameter -1/3 and z
    // = 1 at +1/3.
    REQUIRE(m->IntersectLine(Point(0.3, 0.4, 0.5), Point(0.3, 0.4, 2), nearHit, farHit));
    CHECK(nearHit.z == doctest::Approx(0));
    CHECK(farHit.z == doctest::Approx(1));
  }
  SUBCASE("no crossing, or no line: outputs unchanged") {
    CHECK_FALSE(m->IntersectLine(Point(3, 3, 5), Point(3, 3, -5), nearHit, farHit));
    // Two equal points give no direction, which counts as no crossing.
    CHECK_FALSE(m->IntersectLine(Point(0.5, 0.5, 0.5), Point(0.5, 0.5, 0.5), nearHit, farHit));
    CHECK(nearHit.IsExactlyEqual(Point(9, 9, 9)));
    CHECK(farHit.IsExactlyEqual(Point(9, 9, 9)));
  }
}

TEST_CASE("Clone is deep and ForEachTriangle hands every triangle over") {
  auto m = tvIndexedPolygonObject::FromFaces(cube(), true);
  auto c = m->Clone();
  // Moving the copy must leave the original's vertices alone, which shared storage would not do.
  c->Translate(10, 0, 0);
  Pointf v;
  REQUIRE(m->GetVertex(2, v));  // (1,1,0)
  CHECK(v.x == 1);
  REQUIRE(c->GetVertex(2, v));
  CHECK(v.x == 11);
  CHECK(c->IsFlagged());
  CHECK(c->GetTriangleCount() == 12);

  RecordingSink sink;
  m->ForEachTriangle(sink);
  // The sink returns false for every triangle, so all 12 arriving shows that the walk does not
  // stop on that.
  REQUIRE(sink.got.size() == 12);
  CHECK(sink.got[2][3].IsExactlyEqual(Point(0, 0, 1)));
  CHECK(sink.got[2][0].IsExactlyEqual(Point(0, 0, 1)));
}

TEST_CASE("Archive records round-trip and bad records are refused") {
  auto m = tvIndexedPolygonObject::FromFaces(cube(), true);

  SUBCASE("round trip with triangles, followed by a second record") {
    tv::archive_buffer_out out;
    REQUIRE(m->Write(out));
    auto empty = tvIndexedPolygonObject::FromFaces({}, false);
    REQUIRE(empty->Write(out));
    // A record is 8 bytes of flag and vertex count, 12 for each vertex, a 4-byte triangle count,
    // 36 for each triangle (three ints and three doubles) and a 4-byte check value. The empty mesh
    // needs 16.
    CHECK(out.GetBuffer().size() == 8 + 8 * 12 + 4 + 12 * 36 + 4 + 8 + 4 + 4);

    tv::archive_buffer_in in(out.GetBuffer());
    auto r = tvIndexedPolygonObject::ReadNew(in);
    REQUIRE(r);
    CHECK(r->IsFlagged());
    CHECK(r->GetVertexCount() == 8);
    REQUIRE(r->GetTriangleCount() == 12);
    for (int t = 0; t < 12; ++t) {
      const CFace2 a = m->GetTriangle(t), b = r->GetTriangle(t);
      CHECK(same(a.p1, b.p1));
      CHECK(same(a.p2, b.p2));
      CHECK(same(a.p3, b.p3));
      CHECK(same(a.normal, b.normal));
    }
    // This works only if the first read consumed exactly its own record, check value included.
    auto r2 = tvIndexedPolygonObject::ReadNew(in);
    REQUIRE(r2);
    CHECK_FALSE(r2->IsFlagged());
    CHECK(r2->GetVertexCount() == 0);
    CHECK(r2->GetTriangleCount() == 0);
    CHECK_FALSE(tvIndexedPolygonObject::ReadNew(in));  // nothing left
  }
  SUBCASE("vertices without triangles") {
    // The first two corners merge and the face is dropped, which leaves two vertices and no
    // triangle.
    auto lone = tvIndexedPolygonObject::FromFaces({face({0, 0, 0}, {1e-5, 0, 0}, {3, 4, 5}, {})}, true);
    REQUIRE(lone->GetTriangleCount() == 0);
    tv::archive_buffer_out out;
    REQUIRE(lone->Write(out));
    tv::archive_buffer_in in(out.GetBuffer());
    tvIndexedPolygonObject r;
    REQUIRE(tvIndexedPolygonObject::Read(r, in));
    CHECK(r.IsFlagged());
    REQUIRE(r.GetVertexCount() == 2);
    Pointf v;
    REQUIRE(r.GetVertex(1, v));
    CHECK(same(v, Pointf(3, 4, 5)));
  }
  SUBCASE("a changed byte, a cut record, a wild count or index") {
    tv::archive_buffer_out out;
    REQUIRE(m->Write(out));
    std::string bytes = out.GetBuffer();

    std::string flipped = bytes;
    // Byte 20 is 8 + 12, the start of the second vertex. The change alters a coordinate while
    // counts and indices stay valid, so the check value has to reveal it.
    flipped[20] = static_cast<char>(flipped[20] ^ 0x40);
    tv::archive_buffer_in a(flipped);
    CHECK_FALSE(tvIndexedPolygonObject::ReadNew(a));

    // Losing 10 bytes removes the check value and part of the last normal.
    tv::archive_buffer_in b(bytes.substr(0, bytes.size() - 10));
    // Starts as a full copy, so being empty afterwards shows that a failed Read clears the object
    // instead of keeping old or partial data.
    tvIndexedPolygonObject cut = *m;
    CHECK_FALSE(tvIndexedPolygonObject::Read(cut, b));
    CHECK(cut.IsEmpty());
    CHECK(cut.GetVertexCount() == 0);

    // A vertex count of two billion with nothing behind it fails quickly.
    tv::archive_buffer_out huge;
    huge.WriteInt(0);
    huge.WriteInt(2000000000);
    tv::archive_buffer_in c(huge.GetBuffer());
    CHECK_FALSE(tvIndexedPolygonObject::ReadNew(c));

    // A consistent check value does not make an index past the vertices acceptable.
    tv::archive_buffer_out wild;
    wild.WriteInt(0);
    wild.WriteInt(3);
    for (int i = 0; i < 9; ++i) wild.WriteFloat(static_cast<float>(i));
    wild.WriteInt(1);
    wild.WriteInt(0);
    wild.WriteInt(1);
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
    wild.WriteInt(3);
    for (int i = 0; i < 3; ++i) wild.WriteDouble(0);
    wild.WriteCrc();
    tv::archive_buffer_in d(wild.GetBuffer());
    CHECK_FALSE(tvIndexedPolygonObject::ReadNew(d));
  }
  SUBCASE("a failing archive gets no triangle data") {
    // The limit is 100 bytes, four short of the last vertex, so Write has to stop before it
    // reaches the triangles.
    LimitedOut out(8 + 8 * 12 - 4);  // fails inside the vertices
    CHECK_FALSE(m->Write(out));
    CHECK(out.doubles == 0);
    // Leaves room for the triangle count and exactly one triangle, so the failure comes with the
    // second.
    LimitedOut late(8 + 8 * 12 + 4 + 36);  // fails inside the triangles
    CHECK_FALSE(m->Write(late));
  }
}
