#include "camlib/EventWatcher.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The lock is recursive so that a watcher may broadcast, or create or destroy
// watchers, from inside a notification without deadlocking its own thread.
struct WatcherList {
  std::recursive_mutex mutex;
  std::vector<CEventWatcher*> watchers;  // registration order; null = left mid-broadcast
  int broadcastDepth = 0;                // nested broadcasts running on the owning thread
};

WatcherList& watcherList() {
  static WatcherList* list = new WatcherList;  // lives until the process ends
  return *list;
}

}  // namespace

CEventWatcher::CEventWatcher() { Register(); }

// A copy is a watcher of its own.
CEventWatcher::CEventWatcher(const CEventWatcher&) { Register(); }

void CEventWatcher::Register() {
  WatcherList& list = watcherList();
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  if (std::find(list.watchers.begin(), list.watchers.end(), this) == list.watchers.end())
    list.watchers.push_back(this);
  registered = true;
}

CEventWatcher::~CEventWatcher() {
  WatcherList& list = watcherList();
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  if (list.broadcastDepth > 0) {
    // A broadcast is walking the list by index: blank the entry instead of
    // shifting the others; the outermost broadcast removes the blanks.
    std::replace(list.watchers.begin(), list.watchers.end(), this,
                 static_cast<CEventWatcher*>(nullptr));
  } else {
    list.watchers.erase(std::remove(list.watchers.begin(), list.watchers.end(), this),
                        list.watchers.end());
  }
  registered = false;
}

void forEachEventWatcher(const std::function<void(CEventWatcher*)>& fn) {
  WatcherList& list = watcherList();
  std::lock_guard<std::recursive_mutex> lock(list.mutex);

  struct DepthGuard {
    WatcherList& list;
    explicit DepthGuard(WatcherList& l) : list(l) { ++list.broadcastDepth; }
    ~DepthGuard() {
      if (--list.broadcastDepth == 0)
        list.watchers.erase(std::remove(list.watchers.begin(), list.watchers.end(), nullptr),
                            list.watchers.end());
    }
  } guard(list);

  // Watchers registered during this broadcast are left for the next one.
  const size_t count = list.watchers.size();
  for (size_t i = 0; i < count; ++i) {
    CEventWatcher* w = list.watchers[i];
    if (w != nullptr && w->registered) fn(w);
  }
}

void notifyDocumentLoaded() {
  forEachEventWatcher([](CEventWatcher* w) { w->OnDocumentLoaded(); });
}

void notifyGeometryChanged() {
  forEachEventWatcher([](CEventWatcher* w) { w->OnGeometryChanged(); });
}

void notifyStockChanged(std::shared_ptr<CStock> stock) {
  forEachEventWatcher([stock](CEventWatcher* w) { w->OnStockChanged(stock); });
}

void notifyUndoStackChanged(CTolvaneDoc* doc) {
  forEachEventWatcher([doc](CEventWatcher* w) { w->OnUndoStackChanged(doc); });
}
