#pragma once
// The render controller decides what the 3-D view draws in each frame and
// which bounds it fits to. The engine holds one through a shared pointer and
// calls it after camera and lights are set: the standard controller refreshes
// the document's display objects, then draws the display-object registry and
// then tv::scene (whose overlays must come last to show over the model). A detached controller has no engine and draws nothing.

#include <memory>

#include "tv/Box.h"

class CGLEngine;
class CTolvaneDoc;

class CRenderController {
public:
  CRenderController() = default;
  virtual ~CRenderController() = default;

  virtual void Render(bool navigating, CTolvaneDoc* document) = 0;
  // Null detaches.
  virtual void SetEngine(CGLEngine* engine) = 0;
  virtual Box3 GetBounds(bool navigating, CTolvaneDoc* document) = 0;

  void Attach(CGLEngine* engine) {
    m_attached = true;
    SetEngine(engine);
  }
  void Detach() {
    m_attached = false;
    SetEngine(nullptr);
  }
  bool IsAttached() const { return m_attached; }

private:
  bool m_attached = false;
};

class CRenderStandard : public CRenderController {
public:
  void Render(bool navigating, CTolvaneDoc* document) override;
  void SetEngine(CGLEngine* engine) override { m_engine = engine; }
  // Union of the scene's and the registry's bounds; the arguments play no part.
  Box3 GetBounds(bool navigating, CTolvaneDoc* document) override;
  CGLEngine* GetEngine() const { return m_engine; }

  // Refreshes the geometry's display objects (unless a running command hides
  // the model) and the job's, then draws the registry and the scene.
  void DrawDocument(bool navigating, CTolvaneDoc* document);

private:
  CGLEngine* m_engine = nullptr;
};

std::shared_ptr<CRenderController> createStandardRenderController();
