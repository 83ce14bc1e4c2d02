#pragma once
// Reading STEP files: every solid of the file is meshed and becomes one plain
// mesh object (triangles plus the polylines of its face boundaries). The
// OpenCASCADE side lives entirely in the library's src/step folder.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CPolygonModel2;

// What a reading met that the user should hear of.
struct StepReadReport {
  // The file is damaged: it was refused before the kernel read it, or the
  // kernel failed or faulted reading it, or its part is larger than any
  // machine (a wrong length unit); nothing was added to the model.
  bool damaged = false;
  // The reading ran out of memory (anywhere, on any thread); nothing was
  // added to the model.
  bool outOfMemory = false;
  // The file needs more triangles than one reading may hold (each placement
  // of a part counted): it is too large to mesh, and nothing was added. The
  // bound it went past; 0 otherwise.
  size_t triangleLimit = 0;
  // Solids found, and shells and faces of the file outside any solid (which
  // are not read).
  int solids = 0, looseShells = 0, looseFaces = 0;
  // A face whose meshing ran over its budget of nodes, triangles or memory
  // and was meshed coarser, or left out (a boundary that crosses itself and
  // is too long to mend within the budget, or runs back over itself and is
  // too long for the mesher to mend, a face too large to mesh within it
  // even at the coarsest, or one the mesher failed on for another reason),
  // or whose mesh lies farther from its surface than the deflection, or whose
  // edges and vertices the file
  // places only within a tolerance wider than the meshing's deflection (the
  // mesher then meshes the face within twice that tolerance): its solid and
  // its place among the solid's faces (both from 1), its surface kind as the
  // log names it ("PLANE", "CYL", "CONE", "SHPERE", "OTHER") and in plain
  // words for the user ("plane", "cylinder", "cone", "sphere", "torus",
  // "B-spline surface", "surface of revolution", ...), the largest distance of its mesh from the surface (mm; negative when the
  // face was left out), that tolerance (mm; 0 when the budget made it so)
  // and, for a face left out, whether it was for its size (it did not mesh
  // within its budget even at the coarsest, and its boundary alone does not
  // stand for it) rather than for a boundary that crosses itself, and
  // whether the mesher failed on it for a reason other than memory or its
  // budget (it is then left out, or filled from its boundary alone with the
  // distance that fill lies from the surface). A face meshed as asked but
  // holding triangle sides no neighbour meets is named with its solid's
  // open sides instead (below), not here.
  struct CoarseFace {
    int solid = 0, face = 0;
    std::string kind;
    double deviation = 0;
    double fileTolerance = 0;
    bool tooLarge = false;
    std::string surface;
    bool failed = false;
  };
  std::vector<CoarseFace> coarseFaces;
  // A solid whose mesh is not closed: its number (from 1), how many of its
  // triangle sides are used more often one way than the other (each counted
  // once for each way it is used; a side met once each way, or twice each
  // way where the file gives one edge to four faces, is closed), and the
  // faces those sides belong to that are not among the coarse faces (a face
  // is named once, in one list or the other): their place among the solid's
  // faces (from 1, ascending), surface in plain words, as for a coarse face,
  // and whether the face lies beside a face left out, whose hole its open
  // sides border (that face named among the coarse faces for it), rather
  // than being named for its open sides alone.
  struct OpenFace {
    int face = 0;
    std::string surface;
    bool besideLeftOut = false;
  };
  struct OpenSolid {
    int solid = 0;
    size_t openSides = 0;
    std::vector<OpenFace> faces = {};
  };
  std::vector<OpenSolid> openSolids;
  // How far the model reaches from the origin along any axis (mm): there the
  // model keeps its points only as finely as single precision allows.
  double farthest = 0;
};

// Reads, transfers and meshes the file at the UTF-8 path and appends one
// object per solid to the model. True unless cancelled: a file that cannot be
// read, holds no solid with triangles, or needs more memory than there is,
// leaves the model as it was (the reason is logged, and told in `report`
// when given). The faces are meshed on every core unless parallelMeshing is
// false; the triangles are the same either way.
// `progress`, when given, is told the fraction done (from any thread, never
// from two at once; the fractions never go back) and answers false to
// cancel: the reading then stops soon, adds nothing to the model and
// returns false. It is asked wherever the reading looks at whether to stop,
// between the nodes of a face's meshing too, so it must answer quickly. The
// steps of the kernel's that cannot be stopped, and where it is not asked,
// are its parsing of the file and the mesher's check of its faces'
// boundaries.
bool loadStepFile(const std::string& path, CPolygonModel2& model, bool parallelMeshing = true,
                  const std::function<bool(double)>& progress = {}, StepReadReport* report = nullptr);

// The most nodes the meshing of one face may hold before the face is meshed
// coarser, for tests that reach that way with small parts; 0 restores the
// default. Readings started afterwards keep to it.
void setStepFaceNodeBudget(int nodes);

// The most triangles one try at meshing a face may make (those it breaks
// again included) before the face is meshed coarser, for tests; 0 restores
// the default. Readings started afterwards keep to it.
void setStepFaceTriangleBudget(int triangles);

// For tests: the memory one try at meshing a face may take before the face
// is meshed coarser, and the memory the tries under way in a reading may
// hold together on however many cores (bytes; 0 restores either default).
// Readings started afterwards keep to them.
void setStepMeshingMemory(size_t perTry, size_t perFile);

// For tests: the most memory the tries at meshing faces under way held
// together (what each had touched when last looked at), across readings,
// since the last call.
size_t takeStepTriesMemoryPeak();

// For tests: a try at meshing a face more than this many times the
// deflection across is a large one, and runs with at most one other large
// try of a reading (0 restores the default). Readings started afterwards keep
// to it.
void setStepLargeTryExtent(double timesDeflection);

// For tests: the most large tries at meshing faces under way at once,
// across readings, since the last call.
int takeStepMostLargeTries();

// For tests: the tries at meshing faces made, across readings, since the
// last call.
size_t takeStepFaceTries();

// For tests: the triangles the tries at meshing faces have made (those
// broken again included), across readings, since the last call.
size_t takeStepTrianglesMade();

// For tests: of those, the triangles made by tries that went over their
// budget, since the last call.
size_t takeStepTrianglesMadeOver();

// For tests: the solids handed over to be meshed on the other cores while
// the rest of the file was still transferred, across readings, since the
// last call.
size_t takeStepSolidsOfferedAhead();

// The most triangles the model may hold from one file (each placement of a
// part counted) before the file is refused as too large to mesh
// (`triangleLimit` in the report), lowered for tests; 0 restores the default.
void setStepFileTriangleBudget(size_t triangles);

// For tests: the reading's clock runs `rate` times as fast as the real one,
// as on a machine that many times slower; 1 restores it.
void setStepClockRate(double rate);

// For tests: the n-th try at meshing a face from now on (counted from 1
// across readings; 0: none), and the count - 1 tries after it, run out of
// memory while making their triangles, or where `outOfMemory` is false fail
// there as the mesher fails on a face it cannot mesh.
void failStepFaceTry(int n, bool outOfMemory = true, int count = 1);
