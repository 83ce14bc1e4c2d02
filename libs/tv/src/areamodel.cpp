/*
 * Holds a plane region as spans on the rows and columns of a square grid, and can grow it, invert
 * it and trace its outlines. Init or InitRows sizes the tables, the Add methods append raw spans,
 * and Renumber clips, sorts and merges them and stamps their line index and coordinate. Growing,
 * inverting and tracing depend on that normal form, so they call Renumber first. Outlines follow
 * the row spans, while the column spans supply extra points where an edge runs across columns.
 */
#include "tv/areamodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tv/Exception.h"
#include "tv/Polyline.h"

// Tests c, the last argument, against a and b given in either order; both limits count as inside.
bool isBetween(double a, double b, double c) {
  return (a <= c && c <= b) || (b <= c && c <= a);
}

namespace {

// Only a starting capacity; lines may grow beyond it.
constexpr size_t kSpansPerLine = 100;

void resetTable(area_table& table, int lines) {
  table.clear();
  // A negative count would turn into a huge size, so it gives an empty table.
  table.resize(lines > 0 ? static_cast<size_t>(lines) : 0);
  for (area_line& line : table) line.reserve(kSpansPerLine);
}

// Clamps, sorts and merges one line and stamps its spans.
void normaliseLine(area_line& line, uint32_t index, double coordinate, double low, double high) {
  for (area_span& sp : line) {
    sp.s = std::max(low, sp.s);
    sp.e = std::min(sp.e, high);
  }
  // A span wholly outside the range (a net line's last run may begin past its
  // last grid point) leaves nothing inside it.
  line.erase(std::remove_if(line.begin(), line.end(), [](const area_span& sp) { return sp.s > sp.e; }),
             line.end());
  std::stable_sort(line.begin(), line.end());
  // Merged spans are written back into the same line. kept never passes i, so only entries already
  // read are overwritten.
  size_t kept = 0;
  for (size_t i = 0; i < line.size();) {
    area_span cur = line[i++];
    while (i < line.size() && cur.Touches(line[i], 0)) cur.Merge(line[i++]);
    // Clearing the flags makes the spans ready for a new contour extraction.
    cur.start_visited = false;
    cur.end_visited = false;
    cur.line = index;
    cur.coordinate = static_cast<float>(coordinate);
    line[kept++] = cur;
  }
  line.resize(kept);
}

// The gaps of a sorted, merged line within low..high.
void invertLine(area_line& line, double low, double high) {
  area_line gaps;
  gaps.reserve(line.size() + 1);
  double p = low;
  for (const area_span& sp : line) {
    if (sp.s - p > 0) gaps.emplace_back(p, sp.s);
    p = sp.e;
  }
  if (high > p) gaps.emplace_back(p, high);
  line.swap(gaps);
}

// Clips the index range [lo, hi] (whole numbers held as doubles) to 0..count-1.
// False when nothing is left, including for NaN bounds.
bool clipIndexRange(double lo, double hi, size_t count, size_t& first, size_t& last) {
  // count - 1 would wrap round for an empty table.
  if (count == 0) return false;
  // The argument order matters: std::max and std::min return their first argument when the
  // comparison fails, so a NaN bound survives to be refused below. The casts come after clipping
  // because a negative or too large double has no valid conversion.
  lo = std::max(lo, 0.0);
  hi = std::min(hi, static_cast<double>(count - 1));
  if (!(lo <= hi)) return false;
  first = static_cast<size_t>(lo);
  last = static_cast<size_t>(hi);
  return true;
}

// A line past the table gives null, so callers may ask for the row above the last one. The pointer
// refers into the table and lasts only until that line is changed.
area_span* firstTouching(area_table& table, size_t line, const area_span& span) {
  if (line >= table.size()) return nullptr;
  for (area_span& sp : table[line])
    if (sp.Touches(span, 0)) return &sp;
  return nullptr;
}

area_span* lastTouching(area_table& table, size_t line, const area_span& span) {
  if (line >= table.size()) return nullptr;
  area_line& spans = table[line];
  for (size_t i = spans.size(); i-- > 0;)
    if (spans[i].Touches(span, 0)) return &spans[i];
  return nullptr;
}

// Walks one boundary of the row spans: up along start ends, right along the tops,
// down along end ends and left along the bottoms, adding points where the path
// crosses columns whose spans end near it.
class area_contour_tracer {
public:
  // Keeps pointers into rows, so the row lines must not be resized or reordered while tracing.
  area_contour_tracer(area_table& rows, const area_table& columns, area_span* start, int side,
                      double xOrigin, double yOrigin, double step)
      : m_rows(rows), m_columns(columns), m_xOrigin(xOrigin), m_yOrigin(yOrigin), m_step(step),
        m_current(start), m_side(side), m_start(start), m_startSide(side) {}

