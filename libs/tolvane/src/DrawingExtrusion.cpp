#include "tolvane/DrawingExtrusion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "FillCells.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/DxfReader.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/PolylineChain.h"
#include "tolvane/Tessellator.h"
#include "tv/dimension.h"
#include "tv/str.h"

namespace {

// Drops a last point that repeats the first, then adds the closed ones. A
// single point (a line, arc or circle of no size) is no outline.
void appendClosed(std::vector<CPolyline>& from, std::vector<CPolyline>& to) {
  for (CPolyline& p : from) {
    if (p.Size() > 1 && p.Last() == p.First()) p.RemoveLast();
    if (p.Size() > 1) to.push_back(std::move(p));
  }
}

// The XY boxes of the contours in a tree, searched for the contours that may
// hold a point: a contour's winding number is 0 at any point outside its box,
// so only those found need the winding test. Each box is widened by a
// millionth of its size, beyond what rounding in the test can reach, so no
// contour that the test would count is missed.
class ContourBoxes {
public:
  explicit ContourBoxes(const std::vector<CPolyline>& contours) {
    boxes.reserve(contours.size());
    for (size_t j = 0; j < contours.size(); ++j) {
      if (contours[j].Size() < 3) continue;  // encloses nothing
      Box box;
      box.index = j;
      for (const Point& p : contours[j].m_points) {
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
      }
      const double margin = ((box.x1 - box.x0) + (box.y1 - box.y0)) * 1e-6;
      box.x0 -= margin;
      box.y0 -= margin;
      box.x1 += margin;
      box.y1 += margin;
      // A contour with a coordinate that is not finite is tested everywhere.
      if (std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
          std::isfinite(box.y1))
        boxes.push_back(box);
      else
        everywhere.push_back(j);
    }
    if (boxes.empty()) return;
    nodes.reserve(boxes.size() / 2 + 1);
    nodes.resize(1);
    Build(0, 0, boxes.size());
  }

  // Calls f(j) for every contour j whose box holds p.
  template <class F>
  void ForEachHolding(const Point& p, F&& f) const {
    for (size_t j : everywhere) f(j);
    Search([&p](const Box& box) { return box.Holds(p); }, f);
  }

