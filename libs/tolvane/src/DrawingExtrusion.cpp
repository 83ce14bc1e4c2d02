#include "tolvane/DrawingExtrusion.h"

#include "tolvane/BuildPolygonObject.h"
#include "tolvane/DxfReader.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolylineChain.h"
#include "tolvane/Tessellator.h"

namespace {

// Drops a last point that repeats the first, then adds the closed ones.
void appendClosed(std::vector<CPolyline>& from, std::vector<CPolyline>& to) {
  for (CPolyline& p : from) {
    if (p.Size() > 1 && p.Last() == p.First()) p.RemoveLast();
    to.push_back(std::move(p));
  }
}

// How many of the other contours enclose contour i (its first edge's middle).
int nestingDepth(const std::vector<CPolyline>& contours, size_t i) {
  const CPolyline& c = contours[i];
  const Point probe = (c[0] + c[1]) * 0.5;
  int depth = 0;
  for (size_t j = 0; j < contours.size(); ++j)
    if (j != i && contours[j].Size() >= 3 && contours[j].WindingNumber(probe) != 0) ++depth;
  return depth;
}

CFace2 makeFace(const Point& a, const Point& b, const Point& c, const Point& normal) {
  CFace2 face(a, b, c, normal);
  face.FixOrder();
  return face;
}

// Twice the signed area of the contour, its points taken relative to the first
// (so that far from the origin the differences keep their digits).
template <class Round>
double doubleArea(const CPolyline& c, Round round) {
  const Point o = round(c[0]);
  double sum = 0;
  for (int i = 1; i + 1 < c.Size(); ++i) {
    const Point a = round(c[i]) - o, b = round(c[i + 1]) - o;
    sum += a.x * b.y - a.y * b.x;
  }
  return sum;
}

// Keeps the tessellator's triangle list empty on every way out.
struct ClearTriangles {
  CTessellator& t;
  explicit ClearTriangles(CTessellator& t) : t(t) { t.triangles.clear(); }
  ~ClearTriangles() { t.triangles.clear(); }
};

}  // namespace

double dxfJoinTolerance(bool unitsKnown, bool metric) {
  return unitsKnown && metric ? 0.0254 : 0.001;
}

void chainDxfLayers(const std::vector<DxfLayer>& layers, double t, std::vector<CPolyline>& closed,
                    std::vector<CPolyline>& open) {
  std::vector<CPolyline> leftovers;
  for (const DxfLayer& layer : layers) {
    std::vector<CPolyline> layerOpen, layerClosed;
    for (CPolyline p : layer.polylines) {
      p.Simplify(t / 5);
      if (p.Size() == 0) continue;
      if (p.First() == p.Last())
        layerClosed.push_back(std::move(p));
      else
        layerOpen.push_back(std::move(p));
    }
    chainPolylines(layerOpen, layerClosed, t);
    appendClosed(layerClosed, closed);
    for (CPolyline& p : layerOpen) leftovers.push_back(std::move(p));
  }
  std::vector<CPolyline> joined;
  for (double tolerance : {t, 2 * t, 4 * t, 8 * t}) chainPolylines(leftovers, joined, tolerance);
  appendClosed(joined, closed);
  for (CPolyline& p : leftovers) open.push_back(std::move(p));
}

bool gatherDxfOutlines(const std::string& utf8Path, DrawingOutlines& out) {
  CDxfReader reader(true);
  if (!reader.ReadFile(utf8Path)) return false;
  out.unitsKnown = reader.UnitsKnown();
  if (out.unitsKnown) {
    out.metric = reader.IsMetric();
    out.scale = reader.scale;
  }
  chainDxfLayers(reader.GetLayers(), dxfJoinTolerance(out.unitsKnown, out.metric), out.closed,
                 out.open);
  return true;
}

CPolyline extrusionContour(const CPolyline& outline) {
  CPolyline c = outline;
  c.Simplify(1e-4);
  if (c.Size() > 1 && c.Last() == c.First()) c.RemoveLast();
  return c;
}

