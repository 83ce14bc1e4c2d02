#pragma once
// The faces of a solid whose mesh is left open, to be named with the faces
// that were not meshed as asked.
#include <vector>

#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS_Face.hxx>

namespace step_read {

// Of the faces holding an open side (`open`, their places from 1), those to
// be named: each one not named already (`named`, places) and not beside a
// face left out (`leftOut`, places), whose hole its open sides border and
// which is named for it. `byPlace` holds the solid's faces by place,
// `edgeFaces` its edges and the faces each bounds. Ascending.
std::vector<int> openFacesToName(const std::vector<int>& open, const std::vector<int>& named,
                                 const std::vector<int>& leftOut, const std::vector<TopoDS_Face>& byPlace,
                                 const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces);

}  // namespace step_read
