#include "tolvane/SvgImport.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <spdlog/spdlog.h>

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/SvgDocument.h"
#include "tv/Box.h"
#include "tv/PolylineNear.h"
#include "tv/Exception.h"
#include "tv/Primitives.h"

namespace {

// One SVG user unit in inches (72 per inch).
constexpr double kUserUnitToInch = 0.013888888888888888;
constexpr float kFlattenTolerance = 0.01f;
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

void flattenCubicBezier(CPolyline& polyline, float x1, float y1, float x2, float y2, float x3,
                        float y3, float x4, float y4, float tolerance, int level) {
  // At the depth limit the piece ends at its end point, so a path never loses
  // one of its vertices, however large the curve.
  if (level > kMaxFlattenLevel) {
    polyline.Add(x4, y4, 0.0);
    return;
  }
  const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
  const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;

  // The curve lies within the hull of its four points, so its distance from
  // the chord is bounded by that of the two control points; the midpoint alone
  // lies on the chord of any symmetric S-shaped curve.
  const float d = std::max(segmentDistanceSquared(x2, y2, x1, y1, x4, y4),
                           segmentDistanceSquared(x3, y3, x1, y1, x4, y4));
  if (d > tolerance * tolerance) {
    flattenCubicBezier(polyline, x1, y1, x12, y12, x123, y123, x1234, y1234, tolerance, level + 1);
    flattenCubicBezier(polyline, x1234, y1234, x234, y234, x34, y34, x4, y4, tolerance, level + 1);
  } else {
    polyline.Add(x4, y4, 0.0);
  }
}

void flattenCubicPath(CPolyline& polyline, const float* pts, int npts, bool closed,
                      float tolerance) {
  if (pts == nullptr || npts < 1) return;
  polyline.Add(pts[0], pts[1], 0.0);
  // Only whole segments: a count that is not 1 + 3k never reads past the end.
  for (int i = 0; i + 3 < npts; i += 3) {
    const float* p = &pts[i * 2];
    flattenCubicBezier(polyline, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], tolerance, 0);
  }
  if (closed) polyline.Add(pts[0], pts[1], 0.0);
}

bool removeCoincidentPolylines(std::vector<CPolyline>& list, float tolerance) {
  // K covers P only when every vertex of K lies within the tolerance of P, so
  // K's box must lie inside P's box grown by it (a little more, for rounding).
  const double tol = tolerance;
  const double margin = tol * 1.001 + 1e-12;
  const auto insideGrown = [margin](const Box3& inner, const Box3& outer) {
    return inner.min.x >= outer.min.x - margin && inner.max.x <= outer.max.x + margin &&
           inner.min.y >= outer.min.y - margin && inner.max.y <= outer.max.y + margin;
  };
  std::vector<CPolyline> kept;
  std::vector<Box3> keptBoxes;
  kept.reserve(list.size());
  keptBoxes.reserve(list.size());
  for (CPolyline& p : list) {
    const Box3 box = p.GetBounds();
    bool duplicate = false;
    for (size_t i = 0; i < kept.size() && !duplicate; ++i)
      duplicate = insideGrown(keptBoxes[i], box) && withinDistanceXY(kept[i], p, tol);
    if (!duplicate) {
      kept.push_back(std::move(p));
      keptBoxes.push_back(box);
    }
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
  if (report) report->sizeUnit = document.sizeUnit;
  std::vector<CPolyline> paths;
  std::vector<bool> isClosed;
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (const SvgShape& shape : document.shapes) {
    // An element is taken whole or left out whole: a subpath of it may be
    // another's hole.
    std::vector<CPolyline> flattened;
    bool fit = !shape.overflowed;
    for (size_t i = 0; i < shape.paths.size() && fit; ++i) {
      const SvgPath& path = shape.paths[i];
      CPolyline polyline;
      flattenCubicPath(polyline, path.pts.data(), std::min<int>(path.npts, static_cast<int>(path.pts.size() / 2)),
                       path.closed, kFlattenTolerance);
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
      for (const Point& p : polyline.m_points) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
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
  removeCoincidentPolylines(closed, kDuplicateTolerance);
}

bool importSvgFile(const char* path, std::vector<CPolyline>& closed,
                   std::vector<CPolyline>& open, SvgImportReport* report, double pixelsPerInch) {
  SvgDocument document;
  try {
    document = SvgDocument::FromFile(path != nullptr ? path : "", static_cast<float>(pixelsPerInch));
  } catch (const tv::Exception& e) {
    spdlog::info("SVG import: {}", e.what());
    consolePrintf("Could not open SVG image.\n");
    return false;
  } catch (const std::bad_alloc&) {
    spdlog::info("SVG import: out of memory reading {}", path != nullptr ? path : "");
    consolePrintf("Could not open SVG image.\n");
    return false;
  }
  importSvgDocument(document, closed, open, report, pixelsPerInch);
  return true;
}
