#pragma once
// Node grids of a sphere, a cone and a torus in rows as far apart as the
// deflection allows, each row's nodes as far apart as its own circle needs.
#include <utility>
#include <vector>

#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_SphereRangeSplitter.hxx>
#include <BRepMesh_TorusRangeSplitter.hxx>
#include <GeomAbs_SurfaceType.hxx>
#include <IMeshData_Types.hxx>
#include <IMeshTools_Parameters.hxx>

namespace step_read {

// A sphere's nodes in rows of equal latitude, the mesher's step apart,
// each row's nodes that step apart along its own circle (every other row
// shifted by half a step), so that a row near a pole holds only as many
// nodes as its shorter circle needs. The mesher's own grid is even in the
// parameters, its rows as full at a pole as at the equator: half as many
// triangles again on a half sphere for the same deflection. A triangle that
// still lies too deep is split when read (refineSphereTriangles).
class SphereRowsSplitter : public BRepMesh_SphereRangeSplitter {
public:
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const override;

  // About the nodes the rows will hold, before they are made: the band's
  // area over a step squared, less its two outer rows.
  double PlannedNodes(const IMeshTools_Parameters& parameters) const;

private:
  double rowStep(const IMeshTools_Parameters& parameters) const;
};

// A cone's nodes in circles, each half as wide as the one before it towards
// the narrow end, each circle's nodes well within as far apart as the
// deflection allows at the wider circle before it: on a cone, which is
// straight along its side, a flat triangle between two circles lies off the
// cone by no more than the chord of its widest side, whatever their distance
// apart. The mesher's own grid fills the whole face with nodes the step of
// its widest circle apart both ways (a half cone of R 50 x 100 took 35,000
// triangles, where a few hundred hold the deflection). The face is meshed
// again on the mesher's grid where its mesh does not keep within the
// deflection.
class ConeRowsSplitter : public BRepMesh_ConeRangeSplitter {
protected:
  // The mesher joins nodes by their distances in the parameters scaled by
  // these deltas. Scaled as on the cone, the nodes of a boundary running
  // along the side (a seam, every few tenths of a millimetre) were joined to
  // the nodes of a circle far round it, across the empty band between
  // circles. Along the side, where the cone is straight, distances are
  // counted as many times shorter as a band is longer than the nodes on a
  // circle are apart, so that nodes are joined to those nearest round.
  void computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) override;

public:
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const override;
};

// A torus's nodes in rows round its axis, the deflection's step round its
// tube apart, each row's nodes as far apart along it as the surface bends
// that way allows: a side along a row cuts the row's circle by
// h = rho du^2 / 8, which lies off the surface by h |cos v| across it and,
// where the tube turns away from the row (its top and bottom), by
// (h sin v)^2 / (2 r); held to 0.45 of the deflection on the tube's outer
// half, so that a triangle's two sides together keep within it. The
// mesher's own grid is as fine along every row as its outermost needs, and
// as fine across as along: a quarter torus of R 37.5 x 12.5 took 64,000
// triangles; on a quarter of a tube rounding an edge it lay up to 0.0029 mm
// off at 0.0025.
class TorusRowsSplitter : public BRepMesh_TorusRangeSplitter {
public:
  void Reset(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) override;

  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters&) const override;

  // The nodes the rows will hold, before they are made.
  double PlannedNodes(const IMeshTools_Parameters&) const;

protected:
  // The mesher joins the nodes by their parameters scaled by these deltas.
  // Scaled as on the surface, a sparse row's nodes (by the tube's top, or on
  // a torus of large rings and thin tube, everywhere) lie farther apart than
  // its rows, and the mesher joins rows past the row between them; across
  // the tube the distances are stretched until the sparsest row's nodes are
  // no farther apart than its rows.
  void computeDelta(const Standard_Real lengthU, const Standard_Real lengthV) override;

private:
  struct Rows {
    double v0 = 0, dv = 0, widest = 0;
    std::vector<int> counts;  // the rows' steps along u, 0 for no row
    bool tooMany = false;     // more nodes than any budget allows
    double v(size_t j) const { return v0 + static_cast<double>(j + 1) * dv; }
  };

  Rows plan() const;

  static constexpr int kSparsest = 2;
  double angle_ = 0.5, minSize_ = 0;
};

// The parameters of a try at `scale` times the deflection `deflection` asked
// of the face, whose own deflection is set so too.
IMeshTools_Parameters scaledTry(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                                double deflection, double scale);

// The nodes the row grid of a sphere's or a torus's face will hold at the
// face's deflection as now set (and `parameters` scaled alike), worked out
// from its surface and the parameters of its boundary's nodes alone, before
// anything of the face is meshed: the count a try's grid is refused by
// (BudgetedSplitter), found without the try. Negative for other kinds.
double plannedRowNodes(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type,
                       const IMeshTools_Parameters& parameters);

// The nodes of a try's grid at the face's deflection as now set, before
// anything of the face is meshed: a sphere's rows, a torus's own rows
// (plannedRowNodes), and a cone's grid of the mesher's own (the count its
// try is refused by); negative for other kinds and grids.
double plannedGridNodes(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type, bool ownRows,
                        const IMeshTools_Parameters& parameters);

// About the share of a try's grid nodes that lie inside the face: the face's
// area over that of the band of its surface the grid spans (at most 1).
double gridShareInside(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters);

// About the fewest nodes a mesh within the deflection as now set holds in
// the band of the face's surface its boundary spans, foretold from the
// surface's size and bend alone, before anything of the face is meshed:
// over a grid of cells across the band, each cell's area over what a node's
// triangles may cover there (a side of length L across a bend of curvature
// k lies k L^2 / 8 off the surface; along the lesser bend no longer than the
// face is wide: `width`, the face's extent). The mesher's own meshes of
// B-spline faces held two to nine times as many.
double foretoldSurfaceNodes(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                            double width);

// The least scale of the deflection `deflection` (and of `parameters`'), from
// `from` to `to`, at which the row grid of a sphere's or a torus's face holds
// no more than `nodes` nodes; 0 where even `to` holds more. Leaves the face's
// deflection as it found it.
double finestRowsScale(const IMeshData::IFaceHandle& face, GeomAbs_SurfaceType type,
                       const IMeshTools_Parameters& parameters, double deflection, double from, double to,
                       double nodes);

}  // namespace step_read
