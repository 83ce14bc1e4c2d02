/*
 * Tests how triangles are drawn into a height map, and what polygon_geometry makes of its meshes:
 * bounds, outline from above, archive record and drop-cutter geometry. Most expected values come
 * from boxes simple enough to count by hand. The flag given to a mesh marks it as a support, and
 * the cases follow that flag through the bounds, the outline, the record and the points built for
 * dropping. The last case drops a cutter on a model file and repeats each drop by brute force over
 * the facets.
 */
#include <doctest/doctest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BinaryStlFixture.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/clGeometry.h"
#include "tv/Transform.h"
#include "tv/binaryfile.h"
#include "tv/progress.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

// The normal follows the right-hand rule over a, b, c, so the order of the corners decides which
// side is the outside.
CFace2 face(const Point& a, const Point& b, const Point& c) {
  Point n = (b - a).Cross(c - a);
  n.TryMakeUnit();
  return CFace2(a, b, c, n);
}

// Closed box from (x0, y0, z0) to (x1, y1, z1), outward normals.
std::vector<CFace2> boxFaces(const Point& lo, const Point& hi) {
  // Corners 0 to 3 run round the bottom, counter-clockwise seen from above, and 4 to 7 lie
  // directly above them.
  const Point p[8] = {Point(lo.x, lo.y, lo.z), Point(hi.x, lo.y, lo.z), Point(hi.x, hi.y, lo.z),
                      Point(lo.x, hi.y, lo.z), Point(lo.x, lo.y, hi.z), Point(hi.x, lo.y, hi.z),
                      Point(hi.x, hi.y, hi.z), Point(lo.x, hi.y, hi.z)};
  // Each side is listed counter-clockwise as seen from outside, which is why the bottom runs 0, 3,
  // 2, 1 against the top's 4, 5, 6, 7. The loop splits each along the diagonal from its first to
  // its third corner, giving 12 facets.
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<CFace2> out;
  for (const auto& f : q) {
    out.push_back(face(p[f[0]], p[f[1]], p[f[2]]));
    out.push_back(face(p[f[0]], p[f[2]], p[f[3]]));
  }
  return out;
}

std::shared_ptr<tvIndexedPolygonObject> mesh(const std::vector<CFace2>& faces, bool flag) {
  return std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, flag));
}

using teststl::readBinaryStl;

// Cells of size 1 starting at the origin, filled with -1 as the mark for an untouched cell. Test
// heights therefore must not be -1, or raisedCells would miss them.
dimensioned_data_map<float> grid(int w, int h) {
  dimensioned_data_map<float> m;
  m.Init(0, 0, w, h, 1.0, -1.0f);
  return m;
}

int raisedCells(const dimensioned_data_map<float>& m) {
  int n = 0;
  for (int j = 0; j < m.GetHeight(); ++j)
    for (int i = 0; i < m.GetWidth(); ++i) n += *m.GetCell(i, j) != -1.0f;
  return n;
}

}  // namespace

TEST_CASE("dimensioned_data_map::RaiseCell") {
  auto m = grid(3, 2);
  m.RaiseCell(1, 1, 5.0f);
  // A lower value after a higher one must leave the cell as it is.
  m.RaiseCell(1, 1, 2.0f);
  CHECK(*m.GetCell(1, 1) == 5.0f);
  // The grid is 3 x 2, so the valid indexes are 0..2 and 0..1. One step beyond the left, right and
  // upper limits must be ignored, leaving the single raised cell.
  m.RaiseCell(-1, 0, 9.0f);
  m.RaiseCell(3, 0, 9.0f);
  m.RaiseCell(0, 2, 9.0f);
  CHECK(raisedCells(m) == 1);
}

