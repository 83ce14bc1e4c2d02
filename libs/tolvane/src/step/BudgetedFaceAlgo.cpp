#include "BudgetedFaceAlgo.h"

#include <spdlog/spdlog.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepMesh_BoundaryParamsRangeSplitter.hxx>
#include <BRepMesh_ConeRangeSplitter.hxx>
#include <BRepMesh_CylinderRangeSplitter.hxx>
#include <BRepMesh_DelaunayBaseMeshAlgo.hxx>
#include <BRepMesh_DelaunayDeflectionControlMeshAlgo.hxx>
#include <BRepMesh_DelaunayNodeInsertionMeshAlgo.hxx>
#include <BRepMesh_NURBSRangeSplitter.hxx>
#include <BRepMesh_ShapeTool.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TopLoc_Location.hxx>
#include <gp_Torus.hxx>

#include "BoundaryFill.h"
#include "DeepTrianglesSplitting.h"
#include "FaceBudget.h"
#include "PoleRows.h"
#include "RoundsInsertionAlgo.h"
#include "RowSplitters.h"
#include "RowsAtOnceAlgo.h"
#include "SurfaceDistance.h"

namespace step_read {

namespace {

template <class Splitter, class Base>
using NodeInsertion = BudgetedAlgo<BRepMesh_DelaunayNodeInsertionMeshAlgo<BudgetedSplitter<Splitter>, Base>>;
template <class Splitter, class Base>
using RoundsInsertion = BudgetedAlgo<RoundsInsertionAlgo<Splitter, Base>>;
template <class Splitter, class Base>
using DeflectionControl = BudgetedAlgo<BRepMesh_DelaunayDeflectionControlMeshAlgo<BudgetedSplitter<Splitter>, Base>>;

// The mesher's algorithm for a curved surface kind, on the given base. A
// cone or cylinder meshed coarser than asked has its nodes entered in rounds
// as well: in one sweep, each node of a grid much coarser than the boundary
// (which keeps the deflection asked) broke the long triangles fanned across
// the face from the boundary's nodes, thousands at once, and a cone of 5 m
// took 512 MB within seconds even at 256 times the deflection. Its deviation
// is measured and named either way.
template <class Base>
Handle(IMeshTools_MeshAlgo) curvedFaceAlgoOn(GeomAbs_SurfaceType type, const IMeshTools_Parameters& parameters,
                                             bool coarser, bool ownRows) {
  switch (type) {
    case GeomAbs_Sphere: return new RoundsInsertion<SphereRowsSplitter, Base>;
    case GeomAbs_Cylinder:
      if (!parameters.InternalVerticesMode) return new BudgetedAlgo<Base>;
      if (coarser) return new RoundsInsertion<BRepMesh_CylinderRangeSplitter, Base>;
      return new NodeInsertion<BRepMesh_CylinderRangeSplitter, Base>;
    case GeomAbs_Cone:
      if (ownRows) return new NodeInsertion<ConeRowsSplitter, Base>;
      if (coarser) return new RoundsInsertion<BRepMesh_ConeRangeSplitter, Base>;
      return new NodeInsertion<BRepMesh_ConeRangeSplitter, Base>;
    case GeomAbs_Torus:
      if (ownRows) return new BudgetedAlgo<DeepTrianglesSplitting<RoundsInsertionAlgo<TorusRowsSplitter, Base>>>;
      return new RoundsInsertion<BRepMesh_TorusRangeSplitter, Base>;
    case GeomAbs_SurfaceOfRevolution: return new DeflectionControl<PoleRowsSplitter, Base>;
    default: return new DeflectionControl<BRepMesh_NURBSRangeSplitter, Base>;
  }
}

// A sphere, cylinder, cone or torus of up to this many boundary nodes is
// meshed on the mesher's own base, which inserted their inner nodes in about
// two thirds of the time the sweep's base took (a part's half spheres and
// quarter tori, small whole ones); it kept within a fraction of a second on
// every face up to twice this, and the faces that ran away had five times as
// many. Free-form faces of more boundary nodes than kOwnBaseBoundaryNodes,
// and those whose try on the mesher's own base fails, are meshed on the
// sweep's base.
constexpr int kSweepBaseBoundaryNodes = 1000;
// A free-form face of up to this many boundary nodes is tried on the
// mesher's own base first (see BudgetedFaceAlgo::Perform).
constexpr int kOwnBaseBoundaryNodes = 2000;

bool onSweepBase(GeomAbs_SurfaceType type, int boundary) {
  switch (type) {
    case GeomAbs_Sphere:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Torus: return boundary > kSweepBaseBoundaryNodes;
    default: return true;
  }
}

int boundaryNodes(const IMeshData::IFaceHandle& face) {
  int nodes = 0;
  for (int w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    for (int e = 0; e < wire->EdgesNb(); ++e)
      nodes += std::max(0, wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e))->ParametersNb() - 1);
  }
  return nodes;
}

