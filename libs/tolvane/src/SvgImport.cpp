#include "tolvane/SvgImport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <new>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "SvgCurveBudget.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/SvgDocument.h"
#include "tv/Box.h"
#include "tv/PolylineNear.h"
#include "tv/Exception.h"
#include "tv/Primitives.h"

namespace {

// One SVG user unit in inches (72 per inch).
constexpr double kUserUnitToInch = 0.013888888888888888;
// Curves are flattened within this many millimetres, whichever unit the
// drawing is then taken to be in (a user unit is at most 1/72 inch), so that
// with the rounding of what follows every outline stays within the 0.001 mm
// curve tolerance.
constexpr double kFlattenToleranceMM = 0.0008;
// Two flattenings of one loop lie within twice the flattening tolerance of
// each other: within 0.02 user units as a repeat is found.
constexpr float kDuplicateTolerance = 0.02f;
// Halvings of one cubic segment; deeper pieces are taken as straight.
constexpr int kMaxFlattenLevel = 12;

static_assert(kMaxSvgCoordinate * 25.4 <= kMaxModelCoordinate * (1 + 1e-12),
              "a drawing read as inches must fit the model's range");

}  // namespace

float segmentDistanceSquared(float x, float y, float px, float py, float qx, float qy) {
  const float ux = qx - px, uy = qy - py;
  const float d = ux * ux + uy * uy;
  float t = (x - px) * ux + (y - py) * uy;
  if (d > 0) t /= d;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  const float dx = px + t * ux - x, dy = py + t * uy - y;
  return dx * dx + dy * dy;
}

namespace {

// The points flattenCubicBezier makes, each handed to `emit`. Counting, the
// points are only counted: the two of a piece split at the depth limit are
// told without splitting it.
template <bool kCounting = false, class Emit>
void subdivideCubic(const Emit& emit, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, float tolerance, int level) {
  // At the depth limit the piece ends at its end point, so a path never loses
  // one of its vertices, however large the curve.
  if (level > kMaxFlattenLevel) {
    emit(x4, y4);
    return;
  }
  // The curve lies within the hull of its four points, so its distance from
  // the chord is bounded by that of the two control points; the midpoint alone
  // lies on the chord of any symmetric S-shaped curve.
  const float d = std::max(segmentDistanceSquared(x2, y2, x1, y1, x4, y4),
                           segmentDistanceSquared(x3, y3, x1, y1, x4, y4));
  if (!(d > tolerance * tolerance)) {
    emit(x4, y4);
    return;
  }
  if (kCounting && level == kMaxFlattenLevel) {
    emit(x4, y4);
    emit(x4, y4);
    return;
  }
  const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
  const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;

  subdivideCubic<kCounting>(emit, x1, y1, x12, y12, x123, y123, x1234, y1234, tolerance, level + 1);
  subdivideCubic<kCounting>(emit, x1234, y1234, x234, y234, x34, y34, x4, y4, tolerance, level + 1);
}

// Most points one cubic segment flattens into.
constexpr size_t kMostSegmentPoints = size_t{1} << (kMaxFlattenLevel + 1);

// How many points flattenCubicBezier makes of a segment, made nowhere.
size_t cubicPointCount(const float* p, float tolerance) {
  size_t count = 0;
  subdivideCubic<true>([&count](float, float) { ++count; }, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], tolerance,
                       0);
  return count;
}

}  // namespace

void flattenCubicBezier(CPolyline& polyline, float x1, float y1, float x2, float y2, float x3,
                        float y3, float x4, float y4, float tolerance, int level) {
  subdivideCubic([&polyline](float x, float y) { polyline.Add(x, y, 0.0); }, x1, y1, x2, y2, x3, y3, x4, y4,
                 tolerance, level);
}