TEST_CASE("CHeightMapRasterizer") {
  // doctest runs the case from the top for each subcase, so each one starts with an untouched map.
  auto m = grid(20, 20);
  CHeightMapRasterizer r(m);

  SUBCASE("a triangle inside one cell raises that cell to its highest corner") {
    r.Rasterize(Point(5.1, 5.1, 1), Point(5.3, 5.2, 3), Point(5.2, 5.4, 2));
    CHECK(raisedCells(m) == 1);
    CHECK(*m.GetCell(5, 5) == 3.0f);
  }
  SUBCASE("a flat triangle fills its inside, the higher of two overlapping wins") {
    r.Rasterize(Point(2, 2, 4), Point(12, 2, 4), Point(2, 12, 4));
    CHECK(*m.GetCell(4, 4) == 4.0f);
    // This is a corner of the triangle itself, so the drawn area includes the border. Cell (12,
    // 12) lies beyond the slanted edge x + y = 14.
    CHECK(*m.GetCell(2, 12) == 4.0f);
    CHECK(*m.GetCell(12, 12) == -1.0f);
    r.Rasterize(Point(0, 0, 1), Point(15, 0, 1), Point(0, 15, 1));
    CHECK(*m.GetCell(4, 4) == 4.0f);   // lower drawn over higher
    CHECK(*m.GetCell(1, 13) == 1.0f);  // only the lower one covers it
  }
  SUBCASE("a triangle partly outside writes the cells inside only") {
    r.Rasterize(Point(-30, -30, 2), Point(10, -5, 2), Point(-5, 10, 2));
    CHECK(*m.GetCell(0, 0) == 2.0f);
    CHECK(*m.GetCell(2, 2) == 2.0f);
    CHECK(*m.GetCell(3, 3) == -1.0f);  // beyond the edge x + y = 5
    CHECK(*m.GetCell(15, 15) == -1.0f);
  }
  SUBCASE("a vertical triangle on one row draws its border lines") {
    // Seen from above this triangle has no area, so there is no inside to fill and only its edges
    // can raise cells. At x = 4 the edge from (2, 0) to (6, 8) is halfway up, at 4, and wins over
    // the bottom edge at 0.
    r.Rasterize(Point(2, 7, 0), Point(10, 7, 0), Point(6, 7, 8));
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j)
        if (j != 7) CHECK(*m.GetCell(i, j) == -1.0f);
    CHECK(*m.GetCell(6, 7) == 8.0f);
    CHECK(*m.GetCell(4, 7) == doctest::Approx(4.0));
    CHECK(*m.GetCell(1, 7) == -1.0f);
  }
  SUBCASE("grey image") {
    const std::string path = "clgeo_grey_test.png";
    // The first pass writes the untouched map, which must still give a full-size image, all black.
    // The second writes the same file again after a triangle has been drawn.
    for (int value : {0, 1}) {
      if (value) r.Rasterize(Point(2, 2, 4), Point(12, 2, 4), Point(2, 12, 4));
      REQUIRE(r.WriteGreyPng(path.c_str()));
      int w = 0, h = 0, c = 0;
      unsigned char* px = stbi_load(path.c_str(), &w, &h, &c, 1);
      REQUIRE(px);
      CHECK(w == 20);
      CHECK(h == 20);
      int bright = 0;
      for (int k = 0; k < w * h; ++k) bright += px[k] != 0;
      // Raised cells must be brighter than 0 and untouched ones exactly 0, so the two counts
      // agree.
      CHECK(bright == (value ? raisedCells(m) : 0));
      // Row j of the grid is read at image row h - 1 - j, so cell (4, 4) is in row 15. The
      // triangle is flat at the greatest height in the map, which gives full brightness.
      if (value) {
        // First row of the grid is the image's last row.
        CHECK(px[4 + (h - 1 - 4) * w] == 255);
        CHECK(px[15 + (h - 1 - 15) * w] == 0);
      }
      stbi_image_free(px);
    }
    std::remove(path.c_str());
    CHECK_FALSE(r.WriteGreyPng("/nonexistent-dir/x.png"));
  }
}

TEST_CASE("polygon_geometry: meshes, bounds, JSON, copies and transforms") {
  polygon_geometry g;
  CHECK(g.GetMeshCount() == 0);
  CHECK_FALSE(g.GetBoundingBox(false).IsValid());
  auto part = mesh(boxFaces(Point(0, 0, 0), Point(10, 5, 2)), false);
  auto support = mesh(boxFaces(Point(-3, 0, 0), Point(0, 1, 1)), true);
  g.AddMesh(part);
  // AddMesh keeps the object it is given, while AddMeshCopy below must store another one. Two
  // boxes of 12 facets make the 24 triangles.
  CHECK(g.GetMesh(0) == part);
  g.AddMeshCopy(support);
  CHECK(g.GetMesh(1) != support);
  CHECK(g.GetMeshCount() == 2);
  CHECK(g.GetTriangleCount() == 24);

  // With true the support is left out and the box starts at x = 0; with false it is included and
  // starts at -3.
  CHECK(g.GetBoundingBox(true) == Box3(Point(0, 0, 0), Point(10, 5, 2)));
  CHECK(g.GetBoundingBox(false) == Box3(Point(-3, 0, 0), Point(10, 5, 2)));
  const json_value j = g.ToJson();
  std::string type;
  REQUIRE(j.HasMember("TYPE"));
  j.Find("TYPE").GetString(type);
  CHECK(type == "polygon");
  CHECK(j.HasMember("BOUNDS"));
  CHECK(j.Find("BOUNDS").HasMember("min"));

  polygon_geometry onlySupport;
  // Only a support is present, so there is neither an outline nor a box without supports, though
  // the box with supports is valid.
  onlySupport.AddMesh(support);
  CHECK(onlySupport.GetOutline(0).empty());
  CHECK_FALSE(onlySupport.GetBoundingBox(true).IsValid());
  CHECK(onlySupport.GetBoundingBox(false).IsValid());

  // The clone needs meshes of its own; with shared ones the shift below would move the original
  // too.
  auto copy = g.Clone();
  RigidTransform shift;
  shift.SetIdentity();
  shift.SetTranslation(Point(100, 0, 0));
  copy->Transform(shift, true);
  CHECK(copy->GetBoundingBox(false).min.x == doctest::Approx(97));
  CHECK(g.GetBoundingBox(false).min.x == doctest::Approx(-3));  // the original is untouched
  // With false as second argument the inverse of the shift is applied, so the same transform
  // brings the copy back from 97 to -3.
  copy->Transform(shift, false);
  CHECK(copy->GetBoundingBox(false) == g.GetBoundingBox(false));

  g.RemoveMesh(0);
  CHECK(g.GetMeshCount() == 1);
}

