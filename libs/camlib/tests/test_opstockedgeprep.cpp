#include <doctest/doctest.h>

#include <limits>
#include <string>

#include "OpPasses.h"
#include "RecordingOutput.h"
#include "SetupTestGeometry.h"
#include "SweptFloor.h"
#include "camlib/OpStockEdgePrep.h"
#include "camlib/Stock.h"
#include "camlib/Tool.h"
#include "camlib/cam_setup.h"
#include "tv/Exception.h"
#include "tv/progress.h"

using oppasses::box;

namespace {

std::shared_ptr<tvOpStockEdgePrep> makeEdgePrep(std::shared_ptr<CTool> tool, double stepdown,
                                                double maxDepth) {
  auto op = std::make_shared<tvOpStockEdgePrep>();
  op->SetTool(tool);
  op->SetMargins(2.0, 2.0);
  op->SetStepdownMM(stepdown);
  op->SetMaxDepth(maxDepth);
  return op;
}

const Box3 kStock = box(0, 0, -10, 100, 50, 0);

// The widest the cutter is within `depth` of its tip: its centre can come no
// nearer the margin than that, and its underside shapes the foot of the wall.
double widestWithin(const sweptfloor::Underside& cutter, double depth) {
  double lo = 0, hi = 10;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (cutter.HeightAt(mid) <= depth ? lo : hi) = mid;
  }
  return lo;
}

// A pass's loops without the spurs at their corners: a point the path leaves
// for and comes straight back from is dropped with its return.
CPolylinef withoutSpurs(const CPolylinef& path) {
  CPolylinef loops;
  for (int i = 0; i < path.Size(); ++i) {
    if (i > 0 && i + 1 < path.Size() && path[i + 1].x == path[i - 1].x &&
        path[i + 1].y == path[i - 1].y) {
      ++i;
      continue;
    }
    loops.Add(path[i]);
  }
  return loops;
}

// The floor the passes leave in a window at one corner of the stock, `width`
// by `height` inward from (x0, y0) in the directions (sx, sy). The segments are
// sorted into cells so that each point looks only at those that can reach it
// (`reach` from their axis).
struct CornerWindow {
  static constexpr double kCell = 0.25;
  double x0, y0, sx, sy, width, height;
  int columns, rows;
  std::vector<std::vector<oppasses::Pass>> cells;

  CornerWindow(const std::vector<oppasses::Pass>& passes, double x0_, double y0_, double sx_, double sy_,
               double width_, double height_, double reach)
      : x0(x0_), y0(y0_), sx(sx_), sy(sy_), width(width_), height(height_),
        columns(static_cast<int>(width / kCell) + 1), rows(static_cast<int>(height / kCell) + 1),
        cells(static_cast<size_t>(columns * rows)) {
    const auto cell = [](double t, int count) {
      return std::min(count - 1, std::max(0, static_cast<int>(std::floor(t / kCell))));
    };
    for (const auto& pass : passes)
      for (int i = 1; i < pass.path.Size(); ++i) {
        const Pointf& a = pass.path[i - 1];
        const Pointf& b = pass.path[i];
        const double ua = sx * (a.x - x0), ub = sx * (b.x - x0);
        const double va = sy * (a.y - y0), vb = sy * (b.y - y0);
        const double u0 = std::min(ua, ub) - reach, u1 = std::max(ua, ub) + reach;
        const double v0 = std::min(va, vb) - reach, v1 = std::max(va, vb) + reach;
        if (u1 < 0 || v1 < 0 || u0 > width || v0 > height) continue;
        oppasses::Pass piece{a, pass.plungeZ, {}};
        piece.path.Add(a);
        piece.path.Add(b);
        for (int i = cell(u0, columns); i <= cell(u1, columns); ++i)
          for (int j = cell(v0, rows); j <= cell(v1, rows); ++j)
            cells[static_cast<size_t>(j * columns + i)].push_back(piece);
      }
  }

