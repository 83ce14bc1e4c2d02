#include "camlib/SimpleLinker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <utility>

#include <spdlog/spdlog.h>

#include "tv/Exception.h"

namespace cam {
namespace {

using Ends = SimpleLinker::path_ends;
using Order = std::vector<Ends>;

Point2d entryPoint(const Ends& p) { return p.reversed ? p.end : p.start; }
Point2d exitPoint(const Ends& p) { return p.reversed ? p.start : p.end; }

// Squared weighted distance: one long link weighs more than several short ones.
double linkCost(const Point2d& a, const Point2d& b, double xWeight) {
  const double dx = xWeight * (b.x - a.x);
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}

double orderCost(const Order& order, double xWeight) {
  double sum = 0;
  for (size_t k = 1; k < order.size(); ++k)
    sum += linkCost(exitPoint(order[k - 1]), entryPoint(order[k]), xWeight);
  return sum;
}

// Nearest-next order by a plain scan of the remaining list. Kept for lists the
// indexed search cannot bound safely (non-finite or enormous coordinates).
void scanGreedyOrder(Order& list, int first, double xWeight, bool allowReverse) {
  for (Ends& p : list) p.reversed = false;
  Order result;
  result.reserve(list.size());
  result.push_back(list[static_cast<size_t>(first)]);
  list.erase(list.begin() + first);
  while (!list.empty()) {
    const Point2d p = exitPoint(result.back());
    double best = -1;
    size_t chosen = 0;
    bool flip = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const double f = linkCost(p, list[i].start, xWeight);
      if (best < 0 || f < best) {
        chosen = i;
        best = f;
        flip = false;
      }
      if (allowReverse) {
        const double r = linkCost(p, list[i].end, xWeight);
        if ((best < 0 || r < best) && r < f) {
          chosen = i;
          best = r;
          flip = true;
        }
      }
    }
    Ends next = list[chosen];
    next.reversed = flip;
    result.push_back(next);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  list.swap(result);
}

// Coordinates up to this size keep every link cost finite.
constexpr double kIndexedLimit = 1e150;

bool fitsIndexedSearch(const Order& list, double xWeight) {
  if (!std::isfinite(xWeight)) return false;
  const auto fits = [xWeight](const Point2d& p) {
    return std::fabs(p.x) <= kIndexedLimit && std::fabs(p.y) <= kIndexedLimit &&
           std::fabs(xWeight * p.x) <= kIndexedLimit;
  };
  return std::all_of(list.begin(), list.end(),
                     [&](const Ends& e) { return fits(e.start) && fits(e.end); });
}

// Finds, among the paths not yet removed, the one whose cheaper entry costs
// least from a given exit point; of equal costs the lowest position wins. This
// is exactly the choice of the plain scan, found without visiting every path.
//
// A k-d tree over the distinct entry points in the weighted plane
// (xWeight * x, y) prunes by a lower bound on the cost; every candidate that
// survives is measured with linkCost itself, so rounding never changes the
// choice. The bound is lowered by a margin well above the rounding error of the
// weighted coordinates, and subtrees are only skipped when their bound is
// strictly above the best cost, so equal costs are always compared.
class EntrySearch {
public:
  // A lazy search brings the counts of its inner nodes up to date only when it
  // is asked; that suits callers that remove many paths between questions.
  EntrySearch(const Order& list, double xWeight, bool allowReverse, bool lazy)
      : w_(xWeight), lazy_(lazy) {
    const int32_t n = static_cast<int32_t>(list.size());
    struct Entry {
      Point2d pt;
      int32_t path;
    };
    std::vector<Entry> entries;
    entries.reserve(allowReverse ? 2 * list.size() : list.size());
    double extent = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Ends& e = list[static_cast<size_t>(i)];
      entries.push_back({e.start, i});
      if (allowReverse) entries.push_back({e.end, i});
      for (const Point2d& p : {e.start, e.end})
        extent = std::max({extent, std::fabs(xWeight * p.x), std::fabs(p.y)});
    }
    slack_ = 1e-12 * extent;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.pt.x != b.pt.x) return a.pt.x < b.pt.x;
      if (a.pt.y != b.pt.y) return a.pt.y < b.pt.y;
      return a.path < b.path;
    });
    // Equal points share one site whose members are their paths, ascending.
    siteOf_.assign(2 * list.size(), -1);
    for (size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (k == 0 || e.pt.x != entries[k - 1].pt.x || e.pt.y != entries[k - 1].pt.y) {
        Site s;
        s.pt = e.pt;
        s.wx = xWeight * e.pt.x;
        s.begin = s.end = static_cast<int32_t>(members_.size());
        s.id = static_cast<int32_t>(sites_.size());
        sites_.push_back(s);
      }
      Site& s = sites_.back();
      const int32_t site = static_cast<int32_t>(sites_.size() - 1);
      int32_t* slot = &siteOf_[2 * static_cast<size_t>(e.path)];
      if (slot[0] == site) continue;  // start and end at the same point
      (slot[0] < 0 ? slot[0] : slot[1]) = site;
      members_.push_back(e.path);
      s.end = static_cast<int32_t>(members_.size());
    }
    if (!sites_.empty()) build(0, 0, static_cast<int32_t>(sites_.size()));
    leafOf_.assign(sites_.size(), -1);
    for (size_t k = 0; k < nodes_.size(); ++k)
      if (nodes_[k].kind == Node::Leaf)
        for (int32_t s = nodes_[k].begin; s < nodes_[k].end; ++s)
          leafOf_[static_cast<size_t>(s)] = static_cast<int32_t>(k);
    // The tree reordered the sites: renumber the paths' references.
    std::vector<int32_t> newIndex(sites_.size());
    for (size_t k = 0; k < sites_.size(); ++k)
      newIndex[static_cast<size_t>(sites_[k].id)] = static_cast<int32_t>(k);
    for (int32_t& s : siteOf_)
      if (s >= 0) s = newIndex[static_cast<size_t>(s)];
    for (size_t k = nodes_.size(); k-- > 0;)
      if (nodes_[k].kind == Node::Inner) inner_.push_back(k);
    siteAlive0_.resize(sites_.size());
    for (size_t k = 0; k < sites_.size(); ++k) siteAlive0_[k] = sites_[k].end - sites_[k].begin;
    removed_.resize(list.size());
    reset();
  }

  // Every path present again.
  void reset() {
    siteAlive_ = siteAlive0_;
    nodeAlive_ = nodeAlive0_;
    cursor_.resize(sites_.size());
    for (size_t k = 0; k < sites_.size(); ++k) cursor_[k] = sites_[k].begin;
    std::fill(removed_.begin(), removed_.end(), 0);
    pending_.clear();
  }

  bool removed(int32_t path) const { return removed_[static_cast<size_t>(path)] != 0; }

  void remove(int32_t path) {
    removed_[static_cast<size_t>(path)] = 1;
    for (int k = 0; k < 2; ++k) {
      const int32_t site = siteOf_[2 * static_cast<size_t>(path) + static_cast<size_t>(k)];
      if (site < 0) continue;
      --siteAlive_[static_cast<size_t>(site)];
      const size_t leaf = static_cast<size_t>(leafOf_[static_cast<size_t>(site)]);
      --nodeAlive_[leaf];
      if (lazy_)
        pending_.push_back(leaf);
      else
        decrementAbove(leaf);
    }
  }

  // Position of the remaining path cheapest to enter from p; -1 when none is left.
  int32_t nearest(const Point2d& p) {
    q_ = p;
    qx_ = w_ * p.x;
    qy_ = p.y;
    best_ = std::numeric_limits<double>::infinity();
    bestPath_ = -1;
    flush();
    if (!nodes_.empty()) search(0);
    return bestPath_;
  }

