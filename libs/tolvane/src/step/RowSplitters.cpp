#include "RowSplitters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GProp_GProps.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <NCollection_IncAllocator.hxx>
#include <gp_Cone.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

namespace step_read {

namespace {

// Appends a row of nodes at parameter v, `count` steps across (u0, u1),
// shifted by half a step where asked; none on the range's ends or within a
// quarter step of them, where the boundary has its own nodes.
void appendRowNodes(IMeshData::ListOfPnt2d& nodes, double u0, double u1, int count, double v, bool shifted) {
  const double du = (u1 - u0) / count;
  const double shift = shifted ? 0.5 : 0.0;
  for (int i = 0; i <= count; ++i) {
    const double u = u0 + (i + shift) * du;
    if (u <= u0 + 0.25 * du || u >= u1 - 0.25 * du) continue;
    nodes.Append(gp_Pnt2d(u, v));
  }
}

}  // namespace

Handle(IMeshData::ListOfPnt2d) SphereRowsSplitter::GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const {
  Handle(IMeshData::ListOfPnt2d) nodes =
      new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
  const double step = rowStep(parameters);
  if (!(step > 0)) return nodes;
  const auto [u0, u1] = GetRangeU();
  const auto [v0, v1] = GetRangeV();
  const int rows = static_cast<int>(std::ceil((v1 - v0) / step));
  if (rows < 2) return nodes;
  const double dv = (v1 - v0) / rows;
  // The mesher joins the nodes by their parameters (scaled by its deltas):
  // there a row's nodes may lie no farther apart than 1.6 times the rows,
  // or it joins rows past the row between them.
  const auto [deltaU, deltaV] = GetDelta();
  const double widest = deltaU > 0 && deltaV > 0 ? 1.6 * dv * deltaU / deltaV : u1 - u0;
  const int fewest = static_cast<int>(std::ceil((u1 - u0) / widest));
  for (int j = 1; j < rows; ++j) {
    const double v = v0 + j * dv;
    const double across = (u1 - u0) * std::cos(v);
    if (!(across > 0)) continue;
    const int count = std::max({1, fewest, static_cast<int>(std::ceil(across / step))});
    appendRowNodes(*nodes, u0, u1, count, v, j % 2 == 1);
  }
  return nodes;
}

double SphereRowsSplitter::PlannedNodes(const IMeshTools_Parameters& parameters) const {
  const double du = GetRangeU().second - GetRangeU().first;
  const auto [v0, v1] = GetRangeV();
  const double step = rowStep(parameters);
  const double band = std::fabs(std::sin(v1) - std::sin(v0));
  return step > 0 ? std::max(0.0, du * (band - 2 * step) / (step * step)) : 0;
}

double SphereRowsSplitter::rowStep(const IMeshTools_Parameters& parameters) const {
  return 0.7 * GCPnts_TangentialDeflection::ArcAngularStep(GetDFace()->GetSurface()->Sphere().Radius(),
                                                           GetDFace()->GetDeflection(), parameters.Angle,
                                                           parameters.MinSize);
}

void ConeRowsSplitter::computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) {
  const double across = GetRangeU().second - GetRangeU().first;
  const double radius = across > 0 ? lengthU / across : 0;
  const double apart = 0.6 * std::sqrt(8 * GetDFace()->GetDeflection() * radius);
  const double shorter = apart > 0 ? std::clamp(lengthV / (2 * apart), 32.0, 4096.0) : 32.0;
  BRepMesh_ConeRangeSplitter::computeDelta(lengthU, lengthV / shorter);
}

