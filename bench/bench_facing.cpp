// One facing operation on an extruded plate drilled with round holes, as a
// job of the program computes it: the plate drawn as a DXF (a square outline
// and CIRCLEs of R1 on a 3 mm pitch), read and extruded 3 mm as the 2-D
// import does, the job reset for it, one facing operation added and the setup
// calculated through calculateSetup (its worker thread and progress polling
// included). Facing cuts the top of the stock: its time should hardly depend
// on the holes. The argument is the number of holes (9 and 1,600).
// Counters: the model's faces and the facing's moves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../libs/tolvane/tests/TestScratch.h"
#include "PrivateTempFile.h"
#include "camlib/OpFace.h"
#include "camlib/ProgressBar.h"
#include "tolvane/C3AxisSetup.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"

namespace {

// A square plate in millimetres with `holes` CIRCLEs of R1 on a 3 mm pitch,
// 3 mm in from its sides.
std::string plateDxf(int holes) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
  const double width = side * 3.0 + 3;
  const auto num = [](double v) { return std::to_string(v); };
  std::string text = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  text += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n" + num(width) + "\n20\n0\n10\n" + num(width) +
          "\n20\n" + num(width) + "\n10\n0\n20\n" + num(width) + "\n";
  for (int k = 0; k < holes; ++k)
    text += "0\nCIRCLE\n8\n0\n10\n" + num(3 + (k / side) * 3.0) + "\n20\n" + num(3 + (k % side) * 3.0) + "\n40\n1.0\n";
  return text + "0\nENDSEC\n0\nEOF\n";
}

void BM_FacingDrilledPlate(benchmark::State& state) {
  const int holes = static_cast<int>(state.range(0));
  PrivateTempFile file("bench_facing_plate", ".dxf");
  std::ofstream(file.Path(), std::ios::binary) << plateDxf(holes);
  DrawingOutlines drawing;
  if (!gatherDxfOutlines(file.Path(), drawing, nullptr) || drawing.closed.size() != static_cast<size_t>(holes) + 1) {
    state.SkipWithError("the plate was not read");
    return;
  }
  auto model = makeExtrudedModel(drawing.closed, 3.0);
  if (!model) {
    state.SkipWithError("the plate was not extruded");
    return;
  }
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  if (!resetJobForGeometry(doc, Dimension(1, 5.0))) {
    state.SkipWithError("job not reset");
    return;
  }
  auto op = std::make_shared<tvOpFace>();
  if (!doc->GetJob()->AddOperation(op)) {
    state.SkipWithError("operation not added");
    return;
  }
  for (auto _ : state) {
    op->SetParameters(op->GetParameters());  // computed again
    std::wstring message;
    if (!calculateSetup(doc->GetJob()->GetSetup(0), doc->GetGeometry(), std::make_shared<QuietBar>(), message)) {
      state.SkipWithError("setup failed");
      return;
    }
  }
  state.counters["faces"] = static_cast<double>(model->GetObject(0)->GetTriangleCount());
  state.counters["moves"] = static_cast<double>(op->GetMoves().size());
}
BENCHMARK(BM_FacingDrilledPlate)->Arg(9)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
