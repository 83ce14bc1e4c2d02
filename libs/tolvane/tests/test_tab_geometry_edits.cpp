// Holding tabs through the document's geometry edits: a move and a turn about
// Z carry them with the part (a tab carried beyond the refitted stock is
// brought back to its edge, or removed where that edge lies on the part); a
// turn about X or Y and a scale remove them; every undo puts back part and
// tabs together.
#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestMeshes.h"
#include "camlib/Stock.h"
#include "camlib/Undo.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolygonSupport.h"
#include "tolvane/TolvaneDoc.h"

namespace {

using testmeshes::boxFaces;

constexpr double kWidth = 4, kHeight = 2;

// A 50 x 20 x 10 block at the origin in a stock 10 mm larger in X and Y, with
// two level tabs at z 5: from the stock's left side to 2 mm into the block,
// and from its front to 2 mm in.
// With `pin`, a 2 mm pin stands at X -8..-6, Y 0..2 beside the block, so that
// the part's box reaches 8 mm past the block's left side.
struct TabbedDoc {
  std::shared_ptr<CTolvaneDoc> doc = std::make_shared<CTolvaneDoc>();
  std::shared_ptr<CPolygonModel2> model = std::make_shared<CPolygonModel2>();
  explicit TabbedDoc(bool pin = false) {
    model->AddObject(std::make_shared<tvPolygonObject>(0, boxFaces(Point(0, 0, 0), Point(50, 20, 10))));
    if (pin) model->AddObject(std::make_shared<tvPolygonObject>(0, boxFaces(Point(-8, 0, 0), Point(-6, 2, 10))));
    doc->SetGeometry(model);
    doc->GetJob()->SetStock(makeRectStock(Point(-10, -10, 0), Point(60, 30, 10)));
    add(Point(-10, 10, 5), Point(2, 10, 5));
    add(Point(25, -10, 5), Point(25, 2, 5));
  }
  void add(const Point& s, const Point& e) {
    PolygonSupport tab;
    tab.SetEnds(s, e);
    tab.SetSize(kWidth, kHeight);
    REQUIRE(model->AddSupport(tab, doc->GetJob()->GetStock()->GetBounds()));
  }
  Box3 stock() const { return doc->GetJob()->GetStock()->GetBounds(); }
};

bool near(const Point& a, const Point& b, double tol = 1e-6) { return a.Distance(b) <= tol; }

// Every tab's ends and solid as they were.
void checkSameTabs(const CPolygonModel2& model, const std::vector<PolygonSupport>& before) {
  REQUIRE(model.GetSupportCount() == static_cast<int>(before.size()));
  for (int i = 0; i < model.GetSupportCount(); ++i) {
    CAPTURE(i);
    const PolygonSupport& tab = model.GetSupport(i);
    CHECK(near(tab.GetStart(), before[i].GetStart()));
    CHECK(near(tab.GetEnd(), before[i].GetEnd()));
    CHECK(near(tab.GetBounds().GetMin(), before[i].GetBounds().GetMin(), 1e-4));
    CHECK(near(tab.GetBounds().GetMax(), before[i].GetBounds().GetMax(), 1e-4));
    CHECK(tab.GetTriangles().size() == before[i].GetTriangles().size());
  }
}

// The tab's solid lies along its ends: level, its size kept.
void checkSolid(const PolygonSupport& tab) {
  const Box3 b = tab.GetBounds();
  CHECK(b.GetMin().z == doctest::Approx(tab.GetStart().z - kHeight / 2).epsilon(1e-5));
  CHECK(b.GetMax().z == doctest::Approx(tab.GetStart().z + kHeight / 2).epsilon(1e-5));
  CHECK(tab.GetStart().z == doctest::Approx(tab.GetEnd().z));
  for (const Point& p : {tab.GetStart(), tab.GetEnd()}) {
    CHECK(b.GetMin().x <= p.x + 1e-4);
    CHECK(b.GetMax().x >= p.x - 1e-4);
    CHECK(b.GetMin().y <= p.y + 1e-4);
    CHECK(b.GetMax().y >= p.y - 1e-4);
  }
}

}  // namespace