// Whether the grid's nodes inside the face would make more triangles than
// a try's budget allows: at six a node (as RoundsInsertionAlgo refuses a
// try), with a fifth to spare for the share inside being about.
bool foretoldOverTriangles(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                           double planned, int triangles) {
  constexpr double kTrianglesMadeANode = 6, kSpare = 1.2;
  const double limit = kSpare * triangles;
  if (!(kTrianglesMadeANode * planned > limit)) return false;
  return kTrianglesMadeANode * planned * gridShareInside(face, parameters) > limit;
}

// Whether a free-form face's mesh within the deflection would certainly
// hold more nodes than a try's budget allows: the fewest its surface's size
// and bend allow in its band (foretoldSurfaceNodes), times the share of the
// band the face covers, are more. Such a try would run for
// seconds before its counts stopped it: it is not made. `extent` is the
// face's (faceExtent).
bool foretoldOverNodes(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters, double extent) {
  const double limit = faceNodeLimit(), band = foretoldSurfaceNodes(face, parameters, extent);
  return band > limit && band * gridShareInside(face, parameters) > limit;
}

// Whether a torus's tube reaches its axis.
bool reachesItsAxis(const BRepAdaptor_Surface& surface) {
  const gp_Torus torus = surface.Torus();
  return torus.MinorRadius() >= torus.MajorRadius();
}

// The share of the deflection at which a face found `deviation` off is
// meshed again so as to lie within it, or 0 where no finer mesh can bring it
// there. Its nodes on its edges stay where the file places them, off its
// surface by up to their tolerance: only the sag of its triangles between
// them shrinks with the deflection (about in proportion). A face whose nodes
// alone lie off by the deflection, or whose triangles would have to be meshed
// finer than kFinestShare of it, is named as it is (a B-spline face of a
// handle lying 0.0963 off was meshed again at 1/43 of the deflection, for
// 25 s, and lay as far off).
double finerToKeep(const TopoDS_Face& face, double deflection, double deviation, double& nodes) {
  constexpr double kFinestShare = 0.25, kMargin = 0.9;
  nodes = nodesDeviation(face);
  if (!(nodes < deflection) || !(deviation > nodes)) return 0;
  const double share = kMargin * (deflection - nodes) / (deviation - nodes);
  return share >= kFinestShare ? std::min(share, 1.0) : 0;
}

// Whether a try at `finer` of the deflection could keep within a try's
// budget of `triangles` made, from what the try at the deflection made and
// holds: the sag of a triangle goes with the square of its size, so the
// nodes inside the face, and the triangles made among them, grow about as
// the deflection shrinks; the boundary's nodes stay. A B-spline face of
// 37 KB part's, meshed again at 0.3 of the deflection, ran over its budget
// (a million triangles made, 330 MB) after 25 s and was named as it first
// came: such a try is not made.
bool finerFits(const IMeshData::IFaceHandle& face, int made, double finer, int triangles) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face->GetFace(), location);
  if (mesh.IsNull() || !(finer > 0)) return true;
  const double boundary = boundaryNodes(face);
  const double inner = std::max(0.0, mesh->NbNodes() - boundary);
  const double madeInner = std::max(0.0, made - 2 * boundary);
  return boundary + inner / finer <= faceNodeLimit() && 2 * boundary + madeInner / finer <= triangles;
}

// A face's mesh as one try left it: its triangulation and the nodes of it
// that its boundary's points are (which the edges' polygons are later made
// from), to put back where a later try is not kept.
struct KeptTry {
  Handle(Poly_Triangulation) mesh;
  std::vector<int> indices;

