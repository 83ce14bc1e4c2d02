// Drawings extruded into slabs, as the 2-D import does: an input starting with
// '<' is read as SVG, anything else as DXF; the closed outlines are scaled to
// millimetres (the DXF header's factor, else millimetres or inches by the
// input's last byte), checked against the model's range and extruded. A
// drawing that passes the check gives a model whose corners all lie in range,
// between z = 0 and the thickness; one that fails gives no model.

#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "tolvane/BuildPolygonObject.h"
#include "tolvane/DrawingExtrusion.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/SvgImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool svg = size > 0 && data[0] == '<';
  const std::string& path = fuzz::writeScratch(data, size, svg ? ".svg" : ".dxf");
  DrawingOutlines drawing;
  if (svg) {
    if (!importSvgFile(path.c_str(), drawing.closed, drawing.open)) return 0;
  } else {
    fuzz::check(gatherDxfOutlines(path, drawing), "an existing DXF file could not be read");
  }
  const double factor =
      drawing.unitsKnown ? drawing.scale : (size > 0 && (data[size - 1] & 1) ? 25.4 : 1.0);
  const double thickness = 3.0;
  for (CPolyline& p : drawing.closed) p *= factor;

  const ExtrusionRange range = checkExtrusionRange(drawing.closed, thickness);
  const auto model = makeExtrudedModel(drawing.closed, thickness);
  if (range != ExtrusionRange::Fits) {
    fuzz::check(model == nullptr, "a drawing out of range was extruded");
    return 0;
  }
  if (!model) return 0;
  fuzz::check(model->Is2D() && model->GetObjectCount() == 1, "the slab is not one 2-D object");
  for (const CFace2& f : model->GetObject(0)->GetTriangles())
    for (const Pointf& p : {f.p1, f.p2, f.p3}) {
      fuzz::check(isModelPoint(p), "a corner of the slab lies out of range");
      fuzz::check(p.z >= 0 && p.z <= static_cast<float>(thickness), "a corner leaves the slab");
    }
  return 0;
}
