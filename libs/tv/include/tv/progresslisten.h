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
// told after). The work's exceptions reach the caller. While it waits,
// `waiting` (when given) is told the seconds since the work started, every
// few milliseconds: a caller moves its bar by it through work that tells
// nothing of how far it is.
bool runListening(progress* node, std::function<void()> work,
                  const std::function<void(double seconds)>& waiting = {});

// How far through work expected to take about `expected` seconds a bar may
// stand after `seconds`: past half way at the expected time, and never at
// the end before the work is done, however long it takes.
inline double pacedFraction(double seconds, double expected) {
  if (!(seconds > 0)) return 0;
  if (!(expected > 0)) return 1 - 1 / (1 + seconds);
  return seconds / (seconds + expected);
}

}  // namespace tv
