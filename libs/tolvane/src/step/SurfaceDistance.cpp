#include "SurfaceDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include "StepCommon.h"

namespace step_read {

bool hasFormula(GeomAbs_SurfaceType type) {
  switch (type) {
    case GeomAbs_Plane:
    case GeomAbs_Sphere:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Torus: return true;
    default: return false;
  }
}

namespace {

// A point's height along a frame's axis and its distance from that axis.
std::pair<double, double> alongAndFromAxis(const gp_Ax3& frame, const gp_Pnt& p) {
  const gp_Vec d(frame.Location(), p);
  const double z = d.Dot(gp_Vec(frame.Direction()));
  return {z, (d - gp_Vec(frame.Direction()) * z).Magnitude()};
}

// The distance of a point from a surface of a kind given by a formula (the
// whole surface, not only the face on it), the surface's shape taken once;
// negative for other kinds.
class FormulaDistance {
public:
  explicit FormulaDistance(const BRepAdaptor_Surface& surface) : type_(surface.GetType()) {
    switch (type_) {
      case GeomAbs_Plane: plane_ = surface.Plane(); break;
      case GeomAbs_Sphere:
        frame_ = surface.Sphere().Position();
        radius_ = surface.Sphere().Radius();
        break;
      case GeomAbs_Cylinder:
        frame_ = surface.Cylinder().Position();
        radius_ = surface.Cylinder().Radius();
        break;
      case GeomAbs_Cone: {
        const gp_Cone cone = surface.Cone();
        frame_ = cone.Position();
        radius_ = cone.RefRadius();
        tan_ = std::tan(cone.SemiAngle());
        cos_ = std::cos(cone.SemiAngle());
        break;
      }
      case GeomAbs_Torus: {
        const gp_Torus torus = surface.Torus();
        frame_ = torus.Position();
        radius_ = torus.MajorRadius();
        minor_ = torus.MinorRadius();
        break;
      }
      default: break;
    }
  }

  bool Known() const { return hasFormula(type_); }