namespace {

// flattenCubicPath; with a budget, the points of each segment beyond its
// first are charged to it (which throws once it is spent).
void flattenCharged(CPolyline& polyline, const float* pts, int npts, bool closed, float tolerance,
                    SvgCurveBudget* budget) {
  if (pts == nullptr || npts < 1) return;
  // A path that might need more than the budget has left is counted before
  // any of its points are made: one over it is refused in the time counting
  // takes, without the memory.
  const size_t segments = static_cast<size_t>(npts - 1) / 3;
  if (budget && !budget->Fits(segments * kMostSegmentPoints)) {
    size_t beyondFirst = 0;
    // Counted no further than a count the budget refuses whatever it holds.
    for (size_t i = 0; i < segments && beyondFirst <= SvgCurveBudget::kMaxPoints + SvgCurveBudget::kFreePoints; ++i)
      beyondFirst += cubicPointCount(&pts[i * 6], tolerance) - 1;
    budget->Spend(beyondFirst);
    budget = nullptr;  // charged
  }
  polyline.Add(pts[0], pts[1], 0.0);
  // Only whole segments: a count that is not 1 + 3k never reads past the end.
  for (int i = 0; i + 3 < npts; i += 3) {
    const float* p = &pts[i * 2];
    const size_t before = polyline.m_points.size();
    flattenCubicBezier(polyline, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], tolerance, 0);
    if (budget) budget->Spend(polyline.m_points.size() - before - 1);
  }
  if (closed) polyline.Add(pts[0], pts[1], 0.0);
}

}  // namespace

void flattenCubicPath(CPolyline& polyline, const float* pts, int npts, bool closed,
                      float tolerance) {
  flattenCharged(polyline, pts, npts, closed, tolerance, nullptr);
}

namespace {

// What two outlines must share to be copies of one loop, worked out once per
// outline.
struct LoopSignature {
  Box3 box;
  double area = 0;    // enclosed area, whichever way the loop runs
  double length = 0;  // in XY
  double reach = 0;   // the tolerance with the rounding of coordinates this far out
};

LoopSignature loopSignature(const CPolyline& p, double tolerance) {
  LoopSignature s;
  s.box = p.GetBounds();
  double twiceArea = 0;
  const int n = p.Size();
  for (int i = 0; i + 1 < n; ++i) {
    twiceArea += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    s.length += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
  }
  if (n > 1) twiceArea += p[n - 1].x * p[0].y - p[0].x * p[n - 1].y;
  s.area = std::fabs(twiceArea) / 2;
  // The points were single-precision pixels: a copy drawn through another
  // transform may differ from the first by a few units in their last place.
  const double far = std::max({std::fabs(s.box.min.x), std::fabs(s.box.max.x),
                               std::fabs(s.box.min.y), std::fabs(s.box.max.y)});
  s.reach = tolerance + far * 2.4e-7;
  return s;
}

}  // namespace