  // Appends the next point; false once the contour is back at its start.
  bool Step(CPolyline& contour) {
    if (m_first) {
      contour.Add(currentPoint());
      markVisited();
    } else if (m_current == m_start && m_side == m_startSide) {
      return false;
    }
    m_first = false;

    area_span& cur = *m_current;
    // Takes the leftmost neighbour above and the rightmost below, as the path climbs along starts
    // and descends along ends.
    area_span* next = firstTouching(m_rows, static_cast<size_t>(cur.line) + 1, cur);
    area_span* prev = cur.line == 0 ? nullptr : lastTouching(m_rows, cur.line - 1, cur);
    area_line& row = m_rows[cur.line];
    const size_t index = static_cast<size_t>(m_current - row.data());
    area_span* left = index > 0 ? &row[index - 1] : nullptr;
    area_span* right = index + 1 < row.size() ? &row[index + 1] : nullptr;

    bool upper;
    if (m_side == 0) {
      if (!next) {
        m_side = 1;
        // Both this span and its left neighbour touch the span above, which closes the gap between
        // them. The path follows its underside to the left span's end and turns down.
        upper = true;
      } else if (left && left->Touches(*next, 0)) {
        m_current = left;
        m_side = 1;
        upper = false;
      } else {
        // If the row above starts further right, the path runs along the top of the current span,
        // otherwise along the underside of the next.
        upper = next->s > cur.s;
        m_current = next;
      }
    } else {
      if (!prev) {
        m_side = 0;
        // The mirror case: the gap to the right neighbour is closed from below, so the path
        // crosses the top of the lower span and turns up.
        upper = false;
      } else if (right && right->Touches(*prev, 0)) {
        m_current = right;
        m_side = 0;
        upper = true;
      } else {
        upper = prev->e > cur.e;
        m_current = prev;
      }
    }
    markVisited();
    const Point p = currentPoint();
    // A move at constant x crosses no columns and needs no extra points.
    if (contour.Size() > 0 && p.x != contour.Last().x) addColumnPoints(contour, p, upper);
    contour.Add(p);
    return true;
  }

private:
  Point currentPoint() const {
    return Point(m_side ? m_current->e : m_current->s, m_yOrigin + m_current->line * m_step, 0);
  }

  void markVisited() {
    if (m_side)
      m_current->end_visited = true;
    else
      m_current->start_visited = true;
  }

  // Points where the columns between the last point and p end near both.
  void addColumnPoints(CPolyline& contour, const Point& p, bool upper) {
    // Held as a copy, so points added in the loop do not shift the height they are compared with.
    const Point last = contour.GetLast();
    double a = (last.x - m_xOrigin) / m_step;
    double b = (p.x - m_xOrigin) / m_step;
    if (b > a) {
      a = std::ceil(a);
      b = std::floor(b);
    } else {
      a = std::floor(a);
      b = std::ceil(b);
    }
    const double direction = a > b ? -1 : 1;
    for (double c = a;;) {
      // The negated test also ends the walk for NaN, before the cast to an index.
      if (!(c >= 0 && c < static_cast<double>(m_columns.size()))) break;
      for (const area_span& sp : m_columns[static_cast<size_t>(c)]) {
        const double v = upper ? sp.e : sp.s;
        // The span end must lie within one step of both points' heights, which keeps out ends
        // belonging to other edges of the same column.
        if (std::fabs(v - last.y) <= m_step && std::fabs(v - p.y) <= m_step) {
          contour.Add(sp.coordinate, v, 0);
          break;
        }
      }
      if (a == b) break;
      c += direction;
      if (c == b) break;
    }
  }

  area_table& m_rows;
  const area_table& m_columns;
  double m_xOrigin, m_yOrigin, m_step;
  area_span* m_current;
  int m_side;  // 0 at s, 1 at e
  area_span* m_start;
  int m_startSide;
  bool m_first = true;
};

}  // namespace

