/*
 * Builds the display objects that mark a setup's program zero and its maximum depth, and appends
 * their registry ids to the caller's list, which the caller needs to remove them again. The axes
 * and letters are computed directly from the frame's origin and axes, whereas the depth rectangle
 * is built in frame coordinates and gets a matrix. The engine pointer and the full-marker
 * preference are shared by the whole process.
 */
#include "view/Markers.h"

#include <algorithm>
#include <array>

#include <glm/mat4x4.hpp>

#include "camlib/Stock.h"
#include "camlib/cam_setup.h"
#include "tolvane/DisplayMeshes.h"
#include "tolvane/Job.h"
#include "view/GLEngine.h"
#include "view/ObjectRegistry.h"

namespace {

CGLEngine* g_engine = nullptr;
bool g_showFull = false;
constexpr double kDisplayZOffset = 0.0025;
constexpr double kAxisLength = 20.0;

void addLetters(scene2::object_registry& registry, const Point& o, const Point& x, const Point& y,
                const Point& z, std::vector<int>& ids) {
  // Without an engine both vectors keep their default values. The strokes are fixed for the camera
  // axes of this moment, so the marker has to be rebuilt to face a turned camera. The size passed
  // is 0.0625 * 20 = 1.25.
  Point up, right;
  if (g_engine) g_engine->GetCameraAxes(up, right);
  const AxisLetterStrokes s = makeAxisLetterStrokes(o, x, y, z, up, right, 0.0625 * kAxisLength);
  for (const CPolylinef& l : s.x) ids.push_back(registry.AddPolyline(l, scene2::red));
  for (const CPolylinef& l : s.y) ids.push_back(registry.AddPolyline(l, scene2::green));
  for (const CPolylinef& l : s.z) ids.push_back(registry.AddPolyline(l, scene2::blue));
}

}  // namespace

void setGLEngine(CGLEngine* engine) { g_engine = engine; }
CGLEngine* getMarkerEngine() { return g_engine; }
void setShowFullProgramZero(bool on) { g_showFull = on; }
bool getShowFullProgramZero() { return g_showFull; }
double getDisplayZOffset() { return kDisplayZOffset; }

void addFullZeroMarker(scene2::object_registry& registry, const SetupTransform& frame,
                       std::vector<int>& ids) {
  const Point o = frame.GetOrigin();
  const Point x = frame.GetXAxis() * kAxisLength, y = frame.GetYAxis() * kAxisLength,
              z = frame.GetZAxis() * kAxisLength;
  const double r = 0.05 * kAxisLength;
  std::vector<CFace2> tris;
  makeArrowMesh(o, o + x, r, tris);
  ids.push_back(registry.AddMesh(tris, scene2::red));
  tris.clear();
  makeArrowMesh(o, o + y, r, tris);
  ids.push_back(registry.AddMesh(tris, scene2::green));
  tris.clear();
  makeArrowMesh(o, o + z, r, tris);
  ids.push_back(registry.AddMesh(tris, scene2::blue));
  addLetters(registry, o, x, y, z, ids);
}

void addSmallZeroMarker(scene2::object_registry& registry, const SetupTransform& frame,
                        std::vector<int>& ids) {
  const Point o = frame.GetOrigin();
  const Point x = frame.GetXAxis() * kAxisLength, y = frame.GetYAxis() * kAxisLength,
              z = frame.GetZAxis() * kAxisLength;
  ids.push_back(registry.AddPolyline(CPolylinef(Pointf(o), Pointf(o + x)), scene2::red));
  ids.push_back(registry.AddPolyline(CPolylinef(Pointf(o), Pointf(o + y)), scene2::green));
  ids.push_back(registry.AddPolyline(CPolylinef(Pointf(o), Pointf(o + z)), scene2::blue));
  addLetters(registry, o, x, y, z, ids);
}

void buildProgramZeroMarker(scene2::object_registry& registry, CJob& job, cam_setup& setup,
                            bool navigating, std::vector<int>& ids) {
  const std::shared_ptr<CStock> stock = job.GetStock();
  const SetupTransform frame = setup.GetFrame();
  // The line form is used during navigation even if the preference asks for arrows.
  if (g_showFull && !navigating)
    addFullZeroMarker(registry, frame, ids);
  else
    addSmallZeroMarker(registry, frame, ids);
  // Without stock there is nothing to measure the depth from, so only the axes and letters are
  // added.
  if (!stock) return;

  // The rectangle is built in the frame and placed by the frame's matrix.
  const Box3 box = stock->GetBoundsInFrame(frame.GetTransform());
  if (!box.IsValid()) return;
  // Depth counts down from the top of the stock along the frame's z: a top at 10 and a depth of 4
  // give 6.0025, just above a face at 6.
  const double z = box.max.z - setup.GetMaxDepth() + kDisplayZOffset;
  std::vector<CPolylinef> lines;
  makeRectangleWithCross(Point(box.min.x, box.min.y, z), Point(box.max.x, box.max.y, z), lines);
  const int id = registry.AddPolylines(lines, scene2::white);
  ids.push_back(id);
  const std::array<float, 16> m = toGLMatrix(frame.GetTransform().ToMatrix4());
  glm::mat4 matrix;
  // glm keeps its 16 floats contiguous, column after column, so the GL-ordered array can be copied
  // straight in.
  std::copy(m.begin(), m.end(), &matrix[0][0]);
  registry.SetTransform(id, matrix);
}
