/*
 * Exercises area_model, which describes a region by spans from s to e on grid rows (x intervals)
 * and columns (y intervals). Each case adds spans, then renumbers, inverts, grows or traces the
 * region and compares the outcome with values worked out by hand. Spans may be added in any order;
 * cases that read back untidy input call Renumber first, while Invert, Offset and ExtractContours
 * are also called straight after adding. Traced loops are split by direction: counter-clockwise
 * ones go to the first list, the others to the second.
 */
#include <doctest/doctest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tv/Polyline.h"
#include "tv/areamodel.h"

namespace {

using XY = std::pair<double, double>;

// Keeps the tracing order, so comparing the result also fixes the start point and the direction of
// a loop; z is dropped.
std::vector<XY> pointsOf(const CPolyline& pl) {
  std::vector<XY> out;
  for (int i = 0; i < pl.Size(); ++i) out.emplace_back(pl[i].x, pl[i].y);
  return out;
}

std::vector<XY> spansOf(const area_line& line) {
  std::vector<XY> out;
  for (const area_span& sp : line) out.emplace_back(sp.s, sp.e);
  return out;
}

// Origin (0, 0), step 1, 11 columns and `rows` rows, every row holding (0, 10).
area_model filledRows(int rows) {
  area_model m;
  // Eleven columns one apart cover x from 0 to 10, so each row added below is filled from end to
  // end.
  m.Init(0, 0, 11, rows, 1);
  for (int i = 0; i < rows; ++i) m.AddRowSpan(i, 0, 10);
  return m;
}

}  // namespace

TEST_CASE("area_model traces a filled block clockwise into the second list") {
  area_model m = filledRows(3);
  std::vector<CPolyline> ccw, others;
  CHECK(m.ExtractContours(ccw, others));
  CHECK(ccw.empty());
  REQUIRE(others.size() == 1);
  // Up the left ends, across the top row and down the right ends, which is clockwise; the first
  // point is repeated to close the loop. No columns were added, so only row ends appear.
  const std::vector<XY> expected = {{0, 0}, {0, 1}, {0, 2}, {10, 2}, {10, 1}, {10, 0}, {0, 0}};
  CHECK(pointsOf(others[0]) == expected);
  CHECK(others[0].Orientation() == -1);

  SUBCASE("extraction can be repeated and traces afresh") {
    std::vector<CPolyline> ccw2, others2;
    // The spans were already walked once above, so marks left by that trace must not hide them
    // from this one.
    m.ExtractContours(ccw2, others2);
    REQUIRE(others2.size() == 1);
    CHECK(pointsOf(others2[0]) == expected);
  }
}

TEST_CASE("area_model traces a hole counter-clockwise through the column ends") {
  area_model m;
  m.Init(0, 0, 11, 5, 1);
  for (int i = 0; i < 5; ++i) {
    if (i == 2) {
      m.AddRowSpan(i, 7, 10);  // lines need not be sorted
      m.AddRowSpan(i, 0, 3);
    } else {
      m.AddRowSpan(i, 0, 10);
    }
  }

  SUBCASE("with columns the hole follows their span ends") {
    for (int j = 0; j <= 10; ++j) {
      // Only columns 4 to 6 cross the hole. Columns 3 and 7 meet row 2 exactly at its span ends
      // and stay whole.
      if (j >= 4 && j <= 6) {
        m.AddColumnSpan(j, 0, 1.5);
        m.AddColumnSpan(j, 2.5, 4);
      } else {
        m.AddColumnSpan(j, 0, 4);
      }
    }
    std::vector<CPolyline> ccw, others;
    m.ExtractContours(ccw, others);
    REQUIRE(ccw.size() == 1);
    // Starts at the row end (3, 2), follows the lower column ends to the right, turns at (7, 2)
    // and returns along the upper ones, which is counter-clockwise.
    const std::vector<XY> hole = {{3, 2},   {4, 1.5}, {5, 1.5}, {6, 1.5}, {7, 2},
                                  {6, 2.5}, {5, 2.5}, {4, 2.5}, {3, 2}};
    CHECK(pointsOf(ccw[0]) == hole);
    REQUIRE(others.size() == 1);
    CHECK(others[0].Orientation() == -1);
    CHECK(others[0].IsClosed());
    CHECK(pointsOf(others[0]).front() == XY(0, 0));
  }

  SUBCASE("without columns the hole collapses to a flat loop in the second list") {
    std::vector<CPolyline> ccw, others;
    m.ExtractContours(ccw, others);
    CHECK(ccw.empty());
    REQUIRE(others.size() == 2);
    // Only the two span ends of row 2 border the gap, so the loop goes there and back and encloses
    // no area. Its orientation is 0, and it lands in the second list because it is not
    // counter-clockwise.
    const std::vector<XY> flat = {{3, 2}, {7, 2}, {3, 2}};
    CHECK(pointsOf(others[1]) == flat);
    CHECK(others[1].Orientation() == 0);
  }
}

