#include "camlib/SimpleLinker.h"

#include <algorithm>
#include <cstdlib>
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

// Nearest-next order starting with the path at position first.
void greedyOrder(Order& list, int first, double xWeight, bool allowReverse) {
  if (first < 0 || first >= static_cast<int>(list.size())) return;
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
  Order best = paths;
  double bestCost = orderCost(best, x_weight);
  for (int s = 1; s < n; ++s) {
    Order trial = paths;
    greedyOrder(trial, s, x_weight, allow_reverse);
    const double c = orderCost(trial, x_weight);
    if (bestCost < 0 || c < bestCost) {
      bestCost = c;
      best.swap(trial);
    }
  }
  paths.swap(best);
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
