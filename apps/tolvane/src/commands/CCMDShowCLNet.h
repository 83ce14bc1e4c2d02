#pragma once
// "show_clnet": a developer view of the cutter-location net. Builds the net of
// the current model over the job's stock for a fixed 1/4 inch flat cutter and
// shows its lines (green) and bend points (red) in the 3-D view until the
// next run. Without a model or a stock it does nothing.

#include <memory>
#include <vector>

#include "CCAMCommand.h"

namespace tv {
class scene;
class scene_object;
}  // namespace tv

class CCMDShowCLNet : public CCAMCommand {
public:
  CCMDShowCLNet();
  static CCMDShowCLNet* Get();

  bool Run(CTolvane* platform, CTolvaneDoc* doc, const json_value& args) override;
  const char* GetName() override { return "show_clnet"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }

  // What the view shows; an entry stays in the view while it is held here.
  const std::vector<std::shared_ptr<tv::scene_object>>& NetLineObjects() const {
    return netLineObjects;
  }
  const std::vector<std::shared_ptr<tv::scene_object>>& BendMarkerObjects() const {
    return bendMarkerObjects;
  }

private:
  std::vector<std::shared_ptr<tv::scene_object>> netLineObjects;
  std::vector<std::shared_ptr<tv::scene_object>> bendMarkerObjects;
};