  double operator()(const gp_Pnt& p) const {
    switch (type_) {
      case GeomAbs_Plane: return plane_.Distance(p);
      case GeomAbs_Sphere: return std::fabs(frame_.Location().Distance(p) - radius_);
      case GeomAbs_Cylinder: return std::fabs(gp_Lin(frame_.Axis()).Distance(p) - radius_);
      case GeomAbs_Cone: {
        // In the plane of the axis: from the line of the cone's side, on
        // the point's side of the axis. Beyond the apex the surface's radius
        // parameter is negative and its side is the mirror of that line.
        const auto [z, rho] = alongAndFromAxis(frame_, p);
        return std::fabs((rho - std::fabs(radius_ + z * tan_)) * cos_);
      }
      case GeomAbs_Torus: {
        // In the plane of the axis through p lie two circles of the tube:
        // round the centre on p's side and round the one across the axis.
        // A tube wider than its ring reaches across the axis, where the
        // other circle is the nearer (a screw's domed head lay on it, and
        // was measured 3 mm off its own side's circle).
        const auto [z, rho] = alongAndFromAxis(frame_, p);
        return std::min(std::fabs(std::hypot(rho - radius_, z) - minor_),
                        std::fabs(std::hypot(rho + radius_, z) - minor_));
      }
      default: return -1;
    }
  }

private:
  GeomAbs_SurfaceType type_;
  gp_Pln plane_;
  gp_Ax3 frame_;
  double radius_ = 0, minor_ = 0, tan_ = 0, cos_ = 1;
};

}  // namespace

Point nearestOnTriangle(const Point& p, const Point& a, const Point& b, const Point& c, int& edge) {
  const Point ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.Dot(ap), d2 = ac.Dot(ap);
  if (d1 <= 0 && d2 <= 0) return edge = 0, a;
  const Point bp = p - b;
  const double d3 = ab.Dot(bp), d4 = ac.Dot(bp);
  if (d3 >= 0 && d4 <= d3) return edge = 1, b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return edge = 0, a + ab * (d1 / (d1 - d3));
  const Point cp = p - c;
  const double d5 = ab.Dot(cp), d6 = ac.Dot(cp);
  if (d6 >= 0 && d5 <= d6) return edge = 2, c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return edge = 2, a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return edge = 1, b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double denominator = 1 / (va + vb + vc);
  edge = -1;
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

namespace {

// Barycentric weights of points over a triangle.
using Weights = std::array<double, 3>;

// Its corners, its centre and the middles of its sides.
const std::vector<Weights>& cornersCentreAndMiddles() {
  constexpr double kThird = 1.0 / 3;
  static const std::vector<Weights> points = {{1, 0, 0},          {0, 1, 0},     {0, 0, 1},    {kThird, kThird, kThird},
                                              {0.5, 0.5, 0},      {0, 0.5, 0.5}, {0.5, 0, 0.5}};
  return points;
}

// A lattice of points `steps` a side, corners included.
std::vector<Weights> lattice(int steps) {
  std::vector<Weights> points;
  for (int i = 0; i <= steps; ++i)
    for (int j = 0; i + j <= steps; ++j)
      points.push_back({double(steps - i - j) / steps, double(i) / steps, double(j) / steps});
  return points;
}

// The distance of p from the surface, sought from the surface point at `uv`:
// steps across the tangent plane towards p, each from the point the last
// reached, until they move the point no more, the nearest point met taken.
// The point at the mean parameters may lie far off to the side where the
// parameters run unevenly (a plane written as a B-spline whose poles crowd
// at one end lay 5 mm off its triangles), and every point met is a point of
// the surface, so the distance is never less than the true one. The search
// ends as soon as a point within `enough` is met (p then raises nothing).
double stepTowards(const BRepAdaptor_Surface& surface, const gp_XY& uv, const gp_Pnt& p, double enough) {
  constexpr int kSteps = 16;
  const auto held = [&](double u, double v) {
    // Beyond its ends a surface is not itself: held to them.
    if (!surface.IsUPeriodic()) u = std::clamp(u, surface.FirstUParameter(), surface.LastUParameter());
    if (!surface.IsVPeriodic()) v = std::clamp(v, surface.FirstVParameter(), surface.LastVParameter());
    return gp_XY(u, v);
  };
  gp_XY at = uv, from = uv, step(0, 0);
  double nearest = std::numeric_limits<double>::infinity();
  for (int k = 0; k < kSteps; ++k) {
    gp_Pnt s;
    gp_Vec su, sv;
    surface.D1(at.X(), at.Y(), s, su, sv);
    const gp_Vec r(s, p);
    const double distance = r.Magnitude();
    if (!(distance < nearest)) {
      // The surface bends away from its tangent plane faster than the step
      // went: half the step, from where it started.
      step *= 0.5;
      at = held(from.X() + step.X(), from.Y() + step.Y());
      continue;
    }
    nearest = distance;
    if (nearest <= enough) return nearest;
    const double a = su.Dot(su), b = su.Dot(sv), c = sv.Dot(sv), det = a * c - b * b;
    // Where the parameters collapse the tangent plane says nothing.
    if (!(det > 1e-12 * a * c) || !(nearest > 0)) return nearest;
    const double ru = r.Dot(su), rv = r.Dot(sv);
    step.SetCoord((c * ru - b * rv) / det, (a * rv - b * ru) / det);
    // The step's length on the surface: below a tenth of a micrometre it
    // moves nothing that is told.
    if ((su * step.X() + sv * step.Y()).Magnitude() < 1e-7) return nearest;
    from = at;
    at = held(at.X() + step.X(), at.Y() + step.Y());
  }
  return nearest;
}

// The largest distance from the surface of the points of triangle `n` (its
// nodes) at `weights`, each held against the surface point at the same mean
// of its corners' parameters and, where that would raise `worst`, against the
// surface itself (stepTowards); `worst` raised to it.
template <class Placed>
double parametricTriangleDeviation(const BRepAdaptor_Surface& surface, const Poly_Triangulation& mesh, const int n[3],
                                   const std::vector<Weights>& weights, const Placed& placed, double& worst) {
  double deepest = 0;
  for (const Weights& w : weights) {
    gp_XYZ point(0, 0, 0);
    gp_XY uv(0, 0);
    for (int k = 0; k < 3; ++k) {
      point += mesh.Node(n[k]).XYZ() * w[k];
      uv += mesh.UVNode(n[k]).XY() * w[k];
    }
    const gp_Pnt p = placed(point);
    double distance = surface.Value(uv.X(), uv.Y()).Distance(p);
    // The steps never take a point farther: only one that would raise the
    // largest is stepped.
    if (distance > worst) {
      distance = stepTowards(surface, uv, p, worst);
      worst = std::max(worst, distance);
    }
    deepest = std::max(deepest, distance);
  }
  return deepest;
}

// See triangulationDeviation; `other` are the points held against the
// surface point at the same mean of the corners' parameters where the
// surface has no formula; where `otherOnly`, formula surfaces give -1.
double triangulationDeviation(const TopoDS_Face& face, const std::vector<Weights>& other, bool otherOnly) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull() || !mesh->HasUVNodes()) return 0;
  const BRepAdaptor_Surface surface(face, Standard_False);
  const FormulaDistance distance(surface);
  const bool analytic = distance.Known();
  if (analytic && otherOnly) return -1;
  // The nodes are kept without the face's placement, the surface has it.
  const auto placed = [&](const gp_XYZ& p) {
    gp_Pnt q(p);
    if (!location.IsIdentity()) q.Transform(location.Transformation());
    return q;
  };
  // The points of the face's collapsed edges.
  std::vector<gp_Pnt> collapsed;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next())
    if (BRep_Tool::Degenerated(TopoDS::Edge(e.Current())))
      for (TopExp_Explorer v(e.Current(), TopAbs_VERTEX); v.More(); v.Next())
        collapsed.push_back(BRep_Tool::Pnt(TopoDS::Vertex(v.Current())));
  std::vector<char> atCollapse(static_cast<size_t>(mesh->NbNodes()) + 1, 0);
  if (!analytic && !collapsed.empty())
    for (int i = 1; i <= mesh->NbNodes(); ++i) {
      const gp_Pnt p = placed(mesh->Node(i).XYZ());
      for (const gp_Pnt& c : collapsed)
        if (p.Distance(c) <= 1e-6 * (1 + c.XYZ().Modulus())) atCollapse[static_cast<size_t>(i)] = 1;
    }
  double worst = 0;
  // Triangles of a surface without a formula, and the largest distance found
  // at their points.
  std::vector<std::pair<int, double>> deep;
  const bool sphere = surface.GetType() == GeomAbs_Sphere;
  const gp_Pnt centre = sphere ? surface.Sphere().Location() : gp_Pnt();
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n[3];
    if (!triangleNodes(*mesh, i, n)) continue;
    if (!analytic && (atCollapse[static_cast<size_t>(n[0])] || atCollapse[static_cast<size_t>(n[1])] ||
                      atCollapse[static_cast<size_t>(n[2])]))
      continue;
    if (sphere) {
      const auto at = [&](int k) {
        const gp_Pnt p = placed(mesh->Node(n[k]).XYZ());
        return Point(p.X(), p.Y(), p.Z());
      };
      int edge = 0;
      const Point deepest = nearestOnTriangle(Point(centre.X(), centre.Y(), centre.Z()), at(0), at(1), at(2), edge);
      worst = std::max(worst, distance(gp_Pnt(deepest.x, deepest.y, deepest.z)));
      // Outside the sphere the farthest point is a corner.
      for (int k = 0; k < 3; ++k) {
        const Point p = at(k);
        worst = std::max(worst, distance(gp_Pnt(p.x, p.y, p.z)));
      }
      continue;
    }
    if (analytic) {
      // A lattice of points six steps a side: a large triangle of a face
      // meshed coarser lies deepest where the surface bends most beneath it,
      // not always at its centre (a quarter torus filled from its boundary
      // was named 2 % shallower than it lay).
      const gp_XYZ a = placed(mesh->Node(n[0]).XYZ()).XYZ(), b = placed(mesh->Node(n[1]).XYZ()).XYZ(),
                   c = placed(mesh->Node(n[2]).XYZ()).XYZ();
      constexpr int kSteps = 6;
      for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; i + j <= kSteps; ++j)
          worst = std::max(worst, distance(a + (b - a) * (double(i) / kSteps) + (c - a) * (double(j) / kSteps)));
      continue;
    }
    const double deepest = parametricTriangleDeviation(surface, *mesh, n, other, placed, worst);
    if (deepest > 0) deep.emplace_back(i, deepest);
  }
  // A face that lies farther off than the deflection is named with how far:
  // there its deepest triangles are measured again at a finer lattice (at
  // the coarser one a triangle of a face meshed coarser may lie a tenth
  // deeper between its points; one found a fifth shallower than the deepest
  // stays below it).
  if (worst > kLinearDeflection) {
    static const std::vector<Weights> finer = lattice(12);
    const double near = 0.8 * worst;
    for (const auto& [i, deepest] : deep) {
      int n[3];
      if (deepest >= near && triangleNodes(*mesh, i, n))
        parametricTriangleDeviation(surface, *mesh, n, finer, placed, worst);
    }
  }
  return worst;
}

}  // namespace