Handle(IMeshData::ListOfPnt2d) ConeRowsSplitter::GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const {
  Handle(IMeshData::ListOfPnt2d) nodes =
      new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
  const gp_Cone cone = GetDFace()->GetSurface()->Cone();
  const double sine = std::sin(cone.SemiAngle());
  const auto radius = [&](double v) { return std::fabs(cone.RefRadius() + v * sine); };
  const auto [u0, u1] = GetRangeU();
  const auto [v0, v1] = GetRangeV();
  const bool widerAtFirst = radius(v0) >= radius(v1);
  const double vWide = widerAtFirst ? v0 : v1, vNarrow = widerAtFirst ? v1 : v0;
  const double wide = radius(vWide), narrow = radius(vNarrow);
  if (!(wide > narrow) || !(u1 > u0)) return nodes;
  double before = wide;
  for (int row = 1; row < 64; ++row) {
    const double r = before / 2;
    if (r <= narrow) break;
    const double step = 0.6 * GCPnts_TangentialDeflection::ArcAngularStep(before, GetDFace()->GetDeflection(),
                                                                          parameters.Angle, parameters.MinSize);
    if (!(step > 0)) break;
    const double v = vWide + (vNarrow - vWide) * (wide - r) / (wide - narrow);
    appendRowNodes(*nodes, u0, u1, std::max(1, static_cast<int>(std::ceil((u1 - u0) / step))), v, row % 2 == 1);
    // At the angle's limit the circles nearer the point need no more.
    if (step >= 0.6 * parameters.Angle * (1 - 1e-9)) break;
    before = r;
  }
  return nodes;
}

void TorusRowsSplitter::Reset(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) {
  BRepMesh_TorusRangeSplitter::Reset(face, parameters);
  angle_ = parameters.Angle;
  minSize_ = parameters.MinSize;
}

Handle(IMeshData::ListOfPnt2d) TorusRowsSplitter::GenerateSurfaceNodes(const IMeshTools_Parameters&) const {
  Handle(IMeshData::ListOfPnt2d) nodes =
      new IMeshData::ListOfPnt2d(new NCollection_IncAllocator(IMeshData::MEMORY_BLOCK_SIZE_HUGE));
  const Rows rows = plan();
  const auto [u0, u1] = GetRangeU();
  // Not shifted row by row: by a boundary across the rows every other
  // row's first node would stand half a step out, and the sides there
  // span two rows (0.0057 mm off on a torus of 1 x 0.25 in).
  for (size_t j = 0; j < rows.counts.size(); ++j)
    if (rows.counts[j] > 0) appendRowNodes(*nodes, u0, u1, rows.counts[j], rows.v(j), false);
  return nodes;
}

double TorusRowsSplitter::PlannedNodes(const IMeshTools_Parameters&) const {
  const Rows rows = plan();
  if (rows.tooMany) return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (const int count : rows.counts) sum += std::max(0, count - 1);
  return sum;
}

void TorusRowsSplitter::computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) {
  BRepMesh_TorusRangeSplitter::computeDelta(lengthU, lengthV);
  const Rows rows = plan();
  if (rows.widest > 0 && rows.dv > 0 && myDelta.first > 0)
    myDelta.second = std::min(myDelta.second, rows.dv * myDelta.first / rows.widest);
}

