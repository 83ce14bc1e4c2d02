/*
 * These tests check how notify functions broadcast events to CEventWatcher objects. A watcher
 * starts hearing broadcasts once constructed and stops once destroyed, with no explicit register
 * call, so the scopes and declaration order below decide who is called and when. Handlers append
 * to a log vector shared by reference, and comparing it with a literal list checks both the
 * recipients and their order. Later cases throw, broadcast, create and destroy from inside a
 * handler.
 */
#include <doctest/doctest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camlib/EventWatcher.h"
#include "camlib/Stock.h"

namespace {

// Appends "<name>:<event>" to a shared log for every broadcast it hears.
class Recorder : public CEventWatcher {
public:
  // The log is held by reference, so it must outlive the recorder; the tests declare it first.
  Recorder(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
  void OnDocumentLoaded() override { log.push_back(name + ":loaded"); }
  void OnGeometryChanged() override { log.push_back(name + ":geometry"); }
  void OnStockChanged(std::shared_ptr<CStock> s) override {
    log.push_back(name + ":stock");
    // Keeps a strong reference, which the lifetime checks on the stock rely on.
    stock = s;
  }
  void OnUndoStackChanged(CTolvaneDoc* d) override {
    log.push_back(name + ":undo");
    // Stored for comparison only; the first test passes a pointer that is not a real document and
    // must not be dereferenced.
    doc = d;
  }

  std::string name;
  std::vector<std::string>& log;
  std::shared_ptr<CStock> stock;
  CTolvaneDoc* doc = nullptr;
};

// Overrides a single handler, so the other broadcasts must fall through to the base class without
// effect.
class StockOnly : public CEventWatcher {
public:
  void OnStockChanged(std::shared_ptr<CStock>) override { ++calls; }
  int calls = 0;
};

}  // namespace

TEST_CASE("event watchers: the four broadcasts in registration order") {
  std::vector<std::string> log;
  notifyGeometryChanged();  // whatever else is registered must not disturb the log
  {
    Recorder a("A", log);
    // On the heap so that it can be destroyed between its neighbours while they stay registered.
    auto b = std::make_unique<Recorder>("B", log);
    Recorder c("C", log);
    StockOnly quiet;

    notifyDocumentLoaded();
    notifyGeometryChanged();
    CHECK(log == std::vector<std::string>{"A:loaded", "B:loaded", "C:loaded", "A:geometry",
                                          "B:geometry", "C:geometry"});

    log.clear();
    auto* doc = reinterpret_cast<CTolvaneDoc*>(&log);  // only passed on, never used
    notifyUndoStackChanged(doc);
    CHECK(log == std::vector<std::string>{"A:undo", "B:undo", "C:undo"});
    CHECK(a.doc == doc);
    CHECK(c.doc == doc);
    CHECK(quiet.calls == 0);

    log.clear();
    // Removing the middle watcher must leave A and C in their original order.
    b.reset();
    auto stock = makeRectStock(Point(), Point(1, 1, 1));
    std::weak_ptr<CStock> weak = stock;
    notifyStockChanged(stock);
    CHECK(log == std::vector<std::string>{"A:stock", "C:stock"});
    CHECK(quiet.calls == 1);
    CHECK(a.stock.get() == stock.get());
    CHECK(c.stock.get() == stock.get());
    // Drops the test's own reference, leaving the copies in A and C as the owners.
    stock.reset();
    CHECK_FALSE(weak.expired());  // kept alive by the watchers that hold it
    a.stock.reset();
    c.stock.reset();
    CHECK(weak.expired());
  }
  // The watchers died with the scope above, so neither broadcast may add to the log, and a null
  // stock must pass through.
  log.clear();
  notifyDocumentLoaded();
  notifyStockChanged(nullptr);
  CHECK(log.empty());
}

// T sits between A and C: its exception reaches the caller of the broadcast, and C is skipped.
TEST_CASE("event watchers: a thrower ends the broadcast, the next one reaches everyone") {
  struct Thrower : CEventWatcher {
    std::vector<std::string>& log;
    bool armed = true;
    explicit Thrower(std::vector<std::string>& l) : log(l) {}
    void OnGeometryChanged() override {
      log.push_back("T:geometry");
      if (armed) throw std::runtime_error("watcher failed");
    }
  };
  std::vector<std::string> log;
  Recorder a("A", log);
  Thrower t(log);
  Recorder c("C", log);

  CHECK_THROWS_AS(notifyGeometryChanged(), std::runtime_error);
  CHECK(log == std::vector<std::string>{"A:geometry", "T:geometry"});
  log.clear();
  // Disarmed, T still logs but no longer throws. C being reached shows that the aborted broadcast
  // left nothing locked or half done.
  t.armed = false;
  notifyGeometryChanged();
  CHECK(log == std::vector<std::string>{"A:geometry", "T:geometry", "C:geometry"});
}

TEST_CASE("event watchers: broadcasting, creating and destroying from inside a notification") {
  std::vector<std::string> log;

  SUBCASE("a nested broadcast does not deadlock") {
    struct Relay : CEventWatcher {
      std::vector<std::string>& log;
      explicit Relay(std::vector<std::string>& l) : log(l) {}
      void OnGeometryChanged() override {
        log.push_back("R:geometry");
        // Broadcasts while the outer broadcast is still running; a non-recursive lock held across
        // handler calls would hang here.
        notifyStockChanged(nullptr);
      }
      void OnStockChanged(std::shared_ptr<CStock>) override { log.push_back("R:stock"); }
    };
    Relay r(log);
    Recorder a("A", log);
    notifyGeometryChanged();
    // The nested stock broadcast runs to its end, reaching A, before the outer one moves on to A's
    // geometry handler.
    CHECK(log == std::vector<std::string>{"R:geometry", "R:stock", "A:stock", "A:geometry"});
  }

  SUBCASE("a watcher destroyed mid-broadcast is not called again; one created is left for the next") {
    std::unique_ptr<Recorder> victim;
    std::unique_ptr<Recorder> born;
    struct Killer : CEventWatcher {
      std::unique_ptr<Recorder>& victim;
      std::unique_ptr<Recorder>& born;
      std::vector<std::string>& log;
      Killer(std::unique_ptr<Recorder>& v, std::unique_ptr<Recorder>& b,
             std::vector<std::string>& l)
          : victim(v), born(b), log(l) {}
      void OnGeometryChanged() override {
        log.push_back("K:geometry");
        victim.reset();
        // Creates the newcomer once only; a further geometry broadcast would otherwise replace it.
        if (!born) born = std::make_unique<Recorder>("N", log);
      }
    };
    Recorder a("A", log);
    Killer k(victim, born, log);
    // Created after K, so V is still waiting its turn when K destroys it.
    victim = std::make_unique<Recorder>("V", log);
    Recorder c("C", log);

    notifyGeometryChanged();
    CHECK(log == std::vector<std::string>{"A:geometry", "K:geometry", "C:geometry"});
    log.clear();
    notifyDocumentLoaded();
    // N comes last because it registered last, and K is silent because it does not override this
    // handler.
    CHECK(log == std::vector<std::string>{"A:loaded", "C:loaded", "N:loaded"});
  }

  SUBCASE("a watcher may destroy itself") {
    struct SelfDestruct : CEventWatcher {
      std::unique_ptr<SelfDestruct>* owner = nullptr;
      // Deletes this object while its handler is running, so nothing may touch a member after the
      // reset.
      void OnDocumentLoaded() override { owner->reset(); }
    };
    auto self = std::make_unique<SelfDestruct>();
    self->owner = &self;
    // Registered after the watcher that vanishes, to show that the broadcast carries on past it.
    Recorder after("Z", log);
    notifyDocumentLoaded();
    CHECK(self == nullptr);
    CHECK(log == std::vector<std::string>{"Z:loaded"});
  }
}
