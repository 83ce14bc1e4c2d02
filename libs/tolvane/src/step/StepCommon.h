#pragma once
// What the STEP reader's files share: the meshing's deflection, the faces
// meshed coarser than asked, and the nodes of a face's triangulation.
#include <array>
#include <mutex>
#include <unordered_map>

#include <Poly_Triangulation.hxx>
#include <TopLoc_Location.hxx>

#include "tv/Primitives.h"

namespace step_read {

// Absolute chord deviation (mm) and angle (radians) of the meshing.
constexpr double kLinearDeflection = 0.0025;
constexpr double kAngularDeflection = 0.5;

using Triangle = std::array<int, 3>;

// Faces meshed coarser than asked, by face, with the deviation they hold
// (kLeftOut for a face left out, and then whether for its size rather than
// for a boundary crossing itself) and, where the file's tolerance of the
// face's edges and vertices made it so, that tolerance (0 otherwise).
constexpr double kLeftOut = -1;
struct CoarseFace {
  double deviation = 0, tolerance = 0;
  bool tooLarge = false;
};
struct CoarseFaces {
  std::mutex lock;
  std::unordered_map<const void*, CoarseFace> faces;
};

// A triangulation node in model coordinates: the face's placement applied.
inline Point nodePoint(const Handle(Poly_Triangulation)& mesh, int index, const TopLoc_Location& location) {
  gp_Pnt p = mesh->Node(index);
  if (!location.IsIdentity()) p.Transform(location.Transformation());
  return Point(p.X(), p.Y(), p.Z());
}

}  // namespace step_read