private:
  struct Site {
    Point2d pt;
    double wx = 0;  // weighted x
    int32_t begin = 0, end = 0;  // member range
    int32_t id = 0;              // index before the tree reordered the sites
  };
  struct Node {
    double x0, y0, x1, y1;  // bounds of the sites in the weighted plane
    int32_t begin, end;     // site range
    enum Kind : uint8_t { Unused, Inner, Leaf };
    Kind kind;              // the children of an inner node k are 2k+1 and 2k+2
  };

  static constexpr int32_t kLeafSites = 6;

  void build(size_t self, int32_t begin, int32_t end) {
    Node node;
    node.x0 = node.y0 = std::numeric_limits<double>::infinity();
    node.x1 = node.y1 = -std::numeric_limits<double>::infinity();
    int32_t alive = 0;
    for (int32_t k = begin; k < end; ++k) {
      const Site& s = sites_[static_cast<size_t>(k)];
      node.x0 = std::min(node.x0, s.wx);
      node.x1 = std::max(node.x1, s.wx);
      node.y0 = std::min(node.y0, s.pt.y);
      node.y1 = std::max(node.y1, s.pt.y);
      alive += s.end - s.begin;
    }
    node.begin = begin;
    node.end = end;
    node.kind = end - begin <= kLeafSites ? Node::Leaf : Node::Inner;
    depth_ = std::max(depth_, depthOf(self));
    if (nodes_.size() <= self) {
      nodes_.resize(self + 1);
      nodeAlive0_.resize(self + 1, 0);
    }
    nodes_[self] = node;
    nodeAlive0_[self] = alive;
    if (node.kind == Node::Inner) {
      const int32_t mid = begin + (end - begin) / 2;
      const bool alongX = node.x1 - node.x0 >= node.y1 - node.y0;
      std::nth_element(sites_.begin() + begin, sites_.begin() + mid, sites_.begin() + end,
                       [alongX](const Site& a, const Site& b) {
                         return alongX ? a.wx < b.wx : a.pt.y < b.pt.y;
                       });
      build(2 * self + 1, begin, mid);
      build(2 * self + 2, mid, end);
    }
  }

  // Lower bound of linkCost from the query to any site of the node, kept below
  // the true cost of every such site despite rounding.
  double bound(const Node& n) const {
    double dx = std::max(n.x0 - qx_, qx_ - n.x1) - slack_;
    double dy = std::max(n.y0 - qy_, qy_ - n.y1) - slack_;
    if (dx < 0) dx = 0;
    if (dy < 0) dy = 0;
    return (dx * dx + dy * dy) * (1 - 1e-12) - 1e-300;
  }

  int32_t firstAlive(size_t site) {
    int32_t& k = cursor_[site];
    while (removed_[static_cast<size_t>(members_[static_cast<size_t>(k)])]) ++k;
    return members_[static_cast<size_t>(k)];
  }

  void search(size_t index) {
    const Node& n = nodes_[index];
    if (nodeAlive_[index] == 0 || bound(n) > best_) return;
    if (n.kind == Node::Leaf) {
      for (int32_t k = n.begin; k < n.end; ++k) {
        const size_t s = static_cast<size_t>(k);
        if (siteAlive_[s] == 0) continue;
        const double c = linkCost(q_, sites_[s].pt, w_);
        if (c > best_) continue;
        const int32_t path = firstAlive(s);
        if (c < best_ || path < bestPath_) {
          best_ = c;
          bestPath_ = path;
        }
      }
      return;
    }
    size_t a = 2 * index + 1, b = 2 * index + 2;
    if (bound(nodes_[b]) < bound(nodes_[a])) std::swap(a, b);
    search(a);
    search(b);
  }

  static size_t depthOf(size_t node) {
    size_t d = 0;
    for (; node > 0; node = (node - 1) / 2) ++d;
    return d;
  }

  // Parents are found by arithmetic, so the walk up never waits for a load.
  void decrementAbove(size_t node) {
    while (node > 0) {
      node = (node - 1) / 2;
      --nodeAlive_[node];
    }
  }

  // Applies the removals a lazy search has put off: one by one, or by summing
  // every inner node afresh when that is less work.
  void flush() {
    if (pending_.empty()) return;
    if (pending_.size() * depth_ > inner_.size()) {
      for (size_t k : inner_) nodeAlive_[k] = nodeAlive_[2 * k + 1] + nodeAlive_[2 * k + 2];
    } else {
      for (size_t leaf : pending_) decrementAbove(leaf);
    }
    pending_.clear();
  }

  double w_;
  bool lazy_;
  size_t depth_ = 0;
  std::vector<size_t> inner_;    // inner nodes, children before parents
  std::vector<size_t> pending_;  // leaves whose removals the inner nodes lack
  double slack_ = 0;
  std::vector<Site> sites_;
  std::vector<int32_t> members_;  // paths of each site, ascending
  std::vector<int32_t> siteOf_;   // two per path: start site, end site (or -1)
  std::vector<int32_t> leafOf_;
  std::vector<Node> nodes_;
  std::vector<int32_t> nodeAlive0_, nodeAlive_;
  std::vector<int32_t> siteAlive0_, siteAlive_;
  std::vector<int32_t> cursor_;  // first member of each site that may still be present
  std::vector<uint8_t> removed_;
  Point2d q_;
  double qx_ = 0, qy_ = 0;
  double best_ = 0;
  int32_t bestPath_ = -1;
};

