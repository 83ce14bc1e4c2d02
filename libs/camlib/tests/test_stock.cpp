/*
 * Pins down how a rectangular stock block is built, measured, moved and written out. The cases
 * build blocks with makeRectStock, act on them through the CStock interface, and read the
 * resulting corners back through a downcast, so results are compared as exact doubles rather than
 * as the rounded bounds. The expected numbers are worked by hand from small boxes. The cases share
 * no stock; the one process-wide state touched is the numeric locale, which the last case changes
 * and puts back to "C".
 */
#include <doctest/doctest.h>

#include <clocale>
#include <cmath>

#include "camlib/Stock.h"
#include "tv/Exception.h"

namespace {

// REQUIRE ends the test case on a null pointer or another stock type, before the dereference. The
// reference is into the object the shared pointer owns, so with a temporary it holds only to the
// end of the full expression.
const CRectStock& rect(const std::shared_ptr<CStock>& s) {
  const auto* r = dynamic_cast<const CRectStock*>(s.get());
  REQUIRE(r != nullptr);
  return *r;
}

void checkCorners(const std::shared_ptr<CStock>& s, const Point& mn, const Point& mx) {
  CHECK(rect(s).min.IsExactlyEqual(mn));
  CHECK(rect(s).max.IsExactlyEqual(mx));
}

double coord(const json_value& v, const char* key, const char* axis) {
  // Starting from NaN, which equals nothing, makes the caller's comparison fail too if the read
  // leaves d untouched.
  double d = NAN;
  CHECK(v.Find(key).Find(axis).GetDouble(d));
  return d;
}

}  // namespace

TEST_CASE("stock: construction orders the corners; an invalid box gives the zero stock") {
  // The low and high values are mixed between the two points, so each axis has to be sorted on its
  // own.
  checkCorners(makeRectStock(Point(10, 0, 5), Point(0, 20, -5)), Point(0, 0, -5), Point(10, 20, 5));

  // Called on a block of real size, so the zero corners can only come from the invalid box.
  auto zero = CRectStock(Box3(Point(1, 2, 3), Point(4, 5, 6))).FromBox(Box3());
  checkCorners(zero, Point(), Point());
  CHECK(zero->GetCorners(RigidTransform()).empty());
  const Box3 b = zero->GetBounds();
  CHECK_FALSE(b.IsValid());
  CHECK(b.GetMin().IsExactlyEqual(Point()));
  CHECK(b.GetMax().IsExactlyEqual(Point()));
  SetupTransform turned = makeSetupFromAxes(Point(3, 4, 5), Point(0, 1, 0), Point(0, 0, 1));
  // A top at 0 is not below -1e9 by plain comparison, so the empty stock needs an answer of its
  // own, in a turned frame as well.
  for (double z : {-1e9, 0.0, 1e9}) {
    CHECK(zero->IsBelowZ(z, SetupTransform()));
    CHECK(zero->IsBelowZ(z, turned));
  }
}

