#pragma once
// A solid's object: its faces' triangles, turned and closed, their boundary
// polylines, and the names of what came in coarser, left out or open.
#include <memory>

#include <TopoDS_Face.hxx>
#include <TopoDS_Solid.hxx>

#include "StepCommon.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/StepFile.h"

namespace step_read {

// The surface kind of a face as the log names it.
const char* surfaceKind(const TopoDS_Face& face);

// What the building of the solids' objects gathers for the report.
struct SolidNotes {
  CoarseFaces* coarse = nullptr;
  StepReadReport* report = nullptr;
};

// The object of one solid (number from 1): its faces' triangles and boundary
// polylines, its faces meshed coarser or left out and its open sides told
// in the notes' report. Null when it has no triangle.
std::shared_ptr<tvPolygonObject> makeStepSolidObject(const TopoDS_Solid& solid, int number, SolidNotes& notes);

}  // namespace step_read