  double FloorAt(const sweptfloor::Underside& cutter, double top, double u, double v) const {
    const int i = std::min(columns - 1, static_cast<int>(u / kCell));
    const int j = std::min(rows - 1, static_cast<int>(v / kCell));
    return sweptfloor::floorAt(cells[static_cast<size_t>(j * columns + i)], cutter, top, x0 + sx * u,
                               y0 + sy * v);
  }
};

}  // namespace

TEST_CASE("stock edge path runs the cutter centre at the margin inside each face") {
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double r;
  };
  const Case cases[] = {
      {"6 mm end mill", makeEndMillMM(1, 6, 20, 6, 50, 2), 3.0},
      {"quarter-inch end mill", makeEndMill(2, 0.25, 1, 0.25, 2, 2), 3.175},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = makeEdgePrep(c.tool, 2.0, 2.0);
    REQUIRE(op->Calculate(kStock, Point(0, 0, 0), nullptr));
    const double d = 2.0 - c.r;
    const CPolyline& path = op->GetEdgePath();
    REQUIRE(path.Size() == 5);
    const Point expected[] = {{d, d, 0}, {100 - d, d, 0}, {100 - d, 50 - d, 0}, {d, 50 - d, 0}, {d, d, 0}};
    for (int i = 0; i < 5; ++i) {
      CHECK(path[i].x == doctest::Approx(expected[i].x));
      CHECK(path[i].y == doctest::Approx(expected[i].y));
      CHECK(path[i].z == 0);
    }
  }
  // The worked case in full: (-1,-1), (101,-1), (101,51), (-1,51), (-1,-1) at -2.
  auto op = makeEdgePrep(makeEndMillMM(1, 6, 20, 6, 50, 2), 2.0, 2.0);
  REQUIRE(op->Calculate(kStock, Point(0, 0, 0), nullptr));
  const auto passes = oppasses::split(op->GetMoves());
  oppasses::checkConsistent(passes);
  REQUIRE(passes.size() == 1u);
  const double xs[] = {-1, 101, 101, -1, -1}, ys[] = {-1, -1, 51, 51, -1};
  REQUIRE(passes[0].path.Size() == 5);
  for (int i = 0; i < 5; ++i) {
    CHECK(passes[0].path[i].x == doctest::Approx(xs[i]));
    CHECK(passes[0].path[i].y == doctest::Approx(ys[i]));
  }
  CHECK(passes[0].plungeZ == doctest::Approx(-2.0));
}

