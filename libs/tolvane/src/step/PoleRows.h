#pragma once
// Surfaces of revolution whose profile crosses (or touches) its axis inside
// the face: each such point of the profile is a pole, where every row of the
// face meets in one point.
#include <vector>

#include <Adaptor3d_Curve.hxx>
#include <BRepMesh_BoundaryParamsRangeSplitter.hxx>
#include <gp_Ax1.hxx>

namespace step_read {

// The parameters of the profile `curve` strictly between `first` and `last`
// at which it meets the `axis` (within `tolerance`, mm), ascending: where it
// passes to the other side of the axis between two samples, and where its
// distance from the axis is least near a sample.
std::vector<double> poleParameters(const Adaptor3d_Curve& curve, const gp_Ax1& axis, double first, double last,
                                   double tolerance);

// The mesher's grid on a surface of revolution (rows and columns at the
// boundary's parameters), its row nearest each pole inside the face moved
// onto the pole. Without a row there no node lies on a pole, and the
// triangles across one join the profile's two sides of the axis through the
// solid: the mesher's deflection control then entered nodes ever nearer the
// pole (thousands within micrometres of it on a bent wire of a crystal's
// can), which the model keeps as one point, and the mesh came in open
// there. With the row the triangles meet at the pole and fan out from it on
// each side.
class PoleRowsSplitter : public BRepMesh_BoundaryParamsRangeSplitter {
public:
  void AdjustRange() override;
  Handle(IMeshData::ListOfPnt2d) GenerateSurfaceNodes(const IMeshTools_Parameters& parameters) const override;

private:
  std::vector<double> poles_;
};

}  // namespace step_read
