#pragma once
// Chains an unordered cloud of cutter-location points (slice crossings, bends)
// into ordered paths. Neighbours within a distance are linked; each step prefers
// to go straight on, to stay level, and to keep the material side (the point's
// side code) on the same side of the direction of travel, so that one chain can
// be machined as one pass with the material on one side.
//
// Feed-move chains from polylines or points are built with makeMultiLinearMove
// (camlib/Move.h).

#include <list>
#include <vector>

#include "camlib/Move.h"
#include "camlib/clPoint.h"
#include "tv/Primitives.h"

namespace tv {
class progress;
}

// The XY direction a side code stands for: 1 +X, 3 +Y, 4 -Y, anything else -X.
Point sideDirection(int sideCode);

// Whether the material direction of the side code lies to the left of the
// direction of travel d, or along it. d need not be unit; a zero d counts as
// left.
bool isMaterialOnLeft(int sideCode, const Point& d);

class MatSideTracer {
public:
  // One chain, in chain order; the points keep every field of their packed word.
  using path_t = std::list<tv::cl_point>;

  MatSideTracer();
  ~MatSideTracer();
  MatSideTracer(const MatSideTracer&) = delete;
  MatSideTracer& operator=(const MatSideTracer&) = delete;

  // Consumes every point of input (left empty) into chains appended to output,
  // linking points whose XY distance is at most distance. False when some chain
  // start had no other point within the distance; that chain is still appended
  // as a path of one point and the remaining points are still traced.
  // Once `node` (when given) is cancelled, looked for at every step of a
  // chain, it stops and returns false, the chain it was tracing appended as
  // far as it went and the points not reached left in input. The fraction of
  // `bar` (when given) follows the work as it goes: every step looks through
  // the points left, so the share done after taking k of n points is
  // 1 - (1 - k/n)^2.
  bool Trace(std::list<tv::cl_point>& input, std::vector<path_t>& output, double distance,
             tv::progress* node = nullptr, tv::progress* bar = nullptr);

private:
  using input_iter = std::list<tv::cl_point>::iterator;

  bool CollectInRange(const tv::cl_point& p);
  bool TraceChain(path_t& path);
  bool ExtendChain(tv::cl_point& current, const Point& dir, bool& flag, path_t& path);
  bool Cancelled() const;
  void ShowProgress();

  std::vector<input_iter> inRange_;       // candidates of the current step
  std::vector<path_t>* output_ = nullptr;  // not owned; set during Trace
  std::list<tv::cl_point>* input_ = nullptr;
  tv::progress* node_ = nullptr;           // not owned; set during Trace
  tv::progress* bar_ = nullptr;            // not owned; set during Trace
  double startCount_ = 0;                  // the points input held when Trace began
  double maxDistanceSquared_ = 0;
};
