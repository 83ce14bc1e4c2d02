/*
 * Checks how geometry edits reach the change count and the event watchers, using a box whose edits
 * can be made to refuse or throw. Direct edits raise the count and announce nothing; the AndNotify
 * wrappers run the same virtual edits and broadcast after each success. A listener counts those
 * broadcasts, so a test can compare edits made, count reached and events sent. Cloning is covered
 * too: a clone carries the count over but gets identities of its own.
 */
#include <doctest/doctest.h>

#include <stdexcept>

#include "camlib/EventWatcher.h"
#include "camlib/Geometry.h"

namespace {

// A box-shaped model: edits move its corners; `refuse` makes them fail, and
// rotations throw when `rotationsThrow` is set (as a relief does).
class BoxGeometry : public CGeometry {
public:
  Box3 box{Point(0, 0, 0), Point(10, 20, 30)};
  // Read by Translate, Scale and the rotations, which then return false before touching the box or
  // the count. Transform does not look at it.
  bool refuse = false;
  bool rotationsThrow = false;
  // Raised by GetExtents, so a test can see how often the base class asks for the corners.
  int extentsCalls = 0;

  bool Is2D() const override { return false; }
  void Transform(const RigidTransform& t, bool forward) override {
    box = Box3(forward ? t.Apply(box.min) : t.ApplyInverse(box.min),
               forward ? t.Apply(box.max) : t.ApplyInverse(box.max));
    IncrementChangeCount();
  }
  std::shared_ptr<CGeometry> Clone() const override { return std::make_shared<BoxGeometry>(*this); }
  bool IsPolygonal() const override { return false; }
  Box3 GetBoundingBox(bool) const override { return box; }
  // Applies the inverse of t, the same mapping as Transform with forward false, but leaves the
  // stored box and the count alone.
  Box3 GetTransformedBoundingBox(RigidTransform t, bool) const override {
    return Box3(t.ApplyInverse(box.min), t.ApplyInverse(box.max));
  }
  std::shared_ptr<tv::cl_geometry> BuildCLGeometry(double, double, double,
                                                   std::shared_ptr<tv::progress>) override {
    return nullptr;
  }
  std::shared_ptr<CAMGeometry> GetCAMGeometry() override { return nullptr; }
  bool IsEmpty() const override { return false; }
  json_value ToJson(double scale) const override {
    Box3 b = box;
    b.Scale(scale);
    return boxToJson(b);
  }
  bool GetExtents(Point& mn, Point& mx) override {
    ++extentsCalls;
    mn = box.min;
    mx = box.max;
    return true;
  }
  bool Translate(const Point& offset) override {
    if (refuse) return false;
    box = Box3(box.min + offset, box.max + offset);
    IncrementChangeCount();
    return true;
  }
  bool RotateX(const Point& c, double d) override { return Rotate(c, d); }
  bool RotateY(const Point& c, double d) override { return Rotate(c, d); }
  bool RotateZ(const Point& c, double d) override { return Rotate(c, d); }
  bool Scale(double sx, double sy, double sz) override {
    if (refuse) return false;
    box = Box3(Point(box.min.x * sx, box.min.y * sy, box.min.z * sz),
               Point(box.max.x * sx, box.max.y * sy, box.max.z * sz));
    IncrementChangeCount();
    return true;
  }

private:
  // Shared by all three axes. The box stays where it is, since the tests need only the count and
  // the outcome of a rotation. The throw is tested before the refusal, so it wins if both flags
  // are set. OnModified raises the count and also asks for the extents, unlike the plain increment
  // in Translate and Scale.
  bool Rotate(const Point&, double) {
    if (rotationsThrow) throw std::runtime_error("cannot rotate");
    if (refuse) return false;
    OnModified();
    return true;
  }
};

// Nothing here subscribes it by a call: constructing the watcher is enough to receive events. The
// second counter catches events of the wrong kind.
struct GeometryListener : CEventWatcher {
  int geometry = 0;
  int other = 0;
  void OnGeometryChanged() override { ++geometry; }
  void OnDocumentLoaded() override { ++other; }
  void OnStockChanged(std::shared_ptr<CStock>) override { ++other; }
};

}  // namespace