// Runs nearest-next orders over one list. With neighbour lists, each exit point
// remembers the paths cheapest to enter from it (in the order the search would
// pick them); a step takes the first one still present and only asks the tree
// when all of them are gone. best_greedy runs many orders over the same list,
// so the lists pay for themselves there.
class GreedyRunner {
public:
  GreedyRunner(const Order& list, double xWeight, bool allowReverse, int neighbours)
      : list_(list),
        w_(xWeight),
        reverse_(allowReverse),
        k_(static_cast<size_t>(std::clamp(static_cast<int>(list.size()) - 1, 0, neighbours))),
        search_(list, xWeight, allowReverse, k_ > 0) {
    const size_t n = list.size();
    if (k_ > 0) {
      neighbours_.resize(2 * n * k_);
      built_.assign(2 * n, 0);
    }
  }

  // The order as positions in the list and reversed flags.
  void run(int32_t first, std::vector<int32_t>& order, std::vector<uint8_t>& flips) {
    const size_t n = list_.size();
    order.clear();
    flips.clear();
    search_.reset();
    order.push_back(first);
    flips.push_back(0);
    search_.remove(first);
    while (order.size() < n) {
      const Ends& last = list_[static_cast<size_t>(order.back())];
      const bool lastFlipped = flips.back() != 0;
      const Point2d p = lastFlipped ? last.start : last.end;
      int32_t next = -1;
      if (k_ > 0) {
        const int32_t* cand = neighbours(static_cast<size_t>(order.back()), lastFlipped, p);
        for (size_t t = 0; t < k_; ++t)
          if (!search_.removed(cand[t])) {
            next = cand[t];
            break;
          }
      }
      if (next < 0) next = search_.nearest(p);
      const Ends& e = list_[static_cast<size_t>(next)];
      order.push_back(next);
      flips.push_back(reverse_ && linkCost(p, e.end, w_) < linkCost(p, e.start, w_));
      search_.remove(next);
    }
  }

