// SVG outlines against their exact curves: each outline the import reads, in
// millimetres whichever unit the drawing is taken for, lies within the 0.001 mm
// curve tolerance of the curve the file draws, in place, and so do the edges
// of the slab made of it; an outside contour at that tolerance keeps every
// cutter out of the exact shape.
#include <doctest/doctest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "ExactCurves.h"
#include "TestScratch.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/SvgDocument.h"
#include "tolvane/SvgImport.h"

using namespace exactcurves;

namespace {

const std::string kSvgData = std::string(TV_TEST_DATA_DIR) + "/svg/";
constexpr double kCurveTolMM = 0.001;

// The subpaths of a drawing as dense curves in millimetres (pixels at `dpi`
// times `mmPerPixel`), each cubic sampled at 400 points in double precision,
// turned over in y within the extents of all the samples, as the import turns
// the drawing over.
std::vector<Curve> exactOutlines(const SvgDocument& doc, double mmPerPixel) {
  std::vector<Curve> curves;
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (const SvgShape& shape : doc.shapes)
    for (const SvgPath& path : shape.paths) {
      Curve c;
      const auto at = [&](int k) { return Point2d(path.pts[2 * k], path.pts[2 * k + 1]); };
      c.push_back(at(0));
      for (int i = 0; i + 3 < path.npts; i += 3)
        for (int s = 1; s <= 400; ++s) {
          const double t = s / 400.0, u = 1 - t;
          c.push_back(at(i) * (u * u * u) + at(i + 1) * (3 * u * u * t) + at(i + 2) * (3 * u * t * t) +
                      at(i + 3) * (t * t * t));
        }
      if (path.closed) c.push_back(c.front());
      for (const Point2d& p : c) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
      }
      curves.push_back(std::move(c));
    }
  for (Curve& c : curves)
    for (Point2d& p : c) p = Point2d(p.x * mmPerPixel, (low + high - p.y) * mmPerPixel);
  return curves;
}

// The closed outlines of a file as the 2-D import reads them, in millimetres.
std::vector<CPolyline> readMM(const std::string& path, double pixelsPerInch, double mmPerInch) {
  std::vector<CPolyline> closed, open;
  REQUIRE(importSvgFile(path.c_str(), closed, open, nullptr, pixelsPerInch));
  for (CPolyline& p : closed) p *= mmPerInch;
  return closed;
}

}  // namespace

TEST_CASE("SVG outlines lie within the curve tolerance of their exact curves, in place") {
  // font_serif.svg is sized in mm, so the 2-D import reads it at 96 px to the
  // inch; read at 72, it may be taken for inches or millimetres.
  struct Reading {
    double pixelsPerInch, mmPerInch;
  } readings[] = {{96, 25.4}, {72, 25.4}, {72, 1}};
  for (const Reading& r : readings) {
    CAPTURE(r.pixelsPerInch);
    CAPTURE(r.mmPerInch);
    const std::string file = kSvgData + "font_serif.svg";
    const std::vector<Curve> exact =
        exactOutlines(SvgDocument::FromFile(file, static_cast<float>(r.pixelsPerInch)), r.mmPerInch / r.pixelsPerInch);
    const std::vector<CPolyline> read = readMM(file, r.pixelsPerInch, r.mmPerInch);
    REQUIRE(read.size() == exact.size());
    double worst = 0;
    for (size_t i = 0; i < read.size(); ++i) worst = std::max(worst, deviation(toCurve(read[i]), exact[i], 0.05));
    CHECK(worst <= kCurveTolMM);
  }
}

TEST_CASE("SVG disc: an outside contour at tolerance 0.001 keeps every cutter out of it") {
  // A disc R20 at (30, 30) in a 60 mm drawing, drawn as two arcs from 45
  // degrees, so that its top and bottom fall inside a flattened segment. The
  // drawing is turned over within its own extents: the disc stays in place.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='60mm' height='60mm' viewBox='0 0 60 60'>"
      "<path d='M44.142135623730951 15.857864376269049 A20 20 0 0 1 15.857864376269049 44.142135623730951 "
      "A20 20 0 0 1 44.142135623730951 15.857864376269049 Z'/></svg>";
  const TempDir dir("svg_disc");
  const std::string path = (dir.path / "disc.svg").string();
  std::ofstream(path, std::ios::binary) << svg;
  const std::vector<CPolyline> read = readMM(path, 96, 25.4);
  REQUIRE(read.size() == 1);
  const Point2d centre(30, 30);
  const exactloops::Material disc = [&](const Point2d& p) { return std::max(0.0, p.Distance(centre) - 20); };
  double worst = 0;
  for (const Point& p : read[0].m_points) worst = std::max(worst, std::fabs(Point2d(p.x, p.y).Distance(centre) - 20));
  CHECK(worst <= kCurveTolMM);
  checkOutsideContour(read[0], disc, oppasses::box(-20, -20, -20, 80, 80, 0), 0.001);

  // And so do the slab's edges, in the model's single precision.
  const auto model = makeExtrudedModel(read, 3);
  REQUIRE(model);
  const auto loops = model->GetObject(0)->GetClosedChains();
  REQUIRE(loops.size() == 2);
  for (const CPolylinef& loop : loops) {
    CPolyline edge;
    for (int i = 0; i < loop.Size(); ++i) {
      edge.Add(loop[i].x, loop[i].y, 0);
      CHECK(std::fabs(Point2d(loop[i].x, loop[i].y).Distance(centre) - 20) <= kCurveTolMM);
    }
    checkOutsideContour(edge, disc, oppasses::box(-20, -20, -20, 80, 80, 0), 0.001);
  }
}
