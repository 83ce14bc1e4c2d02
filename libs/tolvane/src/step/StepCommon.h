#pragma once
// What the STEP reader's files share: the meshing's deflection, the faces
// meshed coarser than asked and the triangles of the faces meshed, the
// memory of the tries at faces under way, and the nodes of a face's
// triangulation.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TopLoc_Location.hxx>

#include "tv/Primitives.h"

namespace step_read {

// Absolute chord deviation (mm) and angle (radians) of the meshing.
constexpr double kLinearDeflection = 0.0025;
constexpr double kAngularDeflection = 0.5;
// A face whose mesh lies farther than this many times the deflection from
// its surface is named (beyond the rounding of its points).
constexpr double kNamedOver = 1.05;

using Triangle = std::array<int, 3>;

// Faces meshed coarser than asked, by face, with the deviation they hold
// (kLeftOut for a face left out, and then whether for its size rather than
// for a boundary crossing itself) and, where the file's tolerance of the
// face's edges and vertices made it so, that tolerance (0 otherwise); and
// whether the mesher failed on the face for a reason other than memory or
// its budget.
constexpr double kLeftOut = -1;
struct CoarseFace {
  double deviation = 0, tolerance = 0;
  bool tooLarge = false, failed = false;
};
// The memory of the tries at faces under way in a reading, bounded per file
// whatever the core count. A try holds what it has touched, and a step more,
// from the reading's memory as it grows. Up to two tries at a time (the
// turns) may grow to a try's own bound, as many as the file's bound holds
// whole; the others share what it leaves beside them, and one that finds no
// room waits for room or for a turn. A try that has made more triangles than
// a small one takes a turn as well.
// Only the order of the work depends on it: what a try makes depends on its
// own bounds alone, so the triangles are the same on one core and on many.
class TryMemory {
public:
  // One try's part: the memory it touched when last looked at, what it
  // holds, and whether it has a turn.
  struct Part {
    size_t used = 0, held = 0;
    bool turn = false, in = false;
  };
  using Stopped = std::function<bool()>;

  // Enters a try, holding a step; false when `stopped` says so first.
  bool Enter(Part& part, const Stopped& stopped) { return Cover(part, 0, stopped); }
  // Holds what the try has touched and a step more, waiting for room or
  // a turn where there is none; false when `stopped` says so first.
  bool Cover(Part& part, size_t used, const Stopped& stopped);
  // Waits for a turn; false when `stopped` says so first.
  bool TakeTurn(Part& part, const Stopped& stopped);
  // Gives back what the try holds, and its turn.
  void Leave(Part& part);

private:
  // What the tries beside the turns may hold together.
  static size_t sharedRoom();
  void note(Part& part, size_t used);

  std::mutex lock_;
  std::condition_variable freed_;
  int taken_ = 0;     // turns taken
  size_t held_ = 0;   // by the tries beside the turns
  size_t used_ = 0;   // by every try, when last looked at
};

struct CoarseFaces {
  std::mutex lock;
  std::unordered_map<const void*, CoarseFace> faces;
  // The triangles of each face meshed, and their sum (under the lock), each
  // face's counted as often as the model will hold it: once for each
  // placement of its solid, where known (`faceUses`; once where not listed).
  std::unordered_map<const void*, size_t> faceTriangles, faceUses;
  size_t triangles = 0;
  // How far a free-form face's triangles lie from its surface
  // (parametricDeviation), as measured while it was meshed, by face: with
  // the triangulation measured and the scale of the face's placement then,
  // so that the object built from that triangulation need not measure it
  // again (under the lock).
  struct Measured {
    const void* triangulation = nullptr;
    double scale = 1, deviation = 0;
  };
  std::unordered_map<const void*, Measured> measured;
  size_t Uses(const void* face) const {
    const auto found = faceUses.find(face);
    return found != faceUses.end() ? found->second : 1;
  }
  // The memory of the reading's tries, and their turns.
  TryMemory tries;
};

// A triangulation node in model coordinates: the face's placement applied.
inline Point nodePoint(const Handle(Poly_Triangulation)& mesh, int index, const TopLoc_Location& location) {
  gp_Pnt p = mesh->Node(index);
  if (!location.IsIdentity()) p.Transform(location.Transformation());
  return Point(p.X(), p.Y(), p.Z());
}

// The node numbers of triangle i of the triangulation; false where one names
// a node the triangulation does not hold (a triangulation read from the
// file, or one the mesher left unfinished).
inline bool triangleNodes(const Poly_Triangulation& mesh, int i, int (&n)[3]) {
  mesh.Triangle(i).Get(n[0], n[1], n[2]);
  const int count = mesh.NbNodes();
  return n[0] >= 1 && n[0] <= count && n[1] >= 1 && n[1] <= count && n[2] >= 1 && n[2] <= count;
}

// Whether every node an edge's polygon names is one the triangulation holds:
// the mesher leaves a polygon naming node 0 where its face's triangles do not
// reach one of the edge's nodes.
inline bool polygonReadable(const Poly_PolygonOnTriangulation& polygon, const Poly_Triangulation& mesh) {
  const TColStd_Array1OfInteger& nodes = polygon.Nodes();
  for (int i = nodes.Lower(); i <= nodes.Upper(); ++i)
    if (nodes.Value(i) < 1 || nodes.Value(i) > mesh.NbNodes()) return false;
  return true;
}

}  // namespace step_read