TEST_CASE("area_model renumbering clamps, sorts and merges touching spans") {
  area_model m;
  m.Init(0, 0, 11, 3, 1);
  m.AddRowSpan(0, 2, 5);
  m.AddRowSpan(0, 0, 2);  // shares the end point 2: merges
  m.AddRowSpan(1, 2.001, 5);
  m.AddRowSpan(1, 0, 2);  // a gap of 0.001: stays apart
  m.AddRowSpan(2, -4, 3); // clamped to the range on insertion
  m.AddColumnSpan(1, 1, 7);
  m.Renumber();

  CHECK(spansOf(m.GetRows()[0]) == std::vector<XY>{{0, 5}});
  CHECK(spansOf(m.GetRows()[1]) == std::vector<XY>{{0, 2}, {2.001, 5}});
  CHECK(spansOf(m.GetRows()[2]) == std::vector<XY>{{0, 3}});
  CHECK(spansOf(m.GetColumns()[1]) == std::vector<XY>{{1, 2}});  // y range is 0..2

  const area_span& sp = m.GetRows()[1][1];
  CHECK(sp.line == 1);
  // The coordinate is the origin plus index times step, here 0 + 1 * 1, which a float holds
  // exactly.
  CHECK(sp.coordinate == 1.0f);
  CHECK_FALSE(sp.start_visited);
  CHECK(m.GetColumns()[1][0].coordinate == 1.0f);

  SUBCASE("neighbour searches look one row up and down") {
    // The span 0 to 5 of row 0 touches both spans of row 1, so the result shows which one is
    // preferred.
    area_span* up = m.NextLineSpan(m.GetRows()[0][0]);
    REQUIRE(up);
    CHECK(up->s == 0);  // the first touching span of row 1
    area_span* down = m.PrevLineSpan(m.GetRows()[1][1]);
    REQUIRE(down);
    CHECK(down->e == 5);
    // Nothing lies before the first row or after the last, so both searches must end in null.
    CHECK(m.PrevLineSpan(m.GetRows()[0][0]) == nullptr);
    CHECK(m.NextLineSpan(m.GetRows()[2][0]) == nullptr);
  }
}

TEST_CASE("area_model drops spans that lie wholly outside the range, and grows what is left") {
  area_model m;
  m.Init(0, 0, 11, 11, 1);
  // Clamping both ends would leave a zero-length span at 10; the span has to vanish instead.
  m.AddRowSpan(5, 10.4, 10.6);  // past the last column, as a net line's last run may be
  m.AddRowSpan(6, 2, 4);
  m.AddColumnSpan(3, -3, -1);
  m.Renumber();
  CHECK(m.GetRows()[5].empty());
  CHECK(m.GetColumns()[3].empty());
  CHECK(spansOf(m.GetRows()[6]) == std::vector<XY>{{2, 4}});
  // Added again after renumbering, so that Offset itself meets a span outside the range.
  m.AddRowSpan(5, 10.4, 10.6);
  CHECK_NOTHROW(m.Offset(0.5));
  // Widened by 0.5 at each end. The neighbouring rows are 1 away and out of reach of that radius.
  CHECK(spansOf(m.GetRows()[6]) == std::vector<XY>{{1.5, 4.5}});
}

