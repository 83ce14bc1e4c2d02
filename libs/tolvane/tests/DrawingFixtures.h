#pragma once
// Small 2-D drawings written by the tests: DXF texts with an optional header
// and LINE, LWPOLYLINE and CIRCLE entities, and SVG texts with one path. Also
// the checks the extrusion tests share: a closed mesh uses every edge exactly
// twice (a sound one once in each direction, with no face of no area), and its
// signed volume.

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tolvane/DxfReader.h"
#include "tv/Primitives.h"

namespace drawing {

// Every polyline a DXF reader gathered, layer after layer.
inline std::vector<CPolyline> polylinesOf(const CDxfReader& reader) {
  std::vector<CPolyline> result;
  for (const DxfLayer& layer : reader.layers)
    result.insert(result.end(), layer.polylines.begin(), layer.polylines.end());
  return result;
}

struct Dxf {
  std::string header;  // group pairs of the HEADER section
  std::string body;    // group pairs of the ENTITIES section

  static std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
  }
  Dxf& Measurement(int value) {
    header += "9\n$MEASUREMENT\n70\n" + std::to_string(value) + "\n";
    return *this;
  }
  Dxf& InsUnits(int value) {
    header += "9\n$INSUNITS\n70\n" + std::to_string(value) + "\n";
    return *this;
  }
  // A TEXT entity showing `text` (horizontally justified by group 72).
  Dxf& Note(const std::string& text) {
    body += "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\n" + text + "\n72\n1\n";
    return *this;
  }
  Dxf& Line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
    body += "0\nLINE\n8\n" + layer + "\n10\n" + num(x1) + "\n20\n" + num(y1) + "\n30\n0\n11\n" +
            num(x2) + "\n21\n" + num(y2) + "\n31\n0\n";
    return *this;
  }
  // A closed (flag 1) or open light-weight polyline through the points.
  Dxf& Polyline(const std::vector<std::pair<double, double>>& points, bool closed,
                const std::string& layer = "0") {
    body += "0\nLWPOLYLINE\n8\n" + layer + "\n90\n" + std::to_string(points.size()) + "\n70\n" +
            (closed ? "1" : "0") + "\n";
    for (const auto& [x, y] : points) body += "10\n" + num(x) + "\n20\n" + num(y) + "\n";
    return *this;
  }
  Dxf& Square(double x0, double y0, double side, const std::string& layer = "0") {
    return Polyline({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, true,
                    layer);
  }
  Dxf& Circle(double cx, double cy, double r, const std::string& layer = "0") {
    body += "0\nCIRCLE\n8\n" + layer + "\n10\n" + num(cx) + "\n20\n" + num(cy) + "\n30\n0\n40\n" +
            num(r) + "\n";
    return *this;
  }
  std::string Text() const {
    std::string t;
    if (!header.empty()) t += "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n";
    t += "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
    return t;
  }
};

// A 2 x 2 inch square (144 user units) with a 1 x 1 inch square hole in the
// middle, as one path of two sub-paths.
inline std::string svgSquareWithHole() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
         "<path d=\"M 0 0 L 144 0 L 144 144 L 0 144 Z M 36 36 L 108 36 L 108 108 L 36 108 Z\"/>"
         "</svg>";
}

// Every undirected edge (by exact corner positions) counted over the faces.
template <class Faces>
std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int>
edgeUses(const Faces& faces) {
  std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> uses;
  for (const auto& f : faces) {
    const Pointf c[3] = {f.p1, f.p2, f.p3};
    for (int k = 0; k < 3; ++k) {
      auto a = std::make_tuple(c[k].x, c[k].y, c[k].z);
      auto b = std::make_tuple(c[(k + 1) % 3].x, c[(k + 1) % 3].y, c[(k + 1) % 3].z);
      if (b < a) std::swap(a, b);
      ++uses[{a, b}];
    }
  }
  return uses;
}

// Closed: every edge is shared by exactly two faces.
template <class Faces>
bool isClosedMesh(const Faces& faces) {
  const auto uses = edgeUses(faces);
  if (uses.empty()) return false;
  for (const auto& [edge, count] : uses)
    if (count != 2) return false;
  return true;
}

// Where a closed mesh is not a sound surface: edges (by exact corner
// positions) not used exactly once in each direction, and faces of no area
// (corners that coincide or lie on one line, computed from the faces' own
// single-precision corners).
struct SurfaceFaults {
  size_t unpairedEdges = 0;
  size_t flatFaces = 0;
};
template <class Faces>
SurfaceFaults surfaceFaults(const Faces& faces) {
  using Corner = std::tuple<float, float, float>;
  std::map<std::pair<Corner, Corner>, int> uses;
  SurfaceFaults faults;
  for (const auto& f : faces) {
    const Pointf c[3] = {f.p1, f.p2, f.p3};
    for (int k = 0; k < 3; ++k)
      ++uses[{{c[k].x, c[k].y, c[k].z}, {c[(k + 1) % 3].x, c[(k + 1) % 3].y, c[(k + 1) % 3].z}}];
    const Point a(f.p1), b(f.p2), o(f.p3);
    const Point n = (a - o).Cross(b - o);
    if (n.x == 0 && n.y == 0 && n.z == 0) ++faults.flatFaces;
  }
  for (const auto& [edge, count] : uses) {
    const auto back = uses.find({edge.second, edge.first});
    if (count != 1 || back == uses.end() || back->second != 1) ++faults.unpairedEdges;
  }
  return faults;
}

// Signed volume over faces wound counter-clockwise seen from outside.
template <class Faces>
double signedVolume(const Faces& faces) {
  double v = 0;
  for (const auto& f : faces) {
    const Point a(f.p1), b(f.p2), c(f.p3);
    v += a.Dot(b.Cross(c)) / 6.0;
  }
  return v;
}

}  // namespace drawing
