#pragma once
// Span-based area model: a planar region kept as intervals on two families of
// grid lines at one spacing. Rows are lines of constant y holding x-intervals,
// columns are lines of constant x holding y-intervals. Callers fill the lines,
// may grow the region by a disc or take its complement within the grid range,
// and finally trace the region's boundaries back into closed polylines.
//
// Invariant after Renumber(): every line is sorted by s, holds no two touching
// spans, and every span carries its line index, its line coordinate and clear
// visit flags. Operations that need that order renumber first.

#include <cstdint>
#include <vector>

#include "tv/Primitives.h"

class CPolyline;

// One closed interval [s, e] on one grid line.
struct area_span {
  double s = 0;               // start along the line (x on a row, y on a column)
  double e = 0;               // end; a valid span has s <= e
  uint32_t line = 0;          // index of the line in its table
  float coordinate = 0;       // the line's fixed coordinate (y of a row, x of a column)
  bool start_visited = false; // the contour tracer passed through s
  bool end_visited = false;   // the contour tracer passed through e

  area_span() = default;
  area_span(double s_, double e_) : s(s_), e(e_) {}

  double Length() const { return e - s; }
  bool Contains(double v, double tolerance) const {
    return s - tolerance <= v && v <= e + tolerance;
  }
  // Closed intervals: shared end points count as touching.
  bool Touches(const area_span& o, double tolerance) const {
    return Contains(o.s, tolerance) || Contains(o.e, tolerance) || o.Contains(s, tolerance) ||
           o.Contains(e, tolerance);
  }
  void Merge(const area_span& o) {
    if (o.s < s) s = o.s;
    if (o.e > e) e = o.e;
  }
  bool operator<(const area_span& o) const { return s < o.s; }
};

using area_line = std::vector<area_span>;
using area_table = std::vector<area_line>;

// True when c lies between a and b inclusive, in either order.
bool isBetween(double a, double b, double c);

// What a producer of spans (the cutter-location net) talks to.
class iarea_model {
public:
  virtual ~iarea_model() = default;
  virtual bool InitRows(double xMin, double xMax, int rows, double step, double yOrigin) = 0;
  virtual bool Init(double xOrigin, double yOrigin, int columns, int rows, double step) = 0;
  virtual bool IsValid() const = 0;
  virtual void AddFrame() = 0;
  virtual void AddRowSpan(int row, double s, double e) = 0;
  virtual void AddColumnSpan(int column, double s, double e) = 0;
  virtual void Offset(double radius) = 0;
  virtual void Invert() = 0;
  virtual bool ExtractContours(std::vector<CPolyline>& ccw, std::vector<CPolyline>& others) = 0;
  virtual void AddDisc(double cx, double cy, double radius) = 0;
  // Hooks for producers that also report sample points; the span model ignores them.
  virtual void AddPoint(double x, double y, double z) = 0;
  virtual void AddSample(double x, double y, double z) = 0;
};

class area_model : public iarea_model {
public:
  area_model() = default;

  // Sets the row range and table only: x range, row count, spacing and y of row 0.
  // The x origin, the y range and the columns keep their former values.
  bool InitRows(double xMin, double xMax, int rows, double step, double yOrigin) override;
  // Sets up both tables: column j at x = xOrigin + j * step, row i at y = yOrigin + i * step.
  bool Init(double xOrigin, double yOrigin, int columns, int rows, double step) override;
  bool IsValid() const override { return m_step != 0; }
  // Marks the border of the range on the rows.
  void AddFrame() override;
  // Appends a span clamped to the line's range; the index must be below the table size.
  void AddRowSpan(int row, double s, double e) override;
  void AddColumnSpan(int column, double s, double e) override;
  // Grows the region by a disc of the radius.
  void Offset(double radius) override;
  // Replaces the region by its complement within the range.
  void Invert() override;
  // Traces every boundary afresh: counter-clockwise loops (hole boundaries) into
  // `ccw`, the others (outer boundaries, degenerate loops) into `others`.
  // Every contour ends with its first point repeated.
  bool ExtractContours(std::vector<CPolyline>& ccw, std::vector<CPolyline>& others) override;
  // Adds the disc's chords on the rows and columns it crosses (unclamped).
  void AddDisc(double cx, double cy, double radius) override;
  void AddPoint(double, double, double) override {}
  void AddSample(double, double, double) override {}

  // Clamps, sorts and merges every line, and stamps each span with its line.
  void Renumber();
  // Replaces `table` by its spans widened by `radius` onto the neighbouring lines and
  // collects every span end point (x, y) into `points`.
  void OffsetContourPoints(area_table& table, double radius, double rangeLow, double rangeHigh,
                           std::vector<Point2d>& points, bool columns);
  // First span of row span.line + 1 touching the span, or null.
  area_span* NextLineSpan(const area_span& span);
  // Last span of row span.line - 1 touching the span, or null (also on row 0).
  area_span* PrevLineSpan(const area_span& span);

  double GetStep() const { return m_step; }
  const area_table& GetRows() const { return m_rows; }
  const area_table& GetColumns() const { return m_columns; }

private:
  double m_step = 0;
  double m_xOrigin = 0;
  double m_yOrigin = 0;
  double m_xMin = 0, m_xMax = 0;
  double m_yMin = 0, m_yMax = 0;
  area_table m_rows;
  area_table m_columns;
};