bool removeCoincidentPolylines(std::vector<CPolyline>& list, float tolerance) {
  // P repeats K when each runs within the tolerance of the other (every vertex
  // of either lies that close to the other) and they enclose the same area with
  // the same length, so that neither a ring's inner wall, a letter's counter
  // nor a frame through another outline's corners counts as a copy. Copies
  // have boxes within the tolerance of each other: kept outlines are hashed by
  // their box on a grid coarser than that, and each outline is compared only
  // with the few whose box rounds to a neighbouring cell.
  std::vector<LoopSignature> signatures;
  signatures.reserve(list.size());
  double cell = 0;
  for (const CPolyline& p : list) {
    signatures.push_back(loopSignature(p, tolerance));
    cell = std::max(cell, 8 * signatures.back().reach);
  }
  if (!(cell > 0)) cell = 1;
  using Key = std::array<int64_t, 4>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = 1469598103934665603ull;
      for (const int64_t v : k) h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  const auto cellOf = [cell](double v) {
    const double c = v / cell;
    return c == c ? static_cast<int64_t>(std::floor(std::clamp(c, -4e18, 4e18))) : 0;  // NaN: one cell
  };
  std::unordered_map<Key, std::vector<size_t>, KeyHash> grid;
  std::vector<CPolyline> kept;
  std::vector<size_t> keptIndex;  // of each kept outline in `signatures`
  kept.reserve(list.size());
  keptIndex.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    CPolyline& p = list[i];
    const LoopSignature& s = signatures[i];
    const double v[4] = {s.box.min.x, s.box.min.y, s.box.max.x, s.box.max.y};
    // The cells a box within 2 reach of this one can round to: one or two a side.
    int64_t low[4], high[4];
    for (int k = 0; k < 4; ++k) {
      low[k] = cellOf(v[k] - 2 * s.reach);
      high[k] = cellOf(v[k] + 2 * s.reach);
    }
    bool duplicate = false;
    Key key;
    for (key[0] = low[0]; key[0] <= high[0] && !duplicate; ++key[0])
      for (key[1] = low[1]; key[1] <= high[1] && !duplicate; ++key[1])
        for (key[2] = low[2]; key[2] <= high[2] && !duplicate; ++key[2])
          for (key[3] = low[3]; key[3] <= high[3] && !duplicate; ++key[3]) {
            const auto found = grid.find(key);
            if (found == grid.end()) continue;
            for (const size_t k : found->second) {
              const LoopSignature& t = signatures[keptIndex[k]];
              const double tol = std::max(s.reach, t.reach);
              const bool boxes = std::fabs(s.box.min.x - t.box.min.x) <= tol &&
                                 std::fabs(s.box.min.y - t.box.min.y) <= tol &&
                                 std::fabs(s.box.max.x - t.box.max.x) <= tol &&
                                 std::fabs(s.box.max.y - t.box.max.y) <= tol;
              // Two flattenings of one loop enclose areas apart by at most the
              // tolerance along their length, and their lengths differ by
              // little; a loop that runs an edge twice does not.
              if (!boxes || std::fabs(s.area - t.area) > tol * (s.length + t.length) ||
                  std::fabs(s.length - t.length) > 1e-3 * std::max(s.length, t.length) + 4 * tol)
                continue;
              if (withinDistanceXY(kept[k], p, tol) && withinDistanceXY(p, kept[k], tol)) {
                duplicate = true;
                break;
              }
            }
          }
    if (duplicate) continue;
    grid[{cellOf(v[0]), cellOf(v[1]), cellOf(v[2]), cellOf(v[3])}].push_back(kept.size());
    kept.push_back(std::move(p));
    keptIndex.push_back(i);
  }
  list = std::move(kept);
  return true;
}

namespace {

// "<path id="logo">", or "<path> number 3" for an element without an id.
std::string describeShape(const SvgShape& shape) {
  if (!shape.id.empty()) return "<" + shape.element + " id=\"" + shape.id + "\">";
  return "<" + shape.element + "> number " + std::to_string(shape.number);
}

}  // namespace

