#pragma once
// The silhouette and corner analysis shared by the cutout and pencil
// operations: concave bends of the cutter-location net are filtered by the
// machining regions and chained into paths; each path is classified as an
// outline with the part on one side and nothing on the other (outer), or as a
// corner with model on both sides; closed outer outlines are nested into a
// tree so that inner outlines come before those that surround them.

#include <memory>
#include <vector>

#include "camlib/MachineRegion.h"
#include "camlib/MatSideTracer.h"
#include "camlib/PocketSort.h"
#include "camlib/cl.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

namespace cam {
class DropCutterTarget;
}
namespace tv {
class cl_net;
}

// One classified outline.
struct processed_points {
  CPolyline outline;   // closed (last point repeats the first) when `closed`
  bool closed = false;  // closed by appending its start point
  bool outer = false;   // more than 75 % of its probed segments have no model on one side
};

// The bends of the net sharper than the net bend angle, without those outside
// the setup region (when there is one), above `top`, or outside the
// operation's own region shifted by the setup origin (when it has boundary
// loops), chained with the material-side tracer at `traceDistance`.
std::vector<MatSideTracer::path_t> traceOutlineBends(tv::cl_net& net, double top,
                                                     const MachineRegion* setupRegion,
                                                     const MachineRegion& opRegion,
                                                     const Point& origin, double traceDistance);

// The traced paths cut where they step up or down a wall: more than the
// tolerance in height and steeper than 80 degrees (no step the tracer would
// choose among others). The tracer takes a lone neighbour whatever its
// direction, so where the bends at the foot of a wall and those of a ledge
// higher up (a shank's underside resting on the part's top edge, a ring
// narrower than the trace distance) come near each other, one path runs along
// the foot and goes on along the ledge; as one path it would have the part on
// one side for only part of its length. Each piece is classified by itself.
std::vector<MatSideTracer::path_t> splitAtWalls(std::vector<MatSideTracer::path_t> paths, double tolerance);

// The floor as the net's cutter locations hold it: their heights are single
// precision, so a traced point on the floor lies at this height, up to half a
// step of single precision above or below the floor itself. The traced paths
// are checked against the model at this height: were they checked at the
// floor, every point on it could read as a point below the floor, and the
// checks would lift pieces of a pass along the floor over the model nearby
// (which pieces, hanging on the floor's last bits).
double tracedFloor(double floorZ);

// Classifies one traced path: closes it when it has more than 5 points and its
// ends lie within traceDistance, simplifies it within 0.2 x tolerance, drops it
// (null) when shorter than the outline length factor x maxRadius, probes both
// sides of every segment at a quarter of the cutter's top radius and orients
// it with the higher side (the part) on the right of the travel.
std::shared_ptr<processed_points> classifyOutline(const MatSideTracer::path_t& path,
                                                  const drop_cutter& cutter,
                                                  const cam::DropCutterTarget& target,
                                                  double floorZ, double tolerance,
                                                  double maxRadius, double traceDistance);

// Nests the closed outlines (pocket_sort::BuildFromPolylines) and files each
// open outline under the first top-level node that takes it; open outlines no
// node takes are returned in `loose`.
void buildOutlineTree(const std::vector<CPolyline>& closed, const std::vector<CPolyline>& open,
                      pocket_sort& tree, std::vector<CPolyline>& loose);
