#pragma once
// Keeps straight cutting moves between points that lie on (or above) the
// cutter-location surface out of the model: where the model rises between two
// points of a path, the highest sampled drop point is inserted, down to a
// shortest length, and a remaining step is climbed or left vertically at its
// lower end. Silhouettes are bent around the part instead where they can.
// Shared by the 3-D operations that chain sampled points.

#include <limits>
#include <vector>

#include "camlib/cl.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

namespace tv {
class progress;
}

namespace cam {
class DropCutterTarget;
}

// The cutter thinned by `depth` on every side, its tip height given for the
// cutter itself: it holds every point of the cutter that lies deeper than
// `depth` inside it (measured to the nearest point of the cutter's surface)
// and lies within the cutter. Where it clears the model the cutter goes no
// deeper than `depth` into it. A tapered flank moves in along its normal, a
// tip narrower than that closes to a point above the cutter's tip; a tool no
// wider than `depth` keeps only its axis.
drop_cutter thinnedCutter(const drop_cutter& cutter, double depth);

// Rewrites the path so that no move between its points cuts into the model by
// more than half the tolerance (the cutter thinned by that much, dropped from
// zLow and kept within [zLow, zHigh], stays below the move) at samples taken at
// most sampleStep apart (a tapered cutter's closer where its flank needs it,
// at most the tolerance apart with a sharp tip, so that between samples it
// goes no deeper than the tolerance into the model).
// Inserted points take the cutter's own drop height.
// With side 1 (a silhouette or a corner's path, the model beside it) a move
// that cuts into the model is first bent round it at its own height, to
// whichever side clears nearest, so the result does not depend on the way the
// path runs; otherwise, and where that fails, it goes over. The path's own
// points are kept. Once `node` (when given) is cancelled, which it asks every
// few questions to the model, even within one long move, the path is left as
// it was. `bar` (when given) is stepped as the moves are looked along, by
// keepingSteps(path, ...) in all when the keeping runs to its end; it may be
// shared by keepings run at once.
void keepPathAboveModel(CPolyline& path, const cam::DropCutterTarget& target,
                        const drop_cutter& cutter, double zLow, double zHigh, double tolerance,
                        double sampleStep, int side = 0, tv::progress* node = nullptr,
                        tv::progress* bar = nullptr);

// The steps keepPathAboveModel gives its bar for the path: a few for each
// sample first taken along its moves.
long long keepingSteps(const CPolyline& path, const drop_cutter& cutter, double tolerance, double sampleStep);

// Whether the cutter runs along the whole path without cutting into the model
// by more than half the tolerance, by the measure keepPathAboveModel keeps:
// the cutter thinned by that much, dropped from zLow at the path's points and
// at samples at most sampleStep apart (denser on steep moves, and a tapered
// cutter's as keepPathAboveModel takes them), comes to rest no higher than the
// path. A vertical move is judged by its lower end.
bool pathClearsModel(const CPolyline& path, const cam::DropCutterTarget& target,
                     const drop_cutter& cutter, double zLow, double tolerance, double sampleStep);

// The pieces of the path along which the cutter, thinned by half the
// tolerance, stays out of the model: every move is sampled at most sampleStep
// apart (a tapered cutter's as keepPathAboveModel takes them) and at its ends, the
// thinned cutter is dropped there from zLow, and the samples where it comes to
// rest above the move are left out. A piece ends (or starts) within a quarter
// of the tolerance of where the model rises above it. The path's own points
// are kept where they are clear; pieces shorter than the tolerance are
// dropped. `deep` is set when at some sample even the cutter thinned by
// deepMargin (more than half the tolerance) meets the model. No pieces once
// `node` (when given) is cancelled, which it looks for at every sample.
std::vector<CPolyline> splitPathAtModel(const CPolyline& path, const cam::DropCutterTarget& target,
                                        const drop_cutter& cutter, double zLow, double tolerance,
                                        double sampleStep, double deepMargin, bool& deep,
                                        tv::progress* node = nullptr);