  void Take(const IMeshData::IFaceHandle& face) {
    TopLoc_Location location;
    mesh = BRep_Tool::Triangulation(face->GetFace(), location);
    indices.clear();
    forEachBoundaryIndex(face, [this](int& index) { indices.push_back(index); });
  }
  void PutBack(const IMeshData::IFaceHandle& face) const {
    BRep_Builder().UpdateFace(face->GetFace(), mesh);
    size_t k = 0;
    forEachBoundaryIndex(face, [&](int& index) {
      if (k < indices.size()) index = indices[k++];
    });
  }

private:
  template <class Visit>
  static void forEachBoundaryIndex(const IMeshData::IFaceHandle& face, const Visit& visit) {
    for (int w = 0; w < face->WiresNb(); ++w) {
      const IMeshData::IWireHandle& wire = face->GetWire(w);
      for (int e = 0; e < wire->EdgesNb(); ++e) {
        const IMeshData::IPCurveHandle& curve = wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
        for (int k = 0; k < curve->ParametersNb(); ++k) visit(curve->GetIndex(k));
      }
    }
  }
};

// A try at a face more than largeTryExtent() times the deflection asked of
// it across (1 m at 0.0025 mm) is large, at any deflection: the mesher's
// search grid of its triangles' circles may fill by the hundred MB between
// two looks at the try's budget, and on a motor tens of metres across its
// B-spline tries each ran to their budget (512 MB) at 1, 4 and 16 times the
// deflection, eight at once on eight cores, 6 GB between them. Large tries
// run two at a time at most in a reading (each with one of the reading's
// turns), on however many cores, so that what a reading holds is about
// what two cores would;
// each starts with the memory the allocators hold free given back, so that
// what it takes is counted as it is touched. A cylinder's tries stay
// small however large it is (the motor's, of up to 3 m, took 17 MB at
// most), and run beside the others.
double faceExtent(const TopoDS_Face& face) {
  Bnd_Box box;
  BRepBndLib::Add(face, box, Standard_False);
  return box.IsVoid() ? 0 : std::sqrt(box.SquareExtent());
}

// A free-form face more than largeTryExtent() times the deflection asked
// across is tried only where it is no more than a twentieth of that many
// times the try's deflection across (50 mm at 0.0025 mm): the deflection
// control's first triangles fan across the whole face from its boundary, and
// each node it enters breaks hundreds of them, whose circles fill the
// mesher's search grid (13 KB a triangle made on a motor's B-spline faces of
// 1.7 m at 0.0025 mm). On the motor such tries ran over a try's memory
// (512 MB) after 20 to 70 s each at 43,000 to 700,000 times their
// deflection across, a different way each time (the memory decided), and
// came within their counts at 15,000 or less. Its deflection is its own
// (widened to the tolerance of its edges, where the file gives them more),
// the size it is large by that asked, which a wider deflection does not
// shrink.
bool foretoldOverMemory(double extent, double asked, double tried) {
  constexpr double kShareOfLarge = 20;
  return extent > largeTryExtent() * asked && extent > largeTryExtent() / kShareOfLarge * tried;
}

Handle(IMeshTools_MeshAlgo) curvedFaceAlgo(GeomAbs_SurfaceType type, const IMeshTools_Parameters& parameters,
                                           bool onSweep, bool coarser, bool ownRows) {
  return onSweep ? curvedFaceAlgoOn<SweepBase>(type, parameters, coarser, ownRows)
                 : curvedFaceAlgoOn<BRepMesh_DelaunayBaseMeshAlgo>(type, parameters, coarser, ownRows);
}

}  // namespace

void BudgetedFaceAlgo::runTry(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                              Handle(IMeshTools_MeshAlgo) algo, FaceBudget& budget) {
  // Waits for room in the reading's memory (cancelled: not made).
  if (!budget.Enter()) return;
  countFaceTry();
  currentFaceBudget = &budget;
  try {
    algo->Perform(face, parameters, budget.Start());
  } catch (...) {
    currentFaceBudget = nullptr;
    throw;
  }
  currentFaceBudget = nullptr;
  // Running out of memory fails the reading, on any try: a coarser try
  // would make the face depend on the memory the machine has free.
  if (budget.OutOfMemory() || (faceRanOutHere != nullptr && faceRanOutHere->load()))
    throw Standard_OutOfMemory("out of memory meshing a face");
  // What a large try took goes back to the system before the next begins,
  // and before its part of the reading's memory goes to other tries.
  algo.Nullify();
  budget.Watch(Handle(BRepMesh_DataStructureOfDelaun)());
  if (budget.WasLarge()) malloc_trim(0);
  budget.Leave();
}

bool BudgetedFaceAlgo::leftOutForItsBoundary(const IMeshData::IFaceHandle& face) {
  if (boundaryNodes(face) <= kMaxOverlappedBoundary || !boundaryRunsOverItself(face)) return false;
  BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
  spdlog::info("STEP face whose boundary runs back over itself left out");
  note(face, kLeftOut);
  return true;
}