void importSvgDocument(const SvgDocument& document, std::vector<CPolyline>& closed,
                       std::vector<CPolyline>& open, SvgImportReport* report,
                       double pixelsPerInch) {
  const double toInch = pixelsPerInch == 72 ? kUserUnitToInch : 1.0 / pixelsPerInch;
  const double limit = kMaxSvgCoordinate / toInch;  // in pixels
  const auto fits = [limit](const Point& p) {
    return std::fabs(p.x) <= limit && std::fabs(p.y) <= limit;  // false for NaN
  };
  if (report) {
    report->sizeUnit = document.sizeUnit;
    report->leftOut.insert(report->leftOut.end(), document.leftOut.begin(), document.leftOut.end());
  }
  // In pixels, a pixel being taken for as much as 1/pixelsPerInch inch.
  float tolerance = static_cast<float>(kFlattenToleranceMM / 25.4 / toInch);
  if (!(tolerance > 0) || !std::isfinite(tolerance))
    tolerance = static_cast<float>(kFlattenToleranceMM / 25.4 / kUserUnitToInch);
  std::vector<CPolyline> paths;
  std::vector<bool> isClosed;
  double low = HUGE_VAL, high = -HUGE_VAL;  // the curves' own extents in y
  SvgCurveBudget budget;
  for (const SvgShape& shape : document.shapes) {
    // An element is taken whole or left out whole: a subpath of it may be
    // another's hole.
    std::vector<CPolyline> flattened;
    bool fit = !shape.overflowed;
    budget.StartElement();
    for (size_t i = 0; i < shape.paths.size() && fit; ++i) {
      const SvgPath& path = shape.paths[i];
      CPolyline polyline;
      flattenCharged(polyline, path.pts.data(), std::min<int>(path.npts, static_cast<int>(path.pts.size() / 2)),
                     path.closed, tolerance, &budget);
      fit = std::all_of(polyline.m_points.begin(), polyline.m_points.end(), fits);
      flattened.push_back(std::move(polyline));
    }
    if (!fit) {
      if (report)
        report->leftOut.push_back(describeShape(shape) +
                                  " was left out: its coordinates are not finite or too far from "
                                  "the origin to extrude.");
      continue;
    }
    for (size_t i = 0; i < flattened.size(); ++i) {
      CPolyline& polyline = flattened[i];
      if (polyline.Size() == 0) continue;
      // The extents of the curves, not of their flattening, which may fall
      // short of them by the tolerance.
      const SvgPath& path = shape.paths[i];
      const int npts = std::min<int>(path.npts, static_cast<int>(path.pts.size() / 2));
      if (npts > 0) {
        low = std::min<double>(low, path.pts[1]);
        high = std::max<double>(high, path.pts[1]);
      }
      for (int k = 0; k + 3 < npts; k += 3) {
        const float* q = &path.pts[2 * k + 1];
        double a, b;
        bezierRange(q[0], q[2], q[4], q[6], a, b);
        low = std::min(low, a);
        high = std::max(high, b);
      }
      paths.push_back(std::move(polyline));
      isClosed.push_back(shape.paths[i].closed);
    }
  }
  // SVG's y runs down the page, ours up: the drawing is turned over within its
  // own extents, so it reads as every viewer shows it and its box stays where
  // the file puts it.
  for (size_t i = 0; i < paths.size(); ++i) {
    CPolyline& polyline = paths[i];
    for (Point& p : polyline.m_points) p.y = (low + high) - p.y;
    polyline *= toInch;
    (isClosed[i] ? closed : open).push_back(std::move(polyline));
  }
  removeCoincidentPolylines(closed, static_cast<float>(kDuplicateTolerance * toInch));
}

namespace {

// Runs one step of an import. A file that cannot be read or parsed, or that
// needs more memory than there is, is reported (the reason to the log and the
// report, "Could not open SVG image." on the standard output): false.
template <class Step>
bool importStep(const char* what, SvgImportReport* report, Step step) {
  try {
    step();
    return true;
  } catch (const tv::Exception& e) {
    spdlog::info("SVG import: {}", e.what());
    if (report) report->error = e.what();
  } catch (const std::bad_alloc&) {
    spdlog::info("SVG import: out of memory reading {}", what);
    if (report) report->error = "There is not enough memory to read the SVG file.";
  }
  consolePrintf("Could not open SVG image.\n");
  return false;
}

}  // namespace

bool readSvgFile(const char* path, std::string& text, SvgImportReport* report) {
  const std::string name = path != nullptr ? path : "";
  return importStep(name.c_str(), report, [&] { text = SvgDocument::ReadText(name); });
}

bool importSvgText(const std::string& text, std::vector<CPolyline>& closed, std::vector<CPolyline>& open,
                   SvgImportReport* report, double pixelsPerInch) {
  SvgDocument document;
  if (!importStep("the drawing", report,
                  [&] { document = SvgDocument::FromText(text, static_cast<float>(pixelsPerInch)); }))
    return false;
  return importStep("the drawing", report,
                    [&] { importSvgDocument(document, closed, open, report, pixelsPerInch); });
}

bool importSvgFile(const char* path, std::vector<CPolyline>& closed,
                   std::vector<CPolyline>& open, SvgImportReport* report, double pixelsPerInch) {
  std::string text;
  return readSvgFile(path, text, report) && importSvgText(text, closed, open, report, pixelsPerInch);
}
