// Pencil passes over a photograph loaded as a relief follow the cutter's own
// drop along every cutting move, the straight moves that join one path's end
// to the next path's start close by among them: the drop is taken every
// 0.01 mm along each move, and the pass stands nowhere above it by more than
// the tolerance and the simplification's share of it. The relief is a crop
// of the shared 128 x 128 photograph (jpeg_arith_photo_128x128_whole.jpg in
// the test pictures), 0.15 mm a pixel, its heights spanning 5 mm.

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../camlib/tests/DropFollowCheck.h"
#include "../../camlib/tests/FinishingFixtures.h"
#include "../../camlib/tests/ToolShape.h"
#include "camlib/CAMGeometry.h"
#include "camlib/Tunables.h"
#include "camlib/clNet.h"
#include "camlib/tvOpPencil.h"
#include "tolvane/ReliefImage.h"
#include "tolvane/ReliefModel.h"
#include "tv/progress.h"

namespace {

// Columns x0 .. x0 + w - 1 and rows y0 .. y0 + h - 1 of the picture (row 0
// the top one).
ReliefImage cropped(const ReliefImage& picture, int x0, int y0, int w, int h) {
  ReliefImage crop(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* from = picture.Pixel(x0 + x, y0 + y);
      uint8_t* to = crop.Pixel(x, y);
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
  return crop;
}

}  // namespace

// Each row a crop, a cutter of the shared table and a tolerance (in mm).
TEST_CASE("pencil passes over a photograph's relief follow the cutter's own drop, the short joins between paths "
          "among them") {
  struct row_t {
    int x0, y0, w, h;
    int shape;
    double tol;
  };
  // Crops where a join crossed a dip of the drop, straight over it, by 2.4
  // and 3.1 times the tolerance.
  const row_t rows[] = {
      {33, 74, 48, 48, 5, 0.05},  // tapered ball 1, 5 degrees
      {17, 40, 48, 48, 4, 0.01},  // V 30 degrees included, 0.2 flat tip
      // A closed corner whose followed end joins it mid-move, where the
      // bend's floor dips under the move by 5.5 times the tolerance: the
      // vertex put in there stood at the move's height, not the drop's.
      {0, 80, 48, 48, 4, 0.01},
  };
  ReliefImage photo;
  REQUIRE(readReliefImage(std::string(TV_TEST_DATA_DIR) + "/pictures/jpeg_arith_photo_128x128_whole.jpg", photo));
  for (const row_t& r : rows) {
    const auto& [name, shape] = toolshape::kEveryShape[r.shape];
    const std::string cutterName = name;
    CAPTURE(r.x0);
    CAPTURE(r.y0);
    CAPTURE(cutterName);
    CAPTURE(r.tol);
    tvReliefModel relief;
    // The crop's heights span its share of the photograph's 5 mm.
    const auto span = [](const ReliefImage& picture) {
      double low = 255, high = 0;
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          low = std::min(low, picture.Brightness(x, y)), high = std::max(high, picture.Brightness(x, y));
      return high - low;
    };
    const ReliefImage crop = cropped(photo, r.x0, r.y0, r.w, r.h);
    REQUIRE(relief.LoadImage(crop, 0.15, 5 * span(crop) / span(photo), false, nullptr));
    // Held for as long as the set built from it is used.
    const std::shared_ptr<CAMGeometry> model = relief.GetCAMGeometry();
    REQUIRE(model);
    const Box3 box = model->GetBoundingBox(false);
    REQUIRE(box.IsValid());
    MachineRegion region = finishtest::rectangleRegion(box.min.x, box.min.y, box.max.x, box.max.y);
    const auto tool = shape.Tool(false);
    const drop_cutter cutter = tool->MakeCutter(1, 0.0);
    const auto set = model->BuildCLGeometryForCutters({cutter}, 2 * cutter.GetMaxRadius(),
                                                      cutter.StepoverForScallop(r.tol) / 3, r.tol,
                                                      std::make_shared<tv::progress>());
    REQUIRE(static_cast<bool>(set));
    tvOpPencil pencil;
    pencil.SetTool(shape.Tool(false));
    pencil.SetTolerance(Dimension(1, r.tol));
    REQUIRE(pencil.Calculate(set, std::make_shared<tv::cl_net>(0.001), box, &region, Point(0, 0, 0),
                             std::make_shared<tv::progress>()));
    std::vector<std::pair<Point, Point>> links;
    const double bound = (1 + getPathSimplifyFraction()) * r.tol;
    const dropcheck::above_drop_t above =
        dropcheck::aboveDrop(pencil.GetMoves(), *set, cutter, box, box.min.z, bound, true, &links);
    CHECK(above.moves > 20);
    CHECK_MESSAGE(above.over == 0, dropcheck::describe(above));
  }
}