TEST_CASE("polygon_geometry: outline seen from above") {
  polygon_geometry g;
  // An L-shaped part of two boxes and a support beside it.
  g.AddMesh(mesh(boxFaces(Point(0, 0, 0), Point(10, 2, 2)), false));
  g.AddMesh(mesh(boxFaces(Point(0, 0, 0), Point(2, 6, 1)), false));
  g.AddMesh(mesh(boxFaces(Point(12, 0, 0), Point(13, 1, 1)), true));
  const auto outlines = g.GetOutline(5.0);
  REQUIRE(outlines.size() == 1);
  const CPolyline2d& o = outlines[0];
  // The limits start inside out, so the first point replaces all four.
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const Point2d& p : o.m_points) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  const double cell = 10.4 / 8000;
  // Two cells are about 0.0026, the slack allowed between the traced outline and the true edges.
  CHECK(std::fabs(minX) <= 2 * cell);
  CHECK(std::fabs(minY) <= 2 * cell);
  CHECK(std::fabs(maxX - 10) <= 2 * cell);  // the support at x 12..13 is left out
  CHECK(std::fabs(maxY - 6) <= 2 * cell);
  // The L's area, not its bounding rectangle's.
  CHECK(std::fabs(o.Area()) == doctest::Approx(10 * 2 + 2 * 4).epsilon(0.01));

  const auto again = g.GetOutline(-100.0);
  REQUIRE(again.size() == 1);
  CHECK(again[0].Size() == o.Size());
}

TEST_CASE("polygon_geometry: archive record") {
  polygon_geometry g;
  g.AddMesh(mesh(boxFaces(Point(0, 0, 0), Point(10, 5, 2)), false));
  g.AddMesh(mesh(boxFaces(Point(20, 0, 0), Point(21, 1, 1)), true));
  tv::archive_buffer_out out;
  // Write comes before WriteExtra, and reading has to follow the same order with Read before
  // ReadExtra.
  REQUIRE(g.Write(out));
  CHECK(g.WriteExtra(out));
  const std::string record = out.GetBuffer();

  SUBCASE("round trip, appended to what is there") {
    polygon_geometry back;
    // This geometry already holds a mesh, so reading two more must give three, with the support
    // last at index 2. The small box lies inside the part, so the bounds still equal those of the
    // source.
    back.AddMesh(mesh(boxFaces(Point(0, 0, 0), Point(1, 1, 1)), false));
    tv::archive_buffer_in in(record);
    CHECK(back.Read(in));
    CHECK(back.ReadExtra(in));
    REQUIRE(back.GetMeshCount() == 3);
    CHECK(back.GetMesh(2)->IsFlagged());
    CHECK(back.GetBoundingBox(false) == g.GetBoundingBox(false));
  }
  SUBCASE("a damaged second mesh keeps the first") {
    // Cut the record inside the second mesh.
    tv::archive_buffer_in in(record.substr(0, record.size() - 40));
    polygon_geometry back;
    CHECK_FALSE(back.Read(in));
    // Read reports failure but keeps the mesh that was complete before the cut, so a caller that
    // gets false may still hold some meshes.
    CHECK(back.GetMeshCount() == 1);
  }
  SUBCASE("a changed check value is refused") {
    std::string bad = record;
    // An exclusive or with a non-zero value is sure to change the byte, whatever it held.
    bad[bad.size() - 1] ^= 0x5a;
    tv::archive_buffer_in in(bad);
    polygon_geometry back;
    CHECK_FALSE(back.Read(in));
  }
  SUBCASE("an empty archive") {
    tv::archive_buffer_in in{std::string()};
    polygon_geometry back;
    CHECK_FALSE(back.Read(in));
    CHECK(back.GetMeshCount() == 0);
  }
}

