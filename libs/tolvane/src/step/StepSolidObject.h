#pragma once
// A solid's object: its faces' triangles, turned and closed, their boundary
// polylines, and the names of what came in coarser, left out or open.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <TopoDS_Face.hxx>
#include <TopoDS_Solid.hxx>

#include "StepCommon.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

namespace step_read {

// The surface kind of a face as the log names it.
const char* surfaceKind(const TopoDS_Face& face);

// What the triangle sides of a solid's object say of its closure, sides told
// by their corners' single-precision points. A side used as often one way as
// the other is met: once each way between two faces, or twice each way
// where the file gives one edge to four faces. Any other is open, and so is
// a side one face uses more than once (its mesh folded over itself).
struct SideCheck {
  // Open sides, each counted once for each way it is used.
  size_t open = 0;
  // The faces (their place in the solid, ascending) that hold an open side.
  std::vector<int> openFaces;
  // The faces (ascending) meeting on sides used by more than two triangles,
  // as often each way, and how many such sides they share.
  std::vector<std::pair<std::vector<int>, size_t>> sharedByMore;
};

// The sides of the object; `faceOf` gives each of its triangles its face's
// place (0 where it is not known).
SideCheck checkSides(const tvPolygonObject& object, const std::vector<int>& faceOf);

// What the building of the solids' objects gathers for the report.
struct SolidNotes {
  CoarseFaces* coarse = nullptr;
  StepReadReport* report = nullptr;
  // Asked between faces and between the steps of an object's building (a
  // solid of a million triangles takes seconds): false stops the building.
  std::function<bool()> goOn = {};
  bool GoOn() const { return !goOn || goOn(); }
};

// The object of one solid (number from 1): its faces' triangles and boundary
// polylines, its faces meshed coarser or left out and its open sides told
// in the notes' report. Null when it has no triangle, or when the notes'
// goOn said to stop.
std::shared_ptr<tvPolygonObject> makeStepSolidObject(const TopoDS_Solid& solid, int number, SolidNotes& notes);

}  // namespace step_read