TEST_CASE("geometry base: ids and change counts") {
  BoxGeometry a;
  BoxGeometry b;
  CHECK(a.GetChangeCount().GetCount() == 0);
  CHECK_FALSE(a.GetId().empty());
  CHECK(a.GetId() != b.GetId());
  CHECK(a.GetId() == a.GetId());
  CHECK(a.GetChangeCount().GetId() != b.GetChangeCount().GetId());

  const ChangeCount before = a.GetChangeCount();
  CHECK(a.Translate(Point(1, 0, 0)));
  CHECK(a.RotateX(Point(), 90));
  CHECK(a.RotateY(Point(), 90));
  CHECK(a.RotateZ(Point(), 90));
  CHECK(a.Scale(2, 2, 2));
  a.Transform(RigidTransform(), true);
  const ChangeCount after = a.GetChangeCount();
  // Translate, three rotations, Scale and Transform: six edits, one step each, even though an
  // identity Transform moves nothing.
  CHECK(after.GetCount() == 6);
  CHECK(before.GetCount() < after.GetCount());
  CHECK(before.GetId() == after.GetId());
  CHECK(before != after);
  CHECK(a.GetChangeCount() == after);  // a locked copy compares equal until the next edit

  // A locked copy is a snapshot: incrementing it is refused.
  ChangeCount snapshot = a.GetChangeCount();
  CHECK_THROWS(snapshot.Increment());

  auto copy = a.Clone();
  CHECK(copy->GetId() != a.GetId());
  // The clone starts at the same number, 6, yet its count has a new id, so the two counts compare
  // unequal. Equality therefore needs both id and number to match.
  CHECK(copy->GetChangeCount().GetCount() == 6);
  CHECK(copy->GetChangeCount().GetId() != a.GetChangeCount().GetId());
  CHECK(copy->GetChangeCount() != a.GetChangeCount());
}

TEST_CASE("geometry base: OnModified raises the count and asks for the extents once") {
  BoxGeometry g;
  g.OnModified();
  CHECK(g.GetChangeCount().GetCount() == 1);
  // Read before QueryExtents below, so the number covers OnModified alone.
  CHECK(g.extentsCalls == 1);
  Point mn, mx;
  CHECK(g.QueryExtents(mn, mx));
  CHECK(mx.IsExactlyEqual(Point(10, 20, 30)));
}

TEST_CASE("geometry base: the notifying wrappers broadcast only after a successful edit") {
  BoxGeometry g;
  // doctest runs the test case afresh for each subcase, so the box and both listener counters
  // start from zero every time.
  GeometryListener listener;

  SUBCASE("success broadcasts once per edit") {
    CHECK(g.TranslateAndNotify(Point(1, 2, 3)));
    CHECK(g.RotateXAndNotify(Point(), 10));
    CHECK(g.RotateYAndNotify(Point(), 10));
    CHECK(g.RotateZAndNotify(Point(), 10));
    CHECK(g.ScaleAndNotify(2, 2, 2));
    CHECK(listener.geometry == 5);
    CHECK(listener.other == 0);
    CHECK(g.GetChangeCount().GetCount() == 5);
    // The minimum corner goes from (0, 0, 0) to (1, 2, 3) by the translation, is left there by the
    // rotations, and is doubled to (2, 4, 6) by the scale.
    CHECK(g.box.min.IsExactlyEqual(Point(2, 4, 6)));
  }
  SUBCASE("a refused edit broadcasts nothing and answers false") {
    g.refuse = true;
    CHECK_FALSE(g.TranslateAndNotify(Point(1, 2, 3)));
    CHECK_FALSE(g.RotateXAndNotify(Point(), 10));
    CHECK_FALSE(g.RotateYAndNotify(Point(), 10));
    CHECK_FALSE(g.RotateZAndNotify(Point(), 10));
    CHECK_FALSE(g.ScaleAndNotify(2, 2, 2));
    CHECK(listener.geometry == 0);
    CHECK(g.GetChangeCount().GetCount() == 0);
  }
  SUBCASE("an exception passes through and nothing is broadcast") {
    g.rotationsThrow = true;
    CHECK_THROWS_AS(g.RotateXAndNotify(Point(), 10), std::runtime_error);
    CHECK_THROWS_AS(g.RotateZAndNotify(Point(), 10), std::runtime_error);
    CHECK(listener.geometry == 0);
  }
  SUBCASE("calling the edits directly broadcasts nothing") {
    CHECK(g.Translate(Point(1, 0, 0)));
    CHECK(listener.geometry == 0);
  }
}