TEST_CASE("a move carries the tabs with the part; undo brings both back") {
  TabbedDoc t;
  const std::vector<PolygonSupport> before = t.model->GetSupports();
  auto record = translateGeometry(t.doc, Point(7, -3, 2));
  REQUIRE(static_cast<bool>(record));
  REQUIRE(t.model->GetSupportCount() == 2);
  CHECK(near(t.model->GetSupport(0).GetStart(), Point(-3, 7, 7)));
  CHECK(near(t.model->GetSupport(0).GetEnd(), Point(9, 7, 7)));
  CHECK(near(t.model->GetSupport(1).GetEnd(), Point(32, -1, 7)));
  for (int i = 0; i < 2; ++i) checkSolid(t.model->GetSupport(i));
  CHECK(near(t.model->GetSupport(0).GetBounds().GetMin(), before[0].GetBounds().GetMin() + Point(7, -3, 2), 1e-4));
  CHECK(record->Undo());
  CHECK(near(t.model->GetBoundingBox(true).GetMin(), Point(0, 0, 0)));
  checkSameTabs(*t.model, before);
}

TEST_CASE("a quarter turn about Z carries the tabs with the part into the refitted stock, or removes those it "
          "would leave wholly in the part") {
  struct Case {
    const char* name;
    bool pin;
    std::vector<int> kept;  // which tabs stay, in order
  };
  // The stock is refitted to the turned part's box. Without the pin that box
  // meets the block on every side: a tab cut back to its edge would start on
  // the part and end 2 mm inside it, holding nothing. With the pin the left
  // tab is cut back to the pin's side of the box, 8 mm off the block.
  const Case cases[] = {{"box part", false, {}}, {"box part and pin", true, {0}}};
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    TabbedDoc t(c.pin);
    const std::vector<PolygonSupport> before = t.model->GetSupports();
    const Box3 oldStock = t.stock();
    const Box3 oldPart = t.model->GetBoundingBox(true);
    const Point centre = (oldStock.GetMin() + oldStock.GetMax()) / 2;  // (25, 10, 5)
    const Point corner(t.model->GetObject(0)->GetTriangle(0).p1);
    auto record = rotateGeometryZ(t.doc, centre, 90);
    REQUIRE(static_cast<bool>(record));
    // The objects' own sense of turn, read from where a corner of the block went.
    const Point c0 = corner - centre, cornerNow(t.model->GetObject(0)->GetTriangle(0).p1);
    const double sense = near(cornerNow, centre + Point(-c0.y, c0.x, c0.z), 1e-4) ? 1 : -1;
    REQUIRE(near(cornerNow, centre + Point(-sense * c0.y, sense * c0.x, c0.z), 1e-4));
    const Box3 part = t.model->GetBoundingBox(true);
    const Box3 stock = t.stock();
    CHECK(near(stock.GetMin(), part.GetMin(), 1e-4));
    CHECK(near(stock.GetMax(), part.GetMax(), 1e-4));
    REQUIRE(t.model->GetSupportCount() == static_cast<int>(c.kept.size()));
    // Each part end turned with the part: still 2 mm inside the block's side,
    // at the same height; each start inside the new stock, on the tab's line,
    // off the part.
    for (size_t k = 0; k < c.kept.size(); ++k) {
      const int i = c.kept[k];
      CAPTURE(i);
      const PolygonSupport& tab = t.model->GetSupport(static_cast<int>(k));
      checkSolid(tab);
      const Point e0 = before[i].GetEnd() - centre;
      const Point turned(-sense * e0.y, sense * e0.x, e0.z);
      CHECK(near(tab.GetEnd(), centre + turned, 1e-6));
      CHECK(stock.ContainsXY(tab.GetStart()));
      CHECK(tab.GetStart().z == doctest::Approx(5));
      CHECK(supportStartsOffPart(*t.model, tab));
      CHECK(tab.GetStart().Distance(tab.GetEnd()) == doctest::Approx(10));
      // Along the turned axis of the tab, brought back to the stock's edge.
      Point was = before[i].GetStart() - before[i].GetEnd(), now = tab.GetStart() - tab.GetEnd();
      was.MakeUnit();
      now.MakeUnit();
      CHECK(std::fabs(now.x * was.x + now.y * was.y) < 1e-9);
      const bool onEdge = std::fabs(tab.GetStart().x - stock.GetMin().x) < 1e-6 ||
                          std::fabs(tab.GetStart().x - stock.GetMax().x) < 1e-6 ||
                          std::fabs(tab.GetStart().y - stock.GetMin().y) < 1e-6 ||
                          std::fabs(tab.GetStart().y - stock.GetMax().y) < 1e-6;
      CHECK(onEdge);
    }
    CHECK(record->Undo());
    CHECK(near(t.model->GetBoundingBox(true).GetMin(), oldPart.GetMin(), 1e-4));
    CHECK(near(t.stock().GetMin(), oldStock.GetMin()));
    checkSameTabs(*t.model, before);
  }
}

