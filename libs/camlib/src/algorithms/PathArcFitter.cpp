/*
 * Rebuilds a polyline as a mix of arc and straight moves and hands it to a path linker. The
 * vertices are first cut into ordered pieces, each an arc found by the fitter or a run between
 * arcs; the pieces are then turned into moves in the same order. Simplification touches the
 * straight runs only and comes after the search, so arcs are fitted to the original vertices. The
 * class keeps the tolerances and either takes this route or passes the polyline on unchanged.
 */
#include "camlib/PathArcFitter.h"

#include <algorithm>

#include "camlib/Tunables.h"
#include "tv/arcfit.h"

// ---------------------------------------------------------------------------
// PathArcFitter

PathArcFitter::PathArcFitter(double simplifyTolerance_, double arcTolerance_, double zTolerance_,
                             double cutterRadius_, PathLinker* linker_)
    : simplifyTolerance(simplifyTolerance_),
      arcTolerance(arcTolerance_),
      zTolerance(zTolerance_),
      cutterRadius(cutterRadius_),
      linker(linker_) {}

void PathArcFitter::AddPath(const CPolyline& polyline) {
  if (!linker) return;
  if (enabled)
    addArcFittedPath(polyline, simplifyTolerance, arcTolerance, zTolerance, cutterRadius, *linker);
  else
    linker->AddPath(polyline);
}

std::shared_ptr<CMove> makeArcMoveXY(const Pointf& start, const Pointf& end, const Pointf& centre,
                                     bool counterClockwise) {
  return std::make_shared<CArcMoveXY>(start, end, centre, counterClockwise);
}

namespace {

// A stretch of the polyline from vertex first to vertex last, both included. The fit means
// something only when arc is true.
struct piece_t {
  bool arc = false;
  int first = 0;
  int last = 0;
  ArcFit fit;
};

}  // namespace

void addArcFittedPath(const CPolyline& polyline, double simplifyTolerance, double arcTolerance,
                      double zTolerance, double cutterRadius, PathLinker& linker) {
  const int n = polyline.Size();
  if (n < 2) return;

  const int window = getArcFitWindow();
  // The radius limits and the minimum length scale with the cutter radius, while the minimum sweep
  // is used as it is.
  const ArcFitSettings settings(arcTolerance, zTolerance, window,
                                getArcFitMinRadiusFactor() * cutterRadius,
                                getArcFitMaxRadiusFactor() * cutterRadius,
                                getArcFitMinLengthFactor() * cutterRadius, getArcFitMinSweep());

  std::vector<piece_t> pieces;
  int s = 0;
  ArcFit best;
  // s is the vertex where unassigned geometry begins. The arc found may start later than s, and
  // the gap then becomes a straight run.
  while (settings.FindArc(polyline, s, best)) {
    // A start a little later may give a longer or better arc.
    const int bound = std::min(best.last, best.first + window);
    // The bound stays fixed while best changes, so the look-ahead cannot creep along the path.
    // With a window of 4 and an arc over vertices 10 to 20, starts 11 to 14 are tried; an arc 12
    // to 23 wins with span 11 against 10, while 12 to 22 wins only with a smaller error.
    for (int i = best.first + 1; i <= bound; ++i) {
      ArcFit b;
      if (!settings.FindArc(polyline, i, b)) continue;
      if (b.first > bound) break;
      const int span = b.last - b.first, bestSpan = best.last - best.first;
      if (span > bestSpan || (span == bestSpan && b.error < best.error)) best = b;
    }
    // The run includes the arc's first vertex, so the straight move reaches the place where the
    // arc begins.
    if (best.first != s) pieces.push_back(piece_t{false, s, best.first, ArcFit()});
    pieces.push_back(piece_t{true, best.first, best.last, best});
    // An arc that ends where it started would never advance the search.
    if (best.last <= s) break;
    s = best.last;
  }
  if (s < n - 1) {
    // No arc was found, so s is still 0 and the whole polyline is one straight run.
    if (pieces.empty())
      pieces.push_back(piece_t{false, 0, n - 1, ArcFit()});
    else
      pieces.push_back(piece_t{false, s + 1, n - 1, ArcFit()});
  }

  const double simplify = getPathSimplifyFraction() * simplifyTolerance;
  MoveList moves;
  for (const piece_t& p : pieces) {
    if (p.arc) {
      // Start, end and centre all take the height of the arc's first vertex, which keeps the move
      // flat in XY.
      const double z = polyline[p.fit.first].z;
      const Point c(p.fit.centre.x, p.fit.centre.y, z);
      const Point st(p.fit.start.x, p.fit.start.y, z);
      const Point en(p.fit.end.x, p.fit.end.y, z);
      const bool ccw = p.fit.counterClockwise;
      // When start and end nearly coincide, one arc move could be read as no motion at all. With
      // centre (0,0) and start (5,0) the halfway point is (-5,0), and the second half still
      // finishes at the fitted end.
      if (st.DistanceXY(en) < arcTolerance) {
        // A (nearly) full circle: two halves through the point opposite the start.
        const Point w = c + (c - st);
        moves.push_back(makeArcMoveXY(Pointf(st), Pointf(w), Pointf(c), ccw));
        moves.push_back(makeArcMoveXY(Pointf(w), Pointf(en), Pointf(c), ccw));
      } else {
        moves.push_back(makeArcMoveXY(Pointf(st), Pointf(en), Pointf(c), ccw));
      }
    } else {
      CPolyline run;
      run.Reserve(p.last - p.first + 1);
      for (int i = p.first; i <= p.last; ++i) run.Add(polyline[i]);
      run.Simplify(simplify);
      if (run.Size() > 0) moves.push_back(makeMultiLinearMove(run));
    }
  }
  // The polyline's own first and last points go along with the moves, whatever fitting and
  // simplifying did to the ends.
  if (!moves.empty()) linker.AddPath(moves, polyline.GetFirst(), polyline.GetLast());
}