TorusRowsSplitter::Rows TorusRowsSplitter::plan() const {
  Rows rows;
  const gp_Torus torus = GetDFace()->GetSurface()->Torus();
  const double major = torus.MajorRadius(), minor = torus.MinorRadius();
  const double deflection = GetDFace()->GetDeflection();
  const double step = 0.7 * GCPnts_TangentialDeflection::ArcAngularStep(minor, deflection, angle_, minSize_);
  const auto [u0, u1] = GetRangeU();
  const auto [v0, v1] = GetRangeV();
  if (!(step > 0) || !(minor > 0) || !(u1 > u0) || !(v1 > v0)) return rows;
  const double count = std::ceil((v1 - v0) / step);
  if (count < 2) return rows;
  if (count > 1e6) {
    rows.tooMany = true;
    return rows;
  }
  rows.v0 = v0;
  rows.dv = (v1 - v0) / count;
  rows.counts.assign(static_cast<size_t>(count) - 1, 0);
  for (size_t j = 0; j < rows.counts.size(); ++j) {
    const double v = rows.v(j);
    const double around = major + minor * std::cos(v);
    if (!(around > 0)) continue;
    // On the tube's inner half the surface bends the other way along the
    // rows than across them, so that a triangle's slanting side lies off it
    // by the difference of what its two parts do, not their sum, and no
    // point inside lies farther off than its sides: there a side along a
    // row may take 0.8 of the deflection.
    const double c = (std::cos(v) < 0 ? 0.8 : 0.45) * deflection;
    const double a = std::pow(std::sin(v), 2) / (2 * minor), b = std::fabs(std::cos(v));
    const double h = 2 * c / (b + std::sqrt(b * b + 4 * a * c));
    const double du = std::min(0.7 * angle_, std::sqrt(8 * h / around));
    if (!(du > 0)) continue;
    const double steps = std::ceil((u1 - u0) / du);
    if (steps > 1e7) {
      rows.tooMany = true;
      rows.counts.clear();
      return rows;
    }
    rows.counts[j] = std::max(1, static_cast<int>(steps));
  }
  // No row more than twice as sparse as the densest: stretched farther
  // across, the densest rows' triangles stand so tall in the mesher's
  // parameters that it joins a boundary node between rows to nodes two
  // steps along (a whole torus of 12 x 3 mm came 0.0043 mm off with rows
  // up to four times as sparse, 0.0056 mm with no bound).
  int most = 0;
  for (const int n : rows.counts) most = std::max(most, n);
  const int least = (most + kSparsest - 1) / kSparsest;
  rows.widest = 0;
  for (int& n : rows.counts)
    if (n > 0) {
      n = std::max(n, least);
      rows.widest = std::max(rows.widest, (u1 - u0) / n);
    }
  return rows;
}

namespace {

// The splitter as a try at the face sets it up: its ranges from the
// boundary's nodes, those of the wires the mesher keeps (not one crossing
// itself, nor an open one but the outer), each curve's last node left to the
// next curve.
template <class Splitter>
bool setUpLikeATry(Splitter& splitter, const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) {
  splitter.Reset(face, parameters);
  for (int w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    if (wire->IsSet(IMeshData_SelfIntersectingWire) || (wire->IsSet(IMeshData_OpenWire) && w != 0)) continue;
    for (int e = 0; e < wire->EdgesNb(); ++e) {
      const IMeshData::IPCurveHandle& curve = wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
      const int count = curve->ParametersNb();
      for (int k = 0; k + 1 < count; ++k) splitter.AddPoint(curve->GetPoint(curve->IsForward() ? k : count - 1 - k));
    }
  }
  splitter.AdjustRange();
  return splitter.IsValid();
}

}  // namespace

IMeshTools_Parameters scaledTry(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                                double deflection, double scale) {
  IMeshTools_Parameters tried = parameters;
  tried.Deflection *= scale;
  tried.DeflectionInterior *= scale;
  tried.MinSize *= scale;
  face->SetDeflection(deflection * scale);
  return tried;
}

double plannedRowNodes(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type,
                       const IMeshTools_Parameters& parameters) {
  if (type == GeomAbs_Sphere) {
    SphereRowsSplitter rows;
    return setUpLikeATry(rows, face, parameters) ? rows.PlannedNodes(parameters) : 0;
  }
  if (type == GeomAbs_Torus) {
    TorusRowsSplitter rows;
    return setUpLikeATry(rows, face, parameters) ? rows.PlannedNodes(parameters) : 0;
  }
  return -1;
}

double plannedGridNodes(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type, bool ownRows,
                        const IMeshTools_Parameters& parameters) {
  if (type == GeomAbs_Cone && !ownRows) {
    // As BudgetedSplitter counts the grid: a row and a column fewer each way.
    BRepMesh_ConeRangeSplitter grid;
    if (!setUpLikeATry(grid, face, parameters)) return 0;
    std::pair<int, int> steps(0, 0);
    grid.GetSplitSteps(parameters, steps);
    return std::max(0.0, steps.first - 1.0) * std::max(0.0, steps.second - 1.0);
  }
  if (type == GeomAbs_Torus && !ownRows) return -1;
  return plannedRowNodes(face, type, parameters);
}

