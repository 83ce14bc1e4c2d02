#pragma once
// Turning raw triangles into polygon objects, and shapes derived from objects:
// welding a face list into an object with its feature-edge chains, fitting
// drill holes to an object's edge records, tracing the outline of the model
// seen from above. Nothing here keeps state between calls.

#include <memory>
#include <vector>

#include "camlib/HoleDetection.h"
#include "tv/Polyline.h"
#include "tv/Polyline2d.h"
#include "tv/Primitives.h"

class tvPolygonObject;

// Weld tolerance of buildPolygonObject.
constexpr double kBuildWeldTolerance = 0.0025;

// The farthest a model coordinate may lie from the origin, in mm. Welding
// works on integer cells of kBuildWeldTolerance, whose range ends near 5.3e6
// mm; readers refuse coordinates beyond this before anything is welded.
constexpr double kMaxModelCoordinate = 1.0e6;

// Finite and within kMaxModelCoordinate of zero.
bool isModelCoordinate(double v);
bool isModelPoint(const Point& p);
bool isModelPoint(const Pointf& p);
// Every corner a model coordinate and every normal finite.
bool facesInModelRange(const std::vector<CFace2>& faces);
// The right-handed unit normal of a face's corner order (zero for a face
// without area): what a face gets when its stored normal is unusable.
Pointf cornerNormal(const CFace2& face);

// Removes the faces that collapse when welded at kBuildWeldTolerance from the
// caller's vector (the rest keep their order) and returns a new object of the
// given type made from what remains, with its feature-edge chains (none when
// edge finding is off or the faces are too many).
std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces);

// The same with chains already found and the weld tolerance given.
std::shared_ptr<tvPolygonObject> buildPolygonObject(int type, std::vector<CFace2>& faces,
                                                    const std::vector<CPolylinef>& openChains,
                                                    const std::vector<CPolylinef>& closedChains,
                                                    double tolerance);

// Appends the holes fitted to the object's edge records (profiles of at least
// 10 points), then merges similar holes over the whole list.
void collectHolesFromEdges(const std::shared_ptr<tvPolygonObject>& object,
                           std::vector<CHole>& holes, double tolerance);

// The closed outlines of the objects that are not supports, seen from above:
// their faces are rasterised into a height grid over their XY bounds (grown by
// 0.2 on every side) with `divisions` cells along the longer side, and the
// covered cells are traced. The points are cell positions (a traced corner
// takes the position of the cell to its lower right), so the outlines follow
// the silhouette to within a cell or two. No such object gives no outline.
std::vector<CPolyline2d> computeModelOutline(
    const std::vector<std::shared_ptr<tvPolygonObject>>& objects, int divisions);