  // Cost of an order, summed exactly as orderCost sums it.
  double cost(const std::vector<int32_t>& order, const std::vector<uint8_t>& flips) const {
    double sum = 0;
    for (size_t k = 1; k < order.size(); ++k) {
      const Ends& a = list_[static_cast<size_t>(order[k - 1])];
      const Ends& b = list_[static_cast<size_t>(order[k])];
      sum += linkCost(flips[k - 1] ? a.start : a.end, flips[k] ? b.end : b.start, w_);
    }
    return sum;
  }

private:
  // The k_ paths other than path that are cheapest to enter from p, its exit
  // point, ordered by cost and then position.
  const int32_t* neighbours(size_t path, bool flipped, const Point2d& p) {
    const size_t slot = 2 * path + (flipped ? 1 : 0);
    int32_t* out = &neighbours_[slot * k_];
    if (built_[slot]) return out;
    scratch_.clear();
    for (size_t i = 0; i < list_.size(); ++i) {
      if (i == path) continue;
      double c = linkCost(p, list_[i].start, w_);
      if (reverse_) c = std::min(c, linkCost(p, list_[i].end, w_));
      scratch_.emplace_back(c, static_cast<int32_t>(i));
    }
    const auto mid = scratch_.begin() + static_cast<std::ptrdiff_t>(k_);
    std::nth_element(scratch_.begin(), mid, scratch_.end());
    std::sort(scratch_.begin(), mid);
    for (size_t t = 0; t < k_; ++t) out[t] = scratch_[t].second;
    built_[slot] = 1;
    return out;
  }

  const Order& list_;
  double w_;
  bool reverse_;
  size_t k_;
  EntrySearch search_;
  std::vector<int32_t> neighbours_;
  std::vector<uint8_t> built_;
  std::vector<std::pair<double, int32_t>> scratch_;
};

// Neighbours remembered per exit point in best_greedy.
constexpr int kNeighbours = 32;

Order assemble(const Order& list, const std::vector<int32_t>& order,
               const std::vector<uint8_t>& flips) {
  Order result;
  result.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    result.push_back(list[static_cast<size_t>(order[k])]);
    result.back().reversed = flips[k] != 0;
  }
  return result;
}

// Nearest-next order starting with the path at position first: from the exit
// point of the last path taken, the remaining path cheapest to enter comes
// next; ties go to the lower position in the remaining list and to the forward
// direction.
void greedyOrder(Order& list, int first, double xWeight, bool allowReverse) {
  if (first < 0 || first >= static_cast<int>(list.size())) return;
  if (!fitsIndexedSearch(list, xWeight)) {
    scanGreedyOrder(list, first, xWeight, allowReverse);
    return;
  }
  for (Ends& p : list) p.reversed = false;
  GreedyRunner runner(list, xWeight, allowReverse, 0);
  std::vector<int32_t> order;
  std::vector<uint8_t> flips;
  runner.run(first, order, flips);
  Order result = assemble(list, order, flips);
  list.swap(result);
}