TEST_CASE("polygon_geometry: drop-cutter geometry") {
  polygon_geometry g;
  g.AddMesh(mesh(boxFaces(Point(0, 0, 0), Point(10, 5, 2)), false));
  g.AddMesh(mesh(boxFaces(Point(12, 0, 0), Point(14, 1, 3)), true));  // a support

  SUBCASE("every vertex and edge once, support objects marked") {
    auto set = g.BuildCLGeometry(6, 0, 0.001, std::make_shared<tv::progress>());
    REQUIRE(set);
    CHECK(set->IsBuilt());
    CHECK(set->GetPoints().size() == 16);
    // 18 distinct edges per box, the 4 vertical ones of each not kept.
    CHECK(set->GetLines().size() == 28);
    CHECK(set->GetTriangles().size() == 8);  // tops and bottoms; walls are vertical
    int marked = 0;
    for (const auto& p : set->GetPoints()) marked += p.IsMarked();
    // The marked points are the 8 corners of the support.
    CHECK(marked == 8);
    // Both points start below the boxes, so the drop has to raise them: to 2 on the part and to 3
    // on the support, where the point is flagged as well.
    tv::cl_point onPart(5, 2.5, -10), onSupport(13, 0.5, -10);
    const drop_cutter ball(1, 1, 1, 5, 1, 0);
    CHECK(set->DropCutter(onPart, ball, 0));
    CHECK(onPart.z == doctest::Approx(2));
    CHECK(set->DropCutter(onSupport, ball, 0));
    CHECK(onSupport.z == doctest::Approx(3));
    CHECK(onSupport.Flag23());
  }
  SUBCASE("small facets and short edges are left out") {
    // The longest edge on the support's top is its diagonal, about 2.24, which is under the limit
    // of 2.5, so its facets go. The vertices all stay. No progress object is given here, which the
    // call must accept.
    auto set = g.BuildCLGeometry(6, 2.5, 0.001, nullptr);
    REQUIRE(set);
    CHECK(set->GetPoints().size() == 16);
    for (const auto& l : set->GetLines()) CHECK(Point(l.low_).Distance(Point(l.high_)) >= 2.5);
    CHECK(set->GetTriangles().size() == 4);  // the part's top and bottom; the support is 2 x 1
  }
}

TEST_CASE("polygon_geometry: drops on mount_rush.stl equal a brute-force drop") {
  const auto faces = readBinaryStl(std::string(TV_MODELS_DIR) + "/mount_rush.stl");
  if (faces.empty()) {
    MESSAGE("mount_rush.stl not found; skipped");
    return;
  }
  polygon_geometry g;
  g.AddMesh(mesh(faces, false));
  auto set = g.BuildCLGeometry(3, 0, 0.001, std::make_shared<tv::progress>());
  REQUIRE(set);
  const Box3 box = g.GetBoundingBox(false);
  const drop_cutter ball(1.5, 1.5, 1.5, 12, 1.5, 0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ux(box.min.x, box.max.x), uy(box.min.y, box.max.y);
  int mismatches = 0;
  for (int s = 0; s < 300; ++s) {
    // The start lies at -100, and the brute-force point below takes x and y from this one after
    // their conversion to float, so both drops happen at exactly the same place.
    tv::cl_point p(static_cast<float>(ux(rng)), static_cast<float>(uy(rng)), -100);
    set->DropCutter(p, ball, 0);
    Point q(p.x, p.y, -100);
    for (const CFace2& f : faces) {
      const Point a(f.p1), b(f.p2), c(f.p3);
      // Skips facets whose box ends more than 1.6 from the point in x or y, a little more than the
      // cutter's 1.5, so none that it could touch is lost.
      if (std::min({a.x, b.x, c.x}) > q.x + 1.6 || std::max({a.x, b.x, c.x}) < q.x - 1.6 ||
          std::min({a.y, b.y, c.y}) > q.y + 1.6 || std::max({a.y, b.y, c.y}) < q.y - 1.6)
        continue;
      // The cutter may rest on a facet's inside, an edge or a corner, so all three are tried. The
      // calls share one point, which ends at the highest contact found over the facets.
      ball.DropOnTrianglePoints(q, a, b, c);
      ball.DropOnSegment(q, a, b, 0.001);
      ball.DropOnSegment(q, b, c, 0.001);
      ball.DropOnSegment(q, c, a, 0.001);
      for (const Point& v : {a, b, c}) ball.DropOnPoint(q, v, nullptr);
    }
    // Every difference above 1e-5 is counted, but only the first three are reported in detail,
    // which keeps the output short if many drops fail.
    if (std::fabs(q.z - p.z) > 1e-5 && ++mismatches <= 3) {
      CAPTURE(q.x);
      CAPTURE(q.y);
      CHECK(q.z == doctest::Approx(p.z));
    }
  }
  CHECK(mismatches == 0);
}
