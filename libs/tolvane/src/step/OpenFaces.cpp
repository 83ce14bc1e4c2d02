/*
 * Collects the underlying shapes of the left-out faces, then walks each open face's edges through
 * the edge map to see whether a neighbour is among them.
 */
#include "OpenFaces.h"

#include <algorithm>
#include <unordered_set>

#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>

namespace step_read {

std::vector<int> openFacesToName(const std::vector<int>& open, const std::vector<int>& named,
                                 const std::vector<int>& leftOut, const std::vector<TopoDS_Face>& byPlace,
                                 const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces) {
  // Null for a place below 1, past the end or holding no face, so callers skip it.
  const auto face = [&](int place) -> const TopoDS_Face* {
    if (place <= 0 || static_cast<size_t>(place) >= byPlace.size() || byPlace[static_cast<size_t>(place)].IsNull())
      return nullptr;
    return &byPlace[static_cast<size_t>(place)];
  };
  // Keyed by TShape, which leaves out orientation, so a face matches whichever way round the edge
  // map holds it.
  std::unordered_set<const void*> out;
  for (const int place : leftOut)
    if (const TopoDS_Face* f = face(place)) out.insert(f->TShape().get());
  std::vector<int> toName;
  for (const int place : open) {
    if (std::find(named.begin(), named.end(), place) != named.end()) continue;
    const TopoDS_Face* f = face(place);
    if (f == nullptr) continue;
    bool besideLeftOut = false;
    for (TopExp_Explorer e(*f, TopAbs_EDGE); e.More() && !besideLeftOut; e.Next()) {
      const int index = edgeFaces.FindIndex(e.Current());
      // 0 means the map lacks this edge, and is no valid index for FindFromIndex.
      if (index == 0) continue;
      for (const TopoDS_Shape& other : edgeFaces.FindFromIndex(index))
        if (out.count(other.TShape().get()) > 0) {
          besideLeftOut = true;
          break;
        }
    }
    if (!besideLeftOut) toName.push_back(place);
  }
  std::sort(toName.begin(), toName.end());
  // unique drops only adjacent repeats, hence the sort first: 5, 2, 5 becomes 2, 5.
  toName.erase(std::unique(toName.begin(), toName.end()), toName.end());
  return toName;
}

}  // namespace step_read