TEST_CASE("area_model inversion takes the gaps within the range") {
  area_model m;
  m.Init(0, 0, 11, 4, 1);
  m.AddRowSpan(1, 0, 10);             // whole range
  m.AddRowSpan(2, 2, 10);             // reaches the range end exactly
  m.AddRowSpan(3, 1, 2);
  m.AddRowSpan(3, 5, 6);
  m.AddColumnSpan(0, 0, 3);
  m.Invert();

  // An empty row inverts to the whole range, and a full one to nothing.
  CHECK(spansOf(m.GetRows()[0]) == std::vector<XY>{{0, 10}});
  CHECK(m.GetRows()[1].empty());
  // The span ends exactly at 10, so no zero-length remainder may appear there.
  CHECK(spansOf(m.GetRows()[2]) == std::vector<XY>{{0, 2}});
  CHECK(spansOf(m.GetRows()[3]) == std::vector<XY>{{0, 1}, {2, 5}, {6, 10}});
  CHECK(m.GetColumns()[0].empty());
  CHECK(spansOf(m.GetColumns()[1]) == std::vector<XY>{{0, 3}});

  // A second inversion brings back the original spans, including the empty row 0.
  m.Invert();
  CHECK(spansOf(m.GetRows()[0]).empty());
  CHECK(spansOf(m.GetRows()[1]) == std::vector<XY>{{0, 10}});
  CHECK(spansOf(m.GetRows()[3]) == std::vector<XY>{{1, 2}, {5, 6}});
}

TEST_CASE("area_model discs, frame and validity") {
  SUBCASE("a default model is not valid and has no frame to add") {
    area_model m;
    CHECK_FALSE(m.IsValid());
    m.AddFrame();
    CHECK(m.GetRows().empty());
  }

  SUBCASE("a disc adds chords; a row at exactly the radius gets a zero-length span") {
    area_model m;
    m.Init(0, 0, 11, 11, 1);
    CHECK(m.IsValid());
    m.AddDisc(5, 5, 2);
    // The half chord is sqrt(r² - d²): row 3 is 2 away, giving sqrt(4 - 4) = 0, and row 4 is 1
    // away, giving sqrt(3). Row 2, at distance 3, is missed.
    CHECK(spansOf(m.GetRows()[3]) == std::vector<XY>{{5, 5}});
    CHECK(spansOf(m.GetRows()[5]) == std::vector<XY>{{3, 7}});
    CHECK(spansOf(m.GetRows()[4]) == std::vector<XY>{{5 - std::sqrt(3.0), 5 + std::sqrt(3.0)}});
    CHECK(m.GetRows()[2].empty());
    CHECK(spansOf(m.GetColumns()[5]) == std::vector<XY>{{3, 7}});
    CHECK(spansOf(m.GetColumns()[7]) == std::vector<XY>{{5, 5}});
  }

  SUBCASE("a disc near the border is clipped by index and clamped on renumbering") {
    area_model m;
    m.Init(0, 0, 5, 5, 1);
    m.AddDisc(0, 0, 1.5);
    m.Renumber();
    // The chord on row 0 runs from -1.5 to 1.5 and is cut at the range start. Row 2 lies 2 away,
    // beyond the radius.
    CHECK(spansOf(m.GetRows()[0]) == std::vector<XY>{{0, 1.5}});
    CHECK(m.GetRows()[2].empty());
  }

  SUBCASE("the frame marks the border rows and both sides") {
    area_model m;
    m.Init(0, 0, 11, 4, 1);
    m.AddFrame();
    CHECK(spansOf(m.GetRows()[0]) == std::vector<XY>{{0, 10}});
    // Inner rows get a zero-length span at each side, so the border is marked without filling the
    // inside. Columns are left alone.
    CHECK(spansOf(m.GetRows()[1]) == std::vector<XY>{{0, 0}, {10, 10}});
    CHECK(spansOf(m.GetRows()[3]) == std::vector<XY>{{0, 10}});
    for (const area_line& column : m.GetColumns()) CHECK(column.empty());
  }

  SUBCASE("InitRows keeps the columns") {
    area_model m;
    m.Init(0, 0, 6, 6, 1);
    m.AddColumnSpan(2, 1, 3);
    // Sets an x range of -1 to 4 and three rows 0.5 apart starting at y = 2, so row 2 lies at 2 +
    // 2 * 0.5 = 3.
    m.InitRows(-1, 4, 3, 0.5, 2);
    REQUIRE(m.GetRows().size() == 3);
    m.AddRowSpan(2, -5, 5);
    m.Renumber();
    CHECK(spansOf(m.GetRows()[2]) == std::vector<XY>{{-1, 4}});
    CHECK(m.GetRows()[2][0].coordinate == 3.0f);
    CHECK(spansOf(m.GetColumns()[2]) == std::vector<XY>{{1, 3}});
  }

  // The two limits may come in either order, and a value equal to a limit counts as between.
  CHECK(isBetween(1, 3, 2));
  CHECK(isBetween(3, 1, 3));
  CHECK_FALSE(isBetween(1, 3, 3.5));
}