void mutate(Order& order) {
  const int n = static_cast<int>(order.size());
  if (n == 0) return;
  const int kind = rand() % 3;
  int a = rand() % n;
  int b = rand() % n;
  if (a > b) std::swap(a, b);
  if (kind == 0) {
    std::swap(order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]);
  } else if (kind == 1) {
    std::reverse(order.begin() + a, order.begin() + b);
  } else {
    std::rotate(order.begin(), order.begin() + b, order.end());
  }
}

void shuffle(Order& order) {
  const int n = static_cast<int>(order.size());
  for (int i = 0; i < n; ++i)
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(rand() % n)]);
}

// Builds a linker over the list, orders it and rebuilds the list in that order;
// entries that came back reversed are handed to flip.
template <typename T, typename EndsOf, typename Flip>
double orderList(std::vector<T>& list, bool allowReverse, EndsOf endsOf, Flip flip) {
  SimpleLinker linker(allowReverse);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::pair<Point2d, Point2d> e = endsOf(list[i]);
    linker.add(e.first, e.second, static_cast<int>(i));
  }
  const double before = linker.link_length();
  linker.calculate();
  const double after = linker.link_length();
  std::vector<T> ordered;
  ordered.reserve(list.size());
  for (int k = 0; k < linker.count(); ++k) {
    ordered.push_back(list[static_cast<size_t>(linker.get_index(k))]);
    if (allowReverse && linker.is_reversed(k)) flip(ordered.back());
  }
  list.swap(ordered);
  return before > 0 ? after / before : 0.0;
}

template <typename T, typename Empty>
void removeEmpty(std::vector<T>& list, Empty isEmpty) {
  list.erase(std::remove_if(list.begin(), list.end(), isEmpty), list.end());
}

template <typename P>
std::pair<Point2d, Point2d> polylineEnds(const P& p) {
  return {Point2d(p.GetFirst()), Point2d(p.GetLast())};
}

// A group runs from the first point of its first non-empty polyline to the last
// point of its last non-empty one.
template <typename P>
std::pair<Point2d, Point2d> groupEnds(const std::vector<P>& g) {
  auto first = std::find_if(g.begin(), g.end(), [](const P& p) { return p.Size() > 0; });
  auto last = std::find_if(g.rbegin(), g.rend(), [](const P& p) { return p.Size() > 0; });
  return {Point2d(first->GetFirst()), Point2d(last->GetLast())};
}

template <typename P>
bool groupHasNoPoints(const std::vector<P>& g) {
  return std::all_of(g.begin(), g.end(), [](const P& p) { return p.Size() == 0; });
}

template <typename P>
void requirePoints(const std::vector<P>& list) {
  for (const P& p : list)
    if (p.Size() == 0) throw tv::Exception("cam::orderPaths: a path without points cannot be ordered");
}

}  // namespace

void SimpleLinker::add(const Point2d& start, const Point2d& end, int index) {
  Ends e;
  e.start = start;
  e.end = end;
  e.index = index;
  paths.push_back(e);
}

void SimpleLinker::add(const Point& start, const Point& end, int index) {
  add(Point2d(start.x, start.y), Point2d(end.x, end.y), index);
}

double SimpleLinker::cost() const { return orderCost(paths, x_weight); }

double SimpleLinker::link_length() const {
  double sum = 0;
  for (size_t k = 1; k < paths.size(); ++k) sum += paths[k - 1].end.Distance(paths[k].start);
  return sum;
}

void SimpleLinker::calculate() {
  if (paths.size() < 2) return;
  const double before = link_length();
  best_greedy();
  const double after = link_length();
  if (paths.size() >= 3) {
    // An order whose links are all zero long has nothing to shorten.
    const double percent = before > 0 ? 100.0 * after / before : 100.0;
    spdlog::info("cam::SimpleLinker::calculate({}) - {:.1f}%, -> {:.1f}", paths.size(), percent,
                 before - after);
  }
}

