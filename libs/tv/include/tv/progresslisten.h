#pragma once
// Work that cannot be stopped part way (the polygon engine's) made so that a
// cancel of its progress node is heard all the same.

#include <functional>

namespace tv {

class progress;

// Runs `work` on a thread of its own while this one waits and listens to
// `node`: true once it is done, false as soon as the node is cancelled, the
// work then left to finish alone. The work must therefore own everything it
// touches (hold its input and result by shared pointer or by value). Without
// a node, or when no thread can be started, it runs here (and a cancel is
// told after). The work's exceptions reach the caller.
bool runListening(progress* node, std::function<void()> work);

}  // namespace tv