TEST_CASE("stock edge preparation takes the whole strip, as wide as the margin, down to depth") {
  // Cross-sections through the middle of each side: across the strip (from the
  // stock's face to its margin) the stock must come down to the maximum depth
  // within the tolerance wherever the cutter's shape lets it reach without
  // cutting inside the margin (a ball's, bull nose's or V's underside rounds
  // the foot of the wall it leaves), and nothing inside the margin is cut.
  auto flat1 = makeEndMillMM(1, 1, 10, 1, 50, 2);
  auto flat6 = makeEndMillMM(2, 6, 20, 6, 50, 2);
  auto ball6 = makeBallMillMM(3, 6, 20, 6, 50, 2);
  auto bull6 = makeEndMillMM(4, 6, 20, 6, 50, 2);
  bull6->SetCornerRadiusMM(1.0);
  auto vee90 = makeToolFromDescription(6, 45, 5, 0, 18000);
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double xMargin, yMargin, maxDepth, stepdown;
    Box3 stock;
  };
  const Case cases[] = {
      {"flat 1 at 2", flat1, 2, 2, 2, 1, kStock},
      {"flat 6 at 8", flat6, 8, 8, 4, 2, kStock},
      {"flat 6 at 8 across X, 3 across Y", flat6, 8, 3, 4, 2, kStock},
      {"ball 6 at 8", ball6, 8, 8, 4, 2, kStock},
      {"ball 6 at 2, 1 deep", ball6, 2, 2, 1, 2, kStock},
      {"bull 6 at 8", bull6, 8, 8, 3, 1.5, kStock},
      {"bull 6 at 2, within its corner", bull6, 2, 2, 0.5, 1, kStock},
      {"V at 3", vee90, 3, 3, 2, 1, kStock},
      {"margins past the middle of a small block", flat6, 10, 10, 2, 2, box(0, 0, -10, 20, 12, 0)},
  };
  for (const Case& c : cases) {
    INFO(std::string(c.name));
    auto op = makeEdgePrep(c.tool, c.stepdown, c.maxDepth);
    op->SetMargins(c.xMargin, c.yMargin);
    REQUIRE(op->Calculate(c.stock, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    oppasses::checkConsistent(passes);
    const double tol = op->GetTolerance().ToMM();
    const double top = c.stock.max.z, bottom = top - c.maxDepth;
    const sweptfloor::Underside cutter(*c.tool);
    const double widest = widestWithin(cutter, c.maxDepth);
    struct Side {
      double x0, y0, dx, dy, margin, half;
    };
    const Box3& b = c.stock;
    const double midX = (b.min.x + b.max.x) / 2, midY = (b.min.y + b.max.y) / 2;
    const double halfX = (b.max.x - b.min.x) / 2, halfY = (b.max.y - b.min.y) / 2;
    const Side sides[] = {{b.min.x, midY, 1, 0, c.xMargin, halfX},
                          {b.max.x, midY, -1, 0, c.xMargin, halfX},
                          {midX, b.min.y, 0, 1, c.yMargin, halfY},
                          {midX, b.max.y, 0, -1, c.yMargin, halfY}};
    for (const Side& s : sides) {
      double worstLeft = -1e9, worstInside = 1e9, whereLeft = 0, whereInside = 0;
      for (double u = 0; u <= std::min(s.margin + 3, s.half); u += 0.01) {
        const double z = sweptfloor::floorAt(passes, cutter, top, s.x0 + s.dx * u, s.y0 + s.dy * u);
        if (u <= s.margin) {
          const double best = std::min(top, bottom + cutter.HeightAt(std::max(0.0, u - (s.margin - widest))));
          if (z - best > worstLeft) worstLeft = z - best, whereLeft = u;
        } else if (u >= s.margin + 0.001 && z < worstInside) {
          worstInside = z, whereInside = u;
        }
      }
      CAPTURE(s.x0);
      CAPTURE(s.y0);
      CAPTURE(whereLeft);
      CAPTURE(whereInside);
      CHECK(worstLeft <= tol + 1e-4);
      if (worstInside < 1e9) CHECK(worstInside >= top - 1e-3);
    }
    // Every depth ends on its innermost loop; the last is the edge path.
    const CPolyline& edge = op->GetEdgePath();
    REQUIRE(edge.Size() == 5);
    const CPolylinef last = withoutSpurs(passes.back().path);
    REQUIRE(last.Size() >= 5);
    for (int i = 0; i < 5; ++i) {
      CHECK(last[last.Size() - 5 + i].x == doctest::Approx(edge[i].x).epsilon(1e-6));
      CHECK(last[last.Size() - 5 + i].y == doctest::Approx(edge[i].y).epsilon(1e-6));
    }
  }
}

TEST_CASE("stock edge preparation takes the stock's corners down with the strip") {
  // Margins wider than the cutter stand the loops off both faces at a corner.
  // Each corner of the stock is simulated on a grid out past its margins:
  // outside them the stock comes down to depth within the tolerance wherever
  // the cutter's shape lets it reach, measured square to the margins (the
  // block keeps square corners), and nothing inside them is cut.
  auto flat3 = makeEndMillMM(1, 3, 10, 3, 50, 2);
  auto flat6 = makeEndMillMM(2, 6, 20, 6, 50, 2);
  auto ball6 = makeBallMillMM(3, 6, 20, 6, 50, 2);
  auto bull6 = makeEndMillMM(4, 6, 20, 6, 50, 2);
  bull6->SetCornerRadiusMM(1.0);
  auto vee90 = makeToolFromDescription(6, 45, 5, 0, 18000);
  auto vee60 = makeToolFromDescription(6, 30, 6, 0, 18000);
  struct Case {
    const char* name;
    std::shared_ptr<CTool> tool;
    double xMargin, yMargin, maxDepth, stepdown, stepover;
  };
  const Case cases[] = {
      {"flat 6 at 8 and 5", flat6, 8, 5, 3, 1.5, 3},
      {"flat 3 at 8 and 5", flat3, 8, 5, 3, 1.5, 3},
      {"ball 6 at 8 and 5", ball6, 8, 5, 3, 1.5, 3},
      {"bull 6 at 8 and 5", bull6, 8, 5, 3, 1.5, 3},
      {"V 90 at 8 and 5", vee90, 8, 5, 1, 1, 3},
      {"V 60 at 8 and 5", vee60, 8, 5, 1, 1, 3},
      // Loops stepping nearly as far as the cutter reaches on both axes: the
      // ground between their corners.
      {"flat 6 at 17, a stepover of its diameter", flat6, 17, 17, 3, 3, 6},
      {"ball 6 at 7.1", ball6, 7.1, 7.1, 3, 3, 3},
      {"bull 6 at 13.4, a stepover of its diameter", bull6, 13.4, 13.4, 3, 3, 6},
      {"V 90 at 4.035", vee90, 4.035, 4.035, 1, 1, 3},
      {"V 60 at 3.3", vee60, 3.3, 3.3, 1, 1, 3},
  };
  const Box3 stock = box(0, 0, -10, 60, 40, 0);
  for (const Case& c : cases) {
    INFO(std::string(c.name));
    auto op = makeEdgePrep(c.tool, c.stepdown, c.maxDepth);
    op->SetMargins(c.xMargin, c.yMargin);
    op->SetStepoverMM(c.stepover);
    REQUIRE(op->Calculate(stock, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    const double tol = op->GetTolerance().ToMM();
    const double top = stock.max.z, bottom = top - c.maxDepth;
    const sweptfloor::Underside cutter(*c.tool);
    const double widest = widestWithin(cutter, c.maxDepth);
    for (int corner = 0; corner < 4; ++corner) {
      CAPTURE(corner);
      // u and v run inward from the corner across X and Y, one past each margin.
      const double sx = corner & 1 ? -1 : 1, sy = corner & 2 ? -1 : 1;
      const double x0 = corner & 1 ? stock.max.x : stock.min.x;
      const double y0 = corner & 2 ? stock.max.y : stock.min.y;
      const CornerWindow window(passes, x0, y0, sx, sy, c.xMargin + 1, c.yMargin + 1, widest);
      double worstLeft = -1e9, worstInside = 1e9;
      Point whereLeft, whereInside;
      // Every 0.02 mm from a hair inside the faces: a flat cutter's edge may
      // graze a face or the corner exactly, which leaves a line but no stock.
      const double h = 0.02, hair = 1e-4;
      for (double u = hair; u <= window.width; u += h)
        for (double v = hair; v <= window.height; v += h) {
          const double z = window.FloorAt(cutter, top, u, v);
          const Point at(x0 + sx * u, y0 + sy * v, z);
          // How far outside the margins, square to them.
          const double out = std::max(c.xMargin - u, c.yMargin - v);
          if (out >= 0) {
            const double best = std::min(top, bottom + cutter.HeightAt(std::max(0.0, widest - out)));
            if (z - best > worstLeft) worstLeft = z - best, whereLeft = at;
          } else if (out <= -0.001 && z < worstInside) {
            worstInside = z, whereInside = at;
          }
        }
      CAPTURE(whereLeft);
      CAPTURE(whereInside);
      CHECK(worstLeft <= tol + 1e-4);
      CHECK(worstInside >= top - 1e-3);
    }
  }
}

TEST_CASE("stock edge loops step outward no further apart than the stepover") {
  // A 6 mm end mill taking 20 mm off: the innermost loop 17 mm inside the
  // faces, the outermost 3 mm inside them, and loops in between no more than
  // the stepover apart, cut from the outside in.
  for (double stepover : {2.4, 6.0, 9.0}) {
    CAPTURE(stepover);
    auto op = makeEdgePrep(makeEndMillMM(2, 6, 20, 6, 50, 2), 2, 2);
    op->SetStepoverMM(stepover);
    op->SetMargins(20, 20);
    REQUIRE(op->Calculate(kStock, Point(0, 0, 0), nullptr));
    const auto passes = oppasses::split(op->GetMoves());
    REQUIRE(passes.size() == 1u);
    std::vector<double> insets;  // of each loop's start corner, in order
    const CPolylinef path = withoutSpurs(passes[0].path);
    REQUIRE(path.Size() % 5 == 0);
    for (int i = 0; i < path.Size(); i += 5) {
      CHECK(path[i].x == doctest::Approx(path[i].y));
      insets.push_back(path[i].x);
    }
    const size_t expected = static_cast<size_t>(std::ceil(14 / std::min(stepover, 6.0) - 1e-9)) + 1;
    CHECK(insets.size() == expected);
    CHECK(insets.front() == doctest::Approx(3.0));
    CHECK(insets.back() == doctest::Approx(17.0));
    for (size_t i = 1; i < insets.size(); ++i) {
      CHECK(insets[i] > insets[i - 1]);
      CHECK(insets[i] - insets[i - 1] <= std::min(stepover, 6.0) + 1e-6);
    }
  }
}

TEST_CASE("in a setup the strips are measured from the stock's sides, whatever the machine margin") {
  // A 100 x 55 x 32 block with program zero at the centre of its top, 2 mm off
  // each side with a 6.35 mm end mill: the cutter's centre runs 2 - 3.175 mm
  // outside each side, at X +-51.175 and Y +-28.675.
  for (double margin : {0.0, 5.0, 6.35}) {
    CAPTURE(margin);
    cam_setup setup(L"Top Setup");
    setup.SetStock(makeRectStock(Point(10, 20, -2), Point(110, 75, 30)));
    setup.SetFrame(makeTranslationSetup(Point(60, 47.5, 30)));
    setup.SetMaxDepth(32);
    setup.SetMachineMargin(margin);
    auto op = makeEdgePrep(makeEndMill(102, 0.25, 1, 0.25, 2, 2), 4.0, 8.0);
    setup.AddOperation(op);
    int status = -1;
    REQUIRE(setup.Calculate(std::make_shared<SetupTestGeometry>(), std::make_shared<tv::progress>(), status));
    CHECK(status == kSetupStatusDone);
    const CPolyline& path = op->GetEdgePath();
    REQUIRE(path.Size() == 5);
    const double xs[] = {-51.175, 51.175, 51.175, -51.175, -51.175};
    const double ys[] = {-28.675, -28.675, 28.675, 28.675, -28.675};
    for (int i = 0; i < 5; ++i) {
      CHECK(path[i].x == doctest::Approx(xs[i]));
      CHECK(path[i].y == doctest::Approx(ys[i]));
    }
    // The depths still come from the setup: two passes down to 8 below the top.
    CHECK(oppasses::heights(oppasses::split(op->GetMoves())) == std::vector<double>{-4.0, -8.0});
  }
}

TEST_CASE("stock edge passes go down in equal steps; a stepdown of 0 or below counts as 1 mm") {
  struct Case {
    double stepdown, maxDepth;
    std::vector<double> heights;
  };
  const Case cases[] = {
      {2.0, 2.0, {-2.0}},
      {0.7, 2.0, {-0.666667, -1.333333, -2.0}},
      {0.0, 2.0, {-1.0, -2.0}},
      {-3.0, 2.0, {-1.0, -2.0}},
      {2.0, 0.0, {0.0}},
      {5.0, 25.0, {-5.0, -10.0}},  // never below the box bottom
  };
  for (const Case& c : cases) {
    CAPTURE(c.stepdown);
    CAPTURE(c.maxDepth);
    auto op = makeEdgePrep(makeEndMillMM(1, 6, 20, 6, 50, 2), c.stepdown, c.maxDepth);
    REQUIRE(op->Calculate(kStock, Point(0, 0, 0), nullptr));
    const auto z = oppasses::heights(oppasses::split(op->GetMoves()));
    REQUIRE(z.size() == c.heights.size());
    for (size_t i = 0; i < z.size(); ++i) CHECK(z[i] == doctest::Approx(c.heights[i]).epsilon(1e-6));
  }
}

TEST_CASE("stock edge preparation refuses what cannot be cut") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double stepdown, maxDepth, xMargin;
    const char* word;
  };
  const Case cases[] = {
      {"NaN stepdown", nan, 2, 2, "stepdown"},
      {"negative depth", 1, -2, 2, "maximum depth"},
      {"NaN margin", 1, 2, nan, "X margin"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto op = makeEdgePrep(makeEndMillMM(1, 6, 20, 6, 50, 2), c.stepdown, c.maxDepth);
    op->SetMargins(c.xMargin, 2.0);
    try {
      op->Calculate(kStock, Point(0, 0, 0), nullptr);
      FAIL("no exception");
    } catch (const tv::Exception& e) {
      CHECK(std::string(e.what()).find(c.word) != std::string::npos);
    }
    CHECK(op->IsDirty());
  }
  auto noTool = makeEdgePrep(makeEndMillMM(1, 6, 20, 6, 50, 2), 1, 2);
  StockEdgePrepParams p = noTool->GetParameters();
  p.tool.reset();
  noTool->SetParameters(p);
  CHECK_FALSE(noTool->Calculate(kStock, Point(0, 0, 0), nullptr));
  CHECK(noTool->IsDirty());
}

TEST_CASE("stock edge preparation keeps every parameter through JSON") {
  auto op = makeEdgePrep(makeEndMillMM(1, 6, 20, 6, 50, 2), 2.0, 4.0);
  op->SetStepoverMM(3.0);
  op->SetMargins(2.5, 1.5);
  op->SetEntryAngle(3);
  op->SetFeedrateMM(800);
  op->SetPlungerateMM(250);
  op->SetRpm(12000);
  REQUIRE(op->Calculate(kStock, Point(0, 0, 0), nullptr));

  auto back = std::dynamic_pointer_cast<tvOpStockEdgePrep>(CMachineOp::CreateFromJSON(op->ToJSON()));
  REQUIRE(back);
  const StockEdgePrepParams& q = back->GetParameters();
  CHECK(q.stepdown == 2.0);
  CHECK(q.stepover == 3.0);
  CHECK(q.maxDepth == 4.0);
  CHECK(q.xMargin == 2.5);
  CHECK(q.yMargin == 1.5);
  CHECK(q.entryAngle == 3);
  CHECK(q.feedrate == 800);
  CHECK(q.plungerate == 250);
  CHECK(q.rpm == 12000);
  REQUIRE(back->Calculate(kStock, Point(0, 0, 0), nullptr));
  RecordingOutput first, second;
  REQUIRE(op->Output(&first, nullptr));
  REQUIRE(back->Output(&second, nullptr));
  CHECK(first.calls == second.calls);
  CHECK(first.calls.front() == "Comment Stock Edge Prep");

  // An older object: one value under "stepdown" for both steps.
  json_value old = json_value::MakeObject();
  old["stepdown"] = json_value::MakeDouble(3.0);
  tvOpStockEdgePrep fresh;
  CHECK(fresh.FromJSON(old));
  CHECK(fresh.GetStepdown().ToMM() == 3.0);
  CHECK(fresh.GetStepover().ToMM() == 3.0);
  CHECK(fresh.GetParameters().xMargin == 2.0);
}

TEST_CASE("stock edge preparation: defaults and registry") {
  auto op = std::dynamic_pointer_cast<tvOpStockEdgePrep>(CMachineOp::CreateByType("stockEdgePrep"));
  REQUIRE(op);
  CHECK(op->GetDisplayName() == L"Stock Edge Prep");
  CHECK(op->GetDefaultsKey() == "stockEdgePrepDefaults");
  const StockEdgePrepParams& p = op->GetParameters();
  CHECK(p.stepdown == 2.0);
  CHECK(p.stepover == 3.0);
  CHECK(p.maxDepth == 2.0);
  CHECK(p.xMargin == 2.0);
  CHECK(p.yMargin == 2.0);
  REQUIRE(p.tool);
  CHECK(p.tool->GetToolNumber() == 102);
  auto clone = std::dynamic_pointer_cast<tvOpStockEdgePrep>(op->Clone());
  REQUIRE(clone);
  CHECK(clone->GetParameters().xMargin == 2.0);
}
