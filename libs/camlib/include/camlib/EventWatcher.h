#pragma once
// Change notification. An object that wants to hear of document loads,
// geometry, stock and undo-stack changes derives from CEventWatcher and
// overrides what it cares about; it is registered from construction to
// destruction. The four notify functions call every registered watcher in
// registration order on the calling thread.
//
// The list is guarded by one process-wide lock held for a whole broadcast, so a
// watcher destroyed on another thread waits until a running broadcast is over
// and is never called after its destructor returned. On the broadcasting thread
// a watcher may start another broadcast, or create or destroy watchers, from
// inside a notification: a watcher destroyed then is not called again, and one
// created then is first called by the next broadcast.

#include <functional>
#include <memory>

class CStock;
class CTolvaneDoc;

class CEventWatcher {
public:
  CEventWatcher();
  CEventWatcher(const CEventWatcher&);
  CEventWatcher& operator=(const CEventWatcher&) { return *this; }
  virtual ~CEventWatcher();

  virtual void OnDocumentLoaded() {}
  virtual void OnGeometryChanged() {}
  virtual void OnStockChanged(std::shared_ptr<CStock> /*stock*/) {}
  virtual void OnUndoStackChanged(CTolvaneDoc* /*doc*/) {}

private:
  friend void forEachEventWatcher(const std::function<void(CEventWatcher*)>& fn);
  void Register();
  bool registered = false;
};

// Calls fn with every registered watcher. A watcher that throws ends the
// broadcast; the exception passes to the caller.
void forEachEventWatcher(const std::function<void(CEventWatcher*)>& fn);

void notifyDocumentLoaded();
void notifyGeometryChanged();
// Each watcher gets its own copy of the pointer and may keep it.
void notifyStockChanged(std::shared_ptr<CStock> stock);
void notifyUndoStackChanged(CTolvaneDoc* doc);