double triangulationDeviation(const TopoDS_Face& face) {
  return triangulationDeviation(face, cornersCentreAndMiddles(), false);
}

double parametricDeviation(const TopoDS_Face& face) {
  // Four steps a side: the middles of the sides and three points inside
  // (the sag of a flat triangle over a smooth surface is deepest inside or
  // at the middle of a side).
  static const std::vector<Weights> points = lattice(4);
  return triangulationDeviation(face, points, true);
}

double nodesDeviation(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  if (mesh.IsNull() || !mesh->HasUVNodes()) return 0;
  const BRepAdaptor_Surface surface(face, Standard_False);
  double worst = 0;
  for (int i = 1; i <= mesh->NbNodes(); ++i) {
    gp_Pnt p = mesh->Node(i);
    if (!location.IsIdentity()) p.Transform(location.Transformation());
    const gp_XY uv = mesh->UVNode(i).XY();
    // Sought from the node's own parameters only where it would raise the
    // largest.
    if (surface.Value(uv.X(), uv.Y()).Distance(p) > worst) worst = std::max(worst, stepTowards(surface, uv, p, worst));
  }
  return worst;
}

bool coversFace(const TopoDS_Face& face, double area) {
  GProp_GProps properties;
  BRepGProp::SurfaceProperties(face, properties);
  return area >= 0.1 * std::fabs(properties.Mass());
}

