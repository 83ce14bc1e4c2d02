#pragma once
// The program-zero marker of each setup, added to the display-object
// registry: the full form (arrows) while the view rests and the preference
// asks for it, otherwise the small form (lines); the axis letters in strokes
// facing the viewer; and the maximum-depth rectangle over the stock.

#include <vector>

#include "tv/Transform.h"

class CGLEngine;
class CJob;
class cam_setup;
namespace scene2 {
class object_registry;
}

// The engine whose camera axes orient the letters; set by the engine itself.
void setGLEngine(CGLEngine* engine);
CGLEngine* getMarkerEngine();
void setShowFullProgramZero(bool on);
bool getShowFullProgramZero();
// Height added to the depth rectangle so it shows over a face at that depth.
double getDisplayZOffset();

// The marker and the depth rectangle of one setup; ids are appended.
void buildProgramZeroMarker(scene2::object_registry& registry, CJob& job, cam_setup& setup,
                            bool navigating, std::vector<int>& ids);
void addFullZeroMarker(scene2::object_registry& registry, const SetupTransform& frame,
                       std::vector<int>& ids);
void addSmallZeroMarker(scene2::object_registry& registry, const SetupTransform& frame,
                        std::vector<int>& ids);