  // Contours whose boxes overlap or touch, directly or through others, in
  // groups: contours of different groups have no point in common. Each group
  // lists its contours in order, the groups in the order of their first.
  std::vector<std::vector<size_t>> Groups(size_t count) const {
    std::vector<size_t> parent(count);
    for (size_t j = 0; j < count; ++j) parent[j] = j;
    const auto root = [&parent](size_t j) {
      while (parent[j] != j) j = parent[j] = parent[parent[j]];
      return j;
    };
    const auto join = [&](size_t a, size_t b) {
      a = root(a);
      b = root(b);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    // A contour that cannot be placed shares the one group with all.
    if (!everywhere.empty())
      for (size_t j = 1; j < count; ++j) join(0, j);
    else
      for (const Box& box : boxes)
        Search([&box](const Box& other) { return box.Meets(other); },
               [&](size_t j) { join(box.index, j); });
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> slot(count, SIZE_MAX);
    for (size_t j = 0; j < count; ++j) {
      const size_t r = root(j);
      if (slot[r] == SIZE_MAX) {
        slot[r] = groups.size();
        groups.emplace_back();
      }
      groups[slot[r]].push_back(j);
    }
    return groups;
  }

private:
  struct Box {
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    size_t index = 0;
    bool Holds(const Point& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    bool Meets(const Box& b) const { return b.x0 <= x1 && x0 <= b.x1 && b.y0 <= y1 && y0 <= b.y1; }
  };

  // Calls f(j) for the contour j of every box that `test` accepts; a node's
  // box is tested first, and holds all of its boxes.
  template <class Test, class F>
  void Search(Test&& test, F&& f) const {
    if (nodes.empty()) return;
    size_t stack[128];
    size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes[stack[--top]];
      if (!test(node.box)) continue;
      if (node.left == 0) {
        for (size_t k = node.begin; k < node.end; ++k)
          if (test(boxes[k])) f(boxes[k].index);
      } else {
        stack[top++] = node.left;
        stack[top++] = node.left + 1;
      }
    }
  }
  // A leaf holds boxes [begin, end); an inner node's children are `left` and
  // `left + 1`.
  struct Node {
    Box box;
    size_t begin = 0, end = 0, left = 0;
  };

  // Fills node `at` with boxes [begin, end) and, beyond eight, halves them at
  // the median of their centres along the longer side, so the tree is about
  // log2(n) deep (well within the search's stack).
  void Build(size_t at, size_t begin, size_t end) {
    Box all;
    for (size_t k = begin; k < end; ++k) {
      all.x0 = std::min(all.x0, boxes[k].x0);
      all.y0 = std::min(all.y0, boxes[k].y0);
      all.x1 = std::max(all.x1, boxes[k].x1);
      all.y1 = std::max(all.y1, boxes[k].y1);
    }
    nodes[at].box = all;
    nodes[at].begin = begin;
    nodes[at].end = end;
    if (end - begin <= 8) return;
    const bool alongX = all.x1 - all.x0 >= all.y1 - all.y0;
    const size_t middle = begin + (end - begin) / 2;
    std::nth_element(boxes.begin() + static_cast<ptrdiff_t>(begin),
                     boxes.begin() + static_cast<ptrdiff_t>(middle),
                     boxes.begin() + static_cast<ptrdiff_t>(end), [alongX](const Box& a, const Box& b) {
                       return alongX ? a.x0 + a.x1 < b.x0 + b.x1 : a.y0 + a.y1 < b.y0 + b.y1;
                     });
    const size_t left = nodes.size();
    nodes.resize(left + 2);
    nodes[at].left = left;
    Build(left, begin, middle);
    Build(left + 1, middle, end);
  }

  std::vector<Box> boxes;
  std::vector<size_t> everywhere;
  std::vector<Node> nodes;
};

// How many of the other contours enclose each contour (its first edge's
// middle, by the winding number).
std::vector<int> nestingDepths(const std::vector<CPolyline>& contours, const ContourBoxes& boxes) {
  std::vector<int> depths(contours.size(), 0);
  for (size_t i = 0; i < contours.size(); ++i) {
    const CPolyline& c = contours[i];
    const Point probe = (c[0] + c[1]) * 0.5;
    int depth = 0;
    boxes.ForEachHolding(probe, [&](size_t j) {
      if (j != i && contours[j].WindingNumber(probe) != 0) ++depth;
    });
    depths[i] = depth;
  }
  return depths;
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

// The value in single precision, as a face keeps it. Through a volatile: g++
// 12 at -O2 vectorizes the round trip of two coordinates side by side and
// drops it, leaving the doubles as they were.
double singlePrecision(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}

// Twice the signed area of the triangle in XY.
double twiceArea(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// A fill triangle that makes no face wound like its neighbours: it has no
// area, or its corners in single precision (as the faces keep them) enclose
// none, or run the other way round, or read so to the faces' own check.
bool unsoundFillTriangle(const Point& a, const Point& b, const Point& c) {
  const auto single = [](const Point& p) { return Point(singlePrecision(p.x), singlePrecision(p.y), 0.0); };
  const double exact = twiceArea(a, b, c);
  const Point sa = single(a), sb = single(b), sc = single(c);
  const double kept = twiceArea(sa, sb, sc);
  if (exact == 0 || kept == 0 || (kept > 0) != (exact > 0)) return true;
  // The check multiplies and subtracts in single precision, within a few
  // millionths of the products: only a sliver can read the other way.
  const double products = std::fabs((sb.x - sa.x) * (sc.y - sa.y)) + std::fabs((sb.y - sa.y) * (sc.x - sa.x));
  if (std::fabs(kept) > 1e-4 * products && std::fabs(kept) > 1e-15) return false;
  return CFace2(sa, sb, sc, Point(0, 0, 1)).CheckOrder() != (exact > 0);
}

// Keeps the tessellator's triangle list empty on every way out.
struct ClearTriangles {
  CTessellator& t;
  explicit ClearTriangles(CTessellator& t) : t(t) { t.triangles.clear(); }
  ~ClearTriangles() { t.triangles.clear(); }
};

}  // namespace

double dxfJoinTolerance(bool unitsKnown, bool metric, double scale) {
  if (!unitsKnown) return 0.001;
  if (!(scale > 0) || !std::isfinite(scale)) scale = metric ? 1.0 : 25.4;
  return 0.0254 / scale;
}

void chainDxfLayers(const std::vector<DxfLayer>& layers, double t, std::vector<CPolyline>& closed,
                    std::vector<CPolyline>& open, double simplify) {
  // Each outline is simplified once, when it is complete: simplified again
  // after a join, its points would move further each time.
  std::vector<CPolyline> leftovers;
  for (const DxfLayer& layer : layers) {
    std::vector<CPolyline> layerOpen, layerClosed;
    for (const CPolyline& p : layer.polylines) {
      if (p.Size() == 0) continue;
      if (p.First() == p.Last())
        layerClosed.push_back(p);
      else
        layerOpen.push_back(p);
    }
    joinPolylines(layerOpen, layerClosed, t);
    for (CPolyline& p : layerClosed) p.Simplify(simplify);
    appendClosed(layerClosed, closed);
    for (CPolyline& p : layerOpen) leftovers.push_back(std::move(p));
  }
  std::vector<CPolyline> joined;
  for (double tolerance : {t, 2 * t, 4 * t, 8 * t}) joinPolylines(leftovers, joined, tolerance);
  for (CPolyline& p : joined) p.Simplify(simplify);
  for (CPolyline& p : leftovers) p.Simplify(simplify);
  appendClosed(joined, closed);
  for (CPolyline& p : leftovers) open.push_back(std::move(p));
}

bool gatherDxfOutlines(const std::string& utf8Path, DrawingOutlines& out,
                       std::vector<std::string>* problems) {
  CDxfReader reader(true);
  if (!reader.ReadFile(utf8Path)) return false;
  if (problems)
    for (const std::wstring& e : reader.errors) problems->push_back(toUtf8(e));
  out.unitsKnown = reader.UnitsKnown();
  if (out.unitsKnown) {
    out.metric = reader.IsMetric();
    out.scale = reader.scale;
  }
  chainDxfLayers(reader.GetLayers(), dxfJoinTolerance(out.unitsKnown, out.metric, out.scale), out.closed,
                 out.open, dxfSimplifyTolerance(reader.tolerance));
  return true;
}

std::string openOutlinesNote(const std::vector<CPolyline>& open, double toMM, bool mm) {
  const auto first = std::find_if(open.begin(), open.end(), [](const CPolyline& p) { return p.Size() > 0; });
  if (first == open.end()) return {};
  const size_t count = static_cast<size_t>(std::count_if(open.begin(), open.end(),
                                                         [](const CPolyline& p) { return p.Size() > 0; }));
  // A coordinate as lengths are shown: 3 decimals in mm, 4 in inches.
  const auto number = [&](double v) {
    Dimension d = Dimension::FromMM(v * toMM);
    d.ConvertUnits(mm);
    return d.ToString(mm ? 3 : 4, false);
  };
  const auto at = [&](const Point& p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; };
  const std::string where = "from " + at(first->First()) + " to " + at(first->Last()) + (mm ? " mm." : " in.");
  if (count == 1) return "1 open outline was left out (only closed outlines are extruded): it runs " + where;
  return fmt::format("{} open outlines were left out (only closed outlines are extruded); the first runs ",
                     count) + where;
}

CPolyline extrusionContour(const CPolyline& outline) {
  CPolyline c = outline;
  c.Simplify(1e-4);
  if (c.Size() > 1 && c.Last() == c.First()) c.RemoveLast();
  return c;
}

namespace {

// The extrusion contour of every outline, in order: made once per extrusion
// and shared by its range check, faces and edges.
std::vector<CPolyline> extrusionContours(const std::vector<CPolyline>& closed) {
  std::vector<CPolyline> contours;
  contours.reserve(closed.size());
  for (const CPolyline& outline : closed) contours.push_back(extrusionContour(outline));
  return contours;
}

std::vector<CFace2> extrudeContours(const std::vector<CPolyline>& outlineContours, double thickness,
                                    const ExtrusionProgress& progress) {
  const auto goOn = [&progress](double fraction) { return !progress || progress(fraction); };
  // The fill and the walls share one set of points, so their edges meet: the
  // tessellator is fed the contours as they are.
  std::vector<CPolyline> contours;
  for (const CPolyline& outline : outlineContours) {
    if (outline.Size() < 3) continue;
    CPolyline c = outline;
    c.SetZ(0);
    contours.push_back(std::move(c));
  }
  std::vector<CFace2> faces;
  if (contours.empty()) return faces;

  // Outlines apart from all others are filled on their own: under the odd
  // rule the fill of the whole is that of its separate groups, and the
  // tessellator's time grows faster than the number of outlines it is given
  // at once. A large fill is cut into cells; the points where the cuts cross
  // an outline come back in its contour, so the walls meet the fill there.
  const ContourBoxes boxes(contours);
  const std::vector<std::vector<size_t>> groups = boxes.Groups(contours.size());
  CTessellator& tess = CTessellator::Instance();
  ClearTriangles clear(tess);
  tess.SetWindingRule(CTessellator::kWindingOdd);
  size_t done = 0;
  std::vector<CPolyline> groupContours;
  for (const std::vector<size_t>& group : groups) {
    groupContours.clear();
    for (size_t j : group) groupContours.push_back(std::move(contours[j]));
    const size_t first = tess.triangles.size();
    tess.FillContours(groupContours);
    // The tessellator leaves triangles of no area where points line up
    // (along the cells' seams, on straight runs of outlines).
    removeFlatTriangles(tess.triangles, first, unsoundFillTriangle);
    for (size_t k = 0; k < group.size(); ++k) contours[group[k]] = std::move(groupContours[k]);
    done += group.size();
    if (done % 1024 < group.size() &&
        !goOn(0.6 * static_cast<double>(done) / static_cast<double>(contours.size())))
      return faces;
  }
  if (!goOn(0.6)) return faces;

  const Point down(0, 0, -1), up(0, 0, 1);
  const Point lift(0, 0, thickness);
  faces.reserve(tess.triangles.size() * 2);
  for (const TessTriangle& tri : tess.triangles) {
    Point p[3];
    for (int k = 0; k < 3; ++k) p[k] = Point(tri.p[k].x, tri.p[k].y, 0);
    faces.push_back(makeFace(p[0], p[1], p[2], down));
    faces.push_back(makeFace(p[0] + lift, p[1] + lift, p[2] + lift, up));
  }

  const std::vector<int> depths = nestingDepths(contours, boxes);
  if (!goOn(0.8)) return {};
  for (size_t i = 0; i < contours.size(); ++i) {
    if (i % 4096 == 4095 && !goOn(0.8 + 0.2 * static_cast<double>(i) / contours.size())) return {};
    const CPolyline& c = contours[i];
    // (b - a) x Z points right of the edge: outward for a counter-clockwise
    // boundary of material, inward for a clockwise one and for a hole.
    const bool outward = (c.Orientation() > 0) == (depths[i] % 2 == 0);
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

std::vector<CPolylinef> edgeLoops(const std::vector<CPolyline>& contours, double thickness) {
  std::vector<CPolylinef> loops;
  for (const CPolyline& c : contours) {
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

ExtrusionRange contourRange(const std::vector<CPolyline>& closed,
                            const std::vector<CPolyline>& contours, double thickness, Point* where) {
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
  for (const CPolyline& c : contours) {
    if (c.Size() < 3) continue;  // not extruded at all
    if (doubleArea(c, exact) != 0 && doubleArea(c, single) == 0)
      return found(ExtrusionRange::Collapses, c[0]);
  }
  return ExtrusionRange::Fits;
}

}  // namespace

std::vector<CFace2> extrudeOutlines(const std::vector<CPolyline>& closed, double thickness,
                                    const ExtrusionProgress& progress) {
  return extrudeContours(extrusionContours(closed), thickness, progress);
}

std::vector<CPolylinef> extrusionEdgeLoops(const std::vector<CPolyline>& closed, double thickness) {
  return edgeLoops(extrusionContours(closed), thickness);
}

ExtrusionRange checkExtrusionRange(const std::vector<CPolyline>& closed, double thickness,
                                   Point* where) {
  return contourRange(closed, extrusionContours(closed), thickness, where);
}

std::shared_ptr<CPolygonModel2> makeExtrudedModel(const std::vector<CPolyline>& closed,
                                                  double thickness,
                                                  const ExtrusionProgress& progress) {
  // The faces take about half the time, the object and its edges the rest.
  const auto goOn = [&progress](double fraction) { return !progress || progress(fraction); };
  const std::vector<CPolyline> contours = extrusionContours(closed);
  if (contourRange(closed, contours, thickness, nullptr) != ExtrusionRange::Fits) return nullptr;
  std::vector<CFace2> faces = extrudeContours(
      contours, thickness, [&goOn](double fraction) { return goOn(fraction * 0.5); });
  if (faces.empty() || !goOn(0.5)) return nullptr;
  auto object = makePolygonObject(tvPolygonObject::kPlain, faces, {}, edgeLoops(contours, thickness));
  if (!goOn(0.75)) return nullptr;
  object->RecomputeBounds();
  object->BuildEdges(false);
  if (!goOn(1.0)) return nullptr;
  auto model = std::make_shared<CPolygonModel2>();
  model->AddObject(object);
  model->Set2D(true);
  return model;
}