void SimpleLinker::best_greedy() {
  if (paths.empty()) return;
  for (Ends& p : paths) p.reversed = false;
  const int n = count();
  if (n > 2000) {
    greedyOrder(paths, 0, x_weight, allow_reverse);
    return;
  }
  double bestCost = orderCost(paths, x_weight);
  if (!fitsIndexedSearch(paths, x_weight)) {
    Order best = paths;
    for (int s = 1; s < n; ++s) {
      Order trial = paths;
      scanGreedyOrder(trial, s, x_weight, allow_reverse);
      const double c = orderCost(trial, x_weight);
      if (bestCost < 0 || c < bestCost) {
        bestCost = c;
        best.swap(trial);
      }
    }
    paths.swap(best);
    return;
  }
  GreedyRunner runner(paths, x_weight, allow_reverse, kNeighbours);
  std::vector<int32_t> order, bestOrder;
  std::vector<uint8_t> flips, bestFlips;
  for (int s = 1; s < n; ++s) {
    runner.run(s, order, flips);
    const double c = runner.cost(order, flips);
    if (bestCost < 0 || c < bestCost) {
      bestCost = c;
      bestOrder.swap(order);
      bestFlips.swap(flips);
    }
  }
  // The input order stays when no greedy order is strictly cheaper.
  if (!bestOrder.empty()) {
    Order best = assemble(paths, bestOrder, bestFlips);
    paths.swap(best);
  }
}

void SimpleLinker::greedy(int first, double xWeight, bool allowReverse) {
  greedyOrder(paths, first, xWeight, allowReverse);
}

void SimpleLinker::evolve() {
  const int n = count();
  if (n < 2) return;
  struct Member {
    double cost;
    Order order;
  };
  std::vector<Member> population;
  population.reserve(50);
  for (int m = 0; m < 50; ++m) {
    Order o = paths;
    shuffle(o);
    const double c = orderCost(o, x_weight);
    population.push_back({c, std::move(o)});
  }
  const auto byCost = [](const Member& a, const Member& b) { return a.cost < b.cost; };
  const int generations = std::min(1000, 10 * n);
  const size_t half = population.size() / 2;
  for (int g = 0; g < generations; ++g) {
    std::stable_sort(population.begin(), population.end(), byCost);
    for (size_t j = 0; j < half; ++j) {
      const double c = population[j].cost;
      for (int t = 0; t < 10; ++t) {
        Order copy = population[j].order;
        mutate(copy);
        const double cc = orderCost(copy, x_weight);
        if (c > cc) population[half + j] = {cc, std::move(copy)};
      }
    }
  }
  std::stable_sort(population.begin(), population.end(), byCost);
  paths = population.front().order;
}

bool SimpleLinker::permute() {
  const int n = count();
  if (n > 7) return false;
  if (n < 2) return true;
  std::vector<int> positions(static_cast<size_t>(n));
  std::iota(positions.begin(), positions.end(), 0);
  Order best = paths;
  double bestCost = orderCost(paths, x_weight);
  Order trial(paths.size());
  do {
    for (size_t k = 0; k < positions.size(); ++k)
      trial[k] = paths[static_cast<size_t>(positions[k])];
    const double c = orderCost(trial, x_weight);
    if (c < bestCost) {
      bestCost = c;
      best = trial;
    }
  } while (std::next_permutation(positions.begin(), positions.end()));
  paths.swap(best);
  return true;
}

double orderPaths(std::vector<CPolyline>& paths) {
  removeEmpty(paths, [](const CPolyline& p) { return p.Size() == 0; });
  return orderList(paths, false, polylineEnds<CPolyline>, [](CPolyline&) {});
}

double orderPaths(std::vector<std::vector<CPolyline>>& groups) {
  removeEmpty(groups, groupHasNoPoints<CPolyline>);
  return orderList(groups, false, groupEnds<CPolyline>, [](std::vector<CPolyline>&) {});
}

double orderPaths(std::vector<std::vector<CPolyline2d>>& groups) {
  removeEmpty(groups, groupHasNoPoints<CPolyline2d>);
  return orderList(groups, false, groupEnds<CPolyline2d>, [](std::vector<CPolyline2d>&) {});
}

double orderPaths(std::vector<CPolyline2d>& paths, bool allow_reverse) {
  requirePoints(paths);
  return orderList(paths, allow_reverse, polylineEnds<CPolyline2d>,
                   [](CPolyline2d& p) { p.Reverse(); });
}

double orderPaths(std::vector<CPolyline>& paths, bool allow_reverse) {
  requirePoints(paths);
  return orderList(paths, allow_reverse, polylineEnds<CPolyline>, [](CPolyline& p) { p.Reverse(); });
}

}  // namespace cam