TEST_CASE("a turn about X or Y and a scale remove the tabs; undo brings them back with the part") {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<undo::tvUndo>(std::shared_ptr<CTolvaneDoc>)> edit;
    int kept;
  };
  const Case cases[] = {
      {"turn about X", [](std::shared_ptr<CTolvaneDoc> d) { return rotateGeometryX(d, Point(25, 10, 5), 90); }, 0},
      {"turn about Y", [](std::shared_ptr<CTolvaneDoc> d) { return rotateGeometryY(d, Point(25, 10, 5), 180); }, 0},
      {"scale", [](std::shared_ptr<CTolvaneDoc> d) { return scaleGeometry(d, 0.5, 0.5, 0.5); }, 0},
      {"scale in Z only", [](std::shared_ptr<CTolvaneDoc> d) { return scaleGeometry(d, 1, 1, 2); }, 0},
      {"scale by 1", [](std::shared_ptr<CTolvaneDoc> d) { return scaleGeometry(d, 1, 1, 1); }, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    TabbedDoc t;
    const std::vector<PolygonSupport> before = t.model->GetSupports();
    const Box3 part = t.model->GetBoundingBox(true);
    auto record = c.edit(t.doc);
    REQUIRE(static_cast<bool>(record));
    CHECK(t.model->GetSupportCount() == c.kept);
    CHECK(record->Undo());
    CHECK(near(t.model->GetBoundingBox(true).GetMin(), part.GetMin(), 1e-4));
    CHECK(near(t.model->GetBoundingBox(true).GetMax(), part.GetMax(), 1e-4));
    checkSameTabs(*t.model, before);
  }
}

TEST_CASE("a tab placed from a reference keeps its axis through a quarter turn") {
  PolygonSupport tab;
  tab.SetReference(Point(-5, 5, 5), false);
  tab.SetHorizontal(true);
  tab.SetSize(kWidth, kHeight);
  CPolygonModel2 model;
  model.AddObject(std::make_shared<tvPolygonObject>(0, boxFaces(Point(0, 0, 0), Point(10, 10, 10))));
  REQUIRE(tab.Build(model, Box3(Point(-10, -10, 0), Point(20, 20, 10))));
  RigidTransform quarter;
  quarter.SetRotation(Point(0, 0, 1), DegreesToRadians(90));
  tab.Move(quarter);
  CHECK_FALSE(tab.IsFixed());
  CHECK_FALSE(tab.IsHorizontal());
  RigidTransform slant;
  slant.SetRotation(Point(0, 0, 1), DegreesToRadians(30));
  const Point end = slant.Apply(tab.GetEnd());
  tab.Move(slant);
  CHECK(tab.IsFixed());  // no axis left: it keeps the ends it was built with
  CHECK(near(tab.GetEnd(), end));
}
