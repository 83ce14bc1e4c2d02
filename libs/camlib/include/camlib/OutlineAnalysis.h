#pragma once
// The silhouette and corner analysis shared by the cutout and pencil
// operations: concave bends of the cutter-location net are filtered by the
// machining regions and chained into paths; each path is classified as an
// outline with the part on one side and nothing on the other (outer), or as a
// corner with model on both sides; closed outer outlines are nested into a
// tree so that inner outlines come before those that surround them.

#include <functional>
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
// loops), chained with the material-side tracer at `traceDistance`. The
// work stops once `node` (when given) is cancelled, heard while the bends are
// placed as well, and then gives nothing; its bar follows the placing, the
// keeping to the regions and the tracing in turn.
std::vector<MatSideTracer::path_t> traceOutlineBends(tv::cl_net& net, double top,
                                                     const MachineRegion* setupRegion,
                                                     const MachineRegion& opRegion,
                                                     const Point& origin, double traceDistance,
                                                     tv::progress* node = nullptr);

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

// Joins classified open outlines (the part on the right of their travel) end
// to start where the trace broke off: a notch's floor narrower than the
// trace distance at the net's last line across it leaves the bends on its two
// sides unchained. An end joins a start (its own or another outline's) within
// `bridge` of it when `canBridge` takes the move between them, the nearest
// first. Outlines joined into a ring are closed (the first point repeated)
// and move to `closed`; the others stay in `open`, in the order of their first
// pieces.
void joinOpenOutlines(std::vector<CPolyline>& open, std::vector<CPolyline>& closed, double bridge,
                      const std::function<bool(const Point&, const Point&)>& canBridge);

// Brings a classified outline (the part on the right of its travel) out to
// the edge of the floor wherever it cuts across a corner of it. The net sees
// the floor only at its lines, so where the floor narrows to a point between
// two walls (a gear's tooth gap, the notch between a star's points) the traced
// outline turns back short of that point once the floor is narrower than the
// net's step. Each move between two points on the floor is looked at from its
// middle towards the part: where the cutter still stands on the floor half
// the tolerance beyond it, the floor's edge along that line is found (walked
// in steps of `step` / 4, no further than `reach`, then halved to a tenth of
// the tolerance) and becomes a new point, which is looked at the same way,
// provided the cutter stands on the floor all along the two moves to it and
// `allowed` takes it. A point is on the floor when the model (objects with
// the object marker passed over) holds the cutter no higher than a tenth of
// the tolerance above floorZ.
void reachFloorEdges(CPolyline& outline, const drop_cutter& cutter, const cam::DropCutterTarget& target,
                     double floorZ, double tolerance, double step, double reach,
                     const std::function<bool(const Point&)>& allowed);

// Brings a classified outline (the part on the right of its travel) down onto
// the floor wherever the floor lies beside it: a point that stands above the
// floor (traced on the rising slope at the part's foot, or put over a corner
// the move cut across) moves out, away from the part, to the floor's edge
// when that lies within `reach` and `allowed` takes it; and a move on the
// floor whose middle the cutter cannot reach at the floor (a chord across a
// rounded corner of the floor's edge) gets the floor's edge beside its middle
// as a new point, and so on until the middles stand on the floor. A thin part
// is then cut free all round at the final depth. A point is on the floor as
// reachFloorEdges takes it.
void settleOntoFloor(CPolyline& outline, const drop_cutter& cutter, const cam::DropCutterTarget& target,
                     double floorZ, double tolerance, double step, double reach,
                     const std::function<bool(const Point&)>& allowed);

// Nests the closed outlines (pocket_sort::BuildFromPolylines) and files each
// open outline under the first top-level node that takes it; open outlines no
// node takes are returned in `loose`.
void buildOutlineTree(const std::vector<CPolyline>& closed, const std::vector<CPolyline>& open,
                      pocket_sort& tree, std::vector<CPolyline>& loose);
