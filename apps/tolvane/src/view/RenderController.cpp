#include "view/RenderController.h"

#include "tolvane/TolvaneDoc.h"
#include "view/DisplayBuffers.h"
#include "view/GLEngine.h"
#include "view/ObjectRegistry.h"
#include "view/Scene.h"
#include "view/ViewShell.h"

void CRenderStandard::Render(bool navigating, CTolvaneDoc* document) {
  if (m_engine) DrawDocument(navigating, document);
}

Box3 CRenderStandard::GetBounds(bool, CTolvaneDoc*) {
  Box3 box = tv::scene::Instance().GetBoundingBox();
  box.Extend(scene2::object_registry::Instance().GetBoundingBox());
  return box;
}

void CRenderStandard::DrawDocument(bool navigating, CTolvaneDoc* document) {
  if (!m_engine) return;
  if (document) {
    // The model's objects stay in the registry while a command hides the
    // model (nothing is rebuilt meanwhile); they are only made invisible.
    const bool hideModel = viewShell::anyCommandHidesModel();
    if (!hideModel) {
      if (const std::shared_ptr<CGeometry> geometry = document->GetGeometry())
        updateGeometryDisplay(geometry, m_engine);
    }
    showGeometryDisplay(!hideModel);
    if (const std::shared_ptr<CJob> job = document->GetJob()) updateJobDisplay(job, m_engine, navigating);
  }
  // The registry first: the scene's transparent entries and its overlays
  // (drawn without depth test, so they write no depth) must come after the
  // model's meshes, or the model paints over them.
  scene2::object_registry::Instance().Draw(m_engine);
  tv::scene::Instance().Draw(m_engine);
}

std::shared_ptr<CRenderController> createStandardRenderController() {
  return std::make_shared<CRenderStandard>();
}