TEST_CASE("stock: surface triangles and bounds") {
  SUBCASE("a thickness within 1e-8 of zero is degenerate") {
    CHECK(makeRectStock(Point(0, 0, 0), Point(100, 50, 1e-9))->GetCorners(RigidTransform()).empty());
    CHECK(makeRectStock(Point(0, 0, 0), Point(100, 50, 1e-7))->GetCorners(RigidTransform()).size() ==
          12);
  }
  SUBCASE("every triangle faces out of the block, in any frame") {
    auto s = makeRectStock(Point(-3, 2, -20), Point(40, 30, 0));
    RigidTransform frame;
    frame.SetRotation(Point(1, 1, 0), 0.7);
    frame.SetTranslation(Point(5, -2, 8));
    for (const RigidTransform& f : {RigidTransform(), frame}) {
      const auto faces = s->GetCorners(f);
      REQUIRE(faces.size() == 12);
      // The middle of the block, for instance (-3 + 40) / 2 = 18.5 in x, taken into the frame's
      // coordinates, where the triangles are given.
      Point centre = f.ApplyInverse(Point(18.5, 16, -10));
      for (const CFace2& t : faces) {
        const Point mid = (Point(t.p1) + Point(t.p2) + Point(t.p3)) / 3;
        // From the centre of a convex block the way to a face's middle runs outward, so a positive
        // dot product means an outward normal.
        CHECK(Point(t.normal).Dot(mid - centre) > 0);
        CHECK(Point(t.normal).Length() == doctest::Approx(1.0));
      }
    }
    // First pair is the top, facing +Z in the identity frame.
    const auto faces = s->GetCorners(RigidTransform());
    CHECK(Point(faces[0].normal) == Point(0, 0, 1));
    CHECK(Point(faces[2].normal) == Point(0, 0, -1));
  }
  SUBCASE("bounds are single-precision values; moves use the exact corners") {
    auto s = makeRectStock(Point(0.1, 0, 0), Point(10, 10, 10));
    CHECK(s->GetBounds().GetMin().x == static_cast<double>(0.1f));
    CHECK(s->GetBounds().GetMin().x != 0.1);
    // Moving the rounded bound instead would start from 0.1f, which differs from 0.1, and miss
    // this sum.
    CHECK(rect(s->Translated(Point(1, 0, 0))).min.x == 0.1 + 1.0);
    CHECK(s->GetAPTString(RigidTransform(), 1, 1) ==
          "STOCK/BLOCK, 9.900, 10.000, 10.000, -0.100, -0.000, -0.000");
  }
  SUBCASE("bounds in a frame are the box seen from that frame") {
    auto s = makeRectStock(Point(0, 0, -20), Point(100, 50, 0));
    RigidTransform origin;
    origin.SetTranslation(Point(100, 50, 0));
    // The frame's origin is the block's far top corner, so the near bottom corner (0, 0, -20) is
    // seen at (-100, -50, -20).
    const Box3 b = s->GetBoundsInFrame(origin);
    CHECK(b.GetMin() == Point(-100, -50, -20));
    CHECK(b.GetMax() == Point(0, 0, 0));
  }
}

TEST_CASE("stock: moving, scaling and fitting make new stocks") {
  auto s = makeRectStock(Point(0, 0, 0), Point(10, 10, 10));
  SUBCASE("scaling about the centre, a negative factor mirrors") {
    checkCorners(s->ScaledAboutCenter(2, 2, 2), Point(-5, -5, -5), Point(15, 15, 15));
    // Mirroring swaps the two x faces about the centre at 5, and sorting them again gives the same
    // box.
    checkCorners(s->ScaledAboutCenter(-1, 1, 1), Point(0, 0, 0), Point(10, 10, 10));
  }
  SUBCASE("scaling about the origin") {
    checkCorners(s->Scaled(2, 3, -1), Point(0, 0, -10), Point(20, 30, 0));
  }
  SUBCASE("translating leaves the original alone") {
    checkCorners(s->Translated(Point(1, -2, 3)), Point(1, -2, 3), Point(11, 8, 13));
    checkCorners(s, Point(0, 0, 0), Point(10, 10, 10));
  }
  SUBCASE("centring keeps the size") {
    // The box's centre is (101, 102, 103); half the size, 5, either side gives 96 to 106 in x.
    checkCorners(s->CenteredAt(Box3(Point(100, 100, 100), Point(102, 104, 106))),
                 Point(96, 97, 98), Point(106, 107, 108));
  }
  SUBCASE("top at: bottom placed offset below the box") {
    auto tall = makeRectStock(Point(1, 2, -20), Point(11, 12, 0));
    // The bottom goes to 0 - 5 = -5 and the height of 20 is kept, so the top is at 15; x and y
    // stay.
    auto moved = tall->TopAt(Box3(Point(0, 0, 0), Point(5, 5, 5)), 5);
    checkCorners(moved, Point(1, 2, -5), Point(11, 12, 15));
  }
  SUBCASE("from box ignores the stock it is called on") {
    checkCorners(s->FromBox(Box3(Point(3, 2, 1), Point(-1, -2, -3))), Point(-1, -2, -3),
                 Point(3, 2, 1));
  }
  SUBCASE("in-place centre and normalise") {
    CRectStock r(Box3(Point(0, 0, 0), Point(4, 6, 8)));
    r.SetCenter(Point(10, 10, 10));
    CHECK(r.min.IsExactlyEqual(Point(8, 7, 6)));
    CHECK(r.max.IsExactlyEqual(Point(12, 13, 14)));
    // Leaves y running from 13 down to 7, which Normalize has to put back in order.
    std::swap(r.min.y, r.max.y);
    r.Normalize();
    CHECK(r.min.IsExactlyEqual(Point(8, 7, 6)));
    CHECK(r.max.IsExactlyEqual(Point(12, 13, 14)));
    CHECK(r.GetCenter() == Point(10, 10, 10));
    CHECK(r.SizeX() == 4);
    CHECK(r.SizeY() == 6);
    CHECK(r.SizeZ() == 8);
  }
}

