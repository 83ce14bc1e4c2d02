#include "PoleRows.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <map>
#include <cstdio>
#include <cstdlib>

#include <BRepAdaptor_Surface.hxx>
#include <GeomAbs_SurfaceType.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

namespace step_read {

namespace {

// The profile's offset from the axis at a parameter: the part of its point's
// place square to the axis.
gp_Vec offsetFromAxis(const Adaptor3d_Curve& curve, const gp_Ax1& axis, double t) {
  const gp_Vec along(axis.Direction());
  const gp_Vec from(axis.Location(), curve.Value(t));
  return from - along * from.Dot(along);
}

}  // namespace

std::vector<double> poleParameters(const Adaptor3d_Curve& curve, const gp_Ax1& axis, double first, double last,
                                   double tolerance) {
  std::vector<double> poles;
  if (!(last > first) || !std::isfinite(first) || !std::isfinite(last)) return poles;
  // Enough samples that a profile crossing the axis twice (a circle about a
  // point near the axis) has a sample between the crossings.
  constexpr int kSamples = 256;
  const double step = (last - first) / kSamples;
  std::vector<gp_Vec> offsets(kSamples + 1);
  for (int i = 0; i <= kSamples; ++i) offsets[static_cast<size_t>(i)] = offsetFromAxis(curve, axis, first + i * step);
  const auto found = [&](double t) {
    // Away from the face's ends, where its boundary holds the point already.
    if (!(t > first + 1e-9 * (last - first) && t < last - 1e-9 * (last - first))) return;
    if (offsetFromAxis(curve, axis, t).Magnitude() > tolerance) return;
    if (!poles.empty() && t - poles.back() < 1e-9 * (last - first)) return;
    poles.push_back(t);
  };
  for (int i = 0; i < kSamples; ++i) {
    const gp_Vec& a = offsets[static_cast<size_t>(i)];
    const gp_Vec& b = offsets[static_cast<size_t>(i + 1)];
    double lo = first + i * step, hi = lo + step;
    if (a.Dot(b) < 0) {
      // The profile passes to the other side of the axis between the two:
      // the point where it crosses, by halving.
      const gp_Vec side = a;
      for (int k = 0; k < 60; ++k) {
        const double middle = 0.5 * (lo + hi);
        (offsetFromAxis(curve, axis, middle).Dot(side) > 0 ? lo : hi) = middle;
      }
      found(0.5 * (lo + hi));
    } else if (i > 0 && a.Magnitude() <= offsets[static_cast<size_t>(i - 1)].Magnitude() &&
               a.Magnitude() <= b.Magnitude()) {
      // The least distance near a sample: the profile may touch the axis
      // there without crossing it.
      double l = lo - step, h = hi;
      for (int k = 0; k < 100; ++k) {
        const double m1 = l + (h - l) / 3, m2 = h - (h - l) / 3;
        if (offsetFromAxis(curve, axis, m1).Magnitude() < offsetFromAxis(curve, axis, m2).Magnitude())
          h = m2;
        else
          l = m1;
      }
      found(0.5 * (l + h));
    }
  }
  std::sort(poles.begin(), poles.end());
  return poles;
}

void PoleRowsSplitter::AdjustRange() {
  BRepMesh_BoundaryParamsRangeSplitter::AdjustRange();
  poles_.clear();
  const Handle(BRepAdaptor_Surface)& surface = GetSurface();
  if (surface.IsNull() || surface->GetType() != GeomAbs_SurfaceOfRevolution) return;
  const double tolerance = std::max(1e-7, 0.01 * GetDFace()->GetDeflection());
  poles_ = poleParameters(*surface->BasisCurve(), surface->AxeOfRevolution(), GetRangeV().first,
                          GetRangeV().second, tolerance);
}

Handle(IMeshData::ListOfPnt2d) PoleRowsSplitter::GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const {
  const Handle(IMeshData::ListOfPnt2d) nodes = BRepMesh_BoundaryParamsRangeSplitter::GenerateSurfaceNodes(parameters);
  if (poles_.empty() || nodes.IsNull() || nodes->IsEmpty()) return nodes;
  std::vector<double> rows;
  for (IMeshData::ListOfPnt2d::Iterator it(*nodes); it.More(); it.Next()) rows.push_back(it.Value().Y());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Each pole takes the row nearest it, where no pole nearer took it.
  std::vector<std::pair<double, double>> moved;
  for (const double pole : poles_) {
    const auto next = std::lower_bound(rows.begin(), rows.end(), pole);
    double nearest = next != rows.end() ? *next : rows.back();
    if (next != rows.begin() && (next == rows.end() || pole - *(next - 1) < *next - pole)) nearest = *(next - 1);
    const bool taken = std::any_of(moved.begin(), moved.end(), [&](const std::pair<double, double>& m) {
      return m.first == nearest;
    });
    if (!taken) moved.emplace_back(nearest, pole);
  }
  for (IMeshData::ListOfPnt2d::Iterator it(*nodes); it.More(); it.Next())
    for (const std::pair<double, double>& m : moved)
      if (it.Value().Y() == m.first) {
        it.ChangeValue().SetY(m.second);
        break;
      }
  return nodes;
}

}  // namespace step_read
