#pragma once
#include <mutex>

#include <GeomAbs_SurfaceType.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshTools_MeshAlgo.hxx>
#include <IMeshTools_Parameters.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopLoc_Location.hxx>
#include <Message_ProgressRange.hxx>
#include <TopoDS_Face.hxx>

#include "StepCommon.h"

namespace step_read {

class FaceBudget;

// Meshes a face within a budget of nodes, triangles made and memory. A plane
// is filled from its boundary in one try (the boundary bounds it exactly): a
// plane over its budget, or whose boundary crosses itself and is too long to
// mend, is left out and named, and filled from its neighbours' nodes. A
// face whose meshing runs over is meshed again with 4 times the
// deflection inside it, four times at most (to 256 times: a sphere of 5 m
// was still over its memory at 64 times), and at last from its boundary
// nodes alone; its boundary stays as its neighbours have it, so the solid
// stays closed. Such a face is noted with the deviation its mesh holds.
class BudgetedFaceAlgo : public IMeshTools_MeshAlgo {
public:
  BudgetedFaceAlgo(GeomAbs_SurfaceType type, CoarseFaces* coarse) : type_(type), coarse_(coarse) {}

  void Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
               const Message_ProgressRange& range) override;

private:
  // One try at the face with the algorithm, within the budget: fails the
  // reading where memory ran out, and gives back what a large try took.
  static void runTry(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                     Handle(IMeshTools_MeshAlgo) algo, FaceBudget& budget);
  // A face whose boundary runs back over itself (boundaryRunsOverItself)
  // and is too long for the mesher to mend: left out and noted.
  bool leftOutForItsBoundary(const IMeshData::IFaceHandle& face);
  void performPlane(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                    const Message_ProgressRange& range);
  void note(const IMeshData::IFaceHandle& face, double deviation, double tolerance = 0, bool tooLarge = false,
            bool failed = false) {
    if (coarse_ == nullptr) return;
    std::lock_guard<std::mutex> guard(coarse_->lock);
    coarse_->faces[face->GetFace().TShape().get()] = {deviation, tolerance, tooLarge, failed};
  }
  // Notes how far the face's triangulation, as now made, lies from its
  // surface (parametricDeviation), or forgets what was noted of the face.
  void forgetMeasured(const IMeshData::IFaceHandle& face) {
    if (coarse_ == nullptr) return;
    std::lock_guard<std::mutex> guard(coarse_->lock);
    coarse_->measured.erase(face->GetFace().TShape().get());
  }
  void noteMeasured(const IMeshData::IFaceHandle& face, double deviation) {
    if (coarse_ == nullptr) return;
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face->GetFace(), location);
    std::lock_guard<std::mutex> guard(coarse_->lock);
    coarse_->measured[face->GetFace().TShape().get()] = {mesh.get(), location.Transformation().ScaleFactor(),
                                                         deviation};
  }
  // Left out for its size: no try within the budget, and its boundary alone
  // does not stand for it.
  void noteTooLarge(const IMeshData::IFaceHandle& face) { note(face, kLeftOut, 0, true); }

  // A cone in circles takes milliseconds and a few MB (a cone of R 50 x 100,
  // 2,000 triangles; one of R 10 m 64,000 triangles made); one that makes
  // more (a cone of metres, whose side the mesher joins across thousands of
  // nodes of its seam) goes on to the mesher's grid at once rather than
  // after a whole try's budget.
  static constexpr int kConeRowsTriangles = 250000;
  static constexpr size_t kConeRowsBytes = size_t(64) << 20;
  GeomAbs_SurfaceType type_;
  CoarseFaces* coarse_;
};

}  // namespace step_read