double keptTrianglesDeviation(const TopoDS_Face& face, const CFace2* first, const CFace2* last, const char* skip) {
  const BRepAdaptor_Surface surface(face, Standard_False);
  const FormulaDistance distance(surface);
  if (!distance.Known()) return -1;
  const auto at = [](const Point& p) { return gp_Pnt(p.x, p.y, p.z); };
  double worst = 0;
  if (surface.GetType() == GeomAbs_Sphere) {
    const gp_Pnt c = surface.Sphere().Location();
    const Point centre(c.X(), c.Y(), c.Z());
    for (const CFace2* f = first; f != last; ++f) {
      if (skip != nullptr && skip[f - first]) continue;
      const Point a(f->p1), b(f->p2), d(f->p3);
      int edge = 0;
      worst = std::max({worst, distance(at(nearestOnTriangle(centre, a, b, d, edge))), distance(at(a)),
                        distance(at(b)), distance(at(d))});
    }
    return worst;
  }
  for (const CFace2* f = first; f != last; ++f) {
    if (skip != nullptr && skip[f - first]) continue;
    const Point a(f->p1), b(f->p2), d(f->p3);
    for (const Point& p : cornersCentreAndMiddlesOf(a, b, d))
      worst = std::max(worst, distance(at(p)));
  }
  return worst;
}

double keptPointDeviation(const TopoDS_Face& face, const Point& p) {
  const BRepAdaptor_Surface surface(face, Standard_False);
  return FormulaDistance(surface)(gp_Pnt(p.x, p.y, p.z));
}

double triangulationArea(const TopoDS_Face& face) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
  double area = 0;
  if (mesh.IsNull()) return area;
  for (int i = 1; i <= mesh->NbTriangles(); ++i) {
    int n[3];
    if (!triangleNodes(*mesh, i, n)) continue;
    const gp_XYZ a = mesh->Node(n[0]).XYZ(), b = mesh->Node(n[1]).XYZ(), c = mesh->Node(n[2]).XYZ();
    area += 0.5 * (b - a).Crossed(c - a).Modulus();
  }
  // A placement may scale.
  return area * location.Transformation().ScaleFactor() * location.Transformation().ScaleFactor();
}

}  // namespace step_read
