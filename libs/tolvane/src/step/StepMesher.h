#pragma once
// Meshing solids through the kernel's mesher, with the faces' algorithms
// of this reader, and the kernel's threads for meshing on every core.
#include <Message_ProgressRange.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>

#include "StepCommon.h"

namespace step_read {

// Meshes the faces of the solids (at once, on every core where `parallel`);
// each face's triangles are the same either way.
void meshStepSolids(const TopoDS_Shape& solids, bool parallel, CoarseFaces& coarse,
                    const Message_ProgressRange& range);

// The triangles the model may hold from one file (each placement of a part
// counted): a file that needs more is refused as too large for the memory.
size_t fileTriangleLimit();

// A solid as its part defines it, without the placement an assembly gives
// it: the mesh is kept in the part's own frame either way, and every solid is
// meshed so, whether ahead of the rest or not, so that the triangles are the
// same.
inline TopoDS_Shape unplaced(const TopoDS_Shape& solid) { return solid.Located(TopLoc_Location()); }

// The kernel meshes on every core through its thread library, whose worker
// threads are started only when work comes, each waking the next; where one
// cannot be had (no memory left for its stack) the library throws on its own
// thread, where nothing catches it, and the program ends. So the workers are
// all started before a reading meshes on every core, once as many threads
// have been had here at once (where failing is caught), each with its stack
// and its own heap of the allocator, which the workers then take over:
// started, they wait for work for as long as this thread lives. False when
// the threads cannot be had: the reading then meshes on this thread alone.
// Once started, the workers stay for the life of the program: later readings
// do not start them again.
bool startMeshingThreads();

}  // namespace step_read