TEST_CASE("area_model growth by a disc and tracing of the grown region") {
  // A 4 x 4 square from (8, 8) to (12, 12) on a unit grid.
  area_model m;
  m.Init(0, 0, 21, 21, 1);
  for (int i = 8; i <= 12; ++i) {
    // Rows and columns describe the same square; both are needed, as the growth is checked along
    // each.
    m.AddRowSpan(i, 8, 12);
    m.AddColumnSpan(i, 8, 12);
  }

  SUBCASE("a zero radius keeps the region") {
    m.Offset(0);
    CHECK(spansOf(m.GetRows()[10]) == std::vector<XY>{{8, 12}});
    // With radius 0 the neighbouring row must not even receive zero-length spans.
    CHECK(m.GetRows()[7].empty());
  }

  SUBCASE("rows and columns widen by the radius") {
    m.Offset(2);
    const double f = std::sqrt(3.0);
    CHECK(spansOf(m.GetRows()[10]) == std::vector<XY>{{6, 14}});
    CHECK(spansOf(m.GetColumns()[10]) == std::vector<XY>{{6, 14}});
    // Row 7 is 1 away from the square, so a disc of radius 2 reaches sqrt(4 - 1) to either side.
    // The overlapping chords must merge into a single span.
    REQUIRE(m.GetRows()[7].size() == 1);
    CHECK(m.GetRows()[7][0].s == doctest::Approx(8 - f));
    CHECK(m.GetRows()[7][0].e == doctest::Approx(12 + f));
    // Row 6 lies exactly the radius away: the discs at the end points touch it.
    CHECK(spansOf(m.GetRows()[6]) == std::vector<XY>{{8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}});
    // Rows 5 and 15 are 3 away from the square, beyond the radius.
    CHECK(m.GetRows()[5].empty());
    CHECK(m.GetRows()[15].empty());

    std::vector<CPolyline> ccw, others;
    m.ExtractContours(ccw, others);
    CHECK(ccw.empty());
    REQUIRE(others.size() == 1);
    const CPolyline& outline = others[0];
    CHECK(outline.IsClosed());
    CHECK(outline.Orientation() == -1);
    // Only the bounding box of the rounded outline is checked: 8 - 2 = 6 and 12 + 2 = 14 on both
    // axes.
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (int i = 0; i < outline.Size(); ++i) {
      xMin = std::min(xMin, outline[i].x);
      xMax = std::max(xMax, outline[i].x);
      yMin = std::min(yMin, outline[i].y);
      yMax = std::max(yMax, outline[i].y);
    }
    CHECK(xMin == 6);
    CHECK(xMax == 14);
    CHECK(yMin == 6);
    CHECK(yMax == 14);
  }

  SUBCASE("growing a model with a zero step ends") {
    area_model z;
    // With a step of 0, a walk that advances by the step would make no progress, so what counts is
    // that Offset returns at all; the rows must also survive it.
    z.Init(0, 0, 4, 4, 0);
    z.AddRowSpan(1, 0, 0);
    z.Offset(1);
    CHECK(z.GetRows().size() == 4);
  }
}

TEST_CASE("area_model inverted free space gives pockets and islands") {
  // Material everywhere but a 4 x 2 window; inverting leaves the window as free space.
  area_model m;
  m.Init(0, 0, 11, 7, 1);
  for (int i = 0; i < 7; ++i) {
    if (i >= 2 && i <= 4) {
      m.AddRowSpan(i, 0, 3);
      m.AddRowSpan(i, 7, 10);
    } else {
      m.AddRowSpan(i, 0, 10);
    }
  }
  // Rows 2 to 4 keep only the span from 3 to 7 and the full rows become empty. The columns were
  // never filled, so inversion makes them whole and they add no ends inside the window.
  m.Invert();
  std::vector<CPolyline> ccw, others;
  m.ExtractContours(ccw, others);
  CHECK(ccw.empty());
  REQUIRE(others.size() == 1);
  // Runs clockwise from (3, 2) along the row ends, so the free window is traced like any filled
  // block and goes to the second list.
  const std::vector<XY> window = {{3, 2}, {3, 3}, {3, 4}, {7, 4}, {7, 3}, {7, 2}, {3, 2}};
  CHECK(pointsOf(others[0]) == window);
}