// Sets up the rows only; the column table, its y limits and the x origin are left as they were.
bool area_model::InitRows(double xMin, double xMax, int rows, double step, double yOrigin) {
  m_xMin = xMin;
  m_xMax = xMax;
  m_step = step;
  m_yOrigin = yOrigin;
  resetTable(m_rows, rows);
  return true;
}

bool area_model::Init(double xOrigin, double yOrigin, int columns, int rows, double step) {
  m_step = step;
  m_xOrigin = xOrigin;
  m_yOrigin = yOrigin;
  m_xMin = xOrigin;
  // The last line lies at count - 1 steps: 11 columns of 0.5 from 0 end at 5.
  m_xMax = xOrigin + (columns - 1) * step;
  m_yMin = yOrigin;
  m_yMax = yOrigin + (rows - 1) * step;
  resetTable(m_rows, rows);
  resetTable(m_columns, columns);
  return true;
}

// Marks the border of the row table: full spans on the first and last rows, and zero-length spans
// at both x limits on the rows between. Renumber keeps those, as it drops only spans with s > e.
void area_model::AddFrame() {
  if (m_rows.empty()) return;
  const int rows = static_cast<int>(m_rows.size());
  for (int i = 1; i < rows - 1; ++i) {
    AddRowSpan(i, m_xMin, m_xMin);
    AddRowSpan(i, m_xMax, m_xMax);
  }
  AddRowSpan(0, m_xMin, m_xMax);
  AddRowSpan(rows - 1, m_xMin, m_xMax);
  Renumber();
}

// The row index is not checked and must exist. A span outside the limits becomes reversed, for
// example 12..15 clipped to 0..10 gives 12..10, and Renumber removes it.
void area_model::AddRowSpan(int row, double s, double e) {
  m_rows[static_cast<size_t>(row)].emplace_back(std::max(s, m_xMin), std::min(e, m_xMax));
}

void area_model::AddColumnSpan(int column, double s, double e) {
  m_columns[static_cast<size_t>(column)].emplace_back(std::max(s, m_yMin), std::min(e, m_yMax));
}

void area_model::AddDisc(double cx, double cy, double r) {
  size_t first, last;
  // The extra line on either side makes up for truncation; the h <= r test decides which lines the
  // disc really meets.
  if (clipIndexRange(std::trunc((cy - r - m_yOrigin) / m_step - 1),
                     std::trunc((cy + r - m_yOrigin) / m_step + 1), m_rows.size(), first, last)) {
    for (size_t i = first; i <= last; ++i) {
      const double h = std::fabs(cy - (m_yOrigin + i * m_step));
      if (h <= r) {
        // Half the chord at distance h from the centre: r = 5 and h = 3 give 4. The ends are not
        // clipped here but in Renumber.
        const double f = std::sqrt(r * r - h * h);
        m_rows[i].emplace_back(cx - f, cx + f);
      }
    }
  }
  if (clipIndexRange(std::trunc((cx - r - m_xOrigin) / m_step) - 1,
                     std::trunc((cx + r - m_xOrigin) / m_step) + 1, m_columns.size(), first,
                     last)) {
    for (size_t j = first; j <= last; ++j) {
      const double h = std::fabs(cx - (m_xOrigin + j * m_step));
      if (h <= r) {
        const double f = std::sqrt(r * r - h * h);
        m_columns[j].emplace_back(cy - f, cy + f);
      }
    }
  }
}

// Must run after spans are added and before neighbours are looked up, because the lookups use the
// stamped line index.
void area_model::Renumber() {
  for (size_t i = 0; i < m_rows.size(); ++i)
    normaliseLine(m_rows[i], static_cast<uint32_t>(i), m_yOrigin + i * m_step, m_xMin, m_xMax);
  for (size_t j = 0; j < m_columns.size(); ++j)
    normaliseLine(m_columns[j], static_cast<uint32_t>(j), m_xOrigin + j * m_step, m_yMin,
                  m_yMax);
}