double gridShareInside(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) {
  // The band: the parameters' ranges of the boundary's nodes, as a try's
  // grid spans them (any splitter sets them up alike).
  BRepMesh_ConeRangeSplitter band;
  if (!setUpLikeATry(band, face, parameters)) return 1;
  const std::pair<double, double> u = band.GetRangeU(), v = band.GetRangeV();
  const BRepAdaptor_Surface& surface = *face->GetSurface();
  // The band's area, by the midpoints of a grid of cells.
  constexpr int kCells = 32;
  const double du = (u.second - u.first) / kCells, dv = (v.second - v.first) / kCells;
  double bandArea = 0;
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j) {
      gp_Pnt p;
      gp_Vec along, across;
      surface.D1(u.first + (i + 0.5) * du, v.first + (j + 0.5) * dv, p, along, across);
      bandArea += along.Crossed(across).Magnitude() * du * dv;
    }
  GProp_GProps properties;
  BRepGProp::SurfaceProperties(face->GetFace(), properties);
  const double faceArea = properties.Mass();
  if (!(bandArea > 0) || !(faceArea > 0)) return 1;
  return std::min(1.0, faceArea / bandArea);
}

double foretoldSurfaceNodes(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                            double width) {
  BRepMesh_ConeRangeSplitter band;
  if (!setUpLikeATry(band, face, parameters)) return 0;
  const std::pair<double, double> u = band.GetRangeU(), v = band.GetRangeV();
  const BRepAdaptor_Surface& surface = *face->GetSurface();
  const double deflection = face->GetDeflection();
  if (!(deflection > 0)) return 0;
  // A side reaches no farther than across the face: the least bend counted
  // is that of a side as long as the face is wide.
  const double leastBend = width > 0 ? 8 * deflection / (width * width) : 0;
  constexpr int kCells = 32;
  const double du = (u.second - u.first) / kCells, dv = (v.second - v.first) / kCells;
  double bends = 0;  // the cells' areas, each times its bend
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j) {
      gp_Pnt p;
      gp_Vec su, sv, suu, svv, suv;
      surface.D2(u.first + (i + 0.5) * du, v.first + (j + 0.5) * dv, p, su, sv, suu, svv, suv);
      const gp_Vec normal = su.Crossed(sv);
      const double jacobian = normal.Magnitude();
      if (!(jacobian > 0)) continue;
      const gp_Vec n = normal / jacobian;
      // The principal curvatures, from the surface's two fundamental forms.
      const double e = su.SquareMagnitude(), f = su.Dot(sv), g = sv.SquareMagnitude();
      const double l = suu.Dot(n), m = suv.Dot(n), o = svv.Dot(n);
      const double det = e * g - f * f;
      if (!(det > 0)) continue;
      const double gauss = (l * o - m * m) / det, mean = (e * o - 2 * f * m + g * l) / (2 * det);
      const double root = std::sqrt(std::max(0.0, mean * mean - gauss));
      const double most = std::fabs(mean) + root, least = std::fabs(std::fabs(mean) - root);
      if (!std::isfinite(most)) continue;
      bends += jacobian * du * dv * std::sqrt(most * std::max(least, leastBend));
    }
  // Sides of L1 and L2 across the two bends, L^2 = 8 deflection / k each: a
  // node's two triangles cover sqrt(3)/2 L1 L2.
  const double nodes = bends * 2 / (std::sqrt(3.0) * 8 * deflection);
  return std::isfinite(nodes) ? nodes : 0;
}

double finestRowsScale(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type,
                       const IMeshTools_Parameters& parameters, double deflection, double from, double to,
                       double nodes) {
  const double before = face->GetDeflection();
  const auto fits = [&](double scale) {
    const double planned = plannedRowNodes(face, type, scaledTry(face, parameters, deflection, scale));
    return planned >= 0 && planned <= nodes;
  };
  double scale = 0;
  if (from > 0 && to >= from && fits(to)) {
    // Halved in proportion: the grid's nodes fall about as the deflection
    // rises, and 1/1000 of the deflection is as fine as matters.
    double over = from, within = to;
    while (within > over * 1.001) {
      const double middle = std::sqrt(over * within);
      (fits(middle) ? within : over) = middle;
    }
    scale = within;
  }
  face->SetDeflection(before);
  return scale;
}

}  // namespace step_read
