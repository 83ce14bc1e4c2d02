#pragma once
// Flat triangles taken out of a face's and a solid's triangles, and the
// triangles of a sphere split where they lie too deep.
#include <cstdint>
#include <utility>
#include <vector>

#include "StepCommon.h"
#include "tolvane/PolygonObject.h"
#include "tv/Primitives.h"

namespace step_read {

// The model keeps its points in single precision, and a triangle whose
// height over its longest side is within the rounding of its corners may turn
// either way there (a whole fan of them lies on one line where the mesher
// joins a cone's apex to the nodes of one ruling). Below this height a
// triangle counts as flat; no side may be shorter than this either (the
// object drops triangles with a side under 1e-5).
double flatHeight(const Point& a, const Point& b, const Point& c);

// Whether (a, b, c) keeps its shape in single precision and turns to the
// side of `towards`.
bool keepsShape(const Point& a, const Point& b, const Point& c, const Point& towards);

// Takes the flat triangles out of a face's triangulation (see flatHeight):
// where the corner opposite a flat triangle's longest side lies within that
// side, the side is flipped with the triangle beyond it, which splits that
// triangle at the corner. The sides the face shares with its neighbours, and
// so the solid's closing, stay as they are. A flip is made only where both
// triangles it makes keep their shape and turn as the one they replace; each
// flip leaves one flat triangle fewer.
void flipFlatTriangles(const std::vector<Point>& nodes, std::vector<Triangle>& triangles);

// The mesher keeps each step of a sphere's node grid within the deflection,
// but a triangle spans a step both ways, and some triangles beside the face's
// edges lay up to twice the deflection inside the sphere (0.0052 mm at
// 0.0025). Each triangle's deepest point (its point nearest the centre) is
// found exactly; where it lies too deep, a node is added on the sphere there:
// inside, the triangle becomes three; on an edge between two triangles of the
// face, both are split at it. The face's boundary is left as it is: its edges
// keep within the deflection on their own, and its neighbours meet it there.
// The depth allowed leaves room for the single-precision rounding of the
// model's points.
void refineSphereTriangles(std::vector<Point>& nodes, std::vector<Triangle>& triangles,
                           const Point& centre, double radius, double deflection);

// What flipFlatTriangles leaves, where a flat triangle's longest side is
// one its face shares with a neighbour (and a filled face's flat triangles,
// whose every side but one is shared): the solid's triangles, corners told
// apart by their single-precision point, are flipped in the same way across
// faces where the flat triangle has no turn at all in single precision (the
// object would drop it, opening the solid). One that still turns stays: the
// two triangles a flip makes lie across the crease between the faces, and
// far from the origin, where a triangle up to 0.095 mm tall counts as flat, those
// of a plane cutting a sphere 100 m out lay 0.046 mm off both surfaces.
// A few passes, each going over all the triangles once.
// The pairs of triangles flipped together are added to `flipped` when given.
void flipFlatTrianglesAcrossFaces(std::vector<CFace2>& faces,
                                  std::vector<std::pair<uint32_t, uint32_t>>* flipped = nullptr);

}  // namespace step_read
