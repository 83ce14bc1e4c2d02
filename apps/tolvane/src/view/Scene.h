#pragma once
// Colours of the 3-D view and tv::scene, the process-wide list of transient
// drawables (highlight lines, rubber bands, guide lines, point markers,
// previews) that commands and pickers create. The scene holds its entries
// weakly: an entry shows while its creator holds the returned pointer and
// leaves the view by itself when the creator drops it. Entries are drawn in
// immediate mode, in five passes (opaque, lines, transparent, overlays).
//
// The scene's mutex covers adding entries and collecting the live ones; no GL
// call is made under it. Drawing happens on the GUI thread with the view's
// context current.

#include <memory>
#include <mutex>
#include <vector>

#include <glm/mat4x4.hpp>

#include "tv/Box.h"
#include "tv/Polyline.h"
#include "tv/Primitives.h"

namespace tvGL {
class RenderState;
}

namespace scene2 {

// A colour with opacity; alpha below 1 makes an object transparent. A colour
// made from components is valid; the default one is black and not valid.
struct color {
  float red = 0, green = 0, blue = 0, alpha = 1;
  bool valid = false;

  color() = default;
  color(float r, float g, float b, float a = 1.0f) : red(r), green(g), blue(b), alpha(a), valid(true) {}
  bool IsTransparent() const { return alpha < 1.0f; }
};

extern const color black, blue, cyan, dark_grey, dim_grey, gold, grey, green, light_grey, magenta,
    red, white, yellow;

// Sets the material of filled triangles for front and back faces from the
// colour (ambient 0.25, diffuse 0.95 capped at 1, specular 0.5, shininess 0.5).
void applyMaterial(const color& c);

}  // namespace scene2

namespace tv {

// One entry of the scene. Colour and transform wait for the next Draw;
// depth test and visibility take effect at once.
class scene_object {
public:
  virtual ~scene_object() = default;
  virtual void SetColor(const scene2::color& c) = 0;
  // False makes the entry an overlay drawn without depth test.
  virtual void SetDepthTested(bool on) = 0;
  virtual void SetTransform(const glm::mat4& matrix) = 0;
  virtual void SetVisible(bool on) = 0;
  // Bounds of the triangles after the current transform; polylines do not count.
  virtual Box3 GetBounds() = 0;
};

class scene {
public:
  static scene& Instance();
  virtual ~scene() = default;

  std::shared_ptr<scene_object> AddPolyline(const CPolylinef& line, const scene2::color& c);
  std::shared_ptr<scene_object> AddPolylines(const std::vector<CPolylinef>& lines,
                                             const scene2::color& c);
  std::shared_ptr<scene_object> AddTriangles(const std::vector<CFace2>& triangles,
                                             const scene2::color& c);
  // One entry holding a cube of half size s around every point.
  std::shared_ptr<scene_object> AddPointMarkers(const std::vector<Pointf>& points, double halfSize,
                                                const scene2::color& c);

  virtual void Draw(tvGL::RenderState* engine);
  // Union of the valid bounds of the live entries.
  virtual Box3 GetBoundingBox();

private:
  scene() = default;
  std::shared_ptr<scene_object> Add(std::shared_ptr<scene_object> entry);

  std::mutex m_mutex;
  std::vector<std::weak_ptr<scene_object>> m_entries;
};

}  // namespace tv