TEST_CASE("stock: height, below-z and equality") {
  CRectStock r(Box3(Point(0, 0, -20), Point(100, 50, 0)));
  // Edges and corners count as inside and give the top; just outside, the height is the block's
  // bottom.
  CHECK(r.HeightAt(100, 50) == 0);
  CHECK(r.HeightAt(0, 25) == 0);
  CHECK(r.HeightAt(100.001, 25) == -20);
  CHECK(r.HeightAt(50, -0.001) == -20);

  // The comparison is strict: a top at 0 is not below 0.
  CHECK_FALSE(r.IsBelowZ(0, SetupTransform()));
  CHECK(r.IsBelowZ(0.001, SetupTransform()));
  // In a frame whose origin sits 10 above the top the block is below -9.
  const SetupTransform raised = makeTranslationSetup(Point(0, 0, 10));
  CHECK(r.IsBelowZ(-9.999, raised));
  CHECK_FALSE(r.IsBelowZ(-10, raised));

  auto a = makeRectStock(Point(0, 0, -20), Point(100, 50, 0));
  // Corners 0.5e-5 apart count as equal and 2e-5 apart do not, at either end of the box.
  CHECK(a->Equals(makeRectStock(Point(0.5e-5, 0, -20), Point(100, 50, 0))));
  CHECK_FALSE(a->Equals(makeRectStock(Point(2e-5, 0, -20), Point(100, 50, 0))));
  CHECK_FALSE(a->Equals(makeRectStock(Point(0, 0, -20), Point(100, 50, 2e-5))));
  CHECK_FALSE(a->Equals(nullptr));
}

TEST_CASE("stock: APT line, JSON form and description") {
  auto s = makeRectStock(Point(0, 0, -20), Point(100, 50, 0));

  struct CommaLocale {
    CommaLocale() {
      // Locale names differ between systems. If none is installed the locale stays as it was and
      // the checks still run, but without a decimal comma to withstand.
      for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  } comma;  // numbers keep '.' whatever the locale

  CHECK(s->GetAPTString(RigidTransform(), 1, 1) ==
        "STOCK/BLOCK, 100.000, 50.000, 20.000, -0.000, -0.000, 20.000");
  // A last argument of 0 gives inches: 100 / 25.4 = 3.937.
  CHECK(s->GetAPTString(RigidTransform(), 1, 0) ==
        "STOCK/BLOCK, 3.937, 1.969, 0.787, -0.000, -0.000, 0.787");
  CHECK(makeRectStock(Point(), Point(25.4, 25.4, 25.4))->GetAPTString(RigidTransform(), 1, 0) ==
        "STOCK/BLOCK, 1.000, 1.000, 1.000, -0.000, -0.000, -0.000");
  RigidTransform origin;
  origin.SetTranslation(Point(50, 25, 0));
  // The last three numbers are the low corner seen from the frame, negated: (-50, -25, -20)
  // becomes 50, 25, 20.
  CHECK(s->GetAPTString(origin, 1, 1) ==
        "STOCK/BLOCK, 100.000, 50.000, 20.000, 50.000, 25.000, 20.000");

  // Here factor is what the flag does to the coordinates and mm the expected UNITS_MM: flag 0
  // turns 100 into 2540, while flag 2 leaves it at 100 and still reports false.
  struct Case {
    int flag;
    double factor;
    bool mm;
  } cases[] = {{1, 1.0, true}, {0, 25.4, false}, {2, 1.0, false}};
  for (const Case& c : cases) {
    CAPTURE(c.flag);
    const json_value j = s->ToJSON(c.flag);
    CHECK(j.MemberCount() == 3);
    CHECK(coord(j, "MIN", "x") == 0);
    CHECK(coord(j, "MIN", "z") == -20 * c.factor);
    CHECK(coord(j, "MAX", "x") == 100 * c.factor);
    CHECK(coord(j, "MAX", "y") == 50 * c.factor);
    CHECK(coord(j, "MAX", "z") == 0);
    // Starts as the opposite of the expected value, so a read that leaves it untouched fails
    // below.
    bool mm = !c.mm;
    CHECK(j.Find("UNITS_MM").GetBool(mm));
    CHECK(mm == c.mm);
  }
  std::string text;
  CHECK(s->ToJSON(1).WriteCompact(text));
  CHECK(text.find("\"x\":100.000000") != std::string::npos);

  CHECK_THROWS_WITH_AS(s->Description(), "CStock::Description Not Implemented", tv::Exception);
}
