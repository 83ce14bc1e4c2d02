#pragma once
#include <cstdint>
// The display objects of the document in the display-object registry: the
// model's meshes, edges and supports with the machine table under it (rebuilt
// only when the geometry object or its change count changes), and the job's
// program-zero markers, machining boundaries, exclusion hatching and stock box
// (rebuilt in every frame). Called by the render controller inside the paint,
// with the view's context current.

#include <memory>
#include <vector>

#include "tv/Box.h"
#include "tv/Primitives.h"
#include "view/GLBuffers.h"

class CGeometry;
class CGLEngine;
class CJob;
class CTolvaneDoc;

void updateGeometryDisplay(const std::shared_ptr<CGeometry>& geometry, CGLEngine* engine);
// Shows or hides the model's objects (meshes, edges, supports) while keeping
// them built; the machine table stays.
void showGeometryDisplay(bool shown);
void updateJobDisplay(const std::shared_ptr<CJob>& job, CGLEngine* engine, bool navigating);
// A hash of what the document display is built from: the geometry and its
// change count, and the job's setups, stock, boundaries and exclusions. Equal
// stamps draw the same document.
uint64_t documentDisplayStamp(CTolvaneDoc* document);
// Bounds of everything in the display-object registry.
Box3 getDisplayBounds(const std::shared_ptr<CJob>& job);

// Registry ids currently held for the model, the machine table and the job.
const std::vector<int>& getModelDisplayIds();
const std::vector<int>& getTableDisplayIds();
const std::vector<int>& getJobDisplayIds();
// Removes the model and table objects and forgets the cached geometry.
void clearGeometryDisplay();
// Removes the model, table and job objects (the view's context goes away).
void clearDocumentDisplay();