std::vector<CFace2> extrudeOutlines(const std::vector<CPolyline>& closed, double thickness) {
  // The fill and the walls share one set of points, so their edges meet.
  std::vector<CPolyline> contours;
  for (const CPolyline& outline : closed) {
    CPolyline c = extrusionContour(outline);
    c.SetZ(0);
    if (c.Size() >= 3) contours.push_back(std::move(c));
  }
  std::vector<CFace2> faces;
  if (contours.empty()) return faces;

  CTessellator& tess = CTessellator::Instance();
  ClearTriangles clear(tess);
  tess.SetWindingRule(CTessellator::kWindingOdd);
  tess.BeginPolygon();
  for (const CPolyline& c : contours) tess.AddContour(c);
  tess.EndPolygon();

  const Point down(0, 0, -1), up(0, 0, 1);
  const Point lift(0, 0, thickness);
  faces.reserve(tess.triangles.size() * 2);
  for (const TessTriangle& tri : tess.triangles) {
    Point p[3];
    for (int k = 0; k < 3; ++k) p[k] = Point(tri.p[k].x, tri.p[k].y, 0);
    faces.push_back(makeFace(p[0], p[1], p[2], down));
    faces.push_back(makeFace(p[0] + lift, p[1] + lift, p[2] + lift, up));
  }

  for (size_t i = 0; i < contours.size(); ++i) {
    const CPolyline& c = contours[i];
    // (b - a) x Z points right of the edge: outward for a counter-clockwise
    // boundary of material, inward for a clockwise one and for a hole.
    const bool outward = (c.Orientation() > 0) == (nestingDepth(contours, i) % 2 == 0);
    const int n = c.Size();
    for (int k = 0; k < n; ++k) {
      const Point a = c[k];
      const Point b = c[(k + 1) % n];
      Point normal = (b - a).Cross(up);
      if (!outward) normal = normal * -1.0;
      normal.TryMakeUnit();
      faces.push_back(makeFace(a, b, a + lift, normal));
      faces.push_back(makeFace(b, b + lift, a + lift, normal));
    }
  }
  return faces;
}

std::vector<CPolylinef> extrusionEdgeLoops(const std::vector<CPolyline>& closed, double thickness) {
  std::vector<CPolylinef> loops;
  for (const CPolyline& outline : closed) {
    const CPolyline c = extrusionContour(outline);
    if (c.Size() < 2) continue;
    CPolylinef loop(c);
    if (!(loop.Last() == loop.First())) loop.Add(loop.First());
    loop.SetZ(0);
    loops.push_back(loop);
    loop.SetZ(static_cast<float>(thickness));
    loops.push_back(loop);
  }
  return loops;
}

ExtrusionRange checkExtrusionRange(const std::vector<CPolyline>& closed, double thickness,
                                   Point* where) {
  const auto found = [where](ExtrusionRange kind, const Point& at) {
    if (where) *where = at;
    return kind;
  };
  if (!isModelCoordinate(thickness)) return found(ExtrusionRange::TooFar, Point(0, 0, thickness));
  for (const CPolyline& outline : closed)
    for (const Point& p : outline.m_points)
      if (!isModelPoint(p)) return found(ExtrusionRange::TooFar, p);
  // The faces and edges keep single-precision points: an outline whose
  // rounded points enclose nothing would give faces that collapse.
  const auto exact = [](const Point& p) { return p; };
  const auto single = [](const Point& p) {
    return Point(static_cast<float>(p.x), static_cast<float>(p.y), 0.0);
  };
  for (const CPolyline& outline : closed) {
    const CPolyline c = extrusionContour(outline);
    if (c.Size() < 3) continue;  // not extruded at all
    if (doubleArea(c, exact) != 0 && doubleArea(c, single) == 0)
      return found(ExtrusionRange::Collapses, c[0]);
  }
  return ExtrusionRange::Fits;
}

std::shared_ptr<CPolygonModel2> makeExtrudedModel(const std::vector<CPolyline>& closed,
                                                  double thickness) {
  if (checkExtrusionRange(closed, thickness) != ExtrusionRange::Fits) return nullptr;
  std::vector<CFace2> faces = extrudeOutlines(closed, thickness);
  if (faces.empty()) return nullptr;
  auto object = makePolygonObject(tvPolygonObject::kPlain, faces, {},
                                  extrusionEdgeLoops(closed, thickness));
  object->RecomputeBounds();
  object->BuildEdges(false);
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(object);
  model->Set2D(true);
  return model;
}
