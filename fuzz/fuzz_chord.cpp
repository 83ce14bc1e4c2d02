// The closer weighing of a tapered cutter's chord: where the drop set vouches
// that the cutter nowhere stands higher above the straight move between two
// drops than the allowance (or at the places a probe may stand, nowhere
// there), drops along the move must show it. And the chord between the two
// drops is split the same with the chord shortcuts as without them (the
// probing they spare could have kept no point). Where the set vouches that
// the move follows the drops within the allowance, above and below, drops
// along it show that too. The input is a small model,
// a cutter, an allowance and a chord (ChordInput.h).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChordInput.h"
#include "FuzzCommon.h"
#include "camlib/PathProjection.h"
#include "camlib/PolygonGeometry.h"
#include "camlib/clGeometry.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/progress.h"

namespace {

float dropAt(const tv::cl_geometry& set, const drop_cutter& cutter, double x, double y) {
  tv::cl_point p(static_cast<float>(x), static_cast<float>(y), -1000.0f);
  set.DropCutter(p, cutter, 0);
  return p.z;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chordfuzz::chord_input_t in;
  if (!chordfuzz::readChordInput(data, size, in)) return 0;
  const drop_cutter& cutter = *in.cutter;
  std::vector<CFace2> faces;
  for (const auto& f : in.facets) faces.emplace_back(f[0], f[1], f[2], Point(0, 0, 1));
  polygon_geometry model;
  model.AddMesh(std::shared_ptr<tvIndexedPolygonObject>(tvIndexedPolygonObject::FromFaces(faces, false)));
  const auto set = model.BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(), cutter.StepoverForScallop(0.025) / 3,
                                                   0.025, std::make_shared<tv::progress>());
  if (!set) return 0;
  const float za = dropAt(*set, cutter, in.ax, in.ay), zb = dropAt(*set, cutter, in.bx, in.by);
  if (za <= -1000.0f || zb <= -1000.0f) return 0;
  // The chord's ends as the probing has them (single precision).
  const Point a = tv::cl_point(Point(in.ax, in.ay, za + in.liftA)).ToPoint();
  const Point b = tv::cl_point(Point(in.bx, in.by, zb + in.liftB)).ToPoint();
  // What the drops' single precision may add: their heights, and their
  // places rounded off the chord, at the flank's slope.
  const double slack = 1e-5 + 2e-7 * (1 + cutter.GetFlankSlope()) * (1 + std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y)) +
                       2e-7 * (std::fabs(a.z) + std::fabs(b.z));
  const auto over = [&](double u) {
    const Point p = a + (b - a) * u;
    return double(dropAt(*set, cutter, p.x, p.y)) - p.z;
  };
  if (set->ChordStaysUnder(cutter, a, b, in.allowance, nullptr)) {
    for (int k = 0; k <= 400; ++k)
      if (over(k / 400.0) > in.allowance + slack) {
        std::fprintf(stderr, "the cutter stands %g above the vouched chord at %g (allowance %g)\n", over(k / 400.0),
                     k / 400.0, in.allowance);
        std::abort();
      }
  }
  std::vector<Point> places;
  for (int k = 0; k < 16; ++k) {
    const double u = (k + 0.5) / 16;
    Point p = tv::cl_point(a + (b - a) * u).ToPoint();
    p.z = a.z + (b.z - a.z) * u + in.allowance;
    places.push_back(p);
  }
  if (set->ChordStaysUnder(cutter, a, b, in.allowance, &places)) {
    for (const Point& p : places)
      if (double(dropAt(*set, cutter, p.x, p.y)) > p.z + slack) {
        std::fprintf(stderr, "the cutter stands above a vouched place (%g, %g)\n", p.x, p.y);
        std::abort();
      }
  }
  // Where the set vouches that the move between the two drops follows the
  // drops along it (it neither cuts in nor passes above them by more than the
  // allowance), they show it.
  const Point da = tv::cl_point(Point(in.ax, in.ay, za)).ToPoint(), db = tv::cl_point(Point(in.bx, in.by, zb)).ToPoint();
  if (set->ChordFollows(cutter, da, db, -1000, in.allowance)) {
    for (int k = 0; k <= 400; ++k) {
      const Point p = da + (db - da) * (k / 400.0);
      const double off = double(dropAt(*set, cutter, p.x, p.y)) - p.z;
      if (std::fabs(off) > in.allowance + slack) {
        std::fprintf(stderr, "the cutter stands %g off the chord vouched to follow at %g (allowance %g)\n", off,
                     k / 400.0, in.allowance);
        std::abort();
      }
    }
  }
  std::vector<Point> split[2];
  for (const bool on : {true, false}) {
    set->SetChordShortcuts(on);
    tv::cl_point_heap heap;
    tv::cl_path path;
    path.push_back(tv::copyHeapPoint(heap, tv::cl_point(da)));
    path.push_back(tv::copyHeapPoint(heap, tv::cl_point(db)));
    splitGougingChord(*set, heap, path, path.begin(), std::next(path.begin()), in.allowance, in.allowance / 5, cutter,
                      -1000);
    for (const tv::cl_point* p : path) split[on ? 0 : 1].push_back(p->ToPoint());
    tv::freeHeapPoints(heap, path);
  }
  set->SetChordShortcuts(true);
  if (split[0] != split[1]) {
    std::fprintf(stderr, "the chord was split into %zu points with the shortcuts, %zu without\n", split[0].size(),
                 split[1].size());
    std::abort();
  }
  return 0;
}
