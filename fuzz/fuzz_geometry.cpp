// Geometry records read from archives: the indexed mesh, the polygon geometry
// and the heightmap. The first byte picks the record.

#include <string>

#include "FuzzCommon.h"
#include "camlib/HeightmapGeometry.h"
#include "camlib/PolygonGeometry.h"
#include "tv/IndexedPolygonObject.h"
#include "tv/binaryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  tv::archive_buffer_in in(bytes);
  switch (data[0] % 3) {
    case 0: {
      tvIndexedPolygonObject mesh;
      tvIndexedPolygonObject::Read(mesh, in);
      break;
    }
    case 1: {
      polygon_geometry geometry;
      if (geometry.Read(in)) geometry.ReadExtra(in);
      break;
    }
    default: {
      heightmap_geometry map(2, 2, 1.0, 1.0, Point(0, 0, 0));
      if (map.Read(in)) map.ReadExtra(in);
      break;
    }
  }
  return 0;
}