// Widens each span by r along its own line and by the matching circle chord on nearby lines, and
// collects the old span ends for the discs Offset adds. It needs stamped coordinates and spans
// already clipped to low..high, or the assertion can fail.
void area_model::OffsetContourPoints(area_table& table, double r, double low, double high,
                                     std::vector<Point2d>& points, bool columns) {
  const size_t n = table.size();
  // Grown spans go into a separate table so that they are not grown again in the same pass.
  area_table grown(n);
  for (size_t i = 0; i < n; ++i) {
    for (const area_span& src : table[i]) {
      if (columns) {
        points.emplace_back(src.coordinate, src.s);
        points.emplace_back(src.coordinate, src.e);
      } else {
        points.emplace_back(src.s, src.coordinate);
        points.emplace_back(src.e, src.coordinate);
      }
      for (size_t j = 0;; ++j) {
        const double h = j * m_step;
        if (!(h < r)) break;
        // With r = 5 and a step of 3, the line itself widens by 5, the next by 4, and the one at
        // distance 6 is not reached.
        const double f = std::sqrt(r * r - h * h);
        const area_span sp(std::max(src.s - f, low), std::min(src.e + f, high));
        TV_ASSERT(sp.s <= sp.e);
        if (i + j < n) grown[i + j].push_back(sp);
        // j = 0 is left out here, since the span's own line was served just above.
        if (j > 0 && i >= j) grown[i - j].push_back(sp);
        // Past both ends of the table further lines change nothing; this also
        // bounds the walk for a zero or tiny step.
        if (i + j + 1 >= n && j + 1 > i) break;
      }
    }
  }
  table.swap(grown);
}

void area_model::Offset(double r) {
  Renumber();
  // A zero, negative or NaN radius grows nothing: keep the region as it is
  // (the strip widening below would otherwise drop every span).
  if (!(r > 0)) return;
  std::vector<Point2d> points;
  const double estimate = static_cast<double>(m_rows.size()) * 400 * r / m_step;
  // Only a reservation. The upper limit avoids a huge allocation and also refuses the infinity a
  // zero step would give.
  if (estimate > 0 && estimate < 1e7) points.reserve(static_cast<size_t>(estimate));
  OffsetContourPoints(m_rows, r, m_xMin, m_xMax, points, false);
  OffsetContourPoints(m_columns, r, m_yMin, m_yMax, points, true);
  // Both tables must be grown before this, or the discs would be widened too. Discs from row ends
  // also go into the columns and the reverse, which carries growth found in one direction into the
  // other table.
  for (const Point2d& p : points) AddDisc(p.x, p.y, r);
  Renumber();
}

// The first Renumber provides the sorted, merged lines the gap search needs; the second stamps the
// new spans.
void area_model::Invert() {
  Renumber();
  for (area_line& line : m_rows) invertLine(line, m_xMin, m_xMax);
  for (area_line& line : m_columns) invertLine(line, m_yMin, m_yMax);
  Renumber();
}

// The span must carry a line index from Renumber, and the result is null when nothing in the row
// above touches it.
area_span* area_model::NextLineSpan(const area_span& span) {
  return firstTouching(m_rows, static_cast<size_t>(span.line) + 1, span);
}

area_span* area_model::PrevLineSpan(const area_span& span) {
  if (span.line == 0) return nullptr;
  return lastTouching(m_rows, span.line - 1, span);
}

// Starts a trace at the first span side not yet visited until none is left. The results are
// appended, so contours already in the two lists stay there.
bool area_model::ExtractContours(std::vector<CPolyline>& ccw, std::vector<CPolyline>& others) {
  Renumber();
  // Flags are only ever set, so spans before the cursor stay fully visited.
  size_t row = 0, index = 0;
  for (;;) {
    area_span* start = nullptr;
    for (; row < m_rows.size(); ++row, index = 0) {
      area_line& line = m_rows[row];
      for (; index < line.size(); ++index) {
        if (!(line[index].start_visited && line[index].end_visited)) {
          start = &line[index];
          break;
        }
      }
      if (start) break;
    }
    if (!start) return true;

    // Begins on the side still unvisited. The tracer marks it on its first step, so each trace
    // uses up at least one side and the search ends.
    area_contour_tracer tracer(m_rows, m_columns, start, start->start_visited ? 1 : 0, m_xOrigin,
                               m_yOrigin, m_step);
    CPolyline contour;
    while (tracer.Step(contour)) {
    }
    if (contour.Size() > 0) {
      if (contour.Orientation() == 1)
        ccw.push_back(std::move(contour));
      else
        others.push_back(std::move(contour));
    }
  }
}
