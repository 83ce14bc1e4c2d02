// "Test": a display check for developers. Adds four stacked red squares
// (100 x 100 at Z 10, 30, 50 and 70) to the display registry on every run.
// Reached only by name; changes neither the document nor the job.
#include <vector>

#include "CCAMCommand.h"
#include "tv/Polyline.h"
#include "view/ObjectRegistry.h"
#include "view/UICallback.h"

namespace {

class CCMDTest : public CCAMCommand, public UICallback {
public:
  CCMDTest() { Register(this); }
  bool Run(CTolvane*, CTolvaneDoc*, const json_value&) override {
    CPolylinef square(Pointf(0, 0, 10), Pointf(100, 0, 10), Pointf(100, 100, 10), Pointf(0, 100, 10));
    std::vector<CPolylinef> squares{square};
    for (int i = 0; i < 3; ++i) {
      square.Translate(0, 0, 20);
      squares.push_back(square);
    }
    scene2::object_registry::Instance().AddPolylines(squares, scene2::red);
    return true;
  }
  const char* GetName() override { return "Test"; }
  bool SupportsOneSidedJob() override { return true; }
  bool SupportsTwoSidedJob() override { return true; }
  bool SupportsJobKind2() override { return true; }
  bool SupportsPolygonGeometry() override { return true; }
  bool SupportsReliefGeometry() override { return true; }
};

CCMDTest theTestCommand;

}  // namespace
