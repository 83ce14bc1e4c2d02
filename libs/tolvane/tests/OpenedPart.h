#pragma once
// A part opened as the open command opens an STL in millimetres: the model
// made of its facets, the stock fitted to it, the machining floor at its
// bottom and a new job's retract height of 0.1 inch.

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "tolvane/BinaryStlReader.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/StlFile.h"
#include "tolvane/TolvaneDoc.h"
#include "tv/dimension.h"
#include "tv/str.h"

namespace openedpart {

inline std::shared_ptr<CTolvaneDoc> fromFaces(std::vector<CFace2> faces) {
  std::wstring error;
  auto model = std::make_shared<CPolygonModel2>();
  REQUIRE_MESSAGE(addCheckedStlObject(faces, *model, error), toUtf8(error));
  auto doc = std::make_shared<CTolvaneDoc>();
  setDocumentGeometry(doc, model);
  REQUIRE(resetJobForGeometry(doc, Dimension(0, 0.1)));
  return doc;
}

// The facets of an STL file.
inline std::vector<CFace2> facesOf(const std::string& path) {
  std::vector<CFace2> faces;
  std::wstring error;
  REQUIRE_MESSAGE(readStlFile(toWide(path), faces, error, kStlFaceLimit), toUtf8(error));
  return faces;
}

inline std::shared_ptr<CTolvaneDoc> fromStl(const std::string& path) { return fromFaces(facesOf(path)); }

}  // namespace openedpart