void BudgetedFaceAlgo::performPlane(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                                    const Message_ProgressRange& range) {
  BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
  if (leftOutForItsBoundary(face)) return;
  Handle(FaceBudget) budget = new FaceBudget(range, coarse_ != nullptr ? &coarse_->tries : nullptr);
  runTry(face, parameters, new BudgetedAlgo<PlaneFromBoundaryAlgo>, *budget);
  if (budget->Cancelled()) return;
  if (budget->IsUnfillable()) {
    note(face, kLeftOut);
  } else if (budget->Exceeded()) {
    // What the mesher made before it stopped is not kept.
    BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
    spdlog::info("STEP plane over its meshing budget");
    noteTooLarge(face);
  }
}

void BudgetedFaceAlgo::Perform(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters,
                               const Message_ProgressRange& range) {
  // Once the reading is stopped, the faces still to come are passed over
  // before their forecasts (a large free-form face's take a while).
  if (range.UserBreak()) return;
  if (type_ == GeomAbs_Plane) {
    performPlane(face, parameters, range);
    return;
  }
  if (leftOutForItsBoundary(face)) return;
  const double deflection = face->GetDeflection();
  // The mesher widens the deflection of a face to twice the tolerance the
  // file gives its edges and vertices (they lie no closer to the surface):
  // such a face is meshed as wide, and named where its mesh holds more
  // than the deflection asked.
  const double tolerance =
      deflection > parameters.Deflection * (1 + 1e-9) ? BRepMesh_ShapeTool::MaxFaceTolerance(face->GetFace()) : 0;
  bool onSweep = onSweepBase(type_, boundaryNodes(face));
  // A free-form face is tried first as the mesher itself meshes it, on its
  // own base: there its deflection control found a B-spline face of 1,480
  // boundary nodes within the deflection on the boundary alone, where on
  // the sweep's base it entered thousands of nodes, each breaking triangles
  // fanned across the face, and ran over its memory (512 MB) to be meshed 18
  // times coarser. Where that try runs over its budget or fails (a long thin
  // face, on whose boundary the mesher's own base runs away), the face is
  // tried again at the same deflection on the sweep's base.
  // Not so a large face (largeTryExtent): there the deflection control on
  // the mesher's own base ran away within one step (a B-spline face of a
  // motor, 1,495 boundary nodes, took 2.8 GB before its budget was looked
  // at again, where on the sweep's base its try kept to 512 MB).
  const double extent = faceExtent(face->GetFace());
  bool ownBaseFirst =
      onSweep && boundaryNodes(face) <= kOwnBaseBoundaryNodes && !(extent > largeTryExtent() * deflection);
  if (ownBaseFirst) onSweep = false;
  constexpr int kTries = 6;
  // A cone is tried in circles first (ConeRowsSplitter), once; a torus in
  // rows of its own (TorusRowsSplitter) at every deflection, unless at the
  // deflection asked its rows do not keep it. Where they do not do, the
  // face is meshed on the mesher's own grid instead.
  // A torus whose tube reaches its axis (a spindle, as a screw's domed head
  // is) has rows shrinking to a point there, which its own rows fill as
  // densely as its widest: the mesher's own grid meshes it.
  const bool cone = type_ == GeomAbs_Cone;
  bool ownRows = cone || (type_ == GeomAbs_Torus && !reachesItsAxis(*face->GetSurface())), fellBack = false;
  // The mesher's deflection control does not always keep the deflection
  // on a surface without a formula (a rounding of R 37.5 x 12.5 turned round
  // its axis lay 0.0031 mm off at 0.0025; a B-spline face of 609 nodes
  // 0.0040 mm off, by its own reckoning 0.0061): such a face is measured as
  // it is named (parametricDeviation), and meshed once more as much finer as
  // it lay over, where that can bring it within (finerToKeep); elsewhere it
  // is named as it came. Where that finer try does not go within its budget on
  // either base, the face is meshed again as it first came (on the base it
  // first went on), and named with what it holds.
  const bool measured = !hasFormula(type_);
  // A surface of revolution is meshed again wherever it lies off by more
  // than the deflection; another free-form face only where it lies off by
  // more than a face is named for (kNamedOver: a B-spline face of 64,513
  // triangles that lay 1 % over, meshed again, doubled the instructions of
  // its file's meshing, 11 to 22 billion).
  const bool revolved = type_ == GeomAbs_SurfaceOfRevolution;
  // Meshed again (a reading stopped half way): what was measured before
  // does not hold.
  if (measured) forgetMeasured(face);
  double finer = 1;
  bool refined = false, refinedOnSweep = false;
  // The mesh as it first came, of a face meshed again finer, with how far
  // it lay off: put back where the finer try does not keep to its budget
  // (rather than made again).
  KeptTry first;
  double firstDeviation = 0;
  const auto putBackFirst = [&] {
    first.PutBack(face);
    noteMeasured(face, firstDeviation);
    if (firstDeviation > parameters.Deflection * (1 + 1e-9) && (tolerance > 0 || fellBack || revolved))
      note(face, firstDeviation, tolerance);
  };
  // A torus whose rows hold more nodes than the budget allows is tried once
  // on its rows at the finest deflection whose rows do fit, all at once.
  // Where its mesh lies off by more than that deflection (where the
  // boundary's nodes are many beside the rows' on a small budget), the
  // tries go on as before; where they fail, or lie off farther, it is made
  // again in the last try's place (rather than the face filled from its
  // boundary alone).
  bool triedAtOnce = false;
  double atOnceAgain = 0, atOnceDeviation = 0;
  // A large try (largeTryExtent) may make fewer triangles than another
  // (largeTryTriangleLimit), so that its counts stop it before its memory.
  const bool large = type_ != GeomAbs_Cylinder && extent > largeTryExtent() * deflection;
  const int triangles = large ? largeTryTriangleLimit() : faceTriangleLimit();
  // Whether any try ran over its budget: where none did, every try failed
  // for another reason (the mesher failed on the face).
  bool overBudget = false;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    double scale = std::pow(4.0, attempt) * finer;
    const bool last = attempt + 1 == kTries;
    IMeshTools_Parameters tried = scaledTry(face, parameters, deflection, scale);
    // Rows of more nodes than the budget are refused once the try has
    // triangulated the face's boundary (BudgetedSplitter), which on a long
    // boundary took seconds a try: known from the surface, such a try is
    // not made.
    // So is a try whose grid's nodes inside the face would make more
    // triangles than its budget (foretold from the grid and the share of
    // its band the face covers), and a cone's on the mesher's grid of more
    // nodes than the budget: the face starts at the deflection that fits.
    bool atOnce = false;
    if (last && atOnceAgain > 0) {
      scale = atOnceAgain;
      tried = scaledTry(face, parameters, deflection, scale);
      atOnce = true;
    } else if (!last && !hasFormula(type_) &&
               (foretoldOverMemory(extent, parameters.Deflection, deflection * scale) ||
                foretoldOverNodes(face, tried, extent))) {
      spdlog::info("STEP face foretold over its meshing budget at deflection {}", deflection * scale);
      overBudget = true;
      if (refined && finer != 1) {
        // Finer than asked does not fit: as it first came.
        if (!first.mesh.IsNull()) {
          putBackFirst();
          return;
        }
        finer = 1;
        onSweep = refinedOnSweep;
        ownBaseFirst = false;
        --attempt;
      }
      continue;
    } else if (const double planned = last ? -1 : plannedGridNodes(face, type_, ownRows, tried);
               planned > faceNodeLimit() || foretoldOverTriangles(face, tried, planned, triangles)) {
      const double fitting =
          type_ == GeomAbs_Torus && !triedAtOnce && planned > faceNodeLimit()
              ? finestRowsScale(face, type_, parameters, deflection, scale, std::pow(4.0, kTries - 2) * finer,
                                faceNodeLimit() - boundaryNodes(face))
              : 0;
      if (!(fitting > 0)) {
        spdlog::info("STEP face over its meshing budget at deflection {}", deflection * scale);
        overBudget = true;
        continue;
      }
      scale = fitting;
      tried = scaledTry(face, parameters, deflection, scale);
      atOnce = triedAtOnce = true;
      spdlog::info("STEP torus tried on its rows at deflection {}, all at once", deflection * scale);
    }
    BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
    TryMemory* tries = coarse_ != nullptr ? &coarse_->tries : nullptr;
    Handle(FaceBudget) budget =
        ownRows && cone
            ? new FaceBudget(range, tries, kConeRowsTriangles, std::min(kConeRowsBytes, faceByteLimit()), large)
            : new FaceBudget(range, tries, triangles, faceByteLimit(), large);
    runTry(face, tried,
           atOnce ? new BudgetedAlgo<DeepTrianglesSplitting<RowsAtOnceAlgo<TorusRowsSplitter, SweepBase>>>
           : last ? new BudgetedAlgo<SweepBase>
                  : curvedFaceAlgo(type_, tried, onSweep, attempt > 0, ownRows),
           *budget);
    if (budget->Cancelled()) return;
    if (budget->IsUnfillable()) {
      // The boundary stays the same however coarse the inside: left out.
      note(face, kLeftOut);
      return;
    }
    TopLoc_Location location;
    const bool meshed = !BRep_Tool::Triangulation(face->GetFace(), location).IsNull();
    const bool within = meshed && !budget->Exceeded();
    overBudget |= budget->Exceeded();
    if (ownRows && attempt == 0 && !atOnce && (within || cone)) {
      const bool kept = within && triangulationDeviation(face->GetFace()) <= deflection * (1 + 1e-9);
      if (cone || !kept) ownRows = false;
      if (!kept) {
        --attempt;  // again, on the mesher's own grid
        fellBack = true;
        continue;
      }
    }
    if (ownBaseFirst && !within) {
      ownBaseFirst = false;
      onSweep = true;
      --attempt;
      continue;
    }
    if (!within && refined && finer != 1) {
      if (!first.mesh.IsNull()) {
        putBackFirst();
        return;
      }
      finer = 1;
      onSweep = refinedOnSweep;
      ownBaseFirst = false;
      --attempt;
      continue;
    }
    if (within) {
      if (last && !coversFace(face->GetFace(), triangulationArea(face->GetFace()))) {
        BRep_Builder().UpdateFace(face->GetFace(), Handle(Poly_Triangulation)());
        noteTooLarge(face);
        return;
      }
      if (atOnce) {
        const double deviation = triangulationDeviation(face->GetFace());
        if (!last && deviation > deflection * scale * (1 + 1e-9)) {
          atOnceAgain = scale;
          atOnceDeviation = deviation;
          spdlog::info("STEP torus on its rows all at once lay {} off at deflection {}", deviation, deflection * scale);
          continue;
        }
        note(face, deviation, tolerance);
      } else if (attempt > 0) {
        const double deviation = triangulationDeviation(face->GetFace());
        if (atOnceAgain > 0 && atOnceDeviation < deviation && !last) {
          attempt = kTries - 2;  // the next is the last
          continue;
        }
        note(face, deviation, tolerance);
      } else if (tolerance > 0 || fellBack || measured) {
        // The mesher's grid does not always keep the deflection either (on
        // a quarter torus rounding an edge it lay 0.0029 mm off): named
        // where it does not.
        const double deviation =
            measured ? parametricDeviation(face->GetFace()) : triangulationDeviation(face->GetFace());
        if (measured && !refined && deviation > deflection * (revolved ? 1 + 1e-9 : kNamedOver)) {
          double nodes = 0;
          finer = finerToKeep(face->GetFace(), deflection, deviation, nodes);
          if (finer > 0 && !finerFits(face, budget->LastMade(), finer, triangles)) {
            spdlog::info("STEP face lay {} off at deflection {} ({} triangles made): a mesh at {} would run over its "
                         "budget",
                         deviation, deflection, budget->LastMade(), deflection * finer);
          } else if (finer > 0) {
            first.Take(face);
            firstDeviation = deviation;
            spdlog::info("STEP face lay {} off at deflection {} ({} triangles made): meshed again at {}", deviation,
                         deflection, budget->LastMade(), deflection * finer);
            refined = true;
            refinedOnSweep = onSweep;
            --attempt;
            continue;
          } else {
            spdlog::info("STEP face lay {} off at deflection {} (its nodes {}): no finer mesh brings it within",
                         deviation, deflection, nodes);
          }
          finer = 1;
        }
        if (measured) noteMeasured(face, deviation);
        // Another free-form face the file places exactly is named as its
        // object measures it (with what was measured here).
        if (deviation > parameters.Deflection * (1 + 1e-9) && (tolerance > 0 || fellBack || revolved))
          note(face, deviation, tolerance);
      }
      return;
    }
    if (budget->Exceeded())
      spdlog::info("STEP face over its meshing budget at deflection {}", deflection * scale);
    else
      spdlog::info("STEP face not meshed at deflection {}", deflection * scale);
  }
  // Even the boundary alone did not go: the face is left out, for its size
  // where a try ran over its budget.
  if (overBudget)
    noteTooLarge(face);
  else
    note(face, kLeftOut, 0, false, true);
}

}  // namespace step_read
