#pragma once
// Reads the move lists of the 2-D operations back as passes: each pass is an
// XY rapid, a plunge, one feed chain and a retract. A list of any other shape
// fails the test.

#include <doctest/doctest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "camlib/Move.h"
#include "tv/Box.h"
#include "tv/Polyline.h"

namespace oppasses {

struct Pass {
  Pointf rapid;
  double plungeZ = 0;
  CPolylinef path;
};

inline std::vector<Pass> split(const MoveList& moves) {
  std::vector<Pass> passes;
  REQUIRE(moves.size() % 4 == 0);
  for (size_t i = 0; i < moves.size(); i += 4) {
    auto rapid = std::dynamic_pointer_cast<CXYRapidMove>(moves[i]);
    auto plunge = std::dynamic_pointer_cast<CPlungeMove>(moves[i + 1]);
    auto feed = std::dynamic_pointer_cast<CMultiLinearMove>(moves[i + 2]);
    auto retract = std::dynamic_pointer_cast<CRetractMove>(moves[i + 3]);
    REQUIRE(rapid);
    REQUIRE(plunge);
    REQUIRE(feed);
    REQUIRE(retract);
    passes.push_back({rapid->GetTarget(), plunge->GetZ(), feed->GetPoints()});
  }
  return passes;
}

// The heights of the passes, in order.
inline std::vector<double> heights(const std::vector<Pass>& passes) {
  std::vector<double> z;
  for (const Pass& p : passes) z.push_back(p.plungeZ);
  return z;
}

// Every pass: the rapid goes to the feed chain's start, the plunge to its
// height, and the chain is flat at that height.
inline void checkConsistent(const std::vector<Pass>& passes) {
  for (const Pass& p : passes) {
    REQUIRE(p.path.Size() >= 2);
    CHECK(p.rapid.x == doctest::Approx(p.path.First().x));
    CHECK(p.rapid.y == doctest::Approx(p.path.First().y));
    for (const Pointf& q : p.path.m_points) CHECK(q.z == doctest::Approx(p.plungeZ).epsilon(1e-6));
  }
}

inline CPolylinef rectangle(double x0, double y0, double x1, double y1, double z) {
  CPolylinef p;
  p.Add(Pointf(Point(x0, y0, z)));
  p.Add(Pointf(Point(x1, y0, z)));
  p.Add(Pointf(Point(x1, y1, z)));
  p.Add(Pointf(Point(x0, y1, z)));
  p.Add(Pointf(Point(x0, y0, z)));
  return p;
}

inline Box3 box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Box3(Point(x0, y0, z0), Point(x1, y1, z1));
}

}  // namespace oppasses
