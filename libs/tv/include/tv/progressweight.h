#pragma once
// Weights of progress-tree nodes. A parent's fraction is the mean of its
// children's, each counting by its weight (1 unless set), so a computation
// that knows its parts' costs up front (levels, passes, drops) can make the
// overall fraction move with the work done. The node holds its weight.

#include <memory>

namespace tv {

class progress;

// How much the node counts in its parent's mean; a negative or non-finite
// weight counts as 0 (children that all weigh 0 count alike). Set it before
// the node's siblings move, or the parent's fraction jumps.
void setProgressWeight(const std::shared_ptr<progress>& node, double weight);
double getProgressWeight(const progress* node);

}  // namespace tv
