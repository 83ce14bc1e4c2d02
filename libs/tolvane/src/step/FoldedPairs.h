#pragma once
// Pairs of triangles folded onto each other, within a face or across two.
#include <cstddef>
#include <utility>
#include <vector>

#include "tolvane/PolygonObject.h"

namespace step_read {

// Drops each pair of a face's triangles (faces[first, last)) that have the
// same three corners and run opposite ways: a fin of no area, folded over
// one side. Where a face holds several nodes at one point (a pole, where all
// its rows meet), or nodes nearer than the model keeps apart, which are
// joined, the mesher may join a node near it to two of those beside each
// other, and the two triangles between them then lie on each other: the
// model would count their sides as open. Each side of such a pair is used
// once each way by it, so dropping the pair leaves every other side as
// closed or open as it was. A triangle dropped has its three corners at its
// first, for the model to drop it, so the others keep their places.
void dropFoldedPairs(std::vector<CFace2>& faces, size_t first, size_t last);

// Drops, as above, each such pair whose two triangles belong to two
// different faces (`faceOf`: each triangle's face; 0 for one not to drop).
void dropFoldedPairsAcrossFaces(std::vector<CFace2>& faces, const std::vector<int>& faceOf);

// The pairs of triangles among faces[first, last) with the same three
// corners running opposite ways (each triangle in one pair at most; the
// earlier of a pair first), in the order their second triangles come.
std::vector<std::pair<size_t, size_t>> foldedPairs(const std::vector<CFace2>& faces, size_t first, size_t last);

}  // namespace step_read
